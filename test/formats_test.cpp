// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The checks that keep damaged sound and picture files away from SDL's parsers,
// and the form in which pictures are handed to SDL.
#include "fixtures.h"
#include "formats.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixtures::bmp_fields;
using fixtures::bytes;
using fixtures::wav_fields;
using fixtures::with_fields;

// --- the ring ---------------------------------------------------------------

struct wav_case {
	// Names the case in each failure message: one test walks the whole table, so gtest's own
	// report can't tell the cases apart.
	const char *what;
	// Departures from the fixture's default file, a mono 16-bit WAV at 8000 Hz; {} is that default
	// as it stands.
	wav_fields fields;
	wav_fault fault;
	const char *says = nullptr; // part of the refusal's text
};

// Accepted rings come first, then the refused ones, each a single departure from a good file or
// close to it, so that a wrong verdict points at one rule. Limits are tried from both sides where
// it matters: 4000 Hz passes and 3999 does not, 192000 passes and 192001 does not.
std::vector<wav_case> wav_cases()
{
	auto with = with_fields<wav_fields>;
	// Three minutes at the lowest rate, 16-bit stereo, and more.
	auto lasting = [](size_t frames) {
		wav_fields f;
		// The bits stay at the default 16, so a frame takes 4 bytes. At 4000 Hz the limit of 180
		// seconds is 180 * 4000 = 720000 frames: that many are accepted, and 720001 is the first
		// count refused.
		f.channels = 2, f.rate = 4000, f.frames = frames;
		return f;
	};
	// A chunk of its own beside the fmt chunk, before it or after it.
	auto beside_fmt = [](fixtures::wav_chunk before, fixtures::wav_chunk after) {
		wav_fields f;
		// An empty chunk passed for either side leaves that side as the default has it, so one
		// helper serves both positions.
		f.before_fmt = std::move(before), f.after_fmt = std::move(after);
		return f;
	};
	const wav_fault ok = wav_fault::none;
	return {
		{ "mono 16-bit 8000 Hz", {}, ok },
		{ "stereo 8-bit 44100 Hz",
		  with([](wav_fields &f) { f.channels = 2, f.bits = 8, f.rate = 44100; }), ok },
		{ "4 kHz", with([](wav_fields &f) { f.rate = 4000; }), ok },
		{ "192 kHz", with([](wav_fields &f) { f.rate = 192000; }), ok },
		{ "fmt chunk of 18 bytes", with([](wav_fields &f) { f.fmt_length = 18; }), ok },
		// Classic SDL takes no other chunk before fmt, and reads chunks
		// unpadded: it refuses these three as they are.
		{ "a JUNK chunk of 28 bytes before fmt", beside_fmt({ "JUNK", 28 }, {}), ok },
		{ "a LIST chunk of odd length before fmt", beside_fmt({ "LIST", 7 }, {}), ok },
		{ "a chunk of odd length between fmt and data", beside_fmt({}, { "JUNK", 7 }), ok },
		{ "a LIST chunk of even length before fmt", beside_fmt({ "LIST", 8 }, {}), ok },
		{ "16-bit, half a frame over",
		  with([](wav_fields &f) { f.data_claim = 2 * 799 + 1; }), ok },
		{ "16-bit stereo, three bytes over",
		  with([](wav_fields &f) { f.channels = 2, f.data_claim = 4 * 799 + 3; }), ok },
		{ "3 minutes", lasting(180 * 4000), ok },

		{ "no channels", with([](wav_fields &f) { f.channels = 0; }), wav_fault::channels,
		  "has 0 channels: save it with 1 or 2" },
		{ "three channels", with([](wav_fields &f) { f.channels = 3; }),
		  wav_fault::channels, "has 3 channels" },
		{ "rate 0", with([](wav_fields &f) { f.rate = 0; }), wav_fault::rate,
		  "rate of 0 Hz: save it at 4000 to 192000 Hz" },
		{ "rate 89", with([](wav_fields &f) { f.rate = 89; }), wav_fault::rate,
		  "rate of 89 Hz" },
		{ "rate 3999", with([](wav_fields &f) { f.rate = 3999; }), wav_fault::rate,
		  "rate of 3999 Hz" },
		{ "rate 192001", with([](wav_fields &f) { f.rate = 192001; }), wav_fault::rate,
		  "rate of 192001 Hz" },
		{ "rate 5 MHz", with([](wav_fields &f) { f.rate = 5000000; }), wav_fault::rate,
		  "rate of 5000000 Hz" },
		{ "24 bits", with([](wav_fields &f) { f.bits = 24; }), wav_fault::bits,
		  "has 24 bits per sample: save it with 8 or 16" },
		{ "0 bits", with([](wav_fields &f) { f.bits = 0; }), wav_fault::bits,
		  "has 0 bits" },
		{ "ADPCM", with([](wav_fields &f) { f.format = 2; }), wav_fault::not_pcm,
		  "WAV format 2, not PCM (1): save it as a PCM WAV of 1 or 2 channels, 8 or 16 "
		  "bits, 4000 to 192000 Hz, at most 180 seconds long" },
		{ "float", with([](wav_fields &f) { f.format = 3; }), wav_fault::not_pcm,
		  "WAV format 3" },
		// Read past its end, the next chunk's tag would give 16 bits.
		{ "fmt chunk of 14 bytes", with([](wav_fields &f) {
			  // The length 4 is spelled out because the tag holds a zero byte, at which a string
			  // made from the bare literal would end. An fmt chunk keeps its bits per sample in
			  // the two bytes at offset 14, just past this chunk's end; there 0x10 0x00 reads, low
			  // byte first, as 16.
			  f.fmt_length = 14, f.after_fmt = { std::string("\x10\0ab", 4), 0 };
		  }),
		  wav_fault::fmt_short, "an fmt chunk of 14 bytes, where a PCM format takes 16" },
		// Its length padded to an even one, 16 bits read past its end.
		{ "fmt chunk of 15 bytes", with([](wav_fields &f) { f.fmt_length = 15; }),
		  wav_fault::fmt_short, "of 15 bytes" },
		{ "no samples", with([](wav_fields &f) { f.frames = 0; }), wav_fault::no_frames,
		  "no whole frame (2 bytes)" },
		{ "data length 0", with([](wav_fields &f) { f.data_claim = 0; }),
		  wav_fault::no_frames, "no whole frame" },
		{ "16-bit, half a frame", with([](wav_fields &f) { f.data_claim = 1; }),
		  wav_fault::no_frames, "no whole frame" },
		{ "16-bit stereo, three bytes",
		  with([](wav_fields &f) { f.channels = 2, f.data_claim = 3; }),
		  wav_fault::no_frames, "no whole frame (4 bytes)" },
		{ "data before fmt", with([](wav_fields &f) { f.data_first = true; }),
		  wav_fault::data_first, "data chunk before its fmt chunk" },
		{ "no data chunk", with([](wav_fields &f) { f.no_data = true; }),
		  wav_fault::no_data, "no data chunk" },
		{ "data length past the end",
		  with([](wav_fields &f) { f.data_claim = 0x7fffffff; }), wav_fault::chunk_cut,
		  "cut short" },
		{ "3 minutes and a frame", lasting(180 * 4000 + 1), wav_fault::too_long,
		  "more than the 180 seconds a ring may (720001 frames at 4000 Hz)" },
	};
}

