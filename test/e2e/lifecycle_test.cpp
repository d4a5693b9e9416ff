// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Start-up failures, a missing icon and the normal close, seen from outside the process.
#include "harness.h"

#include <signal.h>

#include <cctype>

#include <functional>

namespace e2e {
namespace {

struct failure_case {
	const char *name;
	std::function<void(session &)> damage;
	bool on_terminal;   // stdout is a terminal, where SDL could draw instead
	const char *prefix; // the program's own bytes
	bool sdl_text;	    // followed by a text of the libraries, then...
	const char *suffix; // ...these bytes, the last on stdout
	bool window_mapped; // a window was shown before the failure
	// The text the libraries give for the failure, where the case can ask
	// them itself: the program's text must be exactly that.
	std::function<std::string(session &)> reason = nullptr;
};

class start_up_failure : public session, public ::testing::WithParamInterface<failure_case> {};

TEST_P(start_up_failure, prints_its_message_and_exits_1)
{
	const failure_case &c = GetParam();
	c.damage(*this);
	const std::string reason = c.reason ? c.reason(*this) : "";
	if (c.reason) {
		ASSERT_FALSE(reason.empty()) << "the libraries themselves did not fail";
	}
	// These paths end with exit(1) and release nothing on purpose.
	expect_leak_check(false);
	if (c.on_terminal)
		start_on_terminal();
	else
		start();
	ASSERT_EQ(wait_exit(), 1) << "stdout: \"" << out() << "\"";

	std::string got = out();
	std::string prefix = c.prefix, suffix = c.suffix;
	ASSERT_EQ(got.substr(0, prefix.size()), prefix) << "stdout: \"" << got << "\"";
	ASSERT_GE(got.size(), prefix.size() + suffix.size()) << "stdout: \"" << got << "\"";
	EXPECT_EQ(got.substr(got.size() - suffix.size()), suffix) << "stdout: \"" << got << "\"";
	std::string text = got.substr(prefix.size(), got.size() - prefix.size() - suffix.size());
	if (c.sdl_text) {
		EXPECT_FALSE(text.empty()) << "no error text after \"" << prefix << "\"";
		// The libraries' texts begin with a word: a space would be the program's.
		EXPECT_TRUE(text.empty() || !isspace(static_cast<unsigned char>(text[0])))
			<< "stdout: \"" << got << "\"";
		EXPECT_EQ(text.find('\n'), std::string::npos) << "stdout: \"" << got << "\"";
		if (c.reason) {
			EXPECT_EQ(text, reason) << "stdout: \"" << got << "\"";
		}
	} else {
		EXPECT_EQ(text, "") << "stdout: \"" << got << "\"";
	}
	EXPECT_EQ(ever_mapped(), c.window_mapped);
}

const failure_case failures[] = {
	/* name              damage                                                  terminal
	   prefix                                                 SDL text  suffix  window */
	{ "ring_sound_missing", [](session &s) { s.remove_file("sound/PhoneRing.wav"); }, false,
	  "Err chargement de PhoneRing.wav", false, "", false },
	{ "background_missing", [](session &s) { s.remove_file("pics/board.bmp"); }, false,
	  "Err de chargement : ", true, "\n", true },
	{ "font_missing", [](session &s) { s.remove_file("font/comic.ttf"); }, false,
	  "disp_text / Erreur de cr\xE9"
	  "ation de surf_text",
	  false, "", true },
	// The disk driver cannot create its file: the sound device does not open,
	// and the message names the driver asked for before SDL's own reason.
	{ "no_sound_device",
	  [](session &s) {
		  s.set_env("SDL_AUDIODRIVER", "disk");
		  s.set_env("SDL_DISKAUDIOFILE", s.scratch("no-such-folder/ring.raw"));
	  },
	  false, "Err init FSOUND :cannot open the audio device: SDL_AUDIODRIVER=disk: ", true, "",
	  false, [](session &s) { return s.sdl_audio_failure(); } },
	// No display and no video driver chosen: SDL must not fall back to the terminal.
	{ "no_display",
	  [](session &s) {
		  s.unset_env("DISPLAY");
		  s.unset_env("SDL_VIDEODRIVER");
	  },
	  true, "Err init SDL: ", true, "\n", false },
};

INSTANTIATE_TEST_SUITE_P(Startup, start_up_failure, ::testing::ValuesIn(failures),
			 [](const auto &info) { return std::string(info.param.name); });

class lifecycle : public session {};

TEST_F(lifecycle, runs_without_its_icon)
{
	remove_file("pics/icone.bmp");
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	EXPECT_TRUE(shows(row_local, "14:30:00"));
	EXPECT_TRUE(shows(row_fast, "06:00:00"));
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

struct close_case {
	const char *name;
	std::function<void(session &)> close;
};

class closing_by : public session, public ::testing::WithParamInterface<close_case> {};

TEST_P(closing_by, shuts_down_and_says_so)
{
	start();
	wait_ready();
	GetParam().close(*this);
	EXPECT_TRUE(exits_cleanly());
}

const close_case closes[] = {
	{ "window_manager", [](session &s) { s.close_window(); } },
	{ "sigterm", [](session &s) { s.send_signal(SIGTERM); } },
	{ "sigint", [](session &s) { s.send_signal(SIGINT); } },
};

INSTANTIATE_TEST_SUITE_P(Close, closing_by, ::testing::ValuesIn(closes),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
