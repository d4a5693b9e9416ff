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

namespace {

// Whether each pixel of a picture with masks shows, in each channel, the
// top bits of what its mask holds (as many as the mask has, at most 8).
bool shows_its_masks(const uint8_t *data, const bmp_layout &b, SDL_Surface *picture)
{
	const int rows = picture->h, bytes = b.bits / 8;
	const int have = picture->format->BytesPerPixel;
	for (int y = 0; y < rows; y++) {
		const int64_t file_row = b.height < 0 ? y : rows - 1 - y;
		const uint8_t *in =
			data + b.pixels_at + static_cast<uint64_t>(file_row) * b.row_bytes;
		const uint8_t *out =
			static_cast<const uint8_t *>(picture->pixels) + y * picture->pitch;
		for (int x = 0; x < picture->w; x++, in += bytes, out += have) {
			uint32_t pixel = 0, shown = 0;
			for (int i = bytes - 1; i >= 0; i--)
				pixel = pixel << 8 | in[i];
			for (int i = have - 1; i >= 0; i--)
				shown = shown << 8 | out[i];
			Uint8 got[3];
			SDL_GetRGB(shown, picture->format, &got[0], &got[1], &got[2]);
			for (int c = 0; c < 3; c++) {
				const uint32_t mask = b.masks[c];
				if (!mask) {
					if (got[c])
						return false;
					continue;
				}
				int shift = 0, width = 0;
				while (!(mask >> shift & 1))
					shift++;
				while (shift + width < 32 && mask >> (shift + width) & 1)
					width++;
				const uint32_t value = (pixel & mask) >> shift;
				const bool same = width >= 8 ? got[c] == value >> (width - 8)
							     : got[c] >> (8 - width) == value;
				if (!same)
					return false;
			}
		}
	}
	return true;
}

} // namespace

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
	// In its true colours on either library, whatever its masks.
	if ((layout.bits == 16 || layout.bits == 32) && !shows_its_masks(data, layout, picture))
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