// Through SDL, on each library (this suite also runs on sdl12-compat): the
// plain form of each accepted ring loads as its fmt chunk says, with the
// data chunk's whole frames, written in place over the chunks before them.
TEST(load_ring, reads_each_accepted_ring_alike_and_says_why_it_refuses_others)
{
	// A failed EXPECT lets the loop go on to the next ring; the one ASSERT, on plain.at, ends the
	// test, since the lines after it index the buffer with that offset.
	for (const wav_case &c : wav_cases()) {
		bytes wav = fixtures::wav(c.fields);
		// wav_plain_form writes into wav itself, so the file as built is kept here to compare the
		// samples with afterwards.
		const bytes file = wav;
		const wav_layout layout = wav_check(wav.data(), wav.size());
		EXPECT_EQ(layout.fault, c.fault) << c.what << ": " << wav_fault_text(layout);
		// Just a part of the message is looked for, so a case need not repeat the advice that
		// several refusals share; refuses_damaged_files compares one message in full.
		if (c.says) {
			EXPECT_NE(wav_fault_text(layout).find(c.says), std::string::npos)
				<< c.what << ": " << wav_fault_text(layout);
		}
		// A refused file has no layout to build a plain form from, so the rest is for accepted
		// rings.
		if (layout.fault != wav_fault::none)
			continue;

		// The plain form is a part of wav, given as an offset and a size and not as a copy: wav
		// must stay alive and unresized for as long as plain is used.
		const wav_plain plain = wav_plain_form(wav.data(), layout);
		// A plain header takes 44 bytes: 12 for RIFF and WAVE, 8 + 16 for fmt and 8 for the data
		// chunk's tag and length. It must end where the samples begin. With a JUNK chunk of 28
		// bytes before fmt the data is at 12 + 36 + 24 + 8 = 80, so the form starts at byte 36;
		// with an fmt chunk of 18 bytes it starts at byte 2.
		ASSERT_EQ(plain.at + 44, layout.data_at) << c.what;
		EXPECT_TRUE(std::equal(wav.begin() + static_cast<long>(layout.data_at), wav.end(),
				       file.begin() + static_cast<long>(layout.data_at)))
			<< c.what << ": the samples moved";
		// The result goes through the same check again, this time from its own start, so the
		// offsets below count from plain.at and not from the start of wav.
		const wav_layout again = wav_check(wav.data() + plain.at, plain.size);
		EXPECT_EQ(again.fault, wav_fault::none) << c.what << ": " << wav_fault_text(again);
		EXPECT_EQ(again.data_at, 44u) << c.what;
		EXPECT_EQ(again.fmt_length, 16u) << c.what;

		// Bytes in one frame, a sample for each channel: 2 for 16-bit mono, 4 for 16-bit stereo, 2
		// for 8-bit stereo.
		const unsigned frame = c.fields.channels * c.fields.bits / 8u;
		// A negative data_claim means that the data chunk states the true length of its samples;
		// any other value is the length written in the file, whatever follows it.
		const size_t claim = c.fields.data_claim < 0
					     ? fixtures::wav_samples(c.fields).size()
					     : static_cast<size_t>(c.fields.data_claim);
		bytes samples = fixtures::wav_samples(c.fields);
		// Integer division drops the part of a frame at the end. A claim of 4 * 799 + 3 = 3199
		// bytes in 16-bit stereo gives 3199 / 4 * 4 = 3196 bytes, which are 799 whole frames.
		samples.resize(claim / frame * frame);
		SDL_AudioSpec loaded;
		Uint8 *buf = nullptr;
		Uint32 len = 0;
		// SDL reads straight from this memory and takes no copy, so wav has to outlive the load.
		SDL_RWops *rw =
			SDL_RWFromConstMem(wav.data() + plain.at, static_cast<int>(plain.size));
		// The 1 has SDL close rw, on failure as well, so neither path closes it here.
		if (!SDL_LoadWAV_RW(rw, 1, &loaded, &buf, &len)) {
			ADD_FAILURE() << c.what << ": not loaded: " << SDL_GetError();
			continue;
		}
		EXPECT_EQ(loaded.freq, static_cast<int>(c.fields.rate)) << c.what;
		EXPECT_EQ(loaded.channels, c.fields.channels) << c.what;
		// WAV stores 8-bit samples unsigned and 16-bit ones signed, low byte first.
		EXPECT_EQ(loaded.format, c.fields.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB) << c.what;
		// Comparing the two vectors checks length and contents at once. EXPECT_TRUE keeps the
		// failure to one line, where EXPECT_EQ would print out the sample bytes.
		EXPECT_TRUE(bytes(buf, buf + len) == samples)
			<< c.what << ": " << len << " bytes of samples, want " << samples.size();
		// The sample buffer was allocated by SDL and has to go back through SDL's own call.
		SDL_FreeWAV(buf);
	}
}

// One good file is spoiled in three ways: cut at each possible length, given a chunk length past
// its end, and given wrong tags. The last check is of plain text that happens to start with RIFF.
TEST(wav_check, refuses_damaged_files)
{
	wav_fields fields;
	// Seven bytes and one of padding put the fmt chunk at 12 + 8 + 8 = 28 and the samples at 28 +
	// 24 + 8 = 60, so the cuts below fall inside an odd chunk as well as inside fmt and data.
	fields.before_fmt = { "LIST", 7 };
	bytes good = fixtures::wav(fields);
	// Were the uncut file refused too, the refusals below would prove nothing.
	ASSERT_EQ(wav_check(good.data(), good.size()).fault, wav_fault::none);

	// Cut inside the odd chunk's padding too: the rest of the buffer, still
	// there past the size given, holds the fmt and data chunks.
	for (size_t cut = 0; cut < good.size(); cut++)
		EXPECT_NE(wav_check(good.data(), cut).fault, wav_fault::none) << "cut at " << cut;
	// In a buffer of its own, where the sanitizers see a read past its end.
	for (size_t cut = 0; cut < 64; cut++) {
		// A vector of exactly cut bytes: the samples start at byte 60, so cuts up to 63 cover the
		// headers and the first bytes of sound. At cut 0 the pointer handed over may be null, with
		// a size of 0.
		bytes head(good.begin(), good.begin() + static_cast<long>(cut));
		EXPECT_NE(wav_check(head.data(), head.size()).fault, wav_fault::none)
			<< "alone, cut at " << cut;
	}

	bytes huge_chunk = good;
	// The length follows the chunk's 4-byte tag at byte 12, low byte first, so byte 19 is its
	// highest. The 7 becomes 0xff000007, over 4 billion bytes, and would be negative if taken as a
	// signed number.
	huge_chunk[12 + 4 + 3] = 0xff; // the LIST chunk's length
	EXPECT_EQ(wav_check(huge_chunk.data(), huge_chunk.size()).fault, wav_fault::chunk_cut);

	// Both are real container tags: RIFX is RIFF with its numbers high byte first, and FORM starts
	// IFF files such as AIFF. Neither may be read as RIFF.
	for (const char *tag : { "RIFX", "FORM" }) {
		bytes other = good;
		std::copy_n(tag, 4, other.begin());
		EXPECT_EQ(wav_check(other.data(), other.size()).fault, wav_fault::not_wav) << tag;
	}
	bytes avi = good;
	// The form type is at byte 8, after the RIFF tag and the 4-byte size. The blank in the tag is
	// its fourth character.
	std::copy_n("AVI ", 4, avi.begin() + 8);
	EXPECT_EQ(wav_check(avi.data(), avi.size()).fault, wav_fault::not_wav)
		<< "RIFF but not WAVE";

	// The first four bytes match, but bytes 8 to 11 are "a co" where WAVE should be, so the RIFF
	// tag alone must not be enough.
	const std::string text = "RIFF is a container; this is text.\n";
	const wav_layout layout =
		wav_check(reinterpret_cast<const unsigned char *>(text.data()), text.size());
	EXPECT_EQ(layout.fault, wav_fault::not_wav);
	// Compared in full, unlike the parts in the table, so a change to the shared advice on how to
	// save a ring shows up here.
	EXPECT_EQ(wav_fault_text(layout),
		  "is not a WAV sound: save it as a PCM WAV of 1 or 2 "
		  "channels, 8 or 16 bits, 4000 to 192000 Hz, at most "
		  "180 seconds long");
}

