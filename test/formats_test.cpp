// The checks that keep damaged sound and picture files away from SDL's parsers.
#include "formats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

void put16(bytes &b, size_t at, uint32_t v)
{
	b[at] = v & 0xff;
	b[at + 1] = v >> 8 & 0xff;
}

void put32(bytes &b, size_t at, uint32_t v)
{
	put16(b, at, v & 0xffff);
	put16(b, at + 2, v >> 16);
}

void append_chunk(bytes &b, const char *tag, const bytes &body)
{
	b.insert(b.end(), tag, tag + 4);
	size_t at = b.size();
	b.resize(at + 4);
	put32(b, at, static_cast<uint32_t>(body.size()));
	b.insert(b.end(), body.begin(), body.end());
	if (body.size() & 1)
		b.push_back(0);
}

// Default fields with one change, for a table of cases that each alter one field.
template <typename Fields> Fields with_fields(void (*change)(Fields &))
{
	Fields f;
	change(f);
	return f;
}

struct wav_fields {
	uint32_t format = 1, channels = 1, rate = 22050, bits = 16;
	uint32_t fmt_length = 16;
	size_t samples = 64;
};

bytes make_wav(const wav_fields &f, bool data_first = false)
{
	bytes fmt(f.fmt_length);
	if (f.fmt_length >= 16) {
		put16(fmt, 0, f.format);
		put16(fmt, 2, f.channels);
		put32(fmt, 4, f.rate);
		put32(fmt, 8, f.rate * f.channels * f.bits / 8);
		put16(fmt, 12, f.channels * f.bits / 8);
		put16(fmt, 14, f.bits);
	}
	bytes wav = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' };
	append_chunk(wav, "LIST", bytes(7, 'x')); // odd length: padded
	if (data_first)
		append_chunk(wav, "data", bytes(f.samples * 2, 0x10));
	append_chunk(wav, "fmt ", fmt);
	if (!data_first)
		append_chunk(wav, "data", bytes(f.samples * 2, 0x10));
	put32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
	return wav;
}

TEST(wav_header_ok, takes_plain_pcm_and_refuses_what_sdl_cannot_convert)
{
	struct wav_case {
		const char *what;
		wav_fields fields;
		bool ok;
	};
	auto with = with_fields<wav_fields>;
	const wav_case cases[] = {
		{ "mono 16-bit 22050 Hz", {}, true },
		{ "stereo 8-bit 44100 Hz", with([](wav_fields &f) { f.channels = 2, f.bits = 8, f.rate = 44100; }), true },
		{ "4 kHz", with([](wav_fields &f) { f.rate = 4000; }), true },
		{ "192 kHz", with([](wav_fields &f) { f.rate = 192000; }), true },
		{ "fmt chunk of 18 bytes", with([](wav_fields &f) { f.fmt_length = 18; }), true },
		{ "no channels", with([](wav_fields &f) { f.channels = 0; }), false },
		{ "three channels", with([](wav_fields &f) { f.channels = 3; }), false },
		{ "rate 0", with([](wav_fields &f) { f.rate = 0; }), false },
		{ "rate 1", with([](wav_fields &f) { f.rate = 1; }), false },
		{ "rate 89", with([](wav_fields &f) { f.rate = 89; }), false },
		{ "rate 3999", with([](wav_fields &f) { f.rate = 3999; }), false },
		{ "rate 192001", with([](wav_fields &f) { f.rate = 192001; }), false },
		{ "rate 5 MHz", with([](wav_fields &f) { f.rate = 5000000; }), false },
		{ "24 bits", with([](wav_fields &f) { f.bits = 24; }), false },
		{ "0 bits", with([](wav_fields &f) { f.bits = 0; }), false },
		{ "ADPCM", with([](wav_fields &f) { f.format = 2; }), false },
		{ "float", with([](wav_fields &f) { f.format = 3; }), false },
		{ "short fmt chunk", with([](wav_fields &f) { f.fmt_length = 14; }), false },
		{ "no samples", with([](wav_fields &f) { f.samples = 0; }), false },
	};
	for (const wav_case &c : cases) {
		bytes wav = make_wav(c.fields);
		EXPECT_EQ(wav_header_ok(wav.data(), wav.size()), c.ok) << c.what;
	}
}

