// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// What the clock accepts as a ring sound or a picture, checked before a library parses it.
#include "formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

uint32_t le32(const unsigned char *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool tag_is(const unsigned char *p, const char *tag)
{
	return memcmp(p, tag, 4) == 0;
}

void put32(unsigned char *p, uint32_t v)
{
	p[0] = v & 0xff;
	p[1] = v >> 8 & 0xff;
	p[2] = v >> 16 & 0xff;
	p[3] = v >> 24 & 0xff;
}

// "1, 4, 8 or 16": values as a refusal lists them.
std::string either(const std::vector<unsigned> &values)
{
	std::string text;
	for (size_t i = 0; i < values.size(); i++) {
		if (i > 0)
			text += i + 1 == values.size() ? " or " : ", ";
		text += std::to_string(values[i]);
	}
	return text;
}

// "has 12 bits per pixel: save it with 1, 4, 8, 16, 24 or 32"
std::string has_but(unsigned value, const char *what, const std::string &allowed)
{
	return "has " + std::to_string(value) + " " + what + ": save it with " + allowed;
}

} // namespace

bool read_data_file(const char *path, size_t max_size, std::vector<unsigned char> &data)
{
	data.clear();
	FILE *f = fopen(path, "rb");
	if (!f)
		return false; // errno set by fopen
	// One buffer of the file's size: a buffer grown step by step leaves the
	// steps it outgrew in the heap, resident for the rest of the run.
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
	    static_cast<uint64_t>(st.st_size) <= max_size)
		data.reserve(static_cast<size_t>(st.st_size));
	unsigned char buf[65536];
	size_t n;
	bool ok = true;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
		if (data.size() + n > max_size) {
			ok = false;
			break;
		}
		data.insert(data.end(), buf, buf + n);
	}
	int error = 0;
	if (!ok)
		error = EFBIG;
	else if (ferror(f))
		error = errno ? errno : EIO;
	fclose(f);
	errno = error;
	return error == 0;
}

namespace {

// The ring's rules, which the check and its refusals read.
constexpr uint16_t wav_pcm = 1;
constexpr uint32_t pcm_fmt_length = 16;
constexpr unsigned ring_channels[] = { 1, 2 };
constexpr unsigned ring_bits[] = { 8, 16 };
constexpr uint32_t lowest_rate = 4000, highest_rate = 192000;
// What the mixer makes of the longest ring is bounded before it is made:
// 3 minutes at 44100 Hz, 16-bit stereo, is some 30 MiB.
constexpr uint32_t longest_ring_seconds = 180;

// The plain form's header: RIFF, fmt and data.
constexpr size_t plain_wav_header = 12 + 8 + pcm_fmt_length + 8;

template <size_t n> bool one_of(unsigned value, const unsigned (&allowed)[n])
{
	return std::find(allowed, allowed + n, value) != allowed + n;
}

template <size_t n> std::string either(const unsigned (&allowed)[n])
{
	return either(std::vector<unsigned>(allowed, allowed + n));
}

void put16(unsigned char *p, uint16_t v)
{
	p[0] = v & 0xff;
	p[1] = v >> 8 & 0xff;
}

void put_tag(unsigned char *p, const char *tag)
{
	std::copy_n(tag, 4, p);
}

unsigned frame_bytes(const wav_layout &w)
{
	return w.channels * (w.bits / 8u);
}

wav_fault read_wav_format(const unsigned char *body, uint32_t length, wav_layout &w)
{
	w.fmt_length = length;
	if (length < pcm_fmt_length)
		return wav_fault::fmt_short;
	w.format = le16(body);
	w.channels = le16(body + 2);
	w.rate = le32(body + 4);
	w.bits = le16(body + 14);
	if (w.format != wav_pcm)
		return wav_fault::not_pcm;
	if (!one_of(w.channels, ring_channels))
		return wav_fault::channels;
	if (!one_of(w.bits, ring_bits))
		return wav_fault::bits;
	if (w.rate < lowest_rate || w.rate > highest_rate)
		return wav_fault::rate;
	return wav_fault::none;
}

// Both libraries hand over the whole frames of the data chunk.
wav_fault place_samples(size_t at, uint32_t length, wav_layout &w)
{
	w.frames = length / frame_bytes(w);
	w.data_at = at;
	w.data_length = w.frames * frame_bytes(w);
	if (w.frames == 0)
		return wav_fault::no_frames;
	if (w.frames > uint64_t{ longest_ring_seconds } * w.rate)
		return wav_fault::too_long;
	return wav_fault::none;
}

std::string ring_rules()
{
	char text[200];
	snprintf(text, sizeof text,
		 "a PCM WAV of %s channels, %s bits, %" PRIu32 " to %" PRIu32
		 " Hz, at most %" PRIu32 " seconds long",
		 either(ring_channels).c_str(), either(ring_bits).c_str(), lowest_rate,
		 highest_rate, longest_ring_seconds);
	return text;
}

} // namespace

