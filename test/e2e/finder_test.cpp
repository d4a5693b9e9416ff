// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring finder on a capture that ends with the close: the judge of the
// closing cases must count a ring the close cut short once, and nothing else.
#include "harness.h"

namespace e2e {
namespace {

// A ring mixed in at onset and halted after played frames, then silence to
// frames in all, as the disk driver writes it when the close comes mid-ring.
std::vector<int16_t> cut_ring(long onset, long played, long frames)
{
	const std::vector<int16_t> &ring = ring_reference();
	std::vector<int16_t> capture(static_cast<size_t>(2 * frames), 0);
	for (long k = 0; k < 2 * played; k++)
		capture[static_cast<size_t>(2 * onset + k)] = ring[static_cast<size_t>(k)];
	return capture;
}

// Frames of the ring in use played before a close may cut it: a mixing
// buffer (2048 frames) past its first loud frame, halfway to its last, and
// just before its last; each keeps some of its loud sound and loses some.
std::vector<long> cuts()
{
	const ring_facts &r = ring_in_use();
	std::vector<long> at;
	for (long played : { r.first_loud + 2048, (r.first_loud + r.last_loud) / 2, r.last_loud })
		if (played > r.first_loud && played <= r.last_loud)
			at.push_back(played);
	return at;
}

TEST(ring_finder, a_ring_cut_short_by_the_close_counts_once)
{
	const std::vector<int16_t> &ring = ring_reference();
	ASSERT_FALSE(ring.empty()) << "SDL reads no sound from sound/PhoneRing.wav";
	ASSERT_FALSE(cuts().empty()) << "the ring's loud frames, " << ring_in_use().first_loud
				     << " to " << ring_in_use().last_loud << ", leave no cut";
	// With a buffer of silence after the cut or none.
	for (long played : cuts()) {
		for (long silence : { 0L, 4096L }) {
			SCOPED_TRACE(testing::Message()
				     << played << " frames played, " << silence << " of silence");
			const std::vector<int16_t> capture =
				cut_ring(1000, played, 1000 + played + silence);
			EXPECT_EQ(find_rings(capture, ring, true), std::vector<long>{ 1000 });
		}
	}
}

TEST(ring_finder, a_ring_cut_short_is_no_ring_while_the_program_runs)
{
	for (long played : cuts()) {
		SCOPED_TRACE(testing::Message() << played << " frames played");
		const std::vector<int16_t> capture = cut_ring(1000, played, 1000 + played + 4096);
		EXPECT_NE(find_rings(capture, ring_reference()).size(), 1u);
	}
}

TEST(ring_finder, a_ring_cut_short_then_a_sound_is_no_single_ring)
{
	for (long played : cuts()) {
		SCOPED_TRACE(testing::Message() << played << " frames played");
		std::vector<int16_t> capture = cut_ring(1000, played, 1000 + played + 8192);
		// A click after the cut that no ring explains.
		for (size_t s = 2 * static_cast<size_t>(1000 + played + 4096); s < capture.size();
		     s += 64)
			capture[s] = 20000;
		EXPECT_NE(find_rings(capture, ring_reference(), true).size(), 1u);
	}
}

} // namespace
} // namespace e2e
