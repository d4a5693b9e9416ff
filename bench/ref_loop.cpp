// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The bare loop the clock is measured against: only the library calls one of
// its frames must make, in the same order, with nothing of the clock's own.
//
// Usage: ref_loop [--mixer]     (from the repository root, for font/comic.ttf)
//
// --mixer also opens the audio device the way the clock's sound layer does, so
// that the cost of the idle audio thread can be told apart from the loop's.
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include "layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The clock's three rows, each drawn from the local time.
constexpr layout_rect rows[] = { local_time_row, fast_time_row, alarm_row };
constexpr const char *formats[] = { "%H:%M:%S", "%H:%M:%S", "%H:%M" };

void fail(const char *what)
{
	printf("ref_loop: %s: %s\n", what, SDL_GetError());
	exit(1);
}

} // namespace

int main(int argc, char **argv)
{
	bool mixer = argc > 1 && strcmp(argv[1], "--mixer") == 0;

	if (SDL_Init(SDL_INIT_VIDEO | (mixer ? SDL_INIT_AUDIO : 0)) < 0)
		fail("SDL_Init");
	if (TTF_Init() < 0)
		fail("TTF_Init");
	if (mixer &&
	    (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 4096) < 0 || Mix_AllocateChannels(32) != 32))
		fail("Mix_OpenAudio");
	SDL_Surface *screen =
		SDL_SetVideoMode(window_width, window_height, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
	if (!screen)
		fail("SDL_SetVideoMode");
	TTF_Font *font = TTF_OpenFont("font/comic.ttf", 20);
	if (!font)
		fail("TTF_OpenFont");

	const SDL_Color text_colour = { row_text.r, row_text.g, row_text.b, 0 };
	bool quit = false;
	while (!quit) {
		SDL_Event event;
		if (SDL_PollEvent(&event)) {
			quit = event.type == SDL_QUIT;
			continue;
		}
		time_t now = time(nullptr);
		const tm *local = localtime(&now);
		for (int i = 0; i < 3; i++) {
			char text[10];
			strftime(text, sizeof text, formats[i], local);
			SDL_Surface *surf = TTF_RenderText_Solid(font, text, text_colour);
			if (!surf)
				fail("TTF_RenderText_Solid");
			SDL_Rect at = { rows[i].x, rows[i].y, rows[i].w, rows[i].h };
			SDL_FillRect(screen, &at,
				     SDL_MapRGB(screen->format, row_background.r, row_background.g,
						row_background.b));
			SDL_UpperBlit(surf, nullptr, screen, &at);
			SDL_FreeSurface(surf);
		}
		SDL_Delay(100);
		SDL_Flip(screen);
	}

	TTF_CloseFont(font);
	if (mixer)
		Mix_CloseAudio();
	SDL_Quit();
	TTF_Quit();
	return 0;
}
