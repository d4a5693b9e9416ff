// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Damaged data files: each start-up ends with the message of the file it concerns,
// saying what is wrong, never with a crash, a hang or a burst of memory; a
// damaged icon is ignored. Pictures in every form that the checks accept,
// hand-made or made by ImageMagick, show their true colours.
#include "fixtures.h"
#include "harness.h"

#include <SDL_ttf.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What a start-up with the file ends in.
enum class outcome {
	ring_fails,  // "Err chargement de PhoneRing.wav", before any window
	board_fails, // "Err de chargement : " SDL's text "\n", after the window
	font_fails,  // the first row's render fails
	runs,	     // the clock runs and closes normally
};

struct bad_file {
	std::string name;
	const char *file; // in the data tree
	std::function<void(const std::string &path)> make;
	outcome result;
	const char *says = nullptr; // part of the message
};

// Big-endian fields, appended.
void be(std::string &s, uint64_t v, int bytes)
{
	for (int i = bytes - 1; i >= 0; i--)
		s += static_cast<char>(v >> (8 * i) & 0xff);
}

void zeros(std::string &s, int bytes)
{
	s.append(static_cast<size_t>(bytes), '\0');
}

// Replaces whatever stands at path, a folder included.
void write(const std::string &path, const std::string &bytes)
{
	fs::remove_all(path);
	write_file(path, bytes);
}

// --- fixtures -------------------------------------------------------------

// The same kind of tone as an AIFF file: a sound, but not a WAV.
std::string aiff()
{
	std::string comm = "COMM";
	be(comm, 18, 4);
	be(comm, 1, 2);	     // channels
	be(comm, 800, 4);    // frames
	be(comm, 16, 2);     // bits
	be(comm, 0x400b, 2); // 8000 Hz as an 80-bit extended: 2^12 x 1.953125
	be(comm, 0xfa00000000000000, 8);
	std::string ssnd = "SSND";
	be(ssnd, 8 + 1600, 4);
	be(ssnd, 0, 4);
	be(ssnd, 0, 4);
	for (int i = 0; i < 800; i++)
		be(ssnd, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.35))), 2);
	std::string out = "FORM";
	be(out, 4 + comm.size() + ssnd.size(), 4);
	return out + "AIFF" + comm + ssnd;
}

// A 1 x 1 grey PNG: a picture, but not a BMP.
const char png_bytes[] =
	"\x89PNG\r\n\x1a\n"
	"\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x00\0\0\0\x3a\x7e\x9b\x55"
	"\0\0\0\x0aIDAT\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81\x77\xcd\x72\xb6"
	"\0\0\0\0IEND\xae\x42\x60\x82";

