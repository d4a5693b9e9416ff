// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Rings on PipeWire's pulse server over another program's stream: each on a
// device opened afresh, none with the burst that classic SDL's pulse driver's
// test stream gives there, and the device released after each.
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

// The other program's level, added to all the sink records.
constexpr int16_t steady_level = 1000;

// The burst is one period of full-scale noise at the most negative value;
// the ring, over the steady level, stays above -23000.
constexpr int burst_floor = -30000;

// The burst's frames in a stretch of the recording: those with a channel at
// the floor or under, and the first of them.
struct burst {
	long frames = 0, first = -1;
};

burst find_burst(const std::vector<int16_t> &rec, size_t from, size_t to)
{
	burst b;
	for (size_t s = from & ~size_t{ 1 }; s + 1 < to; s += 2)
		if (rec[s] <= burst_floor || rec[s + 1] <= burst_floor) {
			if (b.first < 0)
				b.first = static_cast<long>(s / 2);
			b.frames++;
		}
	return b;
}

// How a stretch of the recording, less the steady level, holds the ring: the
// first ring found in it, compared sample by sample; fails with where and by
// how much it differs.
::testing::AssertionResult holds_the_ring(const std::vector<int16_t> &heard)
{
	const std::vector<int16_t> &ring = ring_reference();
	const std::vector<long> found = find_rings(heard, ring);
	if (found.empty() || found[0] < 0)
		return ::testing::AssertionFailure() << "no ring heard";
	long off = 0, first = -1;
	int most = 0;
	for (size_t k = 0; k < ring.size(); k++) {
		const size_t at = static_cast<size_t>(2 * found[0]) + k;
		const int d = std::abs((at < heard.size() ? heard[at] : 0) - ring[k]);
		if (d > 64) {
			off++;
			most = std::max(most, d);
			if (first < 0)
				first = static_cast<long>(k / 2);
		}
	}
	// As for the rings through PulseAudio: a loaded server may change a few
	// samples of a ring, under a millisecond; a lost buffer changes thousands.
	constexpr long server_glitch = 256;
	if (off > server_glitch)
		return ::testing::AssertionFailure()
		       << "the ring at frame " << found[0] << " differs in " << off
		       << " samples from its frame " << first << " on, by up to " << most;
	if (found.size() > 1 && off == 0)
		return ::testing::AssertionFailure() << found.size() << " rings heard";
	return ::testing::AssertionSuccess();
}

class pipewire_ring : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		if (!classic_sdl())
			GTEST_SKIP() << "sdl12-compat's pulse driver opens no test stream";
		use_pipewire();
	}
};

// One ring in eight began with a burst of 3.5 to 5.3 ms when classic SDL
// played through its pulse driver: 20 rings fail with it nineteen times in
// twenty. With the clock standing at 14:00 the alarm of 00:00 is due in every
// frame, so each switch on rings at once.
TEST_F(pipewire_ring, twenty_rings_over_another_stream_carry_no_burst)
{
	play_steady_stream(steady_level);
	freeze_clock("2026-07-01 14:00:00");
	start();
	wait_ready();
	record_sound();
	// The steady stream alone once the start-up's device is released.
	ASSERT_TRUE(streams_become(1, milliseconds(5000))) << "the start-up's stream stayed";
	constexpr int rings = 20;
	size_t from = recording().size();
	std::ostringstream bursts;
	int with_burst = 0;
	for (int ring = 1; ring <= rings; ring++) {
		SCOPED_TRACE("ring " + std::to_string(ring));
		click(switch_square);
		ASSERT_TRUE(square_is(green));
		ASSERT_TRUE(streams_become(2, milliseconds(3000))) << "no stream for the ring";
		click(switch_square);
		ASSERT_TRUE(square_is(red));
		// The ring lasts three seconds; its device goes a moment after.
		ASSERT_TRUE(streams_become(1, milliseconds(6000)))
			<< "the device outlived the ring";
		// What the server played last reaches the recording within its latency.
		std::this_thread::sleep_for(patience(milliseconds(200)));
		const std::vector<int16_t> &rec = recording();
		const burst b = find_burst(rec, from, rec.size());
		if (b.frames) {
			with_burst++;
			bursts << " ring " << ring << ": " << b.frames << " frames at "
			       << (b.first - static_cast<long>(from / 2)) * 1000 / 44100 << " ms;";
		}
		// The ring itself, whole, over the steady level.
		std::vector<int16_t> heard(rec.begin() + static_cast<long>(from), rec.end());
		for (int16_t &v : heard)
			v = static_cast<int16_t>(std::clamp(v - steady_level, -32768, 32767));
		EXPECT_TRUE(holds_the_ring(heard));
		from = rec.size();
	}
	EXPECT_EQ(with_burst, 0) << "rings with a burst of " << rings << ":" << bursts.str();
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

} // namespace
} // namespace e2e