// --- pictures ---------------------------------------------------------------

struct bmp_case {
	// Names the case in failure messages, as in wav_case.
	const char *what;
	bmp_fields fields;
	// Two faults are also instructions to the test: for not_bmp it overwrites the first bytes of
	// the built file, and for header_cut it shortens it to one byte less than its headers. The
	// fields of those cases describe a good picture.
	bmp_fault fault;
	const char *says; // part of the refusal's text
	size_t cut = 0;	  // bytes cut from the end
};

// A picture of the given depth with the fixture's other defaults, 8 x 8 pixels among them. The
// header's size picks its kind: 12 is OS/2, 40 the usual one, 52 and 56 the V2 and V3 headers, 108
// V4 and 124 V5.
bmp_fields palette(uint16_t bits, uint32_t header = 40)
{
	bmp_fields f;
	f.bits = bits;
	f.header = header;
	return f;
}

// Accepted pictures first, then the refused ones. Many refusals have an accepted neighbour just
// inside the limit: 16384 x 1024 beside 16384 x 1025, both with 1 bit per pixel, or colour 15 of
// 16 beside colour 16 of 16.
std::vector<bmp_case> bmp_cases()
{
	auto with = with_fields<bmp_fields>;
	// The change is a plain function pointer, to which a lambda converts as long as it captures
	// nothing, so each case writes out its own numbers.
	auto pal = [](uint16_t bits, uint32_t header, void (*change)(bmp_fields &)) {
		bmp_fields f = palette(bits, header);
		change(f);
		return f;
	};
	auto masks = [](uint16_t bits, uint32_t red, uint32_t green, uint32_t blue) {
		bmp_fields f;
		// Compression 3 means uncompressed pixels whose channels are given by three bit masks.
		f.bits = bits, f.compression = 3;
		f.masks[0] = red, f.masks[1] = green, f.masks[2] = blue;
		return f;
	};
	const bmp_fault ok = bmp_fault::none;
	return {
		{ "24-bit 8 x 8", {}, ok, nullptr },
		{ "window-sized", with([](bmp_fields &f) { f.width = 300, f.height = 300; }), ok,
		  nullptr },
		{ "top-down rows", with([](bmp_fields &f) { f.height = -20; }), ok, nullptr },
		{ "16384 pixels wide",
		  with([](bmp_fields &f) { f.width = 16384, f.height = 1, f.bits = 1; }), ok,
		  nullptr },
		{ "16384 pixels high",
		  with([](bmp_fields &f) { f.width = 1, f.height = 16384, f.bits = 1; }), ok,
		  nullptr },
		{ "16384 x 1024",
		  with([](bmp_fields &f) { f.width = 16384, f.height = 1024, f.bits = 1; }), ok,
		  nullptr },
		{ "1-bit", palette(1), ok, nullptr },
		{ "4-bit", palette(4), ok, nullptr },
		{ "8-bit", palette(8), ok, nullptr },
		{ "8-bit, 16 colours used", pal(8, 40, [](bmp_fields &f) { f.colours_used = 16; }),
		  ok, nullptr },
		{ "8-bit, colour 15 of 16",
		  pal(8, 40, [](bmp_fields &f) { f.colours_used = 16, f.stray_index = 15; }), ok,
		  nullptr },
		{ "4-bit, colour 4 of 5",
		  pal(4, 40, [](bmp_fields &f) { f.colours_used = 5, f.stray_index = 4; }), ok,
		  nullptr },
		{ "8-bit with a gap before the rows", pal(8, 40, [](bmp_fields &f) { f.gap = 10; }),
		  ok, nullptr },
		{ "16-bit", with([](bmp_fields &f) { f.bits = 16; }), ok, nullptr },
		{ "16-bit 5-6-5 masks", with([](bmp_fields &f) {
			  // The masks take bits 15 to 11, 10 to 5 and 4 to 0: 5, 6 and 5 bits that neither
			  // overlap nor leave a gap.
			  f.bits = 16, f.compression = 3, f.masks[0] = 0xf800, f.masks[1] = 0x07e0,
			  f.masks[2] = 0x001f;
		  }),
		  ok, nullptr },
		{ "32-bit", with([](bmp_fields &f) { f.bits = 32; }), ok, nullptr },
		{ "32-bit with masks", with([](bmp_fields &f) { f.bits = 32, f.compression = 3; }),
		  ok, nullptr },
		{ "4-bit, V4 header", palette(4, 108), ok, nullptr },
		{ "1-bit, V5 header", palette(1, 124), ok, nullptr },
		{ "8-bit, V5 header", palette(8, 124), ok, nullptr },
		{ "16-bit masks, no green", masks(16, 0xf800, 0, 0x001f), ok, nullptr },
		{ "32-bit 10-10-10 masks", masks(32, 0x3ff00000, 0x000ffc00, 0x000003ff), ok,
		  nullptr },
		{ "32-bit masks of all bits", masks(32, 0xffffffff, 0, 0), ok, nullptr },
		{ "32-bit with masks, V3 header",
		  with([](bmp_fields &f) { f.bits = 32, f.compression = 3, f.header = 56; }), ok,
		  nullptr },
		{ "24-bit, V2 header", with([](bmp_fields &f) { f.header = 52; }), ok, nullptr },
		{ "4-bit, OS/2", palette(4, 12), ok, nullptr },
		{ "24-bit, OS/2", with([](bmp_fields &f) { f.header = 12; }), ok, nullptr },

		{ "a PNG", with([](bmp_fields &) {}), bmp_fault::not_bmp, "is not a BMP picture" },
		{ "cut inside a V5 header", palette(8, 124), bmp_fault::header_cut, "cut short",
		  0 },
		{ "cut inside an OS/2 header", palette(8, 12), bmp_fault::header_cut, "cut short",
		  0 },
		{ "header of 64 bytes", with([](bmp_fields &f) { f.header = 64; }),
		  bmp_fault::header_kind, "of 64 bytes" },
		{ "header of 41 bytes", with([](bmp_fields &f) { f.header = 41; }),
		  bmp_fault::header_kind, "of 41 bytes" },
		{ "header of 39 bytes", with([](bmp_fields &f) { f.header = 39; }),
		  bmp_fault::header_kind, "of 39 bytes" },
		{ "no colour planes", with([](bmp_fields &f) { f.planes = 0; }), bmp_fault::planes,
		  "0 colour planes" },
		{ "two colour planes, OS/2",
		  with([](bmp_fields &f) { f.planes = 2, f.header = 12; }), bmp_fault::planes,
		  "2 colour planes" },
		{ "width 0", with([](bmp_fields &f) { f.width = 0; }), bmp_fault::size,
		  "is 0 x 8 pixels" },
		{ "negative width", with([](bmp_fields &f) { f.width = -30; }), bmp_fault::size,
		  "is -30 x 8 pixels" },
		{ "height 0", with([](bmp_fields &f) { f.height = 0; }), bmp_fault::size,
		  "is 8 x 0 pixels" },
		{ "height INT_MIN", with([](bmp_fields &f) { f.height = INT32_MIN; }),
		  bmp_fault::size, "x 2147483648 pixels" },
		{ "height 0, OS/2", with([](bmp_fields &f) { f.height = 0, f.header = 12; }),
		  bmp_fault::size, "is 8 x 0 pixels" },
		{ "16385 pixels wide",
		  with([](bmp_fields &f) { f.width = 16385, f.height = 1, f.bits = 1; }),
		  bmp_fault::size, "at most 4096 x 4096" },
		{ "16385 pixels high",
		  with([](bmp_fields &f) { f.width = 1, f.height = 16385, f.bits = 1; }),
		  bmp_fault::size, "1 to 16384" },
		{ "16384 x 1025",
		  with([](bmp_fields &f) { f.width = 16384, f.height = 1025, f.bits = 1; }),
		  bmp_fault::size, "is 16384 x 1025" },
		{ "16383 x 65535 in a small file",
		  with([](bmp_fields &f) { f.width = 16383, f.height = 65535; }), bmp_fault::size,
		  "is 16383 x 65535" },
		{ "12 bits", with([](bmp_fields &f) { f.bits = 12; }), bmp_fault::depth,
		  "has 12 bits per pixel" },
		{ "2 bits", palette(2), bmp_fault::depth, "has 2 bits per pixel" },
		{ "0 bits", with([](bmp_fields &f) { f.bits = 0; }), bmp_fault::depth,
		  "has 0 bits per pixel" },
		{ "RLE8", with([](bmp_fields &f) {
			  // Well-formed run-length data: a run of 8 pixels of colour 1, an end of line (0, 0)
			  // and an end of picture (0, 1). The refusal is thus for the coding itself and not
			  // for damage in it.
			  f.bits = 8, f.compression = 1, f.rle = { 8, 1, 0, 0, 0, 1 };
		  }),
		  bmp_fault::run_length, "is run-length coded (RLE8)" },
		{ "RLE4", with([](bmp_fields &f) {
			  // As for RLE8, but the byte 0x11 holds two 4-bit colours, both 1, which the run of 8
			  // pixels takes in turn.
			  f.bits = 4, f.compression = 2, f.rle = { 8, 0x11, 0, 0, 0, 1 };
		  }),
		  bmp_fault::run_length, "is run-length coded (RLE4)" },
		{ "JPEG inside", with([](bmp_fields &f) { f.compression = 4; }),
		  bmp_fault::compressed, "method 4" },
		{ "alpha masks", with([](bmp_fields &f) { f.bits = 32, f.compression = 6; }),
		  bmp_fault::compressed, "method 6" },
		{ "masks at 24 bits", with([](bmp_fields &f) { f.compression = 3; }),
		  bmp_fault::masks_depth, "masks at 24 bits" },
		{ "masks at 8 bits", pal(8, 40, [](bmp_fields &f) { f.compression = 3; }),
		  bmp_fault::masks_depth, "masks at 8 bits" },
		{ "16-bit red mask past 16 bits", masks(16, 0x1f0000, 0x03e0, 0x001f),
		  bmp_fault::masks_damaged, "red colour mask past the pixel's bits (0x001f0000" },
		{ "16-bit blue mask with a gap", masks(16, 0xf800, 0x07e0, 0x001d),
		  bmp_fault::masks_damaged, "blue colour mask with a gap in its bits (0x0000001d" },
		{ "16-bit masks sharing a bit", masks(16, 0xf800, 0x0fe0, 0x001f),
		  bmp_fault::masks_damaged, "red and green colour masks that share bits" },
		{ "32-bit masks sharing bits", masks(32, 0xff0000, 0x00ff00, 0x00ffff),
		  bmp_fault::masks_damaged, "green and blue colour masks that share bits" },
		{ "32-bit green mask with a gap", masks(32, 0xff0000, 0x00f0f0, 0x00000f),
		  bmp_fault::masks_damaged, "green colour mask with a gap" },
		{ "257 colours at 8 bits", pal(8, 40, [](bmp_fields &f) { f.colours_used = 257; }),
		  bmp_fault::palette_count, "(256)" },
		{ "3 colours at 1 bit", pal(1, 124, [](bmp_fields &f) { f.colours_used = 3; }),
		  bmp_fault::palette_count, "(2)" },
		{ "rows inside the header", with([](bmp_fields &f) { f.pixels_at = 53; }),
		  bmp_fault::pixels_overlap, "at byte 53" },
		{ "rows inside a V5 header",
		  with([](bmp_fields &f) { f.header = 124, f.pixels_at = 137; }),
		  bmp_fault::pixels_overlap, "at byte 137" },
		{ "rows inside the masks",
		  with([](bmp_fields &f) { f.bits = 32, f.compression = 3, f.pixels_at = 65; }),
		  bmp_fault::pixels_overlap, "at byte 65" },
		{ "rows inside the palette",
		  pal(8, 40, [](bmp_fields &f) { f.pixels_at = 54 + 1023; }),
		  bmp_fault::pixels_overlap, "at byte 1077" },
		{ "rows inside the palette, OS/2",
		  pal(4, 12, [](bmp_fields &f) { f.pixels_at = 26 + 47; }),
		  bmp_fault::pixels_overlap, "at byte 73" },
		// Rows of 15 bytes padded to 16.
		{ "one byte of rows missing",
		  with([](bmp_fields &f) { f.width = 5, f.height = 3; }), bmp_fault::pixels_cut,
		  "5 x 3 pixels at 24 bits (48 bytes of rows from byte 54)", 1 },
		{ "rows past the end", with([](bmp_fields &f) { f.pixels_at = 1 << 20; }),
		  bmp_fault::pixels_cut, "from byte 1048576" },
		{ "colour 16 of 16",
		  pal(8, 40, [](bmp_fields &f) { f.colours_used = 16, f.stray_index = 16; }),
		  bmp_fault::colour_past_palette, "past the 16 of its palette" },
		{ "colour 16 of 16 in the last pixel",
		  pal(8, 40,
		      [](bmp_fields &f) {
			      // The palette holds colours 0 to 15, and 16 appears in the last pixel alone, so
			      // a check that stopped looking early would let it through.
			      f.colours_used = 16, f.stray_index = 16, f.stray_last = true;
		      }),
		  bmp_fault::colour_past_palette, "past the 16" },
		{ "colour 5 of 5 at 4 bits in the last pixel of odd rows",
		  pal(4, 40,
		      [](bmp_fields &f) {
			      // Seven pixels at 4 bits take 28 bits, so the last one is the upper half of the
			      // row's fourth byte and the lower half is filler. The check must look at the one
			      // half without counting the other as a pixel.
			      f.width = 7, f.colours_used = 5, f.stray_index = 5,
			      f.stray_last = true;
		      }),
		  bmp_fault::colour_past_palette, "past the 5" },
		{ "colour 5 of 5 at 4 bits",
		  pal(4, 108, [](bmp_fields &f) { f.colours_used = 5, f.stray_index = 5; }),
		  bmp_fault::colour_past_palette, "past the 5" },
		{ "colour 1 of 1 at 1 bit",
		  pal(1, 40, [](bmp_fields &f) { f.colours_used = 1, f.stray_index = 1; }),
		  bmp_fault::colour_past_palette, "past the 1" },
	};
}

