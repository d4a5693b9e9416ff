// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The alarm's presses and its frame-by-frame ringing, driven with chosen times and ticks.
#include "alarm.h"
#include "fixtures.h"

#include "layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using fixtures::hms;

alarm_state fresh_alarm(int hour, int min, bool on)
{
	alarm_state a{};
	init_buttons(a.buttons);
	a.alarm_ready = true;
	a.alarm_time = hms(hour, min);
	a.alarm_on = on;
	return a;
}

struct press_case {
	int hour, min, area;
	int hour_after, min_after;
};

TEST(alarm_apply, changes_hour_and_minute_each_on_its_own)
{
	// clang-format off
	const press_case cases[] = {
		/* before  area                 after */
		{ 6, 30, button_hour_up, 7, 30 },
		{ 23, 30, button_hour_up, 0, 30 },
		{ 6, 30, button_hour_down, 5, 30 },
		{ 0, 59, button_hour_down, 23, 59 },
		{ 6, 30, button_minute_up, 6, 31 },
		{ 6, 59, button_minute_up, 6, 0 },
		{ 23, 59, button_minute_up, 23, 0 },
		{ 6, 30, button_minute_down, 6, 29 },
		{ 0, 0, button_minute_down, 0, 59 },
		{ 6, 30, -1, 6, 30 },
	};
	// clang-format on
	for (const press_case &c : cases) {
		alarm_state a = fresh_alarm(c.hour, c.min, false);
		EXPECT_FALSE(alarm_apply(a, c.area));
		EXPECT_EQ(a.alarm_time.tm_hour, c.hour_after)
			<< c.hour << ":" << c.min << " area " << c.area;
		EXPECT_EQ(a.alarm_time.tm_min, c.min_after)
			<< c.hour << ":" << c.min << " area " << c.area;
		EXPECT_FALSE(a.alarm_on);
	}
}

TEST(alarm_apply, switch_toggles_and_rearms)
{
	alarm_state a = fresh_alarm(6, 0, false);
	EXPECT_TRUE(alarm_apply(a, button_switch));
	EXPECT_TRUE(a.alarm_on);
	a.alarm_ready = false;
	EXPECT_TRUE(alarm_apply(a, button_switch));
	EXPECT_FALSE(a.alarm_on);
	EXPECT_TRUE(a.alarm_ready);
	EXPECT_EQ(a.alarm_time.tm_hour, 6);
}

// Presses go through the hit test: window coordinates, not area numbers.
TEST(alarm_press, acts_on_the_area_under_the_mouse)
{
	SDL_Surface *screen =
		SDL_CreateRGBSurface(SDL_SWSURFACE, window_width, window_height, 32, 0, 0, 0, 0);
	ASSERT_NE(screen, nullptr);
	alarm_state a{};
	alarm_setup(a, screen);
	EXPECT_FALSE(a.alarm_on);
	EXPECT_TRUE(a.alarm_ready);
	EXPECT_EQ(a.alarm_time.tm_hour, 0);
	EXPECT_EQ(a.alarm_time.tm_min, 0);

	const layout_rect &up = hour_up_arrow, &down = minute_down_arrow;
	alarm_press(a, up.x, up.y, screen); // hour up
	// Minute down at its far corner: 59, hour kept.
	alarm_press(a, down.x + down.w - 1, down.y + down.h - 1, screen);
	alarm_press(a, up.x, up.y + up.h, screen); // just below hour up
	alarm_press(a, 65535, up.y, screen);	   // x -1 as a signed coordinate
	EXPECT_EQ(a.alarm_time.tm_hour, 1);
	EXPECT_EQ(a.alarm_time.tm_min, 59);

	const layout_rect &sq = indicator_square;
	alarm_press(a, sq.x + sq.w - 1, sq.y + sq.h - 1, screen);
	EXPECT_TRUE(a.alarm_on);
	const Uint32 on =
		SDL_MapRGB(screen->format, indicator_on.r, indicator_on.g, indicator_on.b);
	const int mx = sq.x + sq.w / 2, my = sq.y + sq.h / 2;
	EXPECT_EQ(static_cast<Uint32 *>(screen->pixels)[my * screen->pitch / 4 + mx], on);
	SDL_FreeSurface(screen);
}

