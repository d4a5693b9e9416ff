// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The sound layer's choice of driver: when it routes classic SDL through
// ALSA's pulse device, what it makes of a pulse server that does not answer,
// and what its failure names.
#include "sdl_library.h"
#include "sound_driver.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The variables a case sets, put back as they were at its end.
class sound_variables : public ::testing::Test {
protected:
	void set(const char *name, const char *value)
	{
		if (!saved.count(name)) {
			const char *was = getenv(name);
			saved[name] = was ? std::optional<std::string>(was) : std::nullopt;
		}
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	void TearDown() override
	{
		for (const auto &[name, value] : saved)
			if (value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
	}
	std::map<std::string, std::optional<std::string>> saved;
};

TEST(alsa_route_applies, only_on_classic_sdl_with_neither_a_driver_nor_a_device_named)
{
	struct row {
		bool classic;
		const char *driver, *audiodev;
		bool applies;
	};
	const row rows[] = {
		/* classic  SDL_AUDIODRIVER  AUDIODEV     applies */
		{ true, nullptr, nullptr, true },    { true, "", nullptr, true },
		{ true, "pulse", nullptr, false },   { true, "pipewire", nullptr, false },
		{ true, nullptr, "default", false }, { true, nullptr, "", false },
		{ false, nullptr, nullptr, false },
	};
	for (const row &r : rows)
		EXPECT_EQ(alsa_route_applies(r.classic, r.driver, r.audiodev), r.applies)
			<< (r.classic ? "classic SDL" : "sdl12-compat") << ", SDL_AUDIODRIVER "
			<< (r.driver ? r.driver : "unset") << ", AUDIODEV "
			<< (r.audiodev ? r.audiodev : "unset");
}

// A socket that takes connections and never says a word, as a hung server.
class silent_server : public sound_variables {
protected:
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "quorin-pulse-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		fd = socket(AF_UNIX, SOCK_STREAM, 0);
		ASSERT_GE(fd, 0);
		sockaddr_un address{};
		address.sun_family = AF_UNIX;
		const std::string path = dir + "/native";
		ASSERT_LT(path.size(), sizeof address.sun_path);
		strcpy(address.sun_path, path.c_str());
		ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
		ASSERT_EQ(listen(fd, 4), 0);
	}
	void TearDown() override
	{
		if (fd >= 0)
			close(fd);
		fs::remove_all(dir);
		sound_variables::TearDown();
	}
	std::string dir;
	int fd = -1;
};

// No answer is no PipeWire: a clock on plain ALSA, or started while its
// server is down, is not sent to ALSA's pulse device.
TEST_F(silent_server, no_server_and_a_server_that_never_answers_are_none)
{
	set("PULSE_SERVER", ("unix:" + dir + "/nothing-here").c_str());
	EXPECT_EQ(ask_pulse_server(), pulse_server::none) << "with no server at all";
	EXPECT_EQ(server_holds_us(), -1);
	set("PULSE_SERVER", ("unix:" + dir + "/native").c_str());
	EXPECT_EQ(ask_pulse_server(), pulse_server::none) << "with a server that never answers";
}

TEST_F(sound_variables, a_failure_names_only_the_driver_the_user_named)
{
	struct row {
		const char *what;
		sound_route route;
		const char *driver_now; // SDL_AUDIODRIVER when the failure is told
		const char *text;
	};
	sound_route layers_alsa;
	layers_alsa.through_alsa = true;
	sound_route users_pulse;
	users_pulse.user_driver = "pulse";
	sound_route users_alsa;
	users_alsa.user_driver = "alsa";
	sound_route set_aside;
	set_aside.user_driver = "nosuch";
	set_aside.set_aside = "SDL_AUDIODRIVER=nosuch: it does not start";
	const row rows[] = {
		{ "none named", {}, nullptr, "cannot open the audio device: why" },
		{ "the layer's alsa", layers_alsa, "alsa", "cannot open the audio device: why" },
		{ "the user's pulse", users_pulse, "pulse",
		  "cannot open the audio device: SDL_AUDIODRIVER=pulse: why" },
		{ "the user's alsa", users_alsa, "alsa",
		  "cannot open the audio device: SDL_AUDIODRIVER=alsa: why" },
		{ "the user's set aside", set_aside, nullptr,
		  "cannot open the audio device: SDL_AUDIODRIVER=nosuch: it does not start; "
		  "nor with the other drivers: why" },
	};
	for (const row &r : rows) {
		set("SDL_AUDIODRIVER", r.driver_now);
		EXPECT_EQ(open_error(r.route, "why"), r.text) << r.what;
	}
	EXPECT_EQ(open_error({}, ""), "cannot open the audio device: no reason given");
}

// The latency a user asks libpulse for, as libpulse reads it: a whole
// number of milliseconds.
TEST_F(sound_variables, the_latency_asked_for_is_a_whole_number_of_milliseconds)
{
	struct row {
		const char *value;
		long long us;
	};
	const row rows[] = {
		{ nullptr, -1 }, { "", -1 },	 { "2000", 2000000 }, { "1", 1000 },
		{ "0", -1 },	 { "-300", -1 }, { "300ms", -1 },     { "x", -1 },
	};
	for (const row &r : rows) {
		set("PULSE_LATENCY_MSEC", r.value);
		EXPECT_EQ(asked_latency_us(), r.us) << (r.value ? r.value : "unset");
	}
}

// Without ALSA's pulse device (here no ALSA configuration at all) alsa does
// not start on the route: the layer takes back what it named, and SDL
// chooses as if it never had.
TEST_F(sound_variables, a_route_that_does_not_start_is_left_as_never_taken)
{
	if (!classic_sdl())
		GTEST_SKIP() << "the route is classic SDL's";
	set("SDL_AUDIODRIVER", nullptr);
	set("AUDIODEV", nullptr);
	set("ALSA_CONFIG_PATH", "/dev/null");
	set("PULSE_SERVER", "unix:/nonexistent/quorin-test");
	sound_route route;
	route.chosen = true;
	take_alsa_route(route);
	ASSERT_STREQ(getenv("AUDIODEV"), "pulse");
	ASSERT_GE(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
	std::string error;
	start_audio(route, error);
	SDL_Quit();
	EXPECT_FALSE(route.through_alsa);
	EXPECT_EQ(getenv("AUDIODEV"), nullptr) << "AUDIODEV=" << getenv("AUDIODEV");
	EXPECT_EQ(getenv("SDL_AUDIODRIVER"), nullptr)
		<< "SDL_AUDIODRIVER=" << getenv("SDL_AUDIODRIVER");
	EXPECT_EQ(error.find("SDL_AUDIODRIVER"), std::string::npos) << error;
}

} // namespace