// A TrueType font that opens but maps every character to an empty glyph of
// no width: nothing can be rendered with it.
std::string font_without_glyphs()
{
	std::string head;
	be(head, 0x00010000, 4); // version
	be(head, 0x00010000, 4); // revision
	be(head, 0, 4);		 // checksum adjustment
	be(head, 0x5f0f3cf5, 4); // magic
	be(head, 0x000b, 2);	 // flags
	be(head, 1000, 2);	 // units per em
	be(head, 0, 8);		 // created
	be(head, 0, 8);		 // modified
	be(head, 0, 8);		 // bounding box
	be(head, 0, 2);		 // style
	be(head, 8, 2);		 // smallest readable size
	be(head, 2, 2);		 // direction hint
	be(head, 0, 2);		 // short offsets in loca
	be(head, 0, 2);		 // glyph data format
	std::string hhea;
	be(hhea, 0x00010000, 4);
	be(hhea, 800, 2);			  // ascender
	be(hhea, static_cast<uint16_t>(-200), 2); // descender
	zeros(hhea, 2 * 5);			  // line gap, widest advance, bearings, extent
	be(hhea, 1, 2);				  // caret upright
	zeros(hhea, 2 * 7);			  // caret run and offset, reserved, metric format
	be(hhea, 1, 2);				  // horizontal metrics
	std::string maxp;
	be(maxp, 0x00010000, 4);
	be(maxp, 1, 2); // one glyph, .notdef
	zeros(maxp, 2 * 4);
	be(maxp, 2, 2); // zones
	zeros(maxp, 2 * 8);
	std::string hmtx;
	be(hmtx, 0, 4); // advance 0, left bearing 0
	std::string loca;
	be(loca, 0, 4); // .notdef has no outline
	std::string cmap;
	be(cmap, 0, 2);
	be(cmap, 1, 2);
	be(cmap, 3, 2); // Windows, Unicode BMP
	be(cmap, 1, 2);
	be(cmap, 12, 4);
	// Format 4 with the closing segment only: no character has a glyph.
	be(cmap, 4, 2);
	be(cmap, 24, 2);
	be(cmap, 0, 2);
	be(cmap, 2, 2); // one segment
	be(cmap, 2, 2);
	be(cmap, 0, 2);
	be(cmap, 0, 2);
	be(cmap, 0xffff, 2); // end
	be(cmap, 0, 2);
	be(cmap, 0xffff, 2); // start
	be(cmap, 1, 2);	     // delta
	be(cmap, 0, 2);	     // range offset
	std::string name;
	be(name, 0, 2);
	be(name, 0, 2);
	be(name, 6, 2);
	std::string post;
	be(post, 0x00030000, 4);
	zeros(post, 28);

	const std::pair<const char *, std::string> tables[] = {
		{ "cmap", cmap }, { "glyf", "" },   { "head", head },
		{ "hhea", hhea }, { "hmtx", hmtx }, { "loca", loca },
		{ "maxp", maxp }, { "name", name }, { "post", post },
	};
	const int n = sizeof tables / sizeof tables[0];
	std::string dir, body;
	be(dir, 0x00010000, 4);
	be(dir, n, 2);
	be(dir, 128, 2); // 16 x the largest power of two <= n
	be(dir, 3, 2);
	be(dir, n * 16 - 128, 2);
	const size_t start = 12 + 16 * n;
	for (const auto &[tag, data] : tables) {
		std::string padded = data;
		padded.resize((data.size() + 3) / 4 * 4, '\0');
		uint32_t sum = 0;
		for (size_t i = 0; i < padded.size(); i += 4)
			sum += static_cast<uint32_t>(static_cast<unsigned char>(padded[i])) << 24 |
			       static_cast<unsigned char>(padded[i + 1]) << 16 |
			       static_cast<unsigned char>(padded[i + 2]) << 8 |
			       static_cast<unsigned char>(padded[i + 3]);
		dir += tag;
		be(dir, sum, 4);
		be(dir, start + body.size(), 4);
		be(dir, data.size(), 4);
		body += padded;
	}
	return dir + body;
}

// --- the table --------------------------------------------------------------

using maker = std::function<void(const std::string &path)>;

maker bytes(std::string b)
{
	return [b](const std::string &path) { write(path, b); };
}

// The shipped file cut to its first n bytes, or to half its length.
maker first_bytes(size_t n)
{
	return [n](const std::string &path) { write(path, read_file(path).substr(0, n)); };
}

maker first_half()
{
	return [](const std::string &path) {
		std::string b = read_file(path);
		write(path, b.substr(0, b.size() / 2));
	};
}

maker folder()
{
	return [](const std::string &path) {
		fs::remove(path);
		fs::create_directory(path);
		write(path + "/inside", "a file in the folder");
	};
}

using fixtures::bmp_fields;
using fixtures::wav_fields;

maker with_wav(void (*change)(wav_fields &))
{
	return [change](const std::string &path) {
		wav_fields f;
		change(f);
		write(path, fixtures::text(fixtures::wav(f)));
	};
}

