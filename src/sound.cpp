// The ring's sound layer over SDL_mixer.
#include "sound.h"

#include "formats.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <vector>

struct FSOUND_SAMPLE {
	Mix_Chunk *chunk;
};

namespace {

// The layer's own state, as a sound library keeps it: whether the mixer is open
// and the text of the last failure.
bool mixer_open = false;
char last_error[256] = "no error";

void set_error(const char *what)
{
	const char *detail = Mix_GetError();
	if (detail && *detail)
		snprintf(last_error, sizeof last_error, "%s: %s", what, detail);
	else
		snprintf(last_error, sizeof last_error, "%s", what);
}

// A ring of a few seconds is far smaller; a larger file is no ring.
constexpr size_t max_sample_file = 32 << 20;

// A large buffer keeps the audio thread's wake-ups rare; a ring needs no low latency.
constexpr int buffer_samples = 4096;

} // namespace

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int)
{
	SDL_ClearError();
	if (Mix_OpenAudio(mixrate, AUDIO_S16SYS, 2, buffer_samples) < 0) {
		set_error("cannot open the audio device");
		return -1;
	}
	mixer_open = true;
	if (Mix_AllocateChannels(maxchannels) != maxchannels) {
		set_error("cannot allocate the mixing channels");
		return -1;
	}
	return 0;
}

const char *FSOUND_GetError()
{
	return last_error;
}

FSOUND_SAMPLE *FSOUND_Sample_Load(int, const char *name, unsigned int, int, int)
{
	SDL_ClearError();
	std::vector<unsigned char> data;
	if (!read_data_file(name, max_sample_file, data)) {
		set_error("cannot read the sample");
		return nullptr;
	}
	if (!wav_header_ok(data.data(), data.size())) {
		set_error("not a PCM WAV sample of 1 or 2 channels, 8 or 16 bits, 4 to 192 kHz");
		return nullptr;
	}
	// SDL_mixer converts the samples into a chunk of its own.
	Mix_Chunk *chunk =
		Mix_LoadWAV_RW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1);
	if (!chunk) {
		set_error("cannot load the sample");
		return nullptr;
	}
	return new FSOUND_SAMPLE{ chunk };
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample)
{
	if (!sample)
		return -1;
	return Mix_PlayChannel(channel == FSOUND_FREE ? -1 : channel, sample->chunk, 0);
}

void FSOUND_Sample_Free(FSOUND_SAMPLE *sample)
{
	if (!sample)
		return;
	// SDL_mixer stops every channel still playing the chunk before freeing it.
	Mix_FreeChunk(sample->chunk);
	delete sample;
}

void FSOUND_Close()
{
	if (!mixer_open)
		return;
	mixer_open = false;
	Mix_CloseAudio();
}
