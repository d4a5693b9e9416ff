// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Fuzzes the picture check and the plain form it hands to SDL, then SDL's own
// loading of whatever is let through and the blit of the result onto a
// window-sized surface.
#include "formats.h"
#include "picture.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const bmp_layout layout = bmp_check(data, size);
	if (layout.fault != bmp_fault::none)
		return bmp_fault_text(layout).empty() ? (__builtin_trap(), 0) : 0;

	// The plain form passes the check as it is, and holds the same picture,
	// at 24 bits where its masks are not the usual ones.
	std::vector<unsigned char> plain;
	if (bmp_plain_form(data, size, layout, plain)) {
		const bmp_layout again = bmp_check(plain.data(), plain.size());
		std::vector<unsigned char> twice;
		if (again.fault != bmp_fault::none ||
		    bmp_plain_form(plain.data(), plain.size(), again, twice) ||
		    again.width != layout.width || again.height != layout.height ||
		    again.bits != bmp_plain_bits(layout) || again.colours != layout.colours)
			__builtin_trap();
	}

	// What is accepted loads, at the size its header gives.
	SDL_Surface *picture =
		load_picture_data(std::vector<unsigned char>(data, data + size), "fuzz.bmp");
	if (!picture)
		__builtin_trap();
	if (picture->w != layout.width ||
	    picture->h != (layout.height < 0 ? -layout.height : layout.height))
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
