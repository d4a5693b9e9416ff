// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring's sound layer over SDL_mixer: the audio device is held only while a sample plays.
#include "sound.h"

#include "formats.h"
#include "pcm.h"
#include "sound_driver.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The sample in the format of the device it last played on: one copy, as
// SDL_mixer keeps a loaded WAV, which a device that opens in another format
// gets converted from. The chunk is the layer's own: SDL_mixer only plays it.
struct FSOUND_SAMPLE {
	pcm_format format{};
	pcm_data pcm;
	Mix_Chunk chunk{};
};

// A sound library plays in the background on threads of its own, and so does
// this one, unlike the rest of the program. An open device costs the sound
// server a stream that keeps its sink awake and the mixer a thread that mixes
// silence several times a second, so the device is opened when a sample starts
// and closed once nothing plays. SDL_mixer says on its audio thread when a
// channel has finished, but the device cannot be closed from there (closing
// waits for that thread), so a watcher thread of the layer's own does it.
namespace {

// The audio thread wakes once a buffer, but only while a sample plays. A
// device just opened plays about a buffer before the sample is heard, so the
// buffer stays short enough for a ring to start within its frame.
constexpr int buffer_samples = 2048;

// After the last channel has finished, its final buffers are still on their
// way through SDL and the sound server, which plays them once it has asked
// for the buffers behind them; closing sooner would cut the end of the
// sample. The server may hold far more than SDL's buffers: up to all the
// latency a user asks libpulse for (PULSE_LATENCY_MSEC). PulseAudio says
// how much it holds when asked; PipeWire's pulse server says 0, asks for
// frames in bursts far faster than it plays them (0.3) or plays them that
// latency behind (1.x), so there only the latency asked for tells. The
// larger of the two counts. So the device stays at least the linger time
// and that much longer, and on a loaded machine, where the server asks late,
// until it has asked for as many frames more as it held when the sample
// ended, two buffers besides (SDL's own), and at least drain_buffers; but no
// longer than the cap past that time: a device whose server went away asks
// for none.
constexpr std::chrono::milliseconds linger(400);
// SDL's own two buffers, in time at 44100 Hz.
constexpr std::chrono::milliseconds two_buffers(2 * buffer_samples * 1000 / 44100);
constexpr unsigned drain_buffers = 6;
constexpr std::chrono::milliseconds linger_cap(3000);

// Everything the layer keeps, in one record.
struct layer {
	sound_route route;
	std::string error = "no error";
	// From FSOUND_Init to FSOUND_Close.
	std::atomic<bool> up{ false };
	pcm_format device{}; // the format the device opened in at FSOUND_Init
	int mixing_channels = 0;
	// Whether the device plays through a sound server, which may hold much
	// of a sample when it ends; SDL's disk driver writes its file far
	// faster than it would play, and holds nothing.
	bool through_server = false;
	// Frames the mixer has filled since the device was opened, counted on
	// the audio thread.
	std::atomic<unsigned long> frames_mixed{ 0 };
	unsigned long frame_bytes = 4;

