// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// One normal session of the clock under valgrind's memcheck: start, clicks, a
// ring played out, another cut short by the close.
#include "harness.h"

namespace e2e {
namespace {

class memcheck : public session {};

TEST_F(memcheck, a_normal_session_has_no_error_and_no_leak_of_its_own)
{
	const std::string log = scratch("memcheck.log");
	run_under({ QUORIN_E2E_VALGRIND, "--tool=memcheck", "--leak-check=full",
		    "--show-leak-kinds=definite,indirect,possible",
		    "--errors-for-leak-kinds=definite,indirect,possible", "--fullpath-after=",
		    "--num-callers=40", "--suppressions=" QUORIN_E2E_SUPPRESSIONS "/valgrind.supp",
		    "--log-file=" + log },
		  20);
	// The sound server shows when the clock holds the audio device: the
	// device opens for each ring and closes after it, on the clock's own
	// threads, all of which memcheck watches.
	use_sound_server();
	// Local 14:30:00 stopped: fast 06:00:00, so the alarm set to 06:00 rings
	// as soon as it is switched on.
	freeze_clock("2026-07-01 14:30:00");
	start();
	wait_ready();
	for (const char *shown : { "01:00", "02:00", "03:00", "04:00", "05:00", "06:00" })
		ASSERT_TRUE(click_until(hour_up, shown));
	ASSERT_TRUE(click_until(minute_down, "06:59"));
	ASSERT_TRUE(click_until(minute_up, "06:00"));
	// The device opened at start-up goes first, so that the streams counted
	// below are the rings' own.
	ASSERT_TRUE(streams_become(0, milliseconds(10000))) << "the start-up's device was kept";
	click(switch_square);
	ASSERT_TRUE(square_is(green));
	ASSERT_TRUE(streams_become(1, milliseconds(5000))) << "no ring";
	// Off again, so that the ring plays out and the device is released.
	click(switch_square);
	ASSERT_TRUE(square_is(red));
	ASSERT_TRUE(streams_become(0, ring_in_use().length + milliseconds(7000)))
		<< "the device was kept after the ring";
	click(switch_square);
	ASSERT_TRUE(square_is(green));
	ASSERT_TRUE(streams_become(1, milliseconds(5000))) << "no second ring";
	close_window();
	// The shutdown and memcheck's search for leaks after it take some
	// seconds of their own at any pace; allowed 20 s, scaled likewise.
	EXPECT_TRUE(exits_cleanly(milliseconds(20000)));

	// A process that a library forks writes a summary of its own to the same
	// log. Every leak that is not suppressed counts as an error.
	const std::string report = read_file(log);
	const std::string summary = "ERROR SUMMARY: ";
	size_t summaries = 0;
	for (size_t at = report.find(summary); at != std::string::npos;
	     at = report.find(summary, at + 1)) {
		summaries++;
		EXPECT_EQ(report.compare(at, summary.size() + 8, summary + "0 errors"), 0)
			<< report;
	}
	EXPECT_GT(summaries, 0u) << "no memcheck summary:\n" << report;
}

} // namespace
} // namespace e2e
