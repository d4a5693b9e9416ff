// Fuzzes the picture check, then SDL's own loading of whatever it lets through
// and the blit of the result onto a window-sized surface.
#include "formats.h"

#include <SDL.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!bmp_header_ok(data, size))
		return 0;

	SDL_Surface *picture = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
	if (!picture)
		return 0;
	// Whatever is accepted stays within what the file holds.
	if (static_cast<size_t>(picture->w) * picture->h > size * 8 + 64)
		__builtin_trap();
	SDL_Surface *screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 300, 300, 32, 0, 0, 0, 0);
	if (screen) {
		SDL_Rect at = { 0, 0, 300, 300 };
		SDL_UpperBlit(picture, nullptr, screen, &at);
		SDL_FreeSurface(screen);
	}
	SDL_FreeSurface(picture);
	return 0;
}
