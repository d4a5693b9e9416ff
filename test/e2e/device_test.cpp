// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The audio device released after every ring, through the case's own sound
// server, also after a ring that starts while the device opened at start-up
// is still held.
#include "harness.h"

#include <algorithm>
#include <cstdlib>

namespace e2e {
namespace {

// The wall clock stopped at local 14:00:00: the fast clock stays at 00:00:00,
// so the alarm of 00:00 rings in the first frame after it is switched on.
class device : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		use_sound_server();
		freeze_clock("2026-07-01 14:00:00");
	}

	// Switched on a tenth of a second after the window appears and off 0.7 s
	// later, as by a user who tries the switch at once: the alarm rings
	// once, before the layer has released the device it opened at start-up.
	void try_the_switch_at_once()
	{
		std::this_thread::sleep_for(milliseconds(100));
		click(switch_square);
		std::this_thread::sleep_for(milliseconds(700));
		click(switch_square);
	}

	// Whether the recording holds sound, well above rounding, within the timeout.
	bool heard(milliseconds timeout)
	{
		return poll_until(patience(timeout), [&] {
			const std::vector<int16_t> &rec = recording();
			return std::any_of(rec.begin(), rec.end(),
					   [](int16_t s) { return std::abs(s) > 1000; });
		});
	}
};

TEST_F(device, a_ring_in_the_first_second_leaves_no_stream)
{
	record_sound();
	start();
	ASSERT_TRUE(find_window());
	try_the_switch_at_once();
	ASSERT_TRUE(square_is(red));
	ASSERT_EQ(wait_recorded_rings(1, milliseconds(4000)), 1u) << "no ring";
	// The ring lasts three seconds, and its device goes a moment after.
	EXPECT_TRUE(streams_become(0, milliseconds(6000))) << "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// A loaded machine keeps the sound server from starting the start-up stream
// for seconds, all the while the layer waits to release that device; the
// ring started meanwhile plays on it once the server goes on.
TEST_F(device, a_ring_while_the_server_holds_the_start_up_stream_leaves_no_stream)
{
	start();
	ASSERT_TRUE(find_window());
	pause_sound_server();
	const steady::time_point paused = steady::now();
	try_the_switch_at_once();
	ASSERT_TRUE(square_is(red));
	std::this_thread::sleep_until(paused + milliseconds(3000));
	resume_sound_server();
	// The mixer waits for the server: the whole ring plays from now on.
	record_sound();
	ASSERT_TRUE(heard(milliseconds(3000))) << "no ring";
	EXPECT_TRUE(streams_become(0, milliseconds(6000))) << "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

} // namespace
} // namespace e2e
