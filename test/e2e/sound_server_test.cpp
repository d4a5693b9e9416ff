// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The ring through the case's own sound server: the device held only while it
// plays, the ring on time and whole, and a restarted server found at the next ring.
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace e2e {
namespace {

// The clock on the case's own sound server, the alarm at 06:00.
class server_ring : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		use_sound_server(through_a_card);
	}
	// Set before SetUp(): the server's sink played by a card of the case's own.
	bool through_a_card = false;

	// Polls until the idle sink is suspended, with no stream all along.
	::testing::AssertionResult suspends_without_a_stream(milliseconds timeout)
	{
		int streams = 0;
		std::string state;
		poll_until(
			patience(timeout),
			[&] {
				streams = playback_streams();
				state = sink_state();
				return streams != 0 || state == "SUSPENDED";
			},
			milliseconds(50));
		if (streams != 0)
			return ::testing::AssertionFailure()
			       << streams << " playback streams between rings";
		if (state != "SUSPENDED")
			return ::testing::AssertionFailure() << "the sink stays " << state;
		return ::testing::AssertionSuccess();
	}

	int rings_heard = 0;

	// How long after the start of its due second the newest recorded ring was
	// heard, once it has been recorded to its end; and whether all of it came
	// through as the mixer made it, its last buffers too, but for what a
	// loaded machine does to a recording (hear_ring).
	double heard_whole(time_t due)
	{
		std::vector<long> found = recorded_rings();
		if (found.empty()) {
			ADD_FAILURE() << "no ring recorded";
			return 0;
		}
		const long onset = *std::max_element(found.begin(), found.end());
		const double late = fake_time_of_frame(onset) - static_cast<double>(due);
		// Heard to its end, which comes its length after the onset just found
		// and the late buffers' stalls later; allowed 2 s more.
		hearing heard;
		poll_until(
			patience(ring_in_use().length + milliseconds(2000) +
				 milliseconds(recording_stall * 1000 / 44100)),
			[&] {
				heard = hear_ring(recording(), ring_reference(), onset,
						  lone_ring_tolerance);
				return !heard.undecided;
			},
			milliseconds(50));
		EXPECT_TRUE(heard.whole())
			<< heard << "; the recording holds " << recording().size() / 2 << " frames";
		// In gtest's report, beside the pace: what the machine did to it.
		std::ostringstream told;
		told << heard;
		RecordProperty("heard-" + std::to_string(++rings_heard), told.str());
		return late;
	}
};

// The ring through a card that plays at its own pace (use_sound_server's
// through_a_card), with another program's silent stream keeping the sink
// running, so that the recording's frames keep time with the card.
class server_ring_card : public server_ring {
protected:
	void SetUp() override
	{
		through_a_card = true;
		server_ring::SetUp();
		play_steady_stream(0);
	}

	// The clock started with a user's PULSE_LATENCY_MSEC (300 unless
	// told), the alarm at 06:00 and recorded, its wall clock set 2 s before
	// the ring due at 14:30:00; that time.
	time_t ring_with_a_users_latency(int msec = 300)
	{
		set_env("PULSE_LATENCY_MSEC", std::to_string(msec));
		run_clock_at(utc("2026-07-01 14:20:00"));
		start();
		wait_ready();
		set_alarm_0600();
		record_sound();
		const time_t at = utc("2026-07-01 14:30:00");
		run_clock_at(at - 2);
		return at;
	}
};

