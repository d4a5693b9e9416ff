// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: what the screen must show, drawn as the program draws it,
// and the screen's own pixels polled until they match.
#include "harness_internal.h"

#include "fixtures.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>

namespace e2e {

namespace {

// The font is opened on the first call and kept for the life of the process. A failure is kept
// too: later calls return null without trying again.
TTF_Font *reference_font()
{
	static TTF_Font *font = [] {
		if (!TTF_WasInit() && TTF_Init() < 0)
			return static_cast<TTF_Font *>(nullptr);
		TTF_Font *f = TTF_OpenFont(QUORIN_E2E_DATA "/font/comic.ttf", 20);
		if (f)
			TTF_SetFontStyle(f, TTF_STYLE_NORMAL);
		return f;
	}();
	return font;
}

// Rows as characters, for failure messages: '#' white, '.' black, 'o' other.
std::string picture(const image &im)
{
	std::string s;
	for (int y = 0; y < im.h; y++) {
		for (int x = 0; x < im.w; x++) {
			uint32_t p = im.at(x, y);
			s += p == 0xffffff ? '#' : p == 0 ? '.' : 'o';
		}
		s += '\n';
	}
	return s;
}

// An ended program is told apart from a timeout, so that a crash is not reported as wrong pixels.
enum class seen { match, ended, timeout };

// Grabs area every 5 ms until match(pixels) holds, the program ends or the
// timeout passes; which of them came first, the last pixels grabbed in got.
template <class Match>
seen watch(session &s, const rect &area, milliseconds timeout, image &got, Match match)
{
	bool ended = false;
	const bool done = poll_until(
		timeout,
		[&] {
			got = s.grab(area);
			// The pixels are judged before the program's state, so a last picture that matches
			// counts as a match even if the program has just ended.
			if (match(got))
				return true;
			ended = !s.running();
			return ended;
		},
		milliseconds(5));
	// poll_until() is true both for a match and for an ended program; ended tells the two apart.
	return !done ? seen::timeout : ended ? seen::ended : seen::match;
}

std::string hex(uint32_t v)
{
	char b[16];
	// Pads to six digits, so 0xff prints as 0000ff; a value above 24 bits prints in full, up to
	// eight.
	snprintf(b, sizeof b, "%06x", v);
	return b;
}

} // namespace

// Both rectangles are in window coordinates, while the image starts at area's corner. With area at
// 7,17 and row at 10,20, the row's first pixel lands at 3,3 of the image.
image rendered_area(const rect &area, const rect &row, const std::string &text, uint32_t background)
{
	image im;
	im.w = area.w;
	im.h = area.h;
	im.px.assign(static_cast<size_t>(area.w * area.h), background);
	// Drops what falls outside area, so text too wide for the image is cut off instead of written
	// past its end.
	auto put = [&](int x, int y, uint32_t p) {
		if (x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h)
			im.px[static_cast<size_t>((y - area.y) * area.w + (x - area.x))] = p;
	};
	for (int y = row.y; y < row.y + row.h; y++)
		for (int x = row.x; x < row.x + row.w; x++)
			put(x, y, packed_rgb(row_background));
	TTF_Font *font = reference_font();
	if (!font) {
		// The failure is recorded here, so the case fails even if the textless image returned
		// happens to match the screen.
		ADD_FAILURE() << "reference font did not open: " << SDL_GetError();
		return im;
	}
	SDL_Color colour = { row_text.r, row_text.g, row_text.b, 0 };
	// Solid rendering has no smoothed edges: each pixel is either text or background, which lets
	// the images be compared for exact equality.
	SDL_Surface *s = TTF_RenderText_Solid(font, text.c_str(), colour);
	if (!s) {
		ADD_FAILURE() << "reference rendering of \"" << text << "\" failed";
		return im;
	}
	// A blit of the 8-bit surface with its colour key, at its own size.
	const SDL_Palette *pal = s->format->palette;
	for (int y = 0; y < s->h; y++)
		for (int x = 0; x < s->w; x++) {
			// Rows are stepped by pitch, not width, as SDL may pad them.
			Uint8 i = static_cast<const Uint8 *>(s->pixels)[y * s->pitch + x];
			if ((s->flags & SDL_SRCCOLORKEY) && i == s->format->colorkey)
				continue;
			const SDL_Color &c = pal->colors[i];
			// Clipped to area, not to row: text wider than its row runs into the margin when area
			// is larger.
			put(row.x + x, row.y + y,
			    static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b);
		}
	SDL_FreeSurface(s);
	return im;
}

image rendered_row(const rect &r, const std::string &text)
{
	// The row covers the whole area, so the background 0 is painted over completely.
	return rendered_area(r, r, text, 0);
}

image session::grab(const rect &r)
{
	Display *d = display_of(dpy_);
	if (window_manager_ > 0)
		refresh_origin();
	image im;
	im.w = r.w;
	im.h = r.h;
	// Reads the root window, so anything that covers the clock's window on the screen is in the
	// picture too.
	XImage *x = XGetImage(d, DefaultRootWindow(d), origin_x_ + r.x, origin_y_ + r.y,
			      static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes,
			      ZPixmap);
	if (!x) {
		// Grabbed pixels are masked to 24 bits, so none can equal this filler: a failed grab never
		// passes for a real picture.
		im.px.assign(static_cast<size_t>(r.w * r.h), 0xdeadbeef);
		return im;
	}
	// Row by row from the top, the order rendered_area() fills its image in; the two are compared
	// element by element.
	for (int y = 0; y < r.h; y++)
		for (int xx = 0; xx < r.w; xx++)
			im.px.push_back(static_cast<uint32_t>(XGetPixel(x, xx, y)) & 0xffffff);
	XDestroyImage(x);
	return im;
}

::testing::AssertionResult session::shows(const rect &r, const std::string &text,
					  milliseconds timeout)
{
	return shows_within(r, text, patience(timeout));
}

::testing::AssertionResult session::shows_before(const rect &r, const std::string &text,
						 double fake_time)
{
	// The time left until fake_time becomes the timeout: 100.5 with the fake clock at 98.25 gives
	// 2250 ms. A moment already past gives 0. It bypasses patience(), which could move the
	// deadline.
	const auto left = std::chrono::duration<double>(fake_time - fake_now());
	return shows_within(
		r, text, std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(left)));
}

