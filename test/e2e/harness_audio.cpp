// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: the ring as the mixer plays it, the rings found in a
// capture, the disk driver's capture and the sound server's recording.
#include "harness_internal.h"

#include "formats.h"

#include <SDL.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr int mix_rate = 44100;

// Whether SDL's own converter takes a rate to the mixer's exactly: SDL 2's
// (under sdl12-compat) resamples to any rate, classic SDL's only doubles and
// halves.
bool sdl_reaches(int rate)
{
	if (!classic_sdl())
		return true;
	long low = std::min(rate, mix_rate);
	const long high = std::max(rate, mix_rate);
	while (low < high)
		low *= 2;
	return low == high;
}

// The file's PCM as 16-bit stereo frames at its own rate: an 8-bit sample
// widened as SDL widens it, (x - 128) * 256, a mono sample in both channels.
std::vector<int16_t> stereo_16(const Uint8 *pcm, size_t bytes, int bits, int channels)
{
	const size_t count = bits == 16 ? bytes / 2 : bytes;
	const size_t frames = count / static_cast<size_t>(channels);
	std::vector<int16_t> out(2 * frames);
	for (size_t f = 0; f < frames; f++)
		for (size_t c = 0; c < 2; c++) {
			const size_t i =
				f * static_cast<size_t>(channels) + (channels == 2 ? c : 0);
			out[2 * f + c] =
				bits == 16 ? static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8)
					   : static_cast<int16_t>((pcm[i] - 128) * 256);
		}
	return out;
}

// Stereo frames from rate to the mixer's, each output frame read between the
// two input frames around its instant; as many frames as the same length
// holds at the mixer's rate.
std::vector<int16_t> to_mix_rate(const std::vector<int16_t> &in, int rate)
{
	const long in_frames = static_cast<long>(in.size() / 2);
	if (in_frames == 0)
		return {};
	const long frames = std::lround(static_cast<double>(in_frames) * mix_rate / rate);
	std::vector<int16_t> out(static_cast<size_t>(2 * frames));
	for (long j = 0; j < frames; j++) {
		const double at = static_cast<double>(j) * rate / mix_rate;
		const long i = std::min(static_cast<long>(at), in_frames - 1);
		const long next = std::min(i + 1, in_frames - 1);
		for (long c = 0; c < 2; c++) {
			const double a = in[static_cast<size_t>(2 * i + c)];
			const double b = in[static_cast<size_t>(2 * next + c)];
			out[static_cast<size_t>(2 * j + c)] = static_cast<int16_t>(
				std::lround(a + (b - a) * (at - static_cast<double>(i))));
		}
	}
	return out;
}

// Whole frames of the file through SDL's own converter, to 16-bit stereo at
// the mixer's rate; empty if SDL cannot.
std::vector<int16_t> sdl_converted(const Uint8 *pcm, size_t bytes, const SDL_AudioSpec &file)
{
	SDL_AudioCVT cvt;
	if (SDL_BuildAudioCVT(&cvt, file.format, file.channels, file.freq, AUDIO_S16SYS, 2,
			      mix_rate) < 0)
		return {};
	const size_t frame = (file.format & 0xff) / 8 * file.channels;
	cvt.len = static_cast<int>(bytes / frame * frame);
	std::vector<Uint8> room(static_cast<size_t>(cvt.len) * static_cast<size_t>(cvt.len_mult));
	std::copy(pcm, pcm + cvt.len, room.begin());
	cvt.buf = room.data();
	if (SDL_ConvertAudio(&cvt) < 0)
		return {};
	std::vector<int16_t> out(static_cast<size_t>(cvt.len_cvt) / 2);
	memcpy(out.data(), room.data(), out.size() * 2);
	return out;
}

} // namespace

