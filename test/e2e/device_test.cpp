// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The audio device released after every ring, through the case's own sound
// server, also after a ring that starts while the device opened at start-up
// is still held.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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
	// The device goes a moment after the ring's end.
	EXPECT_TRUE(streams_become(0, ring_in_use().length + milliseconds(3000)))
		<< "the device was kept after the ring";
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
	EXPECT_TRUE(streams_become(0, ring_in_use().length + milliseconds(3000)))
		<< "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// A failure that ends the program with exit(1) while the layer is closing the
// device it opened at start-up. The disk driver's audio thread sleeps
// SDL_DISKAUDIODELAY after each buffer, and closing the device waits for it:
// the layer gives up waiting for the start-up device's buffers 3 s after it
// opened, and closing takes until 8 s. The ring, read from a pipe, holds the
// start-up at its load until the test writes it, at 5 s, amid that close.
// The exit must end the layer before SDL shuts its audio down under it.
class released_at_exit : public session {};

TEST_F(released_at_exit, a_failure_while_the_device_closes_ends_with_status_1)
{
	set_env("SDL_DISKAUDIODELAY", "8000");
	remove_file("sound/PhoneRing.wav");
	ASSERT_EQ(mkfifo(scratch("sound/PhoneRing.wav").c_str(), 0600), 0);
	expect_leak_check(false);
	start();
	// The disk driver makes its file as the device opens.
	ASSERT_TRUE(poll_until(
		patience(milliseconds(5000)),
		[&] { return std::filesystem::exists(scratch("ring.raw")); }, milliseconds(5)))
		<< "the device did not open";
	const steady::time_point opened = steady::now();
	std::this_thread::sleep_until(opened + milliseconds(5000));
	ASSERT_TRUE(running()) << "ended before its ring was read, stdout \"" << out() << "\"";
	// Not a ring: the load fails, and the program exits with status 1.
	const int pipe = open(scratch("sound/PhoneRing.wav").c_str(), O_WRONLY | O_NONBLOCK);
	ASSERT_GE(pipe, 0) << "the program does not read its ring";
	EXPECT_EQ(write(pipe, "not a ring", 10), 10);
	close(pipe);
	EXPECT_EQ(wait_exit(milliseconds(15000)), 1);
	EXPECT_EQ(out(), "Err chargement de PhoneRing.wav");
}

} // namespace
} // namespace e2e