	// Held by whoever opens, plays on or closes the device.
	std::mutex device_lock;
	bool device_open = false;
	// A leaf lock: taken by the mixer's audio thread with the audio locked,
	// never held while taking another.
	std::mutex notice_lock;
	std::condition_variable notice;
	bool finished = false;
	bool stopping = false;
	std::thread watcher;
};

// Made at its first use and never destroyed: on an early exit no waiter
// can be left on a destroyed condition.
layer &the_layer()
{
	static layer *made = new layer;
	return *made;
}

void set_error(const char *what)
{
	layer &sound = the_layer();
	const char *detail = Mix_GetError();
	sound.error = what;
	if (detail && *detail)
		sound.error += std::string(": ") + detail;
}

// On the mixer's audio thread, or in a thread that halts a channel.
void SDLCALL channel_finished(int)
{
	layer &sound = the_layer();
	if (!sound.up)
		return;
	{
		std::lock_guard<std::mutex> hold(sound.notice_lock);
		sound.finished = true;
	}
	sound.notice.notify_one();
}

void SDLCALL count_frames(void *, Uint8 *, int length)
{
	layer &sound = the_layer();
	sound.frames_mixed.fetch_add(static_cast<unsigned long>(length) / sound.frame_bytes,
				     std::memory_order_relaxed);
}

bool open_mixer()
{
	layer &sound = the_layer();
	return Mix_OpenAudio(sound.device.freq, sound.device.format, sound.device.channels,
			     buffer_samples) == 0;
}

// With device_lock held. SDL_mixer reports its failure through SDL's error.
bool open_device()
{
	layer &sound = the_layer();
	SDL_ClearError();
	sound.frames_mixed = 0;
	bool opened = open_mixer();
	if (!opened && SDL_WasInit(SDL_INIT_AUDIO)) {
		// Classic SDL shuts its audio subsystem down with the device and
		// starts it again at the next open, where its driver looks for the
		// sound server. When none answers, the subsystem counts as started
		// with no driver, and no later open looks again, so a server that
		// comes back would never be heard. Once, the subsystem is shut down,
		// and the open starts it afresh. sdl12-compat finds the server again
		// without this.
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		opened = open_mixer();
	}
	if (!opened) {
		sound.error = open_error(sound.route, SDL_GetError());
		return false;
	}
	if (Mix_AllocateChannels(sound.mixing_channels) != sound.mixing_channels) {
		set_error("cannot allocate the mixing channels");
		Mix_CloseAudio();
		return false;
	}
	int freq = 0, channels = 0;
	Uint16 format = 0;
	Mix_QuerySpec(&freq, &format, &channels);
	sound.frame_bytes = std::max(1ul, static_cast<unsigned long>(format & 0xff) / 8 *
						  static_cast<unsigned long>(channels));
	char name[32] = "";
	SDL_AudioDriverName(name, sizeof name);
	sound.through_server = strcmp(name, "dummy") != 0 && strcmp(name, "disk") != 0;
	Mix_ChannelFinished(channel_finished);
	Mix_SetPostMix(count_frames, nullptr);
	sound.device_open = true;
	return true;
}

// With device_lock held.
void close_device()
{
	layer &sound = the_layer();
	Mix_CloseAudio();
	sound.device_open = false;
}

// How many frames the mixer must fill after a sample ends before its end has
// been played (see linger): what the sound server holds then, two buffers
// more, and at least drain_buffers.
unsigned long frames_to_drain(long long holds_us)
{
	layer &sound = the_layer();
	const unsigned long least = static_cast<unsigned long>(drain_buffers) * buffer_samples;
	if (holds_us <= 0)
		return least;
	const auto held = static_cast<unsigned long>(holds_us * sound.device.freq / 1000000);
	return std::max(least, held + 2ul * buffer_samples);
}

// Closes the device once nothing has played for a while (see linger).
void watch()
{
	layer &sound = the_layer();
	const auto stopping = [&] { return sound.stopping; };
	std::unique_lock<std::mutex> hold(sound.notice_lock);
	for (;;) {
		sound.notice.wait(hold, [&] { return sound.finished || sound.stopping; });
		if (sound.stopping)
			return;
		sound.finished = false;
		const unsigned long at_end = sound.frames_mixed.load(std::memory_order_relaxed);
		const auto ended = std::chrono::steady_clock::now();
		// Asked outside the lock: the audio thread may finish another
		// channel meanwhile.
		hold.unlock();
		const long long holds_us =
			sound.through_server ? std::max(server_holds_us(), asked_latency_us()) : -1;
		hold.lock();
		const unsigned long drain = frames_to_drain(holds_us);
		const auto held = std::chrono::microseconds(std::max(0LL, holds_us));
		const auto give_up = ended + linger_cap + held;
		// A server that plays on plays what it holds in that time; one
		// held off meanwhile asks for fewer frames, which the count waits for.
		if (sound.notice.wait_until(
			    hold,
			    ended + std::max<std::chrono::microseconds>(linger, held + two_buffers),
			    stopping))
			return;
		while (sound.frames_mixed.load(std::memory_order_relaxed) - at_end < drain &&
		       std::chrono::steady_clock::now() < give_up)
			if (sound.notice.wait_for(hold, std::chrono::milliseconds(20), stopping))
				return;
		hold.unlock();
		{
			std::lock_guard<std::mutex> device(sound.device_lock);
			if (sound.device_open && Mix_Playing(-1) == 0)
				close_device();
		}
		hold.lock();
	}
}

// Ends the watcher and closes the device; the layer is down afterwards, and
// chooses its route again at its next start.
void shut_down()
{
	layer &sound = the_layer();
	{
		std::lock_guard<std::mutex> hold(sound.notice_lock);
		sound.stopping = true;
	}
	sound.notice.notify_one();
	sound.watcher.join();
	if (sound.device_open)
		close_device();
	sound.up = false;
	sound.stopping = false;
	sound.finished = false;
	sound.route = sound_route{};
}

// At exit without FSOUND_Close: registered after SDL's own shutdown, so it
// runs before it and SDL never closes the audio under the watcher.
void shut_down_at_exit()
{
	layer &sound = the_layer();
	if (sound.up)
		shut_down();
}

// The sample's PCM in the given format, from src in the sample's format:
// its own, or at loading the file's. A conversion that runs out of memory
// fails as any other.
bool convert(FSOUND_SAMPLE &s, const Uint8 *src, size_t length, const pcm_format &to)
{
	if (s.format.freq != to.freq || s.format.format != to.format ||
	    s.format.channels != to.channels || src != s.pcm.bytes.get()) {
		pcm_data out;
		if (!convert_pcm(src, length, s.format, to, out))
			return false;
		s.pcm = std::move(out);
		s.format = to;
	}
	s.chunk.allocated = 0;
	s.chunk.abuf = s.pcm.bytes.get();
	s.chunk.alen = static_cast<Uint32>(s.pcm.size);
	s.chunk.volume = MIX_MAX_VOLUME;
	return true;
}

} // namespace

