// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring's sound layer over SDL_mixer: the audio device is held only while a sample plays.
#include "sound.h"

#include "formats.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The sample in the format of the device it last played on: one copy, as
// SDL_mixer keeps a loaded WAV, which a device that opens in another format
// gets converted from. The chunk is the layer's own: SDL_mixer only plays it.
struct FSOUND_SAMPLE {
	int freq = 0;
	Uint16 format = 0;
	int channels = 0;
	std::vector<Uint8> pcm;
	Mix_Chunk chunk{};
};

// A sound library plays in the background on threads of its own, and so does
// this one, unlike the rest of the program. An open device costs the sound
// server a stream that keeps its sink awake and the mixer a thread that mixes
// silence several times a second, so the device is opened when a sample starts
// and closed once nothing plays. SDL_mixer says on its audio thread when a
// channel has finished, but the device cannot be closed from there (closing
// waits for that thread), so a watcher thread of the layer's own does it.
//
// Each open on classic SDL starts its driver afresh, and its pulse driver
// first makes sure of the server with an 8-bit stream it closes unwritten.
// PipeWire's PulseAudio server (0.3.65) plays one period of that stream as
// full-scale noise, a 5 ms click, about one open in eight while another
// program plays; PulseAudio plays nothing of it. So where no driver is named
// and that server is PipeWire's, classic SDL plays through its alsa driver
// on ALSA's pulse device, which reaches the same server with one stream.
namespace {

// The device format and the failure text, kept from FSOUND_Init on.
int device_freq = 0;
Uint16 device_format = 0;
int device_channels = 0;
int device_mixing_channels = 0;
char last_error[512] = "no error";

// The audio thread wakes once a buffer, but only while a sample plays. A
// device just opened plays about a buffer before the sample is heard, so the
// buffer stays short enough for a ring to start within its frame.
constexpr int buffer_samples = 2048;

// After the last channel has finished, its final buffers are still on their
// way through SDL and the sound server, which plays them once it has asked
// for the buffers behind them; closing sooner would cut the end of the
// sample. On a loaded machine the server asks late, so the device stays at
// least the linger time and until it has asked for that many more buffers,
// but no longer than the cap: a device whose server went away asks for none.
constexpr std::chrono::milliseconds linger(400);
constexpr unsigned drain_buffers = 6;
constexpr std::chrono::milliseconds linger_cap(3000);

// Buffers the mixer has filled since the device was opened, counted on the
// audio thread.
std::atomic<unsigned> buffers_mixed{ 0 };

// Everything the watcher shares. Made in FSOUND_Init, gone after
// FSOUND_Close; on an early exit it is never destroyed, so no waiter can be
// left on a destroyed condition.
struct layer {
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

layer *sound = nullptr;

void set_error(const char *what)
{
	const char *detail = Mix_GetError();
	if (detail && *detail)
		snprintf(last_error, sizeof last_error, "%s: %s", what, detail);
	else
		snprintf(last_error, sizeof last_error, "%s", what);
}

// Whether SDL's audio subsystem runs with a driver: classic SDL counts a
// start whose driver found nothing to drive as a success, with no driver.
bool driver_running()
{
	char name[32];
	return SDL_WasInit(SDL_INIT_AUDIO) && SDL_AudioDriverName(name, sizeof name);
}

// Starts the audio subsystem afresh; whether a driver runs. If not, SDL's
// reason is in its error.
bool start_driver()
{
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	SDL_ClearError();
	return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && driver_running();
}

// The driver SDL_AUDIODRIVER named and why it did not start, once it has
// been set aside; empty before.
char set_aside[192] = "";

// Whether the layer itself named alsa, for PipeWire (see above).
bool alsa_for_pipewire = false;

bool classic_sdl()
{
	// sdl12-compat counts its versions from 1.2.50 on.
	return SDL_Linked_Version()->patch < 50;
}

template <class F> bool bind(void *library, const char *name, F *&f)
{
	f = reinterpret_cast<F *>(dlsym(library, name));
	return f != nullptr;
}

// What the layer calls of libpulse, loaded at run time.
struct libpulse {
	decltype(pa_mainloop_new) *mainloop_new = nullptr;
	decltype(pa_mainloop_get_api) *mainloop_get_api = nullptr;
	decltype(pa_mainloop_prepare) *mainloop_prepare = nullptr;
	decltype(pa_mainloop_poll) *mainloop_poll = nullptr;
	decltype(pa_mainloop_dispatch) *mainloop_dispatch = nullptr;
	decltype(pa_mainloop_free) *mainloop_free = nullptr;
	decltype(pa_context_new) *context_new = nullptr;
	decltype(pa_context_connect) *context_connect = nullptr;
	decltype(pa_context_get_state) *context_get_state = nullptr;
	decltype(pa_context_get_server_info) *context_get_server_info = nullptr;
	decltype(pa_context_disconnect) *context_disconnect = nullptr;
	decltype(pa_context_unref) *context_unref = nullptr;
	decltype(pa_operation_unref) *operation_unref = nullptr;

