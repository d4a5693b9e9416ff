// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Fuzzes the ring sound's header check, then SDL's own loading and conversion
// of whatever the check lets through, as the mixer would convert it.
#include "formats.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!wav_header_ok(data, size))
		return 0;

	SDL_AudioSpec wav_format;
	Uint8 *samples = nullptr;
	Uint32 length = 0;
	SDL_RWops *rw = SDL_RWFromConstMem(data, static_cast<int>(size));
	if (!SDL_LoadWAV_RW(rw, 1, &wav_format, &samples, &length))
		return 0;

	// The mixer opens the device at 44100 Hz, 16-bit stereo.
	SDL_AudioCVT cvt;
	if (SDL_BuildAudioCVT(&cvt, wav_format.format, wav_format.channels, wav_format.freq,
			      AUDIO_S16SYS, 2, 44100) >= 0) {
		cvt.buf = static_cast<Uint8 *>(malloc(static_cast<size_t>(length) * cvt.len_mult));
		cvt.len = static_cast<int>(length);
		if (cvt.buf) {
			memcpy(cvt.buf, samples, length);
			SDL_ConvertAudio(&cvt);
			free(cvt.buf);
		}
	}
	SDL_FreeWAV(samples);
	return 0;
}
