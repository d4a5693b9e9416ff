// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Draws the clock's run-time data: the background picture, the window icon,
// the desktop icons and the ring sound. Run through tools/gen-data.sh in the
// folder the data tree is made in, once the script has put the font there.
// With --check FILE..., it says instead whether each ring, picture, icon or
// font given could stand in for the one of its kind.
//
// Everything is computed from fixed numbers (no clock, no random source), so
// running it again writes the same bytes.
#include <SDL.h>
#include <SDL_ttf.h>
#include <zlib.h>

#include "formats.h"
#include "layout.h"
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char *const font_path = "font/comic.ttf";

// ---------------------------------------------------------------------------
// Pixels: premultiplied RGBA in 0..1, composited with "over".

struct rgba {
	float r, g, b, a;
};

rgba rgb(int r, int g, int b, float a = 1.0f)
{
	return { r / 255.0f * a, g / 255.0f * a, b / 255.0f * a, a };
}

rgba mix(rgba p, rgba q, float t)
{
	t = std::clamp(t, 0.0f, 1.0f);
	return { p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
		 p.a + (q.a - p.a) * t };
}

struct canvas {
	int w, h;
	std::vector<rgba> px;
	canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_), rgba{ 0, 0, 0, 0 })
	{
	}
	rgba &at(int x, int y)
	{
		return px[static_cast<size_t>(y * w + x)];
	}
};

void blend(rgba &dst, rgba src, float cover)
{
	src.r *= cover;
	src.g *= cover;
	src.b *= cover;
	src.a *= cover;
	float k = 1.0f - src.a;
	dst = { src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k };
}

// ---------------------------------------------------------------------------
// Shapes as signed distances in pixels (negative inside); a pixel's centre is
// at (x + 0.5, y + 0.5), so a shape edge on a whole number falls exactly
// between two pixels and hit areas can be drawn to the pixel.

using shape = std::function<float(float, float)>;
using paint = std::function<rgba(float, float)>;

paint solid(rgba c)
{
	return [c](float, float) { return c; };
}

