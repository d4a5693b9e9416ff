// The hit test of the five areas, on their edges and inside them.
#include "buttons.h"

#include <gtest/gtest.h>

namespace {

struct hit_case {
	int x, y, expected;
};

TEST(find_button, finds_the_area_under_the_point)
{
	SDL_Rect buttons[button_count];
	init_buttons(buttons);

	const hit_case cases[] = {
		/* x    y    area */
		{ 83, 223, 0 },	  { 95, 235, 0 },   { 89, 229, 0 },   { 96, 223, -1 },
		{ 82, 223, -1 },  { 83, 222, -1 },  { 83, 236, -1 },  { 83, 237, 1 },
		{ 95, 249, 1 },	  { 83, 250, -1 },  { 160, 223, 2 },  { 172, 235, 2 },
		{ 166, 236, -1 }, { 160, 237, 3 },  { 172, 249, 3 },  { 173, 249, -1 },
		{ 159, 240, -1 }, { 180, 190, 4 },  { 194, 204, 4 },  { 187, 197, 4 },
		{ 195, 190, -1 }, { 180, 205, -1 }, { 179, 190, -1 }, { 0, 0, -1 },
		{ 299, 299, -1 },
	};
	for (const hit_case &c : cases)
		EXPECT_EQ(find_button(buttons, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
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