void prepare_sound()
{
	layer &sound = the_layer();
	choose_route(sound.route);
}

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int)
{
	layer &sound = the_layer();
	if (sound.up)
		return 0;
	if (!start_audio(sound.route, sound.error))
		return -1;
	sound.device = { mixrate, AUDIO_S16SYS, 2 };
	sound.mixing_channels = maxchannels;
	// The device is opened once to learn whether there is one and which
	// format it takes, then released until a sample plays. It is opened as
	// every later one is, so that a ring started on it before its release
	// says when it ends, and the watcher releases it then.
	{
		std::lock_guard<std::mutex> device(sound.device_lock);
		if (!open_device())
			return -1;
		int freq = 0, channels = 0;
		Uint16 format = 0;
		Mix_QuerySpec(&freq, &format, &channels);
		sound.device = { freq, format, channels };
	}
	sound.up = true;
	// Closing a device just opened waits for its audio thread, which the
	// sound server can hold for a second or two before the stream starts:
	// the watcher releases it, as after a ring, while the window opens.
	sound.finished = true;
	sound.watcher = std::thread(watch);
	static bool registered = false;
	if (!registered)
		registered = atexit(shut_down_at_exit) == 0;
	return 0;
}

const char *FSOUND_GetError()
{
	layer &sound = the_layer();
	return sound.error.c_str();
}