TEST(wav_header_ok, refuses_damaged_files)
{
	bytes good = make_wav({});
	ASSERT_TRUE(wav_header_ok(good.data(), good.size()));

	for (size_t cut = 0; cut < good.size(); cut++)
		EXPECT_FALSE(wav_header_ok(good.data(), cut)) << "cut at " << cut;

	bytes data_first = make_wav({}, true);
	EXPECT_FALSE(wav_header_ok(data_first.data(), data_first.size())) << "data before fmt";

	bytes huge_chunk = good;
	put32(huge_chunk, 12 + 4, 0xfffffff0); // the LIST chunk's length
	EXPECT_FALSE(wav_header_ok(huge_chunk.data(), huge_chunk.size())) << "chunk past the end";

	bytes aiff = good;
	std::copy_n("FORM", 4, aiff.begin());
	EXPECT_FALSE(wav_header_ok(aiff.data(), aiff.size())) << "another format";

	const std::string text = "RIFF is a container; this is text.\n";
	EXPECT_FALSE(wav_header_ok(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
}

struct bmp_fields {
	int32_t width = 30, height = 20;
	uint32_t bits = 24, compression = 0, colours_used = 0;
	size_t cut = 0; // bytes missing from the end
};

bytes make_bmp(const bmp_fields &f)
{
	int64_t rows = f.height < 0 ? -static_cast<int64_t>(f.height) : f.height;
	int64_t row = (static_cast<int64_t>(f.width) * f.bits + 31) / 32 * 4;
	size_t palette = f.bits <= 8 ? 4u << f.bits : 0;
	size_t pixels_at = 14 + 40 + palette;
	// A declared size too large to hold gets a token of pixel data.
	bytes b(pixels_at + (row > 0 && row * rows < (1 << 24) ? row * rows : 16), 0x55);
	b[0] = 'B';
	b[1] = 'M';
	put32(b, 2, static_cast<uint32_t>(b.size()));
	put32(b, 6, 0);
	put32(b, 10, static_cast<uint32_t>(pixels_at));
	put32(b, 14, 40);
	put32(b, 18, static_cast<uint32_t>(f.width));
	put32(b, 22, static_cast<uint32_t>(f.height));
	put16(b, 26, 1);
	put16(b, 28, f.bits);
	put32(b, 30, f.compression);
	put32(b, 34, 0);
	put32(b, 38, 2835);
	put32(b, 42, 2835);
	put32(b, 46, f.colours_used);
	put32(b, 50, 0);
	b.resize(b.size() - f.cut);
	return b;
}

TEST(bmp_header_ok, takes_plain_pictures_and_refuses_wild_sizes)
{
	struct bmp_case {
		const char *what;
		bmp_fields fields;
		bool ok;
	};
	auto with = with_fields<bmp_fields>;
	const bmp_case cases[] = {
		{ "24-bit 30 x 20", {}, true },
		{ "window-sized", with([](bmp_fields &f) { f.width = 300, f.height = 300; }), true },
		{ "top-down rows", with([](bmp_fields &f) { f.height = -20; }), true },
		{ "8-bit palette", with([](bmp_fields &f) { f.bits = 8, f.colours_used = 256; }), true },
		{ "1-bit", with([](bmp_fields &f) { f.bits = 1; }), true },
		{ "32-bit with masks", with([](bmp_fields &f) { f.bits = 32, f.compression = 3; }), true },
		{ "16383 x 65535 in a small file", with([](bmp_fields &f) { f.width = 16383, f.height = 65535; }), false },
		{ "height INT_MIN", with([](bmp_fields &f) { f.height = INT32_MIN; }), false },
		{ "width 0", with([](bmp_fields &f) { f.width = 0; }), false },
		{ "negative width", with([](bmp_fields &f) { f.width = -30; }), false },
		{ "height 0", with([](bmp_fields &f) { f.height = 0; }), false },
		{ "one pixel row missing", with([](bmp_fields &f) { f.cut = 1; }), false },
		{ "12 bits", with([](bmp_fields &f) { f.bits = 12; }), false },
		{ "run-length coded", with([](bmp_fields &f) { f.bits = 8, f.compression = 1; }), false },
		{ "more colours than the palette", with([](bmp_fields &f) { f.bits = 8, f.colours_used = 257; }), false },
		{ "masks on 24 bits", with([](bmp_fields &f) { f.compression = 3; }), false },
	};
	for (const bmp_case &c : cases) {
		bytes bmp = make_bmp(c.fields);
		EXPECT_EQ(bmp_header_ok(bmp.data(), bmp.size()), c.ok) << c.what;
	}
}

TEST(bmp_header_ok, refuses_truncated_headers_and_other_formats)
{
	bytes good = make_bmp({});
	for (size_t cut = 0; cut < 14 + 40; cut++)
		EXPECT_FALSE(bmp_header_ok(good.data(), cut)) << "cut at " << cut;

	bytes png = good;
	png[0] = 0x89;
	png[1] = 'P';
	EXPECT_FALSE(bmp_header_ok(png.data(), png.size()));

	bytes past_end = good;
	put32(past_end, 10, static_cast<uint32_t>(good.size() + 1)); // pixels start past the end
	EXPECT_FALSE(bmp_header_ok(past_end.data(), past_end.size()));
}

// The shipped data tree passes its own checks.
TEST(data_files, pass_the_checks)
{
	bytes data;
	ASSERT_TRUE(read_data_file(QUORIN_DATA "/sound/PhoneRing.wav", 32 << 20, data));
	EXPECT_TRUE(wav_header_ok(data.data(), data.size()));
	for (const char *picture : { QUORIN_DATA "/pics/board.bmp", QUORIN_DATA "/pics/icone.bmp" }) {
		ASSERT_TRUE(read_data_file(picture, 64 << 20, data)) << picture;
		EXPECT_TRUE(bmp_header_ok(data.data(), data.size())) << picture;
	}
	EXPECT_FALSE(read_data_file(QUORIN_DATA "/sound", 32 << 20, data)) << "a folder";
	EXPECT_FALSE(read_data_file(QUORIN_DATA "/sound/PhoneRing.wav", 100, data)) << "over the limit";
}

} // namespace
