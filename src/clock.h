// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The clock's times: the wall clock's reading in local time, and the fast clock,
// a 24-hour clock twelve times faster than local standard time.
#pragma once

#include <ctime>

// A 32-bit time_t ends on 2038-01-19: past it the wall clock's reading does
// not fit, and the clock would show a wrong time and fast time.
static_assert(sizeof(time_t) >= 8,
	      "time_t is 32 bits: build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 "
	      "(CMakeLists.txt adds them wherever the C library needs them)");

// Fills local with now broken down in the local time zone, which TZ or the
// system names at this call. Returns &local, or nullptr where the C library
// cannot break now down.
const tm *local_time(time_t now, tm &local);

// Fills tm_hour, tm_min and tm_sec of fast from the local broken-down time.
void fast_time(const tm &local, tm &fast);
