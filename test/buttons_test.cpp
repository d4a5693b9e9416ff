// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The hit test of the five areas, on their edges and inside them.
#include "buttons.h"

#include "layout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct hit_case {
	int x, y, expected;
};

// The areas in the order of the button indices.
const layout_rect areas[button_count] = {
	hour_up_arrow, hour_down_arrow, minute_up_arrow, minute_down_arrow, indicator_square,
};

// Each area's corners and middle are in it, the pixels just past each of its
// edges in none: the right and bottom edges are outside. No two areas touch.
std::vector<hit_case> edge_cases()
{
	std::vector<hit_case> cases;
	for (int i = 0; i < button_count; i++) {
		const layout_rect &r = areas[i];
		const int right = r.x + r.w - 1, bottom = r.y + r.h - 1;
		const int mx = r.x + r.w / 2, my = r.y + r.h / 2;
		cases.insert(cases.end(), {
						  { r.x, r.y, i },
						  { right, r.y, i },
						  { r.x, bottom, i },
						  { right, bottom, i },
						  { mx, my, i },
						  { r.x - 1, r.y, -1 },
						  { right + 1, bottom, -1 },
						  { r.x, r.y - 1, -1 },
						  { right, bottom + 1, -1 },
					  });
	}
	cases.insert(cases.end(), { { 0, 0, -1 }, { window_width - 1, window_height - 1, -1 } });
	return cases;
}

TEST(find_button, finds_the_area_under_the_point)
{
	SDL_Rect buttons[button_count];
	init_buttons(buttons);
	for (const hit_case &c : edge_cases())
		EXPECT_EQ(find_button(buttons, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
	// Each up arrow ends above its down arrow: the line between is in neither.
	for (const auto &pair : { std::make_pair(hour_up_arrow, hour_down_arrow),
				  std::make_pair(minute_up_arrow, minute_down_arrow) }) {
		ASSERT_LT(pair.first.y + pair.first.h, pair.second.y)
			<< "no line between the arrows";
		for (int x = pair.first.x; x < pair.first.x + pair.first.w; x++)
			EXPECT_EQ(find_button(buttons, x, pair.first.y + pair.first.h), -1)
				<< "at " << x << "," << pair.first.y + pair.first.h;
	}
}

// Sums at int width: a table area ending past 32767 still holds points near its end.
TEST(find_button, takes_edges_at_full_width)
{
	SDL_Rect buttons[button_count] = {};
	buttons[0] = { 32760, 32760, 60, 60 };
	EXPECT_EQ(find_button(buttons, 32767, 32767), 0);
	EXPECT_EQ(find_button(buttons, 32759, 32767), -1);
	// Empty areas contain nothing, not even their own corner.
	EXPECT_EQ(find_button(buttons, 0, 0), -1);
}

// Overlapping areas: the first in index order wins.
TEST(find_button, tests_areas_in_index_order)
{
	SDL_Rect buttons[button_count] = {};
	buttons[1] = { 10, 10, 20, 20 };
	buttons[3] = { 0, 0, 40, 40 };
	EXPECT_EQ(find_button(buttons, 15, 15), 1);
	EXPECT_EQ(find_button(buttons, 5, 5), 3);
}

} // namespace
