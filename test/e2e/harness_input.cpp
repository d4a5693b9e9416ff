// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: a user's input at window coordinates, sent through XTest.
#include "harness_internal.h"

#include <X11/extensions/XTest.h>

namespace e2e {

// Takes p relative to the clock's window and adds the window's origin, as XTest moves the pointer
// in screen coordinates. On return the server has handled the motion, so a button() that follows
// acts at p.
void session::move_to(point p)
{
	Display *d = display_of(dpy_);
	// A window manager may place the window anew after it was found.
	if (window_manager_ > 0)
		refresh_origin();
	XTestFakeMotionEvent(d, DefaultScreen(d), origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
	XSync(d, False);
}

// Acts wherever the pointer is; a press stays held until a second call with down false releases
// it.
void session::button(int number, bool down)
{
	Display *d = display_of(dpy_);
	XTestFakeButtonEvent(d, static_cast<unsigned>(number), down ? True : False, CurrentTime);
	XSync(d, False);
}

void session::click(point p, int number)
{
	move_to(p);
	button(number, true);
	button(number, false);
}

void session::key(const char *keysym_name)
{
	key_queued(keysym_name);
	XSync(display_of(dpy_), False);
}

// Leaves the events in Xlib's buffer so that several can reach the server together; flush() sends
// them, as does a call that waits for a reply.
void session::click_queued(point p)
{
	move_queued(p);
	Display *d = display_of(dpy_);
	XTestFakeButtonEvent(d, 1, True, CurrentTime);
	XTestFakeButtonEvent(d, 1, False, CurrentTime);
}

// Uses the origin as last found, without the refresh that move_to() does under a window manager.
void session::move_queued(point p)
{
	Display *d = display_of(dpy_);
	XTestFakeMotionEvent(d, DefaultScreen(d), origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
}

void session::key_queued(const char *keysym_name)
{
	Display *d = display_of(dpy_);
	KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name));
	// A key the keyboard lacks gives code 0. The assertion leaves only this function: key() still
	// syncs and its caller goes on.
	ASSERT_NE(code, 0) << keysym_name;
	XTestFakeKeyEvent(d, code, True, CurrentTime);
	XTestFakeKeyEvent(d, code, False, CurrentTime);
}

void session::focus_window()
{
	Display *d = display_of(dpy_);
	ASSERT_NE(window_, 0u) << "no window to focus";
	// The X server refuses focus to a window that is not viewable, so the window must be mapped by
	// now.
	XSetInputFocus(d, window_, RevertToParent, CurrentTime);
	XSync(d, False);
}

// Unlike XSync, returns without waiting for the server to handle the events.
void session::flush()
{
	XFlush(display_of(dpy_));
}

void session::close_window()
{
	Display *d = display_of(dpy_);
	ASSERT_NE(window_, 0u) << "no window to close";
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = window_;
	e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
	e.xclient.format = 32;
	e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
	e.xclient.data.l[1] = CurrentTime;
	// With an empty event mask the message goes to the client that created the window. The window
	// itself is not destroyed here; closing is left to that client.
	XSendEvent(d, window_, False, NoEventMask, &e);
	XSync(d, False);
}

::testing::AssertionResult session::click_until(point p, const std::string &text)
{
	click(p);
	return shows(row_alarm, text);
}

void session::set_alarm_0600()
{
	// Waiting for each hour to show before the next click means a lost click fails at its own
	// step. The alarm must start one step before 01:00.
	for (const char *shown : { "01:00", "02:00", "03:00", "04:00", "05:00", "06:00" })
		ASSERT_TRUE(click_until(hour_up, shown));
	click(switch_square);
	ASSERT_TRUE(square_is(green));
}

} // namespace e2e
