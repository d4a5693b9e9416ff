// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The alarm: its time and switch, the five areas that set them, and the ring.
#pragma once

#include "buttons.h"
#include "sound.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <ctime>

struct alarm_state {
	tm alarm_time;	   // only tm_hour and tm_min are used
	bool alarm_on;	   // switched on
	bool alarm_ready;  // may ring; cleared by a ring
	Uint32 ring_ticks; // when it last rang; read only while not ready
	SDL_Rect buttons[button_count];
};

// At start-up, after the background is drawn: areas, state, red square, 00:00.
void alarm_setup(alarm_state &alarm, SDL_Surface *screen);

// A left-button press at (x, y) of the window.
void alarm_press(alarm_state &alarm, Uint16 x, Uint16 y, SDL_Surface *screen);

// Once a frame: draws the alarm row and rings when due.
void alarm_frame(alarm_state &alarm, const tm &fast, SDL_Surface *screen, TTF_Font *font,
		 FSOUND_SAMPLE *ring_sample);

// The fast clock shows the alarm time with seconds 00.
bool alarm_due(const tm &alarm_time, const tm &fast);

// What a press on area i (or -1) does to the state; true when it switched the alarm.
bool alarm_apply(alarm_state &alarm, int i);

// One frame's decision at tick count now; true when the ring must start.
bool alarm_update(alarm_state &alarm, const tm &fast, Uint32 now);