maker with_bmp(void (*change)(bmp_fields &))
{
	return [change](const std::string &path) {
		bmp_fields f;
		change(f);
		write(path, fixtures::text(fixtures::bmp(f)));
	};
}

const char *const ring = "sound/PhoneRing.wav";
const char *const board = "pics/board.bmp";
const char *const icon = "pics/icone.bmp";
const char *const font = "font/comic.ttf";

struct damage {
	const char *name;
	maker make;
	bool good = false; // a well-formed file, to show the fixture itself loads
	// Of the background: part of the text after "Err de chargement : ".
	const char *says = nullptr;
};

std::vector<damage> wav_damages()
{
	return {
		{ "well_formed_tone", with_wav([](wav_fields &) {}), true },
		{ "empty", bytes("") },
		{ "text", bytes("This is not a sound.\n") },
		{ "truncated_header", first_bytes(20) },
		{ "truncated_data", first_half() },
		{ "aiff_renamed", bytes(aiff()) },
		{ "folder", folder() },
		{ "channels_0", with_wav([](wav_fields &f) { f.channels = 0; }) },
		{ "channels_3", with_wav([](wav_fields &f) { f.channels = 3; }) },
		{ "rate_0", with_wav([](wav_fields &f) { f.rate = 0; }) },
		{ "rate_1", with_wav([](wav_fields &f) { f.rate = 1; }) },
		{ "rate_89", with_wav([](wav_fields &f) { f.rate = 89; }) },
		{ "rate_3999", with_wav([](wav_fields &f) { f.rate = 3999; }) },
		{ "rate_192001", with_wav([](wav_fields &f) { f.rate = 192001; }) },
		{ "rate_5_mhz", with_wav([](wav_fields &f) { f.rate = 5000000; }) },
		{ "bits_24", with_wav([](wav_fields &f) { f.bits = 24; }) },
		{ "bits_0", with_wav([](wav_fields &f) { f.bits = 0; }) },
		{ "float", with_wav([](wav_fields &f) {
			  f.format = 3;
			  f.bits = 32;
		  }) },
		{ "adpcm", with_wav([](wav_fields &f) {
			  f.format = 2;
			  f.bits = 4;
		  }) },
		{ "fmt_chunk_14_bytes", with_wav([](wav_fields &f) { f.fmt_length = 14; }) },
		{ "data_before_fmt", with_wav([](wav_fields &f) { f.data_first = true; }) },
		{ "no_data_chunk", with_wav([](wav_fields &f) { f.no_data = true; }) },
		{ "data_length_past_end",
		  with_wav([](wav_fields &f) { f.data_claim = 0x7fffffff; }) },
		{ "data_length_0", with_wav([](wav_fields &f) { f.data_claim = 0; }) },
	};
}

