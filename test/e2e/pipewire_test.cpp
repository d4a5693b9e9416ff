// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Classic SDL on PipeWire's pulse server: the start and every ring through
// ALSA's pulse device, without the test stream that SDL's pulse driver opens
// each time it starts and that PipeWire plays as a click; and, measured for
// the bench, how often a ring over another program's stream carries that click.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace e2e {
namespace {

// SDL's pulse driver makes sure of the server with this stream, closed
// unwritten, each time it starts.
bool test_stream(const session::created_stream &s)
{
	return s.format == "U8" && s.rate == 11025;
}

// The device as the clock opens it.
bool clocks_format(const session::created_stream &s)
{
	return s.format == "S16LE" && s.rate == 44100 && s.channels == 2;
}

std::string listed(const std::vector<session::created_stream> &streams)
{
	std::ostringstream out;
	out << streams.size() << " streams created:";
	for (const session::created_stream &s : streams)
		out << " [" << s.client << ": " << (s.format.empty() ? "no format" : s.format)
		    << " " << s.rate << " Hz, " << s.channels << " ch]";
	return out.str();
}

// Frames of interleaved stereo with a channel at half the ring's peak or more.
long loud_frames(const std::vector<int16_t> &samples)
{
	long n = 0;
	for (size_t s = 0; s + 1 < samples.size(); s += 2)
		n += std::max(std::abs(samples[s]), std::abs(samples[s + 1])) * 2 >=
		     ring_in_use().peak;
	return n;
}

class pipewire_classic : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		if (!classic_sdl())
			GTEST_SKIP() << "sdl12-compat's pulse driver opens no test stream";
		use_pipewire();
	}
};

struct start_up {
	const char *label;
	const char *driver; // SDL_AUDIODRIVER, none when null
	// Whether the user chose SDL's pulse driver, and its test stream with it.
	bool test_stream;
};

const start_up start_ups[] = {
	// The route is taken before SDL's audio first starts. ALSA's pulse
	// device makes two streams for each open of the device, the first
	// closed at once, and the start opens it once.
	{ "no_driver_named", nullptr, false },
	// The user's own choice is kept; and the server's log is seen to hold
	// the test stream where there is one.
	{ "pulse_named", "pulse", true },
};

void PrintTo(const start_up &s, std::ostream *os)
{
	*os << s.label;
}

class pipewire_start : public pipewire_classic, public ::testing::WithParamInterface<start_up> {};

// Whether another program plays does not change what the server is asked
// for, only whether the test stream is heard: none plays here.
TEST_P(pipewire_start, opens_no_test_stream_unless_the_user_named_the_pulse_driver)
{
	const start_up &s = GetParam();
	if (s.driver)
		set_env("SDL_AUDIODRIVER", s.driver);
	start();
	wait_ready();
	ASSERT_TRUE(streams_become(0, milliseconds(5000))) << "the start-up's stream stayed";
	close_window();
	EXPECT_TRUE(exits_cleanly());
	const std::vector<created_stream> streams = streams_created();
	ASSERT_TRUE(std::any_of(streams.begin(), streams.end(), clocks_format))
		<< "no stream of the clock's format in the server's log; " << listed(streams);
	const long tests = std::count_if(streams.begin(), streams.end(), test_stream);
	if (s.test_stream) {
		EXPECT_GE(tests, 1) << listed(streams);
	} else {
		EXPECT_EQ(tests, 0) << "the test stream, U8 at 11025 Hz; " << listed(streams);
		EXPECT_LE(streams.size(), 2u) << listed(streams);
	}
}

INSTANTIATE_TEST_SUITE_P(Drivers, pipewire_start, ::testing::ValuesIn(start_ups),
			 [](const auto &info) { return std::string(info.param.label); });

class pipewire_ring : public pipewire_classic {};