TEST(alarm_due, needs_hour_minute_and_second_zero)
{
	EXPECT_TRUE(alarm_due(hms(6, 0), hms(6, 0, 0)));
	EXPECT_FALSE(alarm_due(hms(6, 0), hms(6, 0, 12)));
	EXPECT_FALSE(alarm_due(hms(6, 0), hms(6, 1, 0)));
	EXPECT_FALSE(alarm_due(hms(6, 0), hms(18, 0, 0)));
}

// Frames of one pass: a frame every 100 ms from the fast time 05:59:48 on,
// the fast clock ticking 12 s each real second.
std::vector<Uint32> ring_ticks_over(alarm_state &a, Uint32 start, int frames)
{
	std::vector<Uint32> rings;
	for (int f = 0; f < frames; f++) {
		Uint32 now = start + 100 * f;
		int fast_sec = 5 * 3600 + 59 * 60 + 48 + 12 * (f / 10);
		tm fast = hms(fast_sec / 3600 % 24, fast_sec / 60 % 60, fast_sec % 60);
		if (alarm_update(a, fast, now))
			rings.push_back(now);
	}
	return rings;
}

TEST(alarm_update, rings_once_in_the_first_frame_of_the_matching_second)
{
	alarm_state a = fresh_alarm(6, 0, true);
	std::vector<Uint32> rings = ring_ticks_over(a, 50000, 100);
	ASSERT_EQ(rings.size(), 1u);
	EXPECT_EQ(rings[0], 51000u);
	EXPECT_TRUE(a.alarm_ready);
}

TEST(alarm_update, never_rings_while_off)
{
	alarm_state a = fresh_alarm(6, 0, false);
	a.alarm_ready = false;
	a.ring_ticks = 0;
	EXPECT_TRUE(ring_ticks_over(a, 50000, 100).empty());
	EXPECT_FALSE(a.alarm_ready); // kept as it was while off
}

TEST(alarm_update, rearms_only_after_more_than_2000_ms)
{
	alarm_state a = fresh_alarm(6, 0, true);
	ASSERT_TRUE(alarm_update(a, hms(6, 0, 0), 10000));
	EXPECT_FALSE(alarm_update(a, hms(6, 0, 0), 10900));
	EXPECT_FALSE(alarm_update(a, hms(6, 0, 24), 12000));
	EXPECT_FALSE(a.alarm_ready);
	EXPECT_FALSE(alarm_update(a, hms(6, 0, 24), 12001));
	EXPECT_TRUE(a.alarm_ready);
}

// Off and on again re-arms at once: still in the matching second, it rings again.
TEST(alarm_update, switching_inside_the_wait_rings_again)
{
	alarm_state a = fresh_alarm(6, 0, true);
	ASSERT_TRUE(alarm_update(a, hms(6, 0, 0), 10000));
	EXPECT_FALSE(alarm_update(a, hms(6, 0, 0), 10100));
	alarm_apply(a, button_switch);
	EXPECT_FALSE(alarm_update(a, hms(6, 0, 0), 10200));
	alarm_apply(a, button_switch);
	EXPECT_TRUE(alarm_update(a, hms(6, 0, 0), 10300));
}

// The tick counter wraps after 49.7 days; the wait is the same across it.
TEST(alarm_update, waits_2000_ms_across_the_tick_wrap)
{
	struct wrap_case {
		Uint32 ring, not_yet, ready;
	};
	const wrap_case cases[] = {
		{ UINT32_MAX - 499, 1500, 1501 },
		{ UINT32_MAX - 2999, UINT32_MAX - 999, UINT32_MAX - 998 },
		{ UINT32_MAX - 1999, UINT32_MAX, 1 },
		{ UINT32_MAX, 1999, 2000 },
	};
	for (const wrap_case &c : cases) {
		alarm_state a = fresh_alarm(6, 0, true);
		ASSERT_TRUE(alarm_update(a, hms(6, 0, 0), c.ring));
		EXPECT_FALSE(alarm_update(a, hms(6, 0, 0), c.ring + 100)) << "ring at " << c.ring;
		EXPECT_FALSE(alarm_update(a, hms(6, 0, 36), c.not_yet));
		EXPECT_FALSE(a.alarm_ready) << "ring at " << c.ring << ", now " << c.not_yet;
		alarm_update(a, hms(6, 0, 36), c.ready);
		EXPECT_TRUE(a.alarm_ready) << "ring at " << c.ring << ", now " << c.ready;
	}
}

} // namespace