// Top to bottom between y0 and y1.
paint vertical(rgba top, rgba bottom, float y0, float y1)
{
	return [=](float, float y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// A box by its edges, in window pixels.
struct box {
	float x0, y0, x1, y1;
};

box box_of(const layout_rect &r)
{
	return { static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
		 static_cast<float>(r.y + r.h) };
}

// The smallest box holding both.
box around(const box &a, const box &b)
{
	return { std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
		 std::max(a.y1, b.y1) };
}

// Grown by the given room on each side.
box grown(const box &b, float left, float top, float right, float bottom)
{
	return { b.x0 - left, b.y0 - top, b.x1 + right, b.y1 + bottom };
}

shape round_box(float x0, float y0, float x1, float y1, float r)
{
	return [=](float x, float y) {
		float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
		float qx = std::fabs(x - cx) - ((x1 - x0) / 2 - r);
		float qy = std::fabs(y - cy) - ((y1 - y0) / 2 - r);
		float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
		return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
	};
}

shape round_box(const box &b, float r)
{
	return round_box(b.x0, b.y0, b.x1, b.y1, r);
}

shape circle(float cx, float cy, float r)
{
	return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// A stroke of width w from (ax, ay) to (bx, by) with round ends.
shape capsule(float ax, float ay, float bx, float by, float w)
{
	return [=](float x, float y) {
		float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
		float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
		return std::hypot(px - dx * t, py - dy * t) - w / 2;
	};
}

// A convex polygon with its corners listed clockwise on screen.
shape polygon(std::vector<float> xy)
{
	return [xy](float x, float y) {
		float d = -1e9f;
		size_t n = xy.size() / 2;
		for (size_t i = 0; i < n; i++) {
			float ax = xy[2 * i], ay = xy[2 * i + 1];
			float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
			float ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
			d = std::max(d, ((x - ax) * ey - (y - ay) * ex) / len);
		}
		return d;
	};
}

shape ring(shape s, float w)
{
	return [s, w](float x, float y) { return std::fabs(s(x, y)) - w / 2; };
}

shape inset(shape s, float by)
{
	return [s, by](float x, float y) { return s(x, y) + by; };
}

shape cut(shape s, shape hole)
{
	return [s, hole](float x, float y) { return std::max(s(x, y), -hole(x, y)); };
}

shape both(shape a, shape b)
{
	return [a, b](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

void fill(canvas &c, const shape &s, const paint &p)
{
	for (int y = 0; y < c.h; y++)
		for (int x = 0; x < c.w; x++) {
			float fx = x + 0.5f, fy = y + 0.5f;
			float cover = std::clamp(0.5f - s(fx, fy), 0.0f, 1.0f);
			if (cover > 0.0f)
				blend(c.at(x, y), p(fx, fy), cover);
		}
}

void fill(canvas &c, const shape &s, rgba colour)
{
	fill(c, s, solid(colour));
}

// ---------------------------------------------------------------------------
// Text, drawn with the clock's own font.

struct type {
	TTF_Font *font;
	int tracking; // extra pixels between letters
};

type open_type(int size, bool bold, int tracking)
{
	TTF_Font *f = TTF_OpenFont(font_path, size);
	if (!f) {
		fprintf(stderr, "gen_data: cannot open %s: %s\n", font_path, TTF_GetError());
		exit(1);
	}
	TTF_SetFontStyle(f, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
	return { f, tracking };
}

int text_width(const type &t, const std::string &s)
{
	int w = 0;
	for (size_t i = 0; i < s.size(); i++) {
		int minx, maxx, miny, maxy, advance;
		TTF_GlyphMetrics(t.font, static_cast<unsigned char>(s[i]), &minx, &maxx, &miny,
				 &maxy, &advance);
		w += advance + (i + 1 < s.size() ? t.tracking : 0);
	}
	return w;
}

enum class align { left, centre, right };

// Letters one by one, so that they can be spaced out, on the given baseline.
void text(canvas &c, const type &t, const std::string &s, float x, float baseline, rgba colour,
	  align a = align::left)
{
	int w = text_width(t, s);
	int pen = static_cast<int>(std::lround(a == align::left	    ? x
					       : a == align::centre ? x - w / 2.0f
								    : x - w));
	int top = static_cast<int>(std::lround(baseline)) - TTF_FontAscent(t.font);
	SDL_Color white = { 255, 255, 255, 0 };
	for (unsigned char ch : s) {
		int minx, maxx, miny, maxy, advance;
		TTF_GlyphMetrics(t.font, ch, &minx, &maxx, &miny, &maxy, &advance);
		if (ch != ' ') {
			char one[2] = { static_cast<char>(ch), 0 };
			SDL_Surface *g = TTF_RenderText_Blended(t.font, one, white);
			if (!g) {
				fprintf(stderr, "gen_data: cannot render '%c': %s\n", ch,
					TTF_GetError());
				exit(1);
			}
			SDL_LockSurface(g);
			for (int gy = 0; gy < g->h; gy++)
				for (int gx = 0; gx < g->w; gx++) {
					int cx = pen + gx, cy = top + gy;
					if (cx < 0 || cy < 0 || cx >= c.w || cy >= c.h)
						continue;
					Uint32 v = static_cast<Uint32 *>(
						g->pixels)[gy * g->pitch / 4 + gx];
					Uint8 r, gg, b, al;
					SDL_GetRGBA(v, g->format, &r, &gg, &b, &al);
					if (al)
						blend(c.at(cx, cy), colour, al / 255.0f);
				}
			SDL_UnlockSurface(g);
			SDL_FreeSurface(g);
		}
		pen += advance + t.tracking;
	}
}

// Engraved lettering: a dark cut above, a lit edge below, the letters between.
void engraved(canvas &c, const type &t, const std::string &s, float x, float baseline, rgba colour,
	      align a = align::left)
{
	text(c, t, s, x, baseline + 1, rgb(0, 0, 0, 0.55f), a);
	text(c, t, s, x, baseline, colour, a);
}

// ---------------------------------------------------------------------------
// Writers.

void put16(std::vector<uint8_t> &b, unsigned v)
{
	b.push_back(v & 0xff);
	b.push_back((v >> 8) & 0xff);
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
	put16(b, v & 0xffff);
	put16(b, v >> 16);
}

void put32be(std::vector<uint8_t> &b, uint32_t v)
{
	b.push_back(v >> 24);
	b.push_back((v >> 16) & 0xff);
	b.push_back((v >> 8) & 0xff);
	b.push_back(v & 0xff);
}

void save(const char *path, const std::vector<uint8_t> &bytes)
{
	FILE *f = fopen(path, "wb");
	if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
		fprintf(stderr, "gen_data: cannot write %s\n", path);
		exit(1);
	}
}

uint8_t byte(float v)
{
	return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// A 24-bit BMP as SDL writes one: a BITMAPINFOHEADER, rows bottom-up, the
// form SDL_LoadBMP has always read. Any transparency is dropped (as if over
// black).
void save_bmp(const char *path, canvas &c)
{
	// Bytes blue, green, red in memory, the order SDL saves 24-bit pixels in
	// without converting them.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
	const Uint32 rmask = 0xff0000, bmask = 0x0000ff;
#else
	const Uint32 rmask = 0x0000ff, bmask = 0xff0000;
#endif
	SDL_Surface *s =
		SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, 24, rmask, 0x00ff00, bmask, 0);
	if (!s) {
		fprintf(stderr, "gen_data: %s\n", SDL_GetError());
		exit(1);
	}
	for (int y = 0; y < c.h; y++) {
		Uint8 *row = static_cast<Uint8 *>(s->pixels) + y * s->pitch;
		for (int x = 0; x < c.w; x++) {
			rgba p = c.at(x, y);
			row[3 * x] = byte(p.b);
			row[3 * x + 1] = byte(p.g);
			row[3 * x + 2] = byte(p.r);
		}
	}
	if (SDL_SaveBMP(s, path) != 0) {
		fprintf(stderr, "gen_data: cannot write %s: %s\n", path, SDL_GetError());
		exit(1);
	}
	SDL_FreeSurface(s);
}

void png_chunk(std::vector<uint8_t> &b, const char *kind, const std::vector<uint8_t> &data)
{
	put32be(b, static_cast<uint32_t>(data.size()));
	size_t start = b.size();
	b.insert(b.end(), kind, kind + 4);
	b.insert(b.end(), data.begin(), data.end());
	uLong crc = crc32(0, b.data() + start, static_cast<uInt>(b.size() - start));
	put32be(b, static_cast<uint32_t>(crc));
}

// RGBA PNG with only the chunks a PNG needs, so no date or tool name ends up
// in the file.
void save_png(const char *path, canvas &c)
{
	std::vector<uint8_t> raw;
	for (int y = 0; y < c.h; y++) {
		raw.push_back(0); // no filter
		for (int x = 0; x < c.w; x++) {
			rgba p = c.at(x, y);
			float a = p.a > 0.0f ? p.a : 1.0f;
			uint8_t al = byte(p.a);
			raw.push_back(al ? byte(p.r / a) : 0);
			raw.push_back(al ? byte(p.g / a) : 0);
			raw.push_back(al ? byte(p.b / a) : 0);
			raw.push_back(al);
		}
	}
	uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
	std::vector<uint8_t> packed(packed_size);
	if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
	    Z_OK) {
		fprintf(stderr, "gen_data: cannot compress %s\n", path);
		exit(1);
	}
	packed.resize(packed_size);

	std::vector<uint8_t> b = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
	std::vector<uint8_t> head;
	put32be(head, static_cast<uint32_t>(c.w));
	put32be(head, static_cast<uint32_t>(c.h));
	head.insert(head.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, no interlace
	png_chunk(b, "IHDR", head);
	png_chunk(b, "IDAT", packed);
	png_chunk(b, "IEND", {});
	save(path, b);
}

// ---------------------------------------------------------------------------
// The look shared by the board and the icon.

const rgba case_colour = rgb(11, 13, 17);
const rgba panel_top = rgb(54, 61, 75);
const rgba panel_bottom = rgb(23, 26, 33);
const rgba label_colour = rgb(158, 172, 190);
const rgba accent = rgb(242, 170, 66);
const rgba accent_dark = rgb(176, 104, 28);
// What the clock clears its rows to, so that a row's rectangle disappears
// into the glass around it.
const rgba glass = rgb(row_background.r, row_background.g, row_background.b);

// A window sunk into the panel around a clock row: shadowed above, lit below,
// black glass inside. The glass reaches further left and up than the row the
// clock clears, so that the row's text, drawn from the row's top-left corner,
// sits in the middle of it. Gives the glass.
box lcd_window(canvas &c, const layout_rect &row)
{
	const box g = grown(box_of(row), 21, 9, 5, 4);
	const float r = 4.0f;
	fill(c, round_box(grown(g, 3, 3, 3, 3), r + 3),
	     vertical(rgb(8, 9, 12), rgb(92, 101, 117), g.y0 - 3, g.y1 + 3));
	fill(c, round_box(grown(g, 2, 2, 2, 2), r + 2),
	     vertical(rgb(14, 16, 20), rgb(44, 49, 59), g.y0 - 2, g.y1 + 2));
	fill(c, round_box(g, r), glass);
	return g;
}

// A key raised from the panel filling exactly the area that reacts to a click,
// with a triangle pointing up or down.
void arrow_key(canvas &c, const layout_rect &area, bool up)
{
	float x0 = area.x, y0 = area.y, x1 = area.x + area.w, y1 = area.y + area.h;
	fill(c, round_box(x0, y0, x1, y1, 3),
	     vertical(rgb(104, 114, 132), rgb(30, 34, 42), y0, y1));
	fill(c, round_box(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 2),
	     vertical(rgb(76, 85, 101), rgb(46, 52, 63), y0 + 1, y1 - 1));
	float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
	float hw = 4.0f, hh = 2.6f;
	std::vector<float> tri =
		up ? std::vector<float>{ cx, cy - hh, cx + hw, cy + hh, cx - hw, cy + hh }
		   : std::vector<float>{ cx - hw, cy - hh, cx + hw, cy - hh, cx, cy + hh };
	auto arrow = polygon(tri);
	auto shadow = [arrow](float px, float py) { return arrow(px, py - 1); };
	fill(c, shadow, rgb(0, 0, 0, 0.5f));
	fill(c, arrow, accent);
}

void screw(canvas &c, float cx, float cy)
{
	fill(c, circle(cx, cy, 4.5f),
	     vertical(rgb(6, 7, 9), rgb(84, 92, 106), cy - 4.5f, cy + 4.5f));
	fill(c, circle(cx, cy, 3.5f),
	     vertical(rgb(96, 105, 120), rgb(40, 45, 54), cy - 3.5f, cy + 3.5f));
	fill(c, capsule(cx - 2.2f, cy + 1.2f, cx + 2.2f, cy - 1.2f, 1.1f), rgb(18, 20, 25, 0.9f));
}

// ---------------------------------------------------------------------------
// The background picture. Each frame the clock paints its rows and the
// indicator square over it in the layout's colours, and it takes clicks in
// the arrow areas (src/layout.h). Everything on the panel is placed
// from those rectangles: the windows around the rows and their labels, the
// keys on the arrow areas, the tray holding keys and alarm row, the bezel
// and label of the switch, and the frame around all the alarm's controls.
// Only the panel itself, its screws and its glow follow the window's size.

void draw_board(canvas &c)
{
	const float W = static_cast<float>(c.w), H = static_cast<float>(c.h);
	fill(c, round_box(0, 0, W, H, 0), case_colour);

	// The panel, lit from above, with a soft glow behind the clocks.
	auto panel = round_box(4, 4, W - 4, H - 4, 14);
	fill(c, panel, vertical(panel_top, panel_bottom, 4, H - 4));
	fill(c, panel, [W](float x, float y) {
		float d = std::hypot((x - W / 2) / 1.3f, y - 95) / 170.0f;
		return rgb(120, 150, 190, 0.10f * std::max(0.0f, 1 - d * d));
	});
	fill(c, ring(inset(panel, 0.5f), 1.0f),
	     vertical(rgb(255, 255, 255, 0.22f), rgb(255, 255, 255, 0.0f), 4, 60));
	fill(c, ring(inset(panel, 0.5f), 1.0f),
	     vertical(rgb(0, 0, 0, 0.0f), rgb(0, 0, 0, 0.6f), 200, H - 4));

	for (float sx : { 18.0f, W - 18 })
		for (float sy : { 18.0f, H - 18 })
			screw(c, sx, sy);

	type title = open_type(11, true, 3);
	type label = open_type(9, true, 2);
	type small = open_type(8, true, 1);
	type figure = open_type(9, true, 1);
	// The height of the small capitals, for centring them on a line.
	const float small_caps = 7;

	// The two clock rows, each in its own window, named just above it.
	const float name_above = 9;
	const box local = lcd_window(c, local_time_row);
	engraved(c, label, "LOCAL TIME", local.x0 + 1, local.y0 - name_above, label_colour);
	const box fast = lcd_window(c, fast_time_row);
	engraved(c, label, "FAST CLOCK", fast.x0 + 1, fast.y0 - name_above, label_colour);
	// The fast clock runs twelve times faster than local time: "×12", the
	// sign in Latin-1 as SDL_ttf's Latin-1 renderer takes it.
	engraved(c, figure, "\32712", fast.x1, fast.y0 - name_above, accent, align::right);

	// A sunk tray holding the hour keys, the alarm row in its glass and the
	// minute keys, each key's name under the tray.
	const box row_glass = grown(box_of(alarm_row), 2, 6, 2, 2);
	box keys = box_of(hour_up_arrow);
	for (const layout_rect &k : { hour_down_arrow, minute_up_arrow, minute_down_arrow })
		keys = around(keys, box_of(k));
	const box tray = grown(around(keys, row_glass), 7, 2, 6, 3);
	fill(c, round_box(tray, 7), vertical(rgb(8, 9, 12), rgb(88, 97, 112), tray.y0, tray.y1));
	fill(c, round_box(grown(tray, -1, -1, -1, -1), 6),
	     vertical(rgb(18, 20, 25), rgb(34, 38, 46), tray.y0 + 1, tray.y1 - 1));
	fill(c, round_box(row_glass, 2.5f), glass);
	arrow_key(c, hour_up_arrow, true);
	arrow_key(c, hour_down_arrow, false);
	arrow_key(c, minute_up_arrow, true);
	arrow_key(c, minute_down_arrow, false);
	const float key_names = tray.y1 + 12;
	engraved(c, small, "HOUR", hour_up_arrow.x + hour_up_arrow.w / 2.0f, key_names,
		 label_colour, align::centre);
	engraved(c, small, "MIN", minute_up_arrow.x + minute_up_arrow.w / 2.0f, key_names,
		 label_colour, align::centre);

	// The switch: a bezel around the square the clock paints red or green,
	// in rings 5, 3 and 1 pixels wide, and its name to the right.
	const box square = box_of(indicator_square);
	const box bezel = grown(square, 5, 5, 5, 5);
	fill(c, round_box(bezel, 5),
	     vertical(rgb(8, 9, 12), rgb(92, 101, 117), bezel.y0, bezel.y1));
	fill(c, round_box(grown(square, 3, 3, 3, 3), 3.5f),
	     vertical(rgb(20, 22, 27), rgb(50, 56, 66), square.y0 - 3, square.y1 + 3));
	fill(c, round_box(grown(square, 1, 1, 1, 1), 1.5f), rgb(0, 0, 0));
	fill(c, round_box(square, 0), rgb(indicator_off.r, indicator_off.g, indicator_off.b));
	const float switch_name = bezel.x1 + 5;
	engraved(c, small, "ON/OFF", switch_name, (square.y0 + square.y1) / 2 + small_caps / 2,
		 label_colour);

	// The alarm's controls, grouped in an engraved frame with its name in
	// the top line: around the tray, the key names, the bezel and the
	// switch's name, with room on the left for the frame's name.
	{
		const box names = { tray.x0, tray.y1, switch_name + text_width(small, "ON/OFF"),
				    key_names };
		const box frame_box = grown(around(around(tray, bezel), names), 24, 9, 11, 5);
		int legend = text_width(label, "ALARM");
		auto frame = round_box(frame_box, 8);
		auto gap = round_box(frame_box.x0 + 10, frame_box.y0 - 6,
				     frame_box.x0 + 10 + legend + 12, frame_box.y0 + 6, 0);
		fill(c, cut(ring(frame, 1.0f), gap), rgb(0, 0, 0, 0.5f));
		fill(c,
		     cut([frame](float x, float y) { return std::fabs(frame(x, y - 1)) - 0.5f; },
			 gap),
		     rgb(255, 255, 255, 0.09f));
		engraved(c, label, "ALARM", frame_box.x0 + 16, frame_box.y0 + 4, label_colour);
	}

	engraved(c, title, "QUORIN TIMER", W / 2, H - 10, accent, align::centre);

	TTF_CloseFont(title.font);
	TTF_CloseFont(label.font);
	TTF_CloseFont(small.font);
	TTF_CloseFont(figure.font);
}

// ---------------------------------------------------------------------------
// The icon: an alarm clock with two bells, drawn at any size. Its geometry is
// given on a 32 x 32 grid with a small margin and scaled; a thin dark edge
// keeps the parts apart on any background, and small sizes leave out the
// finer marks.

void draw_icon(canvas &c, bool opaque)
{
	const float unit = c.w / 32.0f * 0.94f, origin = c.w * 0.03f;
	auto P = [=](float v) { return origin + v * unit; };
	auto L = [=](float v) { return v * unit; };
	const float edge = std::max(L(0.7f), 0.6f);
	const rgba edge_colour = rgb(40, 24, 8, 0.75f);
	auto with_edge = [&](const shape &sh, const paint &p) {
		fill(c, inset(sh, -edge), edge_colour);
		fill(c, sh, p);
	};
	if (opaque)
		fill(c, round_box(0, 0, c.w, c.h, 0), vertical(panel_top, panel_bottom, 0, c.h));

	const float cx = P(16), cy = P(17.5f);
	// Bells: domes tilted outwards, each with its rim.
	for (int side : { -1, 1 }) {
		float bx = cx + side * L(9.0f), by = P(7.5f);
		float ang = side * 0.75f;
		float ux = std::sin(ang), uy = -std::cos(ang); // the dome's up
		auto dome = both(circle(bx, by, L(6.0f)), [=](float x, float y) {
			return -((x - bx) * ux + (y - by) * uy) + L(0.2f);
		});
		with_edge(dome, vertical(rgb(255, 206, 120), accent_dark, by - L(6), by + L(2)));
		fill(c,
		     capsule(bx - uy * L(6.2f), by + ux * L(6.2f), bx + uy * L(6.2f),
			     by - ux * L(6.2f), L(1.6f)),
		     accent_dark);
	}
	// Feet.
	for (int side : { -1, 1 })
		fill(c,
		     capsule(cx + side * L(7.5f), cy + L(9.5f), cx + side * L(10.5f), cy + L(13.0f),
			     std::max(L(2.4f), 1.5f)),
		     rgb(92, 100, 116));

	// Case and face.
	with_edge(circle(cx, cy, L(12.6f)),
		  vertical(rgb(255, 200, 110), accent_dark, cy - L(12.6f), cy + L(12.6f)));
	// At the smallest size the face takes more of the case, or it would not show.
	const float face = c.w < 24 ? 10.9f : 10.2f;
	fill(c, circle(cx, cy, L(face)),
	     vertical(rgb(30, 34, 43), rgb(12, 14, 18), cy - L(face), cy + L(face)));

	// Hour marks.
	if (c.w >= 32) {
		int marks = c.w >= 64 ? 12 : 4;
		for (int i = 0; i < marks; i++) {
			float a = i * 6.2831853f / marks;
			bool main_mark = i % (marks / 4) == 0;
			float r0 = L(main_mark ? 7.6f : 8.3f), r1 = L(9.2f);
			fill(c,
			     capsule(cx + std::sin(a) * r0, cy - std::cos(a) * r0,
				     cx + std::sin(a) * r1, cy - std::cos(a) * r1,
				     L(main_mark ? 1.3f : 0.8f)),
			     label_colour);
		}
	}

	// Hands at ten past ten, white on the dark face like the clock's rows.
	float ha = (10 + 10 / 60.0f) / 12 * 6.2831853f, ma = 10 / 60.0f * 6.2831853f;
	float hw = std::max(L(2.0f), 1.2f), mw = std::max(L(1.5f), 1.0f);
	fill(c, capsule(cx, cy, cx + std::sin(ha) * L(5.4f), cy - std::cos(ha) * L(5.4f), hw),
	     rgb(255, 255, 255));
	fill(c, capsule(cx, cy, cx + std::sin(ma) * L(8.0f), cy - std::cos(ma) * L(8.0f), mw),
	     rgb(255, 255, 255));
	if (c.w >= 24)
		fill(c, circle(cx, cy, L(1.4f)), accent);
}

// ---------------------------------------------------------------------------
// The ring: an old telephone bell. A clapper driven at 20 Hz strikes two
// gongs in turn; each strike sets their partials ringing and dying away. Two
// bursts, then the bells ring out.

void make_ring(const char *path)
{
	const int rate = 44100;
	const double seconds = 3.0;
	const int n = static_cast<int>(rate * seconds);
	struct partial {
		double ratio, amp, decay;
	};
	const partial partials[] = {
		{ 1.00, 1.00, 0.25 },
		{ 2.32, 0.42, 0.14 },
		{ 4.25, 0.16, 0.07 },
		{ 6.63, 0.05, 0.04 },
	};
	const double gongs[] = { 1046.5, 1318.5 };
	const double bursts[][2] = { { 0.02, 0.95 }, { 1.45, 2.38 } };
	const double pi = 3.14159265358979323846;

	// Each strike swells over 1.5 ms rather than jumping in, which would click.
	const int attack = rate * 3 / 2000;

	std::vector<double> out(static_cast<size_t>(n), 0.0);
	int k = 0;
	for (const auto &burst : bursts)
		for (double t0 = burst[0]; t0 < burst[1]; t0 += 1.0 / 40, k++) {
			double f0 = gongs[k % 2];
			// Strikes are not all alike; a fixed wobble keeps the bell alive.
			double force = 0.85 + 0.15 * std::sin(k * 2.1);
			int start = static_cast<int>(std::lround(t0 * rate));
			for (const partial &p : partials) {
				double w = 2 * pi * f0 * p.ratio / rate;
				int len = std::min(n - start, static_cast<int>(p.decay * 9 * rate));
				for (int i = 0; i < len; i++)
					out[static_cast<size_t>(start + i)] +=
						force * p.amp *
						std::min(1.0, static_cast<double>(i) / attack) *
						std::exp(-i / (p.decay * rate)) * std::sin(w * i);
			}
		}

	// Short fades at both ends, so that neither end clicks.
	const int fade_in = rate / 100, fade_out = rate / 5;
	for (int i = 0; i < fade_in; i++)
		out[static_cast<size_t>(i)] *= 0.5 - 0.5 * std::cos(pi * i / fade_in);
	for (int i = 0; i < fade_out; i++)
		out[static_cast<size_t>(n - 1 - i)] *= 0.5 - 0.5 * std::cos(pi * i / fade_out);

	double peak = 0;
	for (double v : out)
		peak = std::max(peak, std::fabs(v));
	const double gain = std::pow(10.0, -3.0 / 20) * 32767 / peak; // peak at -3 dBFS

	std::vector<uint8_t> b;
	b.insert(b.end(), { 'R', 'I', 'F', 'F' });
	put32(b, 36 + 2 * static_cast<uint32_t>(n));
	b.insert(b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
	put32(b, 16);
	put16(b, 1); // PCM
	put16(b, 1); // mono
	put32(b, rate);
	put32(b, rate * 2);
	put16(b, 2);
	put16(b, 16);
	b.insert(b.end(), { 'd', 'a', 't', 'a' });
	put32(b, 2 * static_cast<uint32_t>(n));
	for (double v : out)
		put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * gain))));
	save(path, b);
}

// ---------------------------------------------------------------------------
// Files made elsewhere, checked as the clock and the desktop read them.

// An icon is far smaller; a larger file is no icon.
constexpr size_t max_icon_file = 16 << 20;

bool ends_with(const std::string &s, const char *end)
{
	size_t n = strlen(end);
	return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

std::string read_error(size_t max_size)
{
	if (errno == EFBIG)
		return "is larger than the " + std::to_string(max_size >> 20) +
		       " MiB the clock reads";
	return std::string("cannot be read: ") + strerror(errno);
}

// Why the clock would refuse the ring at path, or nothing: its own check of
// the file, then SDL's reading of its plain form, as it loads one.
std::string ring_refusal(const std::string &path)
{
	std::vector<unsigned char> data;
	if (!read_data_file(path.c_str(), wav_max_file, data))
		return read_error(wav_max_file);
	const wav_layout layout = wav_check(data.data(), data.size());
	if (layout.fault != wav_fault::none)
		return wav_fault_text(layout);
	const wav_plain plain = wav_plain_form(data.data(), layout);
	SDL_AudioSpec loaded;
	Uint8 *pcm = nullptr;
	Uint32 length = 0;
	if (!SDL_LoadWAV_RW(
		    SDL_RWFromConstMem(data.data() + plain.at, static_cast<int>(plain.size)), 1,
		    &loaded, &pcm, &length))
		return std::string("is refused by SDL: ") + SDL_GetError();
	SDL_FreeWAV(pcm);
	if (length == 0)
		return "holds no sound";
	return {};
}

// The same for a picture, through the clock's own loader.
std::string picture_refusal(const std::string &path)
{
	SDL_Surface *s = load_picture(path.c_str());
	if (!s)
		return std::string("is refused by the clock: ") + SDL_GetError();
	SDL_FreeSurface(s);
	return {};
}

uint32_t be32(const unsigned char *p)
{
	return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// A desktop icon in data/icons/hicolor/NxN/apps/: a PNG of N x N pixels, as
// the icon theme's folder promises.
std::string icon_refusal(const std::string &path)
{
	std::vector<unsigned char> data;
	if (!read_data_file(path.c_str(), max_icon_file, data))
		return read_error(max_icon_file);
	const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
	if (data.size() < 33 || memcmp(data.data(), signature, 8) != 0 ||
	    memcmp(data.data() + 12, "IHDR", 4) != 0)
		return "is not a PNG";
	const uint32_t w = be32(data.data() + 16), h = be32(data.data() + 20);
	// The folder above apps/ is named NxN.
	unsigned size = 0, size_again = 0;
	const size_t apps = path.rfind("/apps/");
	const size_t folder = apps == std::string::npos || apps == 0 ? std::string::npos
								     : path.rfind('/', apps - 1);
	if (apps == std::string::npos ||
	    sscanf(path.c_str() + (folder == std::string::npos ? 0 : folder + 1), "%ux%u", &size,
		   &size_again) != 2 ||
	    size != size_again)
		return "is not in a folder of the icon theme named by its size";
	if (w != size || h != size)
		return "is " + std::to_string(w) + " x " + std::to_string(h) +
		       " pixels in the folder for " + std::to_string(size) + " x " +
		       std::to_string(size);
	return {};
}

// A font the clock can set its rows in: SDL_ttf opens it and draws their
// figures and colons.
std::string font_refusal(const std::string &path)
{
	TTF_Font *f = TTF_OpenFont(path.c_str(), 24);
	if (!f)
		return std::string("is refused by SDL_ttf: ") + TTF_GetError();
	SDL_Color white = { 255, 255, 255, 0 };
	SDL_Surface *s = TTF_RenderText_Blended(f, "0123456789:", white);
	std::string why;
	if (!s)
		why = std::string("draws no text: ") + TTF_GetError();
	else if (s->w < 11)
		why = "draws the figures in " + std::to_string(s->w) + " pixels";
	SDL_FreeSurface(s);
	TTF_CloseFont(f);
	return why;
}

int check(int count, char **paths)
{
	int refused = 0;
	for (int i = 0; i < count; i++) {
		const std::string path = paths[i];
		std::string why = ends_with(path, ".wav")   ? ring_refusal(path)
				  : ends_with(path, ".bmp") ? picture_refusal(path)
				  : ends_with(path, ".png") ? icon_refusal(path)
				  : ends_with(path, ".ttf")
					  ? font_refusal(path)
					  : "is not a ring, picture, icon or font";
		if (!why.empty()) {
			fprintf(stderr, "gen_data: %s %s\n", path.c_str(), why.c_str());
			refused++;
		}
	}
	return refused ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (SDL_Init(0) < 0 || TTF_Init() < 0) {
		fprintf(stderr, "gen_data: %s\n", SDL_GetError());
		return 1;
	}
	if (argc > 1 && strcmp(argv[1], "--check") == 0) {
		int status = check(argc - 2, argv + 2);
		TTF_Quit();
		SDL_Quit();
		return status;
	}

	canvas board(window_width, window_height);
	draw_board(board);
	save_bmp("pics/board.bmp", board);

	// SDL shows the whole square of an icon without a mask, so the window
	// icon carries the panel behind the clock.
	canvas window_icon(32, 32);
	draw_icon(window_icon, true);
	save_bmp("pics/icone.bmp", window_icon);

	for (int size : { 16, 32, 48, 64, 128, 256 }) {
		canvas icon(size, size);
		draw_icon(icon, false);
		std::string path = "data/icons/hicolor/" + std::to_string(size) + "x" +
				   std::to_string(size) + "/apps/quorin-timer.png";
		save_png(path.c_str(), icon);
	}

	make_ring("sound/PhoneRing.wav");

	TTF_Quit();
	SDL_Quit();
	return 0;
}