std::vector<damage> bmp_damages()
{
	const char *not_bmp = "pics/board.bmp is not a BMP picture: save it as BMP, uncompressed";
	const char *cut = "the file is cut short";
	return {
		{ "well_formed_24_bits", with_bmp([](bmp_fields &) {}), true },
		{ "well_formed_256_colours", with_bmp([](bmp_fields &f) { f.bits = 8; }), true },
		{ "well_formed_v5_16_colours",
		  with_bmp([](bmp_fields &f) { f.bits = 4, f.header = 124; }), true },
		{ "well_formed_os2_16_colours",
		  with_bmp([](bmp_fields &f) { f.bits = 4, f.header = 12; }), true },
		{ "empty", bytes(""), false, not_bmp },
		{ "text", bytes("This is not a picture.\n"), false, not_bmp },
		{ "truncated_header", first_bytes(30), false,
		  "pics/board.bmp ends inside its BMP headers" },
		{ "truncated_data", first_half(), false, cut },
		{ "png_renamed", bytes(std::string(png_bytes, sizeof png_bytes - 1)), false,
		  not_bmp },
		{ "folder", folder(), false, "Couldn't read pics/board.bmp: Is a directory" },
		{ "header_64_bytes", with_bmp([](bmp_fields &f) { f.header = 64; }), false,
		  "pics/board.bmp has a BMP info header of 64 bytes, of no kind read here" },
		{ "planes_0", with_bmp([](bmp_fields &f) { f.planes = 0; }), false,
		  "has 0 colour planes" },
		// About a hundred bytes that declare four gigabytes of pixels.
		{ "size_16383x65535", with_bmp([](bmp_fields &f) {
			  f.width = 16383;
			  f.height = 65535;
			  f.pixel_bytes = 46;
		  }),
		  false,
		  "pics/board.bmp is 16383 x 65535 pixels: a picture must have 1 to 16384 pixels "
		  "on a side" },
		{ "height_int_min", with_bmp([](bmp_fields &f) {
			  f.height = INT_MIN;
			  f.pixel_bytes = 64;
		  }),
		  false, "is 8 x 2147483648 pixels" },
		{ "width_int_min", with_bmp([](bmp_fields &f) {
			  f.width = INT_MIN;
			  f.pixel_bytes = 64;
		  }),
		  false, "is -2147483648 x 8 pixels" },
		{ "width_0", with_bmp([](bmp_fields &f) { f.width = 0; }), false,
		  "is 0 x 8 pixels" },
		{ "height_0", with_bmp([](bmp_fields &f) { f.height = 0; }), false,
		  "is 8 x 0 pixels" },
		{ "bits_12", with_bmp([](bmp_fields &f) { f.bits = 12; }), false,
		  "has 12 bits per pixel: save it with 1, 4, 8, 16, 24 or 32" },
		// The text is longer than the 127 bytes that classic SDL keeps of one argument.
		{ "rle8", with_bmp([](bmp_fields &f) {
			  f.bits = 8;
			  f.compression = 1;
			  f.rle = { 0xff, 0x01, 0, 0, 0, 0x01 }; // 255 pixels, end of line, end
		  }),
		  false,
		  "pics/board.bmp is run-length coded (RLE8), which SDL 1.2 does not read: save it "
		  "uncompressed "
		  "(ImageMagick: -compress None; GIMP: untick Run-Length Encoded)" },
		{ "jpeg_inside", with_bmp([](bmp_fields &f) { f.compression = 4; }), false,
		  "is compressed (BMP compression method 4)" },
		{ "bitfields_at_24_bits", with_bmp([](bmp_fields &f) { f.compression = 3; }), false,
		  "has colour masks at 24 bits per pixel" },
		{ "masks_sharing_bits", with_bmp([](bmp_fields &f) {
			  f.bits = 16, f.compression = 3;
			  f.masks[0] = 0xf800, f.masks[1] = 0x0fe0, f.masks[2] = 0x001f;
		  }),
		  false,
		  "pics/board.bmp has red and green colour masks that share bits (0x0000f800 and "
		  "0x00000fe0): the file is damaged" },
		{ "palette_count_1000", with_bmp([](bmp_fields &f) {
			  f.bits = 8;
			  f.colours_used = 1000;
		  }),
		  false, "declares more palette colours than its 8-bit pixels can tell apart" },
		{ "rows_inside_palette", with_bmp([](bmp_fields &f) {
			  f.bits = 8;
			  f.pixels_at = 100;
		  }),
		  false, "has its pixel rows start at byte 100, inside its headers or palette" },
		{ "rows_past_end", with_bmp([](bmp_fields &f) { f.pixel_bytes = 100; }), false,
		  cut },
		{ "pixel_offset_past_end", with_bmp([](bmp_fields &f) { f.pixels_at = 1 << 20; }),
		  false, cut },
		{ "colour_past_palette", with_bmp([](bmp_fields &f) {
			  f.bits = 8, f.colours_used = 16, f.stray_index = 200;
		  }),
		  false, "has pixels of colours past the 16 of its palette" },
	};
}