	bool bind_all(void *library)
	{
		return bind(library, "pa_mainloop_new", mainloop_new) &&
		       bind(library, "pa_mainloop_get_api", mainloop_get_api) &&
		       bind(library, "pa_mainloop_prepare", mainloop_prepare) &&
		       bind(library, "pa_mainloop_poll", mainloop_poll) &&
		       bind(library, "pa_mainloop_dispatch", mainloop_dispatch) &&
		       bind(library, "pa_mainloop_free", mainloop_free) &&
		       bind(library, "pa_context_new", context_new) &&
		       bind(library, "pa_context_connect", context_connect) &&
		       bind(library, "pa_context_get_state", context_get_state) &&
		       bind(library, "pa_context_get_server_info", context_get_server_info) &&
		       bind(library, "pa_context_disconnect", context_disconnect) &&
		       bind(library, "pa_context_unref", context_unref) &&
		       bind(library, "pa_operation_unref", operation_unref);
	}
};

void note_server(pa_context *, const pa_server_info *info, void *pipewire)
{
	*static_cast<int *>(pipewire) =
		info && info->server_name && strstr(info->server_name, "PipeWire") ? 1 : 0;
}

// Runs the loop until the connected context has told the server's name (1
// for PipeWire's, 0 for another), or -1 when it fails or a second passes.
int ask_server(const libpulse &pa, pa_mainloop *loop, pa_context *context)
{
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
	int pipewire = -1;
	pa_operation *asked = nullptr;
	while (pipewire < 0) {
		const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
			give_up - std::chrono::steady_clock::now());
		if (left.count() <= 0 ||
		    pa.mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
		    pa.mainloop_poll(loop) < 0 || pa.mainloop_dispatch(loop) < 0)
			break;
		const pa_context_state_t state = pa.context_get_state(context);
		if (!PA_CONTEXT_IS_GOOD(state))
			break;
		if (state == PA_CONTEXT_READY && !asked &&
		    !(asked = pa.context_get_server_info(context, note_server, &pipewire)))
			break;
	}
	if (asked)
		pa.operation_unref(asked);
	return pipewire;
}

// Whether the pulse server that SDL's pulse driver would reach is
// PipeWire's: asked as SDL asks, with libpulse, but with no stream. Not when
// there is no libpulse or no server.
bool pulse_server_is_pipewire()
{
	void *library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
	if (!library)
		return false;
	libpulse pa;
	int pipewire = -1;
	pa_mainloop *loop = pa.bind_all(library) ? pa.mainloop_new() : nullptr;
	if (loop) {
		pa_context *context = pa.context_new(pa.mainloop_get_api(loop), "Quorin Timer");
		if (context) {
			if (pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >=
			    0) {
				pipewire = ask_server(pa, loop, context);
				pa.context_disconnect(context);
			}
			pa.context_unref(context);
		}
		pa.mainloop_free(loop);
	}
	dlclose(library);
	return pipewire == 1;
}

} // namespace

