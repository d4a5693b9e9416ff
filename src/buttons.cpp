// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The five clickable areas of the window and their hit test.
#include "buttons.h"

#include "layout.h"

// In the order of the button indices; the alarm switch is the indicator square.
static constexpr layout_rect button_rects[button_count] = {
	hour_up_arrow, hour_down_arrow, minute_up_arrow, minute_down_arrow, indicator_square,
};

void init_buttons(SDL_Rect buttons[button_count])
{
	for (int i = 0; i < button_count; i++) {
		const layout_rect &r = button_rects[i];
		buttons[i] = { r.x, r.y, r.w, r.h };
	}
}

int find_button(const SDL_Rect buttons[button_count], Sint16 x, Sint16 y)
{
	// Left and top edges are inside, right and bottom edges outside; the sums
	// are taken in int so that no edge wraps at 16 bits.
	for (int i = 0; i < button_count; i++) {
		const SDL_Rect &r = buttons[i];
		if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
			return i;
	}
	return -1;
}
