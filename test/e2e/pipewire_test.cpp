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
		if (b.frames) {
			with_burst++;
			bursts << " ring " << ring << ": " << b.frames << " frames at "
			       << b.first * 1000 / 44100 << " ms;";
		}
		from = rec.size();
	}
	EXPECT_EQ(with_burst, 0) << "rings with a burst of " << rings << ":" << bursts.str();
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

} // namespace
} // namespace e2e
