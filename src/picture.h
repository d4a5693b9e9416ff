// Loading the background picture and the window icon.
#pragma once

#include <SDL.h>

// The BMP at path as a new surface, or null with SDL's error text set.
SDL_Surface *load_picture(const char *path);
