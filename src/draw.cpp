// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Drawing of the clock rows, the alarm row and the alarm indicator.
#include "draw.h"

#include "layout.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr SDL_Color text_colour = { row_text.r, row_text.g, row_text.b, 0 };

Uint32 mapped(const SDL_Surface *surface, layout_colour c)
{
	return SDL_MapRGB(surface->format, c.r, c.g, c.b);
}

// Renders first and clears after, so a failed render leaves the screen as it was.
void draw_row(SDL_Surface *screen, const tm &time, const char *format, const layout_rect &row,
	      TTF_Font *font)
{
	char text[10];
	strftime(text, 10, format, &time);

	// SDL_ttf dereferences a null font, so a font that failed to open counts
	// as a failed render.
	SDL_Surface *surf_text = font ? TTF_RenderText_Solid(font, text, text_colour) : nullptr;
	if (!surf_text) {
		printf("disp_text / Erreur de cr\xe9"
		       "ation de surf_text");
		exit(1);
	}
	SDL_Rect rect = { row.x, row.y, row.w, row.h };
	SDL_FillRect(screen, &rect, mapped(screen, row_background));
	// The text keeps its own size; only the window clips it.
	SDL_UpperBlit(surf_text, nullptr, screen, &rect);
	SDL_FreeSurface(surf_text);
}

} // namespace

void disp_text(SDL_Surface *screen, const tm &time, int row, TTF_Font *font)
{
	draw_row(screen, time, "%H:%M:%S", row == 2 ? fast_time_row : local_time_row, font);
}

void disp_alarm(SDL_Surface *screen, const tm &alarm_time, TTF_Font *font)
{
	draw_row(screen, alarm_time, "%H:%M", alarm_row, font);
}

void disp_alarm_button(bool on, SDL_Surface *screen)
{
	const layout_rect &r = indicator_square;
	SDL_Surface *square = SDL_CreateRGBSurface(SDL_HWSURFACE, r.w, r.h, 32, 0, 0, 0, 0);
	if (!square) {
		printf("Err creation bouton alarm : %s", SDL_GetError());
		exit(1);
	}
	SDL_FillRect(square, nullptr, mapped(square, on ? indicator_on : indicator_off));
	SDL_Rect at = { r.x, r.y, r.w, r.h };
	SDL_UpperBlit(square, nullptr, screen, &at);
	SDL_FreeSurface(square);
}
