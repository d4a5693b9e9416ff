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

namespace {

// Far above rounding, far below any ring.
constexpr int threshold = 64;
// Frames compared when placing a ring, and how far from the first guess.
constexpr long fit_frames = 2048, search = 512;
constexpr size_t most_rings = 16;

// Frames a sound must fit after a drop-out to be heard again: a few
// milliseconds, so that the next drop-out may come soon after.
constexpr long resume_frames = 256;

// Where a sound that the capture stopped holding at its frame at, held
// until then at the capture's frame heard_at, is held again: its frames from
// at + skip on at the capture's frames from heard_at + skip + delta on, for
// resume_frames frames or to its end, skip at most most_skip and the fewest
// first. Either after a hole or a loss (the capture's frames between, skip +
// delta, at most most_skip too), or after a late buffer (the capture silent
// between, but for at most most_skip frames at either end, and delta at most
// most_late). Undecided when a place fits as far as the capture goes, or the
// capture is silent to its end. fits(m, h): the sound's frame m is the
// capture's frame h; silent(h).
struct resumption {
	bool found = false, undecided = false;
	long skip = 0, delta = 0;
};

template <class Fits, class Silent>
resumption resume(long at, long heard_at, long frames, long heard_frames, long most_skip,
		  long most_late, const Fits &fits, const Silent &silent)
{
	resumption r;
	// 1 when it fits, 0 when not, -1 when it fits as far as the capture goes.
	const auto fit = [&](long m, long h) {
		const long n = std::min(resume_frames, frames - m);
		for (long x = 0; x < n; x++) {
			if (h + x >= heard_frames)
				return -1;
			if (!fits(m + x, h + x))
				return 0;
		}
		return 1;
	};
	// The first place within the capture's frames [from, to) where it fits.
	const auto first_fit = [&](long from, long to) {
		for (long skip = 0; skip <= most_skip && at + skip <= frames; skip++)
			for (long h = from; h < to; h++) {
				const int f = fit(at + skip, h);
				if (f > 0) {
					r.found = true;
					r.skip = skip;
					r.delta = h - heard_at - skip;
					return;
				}
				r.undecided |= f < 0;
			}
	};
	first_fit(heard_at, heard_at + most_skip + 1);
	if (r.found)
		return r;
	// A late buffer: silence, from within most_skip of heard_at on, to
	// within most_skip of where the sound goes on.
	long quiet = heard_at;
	while (quiet < heard_frames && quiet <= heard_at + most_skip && !silent(quiet))
		quiet++;
	long end = quiet;
	while (end < heard_frames && end <= heard_at + most_skip + most_late && silent(end))
		end++;
	if (end == heard_frames) {
		r.undecided = true;
		return r;
	}
	if (quiet > heard_at + most_skip || end > heard_at + most_skip + most_late ||
	    end <= heard_at + most_skip)
		return r;
	first_fit(std::max(quiet, end - most_skip), end + 1);
	if (r.found && r.delta > most_late)
		r = resumption{};
	return r;
}

// The finder's look at a capture: the capture with each drop-out found so
// far taken out (its frames unknown, and what followed it moved back to its
// place), the mix of the rings found so far, and those rings.
struct finding {
	finding(const std::vector<int16_t> &capture, const std::vector<int16_t> &ring)
	    : ring(ring), ring_frames(static_cast<long>(ring.size() / 2)), heard(&capture)
	{
		while (lead < ring_frames && std::abs(ring[2 * lead]) <= threshold &&
		       std::abs(ring[2 * lead + 1]) <= threshold)
			lead++;
	}

	const std::vector<int16_t> &ring;
	const long ring_frames;
	// The ring's first frames within the threshold of silence.
	long lead = 0;
	const std::vector<int16_t> *heard;
	// The capture once a drop-out is taken out, and which of its frames
	// were the drop-out's.
	std::vector<int16_t> mended;
	std::vector<char> unknown;
	// Each drop-out taken out: the frames [from, to) of the capture as
	// mended then were the drop-out, and each frame from `to` on was shift
	// frames later in the capture before.
	struct mend {
		long from, to, shift;
	};
	std::vector<mend> mends;
	// The sum of the rings found, unclipped; each at its onset until its end
	// (a close may have cut it).
	std::vector<int32_t> sum;
	struct found {
		long onset, end;
	};
	std::vector<found> rings;