// Each case builds a file from its fields, damages it where the expected fault asks for that, and
// compares the fault and a part of its text.
TEST(bmp_check, takes_plain_pictures_and_says_why_it_refuses_others)
{
	for (const bmp_case &c : bmp_cases()) {
		bytes bmp = fixtures::bmp(c.fields);
		// Just the size handed over shrinks. The 5 x 3 picture at 24 bits has 54 + 3 * 16 = 102
		// bytes, and with a cut of 1 the check is told of 101.
		size_t size = bmp.size() - c.cut;
		// 0x89 and P are how a PNG starts, in place of the BM of a BMP; the rest of the file stays
		// a good picture.
		if (c.fault == bmp_fault::not_bmp)
			bmp[0] = 0x89, bmp[1] = 'P';
		// One byte short of the 14-byte file header and the picture's own header: 14 + 124 - 1 =
		// 137 bytes for V5 and 14 + 12 - 1 = 25 for OS/2.
		if (c.fault == bmp_fault::header_cut)
			size = 14 + c.fields.header - 1;
		bmp_layout layout = bmp_check(bmp.data(), size);
		EXPECT_EQ(layout.fault, c.fault) << c.what << ": " << bmp_fault_text(layout);
		if (c.says) {
			EXPECT_NE(bmp_fault_text(layout).find(c.says), std::string::npos)
				<< c.what << ": " << bmp_fault_text(layout);
		}
	}
}

