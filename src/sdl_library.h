// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Which SDL 1.2 library the clock runs on: each has its own ways the clock
// works around.
#pragma once

#include <SDL.h>

// Classic SDL 1.2, or else sdl12-compat over SDL 2, which counts its
// versions from 1.2.50 on.
inline bool classic_sdl()
{
	return SDL_Linked_Version()->patch < 50;
}
