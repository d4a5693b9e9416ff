// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// What the clock accepts as a ring sound or a picture, checked before a library parses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a whole data file of at most max_size bytes; false when it cannot,
// with errno saying why (EFBIG for a file larger than max_size).
bool read_data_file(const char *path, size_t max_size, std::vector<unsigned char> &data);

// The largest ring file read.
constexpr size_t wav_max_file = size_t{ 32 } << 20;

// Why a ring is refused. Each refusal keeps away a file that SDL's audio
// converter cannot take, that the mixer would make into more than a ring
// needs, or that SDL does not read at all.
enum class wav_fault {
	none,
	not_wav,    // no RIFF/WAVE at the start
	chunk_cut,  // a chunk past the end of the file
	fmt_short,  // an fmt chunk too short for a PCM format
	not_pcm,    // samples compressed or in floating point
	channels,   // other than 1 or 2 channels
	bits,	    // other than 8 or 16 bits per sample
	rate,	    // below 4 kHz or above 192 kHz
	data_first, // the data chunk before the fmt chunk
	no_data,    // no data chunk
	no_frames,  // a data chunk without one whole frame
	too_long,   // longer than 3 minutes
	file_size,  // larger than wav_max_file, as read_data_file finds
};

// A ring's format as its fmt chunk gives it, and where its samples lie.
struct wav_layout {
	wav_fault fault = wav_fault::not_wav;
	uint16_t format = 0, channels = 0, bits = 0;
	uint32_t rate = 0;
	uint32_t fmt_length = 0;
	size_t data_at = 0;	// the first sample, past the data chunk's header
	size_t data_length = 0; // the data chunk's whole frames, in bytes
	size_t frames = 0;
};

// Reads the chunks of the RIFF/WAVE file in data up to its samples; fault
// says whether and why it is refused.
wav_layout wav_check(const unsigned char *data, size_t size);

// For a refused ring: what is wrong and what would be read, as a sentence
// that follows the file's name ("has 3 channels: ...").
std::string wav_fault_text(const wav_layout &w);

// The two SDL 1.2 libraries read a WAV alike only in one form: a 44-byte
// header (RIFF, a 16-byte PCM fmt chunk, data), then the samples. Classic
// SDL takes no chunk but LIST and fact before fmt and pads no chunk of odd
// length; sdl12-compat does both. Writes that header over the 44 bytes
// before the samples of a ring wav_check accepted, where its fmt chunk and
// any chunks before the samples always lie, and returns where the plain
// file starts in data and its length; the samples stay where they are.
// For a refused ring, {0, 0} and data left alone.
struct wav_plain {
	size_t at, size;
};
wav_plain wav_plain_form(unsigned char *data, const wav_layout &w);

// The largest picture read: at most 4096 x 4096 pixels of at most 4 bytes,
// and room for its headers and palette.
constexpr int64_t bmp_max_square = 4096;
constexpr size_t bmp_max_file = size_t{ bmp_max_square * bmp_max_square * 4 } + 65536;

// Why a picture is refused. Each refusal keeps away a file that SDL would
// read into far more memory than the file holds, read differently on the
// two SDL 1.2 libraries, or not read at all.
enum class bmp_fault {
	none,
	not_bmp,	     // no "BM" at the start
	header_cut,	     // the file ends inside its headers
	header_kind,	     // an info header of a size no known kind has
	planes,		     // other than one colour plane
	size,		     // no pixels, or more than a window picture needs
	depth,		     // other than 1, 4, 8, 16, 24 or 32 bits per pixel
	run_length,	     // RLE8 or RLE4
	compressed,	     // any other compression
	masks_depth,	     // colour masks below 16 bits or at 24
	masks_damaged,	     // a mask past the pixel's bits, with a gap, or sharing bits
	palette_count,	     // more palette colours than the pixels can tell apart
	pixels_overlap,	     // pixel rows starting inside the headers or the palette
	pixels_cut,	     // pixel rows past the end of the file
	colour_past_palette, // a pixel of a colour the palette does not have
	file_size,	     // larger than bmp_max_file, as read_data_file finds
};

// A BMP's headers as read, and where its parts lie in the file.
struct bmp_layout {
	bmp_fault fault = bmp_fault::not_bmp;
	uint32_t info_size = 0;	       // 12 for OS/2 1.x, else 40 or a later Windows header
	int64_t width = 0, height = 0; // height below 0 for rows stored top-down
	uint16_t planes = 0, bits = 0;
	uint32_t compression = 0;
	uint32_t masks[3] = {}; // red, green, blue at 16 and 32 bits, as SDL reads them
	uint32_t colours = 0;	// palette entries, at 8 bits or fewer
	size_t palette_at = 0, entry_size = 0;
	size_t pixels_at = 0;
	uint64_t row_bytes = 0;
};

// Reads the headers of the BMP in data; fault says whether and why it is refused.
bmp_layout bmp_check(const unsigned char *data, size_t size);

// For a refused picture: what is wrong and what would be read, as a sentence
// that follows the file's name ("is run-length coded ...").
std::string bmp_fault_text(const bmp_layout &b);

// The depth of the picture's plain form: its own, or 24 where its colour
// masks are not the usual ones (5-5-5 and 5-6-5 at 16 bits, 8-8-8 at 32), as
// sdl12-compat refuses masks SDL 2 has no pixel format for and classic SDL
// gets channels wider than 8 bits wrong.
uint16_t bmp_plain_bits(const bmp_layout &b);

// The two SDL 1.2 libraries read a BMP alike only in one form: a 40-byte
// info header, the usual colour masks at 16 and 32 bits, the palette in
// entries of four bytes, then the rows. Classic SDL takes the palette from
// right after the first 40 bytes of any larger header, and sdl12-compat takes
// a fourth byte or an alpha mask as transparency. Puts a picture that
// bmp_check accepted in that form into out, its pixels at bmp_plain_bits;
// false, leaving out alone, when it is in that form already.
bool bmp_plain_form(const unsigned char *data, size_t size, const bmp_layout &b,
		    std::vector<unsigned char> &out);