// The cuts run through the whole file, so they fall in the masks, the palette and the rows as well
// as in the headers.
TEST(bmp_check, refuses_every_cut_inside_the_headers)
{
	// Four layouts that differ in what follows the file header: a 40-byte header with a palette of
	// 4-byte entries, a V5 header, an OS/2 header with 3-byte entries, and a header with three
	// masks behind it.
	for (const bmp_fields &f :
	     { palette(8), palette(4, 124), palette(4, 12),
	       with_fields<bmp_fields>([](bmp_fields &g) { g.bits = 32, g.compression = 3; }) }) {
		bytes good = fixtures::bmp(f);
		ASSERT_EQ(bmp_check(good.data(), good.size()).fault, bmp_fault::none);
		for (size_t cut = 0; cut < good.size(); cut++) {
			// In a buffer of its own, where the sanitizers see a read past its end.
			bytes head(good.begin(), good.begin() + static_cast<long>(cut));
			EXPECT_NE(bmp_check(head.data(), head.size()).fault, bmp_fault::none)
				<< f.header << "-byte header, " << f.bits << " bits, cut at "
				<< cut;
		}
	}
	// The first two bytes are those of a BMP, but the header's size, at bytes 14 to 17, comes out
	// of the letters "e; t". Which fault is reported is left open; it must not be none.
	const std::string text = "BM is a picture; this is text.\n";
	EXPECT_NE(
		bmp_check(reinterpret_cast<const unsigned char *>(text.data()), text.size()).fault,
		bmp_fault::none);
}

// Every pixel of a picture as the program shows it, blitted onto a window-like
// surface: each channel as its file holds it, the bits a library fills in
// where the file holds fewer than 8 aside.
::testing::AssertionResult shows_true_colours(const bmp_fields &f, SDL_Surface *picture)
{
	// A null picture is allowed and becomes a failure with SDL's reason, so callers can pass on
	// what they got from the loader.
	if (!picture)
		return ::testing::AssertionFailure() << "not loaded: " << SDL_GetError();
	// A negative height marks rows stored from the top down; the surface has as many rows as its
	// absolute value.
	const int w = f.width, h = f.height < 0 ? -f.height : f.height;
	if (picture->w != w || picture->h != h)
		return ::testing::AssertionFailure()
		       << "loaded as " << picture->w << " x " << picture->h;
	// With these masks a pixel read as a 32-bit number is 0xRRGGBB, the form in which bmp_colour
	// gives the colour expected.
	SDL_Surface *window =
		SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xff0000, 0xff00, 0xff, 0);
	// Starting from black, a pixel that the blit leaves out, or blends by its alpha, comes out
	// darker than its file says and is counted wrong.
	SDL_FillRect(window, nullptr, 0);
	// SDL 1.2 keeps a rectangle's width and height in 16 bits, and braces refuse an int there
	// without the casts.
	SDL_Rect at = { 0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h) };
	SDL_UpperBlit(picture, nullptr, window, &at);
	// Bits set in held are compared and the others ignored: how a narrow channel's low bits are
	// filled in differs between libraries and is no error.
	const uint32_t held = fixtures::bmp_colour_bits(f);
	int wrong = 0;
	std::string first;
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			// The pitch is in bytes, and a quarter of it steps one row of 32-bit pixels. The mask
			// drops the top byte, which belongs to no channel.
			uint32_t got =
				static_cast<Uint32 *>(window->pixels)[y * window->pitch / 4 + x] &
				0xffffff;
			uint32_t want = fixtures::bmp_colour(f, x, y);
			// The count goes up for each wrong pixel, since && reaches it on a mismatch alone;
			// comparing its old value with 0 keeps the text of the first one.
			if ((got & held) != (want & held) && wrong++ == 0) {
				char text[80];
				snprintf(text, sizeof text, "(%d, %d) is %06x, want %06x", x, y,
					 got, want);
				first = text;
			}
		}
	}
	SDL_FreeSurface(window);
	if (wrong)
		return ::testing::AssertionFailure()
		       << wrong << " of " << w * h << " pixels wrong, first " << first;
	return ::testing::AssertionSuccess();
}

// Shared by two tests: bmp_plain_form checks whether and how each picture is rewritten, and
// load_picture uses the fields alone to check the colours that SDL ends up showing.
struct form_case {
	const char *what;
	bmp_fields fields;
	bool plain_already;	 // handed to SDL as it is
	uint16_t plain_bits = 0; // of the form handed to SDL; 0: the picture's own
};

