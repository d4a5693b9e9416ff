// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// An X display of two screens: the window opens on the one DISPLAY names.
#include "harness.h"

namespace e2e {
namespace {

class two_screens : public session, public ::testing::WithParamInterface<int> {
protected:
	void SetUp() override
	{
		x_screens = 2;
		session::SetUp();
	}
};

TEST_P(two_screens, the_window_opens_on_the_screen_display_names)
{
	use_screen(GetParam());
	start();
	int screen = -1;
	// The window opens some 20 ms after the start; allowed 10 s.
	poll_until(patience(milliseconds(10000)), [&] { return (screen = window_screen()) >= 0; });
	EXPECT_EQ(screen, GetParam()) << "stdout: \"" << out() << "\"";
}

INSTANTIATE_TEST_SUITE_P(Screen, two_screens, ::testing::Values(0, 1));

} // namespace
} // namespace e2e
