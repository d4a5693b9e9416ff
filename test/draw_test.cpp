// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The rows and the indicator drawn into an off-screen window-sized surface.
#include "draw.h"
#include "fixtures.h"

#include "layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr Uint32 backdrop = 0x00336699; // stands for the background picture

class draw_test : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(TTF_Init(), 0);
		font = TTF_OpenFont(QUORIN_FONT, 20);
		ASSERT_NE(font, nullptr) << TTF_GetError();
		// Pixels as 0xRRGGBB, the form of packed_rgb.
		screen = SDL_CreateRGBSurface(SDL_SWSURFACE, window_width, window_height, 32,
					      0xff0000, 0xff00, 0xff, 0);
		ASSERT_NE(screen, nullptr);
		SDL_FillRect(screen, nullptr, backdrop);
	}
	void TearDown() override
	{
		SDL_FreeSurface(screen);
		TTF_CloseFont(font);
		TTF_Quit();
	}
	Uint32 at(int x, int y) const
	{
		return static_cast<Uint32 *>(screen->pixels)[y * screen->pitch / 4 + x];
	}

	// Every pixel of the window is what a row drawn in the rectangle row must
	// leave: the text colour where a glyph is, the row's background elsewhere
	// in the rectangle, the backdrop outside it.
	void expect_row(const char *text, const layout_rect &row)
	{
		SDL_Color colour = { row_text.r, row_text.g, row_text.b, 0 };
		SDL_Surface *ref = TTF_RenderText_Solid(font, text, colour);
		ASSERT_NE(ref, nullptr);
		ASSERT_EQ(ref->format->BytesPerPixel, 1);
		int mismatches = 0, glyph_pixels = 0;
		for (int py = 0; py < window_height; py++) {
			for (int px = 0; px < window_width; px++) {
				int rx = px - row.x, ry = py - row.y;
				bool in_text = rx >= 0 && ry >= 0 && rx < ref->w && ry < ref->h &&
					       static_cast<Uint8 *>(
						       ref->pixels)[ry * ref->pitch + rx] != 0;
				bool in_rect = rx >= 0 && ry >= 0 && rx < row.w && ry < row.h;
				Uint32 want = in_text	? packed_rgb(row_text)
					      : in_rect ? packed_rgb(row_background)
							: backdrop;
				glyph_pixels += in_text;
				if (at(px, py) != want && mismatches++ < 5)
					ADD_FAILURE()
						<< text << ": pixel " << px << "," << py << " is "
						<< std::hex << at(px, py) << ", want " << want;
			}
		}
		EXPECT_EQ(mismatches, 0);
		EXPECT_GT(glyph_pixels, 100) << "nothing of " << text << " was drawn";
		SDL_FreeSurface(ref);
	}

	TTF_Font *font = nullptr;
	SDL_Surface *screen = nullptr;
};

using fixtures::hms;

TEST_F(draw_test, row_1_shows_the_time_with_seconds)
{
	disp_text(screen, hms(9, 5, 48), 1, font);
	expect_row("09:05:48", local_time_row);
}

TEST_F(draw_test, row_2_redraws_over_its_last_text)
{
	disp_text(screen, hms(23, 59, 48), 2, font);
	disp_text(screen, hms(11, 11, 11), 2, font);
	expect_row("11:11:11", fast_time_row);
}

TEST_F(draw_test, alarm_row_shows_hour_and_minute)
{
	disp_alarm(screen, hms(0, 0, 0), font);
	expect_row("00:00", alarm_row);
}

// A text wider than its row is drawn in full; only the rectangle is cleared.
TEST_F(draw_test, wide_text_is_not_clipped_to_the_row)
{
	disp_alarm(screen, hms(123, 45, 0), font);
	expect_row("123:45", alarm_row);
}

TEST_F(draw_test, indicator_square_is_red_or_green_exactly_in_place)
{
	for (bool on : { true, false, true }) {
		disp_alarm_button(on, screen);
		Uint32 want = packed_rgb(on ? indicator_on : indicator_off);
		const layout_rect &sq = indicator_square;
		for (int y = sq.y - 5; y < sq.y + sq.h + 5; y++)
			for (int x = sq.x - 5; x < sq.x + sq.w + 5; x++) {
				bool inside = x >= sq.x && x < sq.x + sq.w && y >= sq.y &&
					      y < sq.y + sq.h;
				ASSERT_EQ(at(x, y), inside ? want : backdrop)
					<< "on " << on << " at " << x << "," << y;
			}
	}
}

// Both rows and the alarm share one failure: message on stdout, status 1,
// the screen untouched up to then.
TEST_F(draw_test, failed_render_ends_the_process)
{
	auto fails_with_message = [this](void (*draw)(SDL_Surface *)) {
		fflush(stdout);
		dup2(STDERR_FILENO, STDOUT_FILENO); // the death test reads stderr
		draw(screen);
	};
	EXPECT_EXIT(
		fails_with_message([](SDL_Surface *s) { disp_text(s, hms(1, 2, 3), 1, nullptr); }),
		testing::ExitedWithCode(1),
		"^disp_text / Erreur de cr\xe9"
		"ation de surf_text$");
	EXPECT_EXIT(
		fails_with_message([](SDL_Surface *s) { disp_alarm(s, hms(1, 2, 3), nullptr); }),
		testing::ExitedWithCode(1),
		"^disp_text / Erreur de cr\xe9"
		"ation de surf_text$");
	for (int y = 0; y < window_height; y++)
		for (int x = 0; x < window_width; x++)
			ASSERT_EQ(at(x, y), backdrop);
}

} // namespace
