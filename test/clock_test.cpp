// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The fast clock against local times in standard and summer time.
#include "clock.h"

#include <gtest/gtest.h>

namespace {

struct clock_case {
	int hour, min, sec, isdst;
	int fast_hour, fast_min, fast_sec;
};

void PrintTo(const clock_case &c, std::ostream *os)
{
	*os << "local " << c.hour << ":" << c.min << ":" << c.sec << " isdst " << c.isdst;
}

class fast_time_table : public testing::TestWithParam<clock_case> {};

TEST_P(fast_time_table, gives_the_fast_time)
{
	const clock_case &c = GetParam();
	tm local{};
	local.tm_hour = c.hour;
	local.tm_min = c.min;
	local.tm_sec = c.sec;
	local.tm_isdst = c.isdst;
	tm fast{};
	fast.tm_year = 77; // a field fast_time must leave alone
	fast_time(local, fast);
	EXPECT_EQ(fast.tm_hour, c.fast_hour);
	EXPECT_EQ(fast.tm_min, c.fast_min);
	EXPECT_EQ(fast.tm_sec, c.fast_sec);
	EXPECT_EQ(fast.tm_year, 77);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(standard_and_summer, fast_time_table,
	testing::Values(
		/*  local        dst   fast      */
		clock_case{ 14, 0, 0, 0, 0, 0, 0 },
		clock_case{ 14, 0, 1, 0, 0, 0, 12 },
		clock_case{ 14, 0, 5, 0, 0, 1, 0 },
		clock_case{ 14, 30, 0, 0, 6, 0, 0 },
		clock_case{ 14, 59, 59, 0, 11, 59, 48 },
		clock_case{ 15, 0, 0, 0, 12, 0, 0 },
		clock_case{ 15, 59, 59, 0, 23, 59, 48 },
		clock_case{ 16, 0, 0, 0, 0, 0, 0 },
		clock_case{ 0, 0, 0, 0, 0, 0, 0 },
		clock_case{ 23, 59, 59, 0, 23, 59, 48 },
		clock_case{ 15, 0, 0, 1, 0, 0, 0 },
		clock_case{ 14, 0, 0, 1, 12, 0, 0 },
		clock_case{ 14, 0, 0, -1, 12, 0, 0 },
		clock_case{ 16, 30, 0, -1, 18, 0, 0 },
		clock_case{ 0, 0, 0, 1, 12, 0, 0 },
		clock_case{ 9, 5, 4, 1, 1, 0, 48 }));
// clang-format on

// Moving between standard and summer time shifts the local hour by one and
// the fast clock not at all.
TEST(fast_time, ignores_the_change_to_summer_time)
{
	for (int hour = 0; hour < 23; hour++) {
		for (int sec = 0; sec < 3600; sec += 7) {
			tm standard{}, summer{};
			standard.tm_hour = hour;
			summer.tm_hour = hour + 1;
			standard.tm_min = summer.tm_min = sec / 60;
			standard.tm_sec = summer.tm_sec = sec % 60;
			summer.tm_isdst = 1;
			tm a{}, b{};
			fast_time(standard, a);
			fast_time(summer, b);
			ASSERT_EQ(a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec,
				  b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec)
				<< "standard " << hour << ":" << sec / 60 << ":" << sec % 60;
		}
	}
}

} // namespace