wav_layout wav_check(const unsigned char *data, size_t size)
{
	wav_layout w;
	if (size < 12 || !tag_is(data, "RIFF") || !tag_is(data + 8, "WAVE"))
		return w;
	bool have_fmt = false;
	for (size_t at = 12; at <= size && size - at >= 8;) {
		const unsigned char *chunk = data + at;
		const uint32_t length = le32(chunk + 4);
		if (length > size - at - 8) {
			w.fault = wav_fault::chunk_cut;
			return w;
		}
		if (tag_is(chunk, "fmt ")) {
			w.fault = read_wav_format(chunk + 8, length, w);
			if (w.fault != wav_fault::none)
				return w;
			have_fmt = true;
		} else if (tag_is(chunk, "data")) {
			// SDL reads the format first and the samples after it.
			w.fault =
				have_fmt ? place_samples(at + 8, length, w) : wav_fault::data_first;
			return w;
		}
		at += 8 + size_t{ length } + (length & 1);
	}
	w.fault = wav_fault::no_data;
	return w;
}

std::string wav_fault_text(const wav_layout &w)
{
	char text[300];
	switch (w.fault) {
	case wav_fault::none:
		return "is a ring the clock plays";
	case wav_fault::not_wav:
		return "is not a WAV sound: save it as " + ring_rules();
	case wav_fault::chunk_cut:
		return "has a chunk running past its end: the file is cut short";
	case wav_fault::fmt_short:
		snprintf(text, sizeof text,
			 "has an fmt chunk of %" PRIu32 " bytes, where a PCM format takes %" PRIu32
			 ": the file is damaged",
			 w.fmt_length, pcm_fmt_length);
		return text;
	case wav_fault::not_pcm:
		snprintf(text, sizeof text,
			 "holds samples of WAV format %u, not PCM (%u): save it as ",
			 static_cast<unsigned>(w.format), static_cast<unsigned>(wav_pcm));
		return text + ring_rules();
	case wav_fault::channels:
		return has_but(w.channels, "channels", either(ring_channels));
	case wav_fault::bits:
		return has_but(w.bits, "bits per sample", either(ring_bits));
	case wav_fault::rate:
		snprintf(text, sizeof text,
			 "has a rate of %" PRIu32 " Hz: save it at %" PRIu32 " to %" PRIu32 " Hz",
			 w.rate, lowest_rate, highest_rate);
		return text;
	case wav_fault::data_first:
		return "has its data chunk before its fmt chunk, where SDL reads the format first: "
		       "the file is damaged";
	case wav_fault::no_data:
		return "has no data chunk: the file holds no sound or is cut short";
	case wav_fault::no_frames:
		snprintf(text, sizeof text,
			 "has no whole frame (%u bytes) in its data chunk: the file holds no sound",
			 frame_bytes(w));
		return text;
	case wav_fault::too_long:
		snprintf(text, sizeof text,
			 "lasts more than the %" PRIu32
			 " seconds a ring may (%zu frames at %" PRIu32 " Hz): shorten it",
			 longest_ring_seconds, w.frames, w.rate);
		return text;
	case wav_fault::file_size:
		snprintf(text, sizeof text, "is larger than the %zu MiB a ring may take",
			 wav_max_file >> 20);
		return text;
	}
	return "is refused";
}