// Classic SDL starts its driver afresh at every open of the device, so each
// ring could bring the test stream back. With the clock standing at 14:00
// the alarm of 00:00 is due in every frame, so each switch on rings at once.
TEST_F(pipewire_ring, each_ring_plays_through_the_route_without_the_test_stream)
{
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	ASSERT_TRUE(streams_become(0, milliseconds(5000))) << "the start-up's stream stayed";
	record_sound();
	size_t seen = streams_created().size();
	std::string last;
	for (int ring = 1; ring <= 3; ring++) {
		SCOPED_TRACE("ring " + std::to_string(ring));
		click(switch_square);
		ASSERT_TRUE(square_is(green));
		// The ring plays three seconds; its stream shows within a frame or two.
		std::vector<std::map<std::string, std::string>> playing =
			wait_program_streams(milliseconds(3000));
		ASSERT_FALSE(playing.empty()) << "no stream of the program for the ring";
		ASSERT_EQ(playing.size(), 1u);
		EXPECT_EQ(playing[0]["media.name"], "ALSA Playback") << "not through the route";
		EXPECT_NE(playing[0]["index"], last) << "the device was not opened afresh";
		last = playing[0]["index"];
		click(switch_square);
		ASSERT_TRUE(square_is(red));
		// Its device goes a moment after the ring's end.
		ASSERT_TRUE(streams_become(0, ring_in_use().length + milliseconds(3000)))
			<< "the device outlived the ring";
		const std::vector<created_stream> all = streams_created();
		const std::vector<created_stream> ring_streams(
			all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
		EXPECT_FALSE(ring_streams.empty())
			<< "the server's log holds no stream for the ring";
		EXPECT_EQ(std::count_if(ring_streams.begin(), ring_streams.end(), test_stream), 0)
			<< "the test stream, U8 at 11025 Hz; " << listed(ring_streams);
		seen = all.size();
	}
	// Heard: under load PipeWire's graph drops a cycle (128 frames) here and
	// there, which no comparison sample by sample could tell from a fault, so
	// most of the rings' loud frames must be there. What the server played
	// last reaches the recording within its latency.
	const long expected = 3 * loud_frames(ring_reference()) / 2;
	long heard = 0;
	poll_until(patience(milliseconds(1000)),
		   [&] { return (heard = loud_frames(recording())) >= expected; });
	EXPECT_GE(heard, expected) << "frames of the rings heard at half their peak or more";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// The other program's level, added to all the sink records.
constexpr int16_t steady_level = 1000;

// The burst is one period of full-scale noise at the most negative value,
// about where the ring begins.
constexpr int burst_floor = -30000;

// The burst's frames in what was heard of one ring (less the steady level):
// those with a channel at the floor or under where the ring, at the frame
// where it was found, is well above it, so that a ring of full scale makes
// none; and the first of them.
struct burst {
	long frames = 0, first = -1;
};

burst find_burst(const std::vector<int16_t> &heard, long ring_at)
{
	const std::vector<int16_t> &ring = ring_reference();
	const auto expected = [&](size_t s) {
		const long k = static_cast<long>(s) - 2 * ring_at;
		return ring_at >= 0 && k >= 0 && static_cast<size_t>(k) < ring.size()
			       ? ring[static_cast<size_t>(k)]
			       : 0;
	};
	const auto stray = [&](size_t s) {
		return heard[s] <= burst_floor && expected(s) > burst_floor / 2;
	};
	burst b;
	for (size_t s = 0; s + 1 < heard.size(); s += 2)
		if (stray(s) || stray(s + 1)) {
			if (b.first < 0)
				b.first = static_cast<long>(s / 2);
			b.frames++;
		}
	return b;
}

struct burst_route {
	const char *label;
	const char *driver; // SDL_AUDIODRIVER, none when null
};

const burst_route burst_routes[] = {
	{ "route", nullptr },
	// Classic SDL's pulse driver, the click's source, as the peer.
	{ "pulse", "pulse" },
};

void PrintTo(const burst_route &r, std::ostream *os)
{
	*os << r.label;
}

class pipewire_bursts : public pipewire_classic,
			public ::testing::WithParamInterface<burst_route> {};

// A rate, for the bench (bench/run.sh runs it), not a verdict: the burst
// comes in about one ring in eight on the pulse driver, and a count of rings
// with it needs more rings than a case can afford. It prints a line
// "burst<TAB>route<TAB>ring<TAB>frames<TAB>ms" for each ring,
// QUORIN_E2E_BURST_RINGS of them (20 unless set): the burst's frames, and
// where the first of them lies from the ring's onset ("-" for none). By hand:
//   e2e_tests --gtest_also_run_disabled_tests --gtest_filter='*pipewire_bursts.DISABLED_*'
TEST_P(pipewire_bursts, DISABLED_per_ring_over_another_stream)
{
	const burst_route &r = GetParam();
	if (r.driver)
		set_env("SDL_AUDIODRIVER", r.driver);
	const char *asked = getenv("QUORIN_E2E_BURST_RINGS");
	const int rings = asked && atoi(asked) > 0 ? atoi(asked) : 20;
	play_steady_stream(steady_level);
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	record_sound();
	// The steady stream alone once the start-up's device is released.
	ASSERT_TRUE(streams_become(1, milliseconds(5000))) << "the start-up's stream stayed";
	size_t from = recording().size();
	for (int ring = 1; ring <= rings; ring++) {
		SCOPED_TRACE("ring " + std::to_string(ring));
		click(switch_square);
		ASSERT_TRUE(square_is(green));
		ASSERT_TRUE(streams_become(2, milliseconds(3000))) << "no stream for the ring";
		click(switch_square);
		ASSERT_TRUE(square_is(red));
		// Its device goes a moment after the ring's end.
		ASSERT_TRUE(streams_become(1, ring_in_use().length + milliseconds(3000)))
			<< "the device outlived the ring";
		// What the server played last reaches the recording within its latency.
		std::this_thread::sleep_for(patience(milliseconds(200)));
		const std::vector<int16_t> &rec = recording();
		// The ring, over the steady level, and anything at full scale the
		// ring does not hold.
		std::vector<int16_t> heard(rec.begin() + static_cast<long>(from), rec.end());
		for (int16_t &v : heard)
			v = static_cast<int16_t>(std::clamp(v - steady_level, -32768, 32767));
		const std::vector<long> found = find_rings(heard, ring_reference());
		EXPECT_FALSE(found.empty() || found[0] < 0) << "no ring heard";
		const burst b = find_burst(heard, found.empty() ? -1 : found[0]);
		const bool placed = b.frames && !found.empty() && found[0] >= 0;
		printf("burst\t%s\t%d\t%ld\t%s\n", r.label, ring, b.frames,
		       placed ? std::to_string((b.first - found[0]) * 1000 / 44100).c_str() : "-");
		fflush(stdout);
		from = rec.size();
	}
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Drivers, pipewire_bursts, ::testing::ValuesIn(burst_routes),
			 [](const auto &info) { return std::string(info.param.label); });

// The first and the last frame of interleaved stereo with a channel at half
// the ring's peak or more, from frame from on; -1 and -1 for none.
std::pair<long, long> loud_span(const std::vector<int16_t> &samples, long from = 0)
{
	long first = -1, last = -1;
	for (size_t s = 2 * static_cast<size_t>(from); s + 1 < samples.size(); s += 2)
		if (std::max(std::abs(samples[s]), std::abs(samples[s + 1])) * 2 >=
		    ring_in_use().peak) {
			if (first < 0)
				first = static_cast<long>(s / 2);
			last = static_cast<long>(s / 2);
		}
	return { first, last };
}

// A user's latency of two seconds on PipeWire's pulse server, which says it
// holds nothing of a stream and asks for frames far faster than it plays
// them, yet holds up to that latency of the ring when the mixer has
// finished it: the device stays until the server has played it, so the
// ring is heard to its last loud frame. A drop-out on a loaded machine
// leaves a gap inside the ring and a late buffer makes it longer; only a
// close that comes too early makes it shorter. Classic SDL drops the
// variable, and plays through ALSA's pulse device.
class pipewire_latency : public session {};

TEST_F(pipewire_latency, of_two_seconds_still_plays_the_rings_end)
{
	use_pipewire();
	set_env("PULSE_LATENCY_MSEC", "2000");
	run_clock_at(utc("2026-07-01 14:20:00"));
	start();
	wait_ready();
	set_alarm_0600();
	record_sound();
	run_clock_at(utc("2026-07-01 14:30:00") - 2);
	const ring_facts &ring = ring_in_use();
	const long own = ring.last_loud - ring.first_loud;
	std::pair<long, long> heard{ -1, -1 };
	ASSERT_TRUE(poll_until(patience(milliseconds(7000)), [&] {
		return (heard = loud_span(recording())).first >= 0;
	})) << "no ring heard";
	// Its whole length from its first loud frame, and a second more.
	poll_until(patience(ring.length + milliseconds(3000)), [&] {
		return static_cast<long>(recording().size() / 2) >= heard.first + own + 44100;
	});
	heard = loud_span(recording(), heard.first);
	EXPECT_GE(heard.second - heard.first, own - 441)
		<< "heard " << (heard.second - heard.first) * 1000 / 44100 << " ms of the ring's "
		<< own * 1000 / 44100 << " ms from its first loud frame to its last";
	EXPECT_TRUE(poll_until(patience(milliseconds(5000)), [&] {
		return program_streams().empty();
	})) << "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

} // namespace
} // namespace e2e
