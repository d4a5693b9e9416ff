// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Fuzzes the ring sound's check and the plain form it hands to SDL, then
// SDL's own loading of that form and the layer's conversion of it for the
// mixer.
#include "formats.h"
#include "pcm.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const wav_layout layout = wav_check(data, size);
	if (layout.fault != wav_fault::none)
		return wav_fault_text(layout).empty() ? (__builtin_trap(), 0) : 0;

	// The plain form, written over the file's own bytes, passes the check
	// as it is and holds the same format and the same whole frames.
	std::vector<unsigned char> file(data, data + size);
	const wav_plain plain = wav_plain_form(file.data(), layout);
	if (plain.at + plain.size > size)
		__builtin_trap();
	const unsigned char *form = file.data() + plain.at;
	const wav_layout again = wav_check(form, plain.size);
	if (again.fault != wav_fault::none || again.data_at != 44 ||
	    again.channels != layout.channels || again.bits != layout.bits ||
	    again.rate != layout.rate || again.data_length != layout.data_length ||
	    memcmp(form + 44, data + layout.data_at, layout.data_length) != 0)
		__builtin_trap();

	// SDL loads it as the check read it, on either library.
	SDL_AudioSpec wav_format;
	Uint8 *samples = nullptr;
	Uint32 length = 0;
	SDL_RWops *rw = SDL_RWFromConstMem(form, static_cast<int>(plain.size));
	if (!SDL_LoadWAV_RW(rw, 1, &wav_format, &samples, &length))
		__builtin_trap();
	if (wav_format.freq != static_cast<int>(layout.rate) ||
	    wav_format.channels != layout.channels || (wav_format.format & 0xff) != layout.bits ||
	    length != layout.data_length || memcmp(samples, form + 44, length) != 0)
		__builtin_trap();

	// The layer converts it for the mixer, which opens the device at
	// 44100 Hz, 16-bit stereo: as long in time, to the frame. SDL 2's own
	// rate converter, where the layer leaves the rate to it, ends on the
	// frame before the nearest.
	pcm_data converted;
	if (convert_pcm(samples, length,
			{ wav_format.freq, wav_format.format, wav_format.channels },
			{ 44100, AUDIO_S16SYS, 2 }, converted)) {
		const size_t nearest = resampled_frames(layout.frames, wav_format.freq, 44100);
		const size_t frames = converted.size / 4;
		if (frames > nearest || frames + 1 < nearest)
			__builtin_trap();
	}
	SDL_FreeWAV(samples);
	return 0;
}