wav_plain wav_plain_form(unsigned char *data, const wav_layout &w)
{
	if (w.fault != wav_fault::none || w.data_at < plain_wav_header)
		return { 0, 0 };
	// The length rule keeps every size below 4 GiB.
	const uint32_t length = static_cast<uint32_t>(w.data_length);
	const uint16_t block = static_cast<uint16_t>(frame_bytes(w));
	unsigned char *o = data + w.data_at - plain_wav_header;
	put_tag(o, "RIFF");
	put32(o + 4, static_cast<uint32_t>(plain_wav_header - 8) + length);
	put_tag(o + 8, "WAVE");
	put_tag(o + 12, "fmt ");
	put32(o + 16, pcm_fmt_length);
	put16(o + 20, wav_pcm);
	put16(o + 22, w.channels);
	put32(o + 24, w.rate);
	put32(o + 28, w.rate * block);
	put16(o + 32, block);
	put16(o + 34, w.bits);
	put_tag(o + 36, "data");
	put32(o + 40, length);
	return { w.data_at - plain_wav_header, plain_wav_header + w.data_length };
}

namespace {

// Pictures larger than this are no window background or icon.
constexpr int64_t max_side = 16384;
constexpr int64_t max_pixels = bmp_max_square * bmp_max_square;

// The info headers read, by size: OS/2 1.x's, and Windows 3's with its later
// versions, which only add fields at the end.
constexpr char os2[] = "OS/2 1.x", windows[] = "Windows";
struct header_kind {
	uint32_t size;
	const char *name;
};

// The depths read, and where SDL reads a palette or colour masks.
struct depth {
	uint16_t bits;
	bool palette, masks;
};

// The colour masks both libraries read alike: those of a picture without
// masks, and those three masks of 0 stand for.
struct usual_masks {
	uint16_t bits;
	uint32_t masks[3];
	bool without_masks, for_zero_masks;
};

// clang-format off
constexpr header_kind header_kinds[] = {
	/* size  name */
	{  40, windows },
	{  52, windows },
	{  56, windows },
	{ 108, windows },
	{ 124, windows },
	{  12, os2 },
};

constexpr depth depths[] = {
	/* bits  palette  masks */
	{  1,    true,    false },
	{  4,    true,    false },
	{  8,    true,    false },
	{ 16,    false,   true },
	{ 24,    false,   false },
	{ 32,    false,   true },
};

constexpr usual_masks usual[] = {
	/* bits   red         green       blue          without  for 0s */
	{ 16, { 0x00007c00, 0x000003e0, 0x0000001f }, true,    false }, // 5-5-5
	{ 16, { 0x0000f800, 0x000007e0, 0x0000001f }, false,   true },  // 5-6-5
	{ 32, { 0x00ff0000, 0x0000ff00, 0x000000ff }, true,    true },  // 8-8-8
};
// clang-format on

// BMP compression methods.
constexpr uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3;

// The file header, the info header of the plain form, and where the masks
// stand after it (or inside a larger one: both SDL libraries read them from there).
constexpr size_t file_header = 14;
constexpr uint32_t plain_info = 40;
constexpr size_t masks_at = file_header + plain_info;

const header_kind *header_kind_of(uint32_t size)
{
	for (const header_kind &k : header_kinds)
		if (k.size == size)
			return &k;
	return nullptr;
}

std::string header_sizes(const char *name)
{
	std::vector<unsigned> sizes;
	for (const header_kind &k : header_kinds)
		if (k.name == name)
			sizes.push_back(k.size);
	return either(sizes);
}

const depth *depth_of(uint16_t bits)
{
	for (const depth &d : depths)
		if (d.bits == bits)
			return &d;
	return nullptr;
}

std::string depths_text(bool with_masks_only)
{
	std::vector<unsigned> bits;
	for (const depth &d : depths)
		if (d.masks || !with_masks_only)
			bits.push_back(d.bits);
	return either(bits);
}

// The usual masks at bits that qualify, or null.
const usual_masks *usual_of(uint16_t bits, bool usual_masks::*which)
{
	for (const usual_masks &u : usual)
		if (u.bits == bits && u.*which)
			return &u;
	return nullptr;
}

// The headers of either kind into b, and the palette size the file declares;
// the fault when they are cut short or of no kind read here.
bmp_fault read_bmp_headers(const unsigned char *data, size_t size, bmp_layout &b,
			   uint32_t &declared_colours)
{
	if (size < file_header + 4)
		return bmp_fault::header_cut;
	b.pixels_at = le32(data + 10);
	b.info_size = le32(data + 14);
	const unsigned char *info = data + file_header;
	declared_colours = 0;
	const header_kind *kind = header_kind_of(b.info_size);
	if (!kind)
		return bmp_fault::header_kind;
	if (size < file_header + b.info_size)
		return bmp_fault::header_cut;
	if (kind->name == os2) {
		// Sizes of 16 bits, rows bottom-up, a palette of 3-byte entries.
		b.width = le16(info + 4);
		b.height = le16(info + 6);
		b.planes = le16(info + 8);
		b.bits = le16(info + 10);
		b.entry_size = 3;
		return bmp_fault::none;
	}
	b.width = static_cast<int32_t>(le32(info + 4));
	b.height = static_cast<int32_t>(le32(info + 8));
	b.planes = le16(info + 12);
	b.bits = le16(info + 14);
	b.compression = le32(info + 16);
	declared_colours = le32(info + 32);
	b.entry_size = 4;
	return bmp_fault::none;
}

// What the header fields alone rule out.
bmp_fault check_bmp_fields(const bmp_layout &b, int64_t rows)
{
	if (b.planes != 1)
		return bmp_fault::planes;
	if (b.width < 1 || rows < 1 || b.width > max_side || rows > max_side ||
	    b.width * rows > max_pixels)
		return bmp_fault::size;
	const depth *d = depth_of(b.bits);
	if (!d)
		return bmp_fault::depth;
	if (b.compression == bi_rle8 || b.compression == bi_rle4)
		return bmp_fault::run_length;
	if (b.compression != bi_rgb && b.compression != bi_bitfields)
		return bmp_fault::compressed;
	if (b.compression == bi_bitfields && !d->masks)
		return bmp_fault::masks_depth;
	return bmp_fault::none;
}

// Where the palette and the rows lie: headers, then the masks, then the
// palette, then the rows, all inside the file.
bmp_fault place_bmp_parts(size_t size, bmp_layout &b, uint32_t declared_colours, int64_t rows)
{
	size_t headers_end = file_header + b.info_size;
	if (b.compression == bi_bitfields && headers_end < masks_at + 12)
		headers_end = masks_at + 12;
	if (depth_of(b.bits)->palette) {
		const uint32_t most = 1u << b.bits;
		if (declared_colours > most)
			return bmp_fault::palette_count;
		b.colours = declared_colours ? declared_colours : most;
	}
	b.palette_at = headers_end;
	if (b.pixels_at < b.palette_at + b.colours * b.entry_size)
		return bmp_fault::pixels_overlap;
	b.row_bytes = static_cast<uint64_t>((b.width * b.bits + 31) / 32 * 4);
	if (b.pixels_at > size || b.row_bytes * static_cast<uint64_t>(rows) > size - b.pixels_at)
		return bmp_fault::pixels_cut;
	return bmp_fault::none;
}

void read_bmp_masks(const unsigned char *data, bmp_layout &b)
{
	const usual_masks *standing_in = nullptr;
	if (b.compression == bi_bitfields) {
		for (size_t i = 0; i < 3; i++)
			b.masks[i] = le32(data + masks_at + 4 * i);
		if (!b.masks[0] && !b.masks[1] && !b.masks[2])
			standing_in = usual_of(b.bits, &usual_masks::for_zero_masks);
	} else {
		standing_in = usual_of(b.bits, &usual_masks::without_masks);
	}
	if (standing_in)
		std::copy_n(standing_in->masks, 3, b.masks);
}

// The bits of a pixel its depth leaves for the masks.
uint32_t pixel_bits(const bmp_layout &b)
{
	return b.bits == 32 ? 0xffffffffu : (1u << b.bits) - 1;
}

bool one_run(uint32_t mask)
{
	const uint32_t low = mask & (~mask + 1); // its lowest bit
	return ((mask + low) & mask) == 0;
}

// A mask that no picture tool writes, and no pixel format can follow: one
// past the pixel, one in pieces, or two that share bits.
bool masks_damaged(const bmp_layout &b)
{
	if (b.compression != bi_bitfields)
		return false;
	for (uint32_t mask : b.masks) {
		if ((mask & ~pixel_bits(b)) || !one_run(mask))
			return true;
	}
	return (b.masks[0] & b.masks[1]) || (b.masks[0] & b.masks[2]) || (b.masks[1] & b.masks[2]);
}

// Where a mask's bits start, and how many there are; 0 and 0 for none.
void mask_run(uint32_t mask, unsigned &shift, unsigned &width)
{
	shift = width = 0;
	if (!mask)
		return;
	while (!(mask >> shift & 1))
		shift++;
	while (shift + width < 32 && mask >> (shift + width) & 1)
		width++;
}

// A channel of width bits widened to 8 by repeating its bits, so that the
// brightest value of any width is 255; a wider one keeps its top 8 bits.
unsigned char widen(uint32_t value, unsigned width)
{
	if (width == 0)
		return 0;
	if (width >= 8)
		return static_cast<unsigned char>(value >> (width - 8));
	uint32_t out = 0;
	unsigned filled = 0;
	while (filled < 8) {
		out = out << width | value;
		filled += width;
	}
	return static_cast<unsigned char>(out >> (filled - 8));
}

// The rows of a picture with masks as 24-bit rows, in the order they are stored.
void rows_at_24_bits(const unsigned char *data, const bmp_layout &b, int64_t rows,
		     uint64_t out_row_bytes, unsigned char *out)
{
	// Each channel's bits brought down to at most 8 and looked up widened,
	// a table of each rather than a loop for each pixel.
	unsigned down[3];
	uint32_t mask[3];
	unsigned char widened[3][256];
	for (int i = 0; i < 3; i++) {
		mask[i] = b.masks[i];
		unsigned shift, width;
		mask_run(b.masks[i], shift, width);
		const unsigned kept = width > 8 ? 8 : width;
		down[i] = shift + width - kept;
		for (uint32_t v = 0; v < 256; v++)
			widened[i][v] = widen(v << (width - kept), width);
	}
	const unsigned bytes = b.bits / 8u;
	for (int64_t y = 0; y < rows; y++) {
		const unsigned char *in =
			data + b.pixels_at + static_cast<uint64_t>(y) * b.row_bytes;
		unsigned char *o = out + static_cast<uint64_t>(y) * out_row_bytes;
		for (int64_t x = 0; x < b.width; x++, in += bytes, o += 3) {
			const uint32_t pixel = bytes == 4 ? le32(in) : le16(in);
			o[0] = widened[2][(pixel & mask[2]) >> down[2]];
			o[1] = widened[1][(pixel & mask[1]) >> down[1]];
			o[2] = widened[0][(pixel & mask[0]) >> down[0]];
		}
	}
}

// sdl12-compat refuses a picture with a pixel past a short palette;
// classic SDL shows whatever its palette holds there.
bool colour_past_palette(const unsigned char *data, const bmp_layout &b, int64_t rows)
{
	if (!depth_of(b.bits)->palette || b.colours >= (1u << b.bits))
		return false;
	const unsigned mask = (1u << b.bits) - 1;
	for (int64_t y = 0; y < rows; y++) {
		const unsigned char *row =
			data + b.pixels_at + static_cast<uint64_t>(y) * b.row_bytes;
		for (int64_t x = 0; x < b.width; x++) {
			const int64_t bit = x * b.bits;
			unsigned index = row[bit / 8] >> (8 - b.bits - bit % 8) & mask;
			if (index >= b.colours)
				return true;
		}
	}
	return false;
}

} // namespace

