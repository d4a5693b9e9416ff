// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The alarm: its time and switch, the five areas that set them, and the ring.
#include "alarm.h"

#include "draw.h"

namespace {

// After a ring the alarm waits this long before it may ring again, longer than
// the one real second in which the fast clock shows the alarm time.
constexpr Uint32 rearm_ms = 2000;

} // namespace

void alarm_setup(alarm_state &alarm, SDL_Surface *screen)
{
	init_buttons(alarm.buttons);
	alarm.alarm_on = false;
	alarm.alarm_ready = true;
	disp_alarm_button(false, screen);
	alarm.alarm_time.tm_min = 0;
	alarm.alarm_time.tm_hour = 0;
}

bool alarm_apply(alarm_state &alarm, int i)
{
	// Hour and minute wrap on their own: a minute that wraps never carries.
	tm &t = alarm.alarm_time;
	switch (i) {
	case button_hour_up:
		t.tm_hour = t.tm_hour == 23 ? 0 : t.tm_hour + 1;
		break;
	case button_hour_down:
		t.tm_hour = t.tm_hour == 0 ? 23 : t.tm_hour - 1;
		break;
	case button_minute_up:
		t.tm_min = t.tm_min == 59 ? 0 : t.tm_min + 1;
		break;
	case button_minute_down:
		t.tm_min = t.tm_min == 0 ? 59 : t.tm_min - 1;
		break;
	case button_switch:
		alarm.alarm_ready = true;
		alarm.alarm_on = !alarm.alarm_on;
		return true;
	}
	return false;
}

void alarm_press(alarm_state &alarm, Uint16 x, Uint16 y, SDL_Surface *screen)
{
	int i = find_button(alarm.buttons, static_cast<Sint16>(x), static_cast<Sint16>(y));
	if (alarm_apply(alarm, i))
		disp_alarm_button(alarm.alarm_on, screen);
}

bool alarm_due(const tm &alarm_time, const tm &fast)
{
	return fast.tm_min == alarm_time.tm_min && fast.tm_hour == alarm_time.tm_hour &&
	       fast.tm_sec == 0;
}

bool alarm_update(alarm_state &alarm, const tm &fast, Uint32 now)
{
	if (!alarm.alarm_on)
		return false;

	bool ring = alarm.alarm_ready && alarm_due(alarm.alarm_time, fast);
	if (ring) {
		alarm.alarm_ready = false;
		alarm.ring_ticks = now;
	}
	// The elapsed time, taken in unsigned 32 bits, stays right when the tick
	// counter wraps after 49.7 days.
	if (!alarm.alarm_ready && static_cast<Uint32>(now - alarm.ring_ticks) > rearm_ms)
		alarm.alarm_ready = true;
	return ring;
}

void alarm_frame(alarm_state &alarm, const tm &fast, SDL_Surface *screen, TTF_Font *font,
		 FSOUND_SAMPLE *ring_sample)
{
	disp_alarm(screen, alarm.alarm_time, font);
	// The tick count matters only while the alarm is on.
	if (alarm.alarm_on && alarm_update(alarm, fast, SDL_GetTicks()))
		FSOUND_PlaySound(FSOUND_FREE, ring_sample);
}
