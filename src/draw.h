// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Drawing of the clock rows, the alarm row and the alarm indicator.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>
#include <ctime>

// Row 1 (local time) or 2 (fast time), as "%H:%M:%S".
void disp_text(SDL_Surface *screen, const tm &time, int row, TTF_Font *font);

// The alarm row, as "%H:%M".
void disp_alarm(SDL_Surface *screen, const tm &alarm_time, TTF_Font *font);

// The indicator square: green for on, red for off.
void disp_alarm_button(bool on, SDL_Surface *screen);
