// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: the program's wall clock, stopped or running at an
// offset from the real one, through libfaketime.
#include "harness_internal.h"

#include <cmath>
#include <thread>

namespace e2e {

time_t utc(const char *when)
{
	tm t{};
	strptime(when, "%Y-%m-%d %H:%M:%S", &t);
	return timegm(&t);
}

void session::freeze_clock(const std::string &local)
{
	env_["LD_PRELOAD"] = QUORIN_E2E_FAKETIME;
	env_["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
	env_["FAKETIME"] = local;
}

void session::run_clock_at(time_t when)
{
	// An offset from the real clock, so that the program's time runs and the
	// test knows it to the millisecond. Replaced atomically: the program reads
	// the file at every clock call.
	clock_offset_ = static_cast<long>(when) - static_cast<long>(std::floor(real_now()));
	std::string file = scratch("faketime");
	write_file(file + ".new",
		   (clock_offset_ >= 0 ? "+" : "") + std::to_string(clock_offset_) + "\n");
	rename((file + ".new").c_str(), file.c_str());
	env_["LD_PRELOAD"] = QUORIN_E2E_FAKETIME;
	env_["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
	env_["FAKETIME_TIMESTAMP_FILE"] = file;
	env_["FAKETIME_NO_CACHE"] = "1";
	env_.erase("FAKETIME");
}

double session::fake_now() const
{
	return real_now() + static_cast<double>(clock_offset_);
}

void session::wait_fake_until(time_t when, double fraction)
{
	double target = static_cast<double>(when) + fraction;
	for (double left; (left = target - fake_now()) > 0;)
		std::this_thread::sleep_for(
			std::chrono::microseconds(static_cast<long>(left * 1e6) + 1));
}

} // namespace e2e
