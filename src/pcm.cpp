// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// PCM conversion: SDL's converter for the sample format and channels, and a
// rate step of the layer's own where SDL's cannot reach the rate.
#include "pcm.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

size_t frame_bytes(const pcm_format &f)
{
	return static_cast<size_t>(f.format & 0xff) / 8 * static_cast<size_t>(f.channels);
}

// Gives back the room past out.size; the block stays where it was if
// realloc cannot move it.
void give_back(pcm_data &out)
{
	if (auto *smaller = static_cast<uint8_t *>(
		    std::realloc(out.bytes.get(), out.size ? out.size : 1))) {
		out.bytes.release();
		out.bytes.reset(smaller);
	}
}

// Whole frames of src through SDL's converter, in one block of the room it
// asks for (len_mult times the input: SDL 2 asks for several times what it
// makes), as SDL_mixer converts a loaded WAV.
bool sdl_convert(const uint8_t *src, size_t length, const pcm_format &from, SDL_AudioCVT &cvt,
		 pcm_data &out)
{
	const size_t frame = frame_bytes(from);
	const size_t whole = frame ? length / frame * frame : 0;
	const size_t mult = static_cast<size_t>(std::max(cvt.len_mult, 1));
	// SDL counts in ints.
	if (whole > static_cast<size_t>(INT_MAX) / mult)
		return false;
	out.bytes.reset(static_cast<uint8_t *>(std::malloc(std::max<size_t>(whole * mult, 1))));
	out.size = 0;
	if (!out.bytes)
		return false;
	std::memcpy(out.bytes.get(), src, whole);
	cvt.buf = out.bytes.get();
	cvt.len = static_cast<int>(whole);
	if (cvt.needed && SDL_ConvertAudio(&cvt) < 0)
		return false;
	out.size = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : whole;
	give_back(out);
	return true;
}

} // namespace

size_t resampled_frames(size_t in_frames, int from, int to)
{
	const auto f = static_cast<uint64_t>(from), t = static_cast<uint64_t>(to);
	return static_cast<size_t>((static_cast<uint64_t>(in_frames) * t + f / 2) / f);
}

void resample(const int16_t *in, size_t in_frames, int channels, int from, int to, int16_t *out)
{
	const auto width = static_cast<size_t>(channels);
	const auto f = static_cast<uint64_t>(from), t = static_cast<uint64_t>(to);
	const size_t out_frames = resampled_frames(in_frames, from, to);
	for (size_t j = 0; j < out_frames; j++) {
		// Output frame j is at input time j * from / to.
		const uint64_t at = j * f;
		const auto i = static_cast<size_t>(at / t);
		const size_t next = std::min(i + 1, in_frames - 1);
		const double part = static_cast<double>(at % t) / static_cast<double>(t);
		for (size_t c = 0; c < width; c++) {
			const double a = in[i * width + c], b = in[next * width + c];
			out[j * width + c] = static_cast<int16_t>(std::lround(a + (b - a) * part));
		}
	}
}

// SDL converts format and channels, and the rate where it can: classic
// SDL's converter only halves or doubles, and leaves any other rate (a ring
// at 48000 Hz) as it is, to play slow and low. Then SDL converts at the
// sample's rate and the rate step changes the rate.
bool convert_pcm(const uint8_t *src, size_t length, const pcm_format &from, const pcm_format &to,
		 pcm_data &out)
{
	SDL_AudioCVT cvt;
	if (SDL_BuildAudioCVT(&cvt, from.format, static_cast<Uint8>(from.channels), from.freq,
			      to.format, static_cast<Uint8>(to.channels), to.freq) < 0)
		return false;
	const double wanted = static_cast<double>(to.freq) / from.freq *
			      static_cast<double>(frame_bytes(to)) /
			      static_cast<double>(frame_bytes(from));
	if (std::abs(cvt.len_ratio - wanted) <= wanted / 1000 || to.format != AUDIO_S16SYS)
		return sdl_convert(src, length, from, cvt, out);
	if (SDL_BuildAudioCVT(&cvt, from.format, static_cast<Uint8>(from.channels), from.freq,
			      to.format, static_cast<Uint8>(to.channels), from.freq) < 0)
		return false;
	pcm_data at_its_rate;
	if (!sdl_convert(src, length, from, cvt, at_its_rate))
		return false;
	const size_t in_frames = at_its_rate.size / frame_bytes(to);
	const size_t frames = resampled_frames(in_frames, from.freq, to.freq);
	out.size = frames * frame_bytes(to);
	out.bytes.reset(static_cast<uint8_t *>(std::malloc(std::max<size_t>(out.size, 1))));
	if (!out.bytes)
		return false;
	// Both blocks come from malloc, aligned for any sample.
	resample(reinterpret_cast<const int16_t *>(at_its_rate.bytes.get()), in_frames, to.channels,
		 from.freq, to.freq, reinterpret_cast<int16_t *>(out.bytes.get()));
	return true;
}
