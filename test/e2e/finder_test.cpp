// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring finder and the ring's hearing, the judges of the ring cases: a ring
// the close cut short counts once, a ring that lost a moment on a loaded
// machine is one ring and heard whole, and nothing else is.
#include "harness.h"

#include <algorithm>
#include <cmath>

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

// What the way through the sound server did to a recording, at a frame of
// it: silence in place of length frames (a hole), length frames of silence
// put in (a late buffer: the rest heard later), length frames taken out
// (lost: the rest heard earlier), or the ring halted there and played again
// from its start.
enum class mishap { hole, late, lost, again };

struct change {
	mishap what;
	// Where, as a fraction of the way from the ring's first loud frame to
	// its last, of the first ring; or from the end of its last frame louder
	// than the hearing's tolerance, back, when from_end.
	double where;
	long length;
	bool from_end = false;
};

// The ring's last frame with a sample louder than the hearing's tolerance.
long last_heard_frame(int tolerance)
{
	const std::vector<int16_t> &ring = ring_reference();
	long k = static_cast<long>(ring.size() / 2);
	while (k > 0 && std::abs(ring[2 * k - 2]) <= tolerance &&
	       std::abs(ring[2 * k - 1]) <= tolerance)
		k--;
	return k - 1;
}

// A recording longer than its last ring by more than a late buffer and the
// frames that tell it, so that whatever it holds is decided: the ring at each onset
// (frames from the first), played speed times as fast, mixed as the mixer
// mixes, then changed.
std::vector<int16_t> recording_of(const std::vector<long> &onsets,
				  const std::vector<change> &changes, double speed = 1)
{
	const std::vector<int16_t> &ring = ring_reference();
	const ring_facts &facts = ring_in_use();
	const long frames = facts.frames;
	const long played = static_cast<long>(static_cast<double>(frames) / speed);
	constexpr long after = recording_stall + 8192;
	std::vector<int32_t> sum(static_cast<size_t>(2 * (onsets.back() + played + after)), 0);
	for (long onset : onsets)
		for (long k = 0; k < played; k++) {
			// Read between the two frames around its instant.
			const double t = static_cast<double>(k) * speed;
			const long i = static_cast<long>(t);
			const double w = t - static_cast<double>(i);
			for (long c = 0; c < 2; c++) {
				const double a = ring[static_cast<size_t>(2 * i + c)];
				const double b = i + 1 < frames
							 ? ring[static_cast<size_t>(2 * i + 2 + c)]
							 : 0;
				sum[static_cast<size_t>(2 * (onset + k) + c)] +=
					static_cast<int32_t>(std::lround(a + (b - a) * w));
			}
		}
	std::vector<int16_t> rec(sum.size());
	for (size_t s = 0; s < sum.size(); s++)
		rec[s] = static_cast<int16_t>(std::clamp<int32_t>(sum[s], -32768, 32767));
	// Later changes first, so that each one's place holds.
	std::vector<change> order = changes;
	const auto place = [&](const change &c) {
		return c.from_end
			       ? onsets[0] + last_heard_frame(lone_ring_tolerance) + 1 - c.length
			       : onsets[0] + facts.first_loud +
					 static_cast<long>(c.where *
							   static_cast<double>(facts.last_loud -
									       facts.first_loud));
	};
	std::sort(order.begin(), order.end(),
		  [&](const change &a, const change &b) { return place(a) > place(b); });
	for (const change &c : order) {
		const auto at = rec.begin() + 2 * place(c);
		if (c.what == mishap::hole)
			std::fill(at, at + 2 * c.length, 0);
		else if (c.what == mishap::late)
			rec.insert(at, static_cast<size_t>(2 * c.length), 0);
		else if (c.what == mishap::lost)
			rec.erase(at, at + 2 * c.length);
		else {
			rec.erase(at, rec.end());
			rec.insert(rec.end(), ring.begin(), ring.end());
			rec.resize(rec.size() + 2 * after, 0);
		}
	}
	return rec;
}

struct heard_case {
	const char *what;
	std::vector<long> onsets;
	std::vector<change> changes;
};

