// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Watches for a program's first frame on the X display: text pixels in row 1
// of its window.
//
// Usage: first_frame PROGRAM [ARGS...]
//   Starts PROGRAM, prints "map_ms paint_ms" (from exec to its window being
//   mapped, and to the first frame on screen), then ends it with SIGTERM, which
//   SDL turns into a quit event. The program's standard output is dropped.
// Usage: first_frame --wait PID SECONDS
//   Returns once the window of the running process PID (by _NET_WM_PID) shows
//   its first frame.
// Usage: first_frame --switch
//   Prints "x y", the middle of the alarm switch in window pixels, for a click.
// Usage: first_frame --middle AREA
//   The same for AREA: switch, hour_up, hour_down, minute_up or minute_down.
// Exit status 1 when no first frame came in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layout.h"

namespace {

// Row 1 of the clock, where the first frame's text lands.
constexpr layout_rect row = local_time_row;
constexpr double start_give_up_ms = 20000;

double now_ms()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Text drawn: some pixels of the text colour on a row mostly of its
// background, which neither a blank window nor the X server's stippled root
// background looks like.
bool row_painted(Display *dpy, Window window)
{
	XWindowAttributes at;
	if (!XGetWindowAttributes(dpy, window, &at) || at.map_state != IsViewable)
		return false;
	Window root = DefaultRootWindow(dpy);
	int x = at.x + at.border_width, y = at.y + at.border_width;
	XImage *image =
		XGetImage(dpy, root, x + row.x, y + row.y, row.w, row.h, AllPlanes, ZPixmap);
	if (!image)
		return false;
	int text = 0, background = 0;
	for (int j = 0; j < row.h; j++)
		for (int i = 0; i < row.w; i++) {
			unsigned long pixel = XGetPixel(image, i, j) & 0xffffff;
			text += pixel == packed_rgb(row_text);
			background += pixel == packed_rgb(row_background);
		}
	XDestroyImage(image);
	return text > 0 && text * 3 < row.w * row.h && background * 2 > row.w * row.h;
}

// A window can go away between its map and the look at it (sdl12-compat maps
// one window and replaces it); the look then just fails.
int ignore_error(Display *, XErrorEvent *)
{
	return 0;
}

void stop(pid_t child)
{
	kill(child, SIGTERM);
	for (int i = 0; i < 200; i++) {
		if (waitpid(child, nullptr, WNOHANG) == child)
			return;
		usleep(10000);
	}
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
}

int time_start(Display *dpy, char **argv)
{
	Window root = DefaultRootWindow(dpy);
	// No window manager runs, so the program's top-level window is a child of the root.
	XSelectInput(dpy, root, SubstructureNotifyMask);
	XSync(dpy, False);

	double start = now_ms();
	pid_t child = fork();
	if (child == 0) {
		int null = open("/dev/null", O_WRONLY);
		if (null >= 0)
			dup2(null, 1);
		execvp(argv[0], argv);
		_exit(127);
	}

	double mapped = -1, painted = -1;
	Window window = 0;
	while (painted < 0 && now_ms() - start < start_give_up_ms) {
		while (XPending(dpy)) {
			XEvent event;
			XNextEvent(dpy, &event);
			// The time counts for the window last mapped, the one that shows the frame.
			if (event.type == MapNotify && !event.xmap.override_redirect) {
				mapped = now_ms() - start;
				window = event.xmap.window;
			} else if (event.type == DestroyNotify &&
				   event.xdestroywindow.window == window) {
				window = 0;
			}
		}
		if (window && row_painted(dpy, window))
			painted = now_ms() - start;
		if (painted < 0) {
			pollfd fd = { ConnectionNumber(dpy), POLLIN, 0 };
			poll(&fd, 1, 1);
		}
	}
	stop(child);
	if (painted < 0) {
		fprintf(stderr, "first_frame: no first frame from %s\n", argv[0]);
		return 1;
	}
	printf("%.1f %.1f\n", mapped, painted);
	return 0;
}

bool has_pid(Display *dpy, Window window, Atom wm_pid, unsigned long pid)
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char *data = nullptr;
	bool match = XGetWindowProperty(dpy, window, wm_pid, 0, 1, False, XA_CARDINAL, &type,
					&format, &count, &after, &data) == Success &&
		     data && count == 1 && format == 32 &&
		     *reinterpret_cast<unsigned long *>(data) == pid;
	if (data)
		XFree(data);
	return match;
}

int wait_first_frame(Display *dpy, unsigned long pid, double seconds)
{
	Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
	double start = now_ms();
	while (now_ms() - start < seconds * 1000) {
		if (kill(static_cast<pid_t>(pid), 0) != 0)
			break;
		Window root_return, parent, *children = nullptr;
		unsigned int n = 0;
		bool painted = false;
		if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) {
			for (unsigned int i = 0; i < n && !painted; i++)
				painted = has_pid(dpy, children[i], wm_pid, pid) &&
					  row_painted(dpy, children[i]);
			if (children)
				XFree(children);
		}
		if (painted)
			return 0;
		usleep(20000);
	}
	fprintf(stderr, "first_frame: no first frame from process %lu\n", pid);
	return 1;
}

// The clickable areas by name, for --middle.
struct named_area {
	const char *name;
	layout_rect rect;
};
constexpr named_area areas[] = {
	{ "switch", indicator_square },	      { "hour_up", hour_up_arrow },
	{ "hour_down", hour_down_arrow },     { "minute_up", minute_up_arrow },
	{ "minute_down", minute_down_arrow },
};

} // namespace

int main(int argc, char **argv)
{
	const char *middle = argc == 2 && strcmp(argv[1], "--switch") == 0   ? "switch"
			     : argc == 3 && strcmp(argv[1], "--middle") == 0 ? argv[2]
									     : nullptr;
	if (middle) {
		for (const named_area &a : areas)
			if (strcmp(a.name, middle) == 0) {
				printf("%d %d\n", a.rect.x + a.rect.w / 2, a.rect.y + a.rect.h / 2);
				return 0;
			}
		fprintf(stderr, "first_frame: no area %s\n", middle);
		return 2;
	}
	bool wait = argc == 4 && strcmp(argv[1], "--wait") == 0;
	if (argc < 2 || (!wait && argv[1][0] == '-')) {
		fprintf(stderr,
			"usage: first_frame PROGRAM [ARGS...]\n"
			"       first_frame --wait PID SECONDS\n"
			"       first_frame --switch\n"
			"       first_frame --middle AREA\n");
		return 2;
	}
	Display *dpy = XOpenDisplay(nullptr);
	if (!dpy) {
		fprintf(stderr, "first_frame: no X display\n");
		return 2;
	}
	XSetErrorHandler(ignore_error);
	int status = wait ? wait_first_frame(dpy, strtoul(argv[2], nullptr, 10), atof(argv[3]))
			  : time_start(dpy, argv + 1);
	XCloseDisplay(dpy);
	return status;
}