// The pictures that pass as they are have a 40-byte header with no gap before the rows. Another
// header, a gap, a fourth byte set at 32 bits without masks, or unusual masks call for a rewrite;
// the unusual masks alone also change the depth, to 24 bits.
std::vector<form_case> form_cases()
{
	auto with = with_fields<bmp_fields>;
	auto pal = [](uint16_t bits, uint32_t header, void (*change)(bmp_fields &)) {
		bmp_fields f = palette(bits, header);
		// BMP rows are padded to 4 bytes, and a width of 37 needs padding at each palette depth: 5
		// bytes to 8 at 1 bit, 19 to 20 at 4 bits, 37 to 40 at 8 bits. A copy that mixed up row
		// lengths would shift the rows.
		f.width = 37, f.height = 19; // rows of odd lengths
		// Applied last, so that a case can replace the size set above, as the top-down one does
		// with a height of -19.
		change(f);
		return f;
	};
	auto none = [](bmp_fields &) {};
	auto masks = [](uint16_t bits, uint32_t red, uint32_t green, uint32_t blue) {
		bmp_fields f;
		f.bits = bits, f.compression = 3, f.width = 37, f.height = 19;
		f.masks[0] = red, f.masks[1] = green, f.masks[2] = blue;
		return f;
	};
	return {
		{ "24-bit", with([](bmp_fields &f) { f.width = 37, f.height = 19; }), true },
		{ "8-bit", pal(8, 40, none), true },
		{ "1-bit, 2 colours declared",
		  pal(1, 40, [](bmp_fields &f) { f.colours_used = 2; }), true },
		{ "16-bit", with([](bmp_fields &f) { f.bits = 16; }), true },
		{ "16-bit masks", with([](bmp_fields &f) { f.bits = 16, f.compression = 3; }),
		  true },
		{ "16-bit 5-6-5 masks", masks(16, 0xf800, 0x07e0, 0x001f), true },
		{ "32-bit with masks",
		  with([](bmp_fields &f) { f.bits = 32, f.compression = 3, f.fourth_byte = 0x80; }),
		  true },
		{ "1-bit, V4 header", pal(1, 108, none), false },
		{ "4-bit, V5 header", pal(4, 124, none), false },
		{ "8-bit, V5 header", pal(8, 124, none), false },
		{ "8-bit, 16 colours used, V5 header",
		  pal(8, 124, [](bmp_fields &f) { f.colours_used = 16; }), false },
		{ "4-bit top-down, V5 header", pal(4, 124, [](bmp_fields &f) { f.height = -19; }),
		  false },
		{ "8-bit, V3 header", pal(8, 56, none), false },
		{ "8-bit with a gap before the rows", pal(8, 40, [](bmp_fields &f) { f.gap = 6; }),
		  false },
		{ "1-bit, OS/2", pal(1, 12, none), false },
		{ "4-bit, OS/2", pal(4, 12, none), false },
		{ "8-bit, OS/2", pal(8, 12, none), false },
		{ "24-bit, OS/2",
		  with([](bmp_fields &f) { f.header = 12, f.width = 37, f.height = 19; }), false },
		{ "24-bit, V5 header", with([](bmp_fields &f) { f.header = 124; }), false },
		{ "32-bit, its fourth byte set",
		  with([](bmp_fields &f) { f.bits = 32, f.fourth_byte = 0x80; }), false },
		{ "32-bit with masks and alpha, V5 header", with([](bmp_fields &f) {
			  // The fourth byte is declared as alpha and set to 0x80. Taken as such, it would
			  // blend the pixels about half and half with the black window in shows_true_colours.
			  f.bits = 32, f.compression = 3, f.header = 124, f.alpha_mask = 0xff000000,
			  f.fourth_byte = 0x80;
		  }),
		  false },
		{ "32-bit with a gap before the rows",
		  with([](bmp_fields &f) { f.bits = 32, f.gap = 12; }), false },
		{ "24-bit with a gap before the rows", with([](bmp_fields &f) { f.gap = 2; }),
		  false },
		{ "16-bit with a gap before the rows",
		  with([](bmp_fields &f) { f.bits = 16, f.gap = 4; }), false },
		{ "16-bit 5-6-5 masks, V5 header", with([](bmp_fields &f) {
			  // These masks pass untouched behind a 40-byte header, in a case above, so the header
			  // is what calls for the rewrite here and the copy stays at 16 bits.
			  f.bits = 16, f.compression = 3, f.header = 124, f.masks[0] = 0xf800,
			  f.masks[1] = 0x07e0, f.masks[2] = 0x001f;
		  }),
		  false },
		// Masks that no SDL 2 pixel format has, or that classic SDL reads
		// differently, beside ones it has.
		{ "16-bit 4-4-4 masks", masks(16, 0x0f00, 0x00f0, 0x000f), false, 24 },
		{ "16-bit 5-5-5 masks, blue on top", masks(16, 0x001f, 0x03e0, 0x7c00), false, 24 },
		{ "16-bit 6-5-5 masks", masks(16, 0xfc00, 0x03e0, 0x001f), false, 24 },
		{ "16-bit 5-5-5 masks at the top", masks(16, 0xf800, 0x07c0, 0x003e), false, 24 },
		{ "16-bit 5-6-5 masks, no green", masks(16, 0xf800, 0, 0x001f), false, 24 },
		{ "16-bit 3-3-2 masks", masks(16, 0x00e0, 0x001c, 0x0003), false, 24 },
		{ "32-bit masks, blue on top", masks(32, 0x0000ff, 0x00ff00, 0xff0000), false, 24 },
		{ "32-bit masks in the top three bytes", masks(32, 0xff000000, 0xff0000, 0xff00),
		  false, 24 },
		{ "32-bit masks, green first", masks(32, 0x00ff00, 0x0000ff, 0xff0000), false, 24 },
		{ "32-bit 10-10-10 masks", masks(32, 0x3ff00000, 0x000ffc00, 0x000003ff), false,
		  24 },
		{ "32-bit 5-5-5 masks", masks(32, 0x7c00, 0x03e0, 0x001f), false, 24 },
		{ "32-bit 11-11-10 masks", masks(32, 0xffe00000, 0x001ffc00, 0x000003ff), false,
		  24 },
		{ "32-bit 10-10-10 masks, V5 header", with([](bmp_fields &f) {
			  // Here both the header and the masks need replacing. Three channels of 10 bits fill
			  // bits 29 to 0, more than a byte each, so the copy is made at 24 bits.
			  f.bits = 32, f.compression = 3, f.header = 124, f.masks[0] = 0x3ff00000,
			  f.masks[1] = 0x000ffc00, f.masks[2] = 0x000003ff;
		  }),
		  false, 24 },
		// Rows where a 40-byte header would put them: still an OS/2 header.
		{ "24-bit, OS/2, rows at byte 54",
		  with([](bmp_fields &f) { f.header = 12, f.gap = 28; }), false },
	};
}

// A picture already in the form must leave the output alone. Any other must give a copy that
// passes the check, needs no second rewrite and keeps the size, palette count and, at the same
// depth, masks of the picture it came from.
TEST(bmp_plain_form, rewrites_only_what_is_not_in_it)
{
	for (const form_case &c : form_cases()) {
		bytes bmp = fixtures::bmp(c.fields);
		bmp_layout layout = bmp_check(bmp.data(), bmp.size());
		// The layout is the input of bmp_plain_form, which is called in these tests with accepted
		// pictures alone.
		ASSERT_EQ(layout.fault, bmp_fault::none)
			<< c.what << ": " << bmp_fault_text(layout);
		// A marker: when no rewrite is needed the function returns false, and the x still there
		// shows that it left the output untouched.
		std::vector<unsigned char> plain = { 'x' };
		EXPECT_EQ(bmp_plain_form(bmp.data(), bmp.size(), layout, plain), !c.plain_already)
			<< c.what;
		if (c.plain_already) {
			EXPECT_EQ(plain, std::vector<unsigned char>{ 'x' }) << c.what;
			continue;
		}
		// The copy is in the form itself, and keeps the picture's fields.
		bmp_layout again = bmp_check(plain.data(), plain.size());
		ASSERT_EQ(again.fault, bmp_fault::none) << c.what << ": " << bmp_fault_text(again);
		std::vector<unsigned char> twice;
		EXPECT_FALSE(bmp_plain_form(plain.data(), plain.size(), again, twice)) << c.what;
		EXPECT_EQ(again.info_size, 40u) << c.what;
		EXPECT_EQ(again.width, layout.width) << c.what;
		EXPECT_EQ(again.height, layout.height) << c.what;
		// A plain_bits of 0 means that the depth is kept; the cases with unusual masks expect 24
		// in its place.
		EXPECT_EQ(again.bits, c.plain_bits ? c.plain_bits : layout.bits) << c.what;
		EXPECT_EQ(again.colours, layout.colours) << c.what;
		// Masks are compared at an unchanged depth only. Once a 16-bit picture has become a 24-bit
		// one, its masks describe another pixel.
		for (int i = 0; i < 3 && again.bits == layout.bits; i++)
			EXPECT_EQ(again.masks[i], layout.masks[i]) << c.what << ", mask " << i;
		// Nothing may follow the last row. For the 4-bit picture of 37 x 19 the rows start at 54 +
		// 16 * 4 = 118 and take 19 * 20 = 380 bytes, which makes 498.
		EXPECT_EQ(plain.size(),
			  again.pixels_at +
				  again.row_bytes * static_cast<uint64_t>(std::abs(again.height)))
			<< c.what;
		// The file's size is stored at bytes 2 to 5, low byte first: 498 is f2 01 00 00. The cast
		// keeps the highest byte, shifted by 24, out of an int's sign bit.
		const uint32_t size_field = plain[2] | plain[3] << 8 | plain[4] << 16 |
					    static_cast<uint32_t>(plain[5]) << 24;
		EXPECT_EQ(size_field, plain.size()) << c.what << ": the file's size field";
	}
}

