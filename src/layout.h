// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Where the parts of the window are, in window pixels from its top left corner,
// and their colours: the rows and the square the clock paints, the areas it
// takes clicks in, and so what the background picture, the tests and the
// benchmarks line up with. Everything else takes these from here.
#pragma once

#include <cstdint>

// SDL_Rect's fields with its types, so that one is copied into the other field
// by field without a cast; no SDL header is needed to read the layout.
struct layout_rect {
	int16_t x, y;
	uint16_t w, h;
};

// SDL_Color's first three fields.
struct layout_colour {
	uint8_t r, g, b;
};

constexpr int window_width = 300, window_height = 300;

// clang-format off
/*                                          x    y    w    h */
constexpr layout_rect local_time_row    = { 100,  50, 100,  30 };
constexpr layout_rect fast_time_row     = { 100, 120, 100,  30 };
constexpr layout_rect alarm_row         = { 100, 220,  56,  30 };

// The four arrows are drawn in the background picture, beside the alarm row;
// the alarm switch is the indicator square, which the clock paints.
constexpr layout_rect hour_up_arrow     = {  83, 223,  13,  13 };
constexpr layout_rect hour_down_arrow   = {  83, 237,  13,  13 };
constexpr layout_rect minute_up_arrow   = { 160, 223,  13,  13 };
constexpr layout_rect minute_down_arrow = { 160, 237,  13,  13 };
constexpr layout_rect indicator_square  = { 180, 190,  15,  15 };

/*                                            r    g    b */
constexpr layout_colour row_text        = { 255, 255, 255 };
constexpr layout_colour row_background  = {   0,   0,   0 };
constexpr layout_colour indicator_off   = { 255,   0,   0 };
constexpr layout_colour indicator_on    = {   0, 255,   0 };
// clang-format on

// A colour as 0xRRGGBB, the form pixels are compared in.
constexpr uint32_t packed_rgb(layout_colour c)
{
	return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}