// A server held off its cores just after the ring's last buffer was mixed,
// for longer than the device lingers, holds the ring's end unplayed. The
// device must stay until the server has asked for the buffers behind it: a
// close that only waits for the linger reaches the server as soon as it runs
// again, and the server drops what it had not played. A user's deeper buffer
// (PULSE_LATENCY_MSEC=300, some 240 ms held by the server) leaves more of
// the ring's end there than SDL's own wait at the close (two buffers, some
// 100 ms) covers. On sdl12-compat only: classic SDL waits at the close
// until the server has played everything.
TEST_F(server_ring_card, held_off_over_its_last_buffers_plays_the_rings_end)
{
	const time_t at = ring_with_a_users_latency();
	// The ring's first loud frame in the recording places its end in time.
	const ring_facts &ring = ring_in_use();
	long loud = -1;
	size_t seen = 0;
	ASSERT_TRUE(poll_until(
		patience(milliseconds(5000)),
		[&] {
			const std::vector<int16_t> &rec = recording();
			for (; seen < rec.size(); seen++)
				if (std::abs(rec[seen]) >= ring.peak / 2) {
					loud = static_cast<long>(seen / 2);
					return true;
				}
			return false;
		},
		milliseconds(2)))
		<< "no ring recorded";
	const std::chrono::duration<double> ends_at(
		static_cast<double>(loud - ring.first_loud + ring.frames) / 44100);
	const auto end =
		recording_started() + std::chrono::duration_cast<steady::duration>(ends_at);
	// The mixer finishes the ring some 240 ms before the card plays its
	// end; stopped 150 ms before that, the server holds more of it than
	// SDL's wait at the close plays, and is stopped for longer than the
	// device lingers.
	std::this_thread::sleep_until(end - milliseconds(150));
	pause_sound_server();
	std::this_thread::sleep_for(milliseconds(1500));
	resume_sound_server();
	heard_whole(at);
	// Released even so, once the server has played it.
	const auto released = [&] { return program_streams().empty(); };
	EXPECT_TRUE(poll_until(patience(milliseconds(3000)), released))
		<< "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// A server held off its cores while the ring plays has played nothing
// meanwhile, and holds more of the ring than the mixer's lead over the time
// since the server first asked shows: the device must stay until the server
// has played what it says it holds. With a user's latency of a second it
// holds the ring's last second when the mixer finishes it.
TEST_F(server_ring_card, held_off_while_it_plays_plays_the_rings_end)
{
	const time_t at = ring_with_a_users_latency(1000);
	ASSERT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u) << "no ring";
	pause_sound_server();
	std::this_thread::sleep_for(milliseconds(1500));
	resume_sound_server();
	heard_whole(at);
	const auto released = [&] { return program_streams().empty(); };
	EXPECT_TRUE(poll_until(patience(milliseconds(4000)), released))
		<< "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// A user's PULSE_LATENCY_MSEC, with a sink of fixed latency such as the
// card's: the ring is heard, and the clock goes on and ends as it should.
// Classic SDL's pulse driver, handed libpulse's buffer attributes in place
// of its own, waited for the server for good there.
TEST_F(server_ring_card, a_users_latency_neither_silences_the_ring_nor_stops_the_clock)
{
	ring_with_a_users_latency();
	EXPECT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u) << "no ring";
	EXPECT_TRUE(shows(row_local, "14:30:04")) << "the clock stopped after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// Whatever latency the user asks libpulse for, the device stays until the
// server has played the ring's end: the server then holds up to that
// latency of it, where SDL's own buffers hold a tenth of a second. Classic
// SDL's streams keep SDL's buffering (the layer drops the variable there).
class server_ring_card_latency : public server_ring_card,
				 public ::testing::WithParamInterface<int> {};

TEST_P(server_ring_card_latency, the_whole_ring_is_heard)
{
	const time_t at = ring_with_a_users_latency(GetParam());
	ASSERT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u) << "no ring";
	heard_whole(at);
	const auto released = [&] { return program_streams().empty(); };
	EXPECT_TRUE(poll_until(patience(milliseconds(3000) + milliseconds(GetParam())), released))
		<< "the device was kept after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Latency, server_ring_card_latency, ::testing::Values(300, 1000, 2000),
			 [](const auto &info) { return std::to_string(info.param) + "_ms"; });

// A running wall clock in UTC, started at 14:20:00 and the alarm set to 06:00,
// on: it rings at 14:30:00, 16:30:00, ...
class server_ring_pass : public server_ring {
protected:
	void SetUp() override
	{
		server_ring::SetUp();
		run_clock_at(utc("2026-07-01 14:20:00"));
		start();
		wait_ready();
		set_alarm_0600();
	}
};