// The desktop entry's name and icon, under which a sound server lists the
// clock's stream, for every driver that names one: SDL 2's (under
// sdl12-compat) through its hint, classic SDL's pulse driver and ALSA's
// pulse device, which name it after the binary, through libpulse's own
// variables that replace what a program says, and PipeWire's. A name or an
// icon that the user gives in SDL's or the sound library's own variables is
// theirs to give: then the layer gives none.
void name_the_sound_stream()
{
	const auto pulse_gives = [](const char *key) {
		const char *props = getenv("PULSE_PROP");
		const char *override = getenv("PULSE_PROP_OVERRIDE");
		char one[64], one_override[64];
		snprintf(one, sizeof one, "PULSE_PROP_%s", key);
		snprintf(one_override, sizeof one_override, "PULSE_PROP_OVERRIDE_%s", key);
		return getenv(one) || getenv(one_override) || (props && strstr(props, key)) ||
		       (override && strstr(override, key));
	};
	const char *pipewire = getenv("PIPEWIRE_PROPS");
	if (!getenv("SDL_AUDIO_DEVICE_APP_NAME") && !getenv("SDL_APP_NAME") &&
	    !pulse_gives("application.name") &&
	    !(pipewire && strstr(pipewire, "application.name"))) {
		setenv("SDL_AUDIO_DEVICE_APP_NAME", "Quorin Timer", 1);
		setenv("PULSE_PROP_OVERRIDE_application.name", "Quorin Timer", 1);
	}
	if (!pulse_gives("application.icon_name"))
		setenv("PULSE_PROP_OVERRIDE_application.icon_name", "quorin-timer", 1);
	if (!pipewire)
		setenv("PIPEWIRE_PROPS", "{ application.icon-name = quorin-timer }", 1);
}

