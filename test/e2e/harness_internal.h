// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: what its own files share and the cases do not see.
#pragma once

#include "harness.h"

#include <X11/Xlib.h>

#include <sstream>

namespace e2e {

inline Display *display_of(void *dpy)
{
	return static_cast<Display *>(dpy);
}

inline double real_now()
{
	timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

inline std::vector<std::string> split(const std::string &s, char sep)
{
	std::vector<std::string> out;
	std::istringstream in(s);
	for (std::string part; std::getline(in, part, sep);)
		out.push_back(part);
	return out;
}

} // namespace e2e
