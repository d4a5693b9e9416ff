// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// An X display of two screens: the window opens on the one DISPLAY names,
// unless the user's own SDL_VIDEO_X11_XRANDR has SDL 2 list the screens.
#include "harness.h"

#include <ostream>

namespace e2e {
namespace {

struct screen_case {
	const char *label;
	int named;	     // the screen DISPLAY names
	const char *xrandr;  // the user's SDL_VIDEO_X11_XRANDR, none when null
	int classic, compat; // the screen the window opens on, on each library
};

const screen_case screen_cases[] = {
	{ "screen_0", 0, nullptr, 0, 0 },
	{ "screen_1", 1, nullptr, 1, 1 },
	// The user's choice is kept: SDL 2 then lists the screens through
	// XRandR and, with no primary output, opens on screen 0. Classic SDL
	// does not read it.
	{ "screen_1_the_users_xrandr_1", 1, "1", 1, 0 },
};

void PrintTo(const screen_case &c, std::ostream *os)
{
	*os << c.label;
}

class two_screens : public session, public ::testing::WithParamInterface<screen_case> {
protected:
	void SetUp() override
	{
		x_screens = 2;
		session::SetUp();
	}
};

TEST_P(two_screens, the_window_opens_on_the_screen_display_names)
{
	const screen_case &c = GetParam();
	use_screen(c.named);
	if (c.xrandr)
		set_env("SDL_VIDEO_X11_XRANDR", c.xrandr);
	start();
	int screen = -1;
	// The window opens some 20 ms after the start; allowed 10 s.
	poll_until(patience(milliseconds(10000)), [&] { return (screen = window_screen()) >= 0; });
	EXPECT_EQ(screen, classic_sdl() ? c.classic : c.compat) << "stdout: \"" << out() << "\"";
}

INSTANTIATE_TEST_SUITE_P(Screen, two_screens, ::testing::ValuesIn(screen_cases),
			 [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace e2e