std::vector<damage> font_damages()
{
	return {
		{ "empty", bytes("") },
		{ "text", bytes("This is not a font.\n") },
		{ "truncated_1000_bytes", first_bytes(1000) },
		{ "truncated_header", first_bytes(10) },
		{ "bmp_renamed", with_bmp([](bmp_fields &) {}) },
		{ "folder", folder() },
		{ "no_glyphs",
		  [](const std::string &path) {
			  std::string b = font_without_glyphs();
			  write(path, b);
			  // It must open, or the case would only repeat "not a font".
			  if (!TTF_WasInit() && TTF_Init() < 0)
				  ADD_FAILURE() << "TTF_Init: " << SDL_GetError();
			  TTF_Font *f = TTF_OpenFont(path.c_str(), 20);
			  EXPECT_NE(f, nullptr)
				  << "the font without glyphs does not open: " << SDL_GetError();
			  if (f)
				  TTF_CloseFont(f);
		  } },
	};
}

std::vector<bad_file> cases()
{
	std::vector<bad_file> out;
	auto add = [&](const char *prefix, const char *file, const std::vector<damage> &damages,
		       outcome bad) {
		for (const damage &d : damages)
			out.push_back({ std::string(prefix) + "_" + d.name, file, d.make,
					d.good ? outcome::runs : bad, d.says });
	};
	add("ring", ring, wav_damages(), outcome::ring_fails);
	add("board", board, bmp_damages(), outcome::board_fails);
	add("icon", icon, bmp_damages(), outcome::runs);
	add("font", font, font_damages(), outcome::font_fails);
	return out;
}

// --- the run ------------------------------------------------------------------

// A well-behaved start-up stays far below this; one that believes a damaged
// header allocates gigabytes.
constexpr long most_resident_kib = 512 * 1024;

// The cap on the program's address space while it runs: far above what
// either SDL 1.2 library maps (under 200 MiB), and high enough that a
// four-gigabyte allocation still succeeds and shows in the resident size.
// Address sanitizer reserves far more and is not capped.
constexpr rlim_t address_space_cap = rlim_t{ 8 } << 30;

class bad_data_file : public session, public ::testing::WithParamInterface<bad_file> {
protected:
	void start_capped()
	{
#ifndef __SANITIZE_ADDRESS__
		// Inherited by the program through fork and exec; restored for the test at once.
		rlimit old{};
		getrlimit(RLIMIT_AS, &old);
		rlimit capped = old;
		capped.rlim_cur = std::min(old.rlim_max, address_space_cap);
		setrlimit(RLIMIT_AS, &capped);
		start();
		setrlimit(RLIMIT_AS, &old);
#else
		start();
#endif
	}
};

