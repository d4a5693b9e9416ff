// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Closing behind queued clicks: the queue is drained, one more frame is drawn, then the close.
#include "harness.h"

#include <cstdio>

namespace e2e {
namespace {

class closing : public session {};

TEST_F(closing, quit_behind_queued_clicks_comes_after_one_more_frame)
{
	// Short disk writes, so that a ring started in the last frame reaches the
	// capture before the close stops it: that frame sleeps frame_sleep before
	// the shutdown, in which the audio thread, writing every 10 ms, has some
	// ten turns to write the ring's start.
	set_env("SDL_DISKAUDIODELAY", "10");
	// Fast 06:00:00 for good: once the alarm reads 06:00 and is on, it is due.
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();

	// 270 clicks, in bursts sent without waiting. SDL 1.2 keeps at most 128
	// events (a click makes two), so each burst stays well under that and is
	// drained before the next one is sent.
	const int bursts = 10, hour_clicks = 15, minute_clicks = 12;
	for (int b = 1; b <= bursts; b++) {
		for (int i = 0; i < hour_clicks; i++)
			click_queued(hour_up);
		for (int i = 0; i < minute_clicks; i++)
			click_queued(minute_up);
		char shown[8];
		snprintf(shown, sizeof shown, "%02d:%02d", b * hour_clicks % 24,
			 b * minute_clicks % 60);
		if (b < bursts) {
			flush();
			ASSERT_TRUE(shows(row_alarm, shown)) << "after burst " << b;
		} else {
			// 150 hours and 120 minutes make 06:00; the switch and the close
			// are queued behind the last burst.
			ASSERT_STREQ(shown, "06:00");
			click_queued(switch_square);
			close_window();
		}
	}
	EXPECT_TRUE(exits_cleanly());
	// Only the frame drawn after the close was seen can have rung: the alarm
	// was switched on in the same drain as the close.
	EXPECT_EQ(rings().size(), 1u);
}

} // namespace
} // namespace e2e
