// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// PCM conversion: a loaded ring into the format of the device that plays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// A PCM format: rate in Hz, SDL's sample format, channels.
struct pcm_format {
	int freq;
	uint16_t format;
	int channels;
};

// PCM bytes in one block of malloc's: a conversion made in place gives back
// the room it did not use with realloc, without a copy, and pages it never
// wrote are never made resident.
struct pcm_data {
	struct free_block {
		void operator()(uint8_t *p) const
		{
			std::free(p);
		}
	};
	std::unique_ptr<uint8_t[], free_block> bytes;
	size_t size = 0;
};

// The whole frames of src in another format, through SDL's converter, but
// for a rate SDL cannot reach (classic SDL's converter changes rates by
// factors of two only), which resample() changes. Whether it was converted;
// false too when memory runs out.
bool convert_pcm(const uint8_t *src, size_t length, const pcm_format &from, const pcm_format &to,
		 pcm_data &out);

// How many frames resample() makes of in_frames: as long in time, to the
// nearest frame.
size_t resampled_frames(size_t in_frames, int from, int to);

// Interleaved signed 16-bit frames of the given channels from one rate to
// another into out, of resampled_frames(): each output frame read between
// the two input frames around its instant, the last input frame held.
void resample(const int16_t *in, size_t in_frames, int channels, int from, int to, int16_t *out);