// What a loaded machine does to a recording: the rings are found where they
// began, one each, and a lone ring is heard whole.
const heard_case loaded[] = {
	/* what                       onsets           changes (what, where, frames) */
	{ "whole", { 1000 }, {} },
	{ "a_10_ms_hole", { 1000 }, { { mishap::hole, 0.5, 441 } } },
	{ "a_hole_early_in_the_ring", { 1000 }, { { mishap::hole, 0.02, 441 } } },
	{ "a_hole_in_its_last_sound", { 1000 }, { { mishap::hole, 0, 400, true } } },
	{ "three_10_ms_holes",
	  { 1000 },
	  { { mishap::hole, 0.2, 441 }, { mishap::hole, 0.5, 441 }, { mishap::hole, 0.8, 441 } } },
	{ "5_ms_lost", { 1000 }, { { mishap::lost, 0.5, 220 } } },
	{ "a_late_buffer", { 1000 }, { { mishap::late, 0.5, 441 } } },
	{ "a_400_ms_late_buffer", { 1000 }, { { mishap::late, 0.05, 17640 } } },
	// As on two busy cores: six within a second, 3 to 20 ms each.
	{ "six_late_buffers",
	  { 1000 },
	  { { mishap::late, 0.01, 191 },
	    { mishap::late, 0.12, 484 },
	    { mishap::late, 0.4, 136 },
	    { mishap::late, 0.58, 891 },
	    { mishap::late, 0.64, 892 },
	    { mishap::late, 0.66, 418 } } },
	{ "a_hole_then_a_late_buffer_soon_after",
	  { 1000 },
	  { { mishap::hole, 0.3, 300 }, { mishap::late, 0.31, 2000 } } },
	// Rung again one frame (130 ms) or 2 s later.
	{ "two_rings", { 1000, 1000 + 5733 }, {} },
	{ "two_rings_a_hole_in_both", { 1000, 1000 + 5733 }, { { mishap::hole, 0.5, 441 } } },
	{ "two_rings_2_s_apart_a_late_buffer_in_both",
	  { 1000, 1000 + 88200 },
	  { { mishap::late, 0.95, 4410 } } },
};

// What the ring cases must still catch: the ring's end cut by an early close,
// the ring played again from its start, a drop-out longer than a loaded
// machine makes.
const heard_case faults[] = {
	{ "its_last_60_ms_missing", { 1000 }, { { mishap::hole, 0, 2646, true } } },
	{ "played_again_from_its_start", { 1000 }, { { mishap::again, 0.1, 0 } } },
	{ "a_30_ms_hole", { 1000 }, { { mishap::hole, 0.5, 1323 } } },
	{ "a_1_2_s_late_buffer", { 1000 }, { { mishap::late, 0.3, 52920 } } },
};

void PrintTo(const heard_case &c, std::ostream *os)
{
	*os << c.what;
}

class heard_through_a_loaded_server : public ::testing::TestWithParam<heard_case> {};

TEST_P(heard_through_a_loaded_server, finds_each_ring_once_and_a_lone_ring_whole)
{
	const heard_case &c = GetParam();
	const std::vector<int16_t> rec = recording_of(c.onsets, c.changes);
	for (bool closed : { false, true }) {
		SCOPED_TRACE(closed ? "the program ended" : "the program runs");
		EXPECT_EQ(find_rings(rec, ring_reference(), closed, recording_lost_start),
			  c.onsets);
	}
	if (c.onsets.size() == 1) {
		const hearing h =
			hear_ring(rec, ring_reference(), c.onsets[0], lone_ring_tolerance);
		EXPECT_TRUE(h.whole()) << h;
	}
}

INSTANTIATE_TEST_SUITE_P(Loaded, heard_through_a_loaded_server, ::testing::ValuesIn(loaded),
			 [](const auto &info) { return std::string(info.param.what); });

class heard_with_a_fault : public ::testing::TestWithParam<heard_case> {};

TEST_P(heard_with_a_fault, is_not_heard_whole)
{
	const heard_case &c = GetParam();
	const hearing h = hear_ring(recording_of(c.onsets, c.changes), ring_reference(),
				    c.onsets[0], lone_ring_tolerance);
	EXPECT_FALSE(h.undecided) << h;
	EXPECT_FALSE(h.whole()) << h;
}

INSTANTIATE_TEST_SUITE_P(Faults, heard_with_a_fault, ::testing::ValuesIn(faults),
			 [](const auto &info) { return std::string(info.param.what); });

// A ring a hundredth too fast or too slow, as a device opened at another rate
// than the ring's plays it: neither one ring nor heard whole.
TEST(heard_at_another_rate, is_neither_one_ring_nor_whole)
{
	for (double speed : { 1.01, 0.99 }) {
		SCOPED_TRACE(testing::Message() << "played " << speed << " times as fast");
		const std::vector<int16_t> rec = recording_of({ 1000 }, {}, speed);
		EXPECT_NE(find_rings(rec, ring_reference(), false, recording_lost_start),
			  std::vector<long>{ 1000 });
		const hearing h = hear_ring(rec, ring_reference(), 1000, lone_ring_tolerance);
		EXPECT_FALSE(h.undecided) << h;
		EXPECT_FALSE(h.whole()) << h;
	}
}

} // namespace
} // namespace e2e