FSOUND_SAMPLE *FSOUND_Sample_Load(int, const char *name, unsigned int, int, int)
{
	layer &sound = the_layer();
	SDL_ClearError();
	std::vector<unsigned char> data;
	try {
		if (!read_data_file(name, wav_max_file, data)) {
			if (errno == EFBIG) {
				wav_layout big;
				big.fault = wav_fault::file_size;
				sound.error = std::string(name) + " " + wav_fault_text(big);
			} else {
				sound.error =
					std::string("cannot read ") + name + ": " + strerror(errno);
			}
			return nullptr;
		}
	} catch (const std::bad_alloc &) {
		sound.error = std::string("cannot read ") + name + ": out of memory";
		return nullptr;
	}
	// Every rule, the ring's length among them, is checked before anything
	// is made of the file: what the mixer makes of an accepted ring is
	// bounded.
	const wav_layout layout = wav_check(data.data(), data.size());
	if (layout.fault != wav_fault::none) {
		sound.error = std::string(name) + " " + wav_fault_text(layout);
		return nullptr;
	}
	// Handed to SDL in the one form both libraries read alike.
	const wav_plain plain = wav_plain_form(data.data(), layout);
	SDL_AudioSpec loaded;
	Uint8 *pcm = nullptr;
	Uint32 length = 0;
	if (!SDL_LoadWAV_RW(
		    SDL_RWFromConstMem(data.data() + plain.at, static_cast<int>(plain.size)), 1,
		    &loaded, &pcm, &length)) {
		set_error("cannot load the sample");
		return nullptr;
	}
	// The file's bytes are no longer needed: a smaller peak while converting.
	std::vector<unsigned char>().swap(data);
	// Converted now for the format FSOUND_Init found, so that a sample the
	// device cannot take, or that memory cannot hold, fails here and not
	// at its first ring.
	auto *s = new (std::nothrow) FSOUND_SAMPLE;
	bool converted = false;
	if (s) {
		s->format = { loaded.freq, loaded.format, loaded.channels };
		converted = convert(*s, pcm, length, sound.device);
	}
	SDL_FreeWAV(pcm);
	if (!converted) {
		set_error("cannot convert the sample");
		delete s;
		return nullptr;
	}
	return s;
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample)
{
	layer &sound = the_layer();
	if (!sample || !sound.up)
		return -1;
	std::lock_guard<std::mutex> device(sound.device_lock);
	// A device whose sound server went away while it played has stopped
	// for good, and its channels never finish: it is opened afresh.
	if (sound.device_open && SDL_GetAudioStatus() == SDL_AUDIO_STOPPED)
		close_device();
	// Without a device now (the sound server gone, say) this sample is
	// lost; the next one tries again.
	if (!sound.device_open && !open_device())
		return -1;
	int freq = 0, channels = 0;
	Uint16 format = 0;
	Mix_QuerySpec(&freq, &format, &channels);
	int used = -1;
	if (convert(*sample, sample->pcm.bytes.get(), sample->pcm.size, { freq, format, channels }))
		used = Mix_PlayChannel(channel == FSOUND_FREE ? -1 : channel, &sample->chunk, 0);
	else
		set_error("cannot convert the sample");
	// Nothing started and nothing else plays: no channel will finish to
	// release the device.
	if (Mix_Playing(-1) == 0)
		close_device();
	return used;
}

void FSOUND_Sample_Free(FSOUND_SAMPLE *sample)
{
	layer &sound = the_layer();
	if (!sample)
		return;
	if (sound.up) {
		// The sample stops wherever it plays; with nothing else playing, the
		// device goes now rather than at the watcher's leisure.
		std::lock_guard<std::mutex> device(sound.device_lock);
		if (sound.device_open) {
			for (int i = 0; i < Mix_AllocateChannels(-1); i++)
				if (Mix_GetChunk(i) == &sample->chunk && Mix_Playing(i))
					Mix_HaltChannel(i);
			if (Mix_Playing(-1) == 0)
				close_device();
		}
	}
	delete sample;
}

void FSOUND_Close()
{
	layer &sound = the_layer();
	if (sound.up)
		shut_down();
}