const std::vector<int16_t> &ring_reference()
{
	// Made apart from the sound layer: at the mixer's rate, the file's
	// samples as they are but widened and doubled; at another rate, SDL's
	// own conversion where it gets there, the harness's interpolation where
	// it does not (the clock must then change the rate itself).
	static const std::vector<int16_t> ring = [] {
		std::vector<int16_t> out;
		SDL_AudioSpec file;
		Uint8 *pcm = nullptr;
		Uint32 bytes = 0;
		if (!SDL_LoadWAV(QUORIN_E2E_DATA "/sound/PhoneRing.wav", &file, &pcm, &bytes))
			return out;
		const int bits = file.format & 0xff;
		if ((bits == 8 || bits == 16) && (file.channels == 1 || file.channels == 2)) {
			if (file.freq == mix_rate)
				out = stereo_16(pcm, bytes, bits, file.channels);
			else if (sdl_reaches(file.freq))
				out = sdl_converted(pcm, bytes, file);
			else
				out = to_mix_rate(stereo_16(pcm, bytes, bits, file.channels),
						  file.freq);
		}
		SDL_FreeWAV(pcm);
		return out;
	}();
	return ring;
}

const ring_facts &ring_in_use()
{
	static const ring_facts facts = [] {
		ring_facts f;
		const char *path = QUORIN_E2E_DATA "/sound/PhoneRing.wav";
		// The clock's own limit on the file's size and its check of it.
		std::vector<unsigned char> data;
		f.accepted = read_data_file(path, wav_max_file, data) &&
			     wav_check(data.data(), data.size()).fault == wav_fault::none;
		SDL_AudioSpec loaded;
		Uint8 *buf = nullptr;
		Uint32 len = 0;
		if (SDL_LoadWAV(path, &loaded, &buf, &len) && (loaded.format & 0xff) >= 8 &&
		    loaded.channels > 0) {
			f.channels = loaded.channels;
			f.bits = loaded.format & 0xff;
			f.rate = loaded.freq;
			f.file_frames = static_cast<long>(len / (f.bits / 8 * f.channels));
			// The clock takes unsigned 8-bit and signed 16-bit samples.
			int most = 0;
			for (Uint32 i = 0; f.bits == 8 && i < len; i++)
				most = std::max(most, std::abs(buf[i] - 128) * 256);
			for (Uint32 i = 0; f.bits == 16 && i + 1 < len; i += 2)
				most = std::max(most,
						std::abs(static_cast<int>(static_cast<int16_t>(
							buf[i] | buf[i + 1] << 8))));
			if (most > 0)
				f.file_peak_dbfs = 20 * std::log10(most / 32768.0);
		}
		SDL_FreeWAV(buf);
		const std::vector<int16_t> &ring = ring_reference();
		f.frames = static_cast<long>(ring.size() / 2);
		f.length = milliseconds(f.frames * 1000 / 44100);
		for (int16_t s : ring)
			f.peak = std::max(f.peak, std::abs(static_cast<int>(s)));
		for (long k = 0; k < f.frames; k++) {
			const size_t s = static_cast<size_t>(2 * k);
			if (std::max(std::abs(ring[s]), std::abs(ring[s + 1])) * 2 >= f.peak) {
				if (f.last_loud < 0)
					f.first_loud = k;
				f.last_loud = k;
			}
		}
		return f;
	}();
	return facts;
}

