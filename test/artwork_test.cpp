// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The committed background picture against src/layout.h: a click acts only
// inside an arrow's area and the clock clears only its rows' rectangles, so a
// key drawn beside its area, or glass that leaves part of a row on the panel,
// shows the user something other than what the clock does.
#include "layout.h"
#include "picture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <string>

namespace {

using surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// The board as the clock loads it, in 32-bit 0xRRGGBB pixels.
surface board()
{
	surface loaded(load_picture(QUORIN_DATA "/pics/board.bmp"), SDL_FreeSurface);
	if (!loaded)
		return { nullptr, SDL_FreeSurface };
	SDL_PixelFormat rgb = {};
	rgb.BitsPerPixel = 32;
	rgb.BytesPerPixel = 4;
	rgb.Rmask = 0xff0000;
	rgb.Gmask = 0x00ff00;
	rgb.Bmask = 0x0000ff;
	rgb.Rshift = 16;
	rgb.Gshift = 8;
	rgb.alpha = 255;
	return { SDL_ConvertSurface(loaded.get(), &rgb, SDL_SWSURFACE), SDL_FreeSurface };
}

uint32_t at(const SDL_Surface *s, int x, int y)
{
	return static_cast<const uint32_t *>(s->pixels)[y * s->pitch / 4 + x] & 0xffffff;
}

// How far apart two colours are: the sum of their channels' differences.
int distance(uint32_t a, uint32_t b)
{
	int d = 0;
	for (int shift : { 0, 8, 16 })
		d += std::abs(static_cast<int>((a >> shift) & 0xff) -
			      static_cast<int>((b >> shift) & 0xff));
	return d;
}

class artwork : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_NE(picture, nullptr) << SDL_GetError();
		ASSERT_EQ(picture->w, window_width);
		ASSERT_EQ(picture->h, window_height);
	}
	surface picture = board();
};

// A key's lit edge stands out from the tray around it, so its artwork lies on
// its area when its left, right and top sides, apart from the rounded corners,
// are each a clear step: the pixel just inside the area is key, the one just
// outside is not. Lit from above, a key's lower edge fades into the tray, so
// below the area the test asks only that the tray goes on unbroken, the colour
// it has beside the key. A key drawn 2 pixels off its area, or larger or
// smaller than it, leaves a side where both pixels are of one surface, or key
// below.
TEST_F(artwork, each_arrow_key_lies_on_its_click_area)
{
	// The weakest step of a key's edge today is 64; two neighbours on one
	// surface differ by 15 at most (inside a key); the tray's colour changes
	// only down the picture.
	const int step = 20, same = 3;
	const int corner = 3;
	struct key_case {
		const char *name;
		layout_rect area;
	};
	const key_case keys[] = {
		{ "hour up", hour_up_arrow },
		{ "hour down", hour_down_arrow },
		{ "minute up", minute_up_arrow },
		{ "minute down", minute_down_arrow },
	};
	for (const key_case &k : keys) {
		const int x0 = k.area.x, y0 = k.area.y, x1 = k.area.x + k.area.w - 1,
			  y1 = k.area.y + k.area.h - 1;
		// Each lit side as its first pixel, the way out and the way along it.
		struct side {
			const char *name;
			int x, y, out_x, out_y, along_x, along_y, length;
		};
		const side sides[] = {
			{ "left", x0, y0, -1, 0, 0, 1, k.area.h },
			{ "right", x1, y0, 1, 0, 0, 1, k.area.h },
			{ "top", x0, y0, 0, -1, 1, 0, k.area.w },
		};
		const std::string key = std::string(k.name) + " key at " +
					std::to_string(k.area.x) + "," + std::to_string(k.area.y) +
					" " + std::to_string(k.area.w) + "x" +
					std::to_string(k.area.h);
		for (const side &sd : sides) {
			int flat = 0, weakest = 3 * 255;
			for (int i = corner; i < sd.length - corner; i++) {
				const int x = sd.x + i * sd.along_x, y = sd.y + i * sd.along_y;
				const int d =
					distance(at(picture.get(), x, y),
						 at(picture.get(), x + sd.out_x, y + sd.out_y));
				flat += d < step;
				weakest = std::min(weakest, d);
			}
			EXPECT_EQ(flat, 0)
				<< key << ": its " << sd.name << " side has no edge at " << flat
				<< " pixels (weakest step " << weakest << ", at least " << step
				<< "): the key is not drawn on its click area";
		}
		const uint32_t tray = at(picture.get(), x0 - 2, y1 + 1);
		int drawn_below = 0, farthest = 0;
		for (int x = x0; x <= x1; x++) {
			const int d = distance(at(picture.get(), x, y1 + 1), tray);
			drawn_below += d > same;
			farthest = std::max(farthest, d);
		}
		EXPECT_EQ(drawn_below, 0)
			<< key << ": " << drawn_below << " pixels of row " << y1 + 1
			<< " just below it are not the tray beside it (up to " << farthest
			<< " from it, at most " << same
			<< "): the key reaches out of its click area";
	}
}

// The clock clears each row to the row background every frame; the glass
// drawn around the row must hold the whole rectangle in that colour, or the
// cleared rectangle shows as a patch on the panel.
TEST_F(artwork, each_rows_glass_covers_the_row_the_clock_clears)
{
	struct row_case {
		const char *name;
		layout_rect row;
	};
	const row_case rows[] = {
		{ "local time", local_time_row },
		{ "fast clock", fast_time_row },
		{ "alarm", alarm_row },
	};
	const uint32_t glass = packed_rgb(row_background);
	for (const row_case &r : rows) {
		int uncovered = 0, first_x = -1, first_y = -1;
		for (int y = r.row.y; y < r.row.y + r.row.h; y++)
			for (int x = r.row.x; x < r.row.x + r.row.w; x++)
				if (at(picture.get(), x, y) != glass && uncovered++ == 0) {
					first_x = x;
					first_y = y;
				}
		EXPECT_EQ(uncovered, 0)
			<< r.name << " row (" << r.row.x << "," << r.row.y << " " << r.row.w << "x"
			<< r.row.h << "): " << uncovered
			<< " pixels are not its glass, the first at " << first_x << "," << first_y
			<< " is 0x" << std::hex
			<< at(picture.get(), first_x < 0 ? 0 : first_x, first_y < 0 ? 0 : first_y);
	}
}

} // namespace
