// Damaged data files: each start-up ends with the message of the file it concerns,
// never with a crash, a hang or a burst of memory; a damaged icon is ignored.
#include "harness.h"

#include <SDL_ttf.h>

#include <sys/resource.h>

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
};

// Little-endian and big-endian fields, appended.
void le(std::string &s, uint64_t v, int bytes)
{
	for (int i = 0; i < bytes; i++)
		s += static_cast<char>(v >> (8 * i) & 0xff);
}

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

// A short tone as a RIFF/WAVE file; each field can be set out of range alone.
struct wav_fields {
	uint16_t format = 1; // PCM
	uint16_t channels = 1;
	uint32_t rate = 8000;
	uint16_t bits = 16;
	uint32_t fmt_size = 16;
	int64_t data_claim = -1; // the data chunk's stated length; -1: its real one
	bool data_first = false;
	bool no_data = false;
};

std::string wav(const wav_fields &f)
{
	std::string samples;
	for (int i = 0; i < 800; i++)
		le(samples, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.35))), 2);
	std::string fmt = "fmt ";
	le(fmt, f.fmt_size, 4);
	std::string body;
	le(body, f.format, 2);
	le(body, f.channels, 2);
	le(body, f.rate, 4);
	le(body, static_cast<uint64_t>(f.rate) * f.channels * f.bits / 8, 4);
	le(body, f.channels * f.bits / 8, 2);
	le(body, f.bits, 2);
	body.resize(f.fmt_size, '\0');
	fmt += body;
	std::string data = "data";
	le(data, f.data_claim < 0 ? samples.size() : static_cast<uint64_t>(f.data_claim), 4);
	data += samples;
	std::string chunks = f.no_data ? fmt : f.data_first ? data + fmt : fmt + data;
	std::string out = "RIFF";
	le(out, 4 + chunks.size(), 4);
	return out + "WAVE" + chunks;
}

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

// A small BMP with a plain BITMAPINFOHEADER; each field can be set out of range
// alone. Pixel bytes are as many as the rows need, unless pixel_bytes says.
struct bmp_fields {
	int32_t width = 8, height = 8;
	uint16_t bits = 24;
	uint32_t compression = 0;
	uint32_t colours = 0;	  // the header's palette count; 0: 1 << bits
	int64_t pixel_bytes = -1; // pixel bytes written
	int64_t pixels_at = -1;	  // the header's pixel offset; -1: right after the palette
	std::string rle;	  // run-length data in place of rows
};

std::string bmp(const bmp_fields &f)
{
	uint32_t palette = f.bits <= 8 ? (f.colours ? f.colours : 1u << f.bits) : 0;
	uint32_t offset = 14 + 40 + 4 * palette;
	std::string pixels = f.rle;
	if (f.rle.empty()) {
		int64_t width = std::abs(static_cast<int64_t>(f.width));
		int64_t row = (width * f.bits + 31) / 32 * 4;
		int64_t rows = std::abs(static_cast<int64_t>(f.height));
		int64_t n = f.pixel_bytes >= 0 ? f.pixel_bytes : row * rows;
		for (int64_t i = 0; i < n; i++)
			pixels += static_cast<char>(i * 37 & 0xff);
	}
	std::string out = "BM";
	le(out, offset + pixels.size(), 4);
	le(out, 0, 4);
	le(out, f.pixels_at >= 0 ? static_cast<uint64_t>(f.pixels_at) : offset, 4);
	le(out, 40, 4);
	le(out, static_cast<uint32_t>(f.width), 4);
	le(out, static_cast<uint32_t>(f.height), 4);
	le(out, 1, 2);
	le(out, f.bits, 2);
	le(out, f.compression, 4);
	le(out, pixels.size(), 4);
	le(out, 2835, 4);
	le(out, 2835, 4);
	le(out, f.colours, 4);
	le(out, 0, 4);
	for (uint32_t i = 0; i < palette; i++)
		le(out, i * 0x010101 & 0xffffff, 4);
	return out + pixels;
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
	be(hhea, 800, 2);		       // ascender
	be(hhea, static_cast<uint16_t>(-200), 2); // descender
	zeros(hhea, 2 * 5); // line gap, widest advance, bearings, extent
	be(hhea, 1, 2);	    // caret upright
	zeros(hhea, 2 * 7); // caret run and offset, reserved, metric format
	be(hhea, 1, 2);	    // horizontal metrics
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
		{ "cmap", cmap }, { "glyf", "" },   { "head", head }, { "hhea", hhea }, { "hmtx", hmtx },
		{ "loca", loca }, { "maxp", maxp }, { "name", name }, { "post", post },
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

maker with_wav(void (*change)(wav_fields &))
{
	return [change](const std::string &path) {
		wav_fields f;
		change(f);
		write(path, wav(f));
	};
}

maker with_bmp(void (*change)(bmp_fields &))
{
	return [change](const std::string &path) {
		bmp_fields f;
		change(f);
		write(path, bmp(f));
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
		{ "float", with_wav([](wav_fields &f) { f.format = 3; f.bits = 32; }) },
		{ "adpcm", with_wav([](wav_fields &f) { f.format = 2; f.bits = 4; }) },
		{ "fmt_chunk_14_bytes", with_wav([](wav_fields &f) { f.fmt_size = 14; }) },
		{ "data_before_fmt", with_wav([](wav_fields &f) { f.data_first = true; }) },
		{ "no_data_chunk", with_wav([](wav_fields &f) { f.no_data = true; }) },
		{ "data_length_past_end", with_wav([](wav_fields &f) { f.data_claim = 0x7fffffff; }) },
		{ "data_length_0", with_wav([](wav_fields &f) { f.data_claim = 0; }) },
	};
}

std::vector<damage> bmp_damages()
{
	return {
		{ "well_formed_24_bits", with_bmp([](bmp_fields &) {}), true },
		{ "well_formed_256_colours", with_bmp([](bmp_fields &f) { f.bits = 8; f.colours = 256; }), true },
		{ "empty", bytes("") },
		{ "text", bytes("This is not a picture.\n") },
		{ "truncated_header", first_bytes(30) },
		{ "truncated_data", first_half() },
		{ "png_renamed", bytes(std::string(png_bytes, sizeof png_bytes - 1)) },
		{ "folder", folder() },
		// About a hundred bytes that declare four gigabytes of pixels.
		{ "size_16383x65535", with_bmp([](bmp_fields &f) { f.width = 16383; f.height = 65535; f.pixel_bytes = 46; }) },
		{ "height_int_min", with_bmp([](bmp_fields &f) { f.height = INT_MIN; f.pixel_bytes = 64; }) },
		{ "width_int_min", with_bmp([](bmp_fields &f) { f.width = INT_MIN; f.pixel_bytes = 64; }) },
		{ "width_0", with_bmp([](bmp_fields &f) { f.width = 0; }) },
		{ "height_0", with_bmp([](bmp_fields &f) { f.height = 0; }) },
		{ "palette_count_1000", with_bmp([](bmp_fields &f) { f.bits = 8; f.colours = 1000; }) },
		{ "rle8", with_bmp([](bmp_fields &f) {
			  f.bits = 8;
			  f.compression = 1;
			  f.rle = std::string("\xff\x01\0\0\0\x01", 6); // 255 pixels, end of line, end
		  }) },
		{ "bits_12", with_bmp([](bmp_fields &f) { f.bits = 12; }) },
		{ "bitfields_at_24_bits", with_bmp([](bmp_fields &f) { f.compression = 3; }) },
		{ "rows_past_end", with_bmp([](bmp_fields &f) { f.pixel_bytes = 100; }) },
		{ "pixel_offset_past_end", with_bmp([](bmp_fields &f) { f.pixels_at = 1 << 20; }) },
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
			  EXPECT_NE(f, nullptr) << "the font without glyphs does not open: " << SDL_GetError();
			  if (f)
				  TTF_CloseFont(f);
		  } },
	};
}