std::vector<long> find_rings(const std::vector<int16_t> &capture, const std::vector<int16_t> &ring,
			     bool closed, long lost_start)
{
	// Far above rounding, far below any ring.
	constexpr int threshold = 64;
	// Frames compared when placing a ring, and how far from the first guess.
	constexpr long fit_frames = 2048, search = 512;
	constexpr size_t most = 16;

	const long frames = static_cast<long>(capture.size() / 2);
	const long ring_frames = static_cast<long>(ring.size() / 2);
	long lead = 0;
	while (lead < ring_frames && std::abs(ring[2 * lead]) <= threshold &&
	       std::abs(ring[2 * lead + 1]) <= threshold)
		lead++;

	// The mix of the rings found so far, clipped as the mixer clips.
	std::vector<int32_t> sum(capture.size(), 0);
	auto mixed = [&](long s) {
		return std::clamp<int32_t>(sum[static_cast<size_t>(s)], -32768, 32767);
	};
	auto mixed_with = [&](long s, long onset) {
		long k = s - 2 * onset;
		int32_t v = sum[static_cast<size_t>(s)];
		if (k >= 0 && k < static_cast<long>(ring.size()))
			v += ring[static_cast<size_t>(k)];
		return std::clamp<int32_t>(v, -32768, 32767);
	};
	// Whether a frame of the capture is the mix, with the ring at onset or without it.
	auto fits = [&](long frame, long onset, bool with) {
		for (long s = 2 * frame; s < 2 * frame + 2; s++)
			if (std::abs(capture[static_cast<size_t>(s)] -
				     (with ? mixed_with(s, onset) : mixed(s))) > threshold)
				return false;
		return true;
	};

	std::vector<long> onsets;
	long f = 0;
	for (;;) {
		while (f < frames && std::abs(capture[2 * f] - mixed(2 * f)) <= threshold &&
		       std::abs(capture[2 * f + 1] - mixed(2 * f + 1)) <= threshold)
			f++;
		if (f == frames || ring_frames == 0)
			break;
		if (onsets.size() == most) {
			// Not the ring: the caller sees an impossible count.
			onsets.push_back(-1);
			break;
		}
		// The fit's error with the ring at onset o, given up once it passes
		// limit (when limit >= 0): then it is only known to be above it.
		// It counts from up to a search's width before f too, where the
		// capture was the mix without this ring: a ring that repeats within
		// the search, as a steady tone does, fits as well one or more of
		// its periods early after f, but not before it. Of a capture whose
		// rings may have lost their first frames to silence, those are left
		// out.
		auto error_at = [&](long o, long limit) {
			long error = 0;
			auto add = [&](long from, long to) {
				for (long s = 2 * from; s < 2 * to && (limit < 0 || error <= limit);
				     s++)
					error += std::abs(capture[static_cast<size_t>(s)] -
							  mixed_with(s, o));
			};
			add(std::max({ o, f - search, 0L }), std::max(o, f - lost_start));
			add(f, std::min(frames, f + fit_frames));
			return error;
		};
		// The earliest onset of least error. The cases poll this while the
		// ring plays, so it must not take the core from the program and its
		// sound server: the first guess is nearly always right, and its
		// error bounds the rest, most of which are given up within a few
		// samples.
		long guess = f - lead, best = guess;
		const long bound = guess + ring_frames > f ? error_at(guess, -1) : -1;
		long best_error = -1;
		for (long o = guess - search; o <= guess + search; o++) {
			if (o + ring_frames <= f)
				continue;
			const long error = error_at(o, best_error >= 0 ? best_error : bound);
			if (best_error < 0 ? bound < 0 || error <= bound : error < best_error) {
				best_error = error;
				best = o;
			}
		}
		// Once the device is closed, the last ring may end early: the close
		// halts it, and the rest of the capture is the mix without it.
		long end = best + ring_frames;
		if (closed) {
			long cut = std::max(f, best);
			while (cut < std::min(end, frames) && fits(cut, best, true))
				cut++;
			bool rest = cut < std::min(end, frames);
			for (long r = cut; rest && r < frames; r++)
				rest = fits(r, best, false);
			if (rest)
				end = cut;
		}
		for (long k = 0; k < 2 * (end - best); k++) {
			long s = 2 * best + k;
			if (s >= 0 && s < static_cast<long>(sum.size()))
				sum[static_cast<size_t>(s)] += ring[static_cast<size_t>(k)];
		}
		onsets.push_back(best);
	}
	return onsets;
}

