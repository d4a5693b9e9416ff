// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The wall clock in local time, and the fast clock: one fast day every two real
// hours, midnight at each even standard hour.
#include "clock.h"

const tm *local_time(time_t now, tm &local)
{
	// localtime looks at TZ and the system's zone again on each call, and
	// localtime_r need not: tzset first, so that a zone changed while the
	// clock runs shows at the next frame.
	tzset();
	return localtime_r(&now, &local);
}

void fast_time(const tm &local, tm &fast)
{
	// Summer time puts the local hour one ahead of standard time, which flips
	// the half of the two-hour cycle; an unknown flag (-1) counts as summer.
	int half = local.tm_isdst == 0 ? local.tm_hour % 2 : 1 - local.tm_hour % 2;
	int total = 43200 * half + 720 * local.tm_min + 12 * local.tm_sec;

	fast.tm_hour = total / 3600;
	fast.tm_min = total % 3600 / 60;
	fast.tm_sec = total % 60;
}