std::vector<bad_file> cases()
{
	std::vector<bad_file> out;
	auto add = [&](const char *prefix, const char *file, const std::vector<damage> &damages, outcome bad) {
		for (const damage &d : damages)
			out.push_back({ std::string(prefix) + "_" + d.name, file, d.make, d.good ? outcome::runs : bad });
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

// The cap on the program's address space while it runs: above what the
// sdl12-compat build maps for its renderer's threads (about 2.6 GiB), and
// high enough that a four-gigabyte allocation still succeeds and shows in
// the resident size. Address sanitizer reserves far more and is not capped.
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
	const int status = wait_exit(milliseconds(10000));
	// The kernel keeps the largest resident size of all the processes waited
	// for so far (a program that did not end was killed and waited for); a
	// new largest one is the program's.
	rusage after{};
	getrusage(RUSAGE_CHILDREN, &after);
	if (after.ru_maxrss > before.ru_maxrss) {
		EXPECT_LT(after.ru_maxrss, most_resident_kib) << "resident size reached " << after.ru_maxrss << " KiB";
	}
	ASSERT_NE(status, -1) << "did not end (hung, or ran on with the file accepted); window shown: "
			      << ever_mapped() << ", stdout \"" << out() << "\"";
	ASSERT_LT(status, 128) << "ended by signal " << status - 128 << "; stdout \"" << out() << "\"";

	const std::string got = out();
	switch (c.result) {
	case outcome::runs:
		EXPECT_EQ(status, 0);
		EXPECT_EQ(got, "Fin de programme OK\n");
		break;
	case outcome::ring_fails:
		EXPECT_EQ(status, 1);
		EXPECT_EQ(got, "Err chargement de PhoneRing.wav");
		EXPECT_FALSE(ever_mapped()) << "a window was shown before the ring sound was loaded";
		break;
	case outcome::font_fails:
		EXPECT_EQ(status, 1);
		EXPECT_EQ(got, "disp_text / Erreur de cr\xE9" "ation de surf_text");
		EXPECT_TRUE(ever_mapped());
		break;
	case outcome::board_fails: {
		EXPECT_EQ(status, 1);
		const std::string prefix = "Err de chargement : ";
		ASSERT_GT(got.size(), prefix.size() + 1) << "stdout \"" << got << "\"";
		EXPECT_EQ(got.substr(0, prefix.size()), prefix) << "stdout \"" << got << "\"";
		EXPECT_EQ(got.find('\n'), got.size() - 1) << "stdout \"" << got << "\"";
		EXPECT_TRUE(ever_mapped()) << "the background was reported before the window opened";
		break;
	}
	}
}

INSTANTIATE_TEST_SUITE_P(BadFile, bad_data_file, ::testing::ValuesIn(cases()),
			 [](const auto &info) { return info.param.name; });

} // namespace
} // namespace e2e
