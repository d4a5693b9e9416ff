// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The bare loop the clock is measured against: only the library calls one of
// its frames must make, in the same order, with nothing of the clock's own.
//
// Usage: ref_loop [--mixer | --clock-start]  (from the repository root, for its data files)
//
// --mixer also opens the audio device the way the clock's sound layer does, so
// that the cost of the idle audio thread can be told apart from the loop's.
// --clock-start first makes the library calls the clock's start-up must make,
// with the same settings and data files: the audio device opened, the ring
// loaded and converted for it, the icon, the window, the background drawn, the
// indicator square, the font. Its start-up is what the libraries cost the
// clock, so that the clock's is measured against it and not against work the
// libraries of one release do and those of another do not. The device is
// released after the first frame, as the clock releases it once the window is
// up.
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <X11/Xlib.h>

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

Uint32 mapped(const SDL_Surface *surface, layout_colour c)
{
	return SDL_MapRGB(surface->format, c.r, c.g, c.b);
}

// The settings the clock makes under X before SDL starts, unless the user made
// them: they decide how much work the libraries do at start-up and per frame.
void settings_of_the_clock()
{
	setenv("XCOMPOSEFILE", "/dev/null", 0);
	setenv("SDL_RENDER_DRIVER", "software", 0);
	setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

int display_lost(Display *)
{
	_Exit(1);
}

// The background and the indicator square, drawn once before the first frame.
void draw_board(SDL_Surface *screen)
{
	SDL_Surface *board = SDL_LoadBMP("pics/board.bmp");
	if (!board)
		fail("SDL_LoadBMP");
	SDL_Rect board_at = { 0, 0, static_cast<Uint16>(screen->w),
			      static_cast<Uint16>(screen->h) };
	SDL_UpperBlit(board, nullptr, screen, &board_at);
	SDL_FreeSurface(board);

	const layout_rect &r = indicator_square;
	SDL_Surface *square = SDL_CreateRGBSurface(SDL_HWSURFACE, r.w, r.h, 32, 0, 0, 0, 0);
	if (!square)
		fail("SDL_CreateRGBSurface");
	SDL_FillRect(square, nullptr, mapped(square, indicator_off));
	SDL_Rect at = { r.x, r.y, r.w, r.h };
	SDL_UpperBlit(square, nullptr, screen, &at);
	SDL_FreeSurface(square);
}

} // namespace

int main(int argc, char **argv)
{
	bool mixer = argc > 1 && strcmp(argv[1], "--mixer") == 0;
	bool clock_start = argc > 1 && strcmp(argv[1], "--clock-start") == 0;
	bool audio = mixer || clock_start;

	if (clock_start)
		settings_of_the_clock();
	if (SDL_Init(SDL_INIT_VIDEO | (audio ? SDL_INIT_AUDIO : 0)) < 0)
		fail("SDL_Init");
	if (TTF_Init() < 0)
		fail("TTF_Init");
	// The clock's sound layer opens the device with buffers of 2048 samples;
	// --mixer keeps SDL_mixer's usual 4096.
	if (audio && (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, clock_start ? 2048 : 4096) < 0 ||
		      Mix_AllocateChannels(32) != 32))
		fail("Mix_OpenAudio");
	Mix_Chunk *ring = nullptr;
	if (clock_start) {
		ring = Mix_LoadWAV("sound/PhoneRing.wav");
		if (!ring)
			fail("Mix_LoadWAV");
		SDL_WM_SetIcon(SDL_LoadBMP("pics/icone.bmp"), nullptr);
	}
	SDL_Surface *screen =
		SDL_SetVideoMode(window_width, window_height, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
	if (!screen)
		fail("SDL_SetVideoMode");
	if (clock_start) {
		SDL_WM_SetCaption("ref loop", nullptr);
		XSetIOErrorHandler(display_lost);
		draw_board(screen);
	}
	TTF_Font *font = TTF_OpenFont("font/comic.ttf", 20);
	if (!font)
		fail("TTF_OpenFont");
	TTF_SetFontStyle(font, TTF_STYLE_NORMAL);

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
			SDL_FillRect(screen, &at, mapped(screen, row_background));
			SDL_UpperBlit(surf, nullptr, screen, &at);
			SDL_FreeSurface(surf);
		}
		SDL_Delay(100);
		SDL_Flip(screen);
		if (ring) {
			Mix_FreeChunk(ring);
			ring = nullptr;
			Mix_CloseAudio();
			audio = false;
		}
	}

	TTF_CloseFont(font);
	if (audio)
		Mix_CloseAudio();
	SDL_Quit();
	TTF_Quit();
	return 0;
}