// Handed over at 24 bits, a channel narrower than a byte is widened by
// repeating its bits, so that its brightest value is full brightness on
// either library; a wider one keeps its top 8 bits.
TEST(bmp_plain_form, widens_each_channel_to_a_byte_from_its_top)
{
	struct widen_case {
		uint16_t bits;
		uint32_t masks[3];
		// The first is the colour that the file is built from, the second what each pixel of the
		// 24-bit copy must hold after the channel has been narrowed to its mask and widened again.
		uint32_t colour, shown; // 0xRRGGBB
	};
	// In 3-3-2 the colour 0x20c040 keeps red 001, green 110 and blue 01. Repeated from the top
	// these give 00100100, 11011011 and 01010101, which is 0x24db55. In 4-4-4, 0x80f010 keeps 8, f
	// and 1 and gives 0x88ff11. A channel whose mask is 0 comes out as 0.
	const widen_case cases[] = {
		{ 16, { 0x0f00, 0x00f0, 0x000f }, 0xffffff, 0xffffff },
		{ 16, { 0x0f00, 0x00f0, 0x000f }, 0x80f010, 0x88ff11 },
		{ 16, { 0x00e0, 0x001c, 0x0003 }, 0xffffff, 0xffffff },
		{ 16, { 0x00e0, 0x001c, 0x0003 }, 0x20c040, 0x24db55 },
		{ 16, { 0xf800, 0, 0x001f }, 0xffffff, 0xff00ff },
		{ 32, { 0x3ff00000, 0x000ffc00, 0x000003ff }, 0xffffff, 0xffffff },
		{ 32, { 0x3ff00000, 0x000ffc00, 0x000003ff }, 0x123456, 0x123456 },
		{ 32, { 0x0000ff, 0x00ff00, 0xff0000 }, 0x123456, 0x123456 },
	};
	for (const widen_case &c : cases) {
		bmp_fields f;
		// With a single colour in the table the whole picture has it, so each pixel can be
		// compared with the same value.
		f.bits = c.bits, f.compression = 3, f.table = { c.colour };
		std::copy_n(c.masks, 3, f.masks);
		bytes bmp = fixtures::bmp(f);
		const bmp_layout layout = bmp_check(bmp.data(), bmp.size());
		ASSERT_EQ(layout.fault, bmp_fault::none) << bmp_fault_text(layout);
		std::vector<unsigned char> plain;
		ASSERT_TRUE(bmp_plain_form(bmp.data(), bmp.size(), layout, plain));
		ASSERT_EQ(bmp_check(plain.data(), plain.size()).bits, 24);
		// The pixels start at 14 + 40 = 54 and are stored blue, green, red. Stepping by 3 works
		// because the default width of 8 gives rows of 24 bytes, a multiple of 4; with another
		// width the padding would be read as pixels.
		for (size_t at = 54; at < plain.size(); at += 3) {
			const uint32_t shown = plain[at + 2] << 16 | plain[at + 1] << 8 | plain[at];
			ASSERT_EQ(shown, c.shown) << std::hex << c.colour << " at byte " << at;
		}
	}
}

// Through SDL, on each library (this suite also runs on sdl12-compat).
TEST(load_picture, shows_each_accepted_form_in_its_true_colours)
{
	for (const form_case &c : form_cases()) {
		bytes bmp = fixtures::bmp(c.fields);
		// The picture comes from bmp; the path just names it in error messages.
		SDL_Surface *picture = load_picture_data(bmp, "pics/board.bmp");
		EXPECT_TRUE(shows_true_colours(c.fields, picture)) << c.what;
		// The caller owns the surface. A picture that was not loaded has already been reported by
		// shows_true_colours.
		if (picture)
			SDL_FreeSurface(picture);
	}
}

// Three masks of 0 are no picture tool's, but both libraries read them alike,
// as 5-6-5 at 16 bits and 8-8-8 at 32, and so does the check.
TEST(load_picture, reads_three_masks_of_0_as_both_libraries_do)
{
	for (const uint32_t header : { 40u, 124u }) {
		for (const uint16_t bits : { 16, 32 }) {
			bmp_fields f;
			f.width = 37, f.height = 19, f.bits = bits, f.compression = 3;
			f.header = header;
			// The fields keep the masks that the pixels are built with, here 5-6-5; at 32 bits the
			// default ones serve. The zeros go into the built file alone, so f can still tell the
			// colours expected.
			if (bits == 16)
				f.masks[0] = 0xf800, f.masks[1] = 0x07e0, f.masks[2] = 0x001f;
			bytes bmp = fixtures::bmp(f);
			// Byte 54 is 14 + 40: right behind a 40-byte header, and inside a V5 header the place
			// of its mask fields. Twelve bytes are the three masks.
			std::fill_n(bmp.begin() + 54, 12, 0); // in or after the header alike
			const std::string what = std::to_string(bits) + " bits, " +
						 std::to_string(header) + "-byte header";
			const bmp_layout layout = bmp_check(bmp.data(), bmp.size());
			ASSERT_EQ(layout.fault, bmp_fault::none) << what;
			// The layout must hold the masks in effect and not the zeros in the file, since the
			// rewrite works from the layout.
			EXPECT_EQ(layout.masks[0], bits == 16 ? 0xf800u : 0xff0000u) << what;
			std::vector<unsigned char> plain;
			// Behind a 40-byte header the picture goes to SDL with its zeros; the V5 header has to
			// be replaced in any case.
			EXPECT_EQ(bmp_plain_form(bmp.data(), bmp.size(), layout, plain),
				  header != 40)
				<< what;
			SDL_Surface *picture = load_picture_data(bmp, "pics/board.bmp");
			EXPECT_TRUE(shows_true_colours(f, picture)) << what;
			if (picture)
				SDL_FreeSurface(picture);
		}
	}
}

TEST(load_picture, says_what_is_wrong_in_full)
{
	bmp_fields f;
	f.bits = 8;
	f.compression = 1;
	f.rle = { 8, 1, 0, 0, 0, 1 };
	bytes rle = fixtures::bmp(f);
	// A refusal comes back as a null surface, with its text left as SDL's error.
	EXPECT_EQ(load_picture_data(rle, "pics/board.bmp"), nullptr);
	// Longer than the 127 bytes that classic SDL keeps of one argument.
	EXPECT_EQ(std::string(SDL_GetError()),
		  "pics/board.bmp is run-length coded (RLE8), which SDL 1.2 does not read: save it "
		  "uncompressed (ImageMagick: -compress None; GIMP: untick Run-Length Encoded)");
}

