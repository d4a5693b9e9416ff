// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Writes the fuzz seeds: a sound or picture of each kind the checks accept and
// one just past each of their rules, from the tests' fixtures.
//
// Usage: make_seeds FOLDER   (writes FOLDER/wav/* and FOLDER/bmp/*)
#include "fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixtures::bmp_fields;
using fixtures::wav_fields;
using fixtures::with_fields;

// Each name becomes a file name in main, so names must differ within the list: a repeated one
// would overwrite the earlier seed. The pointers stay good after the return because they point to
// string literals.
std::vector<std::pair<const char *, wav_fields>> wavs()
{
	using w = wav_fields;
	// A short ring with a chunk of its own beside the fmt chunk.
	auto beside_fmt = [](fixtures::wav_chunk before, fixtures::wav_chunk after) {
		w f;
		// An argument of {} assigns an empty chunk to that side, so each entry below puts a chunk
		// on one side of the fmt chunk only.
		f.before_fmt = std::move(before), f.after_fmt = std::move(after), f.frames = 10;
		return f;
	};
	return {
		{ "mono16", with_fields<w>([](w &f) { f.frames = 40; }) },
		{ "stereo8", with_fields<w>([](w &f) {
			  f.channels = 2, f.bits = 8, f.rate = 44100, f.frames = 20;
		  }) },
		{ "low-rate-odd-chunk", with_fields<w>([](w &f) {
			  // RIFF pads chunks to an even length, so a reader has to step over 8 bytes, not 7,
			  // to reach the chunk that follows.
			  f.rate = 4000, f.before_fmt = { "LIST", 7 }, f.frames = 10;
		  }) },
		{ "junk-before-fmt", beside_fmt({ "JUNK", 28 }, {}) },
		{ "even-list-before-fmt", beside_fmt({ "LIST", 8 }, {}) },
		{ "odd-chunk-before-data", beside_fmt({}, { "JUNK", 7 }) },
		{ "stereo16-part-frame", with_fields<w>([](w &f) {
			  // A 16-bit stereo frame takes 4 bytes, so the claim is 39 bytes: nine whole frames
			  // and three bytes of the tenth.
			  f.channels = 2, f.frames = 10, f.data_claim = 4 * 9 + 3;
		  }) },
		{ "high-rate-fmt18",
		  with_fields<w>([](w &f) { f.rate = 192000, f.fmt_length = 18, f.frames = 10; }) },
		{ "rate-3999", with_fields<w>([](w &f) { f.rate = 3999, f.frames = 10; }) },
		{ "channels-3", with_fields<w>([](w &f) { f.channels = 3, f.frames = 10; }) },
		{ "bits-24", with_fields<w>([](w &f) { f.bits = 24, f.frames = 10; }) },
		{ "adpcm", with_fields<w>([](w &f) { f.format = 2, f.bits = 4, f.frames = 10; }) },
		{ "fmt14", with_fields<w>([](w &f) { f.fmt_length = 14, f.frames = 10; }) },
		{ "data-first", with_fields<w>([](w &f) { f.data_first = true, f.frames = 10; }) },
		{ "half-a-frame", with_fields<w>([](w &f) { f.data_claim = 1, f.frames = 10; }) },
		{ "data-past-end",
		  with_fields<w>([](w &f) { f.data_claim = 1 << 20, f.frames = 10; }) },
	};
}

