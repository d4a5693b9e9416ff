// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The fast clock and the alarm over whole calendar days in real time zones,
// daylight-saving change days included, driven second by second without waiting.
// Each day needs the zone's data from tzdata.
#include "alarm.h"
#include "clock.h"
#include "zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct day_case {
	const char *zone;
	int year, month, day;
	const char *what;
	int hours;  // real hours in that local day
	int offset; // the zone's hours ahead of UTC twelve real hours into the day
};

void PrintTo(const day_case &c, std::ostream *os)
{
	*os << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " (" << c.what << ")";
}

// Where the C library reads the zone's data: a zone it cannot find there
// falls back to UTC, which would pass many a day unnoticed.
std::string zone_file(const char *zone)
{
	const char *dir = getenv("TZDIR");
	return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
}

// -1 where time_t cannot hold it.
time_t local_midnight(int year, int month, int day)
{
	tm t{};
	t.tm_year = year - 1900;
	t.tm_mon = month - 1;
	t.tm_mday = day;
	t.tm_isdst = -1;
	return mktime(&t);
}

int seconds_of_day(const tm &t)
{
	return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

class calendar_day : public testing::TestWithParam<day_case> {};

TEST_P(calendar_day, every_pass_rings_once_and_the_fast_clock_runs_evenly)
{
	const day_case &c = GetParam();
	const std::string data = zone_file(c.zone);
	ASSERT_TRUE(std::ifstream(data).good()) << "time zone data for " << c.zone
						<< " missing: no " << data << " (install tzdata)";
	zone_scope zone(c.zone);
	const time_t start = local_midnight(c.year, c.month, c.day);
	const time_t end = local_midnight(c.year, c.month, c.day + 1);
	ASSERT_TRUE(start != -1 && end != -1)
		<< "mktime: local midnight of that day or the next is a time that a "
		<< 8 * sizeof(time_t) << "-bit time_t cannot hold";
	tm midday;
	ASSERT_NE(local_time(start + 12 * 3600, midday), nullptr);
	ASSERT_EQ(midday.tm_gmtoff, c.offset * 3600L)
		<< c.zone << " twelve hours into the day, local " << midday.tm_hour << ":"
		<< midday.tm_min << " isdst " << midday.tm_isdst;
	ASSERT_EQ(end - start, c.hours * 3600) << "the zone's data gives that day another length";

	const int alarm_times[][2] = { { 0, 0 }, { 6, 0 }, { 18, 0 }, { 23, 59 }, { 12, 30 } };
	std::vector<alarm_state> alarms;
	for (const auto &hm : alarm_times) {
		alarm_state a{};
		init_buttons(a.buttons);
		a.alarm_time.tm_hour = hm[0];
		a.alarm_time.tm_min = hm[1];
		a.alarm_on = true;
		a.alarm_ready = true;
		alarms.push_back(a);
	}
	std::vector<int> rings(alarms.size()), passes(alarms.size());

	int last_fast = -1;
	for (time_t t = start; t < end; t++) {
		tm local;
		ASSERT_NE(local_time(t, local), nullptr);
		tm fast{};
		fast_time(local, fast);
		int now_fast = seconds_of_day(fast);
		if (last_fast >= 0) {
			ASSERT_EQ(now_fast, (last_fast + 12) % 86400)
				<< "the fast clock jumped or repeated at local " << local.tm_hour
				<< ":" << local.tm_min << ":" << local.tm_sec << " isdst "
				<< local.tm_isdst;
		}
		last_fast = now_fast;

		for (size_t i = 0; i < alarms.size(); i++) {
			bool due = alarm_due(alarms[i].alarm_time, fast);
			passes[i] += due;
			// Ten frames in each real second; the ring comes in the first.
			for (int frame = 0; frame < 10; frame++) {
				Uint32 ticks =
					static_cast<Uint32>((t - start) * 1000 + frame * 100 + 7);
				if (alarm_update(alarms[i], fast, ticks)) {
					rings[i]++;
					EXPECT_TRUE(due);
					EXPECT_EQ(frame, 0);
				}
			}
		}
	}

	std::cout << "  " << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " ("
		  << c.what << ", " << c.hours << " h): rings";
	for (size_t i = 0; i < alarms.size(); i++) {
		char hm[8];
		snprintf(hm, sizeof hm, "%02d:%02d", alarm_times[i][0], alarm_times[i][1]);
		std::cout << " " << hm << "=" << rings[i];
		EXPECT_EQ(rings[i], passes[i]) << "alarm " << hm;
		// One pass every two real hours, give or take the day's edges.
		EXPECT_GE(rings[i], c.hours / 2) << "alarm " << hm;
		EXPECT_LE(rings[i], (c.hours + 1) / 2) << "alarm " << hm;
	}
	std::cout << "\n";
}

// Past 2038 the change days are the ones the zone's present rules foresee.
// clang-format off
INSTANTIATE_TEST_SUITE_P(days, calendar_day,
	testing::Values(
		/*        zone                date          what                         hours offset */
		day_case{ "Europe/Paris",     2026, 7, 1,   "plain day",                 24,   2 },
		day_case{ "Europe/Paris",     2026, 3, 29,  "spring change",             23,   2 },
		day_case{ "Europe/Paris",     2026, 10, 25, "autumn change",             25,   1 },
		day_case{ "Europe/Paris",     2040, 3, 25,  "spring change after 2038",  23,   2 },
		day_case{ "Europe/Paris",     2040, 10, 28, "autumn change after 2038",  25,   1 },
		day_case{ "America/New_York", 2026, 7, 1,   "plain day",                 24,  -4 },
		day_case{ "America/New_York", 2026, 3, 8,   "spring change",             23,  -4 },
		day_case{ "America/New_York", 2026, 11, 1,  "autumn change",             25,  -5 },
		day_case{ "Asia/Tokyo",       2026, 3, 29,  "no summer time",            24,   9 },
		day_case{ "UTC",              2026, 12, 18, "no summer time",            24,   0 }),
	[](const testing::TestParamInfo<day_case> &info) {
		std::string name = std::string(info.param.zone) + "_" + info.param.what;
		for (char &ch : name)
			if (!isalnum(static_cast<unsigned char>(ch)))
				ch = '_';
		return name;
	});
// clang-format on

} // namespace
