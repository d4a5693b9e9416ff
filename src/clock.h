// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Fast clock: a 24-hour clock twelve times faster than local standard time.
#pragma once

#include <ctime>

// Fills tm_hour, tm_min and tm_sec of fast from the local broken-down time.
void fast_time(const tm &local, tm &fast);