bmp_layout bmp_check(const unsigned char *data, size_t size)
{
	bmp_layout b;
	b.fault = bmp_fault::not_bmp;
	if (size < 2 || data[0] != 'B' || data[1] != 'M')
		return b;
	uint32_t declared_colours = 0;
	b.fault = read_bmp_headers(data, size, b, declared_colours);
	if (b.fault != bmp_fault::none)
		return b;
	const int64_t rows = b.height < 0 ? -b.height : b.height;
	b.fault = check_bmp_fields(b, rows);
	if (b.fault != bmp_fault::none)
		return b;
	b.fault = place_bmp_parts(size, b, declared_colours, rows);
	if (b.fault != bmp_fault::none)
		return b;
	// Inside the file now that the rows start after them.
	read_bmp_masks(data, b);
	if (masks_damaged(b))
		b.fault = bmp_fault::masks_damaged;
	else if (colour_past_palette(data, b, rows))
		b.fault = bmp_fault::colour_past_palette;
	return b;
}

std::string bmp_fault_text(const bmp_layout &b)
{
	char text[400];
	const int64_t rows = b.height < 0 ? -b.height : b.height;
	switch (b.fault) {
	case bmp_fault::none:
		return "is a picture the clock reads";
	case bmp_fault::file_size:
		snprintf(text, sizeof text,
			 "is larger than the %zu MiB and %zu KiB a picture of at most %" PRId64
			 " x %" PRId64 " pixels needs",
			 bmp_max_file >> 20, bmp_max_file >> 10 & 1023, bmp_max_square,
			 bmp_max_square);
		return text;
	case bmp_fault::not_bmp:
		return "is not a BMP picture: save it as BMP, uncompressed";
	case bmp_fault::header_cut:
		return "ends inside its BMP headers: the file is cut short";
	case bmp_fault::header_kind:
		snprintf(text, sizeof text,
			 "has a BMP info header of %" PRIu32
			 " bytes, of no kind read here: "
			 "save it as a %s BMP (a header of %s bytes) or an %s one (%s bytes)",
			 b.info_size, windows, header_sizes(windows).c_str(), os2,
			 header_sizes(os2).c_str());
		return text;
	case bmp_fault::planes:
		snprintf(text, sizeof text,
			 "has %u colour planes where a BMP has 1: the file is damaged",
			 static_cast<unsigned>(b.planes));
		return text;
	case bmp_fault::size:
		snprintf(text, sizeof text,
			 "is %" PRId64 " x %" PRId64 " pixels: a picture must have 1 to %" PRId64
			 " pixels on a side and at most %" PRId64 " x %" PRId64 " in all",
			 b.width, rows, max_side, bmp_max_square, bmp_max_square);
		return text;
	case bmp_fault::depth:
		return has_but(b.bits, "bits per pixel", depths_text(false));
	case bmp_fault::run_length:
		snprintf(text, sizeof text,
			 "is run-length coded (RLE%d), which SDL 1.2 does not read: "
			 "save it uncompressed "
			 "(ImageMagick: -compress None; GIMP: untick Run-Length Encoded)",
			 b.compression == bi_rle8 ? 8 : 4);
		return text;
	case bmp_fault::compressed:
		snprintf(text, sizeof text,
			 "is compressed (BMP compression method %" PRIu32
			 "), which SDL 1.2 does not read: save it uncompressed",
			 b.compression);
		return text;
	case bmp_fault::masks_depth:
		snprintf(text, sizeof text,
			 "has colour masks at %u bits per pixel, "
			 "where SDL reads them only at %s: "
			 "save it uncompressed without masks",
			 static_cast<unsigned>(b.bits), depths_text(true).c_str());
		return text;
	case bmp_fault::masks_damaged: {
		static const char *const channel[3] = { "red", "green", "blue" };
		for (int i = 0; i < 3; i++) {
			const uint32_t mask = b.masks[i];
			const char *what = mask & ~pixel_bits(b) ? "past the pixel's bits"
					   : !one_run(mask)	 ? "with a gap in its bits"
								 : nullptr;
			for (int j = i + 1; j < 3 && !what; j++) {
				if (mask & b.masks[j]) {
					snprintf(text, sizeof text,
						 "has %s and %s colour masks that share bits "
						 "(0x%08" PRIx32 " and 0x%08" PRIx32
						 "): the file is damaged",
						 channel[i], channel[j], mask, b.masks[j]);
					return text;
				}
			}
			if (what) {
				snprintf(text, sizeof text,
					 "has a %s colour mask %s (0x%08" PRIx32
					 " at %u bits per pixel): the file is damaged",
					 channel[i], what, mask, static_cast<unsigned>(b.bits));
				return text;
			}
		}
		return "has damaged colour masks";
	}
	case bmp_fault::palette_count:
		snprintf(text, sizeof text,
			 "declares more palette colours than its %u-bit pixels "
			 "can tell apart (%u): the file is damaged",
			 static_cast<unsigned>(b.bits), 1u << b.bits);
		return text;
	case bmp_fault::pixels_overlap:
		snprintf(text, sizeof text,
			 "has its pixel rows start at byte %zu, inside its headers or palette: "
			 "the file is damaged",
			 b.pixels_at);
		return text;
	case bmp_fault::pixels_cut:
		snprintf(text, sizeof text,
			 "is too short for its %" PRId64 " x %" PRId64
			 " pixels at %u bits (%" PRIu64
			 " bytes of rows from byte %zu): the file is cut short",
			 b.width, rows, static_cast<unsigned>(b.bits),
			 b.row_bytes * static_cast<uint64_t>(rows), b.pixels_at);
		return text;
	case bmp_fault::colour_past_palette:
		snprintf(text, sizeof text,
			 "has pixels of colours past the %" PRIu32
			 " of its palette: the file is damaged",
			 b.colours);
		return text;
	}
	return "is refused";
}