TEST_P(bad_data_file, ends_with_its_message_or_is_ignored)
{
	const bad_file &c = GetParam();
	c.make(scratch(c.file));
	if (HasFailure())
		return;
	if (c.result == outcome::runs) {
		freeze_clock("2026-07-01 14:30:00");
	} else {
		// These paths end with exit(1) and release nothing on purpose.
		expect_leak_check(false);
	}
	rusage before{};
	getrusage(RUSAGE_CHILDREN, &before);
	start_capped();

	if (c.result == outcome::runs) {
		wait_ready();
		EXPECT_TRUE(shows(row_local, "14:30:00"));
		EXPECT_TRUE(shows(row_fast, "06:00:00"));
		close_window();
	}
	// A refused file ends the start-up some 30 ms after it begins at nominal
	// pace, a close within a frame and a shutdown; the 10 s allowed, scaled
	// by patience(), tell a hang from either.
	const int status = wait_exit(milliseconds(10000));
	// The kernel keeps the largest resident size of all the processes waited
	// for so far (a program that did not end was killed and waited for); a
	// new largest one is the program's.
	rusage after{};
	getrusage(RUSAGE_CHILDREN, &after);
	if (after.ru_maxrss > before.ru_maxrss) {
		EXPECT_LT(after.ru_maxrss, most_resident_kib)
			<< "resident size reached " << after.ru_maxrss << " KiB";
	}
	ASSERT_NE(status, -1)
		<< "did not end (hung, or ran on with the file accepted); window shown: "
		<< ever_mapped() << ", stdout \"" << out() << "\"";
	ASSERT_LT(status, 128) << "ended by signal " << status - 128 << "; stdout \"" << out()
			       << "\"";

	const std::string got = out();
	switch (c.result) {
	case outcome::runs:
		EXPECT_EQ(status, 0);
		EXPECT_EQ(got, "Fin de programme OK\n");
		break;
	case outcome::ring_fails:
		EXPECT_EQ(status, 1);
		EXPECT_EQ(got, "Err chargement de PhoneRing.wav");
		EXPECT_FALSE(ever_mapped())
			<< "a window was shown before the ring sound was loaded";
		break;
	case outcome::font_fails:
		EXPECT_EQ(status, 1);
		EXPECT_EQ(got,
			  "disp_text / Erreur de cr\xE9"
			  "ation de surf_text");
		EXPECT_TRUE(ever_mapped());
		break;
	case outcome::board_fails: {
		EXPECT_EQ(status, 1);
		const std::string prefix = "Err de chargement : ";
		ASSERT_GT(got.size(), prefix.size() + 1) << "stdout \"" << got << "\"";
		EXPECT_EQ(got.substr(0, prefix.size()), prefix) << "stdout \"" << got << "\"";
		EXPECT_EQ(got.find('\n'), got.size() - 1) << "stdout \"" << got << "\"";
		if (c.says) {
			EXPECT_NE(got.find(c.says), std::string::npos)
				<< "stdout \"" << got << "\"";
		}
		EXPECT_TRUE(ever_mapped())
			<< "the background was reported before the window opened";
		break;
	}
	}
}

INSTANTIATE_TEST_SUITE_P(BadFile, bad_data_file, ::testing::ValuesIn(cases()),
			 [](const auto &info) { return info.param.name; });

// --- pictures in their true colours -------------------------------------------

// A background picture: made by hand in one of the forms that both SDL 1.2
// libraries once read differently, or by ImageMagick from a plain 24-bit
// picture with the arguments given; either way it shows the pattern of f.
struct picture_form {
	const char *name;
	bmp_fields fields;
	std::vector<std::string> convert; // ImageMagick's arguments between source and result
	const char *refused = nullptr;	  // the start-up fails, the message saying this
};