namespace {

// Sound files only grow: reads the whole stereo frames added since the last look.
void read_growing(const std::string &path, std::vector<int16_t> &samples, size_t &bytes_read)
{
	std::ifstream in(path, std::ios::binary);
	in.seekg(0, std::ios::end);
	std::streamoff size = in.tellg();
	size_t whole = size > 0 ? static_cast<size_t>(size) / 4 * 4 : 0;
	if (whole > bytes_read) {
		std::vector<char> bytes(whole - bytes_read);
		in.seekg(static_cast<std::streamoff>(bytes_read));
		in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		size_t got = static_cast<size_t>(in.gcount()) / 4 * 4;
		size_t at = samples.size();
		samples.resize(at + got / 2);
		memcpy(samples.data() + at, bytes.data(), got);
		bytes_read += got;
	}
}

} // namespace

const std::vector<int16_t> &session::capture()
{
	read_growing(scratch("ring.raw"), capture_, capture_bytes_);
	return capture_;
}

std::vector<long> session::rings()
{
	return find_rings(capture(), ring_reference(), pid_ <= 0);
}

size_t session::wait_rings(size_t count, milliseconds timeout)
{
	size_t n = 0;
	poll_until(
		patience(timeout), [&] { return (n = rings().size()) >= count; }, milliseconds(10));
	return n;
}

void session::record_sound()
{
	stop_recording();
	ASSERT_TRUE(sound_server_ > 0 || !pipewire_.empty()) << "no sound server";
	const std::string file = scratch("recording-" + std::to_string(++recordings_) + ".raw");
	recording_.clear();
	recording_bytes_ = 0;
	// A short latency, so that what the sink plays reaches the file at once.
	recorder_ = launch({ QUORIN_E2E_PAREC, "--device=quorin.monitor", "--rate=44100",
			     "--format=s16le", "--channels=2", "--raw", "--latency-msec=10" },
			   sound_env(), scratch("parec.log"), file);
	ASSERT_GT(recorder_, 0);
	// Frame n was taken at or before the moment n + 1 frames are seen in the
	// file: the earliest such bound over a short watch is the start.
	steady::time_point first{}, best{};
	double best_real = 0;
	// The first bytes come within the recorder's 10 ms latency and the
	// server's answer, tens of milliseconds; allowed 5 s.
	bool ended = false;
	const bool watched = poll_until(
		patience(milliseconds(5000)),
		[&] {
			std::error_code ec;
			auto bytes = fs::file_size(file, ec);
			steady::time_point now = steady::now();
			double real = real_now();
			if (!ec && bytes >= 4) {
				auto taken = std::chrono::duration<double>(
					static_cast<double>(bytes / 4) / 44100);
				auto start =
					now - std::chrono::duration_cast<steady::duration>(taken);
				if (first == steady::time_point{} || start < best) {
					best = start;
					best_real = real - taken.count();
				}
				if (first == steady::time_point{})
					first = now;
				if (now - first > milliseconds(300))
					return true;
			}
			ended = waitpid(recorder_, nullptr, WNOHANG) != 0;
			return ended;
		},
		milliseconds(1));
	// Reaped: no longer one to end.
	if (ended)
		recorder_ = -1;
	ASSERT_FALSE(ended) << "the recorder ended: " << read_file(scratch("parec.log"));
	ASSERT_TRUE(watched) << "nothing was recorded";
	recording_started_ = best;
	recording_real_start_ = best_real;
}

void session::stop_recording()
{
	end_helper(recorder_, SIGINT);
}

double session::fake_time_of_frame(long frame) const
{
	return recording_real_start_ + static_cast<double>(frame) / 44100 +
	       static_cast<double>(clock_offset_);
}

const std::vector<int16_t> &session::recording()
{
	read_growing(scratch("recording-" + std::to_string(recordings_) + ".raw"), recording_,
		     recording_bytes_);
	return recording_;
}

std::vector<long> session::recorded_rings()
{
	return find_rings(recording(), ring_reference(), pid_ <= 0, recording_lost_start);
}

size_t session::wait_recorded_rings(size_t count, milliseconds timeout)
{
	size_t n = 0;
	poll_until(
		patience(timeout), [&] { return (n = recorded_rings().size()) >= count; },
		milliseconds(10));
	return n;
}

} // namespace e2e
