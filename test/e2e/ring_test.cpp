// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The judge of the ring cases, and closing over a ring as the disk audio driver writes it.
#include "harness.h"

#include <algorithm>
#include <cmath>

namespace e2e {
namespace {

// The ring cases take what they expect from the ring in use, and are made for
// rings of half a second to ten seconds peaking between -20 dBFS and full
// scale: one outside that is named here with what was measured, so that no
// other case's failure is read as the clock's.
TEST(ring_in_use, is_one_the_clock_accepts_and_the_ring_cases_are_made_for)
{
	const ring_facts &r = ring_in_use();
	ASSERT_TRUE(r.accepted) << "the clock refuses sound/PhoneRing.wav (" << r.channels
				<< " channels, " << r.bits << " bits, " << r.rate
				<< " Hz as SDL reads it)";
	ASSERT_GT(r.frames, 0) << "SDL reads no sound from sound/PhoneRing.wav";
	const double seconds = static_cast<double>(r.file_frames) / r.rate;
	EXPECT_TRUE(seconds >= 0.5 && seconds <= 10)
		<< "the ring lasts " << seconds << " s (" << r.file_frames << " frames at "
		<< r.rate << " Hz)";
	EXPECT_GE(r.file_peak_dbfs, -20) << "the ring's peak, in dBFS";
}

// The judge of the other cases: one ring must be told from two that overlap.
TEST(ring_detector, counts_overlapping_rings_one_by_one)
{
	const std::vector<int16_t> &ring = ring_reference();
	ASSERT_FALSE(ring.empty()) << "SDL reads no sound from sound/PhoneRing.wav";
	const long frames = static_cast<long>(ring.size() / 2);
	// Start frames of the rings mixed into each capture.
	const std::vector<long> mixes[] = {
		{},
		{ 1000 },
		{ 1000, 1000 },		 // started in the same mixing pass
		{ 1000, 1000 + 4410 },	 // 100 ms apart
		{ 1000, 1000 + 4096 },	 // one mixing buffer apart
		{ 1000, 1000 + frames }, // one after the other
		{ 1000, 1000 + 30000, 1000 + 60000 },
	};
	for (const std::vector<long> &at : mixes) {
		std::vector<int32_t> sum(static_cast<size_t>(2 * (frames * 4 + 2000)), 0);
		for (long a : at)
			for (long k = 0; k < 2 * frames; k++)
				sum[static_cast<size_t>(2 * a + k)] += ring[static_cast<size_t>(k)];
		std::vector<int16_t> capture(sum.size());
		for (size_t i = 0; i < sum.size(); i++)
			capture[i] =
				static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
		std::vector<long> found = find_rings(capture, ring);
		std::sort(found.begin(), found.end());
		EXPECT_EQ(found, at);
	}
}

class ringing : public session {};

// With the wall clock stopped at local 14:30:00 the fast clock stays at
// 06:00:00, the alarm time: the alarm rings whenever it is ready.
TEST_F(ringing, quit_while_a_ring_plays)
{
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	set_alarm_0600();
	ASSERT_GE(wait_rings(1, milliseconds(3000)), 1u);
	close_window();
	EXPECT_TRUE(exits_cleanly());
	// The close cut the newest ring short: it was still playing. On
	// sdl12-compat, whose ticks run on, the alarm rings again every 2000 ms,
	// so a close that comes late may find another.
	std::vector<long> found = rings();
	ASSERT_FALSE(found.empty()) << "no ring in the capture once the program had ended";
	const long newest = *std::max_element(found.begin(), found.end());
	const long captured = static_cast<long>(capture().size() / 2);
	EXPECT_LT(captured, newest + ring_in_use().frames)
		<< "the capture holds " << captured << " frames, and its newest ring of "
		<< ring_in_use().frames << " frames starts at frame " << newest;
}

} // namespace
} // namespace e2e
