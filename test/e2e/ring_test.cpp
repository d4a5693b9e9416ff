// The ring as heard through the disk audio driver: when it starts, how often, and closing over it.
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
		{ 1000, 1000 },		  // started in the same mixing pass
		{ 1000, 1000 + 4410 },	  // 100 ms apart
		{ 1000, 1000 + 4096 },	  // one mixing buffer apart
		{ 1000, 1000 + frames },  // one after the other
		{ 1000, 1000 + 30000, 1000 + 60000 },
	};
	for (const std::vector<long> &at : mixes) {
		std::vector<int32_t> sum(static_cast<size_t>(2 * (frames * 4 + 2000)), 0);
		for (long a : at)
			for (long k = 0; k < 2 * frames; k++)
				sum[static_cast<size_t>(2 * a + k)] += ring[static_cast<size_t>(k)];
		std::vector<int16_t> capture(sum.size());
		for (size_t i = 0; i < sum.size(); i++)
			capture[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
		std::vector<long> found = find_rings(capture, ring);
		std::sort(found.begin(), found.end());
		EXPECT_EQ(found, at);
	}
}

// The alarm set with the mouse to 06:00 and switched on.
class ringing : public session {
protected:
	void set_alarm_0600()
	{
		for (const char *shown : { "01:00", "02:00", "03:00", "04:00", "05:00", "06:00" })
			ASSERT_TRUE(click_until(hour_up, shown));
		click(switch_square);
		ASSERT_TRUE(square_is(green));
	}
};

// With the wall clock running: in UTC the alarm rings at local 14:30:00,
// 16:30:00 and so on.
class ring_pass : public ringing {};

TEST_F(ring_pass, silent_before_the_alarm_time_then_one_ring_per_pass)
{
	run_clock_at(utc("2026-07-01 14:20:00"));
	start();
	wait_ready();
	set_alarm_0600();

	size_t expected = 0;
	for (const char *pass : { "2026-07-01 14:30:00", "2026-07-01 16:30:00" }) {
		SCOPED_TRACE(pass);
		time_t at = utc(pass);
		run_clock_at(at - 3);
		wait_fake_until(at - 1, 0.85);
		EXPECT_GT(capture().size() / 2, 22050u) << "the sound device is not running";
		EXPECT_EQ(rings().size(), expected) << "a ring before the alarm time";
		expected++;
		EXPECT_EQ(wait_rings(expected, milliseconds(3000)), expected) << "no ring at the alarm time";
		// Past the matching second and the 2000 ms after the ring.
		wait_fake_until(at + 3, 0.5);
		ASSERT_TRUE(wait_capture_settled(milliseconds(10000)));
		EXPECT_EQ(rings().size(), expected) << "more than one ring in the pass";
	}
	close_window();
	EXPECT_EQ(wait_exit(), 0);
	EXPECT_EQ(out(), "Fin de programme OK\n");
}

TEST_F(ring_pass, switching_off_and_on_in_the_matching_second_rings_again)
{
	run_clock_at(utc("2026-07-01 14:20:00"));
	start();
	wait_ready();
	set_alarm_0600();

	time_t at = utc("2026-07-01 14:30:00");
	run_clock_at(at - 2);
	// The frame that shows 06:00:00 has started the first ring.
	ASSERT_TRUE(shows(row_fast, "06:00:00", milliseconds(4000)));
	click(switch_square);
	ASSERT_TRUE(square_is(red));
	click(switch_square);
	ASSERT_TRUE(square_is(green));
	// The frame that turned the square green was drawn in the matching second.
	ASSERT_TRUE(shows(row_fast, "06:00:00", milliseconds(0)))
		<< "the switch was handled after the matching second";
	EXPECT_EQ(wait_rings(2, milliseconds(3000)), 2u);
	wait_fake_until(at + 3, 0.5);
	ASSERT_TRUE(wait_capture_settled(milliseconds(10000)));
	EXPECT_EQ(rings().size(), 2u);
	close_window();
	EXPECT_EQ(wait_exit(), 0);
	EXPECT_EQ(out(), "Fin de programme OK\n");
}

// With the wall clock stopped at local 14:30:00 the fast clock stays at
// 06:00:00, the alarm time: the alarm rings whenever it is ready.
TEST_F(ringing, quit_while_a_ring_plays)
{
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	set_alarm_0600();
	ASSERT_EQ(wait_rings(1, milliseconds(3000)), 1u);
	close_window();
	EXPECT_EQ(wait_exit(), 0);
	EXPECT_EQ(out(), "Fin de programme OK\n");
	// The close cut the ring short: it was still playing.
	std::vector<long> found = rings();
	ASSERT_EQ(found.size(), 1u);
	EXPECT_LT(static_cast<long>(capture().size() / 2), found[0] + static_cast<long>(ring_reference().size() / 2));
}

TEST_F(ringing, rings_again_only_after_2000_ms)
{
	// Classic SDL 1.2 counts its ticks with gettimeofday, which the stopped
	// wall clock stops too; sdl12-compat counts them on the monotonic clock.
	if (classic_sdl())
		GTEST_SKIP() << "SDL's ticks stop with the wall clock on classic SDL 1.2";
	// Short disk writes: a ring reaches the capture within a few milliseconds.
	set_env("SDL_DISKAUDIODELAY", "10");
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	set_alarm_0600();
	ASSERT_EQ(wait_rings(1, milliseconds(3000)), 1u);
	auto first = steady::now();
	ASSERT_EQ(wait_rings(2, milliseconds(5000)), 2u);
	auto gap = std::chrono::duration_cast<milliseconds>(steady::now() - first).count();
	EXPECT_GE(gap, 1900);
	EXPECT_LE(gap, 2500);
	click(switch_square);
	ASSERT_TRUE(square_is(red));
	close_window();
	EXPECT_EQ(wait_exit(), 0);
	EXPECT_EQ(out(), "Fin de programme OK\n");
}

} // namespace
} // namespace e2e
