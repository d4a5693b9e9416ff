// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The window's fixed numbers, written out once: the one test that holds
// src/layout.h to them. Every other test, the clock and the tools take the
// layout from that header, so a change of layout is made there and here.
#include "layout.h"

#include <gtest/gtest.h>

namespace {

TEST(layout, is_the_window_as_designed)
{
	EXPECT_EQ(window_width, 300);
	EXPECT_EQ(window_height, 300);

	struct rect_case {
		const char *name;
		layout_rect got;
		int x, y, w, h;
	};
	// clang-format off
	const rect_case rects[] = {
		/* name                               x    y    w    h */
		{ "row 1",       local_time_row,    100,  50, 100,  30 },
		{ "row 2",       fast_time_row,     100, 120, 100,  30 },
		{ "alarm row",   alarm_row,         100, 220,  56,  30 },
		{ "hour up",     hour_up_arrow,      83, 223,  13,  13 },
		{ "hour down",   hour_down_arrow,    83, 237,  13,  13 },
		{ "minute up",   minute_up_arrow,   160, 223,  13,  13 },
		{ "minute down", minute_down_arrow, 160, 237,  13,  13 },
		{ "indicator",   indicator_square,  180, 190,  15,  15 },
	};
	// clang-format on
	for (const rect_case &c : rects) {
		EXPECT_EQ(c.got.x, c.x) << c.name;
		EXPECT_EQ(c.got.y, c.y) << c.name;
		EXPECT_EQ(c.got.w, c.w) << c.name;
		EXPECT_EQ(c.got.h, c.h) << c.name;
	}

	struct colour_case {
		const char *name;
		layout_colour got;
		uint32_t rgb;
	};
	const colour_case colours[] = {
		{ "row text", row_text, 0xffffff },
		{ "row background", row_background, 0x000000 },
		{ "alarm off", indicator_off, 0xff0000 },
		{ "alarm on", indicator_on, 0x00ff00 },
	};
	for (const colour_case &c : colours)
		EXPECT_EQ(packed_rgb(c.got), c.rgb) << c.name << std::hex;
}

} // namespace
