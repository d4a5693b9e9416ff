// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// A real run across a daylight-saving change: the fast row goes on 12 seconds per
// real second, while the local row jumps by the hour.
#include "harness.h"

#include <cstdio>

namespace e2e {
namespace {

struct change_case {
	const char *name;
	const char *zone;
	const char *at_utc;  // the instant of the change
	int standard_offset; // seconds east of UTC in standard time
	bool summer_before;  // summer time before the change, standard after
};

std::string clock_text(long seconds_of_day)
{
	seconds_of_day = (seconds_of_day % 86400 + 86400) % 86400;
	char b[16];
	snprintf(b, sizeof b, "%02ld:%02ld:%02ld", seconds_of_day / 3600, seconds_of_day / 60 % 60,
		 seconds_of_day % 60);
	return b;
}

class summer_time_change : public session, public ::testing::WithParamInterface<change_case> {};

TEST_P(summer_time_change, fast_row_runs_on_while_local_row_jumps)
{
	const change_case &c = GetParam();
	const time_t change = utc(c.at_utc);
	set_env("TZ", c.zone);
	run_clock_at(change - 8);
	start();
	wait_ready();
	// However long the start took, the clock then jumps to a second before
	// the first one seen: the seconds before it would only be waited out.
	run_clock_at(change - 5);

	for (time_t t = change - 4; t <= change + 4; t++) {
		const bool summer = (t < change) == c.summer_before;
		const long standard = static_cast<long>(t) + c.standard_offset;
		const std::string local = clock_text(standard + (summer ? 3600 : 0));
		// Twelve times the local standard time of day, whatever the flag says.
		const std::string fast = clock_text(12 * (standard % 86400));
		SCOPED_TRACE(std::to_string(t - change) + " s from the change");
		// A frame that reads second t is shown frame_sleep after it is drawn
		// and stays until a frame that reads t + 1 is shown, frame_sleep
		// after t + 1 at the earliest. So second t is seen by t + 1.1 s of
		// the program's clock whenever a frame is drawn within it: at one
		// frame per 130 ms at nominal pace, on any machine that is not
		// some fifteen times slower. No patience can stretch the second.
		// Both rows are shown by the same frame.
		wait_fake_until(t, 0);
		const double gone = static_cast<double>(t + 1) + frame_sleep.count() / 1000.0;
		EXPECT_TRUE(shows_before(row_fast, fast, gone));
		EXPECT_TRUE(shows_before(row_local, local, gone));
	}
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

const change_case changes[] = {
	/* name            zone            change (UTC)           standard  summer before */
	// Local 01:59:59 CET is followed by 03:00:00 CEST.
	{ "paris_spring", "Europe/Paris", "2026-03-29 01:00:00", 3600, false },
	// Local 02:59:59 CEST is followed by 02:00:00 CET.
	{ "paris_autumn", "Europe/Paris", "2026-10-25 01:00:00", 3600, true },
};

INSTANTIATE_TEST_SUITE_P(Dst, summer_time_change, ::testing::ValuesIn(changes),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
