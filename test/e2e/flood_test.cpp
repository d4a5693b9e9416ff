// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Floods of clicks on the arrows: no press lost or doubled at 200 a second (at
// nominal pace), the frames come back once the queue is drained, and a quit
// behind a flood is clean.
#include "harness.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace e2e {
namespace {

// Clicks sent through XTest at a steady rate, each one on the area that
// target(i) names; returns when the last has reached the X server.
template <typename Target>
void paced_clicks(session &s, int count, double per_second, Target target)
{
	const auto step = std::chrono::microseconds(static_cast<long>(1e6 / per_second));
	const auto begin = steady::now();
	for (int i = 0; i < count; i++) {
		std::this_thread::sleep_until(begin + i * step);
		s.click_queued(target(i));
		s.flush();
	}
}

std::string utc_text(double when)
{
	time_t t = static_cast<time_t>(when);
	tm u{};
	gmtime_r(&t, &u);
	char b[16];
	strftime(b, sizeof b, "%H:%M:%S", &u);
	return b;
}

class flood : public session {};

TEST_F(flood, clicks_at_200_a_second_all_count_and_the_frames_resume)
{
	run_clock_at(utc("2026-07-01 10:00:00"));
	start();
	wait_ready();

	// The program must poll at least once per 127 presses, or SDL's queue of
	// 128 events drops some. It polls once a frame, frame_sleep and a
	// frame's drawing (some 30 ms at nominal pace) apart. At 200 a second
	// 127 presses take 635 ms, five such frames. The rate is divided by the
	// case's slowdown(): a sanitized build or a loaded machine, whose frames
	// take longer, keeps those five frames and more, and the program or the
	// X server may stall for 635 ms times the slowdown before a press is lost.
	const double per_second = 200 / slowdown();
	// The 2200 clicks take 11 s times the slowdown, and the waits that follow
	// them, should the program not answer, 13 s (3 s for the alarm row, 10 s
	// for the exit) times the slowdown: at most 480 s of the case's 600 s
	// timeout, which leaves the start and the clock rows' few seconds their
	// room. A machine slower than that would have the case killed half-way,
	// so it says so and skips instead.
	constexpr int clicks = 2200;
	constexpr double most_seconds = 480;
	const double seconds = clicks / per_second + 13 * slowdown();
	if (seconds > most_seconds)
		GTEST_SKIP() << "at a slowdown of " << slowdown() << " the " << clicks
			     << " clicks at " << per_second << " a second and the waits after them "
			     << "would take " << seconds << " s, more than the " << most_seconds
			     << " s this case allows itself";

	// 700 minute-up and 500 hour-down presses, mixed: 700 mod 60 = 40 and
	// -500 mod 24 = 4. A lost or doubled press of either kind moves the
	// result unless exactly 60 (or 24) of that kind went astray.
	paced_clicks(*this, 1200, per_second,
		     [](int i) { return i % 12 < 7 ? minute_up : hour_down; });
	// The last press is drawn in the next frame, some 130 ms at nominal
	// pace; allowed 3 s.
	ASSERT_TRUE(shows(row_alarm, "04:40", milliseconds(3000)));

	// The clock rows are drawn again, and keep time: each second is seen
	// before frame_sleep after the next one begins (see dst_test.cpp).
	const double now = std::floor(fake_now());
	const double gone = frame_sleep.count() / 1000.0;
	EXPECT_TRUE(shows_before(row_local, utc_text(now + 2), now + 3 + gone));
	EXPECT_TRUE(shows_before(row_local, utc_text(now + 3), now + 4 + gone));

	// Another thousand presses, and the close sent right behind the last of them.
	paced_clicks(*this, clicks - 1200, per_second, [](int) { return minute_down; });
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// By hand: at what rate presses begin to be lost, for CONTRIBUTING.md.
//   e2e_tests --gtest_also_run_disabled_tests --gtest_filter='flood.DISABLED_*'
// and again with LD_LIBRARY_PATH on the other SDL 1.2 library. Each burst is
// half a second of minute-up clicks at the rate, read once the queue is
// drained; presses lost are counted modulo 60, which near the threshold is
// the count itself.
TEST_F(flood, DISABLED_measure_the_rate_where_presses_are_lost)
{
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	std::vector<std::string> shown_texts;
	for (int m = 0; m < 60; m++) {
		char b[8];
		snprintf(b, sizeof b, "%02d:%02d", 0, m);
		shown_texts.push_back(b);
	}
	int minute = 0;
	for (int rate : { 200, 300, 400, 500, 550, 600, 650, 700, 800, 1000, 1500, 2000 }) {
		const int count = rate / 2;
		paced_clicks(*this, count, rate, [](int) { return minute_up; });
		// Let the queue drain, then read the alarm row: one frame drains
		// it, some 130 ms at nominal pace; six of them are waited for.
		std::this_thread::sleep_for(patience(milliseconds(800)));
		int found = -1;
		for (int m = 0; m < 60 && found < 0; m++)
			if (shows(row_alarm, shown_texts[static_cast<size_t>(m)], milliseconds(0)))
				found = m;
		ASSERT_GE(found, 0) << "alarm row unreadable";
		const int lost = ((minute + count - found) % 60 + 60) % 60;
		printf("rate %5d clicks/s: %4d sent, %2d lost (mod 60)\n", rate, count, lost);
		minute = found;
	}
	close_window();
	EXPECT_EQ(wait_exit(), 0);
}

} // namespace
} // namespace e2e
