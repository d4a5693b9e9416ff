// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Loading the background picture and the window icon.
#pragma once

#include <SDL.h>

#include <vector>

// The BMP at path as a new surface, or null with SDL's error text set to
// what is wrong with the file and what would be read.
SDL_Surface *load_picture(const char *path);

// The same for the whole file already read into data, named name in the
// error text.
SDL_Surface *load_picture_data(std::vector<unsigned char> data, const char *name);
