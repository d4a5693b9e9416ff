// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The judge of the ring cases, and closing over a ring as the disk audio driver writes it.
#include "harness.h"

#include <algorithm>

namespace e2e {
namespace {

// The judge of the other cases: one ring must be told from two that overlap.
TEST(ring_detector, counts_overlapping_rings_one_by_one)
{
	const std::vector<int16_t> &ring = ring_reference();
	ASSERT_GT(ring.size(), 44100u) << "the ring is under half a second long";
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
	// sdl12-compat, whose ticks run on, the alarm rings again every 2000 ms
	// while the 3 s ring plays, so a close that comes late finds another.
	std::vector<long> found = rings();
	ASSERT_FALSE(found.empty());
	const long newest = *std::max_element(found.begin(), found.end());
	EXPECT_LT(static_cast<long>(capture().size() / 2),
		  newest + static_cast<long>(ring_reference().size() / 2));
}

} // namespace
} // namespace e2e
