// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// A time zone for the length of one test case: TZ set, and the caller's put back after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class zone_scope {
public:
	explicit zone_scope(const char *zone)
	{
		const char *tz = getenv("TZ");
		had_tz = tz != nullptr;
		saved_tz = tz ? tz : "";
		setenv("TZ", zone, 1);
		tzset();
	}
	~zone_scope()
	{
		if (had_tz)
			setenv("TZ", saved_tz.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}
	zone_scope(const zone_scope &) = delete;
	zone_scope &operator=(const zone_scope &) = delete;

private:
	std::string saved_tz;
	bool had_tz;
};