namespace {

// Where no driver is named, classic SDL on PipeWire's pulse server plays on
// ALSA's pulse device (see above), if its alsa driver starts there. A
// device chosen in AUDIODEV, which SDL's drivers read, is left to them.
// Whether alsa runs.
bool choose_alsa_for_pipewire()
{
	static bool asked = false;
	const char *named = getenv("SDL_AUDIODRIVER");
	if (asked || (named && *named) || getenv("AUDIODEV") || !classic_sdl())
		return false;
	asked = true;
	if (!pulse_server_is_pipewire())
		return false;
	setenv("SDL_AUDIODRIVER", "alsa", 1);
	setenv("AUDIODEV", "pulse", 1);
	alsa_for_pipewire = true;
	if (start_driver())
		return true;
	unsetenv("SDL_AUDIODRIVER");
	unsetenv("AUDIODEV");
	alsa_for_pipewire = false;
	return false;
}

// Why the device does not open, with SDL's reason from its error, naming the
// driver asked for.
void set_open_error()
{
	const char *why = *SDL_GetError() ? SDL_GetError() : "no reason given";
	const char *named = alsa_for_pipewire ? nullptr : getenv("SDL_AUDIODRIVER");
	if (*set_aside)
		snprintf(last_error, sizeof last_error,
			 "cannot open the audio device: %s; nor with the other drivers: %s",
			 set_aside, why);
	else if (named && *named)
		snprintf(last_error, sizeof last_error,
			 "cannot open the audio device: SDL_AUDIODRIVER=%s: %s", named, why);
	else
		snprintf(last_error, sizeof last_error, "cannot open the audio device: %s", why);
}

// A driver named in SDL_AUDIODRIVER that does not start (this SDL has none
// of that name, as classic SDL has no pipewire driver, or it finds nothing
// to drive) is set aside, and SDL chooses among its own as when none is
// named (on PipeWire, alsa first; see above): a clock should ring wherever
// it can. One that starts is kept, and its device opens or the layer fails.
// Whether a driver runs.
bool start_audio()
{
	name_the_sound_stream();
	// Classic SDL's pulse driver waits for room for a whole mixing buffer,
	// so it asks the server for requests of that size; libpulse replaces
	// its buffer attributes with its own under PULSE_LATENCY_MSEC, and on a
	// sink of fixed latency the room may never come: no ring is heard, and
	// the close that waits for SDL's audio thread, and the clock with it,
	// hangs. Its streams keep SDL's attributes.
	if (classic_sdl())
		unsetenv("PULSE_LATENCY_MSEC");
	if (choose_alsa_for_pipewire() || driver_running() || start_driver())
		return true;
	const char *named = getenv("SDL_AUDIODRIVER");
	if (named && *named) {
		snprintf(set_aside, sizeof set_aside, "SDL_AUDIODRIVER=%s: %s", named,
			 *SDL_GetError() ? SDL_GetError() : "it does not start");
		// For good: classic SDL starts its driver again at every open.
		unsetenv("SDL_AUDIODRIVER");
		if (choose_alsa_for_pipewire() || start_driver())
			return true;
	}
	set_open_error();
	return false;
}

// A ring of a few seconds is far smaller; a larger file is no ring.
constexpr size_t max_sample_file = 32 << 20;

// On the mixer's audio thread, or in a thread that halts a channel.
void SDLCALL channel_finished(int)
{
	if (!sound)
		return;
	{
		std::lock_guard<std::mutex> hold(sound->notice_lock);
		sound->finished = true;
	}
	sound->notice.notify_one();
}

void SDLCALL count_buffer(void *, Uint8 *, int)
{
	buffers_mixed.fetch_add(1, std::memory_order_relaxed);
}

bool open_mixer()
{
	return Mix_OpenAudio(device_freq, device_format, device_channels, buffer_samples) == 0;
}

// With device_lock held. SDL_mixer reports its failure through SDL's error.
bool open_device()
{
	SDL_ClearError();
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
		set_open_error();
		return false;
	}
	if (Mix_AllocateChannels(device_mixing_channels) != device_mixing_channels) {
		set_error("cannot allocate the mixing channels");
		Mix_CloseAudio();
		return false;
	}
	Mix_ChannelFinished(channel_finished);
	Mix_SetPostMix(count_buffer, nullptr);
	sound->device_open = true;
	return true;
}

// With device_lock held.
void close_device()
{
	Mix_CloseAudio();
	sound->device_open = false;
}

// Closes the device once nothing has played for a while (see linger).
void watch()
{
	const auto stopping = [] { return sound->stopping; };
	std::unique_lock<std::mutex> hold(sound->notice_lock);
	for (;;) {
		sound->notice.wait(hold, [] { return sound->finished || sound->stopping; });
		sound->finished = false;
		const unsigned at_end = buffers_mixed.load(std::memory_order_relaxed);
		const auto give_up = std::chrono::steady_clock::now() + linger_cap;
		if (sound->notice.wait_for(hold, linger, stopping))
			return;
		while (buffers_mixed.load(std::memory_order_relaxed) - at_end < drain_buffers &&
		       std::chrono::steady_clock::now() < give_up)
			if (sound->notice.wait_for(hold, std::chrono::milliseconds(20), stopping))
				return;
		hold.unlock();
		{
			std::lock_guard<std::mutex> device(sound->device_lock);
			if (sound->device_open && Mix_Playing(-1) == 0)
				close_device();
		}
		hold.lock();
	}
}

// Ends the watcher and closes the device; the layer is gone afterwards.
void shut_down()
{
	{
		std::lock_guard<std::mutex> hold(sound->notice_lock);
		sound->stopping = true;
	}
	sound->notice.notify_one();
	sound->watcher.join();
	if (sound->device_open)
		close_device();
	delete sound;
	sound = nullptr;
}

