// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring's sound layer: load one sample, play it on a free channel, over SDL_mixer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FSOUND_SAMPLE;

// A PCM format: rate in Hz, SDL's sample format, channels.
struct pcm_format {
	int freq;
	uint16_t format;
	int channels;
};

// PCM in another format, as the layer converts a loaded sample for the
// device: whole frames, through SDL's converter, but for a rate SDL cannot
// reach (classic SDL's converter changes rates by factors of two only).
// Whether it was converted.
bool convert_pcm(const uint8_t *src, size_t length, const pcm_format &from, const pcm_format &to,
		 std::vector<uint8_t> &out);

// Channel or sample slot: any free one.
constexpr int FSOUND_FREE = -1;

// Names the clock's stream to the sound server as its desktop entry, unless
// the user named it. Before SDL's audio starts: SDL 2 connects to the server,
// under the name it then has, when its audio starts, and keeps that
// connection. Starting the audio, FSOUND_Init names it too.
void name_the_sound_stream();

// Starts SDL's audio if it is not running and opens the audio device at
// mixrate Hz with maxchannels mixing channels. A driver named in
// SDL_AUDIODRIVER that does not start gives way to SDL's own choice.
// Negative on failure; FSOUND_GetError then says why, naming the driver asked for.
signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);

// Text of the last failure; never empty.
const char *FSOUND_GetError();

// Loads a whole sound file (offset 0 and length 0); null when it is missing or unreadable.
FSOUND_SAMPLE *FSOUND_Sample_Load(int index, const char *name, unsigned int mode, int offset,
				  int length);

// Starts the sample and returns at once; the channel used, or -1 when none was free.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample);

void FSOUND_Sample_Free(FSOUND_SAMPLE *sample);

// Closes the device; safe after SDL_Quit has shut the audio down.
void FSOUND_Close();