::testing::AssertionResult session::shows_within(const rect &r, const std::string &text,
						 milliseconds timeout)
{
	image want = rendered_row(r, text);
	image got;
	switch (watch(*this, r, timeout, got, [&](const image &im) { return im == want; })) {
	case seen::match:
		return ::testing::AssertionSuccess();
	case seen::ended:
		return ::testing::AssertionFailure()
		       << "the program ended (status " << status_ << ", stdout \"" << out()
		       << "\") while waiting for \"" << text << "\" at " << r.x << "," << r.y;
	case seen::timeout:
		break;
	}
	size_t wrong = 0;
	// Both images have the size of r, so one index serves both.
	for (size_t i = 0; i < got.px.size(); i++)
		wrong += got.px[i] != want.px[i];
	return ::testing::AssertionFailure()
	       << "row at " << r.x << "," << r.y << " does not show \"" << text << "\": " << wrong
	       << " of " << got.px.size() << " pixels differ\nshown:\n"
	       << picture(got) << "expected:\n"
	       << picture(want);
}

// Replaces the board picture in the case's scratch directory with one of a single colour, which
// shows_alone() can then be given as its background.
void session::plain_background(uint32_t colour)
{
	fixtures::bmp_fields f;
	f.width = f.height = 300;
	// Not a braced list of one: GCC 14 then warns, wrongly, in the sanitized
	// build that copying it reads past its end.
	f.table.assign(1, colour);
	write_file(scratch("pics/board.bmp"), fixtures::text(fixtures::bmp(f)));
}

::testing::AssertionResult session::shows_alone(const rect &r, const std::string &text,
						uint32_t background, milliseconds timeout)
{
	// The row and three pixels around it.
	const rect area = { r.x - 3, r.y - 3, r.w + 6, r.h + 6 };
	// A row at 10,20 of 100 by 30 is checked as 7,17 of 106 by 36. Stray pixels in that margin,
	// such as text running out of the row, make the match fail.
	image want = rendered_area(area, r, text, background);
	image got;
	switch (watch(*this, area, patience(timeout), got,
		      [&](const image &im) { return im == want; })) {
	case seen::match:
		return ::testing::AssertionSuccess();
	case seen::ended:
		return ::testing::AssertionFailure()
		       << "the program ended while waiting for \"" << text << "\"";
	case seen::timeout:
		break;
	}
	return ::testing::AssertionFailure()
	       << "row at " << r.x << "," << r.y << " and its surroundings do not show \"" << text
	       << "\" alone on the background\nshown:\n"
	       << picture(got) << "expected:\n"
	       << picture(want);
}

::testing::AssertionResult session::square_is(uint32_t colour, milliseconds timeout)
{
	image got;
	// Every pixel of the indicator must have the colour, so a half-drawn square keeps the wait
	// going.
	auto solid = [&](const image &im) {
		return std::all_of(im.px.begin(), im.px.end(),
				   [&](uint32_t p) { return p == colour; });
	};
	switch (watch(*this, indicator, patience(timeout), got, solid)) {
	case seen::match:
		return ::testing::AssertionSuccess();
	case seen::ended:
		return ::testing::AssertionFailure() << "the program ended (status " << status_
						     << ") while waiting for the square";
	case seen::timeout:
		break;
	}
	return ::testing::AssertionFailure() << "the square is not solid " << hex(colour)
					     << "; its top-left pixel is " << hex(got.px[0]);
}

} // namespace e2e
