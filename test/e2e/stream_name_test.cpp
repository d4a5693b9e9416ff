// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The clock's stream as the sound server lists it: under the desktop entry's
// name and icon on every driver that names one, unless the user names it.
#include "harness.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

enum class server { pulseaudio, pipewire };

struct naming {
	const char *label;
	server on;
	const char *driver; // SDL_AUDIODRIVER, none when null
	std::vector<std::pair<std::string, std::string>> user_env;
	const char *name, *icon;
	// The stream's own name, which tells the driver that plays it; null
	// where this library has no such case.
	const char *media_classic, *media_compat;
};

constexpr const char *ours = "Quorin Timer", *our_icon = "quorin-timer";
constexpr const char *classic_pulse = "Simple DirectMedia Layer", *alsa_pulse = "ALSA Playback",
		     *sdl2 = "Audio Stream";

const naming namings[] = {
	// PulseAudio users keep SDL's pulse driver, named or not.
	{ "pulseaudio_no_driver_named",
	  server::pulseaudio,
	  nullptr,
	  {},
	  ours,
	  our_icon,
	  classic_pulse,
	  sdl2 },
	{ "pulseaudio_pulse",
	  server::pulseaudio,
	  "pulse",
	  {},
	  ours,
	  our_icon,
	  classic_pulse,
	  sdl2 },
	// libpulse's own variables: one that replaces, one that only adds.
	{ "pulseaudio_the_users_name_and_icon",
	  server::pulseaudio,
	  "pulse",
	  { { "PULSE_PROP_OVERRIDE_application.name", "Alarm" },
	    { "PULSE_PROP", "application.icon_name=alarm-clock" } },
	  "Alarm",
	  "alarm-clock",
	  classic_pulse,
	  sdl2 },
	// libpulse's variable of one property, which only adds it where the
	// program gives none: classic SDL's drivers name their streams
	// themselves (the window's caption, the binary before there is one),
	// so the clock makes the user's replace it.
	{ "pulseaudio_the_users_name_property",
	  server::pulseaudio,
	  "pulse",
	  { { "PULSE_PROP_application.name", "Alarm" } },
	  "Alarm",
	  our_icon,
	  classic_pulse,
	  sdl2 },
	// SDL 2's own variable for the name, which classic SDL does not read:
	// there the clock makes it replace the driver's.
	{ "pulseaudio_the_users_sdl_app_name",
	  server::pulseaudio,
	  "pulse",
	  { { "SDL_AUDIO_DEVICE_APP_NAME", "Alarm" } },
	  "Alarm",
	  our_icon,
	  classic_pulse,
	  sdl2 },
	// libpulse's list of properties, which only adds each where the program
	// gives none: the clock makes the user's name replace the driver's.
	{ "pulseaudio_the_users_list_of_properties",
	  server::pulseaudio,
	  "pulse",
	  { { "PULSE_PROP", "application.name='Alarm Clock' application.icon_name=alarm-clock" } },
	  "Alarm Clock",
	  "alarm-clock",
	  classic_pulse,
	  sdl2 },
	// On PipeWire classic SDL plays through ALSA's pulse device unless a
	// driver is named; one it lacks is set aside as if none were.
	{ "pipewire_no_driver_named",
	  server::pipewire,
	  nullptr,
	  {},
	  ours,
	  our_icon,
	  alsa_pulse,
	  sdl2 },
	// Without ALSA's pulse device (here no ALSA configuration at all), SDL's
	// own choice.
	{ "pipewire_no_alsa_pulse_device",
	  server::pipewire,
	  nullptr,
	  { { "ALSA_CONFIG_PATH", "/dev/null" } },
	  ours,
	  our_icon,
	  classic_pulse,
	  sdl2 },
	// A device the user chose in AUDIODEV is left to SDL's own choice.
	{ "pipewire_the_users_audiodev",
	  server::pipewire,
	  nullptr,
	  { { "AUDIODEV", "default" } },
	  ours,
	  our_icon,
	  classic_pulse,
	  sdl2 },
	{ "pipewire_pulse", server::pipewire, "pulse", {}, ours, our_icon, classic_pulse, sdl2 },
	{ "pipewire_pipewire", server::pipewire, "pipewire", {}, ours, our_icon, alsa_pulse, sdl2 },
	// SDL's variable for the name, PipeWire's for the icon.
	{ "pipewire_pipewire_the_users_name_and_icon",
	  server::pipewire,
	  "pipewire",
	  { { "SDL_APP_NAME", "Alarm" },
	    { "PIPEWIRE_PROPS", "{ application.icon-name = alarm-clock }" } },
	  "Alarm",
	  "alarm-clock",
	  nullptr,
	  sdl2 },
};

void PrintTo(const naming &n, std::ostream *os)
{
	*os << n.label;
}

class stream_name : public session, public ::testing::WithParamInterface<naming> {};

TEST_P(stream_name, is_the_desktop_entrys_unless_the_user_gives_one)
{
	const naming &n = GetParam();
	const char *media = classic_sdl() ? n.media_classic : n.media_compat;
	if (!media)
		GTEST_SKIP() << "no such case on this library";
	if (n.on == server::pulseaudio)
		use_sound_server();
	else
		use_pipewire();
	unset_env("SDL_AUDIODRIVER");
	if (n.driver)
		set_env("SDL_AUDIODRIVER", n.driver);
	for (const auto &[name, value] : n.user_env)
		set_env(name, value);
	// The alarm of 00:00 is due while the clock stands at 14:00: the switch rings.
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	ASSERT_TRUE(streams_become(0, milliseconds(5000))) << "the start-up's stream stayed";
	click(switch_square);
	// The ring plays three seconds; its stream shows within a frame or two.
	std::vector<std::map<std::string, std::string>> streams =
		wait_program_streams(milliseconds(3000));
	ASSERT_FALSE(streams.empty()) << "no stream of the program for the ring";
	ASSERT_EQ(streams.size(), 1u);
	std::map<std::string, std::string> &props = streams[0];
	EXPECT_EQ(props["application.name"], n.name);
	EXPECT_EQ(props["application.icon_name"], n.icon);
	EXPECT_EQ(props["media.name"], media) << "not the driver expected";
	click(switch_square);
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Drivers, stream_name, ::testing::ValuesIn(namings),
			 [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace e2e