// At exit without FSOUND_Close: registered after SDL's own shutdown, so it
// runs before it and SDL never closes the audio under the watcher.
void shut_down_at_exit()
{
	if (sound)
		shut_down();
}

// The sample's PCM in the given device format, from src, in the sample's
// format: its own, or at loading the file's.
bool convert(FSOUND_SAMPLE &s, const Uint8 *src, size_t length, int freq, Uint16 format,
	     int channels)
{
	if (s.freq != freq || s.format != format || s.channels != channels) {
		std::vector<Uint8> out;
		if (!convert_pcm(src, length, { s.freq, s.format, s.channels },
				 { freq, format, channels }, out))
			return false;
		s.pcm.swap(out);
		s.freq = freq;
		s.format = format;
		s.channels = channels;
	} else if (src != s.pcm.data()) {
		s.pcm.assign(src, src + length);
	}
	s.chunk.allocated = 0;
	s.chunk.abuf = s.pcm.data();
	s.chunk.alen = static_cast<Uint32>(s.pcm.size());
	s.chunk.volume = MIX_MAX_VOLUME;
	return true;
}

// Whole frames of src through SDL's converter, as SDL_mixer converts a
// loaded WAV.
bool sdl_convert(const Uint8 *src, size_t length, const pcm_format &from, SDL_AudioCVT &cvt,
		 std::vector<Uint8> &out)
{
	const int frame = (from.format & 0xff) / 8 * from.channels;
	cvt.len = static_cast<int>(length) & ~(frame - 1);
	out.assign(static_cast<size_t>(cvt.len) * static_cast<size_t>(cvt.len_mult), 0);
	std::copy(src, src + cvt.len, out.begin());
	cvt.buf = out.data();
	if (cvt.needed && SDL_ConvertAudio(&cvt) < 0)
		return false;
	// SDL 2's converter asks for room four times the input, twice what a
	// mono ring takes as stereo: what it did not use is handed back.
	out.resize(static_cast<size_t>(cvt.needed ? cvt.len_cvt : cvt.len));
	out.shrink_to_fit();
	return true;
}

// Interleaved 16-bit frames from one rate to another, each output frame
// read between the two input frames around its instant.
std::vector<Uint8> resample(const std::vector<Uint8> &in, int channels, int from, int to)
{
	const size_t width = static_cast<size_t>(channels);
	const size_t in_frames = in.size() / (2 * width);
	const uint64_t out_frames = (static_cast<uint64_t>(in_frames) * static_cast<uint64_t>(to) +
				     static_cast<uint64_t>(from) / 2) /
				    static_cast<uint64_t>(from);
	const auto sample = [&](size_t at) {
		int16_t v;
		std::memcpy(&v, in.data() + 2 * at, 2);
		return static_cast<double>(v);
	};
	std::vector<Uint8> out(static_cast<size_t>(out_frames) * width * 2);
	for (uint64_t j = 0; j < out_frames; j++) {
		const uint64_t at = j * static_cast<uint64_t>(from);
		const size_t i = static_cast<size_t>(at / static_cast<uint64_t>(to));
		const size_t next = std::min(i + 1, in_frames - 1);
		const double part = static_cast<double>(at % static_cast<uint64_t>(to)) /
				    static_cast<double>(to);
		for (size_t c = 0; c < width; c++) {
			const double a = sample(i * width + c), b = sample(next * width + c);
			const auto v = static_cast<int16_t>(std::lround(a + (b - a) * part));
			std::memcpy(out.data() + 2 * (static_cast<size_t>(j) * width + c), &v, 2);
		}
	}
	return out;
}

} // namespace