uint16_t bmp_plain_bits(const bmp_layout &b)
{
	const depth *d = depth_of(b.bits);
	if (!d || !d->masks)
		return b.bits;
	for (const usual_masks &u : usual)
		if (u.bits == b.bits && std::equal(u.masks, u.masks + 3, b.masks))
			return b.bits;
	return 24;
}

bool bmp_plain_form(const unsigned char *data, size_t size, const bmp_layout &b,
		    std::vector<unsigned char> &out)
{
	(void)size; // bmp_check has bounded every part by it
	const bool has_masks = b.compression == bi_bitfields;
	const uint16_t bits = bmp_plain_bits(b);
	// Classic SDL reads a 32-bit picture's fourth byte as nothing, sdl12-compat
	// as alpha unless it is 0 throughout; with masks both read it as nothing.
	if (b.info_size == plain_info &&
	    b.pixels_at == masks_at + (has_masks ? 12 : 0) + 4 * size_t{ b.colours } &&
	    (b.bits != 32 || has_masks) && bits == b.bits)
		return false;

	const bool masks = depth_of(bits)->masks;
	const size_t pixels_at = masks_at + (masks ? 12 : 0) + 4 * size_t{ b.colours };
	const int64_t rows = b.height < 0 ? -b.height : b.height;
	const uint64_t row_bytes = bits == b.bits
					   ? b.row_bytes
					   : static_cast<uint64_t>((b.width * bits + 31) / 32 * 4);
	const size_t pixel_bytes = static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
	out.assign(pixels_at + pixel_bytes, 0);
	unsigned char *o = out.data();
	const unsigned char *info = data + file_header;
	o[0] = 'B';
	o[1] = 'M';
	put32(o + 2, static_cast<uint32_t>(out.size()));
	put32(o + 10, static_cast<uint32_t>(pixels_at));
	put32(o + 14, plain_info);
	put32(o + 18, static_cast<uint32_t>(b.width));
	put32(o + 22, static_cast<uint32_t>(b.height));
	o[26] = 1;
	o[28] = static_cast<unsigned char>(bits);
	put32(o + 30, masks ? bi_bitfields : bi_rgb);
	put32(o + 34, static_cast<uint32_t>(pixel_bytes));
	if (header_kind_of(b.info_size)->name == windows)
		memcpy(o + 38, info + 24, 8); // pixels per metre
	put32(o + 46, b.colours);
	unsigned char *p = o + masks_at;
	if (masks) {
		for (uint32_t mask : b.masks) {
			put32(p, mask);
			p += 4;
		}
	}
	for (uint32_t i = 0; i < b.colours; i++) {
		memcpy(p, data + b.palette_at + i * b.entry_size, 3);
		p += 4; // the fourth byte stays 0
	}
	if (bits == b.bits)
		memcpy(p, data + b.pixels_at, pixel_bytes);
	else
		rows_at_24_bits(data, b, rows, row_bytes, p);
	return true;
}
