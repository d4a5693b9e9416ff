// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Setting the alarm with the mouse: the arrows and their wraps, the switch, and input that does
// nothing.
#include "harness.h"

#include <functional>

namespace e2e {
namespace {

// The alarm of 00:00 is due in every frame, and rings only if switched on.
class input : public stopped_clock {};

// An area's first and last pixels, both inside it.
point top_left(const layout_rect &r)
{
	return { r.x, r.y };
}
point bottom_right(const layout_rect &r)
{
	return { r.x + r.w - 1, r.y + r.h - 1 };
}

TEST_F(input, arrows_change_hour_and_minute_each_wrapping_alone)
{
	struct step {
		point at;
		const char *shows;
	};
	const step steps[] = {
		/* click at    alarm row  */
		{ hour_down, "23:00" },	  // below 0 becomes 23
		{ minute_down, "23:59" }, // below 0 becomes 59, the hour kept
		{ minute_up, "23:00" },	  // above 59 becomes 0, no carry into the hour
		{ hour_up, "00:00" },	  // above 23 becomes 0
		// The corners of each area are inside it.
		{ top_left(hour_up_arrow), "01:00" },
		{ bottom_right(hour_up_arrow), "02:00" },
		{ top_left(hour_down_arrow), "01:00" },
		{ bottom_right(hour_down_arrow), "00:00" },
		{ top_left(minute_up_arrow), "00:01" },
		{ bottom_right(minute_up_arrow), "00:02" },
		{ top_left(minute_down_arrow), "00:01" },
		{ bottom_right(minute_down_arrow), "00:00" },
	};
	for (const step &s : steps)
		ASSERT_TRUE(click_until(s.at, s.shows))
			<< "after a click at " << s.at.x << "," << s.at.y;
	EXPECT_TRUE(square_is(red));
}

TEST_F(input, square_switches_between_red_and_green_in_place)
{
	// The pixels around the square are the background's and must stay so.
	const rect around = { indicator.x - 1, indicator.y - 1, indicator.w + 2, indicator.h + 2 };
	auto border = [](const image &im) {
		std::vector<uint32_t> b;
		for (int y = 0; y < im.h; y++)
			for (int x = 0; x < im.w; x++)
				if (x == 0 || y == 0 || x == im.w - 1 || y == im.h - 1)
					b.push_back(im.at(x, y));
		return b;
	};
	std::vector<uint32_t> background = border(grab(around));

	click(top_left(indicator_square));
	ASSERT_TRUE(square_is(green));
	EXPECT_EQ(border(grab(around)), background);
	click(bottom_right(indicator_square));
	ASSERT_TRUE(square_is(red));
	EXPECT_EQ(border(grab(around)), background);
	click(switch_square);
	ASSERT_TRUE(square_is(green));
	// Switching touches neither the alarm time nor the rows.
	EXPECT_TRUE(shows(row_alarm, "00:00"));
	EXPECT_TRUE(shows(row_fast, "00:00:00"));
}

struct idle_case {
	const char *name;
	std::function<void(session &)> act;
};

class input_that_does_nothing : public input, public ::testing::WithParamInterface<idle_case> {};

TEST_P(input_that_does_nothing, leaves_the_alarm_as_it_was)
{
	GetParam().act(*this);
	// A last left press whose effect is known: when it shows, everything sent
	// before it has been handled.
	ASSERT_TRUE(click_until(hour_up, "01:00"));
	EXPECT_TRUE(square_is(red));
	close_window();
	EXPECT_TRUE(exits_cleanly());
	EXPECT_TRUE(rings().empty()) << "the alarm rang while it was off";
}

void on_every_area(session &s, int number)
{
	for (point p : { hour_up, hour_down, minute_up, minute_down, switch_square })
		s.click(p, number);
}

void left_clicks(session &s, std::initializer_list<point> points)
{
	for (point p : points)
		s.click(p);
}

const idle_case idle_cases[] = {
	{ "right_button", [](session &s) { on_every_area(s, 3); } },
	{ "middle_button", [](session &s) { on_every_area(s, 2); } },
	{ "wheel_up", [](session &s) { on_every_area(s, 4); } },
	{ "wheel_down", [](session &s) { on_every_area(s, 5); } },
	// Pressed outside every area, released on one.
	{ "release_on_areas",
	  [](session &s) {
		  for (point p : { hour_up, hour_down, minute_up, minute_down, switch_square }) {
			  s.move_to({ 40, 40 });
			  s.button(1, true);
			  s.move_to(p);
			  s.button(1, false);
		  }
	  } },
	{ "motion_over_areas",
	  [](session &s) {
		  for (point p : { hour_up, hour_down, minute_up, minute_down, switch_square,
				   point{ 20, 280 } })
			  s.move_to(p);
	  } },
	{ "keys",
	  [](session &s) {
		  s.move_to(switch_square);
		  for (const char *k :
		       { "Up", "Down", "Left", "Right", "Return", "space", "Escape", "q", "plus" })
			  s.key(k);
	  } },
	{ "line_between_arrows",
	  [](session &s) {
		  for (const layout_rect &up : { hour_up_arrow, minute_up_arrow })
			  left_clicks(s,
				      { { up.x, up.y + up.h }, { up.x + up.w - 1, up.y + up.h } });
	  } },
	// Each pixel just past an edge, beside a corner or the middle of it.
	{ "beside_the_arrows",
	  [](session &s) {
		  const layout_rect &hu = hour_up_arrow, &hd = hour_down_arrow;
		  const layout_rect &mu = minute_up_arrow, &md = minute_down_arrow;
		  left_clicks(s, { { hu.x + hu.w, hu.y },
				   { hd.x + hd.w, hd.y + hd.h - 1 },
				   { hu.x - 1, middle_of(hu).y },
				   { middle_of(hu).x, hu.y - 1 },
				   { middle_of(hd).x, hd.y + hd.h },
				   { mu.x - 1, mu.y },
				   { md.x + md.w, md.y + md.h - 1 },
				   { middle_of(mu).x, mu.y - 1 },
				   { middle_of(md).x, md.y + md.h } });
	  } },
	{ "beside_the_square",
	  [](session &s) {
		  const layout_rect &sq = indicator_square;
		  left_clicks(s, { { sq.x + sq.w, sq.y },
				   { sq.x, sq.y + sq.h },
				   { sq.x - 1, middle_of(sq).y },
				   { middle_of(sq).x, sq.y - 1 } });
	  } },
	{ "elsewhere",
	  [](session &s) {
		  left_clicks(s, { { 0, 0 },
				   { window_width - 1, window_height - 1 },
				   middle_of(local_time_row),
				   middle_of(alarm_row) });
	  } },
};

INSTANTIATE_TEST_SUITE_P(Input, input_that_does_nothing, ::testing::ValuesIn(idle_cases),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