// Runs a program to its end; its exit status, or -1.
int run(const std::vector<std::string> &argv)
{
	pid_t pid = fork();
	if (pid == 0) {
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(127);
	}
	int status = 0;
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

bmp_fields board_of(uint16_t bits, uint32_t header)
{
	bmp_fields f;
	f.width = f.height = 300;
	f.bits = bits;
	f.header = header;
	return f;
}

std::vector<picture_form> picture_forms()
{
	bmp_fields fourty = board_of(24, 40);
	fourty.table.clear();
	for (uint32_t i = 0; i < 40; i++)
		fourty.table.push_back(i * 0x06fb25 & 0xffffff);
	bmp_fields black_and_white = board_of(24, 40);
	black_and_white.table = { 0x000000, 0xffffff };
	bmp_fields alpha = board_of(32, 124);
	alpha.compression = 3;
	alpha.alpha_mask = 0xff000000;
	alpha.fourth_byte = 0x80;
	bmp_fields fourth_byte = board_of(32, 40);
	fourth_byte.fourth_byte = 0x80;
	// Colours that 4 bits a channel hold exactly.
	bmp_fields fourths = board_of(24, 40);
	fourths.table = { 0x000000, 0xffffff, 0xff8800, 0x1133cc, 0x77ee22, 0xaa5599 };
	bmp_fields top_down = board_of(8, 124);
	top_down.height = -300;
	top_down.colours_used = 16;
	return {
		// As GIMP writes indexed pictures: a V5 header.
		{ "v5_16_colours", board_of(4, 124), {} },
		{ "v5_256_colours", board_of(8, 124), {} },
		{ "v5_16_of_256_colours_top_down", top_down, {} },
		{ "v4_2_colours", board_of(1, 108), {} },
		{ "os2_16_colours", board_of(4, 12), {} },
		{ "os2_24_bits", board_of(24, 12), {} },
		{ "v5_32_bits_alpha_mask", alpha, {} },
		{ "32_bits_fourth_byte_set", fourth_byte, {} },
		{ "imagemagick_colors_16", board_of(24, 40), { "-colors", "16" } },
		{ "imagemagick_monochrome", black_and_white, { "-monochrome" } },
		{ "imagemagick_palette_uncompressed",
		  fourty,
		  { "-type", "Palette", "-compress", "None" } },
		{ "imagemagick_os2_palette", board_of(24, 40), { "-type", "Palette", "BMP2:" } },
		{ "imagemagick_os2_24_bits", board_of(24, 40), { "BMP2:" } },
		// 4-4-4 masks, which SDL 2 has no pixel format for.
		{ "imagemagick_argb4444",
		  fourths,
		  { "-alpha", "set", "-define", "bmp:subtype=ARGB4444" } },
		// Run-length coded unless told otherwise: refused, saying how to save it.
		{ "imagemagick_palette",
		  fourty,
		  { "-type", "Palette" },
		  "pics/board.bmp is run-length coded (RLE8), which SDL 1.2 does not read: save it "
		  "uncompressed "
		  "(ImageMagick: -compress None; GIMP: untick Run-Length Encoded)\n" },
	};
}

class board_picture : public session, public ::testing::WithParamInterface<picture_form> {};

TEST_P(board_picture, shows_its_true_colours)
{
	const picture_form &c = GetParam();
	const std::string board_path = scratch(board);
	write(board_path, fixtures::text(fixtures::bmp(c.fields)));
	if (!c.convert.empty()) {
		const std::string convert = QUORIN_E2E_CONVERT;
		const std::string source = scratch("source.bmp");
		fs::rename(board_path, source);
		std::vector<std::string> argv = { convert, source };
		argv.insert(argv.end(), c.convert.begin(), c.convert.end());
		if (argv.back().back() == ':')
			argv.back() += board_path; // a format prefix names the result
		else
			argv.push_back(board_path);
		ASSERT_EQ(run(argv), 0) << "convert failed";
	}
	if (c.refused) {
		expect_leak_check(false);
		start();
		EXPECT_EQ(wait_exit(), 1);
		EXPECT_EQ(out(), std::string("Err de chargement : ") + c.refused);
		return;
	}
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	EXPECT_TRUE(shows(row_local, "14:30:00"));

	// Outside what the clock draws over it, the window is the picture.
	const rect drawn[] = { row_local, row_fast, row_alarm, indicator };
	image got = grab({ 0, 0, 300, 300 });
	int wrong = 0;
	std::string first;
	for (int y = 0; y < 300; y++) {
		for (int x = 0; x < 300; x++) {
			bool over = false;
			for (const rect &r : drawn)
				over = over ||
				       (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
			const uint32_t want = fixtures::bmp_colour(c.fields, x, y);
			if (!over && got.at(x, y) != want && wrong++ == 0) {
				std::ostringstream o;
				o << "(" << x << ", " << y << ") is " << std::hex << got.at(x, y)
				  << ", want " << want;
				first = o.str();
			}
		}
	}
	EXPECT_EQ(wrong, 0) << "first " << first;
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Board, board_picture, ::testing::ValuesIn(picture_forms()),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