// SDL converts format and channels, and the rate where it can: classic
// SDL's converter only halves or doubles, and leaves any other rate (a ring
// at 48000 Hz) as it is, to play slow and low. Then SDL converts at the
// sample's rate and the layer changes the rate itself.
bool convert_pcm(const uint8_t *src, size_t length, const pcm_format &from, const pcm_format &to,
		 std::vector<uint8_t> &out)
{
	SDL_AudioCVT cvt;
	if (SDL_BuildAudioCVT(&cvt, from.format, static_cast<Uint8>(from.channels), from.freq,
			      to.format, static_cast<Uint8>(to.channels), to.freq) < 0)
		return false;
	const double wanted = static_cast<double>(to.freq) / from.freq *
			      ((to.format & 0xff) * to.channels) /
			      ((from.format & 0xff) * from.channels);
	if (std::abs(cvt.len_ratio - wanted) <= wanted / 1000 || to.format != AUDIO_S16SYS)
		return sdl_convert(src, length, from, cvt, out);
	if (SDL_BuildAudioCVT(&cvt, from.format, static_cast<Uint8>(from.channels), from.freq,
			      to.format, static_cast<Uint8>(to.channels), from.freq) < 0)
		return false;
	std::vector<Uint8> at_its_rate;
	if (!sdl_convert(src, length, from, cvt, at_its_rate))
		return false;
	out = resample(at_its_rate, to.channels, from.freq, to.freq);
	return true;
}

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int)
{
	if (sound)
		return 0;
	if (!start_audio())
		return -1;
	device_freq = mixrate;
	device_format = AUDIO_S16SYS;
	device_channels = 2;
	device_mixing_channels = maxchannels;
	sound = new layer;
	// The device is opened once to learn whether there is one and which
	// format it takes, then released until a sample plays. It is opened as
	// every later one is, so that a ring started on it before its release
	// says when it ends, and the watcher releases it then.
	{
		std::lock_guard<std::mutex> device(sound->device_lock);
		if (!open_device()) {
			delete sound;
			sound = nullptr;
			return -1;
		}
		Mix_QuerySpec(&device_freq, &device_format, &device_channels);
	}
	// Closing a device just opened waits for its audio thread, which the
	// sound server can hold for a second or two before the stream starts:
	// the watcher releases it, as after a ring, while the window opens.
	sound->finished = true;
	sound->watcher = std::thread(watch);
	static bool registered = false;
	if (!registered)
		registered = atexit(shut_down_at_exit) == 0;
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
	SDL_AudioSpec loaded;
	Uint8 *pcm = nullptr;
	Uint32 length = 0;
	if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1,
			    &loaded, &pcm, &length)) {
		set_error("cannot load the sample");
		return nullptr;
	}
	// The file's bytes are no longer needed: a smaller peak while converting.
	std::vector<unsigned char>().swap(data);
	FSOUND_SAMPLE *s = new FSOUND_SAMPLE;
	s->freq = loaded.freq;
	s->format = loaded.format;
	s->channels = loaded.channels;
	// Converted now for the format FSOUND_Init found, so that a sample the
	// device cannot take fails here and not at its first ring.
	bool converted = convert(*s, pcm, length, device_freq, device_format, device_channels);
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
	if (!sample || !sound)
		return -1;
	std::lock_guard<std::mutex> device(sound->device_lock);
	// A device whose sound server went away while it played has stopped
	// for good, and its channels never finish: it is opened afresh.
	if (sound->device_open && SDL_GetAudioStatus() == SDL_AUDIO_STOPPED)
		close_device();
	// Without a device now (the sound server gone, say) this sample is
	// lost; the next one tries again.
	if (!sound->device_open && !open_device())
		return -1;
	int freq = 0, channels = 0;
	Uint16 format = 0;
	Mix_QuerySpec(&freq, &format, &channels);
	int used = -1;
	if (convert(*sample, sample->pcm.data(), sample->pcm.size(), freq, format, channels))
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
	if (!sample)
		return;
	if (sound) {
		// The sample stops wherever it plays; with nothing else playing, the
		// device goes now rather than at the watcher's leisure.
		std::lock_guard<std::mutex> device(sound->device_lock);
		if (sound->device_open) {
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
	if (sound)
		shut_down();
}