TEST_F(server_ring_pass, no_stream_and_a_suspended_sink_between_rings)
{
	// The device opened at start-up to learn that there is one is released
	// within moments; from then on, before any ring, no stream.
	EXPECT_TRUE(streams_become(0, milliseconds(5000))) << "the start-up's stream stayed";
	EXPECT_TRUE(suspends_without_a_stream(milliseconds(10000)));

	const time_t at = utc("2026-07-01 14:30:00");
	run_clock_at(at - 2);
	ASSERT_TRUE(streams_become(1, milliseconds(5000))) << "no stream for the ring";
	EXPECT_EQ(sink_state(), "RUNNING");
	// The ring plays for its length; the device lingers after it for its
	// last buffers, at most 3 s. Then the stream is gone, and the sink
	// suspends again with no stream coming back in the pass.
	const milliseconds played = ring_in_use().length + milliseconds(3000);
	EXPECT_TRUE(streams_become(0, played))
		<< "waited " << patience(played).count() << " ms from the ring's start; it lasts "
		<< ring_in_use().length.count() << " ms";
	EXPECT_TRUE(suspends_without_a_stream(milliseconds(10000))) << "after the ring";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

TEST_F(server_ring_pass, heard_on_time_whole_and_once_per_pass)
{
	record_sound();

	size_t expected = 0;
	for (const char *pass : { "2026-07-01 14:30:00", "2026-07-01 16:30:00" }) {
		SCOPED_TRACE(pass);
		const time_t at = utc(pass);
		run_clock_at(at - 3);
		wait_fake_until(at - 1, 0.85);
		EXPECT_EQ(playback_streams(), 0) << "a stream before the ring";
		EXPECT_EQ(recorded_rings().size(), expected) << "a ring before the alarm time";
		expected++;
		ASSERT_EQ(wait_recorded_rings(expected, milliseconds(3000)), expected)
			<< "no ring at the alarm time";
		// The frame that sees the second opens the device and starts the ring.
		const double late = heard_whole(at);
		EXPECT_GE(late, -0.02) << "heard before the alarm time";
		EXPECT_LE(late, patience(milliseconds(300)).count() / 1000.0) << "heard late";
		// Past the matching second and the 2000 ms after the ring.
		wait_fake_until(at + 3, 0.5);
		EXPECT_EQ(recorded_rings().size(), expected) << "more than one ring in the pass";
		// The device goes a moment after the ring's end, which a loaded
		// machine can put off past the next pass's start: a stream there
		// must be the next ring's.
		EXPECT_TRUE(streams_become(0, milliseconds(3000))) << "the ring's device was kept";
	}
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

TEST_F(server_ring_pass, switching_off_and_on_in_the_matching_second_rings_again)
{
	record_sound();

	const time_t at = utc("2026-07-01 14:30:00");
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
	EXPECT_EQ(wait_recorded_rings(2, milliseconds(3000)), 2u);
	wait_fake_until(at + 3, 0.5);
	EXPECT_EQ(recorded_rings().size(), 2u);
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// Killed while a ring plays, the server misses the next ring too, which is
// lost without a word; started again on its socket, it plays the first ring
// due once the lost ones have played out.
// On classic SDL only because the layer restarts the audio subsystem after
// the failed open: without that, every ring after the server went away is lost.
TEST_F(server_ring_pass, a_restarted_server_plays_the_next_ring)
{
	record_sound();
	run_clock_at(utc("2026-07-01 14:30:00") - 2);
	ASSERT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u);
	kill_sound_server();
	ASSERT_TRUE(shows(row_local, "14:30:02", milliseconds(3000)))
		<< "the clock stopped drawing";

	const time_t lost = utc("2026-07-01 16:30:00");
	run_clock_at(lost - 2);
	ASSERT_TRUE(shows(row_local, "16:30:01", milliseconds(4000)))
		<< "the clock stopped drawing";
	// The rings play out on the device they started on, gone with its
	// server, and the device is released once nothing plays, at most 3 s
	// later: only a ring after that opens it anew. The ring lost at 16:30
	// started last.
	const milliseconds held = ring_in_use().length + milliseconds(3000);
	wait_fake_until(lost + held.count() / 1000,
			static_cast<double>(held.count() % 1000) / 1000);

	restart_sound_server();
	record_sound();
	EXPECT_EQ(playback_streams(), 0);
	const time_t at = utc("2026-07-01 18:30:00");
	run_clock_at(at - 2);
	ASSERT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u)
		<< "no ring recorded from the restarted server in the "
		<< patience(milliseconds(5000)).count() << " ms from 2 s before the alarm time";
	EXPECT_LE(heard_whole(at), patience(milliseconds(300)).count() / 1000.0) << "heard late";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// With the wall clock stopped at local 14:30:00 the fast clock stays at
// 06:00:00, the alarm time: the alarm rings whenever it is ready, the second
// ring over the first, which still plays.
TEST_F(server_ring, rings_again_only_after_2000_ms)
{
	// Classic SDL 1.2 counts its ticks with gettimeofday, which the stopped
	// wall clock stops too; sdl12-compat counts them on the monotonic clock.
	if (classic_sdl())
		GTEST_SKIP() << "SDL's ticks stop with the wall clock on classic SDL 1.2";
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	record_sound();
	set_alarm_0600();
	ASSERT_EQ(wait_recorded_rings(2, milliseconds(6000)), 2u);
	std::vector<long> found = recorded_rings();
	std::sort(found.begin(), found.end());
	// The frame that finds the 2000 ms passed makes the alarm ready, and the
	// next frame rings: between 2000 ms and two frames more, each frame its
	// sleep and its drawing (under 50 ms at nominal pace). The server takes
	// each ring at the next of the mixer's buffers (2048 frames) or the one
	// after, which moves the gap by up to two buffers either way.
	const long gap = (found[1] - found[0]) * 1000 / 44100;
	const long buffers = 2 * (2048 * 1000 / 44100 + 1);
	EXPECT_GE(gap, 2000 - buffers);
	EXPECT_LE(gap, 2000 + 2 * (frame_sleep + patience(milliseconds(50))).count() + buffers);
	click(switch_square);
	ASSERT_TRUE(square_is(red));
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// A driver named in SDL_AUDIODRIVER that does not start: classic SDL starts
// its audio without a driver (it has no pipewire driver, nor a nosuch), and
// the sound layer sets the name aside for SDL's own choice, as when none is
// named. sdl12-compat refuses the name when SDL starts, with its reason.
class server_ring_driver : public server_ring,
			   public ::testing::WithParamInterface<const char *> {};

TEST_P(server_ring_driver, gives_way_to_sdls_own_choice_or_is_named_at_sdls_start)
{
	set_env("SDL_AUDIODRIVER", GetParam());
	run_clock_at(utc("2026-07-01 14:20:00"));
	if (!classic_sdl()) {
		expect_leak_check(false);
		start();
		ASSERT_EQ(wait_exit(), 1) << "stdout: \"" << out() << "\"";
		std::string got = out();
		const std::string prefix = "Err init SDL: ";
		ASSERT_EQ(got.substr(0, prefix.size()), prefix) << "stdout: \"" << got << "\"";
		std::transform(got.begin(), got.end(), got.begin(),
			       [](unsigned char c) { return static_cast<char>(tolower(c)); });
		EXPECT_NE(got.find(GetParam(), prefix.size()), std::string::npos)
			<< "the driver is not named in \"" << out() << "\"";
		EXPECT_FALSE(ever_mapped());
		return;
	}
	start();
	ASSERT_TRUE(find_window()) << "stdout: \"" << out() << "\"";
	wait_ready();
	set_alarm_0600();
	record_sound();
	run_clock_at(utc("2026-07-01 14:30:00") - 2);
	EXPECT_EQ(wait_recorded_rings(1, milliseconds(5000)), 1u) << "no ring through the server";
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Named, server_ring_driver, ::testing::Values("pipewire", "nosuch"),
			 [](const auto &info) { return std::string(info.param); });

// With no driver to give way to either (no sound server, an empty ALSA
// configuration), the start-up fails naming the driver asked for, with SDL's
// reason for it and for the others. sdl12-compat stops before, when SDL starts.
class audio_driver : public session {};

TEST_F(audio_driver, that_nothing_can_replace_is_named_in_the_failure)
{
	if (!classic_sdl())
		GTEST_SKIP() << "sdl12-compat refuses a driver it lacks when SDL starts";
	set_env("SDL_AUDIODRIVER", "nosuch");
	set_env("PULSE_SERVER", "unix:" + scratch("no-server"));
	write_file(scratch("alsa.conf"), "");
	set_env("ALSA_CONFIG_PATH", scratch("alsa.conf"));
	// SDL's own reasons: the driver named does not start, and with SDL's own
	// choice no device opens.
	const std::string named = sdl_audio_failure();
	unset_env("SDL_AUDIODRIVER");
	const std::string others = sdl_audio_failure();
	set_env("SDL_AUDIODRIVER", "nosuch");
	ASSERT_FALSE(named.empty() || others.empty()) << "SDL itself found a device";
	expect_leak_check(false);
	start();
	ASSERT_EQ(wait_exit(), 1) << "stdout: \"" << out() << "\"";
	EXPECT_EQ(out(), "Err init FSOUND :cannot open the audio device: SDL_AUDIODRIVER=nosuch: " +
				 named + "; nor with the other drivers: " + others);
	EXPECT_FALSE(ever_mapped());
}

} // namespace
} // namespace e2e
