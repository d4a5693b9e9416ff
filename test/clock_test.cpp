// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The fast clock against local times in standard and summer time, and the
// clock's step from the wall clock's reading to local time.
#include "clock.h"
#include "zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// The step from the wall clock's reading to local time, in zones given as
// POSIX TZ strings, which need no zone data.
struct instant_case {
	long long utc; // the wall clock's reading: seconds since 1970-01-01 00:00:00 UTC
	const char *local, *fast;
};

void PrintTo(const instant_case &c, std::ostream *os)
{
	*os << c.utc << " (" << c.local << " UTC)";
}

std::string text(const tm &t, const char *format)
{
	char s[32];
	return strftime(s, sizeof s, format, &t) ? s : "(strftime failed)";
}

class local_time_table : public testing::TestWithParam<instant_case> {};

TEST_P(local_time_table, gives_the_local_and_the_fast_time)
{
	const instant_case &c = GetParam();
	zone_scope zone("UTC0");
	tm local{};
	ASSERT_NE(local_time(static_cast<time_t>(c.utc), local), nullptr);
	tm fast{};
	fast_time(local, fast);
	EXPECT_EQ(text(local, "%Y-%m-%d %H:%M:%S"), c.local)
		<< "time_t has " << 8 * sizeof(time_t) << " bits";
	EXPECT_EQ(text(fast, "%H:%M:%S"), c.fast);
}

// A 32-bit time_t holds no second past 2038-01-19 03:14:07 UTC.
// clang-format off
INSTANTIATE_TEST_SUITE_P(before_and_after_2038, local_time_table,
	testing::Values(
		/*           utc          local (UTC)            fast      */
		instant_case{ 1782916200, "2026-07-01 14:30:00", "06:00:00" },
		instant_case{ 2147483648, "2038-01-19 03:14:08", "14:49:36" },
		instant_case{ 2209037130, "2040-01-01 13:25:30", "17:06:00" }));
// clang-format on

// localtime reads TZ again at each call; the clock's step must too, so that a
// zone changed while the clock runs shows at the next frame.
TEST(local_time, follows_a_change_of_zone_while_running)
{
	zone_scope zone("UTC0");
	const time_t now = 1782916200; // 2026-07-01 14:30:00 UTC
	tm local{};
	ASSERT_NE(local_time(now, local), nullptr);
	EXPECT_EQ(local.tm_hour, 14);
	setenv("TZ", "JST-9", 1); // and no tzset: nothing in the clock calls it
	ASSERT_NE(local_time(now, local), nullptr);
	EXPECT_EQ(local.tm_hour, 23);
}

} // namespace