	long frames() const
	{
		return static_cast<long>(heard->size() / 2);
	}
	int32_t summed(long s) const
	{
		return s >= 0 && s < static_cast<long>(sum.size()) ? sum[static_cast<size_t>(s)]
								   : 0;
	}
	// The mix, clipped as the mixer clips.
	int mixed(long s) const
	{
		return std::clamp<int32_t>(summed(s), -32768, 32767);
	}
	int at(long s) const
	{
		return (*heard)[static_cast<size_t>(s)];
	}
	bool known(long frame) const
	{
		return unknown.empty() || !unknown[static_cast<size_t>(frame)];
	}
	// Whether a frame of the capture is the mix's frame mix_frame.
	bool fits(long frame, long mix_frame) const
	{
		for (long c = 0; c < 2; c++)
			if (std::abs(at(2 * frame + c) - mixed(2 * mix_frame + c)) > threshold)
				return false;
		return true;
	}
	bool explained(long frame) const
	{
		return !known(frame) || fits(frame, frame);
	}
	// Whether a ring found plays at a frame.
	bool playing(long frame) const
	{
		return std::any_of(rings.begin(), rings.end(), [&](const found &r) {
			return r.onset <= frame && frame < r.end;
		});
	}

	void add(long onset)
	{
		const size_t end = static_cast<size_t>(std::max(0L, 2 * (onset + ring_frames)));
		if (end > sum.size())
			sum.resize(end, 0);
		for (long k = 0; k < 2 * ring_frames; k++)
			if (2 * onset + k >= 0)
				sum[static_cast<size_t>(2 * onset + k)] +=
					ring[static_cast<size_t>(k)];
		rings.push_back({ onset, onset + ring_frames });
	}

	// The ring placed for the first frame f the mix leaves unexplained.
	void place(long f, long lost_start)
	{
		const auto mixed_with = [&](long s, long onset) {
			const long k = s - 2 * onset;
			int32_t v = summed(s);
			if (k >= 0 && k < static_cast<long>(ring.size()))
				v += ring[static_cast<size_t>(k)];
			return std::clamp<int32_t>(v, -32768, 32767);
		};
		// The fit's error with the ring at onset o, given up once it passes
		// limit (when limit >= 0): then it is only known to be above it.
		// It counts from up to a search's width before f too, where the
		// capture was the mix without this ring: a ring that repeats within
		// the search, as a steady tone does, fits as well one or more of
		// its periods early after f, but not before it. Of a capture whose
		// rings may have lost their first frames to silence, those are left
		// out.
		const auto error_at = [&](long o, long limit) {
			long error = 0;
			const auto add_up = [&](long from, long to) {
				for (long s = 2 * from; s < 2 * to && (limit < 0 || error <= limit);
				     s++)
					if (known(s / 2))
						error += std::abs(at(s) - mixed_with(s, o));
			};
			add_up(std::max({ o, f - search, 0L }), std::max(o, f - lost_start));
			add_up(f, std::min(frames(), f + fit_frames));
			return error;
		};
		// The earliest onset of least error. The cases poll this while the
		// ring plays, so it must not take the core from the program and its
		// sound server: the first guess is nearly always right, and its
		// error bounds the rest, most of which are given up within a few
		// samples.
		const long guess = f - lead;
		long best = guess;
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
		add(best);
	}

	// Whether the capture from f on is the mix again after a drop-out
	// (resume); then the drop-out is taken out.
	resumption take_out_dropout(long f)
	{
		const auto is_mix = [&](long m, long h) { return fits(h, m); };
		const auto silent = [&](long h) {
			return std::abs(at(2 * h)) <= threshold &&
			       std::abs(at(2 * h + 1)) <= threshold;
		};
		const resumption back = resume(f, f, static_cast<long>(sum.size() / 2), frames(),
					       recording_dropout, recording_stall, is_mix, silent);
		if (back.found)
			mend_at(f, f + back.skip + back.delta, back.delta);
		return back;
	}

	void mend_at(long f, long r, long shift)
	{
		const long to = r - shift;
		std::vector<int16_t> out(heard->begin(), heard->begin() + 2 * f);
		out.resize(static_cast<size_t>(2 * to), 0);
		out.insert(out.end(), heard->begin() + 2 * r, heard->end());
		std::vector<char> gone(unknown.begin(),
				       unknown.begin() + (unknown.empty() ? 0 : f));
		gone.resize(static_cast<size_t>(f), 0);
		gone.resize(static_cast<size_t>(to), 1);
		gone.resize(out.size() / 2, 0);
		mended.swap(out);
		unknown.swap(gone);
		heard = &mended;
		mends.push_back({ f, to, shift });
	}

	// Whether the capture from f on is the mix with every ring that plays
	// at f halted there, as a close halts them; then they are.
	bool halt(long f)
	{
		const auto halted = [&](long s) {
			int32_t v = summed(s);
			for (const found &r : rings)
				if (r.onset <= f && f < r.end && s < 2 * r.end)
					v -= ring[static_cast<size_t>(s - 2 * r.onset)];
			return std::clamp<int32_t>(v, -32768, 32767);
		};
		for (long s = 2 * f; s < 2 * frames(); s++)
			if (known(s / 2) && std::abs(at(s) - halted(s)) > threshold)
				return false;
		for (found &r : rings)
			if (r.onset <= f && f < r.end) {
				for (long s = 2 * f; s < 2 * r.end; s++)
					sum[static_cast<size_t>(s)] -=
						ring[static_cast<size_t>(s - 2 * r.onset)];
				r.end = f;
			}
		return true;
	}

