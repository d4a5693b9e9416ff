// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring's sound layer: load one sample, play it on a free channel, over SDL_mixer.
#pragma once

struct FSOUND_SAMPLE;

// Channel or sample slot: any free one.
constexpr int FSOUND_FREE = -1;

// Before SDL_Init: names the clock's stream to the sound server and chooses
// the driver the ring plays through, so that SDL's audio starts on it. (On
// classic SDL over PipeWire, SDL's own first choice clicks as it starts.)
void prepare_sound();

// Starts SDL's audio if it is not running and opens the audio device at
// mixrate Hz with maxchannels mixing channels. A driver named in
// SDL_AUDIODRIVER that does not start gives way to SDL's own choice.
// Negative on failure; FSOUND_GetError then says why, naming the driver asked for.
signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);

// Text of the last failure; never empty.
const char *FSOUND_GetError();

// Loads a whole sound file (offset 0 and length 0); null when it is missing,
// unreadable, no ring the clock takes, or more than memory allows.
FSOUND_SAMPLE *FSOUND_Sample_Load(int index, const char *name, unsigned int mode, int offset,
				  int length);

// Starts the sample and returns at once; the channel used, or -1 when none was free.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample);

void FSOUND_Sample_Free(FSOUND_SAMPLE *sample);

// Closes the device; safe after SDL_Quit has shut the audio down.
void FSOUND_Close();
