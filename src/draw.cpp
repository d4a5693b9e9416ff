// Drawing of the clock rows, the alarm row and the alarm indicator.
#include "draw.h"

#include <cstdio>
#include <cstdlib>

namespace {

/*                           x    y    w    h */
constexpr SDL_Rect row_rect[] = {
	{ 100, 50, 100, 30 },  /* row 1: local time */
	{ 100, 120, 100, 30 }, /* row 2: fast time */
};
constexpr SDL_Rect alarm_rect = { 100, 220, 56, 30 };
constexpr SDL_Rect indicator_rect = { 180, 190, 15, 15 };

constexpr SDL_Color white = { 255, 255, 255, 0 };

// Renders first and clears after, so a failed render leaves the screen as it was.
void draw_row(SDL_Surface *screen, const tm &time, const char *format, SDL_Rect rect,
	      TTF_Font *font)
{
	char text[10];
	strftime(text, 10, format, &time);

	// SDL_ttf dereferences a null font, so a font that failed to open counts
	// as a failed render.
	SDL_Surface *surf_text = font ? TTF_RenderText_Solid(font, text, white) : nullptr;
	if (!surf_text) {
		printf("disp_text / Erreur de cr\xe9" "ation de surf_text");
		exit(1);
	}
	SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, 0, 0, 0));
	// The text keeps its own size; only the window clips it.
	SDL_UpperBlit(surf_text, nullptr, screen, &rect);
	SDL_FreeSurface(surf_text);
}

} // namespace

void disp_text(SDL_Surface *screen, const tm &time, int row, TTF_Font *font)
{
	draw_row(screen, time, "%H:%M:%S", row_rect[row == 2 ? 1 : 0], font);
}

void disp_alarm(SDL_Surface *screen, const tm &alarm_time, TTF_Font *font)
{
	draw_row(screen, alarm_time, "%H:%M", alarm_rect, font);
}

void disp_alarm_button(bool on, SDL_Surface *screen)
{
	SDL_Surface *square = SDL_CreateRGBSurface(SDL_HWSURFACE, 15, 15, 32, 0, 0, 0, 0);
	if (!square) {
		printf("Err creation bouton alarm : %s", SDL_GetError());
		exit(1);
	}
	Uint32 colour = on ? SDL_MapRGB(square->format, 0, 255, 0)
			   : SDL_MapRGB(square->format, 255, 0, 0);
	SDL_FillRect(square, nullptr, colour);
	SDL_Rect at = indicator_rect;
	SDL_UpperBlit(square, nullptr, screen, &at);
	SDL_FreeSurface(square);
}
