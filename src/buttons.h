// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The five clickable areas of the window and their hit test.
#pragma once

#include <SDL_video.h>

enum {
	button_hour_up,
	button_hour_down,
	button_minute_up,
	button_minute_down,
	button_switch,
	button_count
};

void init_buttons(SDL_Rect buttons[button_count]);

// Index of the first area containing (x, y), or -1.
int find_button(const SDL_Rect buttons[button_count], Sint16 x, Sint16 y);