	// A frame of the capture as mended, in the capture itself; the frames
	// of a drop-out at its start.
	long in_capture(long frame) const
	{
		for (auto m = mends.rbegin(); m != mends.rend(); ++m) {
			if (frame >= m->to)
				frame += m->shift;
			else if (frame > m->from)
				frame = m->from;
		}
		return frame;
	}
};

} // namespace

std::vector<long> find_rings(const std::vector<int16_t> &capture, const std::vector<int16_t> &ring,
			     bool closed, long lost_start)
{
	finding look(capture, ring);
	bool too_many = false;
	long f = 0;
	for (;;) {
		while (f < look.frames() && look.explained(f))
			f++;
		if (f == look.frames() || look.ring_frames == 0)
			break;
		if (lost_start > 0 && look.playing(f)) {
			const resumption back = look.take_out_dropout(f);
			if (back.found)
				continue;
			if (back.undecided && !closed)
				break;
		}
		if (closed && look.halt(f))
			continue;
		if (look.rings.size() == most_rings) {
			too_many = true;
			break;
		}
		look.place(f, lost_start);
	}
	std::vector<long> onsets;
	for (const finding::found &r : look.rings)
		onsets.push_back(look.in_capture(r.onset));
	// Not the ring: the caller sees an impossible count.
	if (too_many)
		onsets.push_back(-1);
	return onsets;
}

long hearing::unheard() const
{
	long n = 0;
	for (const dropout &d : dropouts)
		n += d.unheard;
	return n;
}

long hearing::late() const
{
	long n = 0;
	for (const dropout &d : dropouts)
		n += d.late;
	return n;
}

hearing hear_ring(const std::vector<int16_t> &recording, const std::vector<int16_t> &ring,
		  long onset, int tolerance)
{
	hearing h;
	h.onset = onset;
	h.tolerance = tolerance;
	h.frames = static_cast<long>(ring.size() / 2);
	const long heard_frames = static_cast<long>(recording.size() / 2);
	const auto sample = [&](long s) {
		return s >= 0 && s < static_cast<long>(recording.size())
			       ? recording[static_cast<size_t>(s)]
			       : 0;
	};
	const auto silent = [&](long f) {
		return std::abs(sample(2 * f)) <= tolerance &&
		       std::abs(sample(2 * f + 1)) <= tolerance;
	};
	const auto fits = [&](long k, long f) {
		return std::abs(sample(2 * f) - ring[static_cast<size_t>(2 * k)]) <= tolerance &&
		       std::abs(sample(2 * f + 1) - ring[static_cast<size_t>(2 * k + 1)]) <=
			       tolerance;
	};
	while (h.silent_start < std::min(h.frames, recording_lost_start) &&
	       silent(onset + h.silent_start))
		h.silent_start++;
	// The ring's frame k, heard at the recording's frame f.
	long k = h.silent_start, f = onset + k;
	while (k < h.frames) {
		if (f >= heard_frames) {
			h.undecided = true;
			break;
		}
		if (fits(k, f)) {
			k++;
			f++;
			continue;
		}
		const resumption back = resume(k, f, h.frames, heard_frames, recording_dropout,
					       recording_stall, fits, silent);
		if (!back.found) {
			h.undecided = back.undecided;
			break;
		}
		h.dropouts.push_back({ k, back.skip, back.delta });
		k += back.skip;
		f += back.skip + back.delta;
	}
	h.heard_to = k;
	return h;
}

std::ostream &operator<<(std::ostream &out, const hearing &h)
{
	out << "the ring heard at frame " << h.onset << " within " << h.tolerance
	    << " of each sample, followed to its frame " << h.heard_to << " of " << h.frames;
	if (h.heard_to < h.frames)
		out << (h.undecided ? " (the recording ends there)"
				    : ", and not heard again within a drop-out");
	out << "; its first " << h.silent_start << " frames heard as silence; " << h.dropouts.size()
	    << " drop-outs, " << h.unheard() << " frames unheard and the rest " << h.late()
	    << " frames late in all";
	for (const hearing::dropout &d : h.dropouts)
		out << "; at its frame " << d.at << ", " << d.unheard << " unheard and " << d.late
		    << " late";
	return out;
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

// A look for the rings takes a core some milliseconds for each few seconds
// of capture: taken every 50 ms, it leaves the cores to the program and its
// sound server. The onsets found, not the moment of the look, time a ring.
constexpr milliseconds ring_look_step(50);

size_t session::wait_rings(size_t count, milliseconds timeout)
{
	size_t n = 0;
	poll_until(
		patience(timeout), [&] { return (n = rings().size()) >= count; }, ring_look_step);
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
		ring_look_step);
	return n;
}

} // namespace e2e
