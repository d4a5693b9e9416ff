// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// SDL keeps at most 128 pending events and drops the rest: the events the
// clock has no use for must never take that room from the presses.
#include "harness.h"

#include <cstdio>
#include <functional>

namespace e2e {
namespace {

class queue : public stopped_clock {};

// The alarm row after that many minute-up presses from 00:00.
std::string alarm_text(int minutes)
{
	char b[8];
	snprintf(b, sizeof b, "00:%02d", minutes % 60); // minutes never carry into the hour
	return b;
}

// Away from every clickable area, inside the window and outside it.
constexpr point inside_a = { 20, 20 };
constexpr point inside_b = { 21, 20 };
constexpr point outside = { 400, 400 };

// Each burst is sent in one go, so that it lands between two polls of the
// loop (which sleeps 100 ms a frame): were its events let into the queue,
// they would fill it and the press sent right behind them would be dropped.
// Three rounds, since a poll can fall inside a burst now and then.
TEST_F(queue, a_burst_of_unused_events_leaves_room_for_the_press_behind_it)
{
	struct burst {
		const char *what;
		std::function<void(session &)> send;
	};
	const burst bursts[] = {
		{ "300 moves within the window",
		  [](session &s) {
			  for (int i = 0; i < 300; i++)
				  s.move_queued(i % 2 ? inside_a : inside_b);
		  } },
		{ "150 times out of the window and back in",
		  [](session &s) {
			  for (int i = 0; i < 150; i++) {
				  s.move_queued(outside);
				  s.move_queued(inside_a);
			  }
		  } },
		// Other keys one after another: a key released and pressed again
		// at once is taken for the keyboard's repeat and dropped by X's client.
		{ "300 keys pressed and released in the focused window",
		  [](session &s) {
			  s.focus_window();
			  const char *keys[] = { "a", "s", "d", "f" };
			  for (int i = 0; i < 300; i++)
				  s.key_queued(keys[i % 4]);
		  } },
	};
	int minutes = 0;
	for (const burst &b : bursts) {
		for (int round = 0; round < 3; round++) {
			b.send(*this);
			click_queued(minute_up);
			flush();
			minutes++;
			ASSERT_TRUE(shows(row_alarm, alarm_text(minutes)))
				<< "press lost behind " << b.what << ", round " << round + 1;
		}
	}
}

// A press is one event in the queue, not two: 100 clicks within one frame
// fit in it, their releases kept out.
TEST_F(queue, a_hundred_clicks_within_one_frame_all_count)
{
	int minutes = 0;
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < 100; i++)
			click_queued(minute_up);
		flush();
		minutes += 100;
		ASSERT_TRUE(shows(row_alarm, alarm_text(minutes)))
			<< "presses lost in burst " << round + 1;
	}
}

} // namespace
} // namespace e2e
