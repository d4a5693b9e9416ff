// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The clock on a desktop of its own: a window manager, a sound server, and the display going away.
#include "harness.h"

namespace e2e {
namespace {

// Under the window manager, used as a user would.
class desktop : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		use_window_manager();
	}
};

TEST_F(desktop, window_manager_close_ends_normally)
{
	start();
	wait_ready();
	close_through_window_manager();
	EXPECT_TRUE(exits_cleanly());
}

// A clock on a desktop is clicked while another window has the focus: the
// click that focuses it acts as well, on the switch and on the arrows.
TEST_F(desktop, focusing_click_acts)
{
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	struct step {
		point at;
		const char *alarm; // the alarm row after the click
		uint32_t square;
	};
	const step steps[] = {
		{ switch_square, "00:00", green },
		{ hour_up, "01:00", green },
		{ minute_down, "01:59", green },
		{ switch_square, "01:59", red },
	};
	for (const step &s : steps) {
		SCOPED_TRACE(testing::Message() << "click at " << s.at.x << "," << s.at.y);
		focus_other_window();
		ASSERT_FALSE(clock_active());
		click(s.at);
		ASSERT_TRUE(shows(row_alarm, s.alarm));
		ASSERT_TRUE(square_is(s.square));
		// The window manager took the click as the one that focuses the clock.
		EXPECT_TRUE(clock_active());
	}
	close_window();
	EXPECT_EQ(wait_exit(), 0);
}

// The clock over the case's own sound server.
class sound_server : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		use_sound_server();
	}
};

// The server killed under the running clock, and closed with the server
// still gone or back on its socket.
class sound_server_lost : public sound_server, public ::testing::WithParamInterface<bool> {};

TEST_P(sound_server_lost, clock_keeps_drawing_through_a_ring_and_closes)
{
	const bool server_back = GetParam();
	run_clock_at(utc("2026-07-01 14:20:00"));
	start();
	wait_ready();
	set_alarm_0600();
	// Once the device opened at start-up is released, the clock holds no
	// stream on the server between rings.
	ASSERT_TRUE(streams_become(0, milliseconds(5000)));
	kill_sound_server();
	// A ring falls due with the server gone.
	time_t at = utc("2026-07-01 14:30:00");
	run_clock_at(at - 1);
	ASSERT_TRUE(shows(row_fast, "06:00:00", milliseconds(3000)));
	ASSERT_TRUE(shows(row_local, "14:30:01", milliseconds(3000)))
		<< "the clock stopped drawing";
	if (server_back) {
		restart_sound_server();
		ASSERT_TRUE(shows(row_local, "14:30:02", milliseconds(3000)));
	}
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Killed, sound_server_lost, ::testing::Values(false, true),
			 [](const auto &info) {
				 return std::string(info.param ? "server_back" : "server_gone");
			 });

// The display goes away under the running clock.
struct lost_display_case {
	const char *name;
	const char *audio_driver;
};

class display_lost : public session, public ::testing::WithParamInterface<lost_display_case> {};

TEST_P(display_lost, ends_at_once_with_status_1)
{
	const std::string driver = GetParam().audio_driver;
	if (driver == "pulse")
		use_sound_server();
	else
		set_env("SDL_AUDIODRIVER", driver);
	// The process ends on the lost display without its shutdown.
	expect_leak_check(false);
	start();
	wait_ready();
	kill_display();
	// The next frame's poll of the display finds it gone and the process
	// ends at once: within a frame, some 130 ms at nominal pace; allowed
	// 1 s, scaled by patience().
	EXPECT_EQ(wait_exit(milliseconds(1000)), 1);
	EXPECT_EQ(out(), "");
}

const lost_display_case lost_displays[] = {
	{ "dummy_audio", "dummy" },
	{ "disk_audio", "disk" },
	{ "pulse_audio", "pulse" },
};

INSTANTIATE_TEST_SUITE_P(Lost, display_lost, ::testing::ValuesIn(lost_displays),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