std::vector<std::pair<const char *, bmp_fields>> bmps()
{
	using b = bmp_fields;
	return {
		{ "rgb24", with_fields<b>([](b &f) { f.width = 5, f.height = 3; }) },
		{ "rgb24-os2",
		  with_fields<b>([](b &f) { f.width = 5, f.height = 3, f.header = 12; }) },
		{ "mono1", with_fields<b>([](b &f) { f.width = 9, f.height = 2, f.bits = 1; }) },
		{ "palette4-v5", with_fields<b>([](b &f) {
			  f.width = 6, f.height = 3, f.bits = 4, f.header = 124;
		  }) },
		{ "palette4-os2", with_fields<b>([](b &f) {
			  // The 12-byte OS/2 header goes with palette entries of 3 bytes, where the later
			  // headers use 4.
			  f.width = 6, f.height = 3, f.bits = 4, f.header = 12;
		  }) },
		{ "palette8-short", with_fields<b>([](b &f) {
			  f.width = 5, f.height = 3, f.bits = 8, f.colours_used = 16;
		  }) },
		{ "palette8-v4-gap", with_fields<b>([](b &f) {
			  f.width = 5, f.height = 3, f.bits = 8, f.header = 108, f.gap = 3;
		  }) },
		{ "rgb16", with_fields<b>([](b &f) { f.width = 3, f.height = 3, f.bits = 16; }) },
		{ "masks16-565", with_fields<b>([](b &f) {
			  f.width = 3, f.height = 2, f.bits = 16, f.compression = 3;
			  // Red and blue get 5 bits and green 6, which uses all 16.
			  f.masks[0] = 0xf800, f.masks[1] = 0x07e0, f.masks[2] = 0x001f;
		  }) },
		{ "masks16-444", with_fields<b>([](b &f) {
			  // Compression 3 means that the channel masks are given explicitly; these leave the
			  // top four bits of each pixel outside every channel.
			  f.width = 3, f.height = 2, f.bits = 16, f.compression = 3;
			  f.masks[0] = 0x0f00, f.masks[1] = 0x00f0, f.masks[2] = 0x000f;
		  }) },
		{ "masks32-10-10-10", with_fields<b>([](b &f) {
			  f.width = 3, f.height = 2, f.bits = 32, f.compression = 3;
			  // Ten bits a channel is more than a surface of 8 holds, so fuzz_bmp compares the top
			  // eight: 0x3ff >> 2 gives 255.
			  f.masks[0] = 0x3ff00000, f.masks[1] = 0x000ffc00, f.masks[2] = 0x000003ff;
		  }) },
		{ "alpha32", with_fields<b>([](b &f) {
			  f.width = 3, f.height = 3, f.bits = 32, f.fourth_byte = 0x80;
		  }) },
		{ "masks32-v5-alpha", with_fields<b>([](b &f) {
			  // A negative height stores the rows from the top down.
			  f.width = 3, f.height = -2, f.bits = 32, f.compression = 3,
			  f.header = 124;
			  f.alpha_mask = 0xff000000, f.fourth_byte = 0x40;
		  }) },
		{ "rle8", with_fields<b>([](b &f) {
			  // The run data reads as four pixels of index 1, end of line, end of bitmap, so only
			  // one of the two rows is encoded.
			  f.width = 4, f.height = 2, f.bits = 8, f.compression = 1,
			  f.rle = { 4, 1, 0, 0, 0, 1 };
		  }) },
		{ "masks24",
		  with_fields<b>([](b &f) { f.width = 3, f.height = 3, f.compression = 3; }) },
		{ "colour-past-palette", with_fields<b>([](b &f) {
			  // Three colours make 0 to 2 the valid indices, so index 3 is the first one past the
			  // palette.
			  f.width = 4, f.height = 2, f.bits = 4, f.colours_used = 3,
			  f.stray_index = 3;
		  }) },
		{ "huge-size", with_fields<b>([](b &f) { f.width = 16383, f.height = 65535; }) },
		{ "rows-cut",
		  with_fields<b>([](b &f) { f.width = 4, f.height = 4, f.pixel_bytes = 40; }) },
		{ "header-64",
		  with_fields<b>([](b &f) { f.width = 2, f.height = 2, f.header = 64; }) },
	};
}

bool write(const std::string &path, const fixtures::bytes &b)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
	// fclose comes first so that the file is closed even after a short write; it also reports
	// buffered bytes that could not be flushed.
	return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: make_seeds FOLDER\n");
		return 2;
	}
	const std::string dir = argv[1];
	// The empty suffix makes FOLDER itself before its two subfolders, as mkdir creates no parents.
	// Results are ignored because the folders may already exist; one that is really absent makes
	// write fail.
	for (const char *sub : { "", "/wav", "/bmp" })
		mkdir((dir + sub).c_str(), 0755);
	bool ok = true;
	// With write on the left of &&, one failure does not keep the remaining seeds from being
	// written.
	for (const auto &[name, f] : wavs())
		ok = write(dir + "/wav/" + name + ".wav", fixtures::wav(f)) && ok;
	for (const auto &[name, f] : bmps())
		ok = write(dir + "/bmp/" + name + ".bmp", fixtures::bmp(f)) && ok;
	if (!ok)
		perror(dir.c_str());
	return ok ? 0 : 1;
}