// Gives each test an empty folder of its own, removed again after it.
class picture_file : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string name = ::testing::TempDir() + "quorin-picture-XXXXXX";
		// mkdtemp writes the name it chose over the six X in place, which is why it gets the
		// string's own buffer and why dir_ is taken from name afterwards.
		ASSERT_NE(mkdtemp(name.data()), nullptr);
		dir_ = name;
	}
	void TearDown() override
	{
		// No test makes all of these, and removing a missing one merely fails, so the results are
		// ignored. The folder itself goes last, as rmdir takes none but empty ones: a test that
		// makes another file has to add it here.
		for (const char *f : { "/board.bmp", "/big.bmp" })
			unlink((dir_ + f).c_str());
		rmdir((dir_ + "/folder").c_str());
		rmdir(dir_.c_str());
	}
	std::string dir_;
};

// Three failures in turn: a missing file, a folder and a file over the limit. The first two end in
// the system's text for the error, the third in the loader's own.
TEST_F(picture_file, says_why_it_cannot_be_read)
{
	const std::string missing = dir_ + "/board.bmp";
	EXPECT_EQ(load_picture(missing.c_str()), nullptr);
	EXPECT_EQ(std::string(SDL_GetError()),
		  "Couldn't read " + missing + ": No such file or directory");

	const std::string folder = dir_ + "/folder";
	ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	EXPECT_EQ(load_picture(folder.c_str()), nullptr);
	EXPECT_EQ(std::string(SDL_GetError()), "Couldn't read " + folder + ": Is a directory");

	// Sparse: one byte more than a picture may take.
	const std::string big = dir_ + "/big.bmp";
	int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
	ASSERT_GE(fd, 0);
	// 67108864 + 65536 + 1 = 67174401 bytes. They are all zeros, which is no BMP either, so the
	// message about the size shows that the limit is applied before the contents are judged.
	ASSERT_EQ(ftruncate(fd, 4096 * 4096 * 4 + 65536 + 1), 0);
	close(fd);
	EXPECT_EQ(load_picture(big.c_str()), nullptr);
	EXPECT_EQ(std::string(SDL_GetError()),
		  big + " is larger than the 64 MiB and 64 KiB a picture of at most "
			"4096 x 4096 pixels needs");
}

// The largest picture there is room for: 4096 x 4096 pixels at 32 bits behind a
// 40-byte header, and the same with trailing bytes up to the read limit.
TEST_F(picture_file, reads_the_largest_picture_and_a_file_as_large_as_allowed)
{
	bmp_fields f;
	f.width = 4096, f.height = 4096, f.bits = 32;
	const std::string big = dir_ + "/big.bmp";
	{
		// The inner block lets go of these 64 MiB before the picture is loaded.
		const bytes bmp = fixtures::bmp(f);
		// 54 bytes of headers and 4096 * 4096 * 4 = 67108864 of rows, which need no padding at 32
		// bits.
		ASSERT_EQ(bmp.size(), 67108918u);
		FILE *out = fopen(big.c_str(), "wb");
		ASSERT_NE(out, nullptr);
		EXPECT_EQ(fwrite(bmp.data(), 1, bmp.size(), out), bmp.size());
		fclose(out);
	}
	for (const off_t size : { off_t{ 67108918 }, off_t{ 4096 * 4096 * 4 + 65536 } }) {
		// The first size leaves the file as written. The second extends it with zeros to 67174400
		// bytes, the most that may be read, and the bytes after the rows must not matter.
		ASSERT_EQ(truncate(big.c_str(), size), 0);
		SDL_Surface *picture = load_picture(big.c_str());
		ASSERT_NE(picture, nullptr) << size << " bytes: " << SDL_GetError();
		EXPECT_EQ(picture->w, 4096);
		EXPECT_EQ(picture->h, 4096);
		// The grid below reads the rows as 32-bit pixels, which another depth would make wrong.
		ASSERT_EQ(picture->format->BytesPerPixel, 4);
		// A grid of pixels across it, its corners included.
		int wrong = 0;
		// 9 * 455 = 4095, so ten steps go from the first row or column to the last: 100 pixels,
		// the four corners among them.
		for (int y = 0; y < 4096; y += 455) {
			for (int x = 0; x < 4096; x += 455) {
				const Uint32 *row = static_cast<const Uint32 *>(picture->pixels) +
						    y * picture->pitch / 4;
				Uint8 r, g, b;
				// SDL takes the channels apart by the surface's own masks, so the comparison holds
				// whatever their order in memory.
				SDL_GetRGB(row[x], picture->format, &r, &g, &b);
				const uint32_t got = static_cast<uint32_t>(r << 16 | g << 8 | b);
				wrong += got != fixtures::bmp_colour(f, x, y);
			}
		}
		EXPECT_EQ(wrong, 0) << size << " bytes";
		SDL_FreeSurface(picture);
	}
}

// The shipped data tree passes its own checks, as it is.
TEST(data_files, pass_the_checks)
{
	bytes data;
	ASSERT_TRUE(read_data_file(QUORIN_DATA "/sound/PhoneRing.wav", wav_max_file, data));
	EXPECT_EQ(wav_check(data.data(), data.size()).fault, wav_fault::none);
	for (const char *picture :
	     { QUORIN_DATA "/pics/board.bmp", QUORIN_DATA "/pics/icone.bmp" }) {
		ASSERT_TRUE(read_data_file(picture, 64 << 20, data)) << picture;
		bmp_layout layout = bmp_check(data.data(), data.size());
		EXPECT_EQ(layout.fault, bmp_fault::none) << picture;
		std::vector<unsigned char> plain;
		// False means that the shipped pictures are in the plain form already and go to SDL
		// without a copy.
		EXPECT_FALSE(bmp_plain_form(data.data(), data.size(), layout, plain)) << picture;
	}
}

// The limit is tried at the file's exact size and at one byte less; each refusal must leave its
// own reason in errno.
TEST(read_data_file, reads_up_to_its_limit_and_says_why_not)
{
	bytes data;
	const char *ring = QUORIN_DATA "/sound/PhoneRing.wav";
	struct stat st;
	ASSERT_EQ(stat(ring, &st), 0);
	const size_t size = static_cast<size_t>(st.st_size);
	// Read twice into the same buffer: the second read has to replace the first one's bytes, as
	// appending would double the size.
	for (int twice = 0; twice < 2; twice++) {
		EXPECT_TRUE(read_data_file(ring, size, data)) << "exactly the limit";
		EXPECT_EQ(data.size(), size);
	}
	// Cleared so that EFBIG can come from the next call alone. The calls after it need no
	// clearing, since each expects a code other than the one before and a stale value would fail.
	errno = 0;
	EXPECT_FALSE(read_data_file(ring, size - 1, data)) << "one byte over";
	EXPECT_EQ(errno, EFBIG);
	EXPECT_FALSE(read_data_file(QUORIN_DATA "/sound", 32 << 20, data)) << "a folder";
	EXPECT_EQ(errno, EISDIR);
	EXPECT_FALSE(read_data_file(QUORIN_DATA "/sound/none.wav", 32 << 20, data)) << "missing";
	EXPECT_EQ(errno, ENOENT);
}

} // namespace
