// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The local and fast rows under a stopped wall clock, in zones with and without summer time.
#include "harness.h"

namespace e2e {
namespace {

struct rows_case {
	const char *name;
	const char *zone;
	const char *local; // the stopped wall clock, local time of the zone
	const char *row_local;
	const char *row_fast;
};

class rows : public session, public ::testing::WithParamInterface<rows_case> {};

TEST_P(rows, show_local_and_fast_time)
{
	const rows_case &c = GetParam();
	set_env("TZ", c.zone);
	freeze_clock(c.local);
	// A plain background shows what each row clears and draws, and nothing more.
	const uint32_t background = 0x4080c0;
	plain_background(background);
	start();
	wait_ready();
	EXPECT_TRUE(shows_alone(row_local, c.row_local, background));
	EXPECT_TRUE(shows_alone(row_fast, c.row_fast, background));
	EXPECT_TRUE(shows_alone(row_alarm, "00:00", background));
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

const rows_case cases[] = {
	/* name                zone                 stopped at             local       fast */
	{ "utc_half_past_two", "UTC", "2026-07-01 14:30:00", "14:30:00", "06:00:00" },
	{ "utc_odd_hour_end", "UTC", "2026-07-01 15:59:59", "15:59:59", "23:59:48" },
	{ "paris_summer_odd_hour", "Europe/Paris", "2026-07-01 15:00:00", "15:00:00", "00:00:00" },
	{ "paris_summer_even_hour", "Europe/Paris", "2026-07-01 14:00:00", "14:00:00", "12:00:00" },
	{ "paris_winter", "Europe/Paris", "2026-01-15 14:30:00", "14:30:00", "06:00:00" },
	{ "new_york_summer", "America/New_York", "2026-07-01 09:05:48", "09:05:48", "01:09:36" },
};

INSTANTIATE_TEST_SUITE_P(Rows, rows, ::testing::ValuesIn(cases),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
