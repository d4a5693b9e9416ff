// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Quorin Timer: start-up, the polling loop and shutdown.
#include "alarm.h"
#include "clock.h"
#include "draw.h"
#include "layout.h"
#include "picture.h"
#include "sdl_library.h"
#include "sound.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Left to itself SDL falls back to drawing in the terminal or off screen when
// no display answers. Unless the user chose a video driver, keep to the
// desktop's own, so that a missing display makes SDL's initialisation fail.
void keep_to_display_driver()
{
	const char *chosen = getenv("SDL_VIDEODRIVER");
	if (chosen && *chosen)
		return;
	const char *wayland = getenv("WAYLAND_DISPLAY");
	const char *x11 = getenv("DISPLAY");
	bool wayland_only = wayland && *wayland && !(x11 && *x11);
	setenv("SDL_VIDEODRIVER", wayland_only ? "wayland" : "x11", 1);
}

// Under X, unless the user chose otherwise: no compose table for the input
// method, since the clock reads no typed text (X would otherwise parse the
// locale's table, thousands of lines, at every start); and over SDL 2, the
// window drawn in memory and handed to X as SDL 1.2 does, not through OpenGL,
// which on a machine without a GPU loads a software rasteriser of a hundred
// megabytes with a thread per core. The picture is the same.
void keep_x11_lean()
{
	const char *driver = getenv("SDL_VIDEODRIVER");
	if (!driver || strcmp(driver, "x11") != 0)
		return;
	setenv("XCOMPOSEFILE", "/dev/null", 0);
	setenv("SDL_RENDER_DRIVER", "software", 0);
	setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

// A clock on a desktop is clicked while another window has the focus nearly
// every time; SDL 2 drops the click that focuses a window unless told not to
// (SDL 1.2 delivers it). Unless the user chose otherwise, it acts as any other.
void act_on_focusing_click()
{
	setenv("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1", 0);
}

// On a display of several X screens, SDL 2 (under sdl12-compat) lists them
// through XRandR, the primary output first and then from screen 0 on: where
// no output is primary, its window opens on screen 0 whatever DISPLAY names,
// and a window manager of the named screen never sees it. Without XRandR it
// lists the named screen first, and the window opens there, as on classic
// SDL. So where DISPLAY names another screen than 0, unless the user chose.
void open_on_named_screen()
{
	const char *display = getenv("DISPLAY");
	const char *colon = display ? strrchr(display, ':') : nullptr;
	const char *dot = colon ? strchr(colon, '.') : nullptr;
	if (!dot || classic_sdl())
		return;
	char *end = nullptr;
	const long screen = strtol(dot + 1, &end, 10);
	if (end != dot + 1 && !*end && screen > 0)
		setenv("SDL_VIDEO_X11_XRANDR", "0", 0);
}

// SDL keeps at most 128 pending events and drops the rest. Events the loop
// would drop anyway stay out of the queue, leaving its room to presses and quits.
void ignore_unused_events()
{
	const Uint8 unused[] = { SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION,
				 SDL_MOUSEBUTTONUP };
	for (Uint8 type : unused)
		SDL_EventState(type, SDL_IGNORE);
}

// The window's icon, from a picture handed to SDL and never freed.
void set_window_icon(const char *path)
{
	SDL_WM_SetIcon(load_picture(path), nullptr);
}

// Xlib ends the process with exit() when the display connection is lost, and
// exit runs SDL's shutdown; over SDL 2 that shutdown waits for ever for an
// event on the dead connection. A lost display ends the clock at once, as a
// failure, with nothing left to shut down: the display is gone, and the
// system reclaims the audio device with the process.
int display_lost(Display *display)
{
	fprintf(stderr, "Err video: connection to display %s lost\n", DisplayString(display));
	_exit(1);
}

} // namespace

int main(int, char **)
{
	// Failures end with exit(1) and release nothing; SDL is still shut down on
	// the way out, so the display and the audio device are left as found.
	atexit(SDL_Quit);
	keep_to_display_driver();
	keep_x11_lean();
	act_on_focusing_click();
	open_on_named_screen();
	prepare_sound();

	if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
		printf("Err init SDL: %s\n", SDL_GetError());
		exit(1);
	}
	ignore_unused_events();
	if (TTF_Init() < 0) {
		printf("Err init TTF:%s", SDL_GetError());
		exit(1);
	}
	if (FSOUND_Init(44100, 32, 0) < 0) {
		printf("Err init FSOUND :%s", FSOUND_GetError());
		exit(1);
	}
	FSOUND_SAMPLE *ring_sample =
		FSOUND_Sample_Load(FSOUND_FREE, "sound/PhoneRing.wav", 0, 0, 0);
	if (!ring_sample) {
		printf("Err chargement de PhoneRing.wav");
		exit(1);
	}

	// Set before the video mode, as SDL requires; a missing or bad icon leaves the default.
	set_window_icon("pics/icone.bmp");

	SDL_Surface *screen =
		SDL_SetVideoMode(window_width, window_height, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
	if (!screen) {
		printf("Err video: %s\n", SDL_GetError());
		exit(1);
	}
	SDL_WM_SetCaption("Quorin Timer", nullptr);
	// Once the window exists: SDL has set up its display connection by now.
	XSetIOErrorHandler(display_lost);

	SDL_Surface *board = load_picture("pics/board.bmp");
	if (!board) {
		printf("Err de chargement : %s\n", SDL_GetError());
		exit(1);
	}
	// The only time the background is drawn: frames redraw their own rows over it.
	SDL_Rect board_at = { 0, 0, static_cast<Uint16>(screen->w),
			      static_cast<Uint16>(screen->h) };
	SDL_UpperBlit(board, nullptr, screen, &board_at);

	bool quit = false;
	alarm_state alarm{};
	alarm_setup(alarm, screen);

	// Not tested here: without a font the first row's render fails and says so.
	TTF_Font *font = TTF_OpenFont("font/comic.ttf", 20);
	if (font)
		TTF_SetFontStyle(font, TTF_STYLE_NORMAL);

	tm fast{};
	for (;;) {
		SDL_Event event;
		if (SDL_PollEvent(&event)) {
			// Drain every pending event before the next frame.
			if (event.type == SDL_MOUSEBUTTONDOWN &&
			    event.button.button == SDL_BUTTON_LEFT)
				alarm_press(alarm, event.button.x, event.button.y, screen);
			else if (event.type == SDL_QUIT)
				quit = true;
			continue;
		}

		tm local_now;
		const tm *local = local_time(time(nullptr), local_now);
		fast_time(*local, fast);
		disp_text(screen, *local, 1, font);
		disp_text(screen, fast, 2, font);
		alarm_frame(alarm, fast, screen, font, ring_sample);
		SDL_Delay(100);
		SDL_Flip(screen);
		if (quit)
			break;
	}

	FSOUND_Sample_Free(ring_sample);
	TTF_CloseFont(font);
	SDL_FreeSurface(board);
	SDL_Quit();
	TTF_Quit();
	FSOUND_Close();
	puts("Fin de programme OK");
	return 0;
}
