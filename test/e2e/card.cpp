// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// A sound card behind the case's sound server: takes the server's pipe sink
// (44100 Hz, s16le, stereo) at the card's own pace, as hardware plays, and
// never makes up for time the server missed. A null sink, once its server
// runs again, mixes all the time it missed at once; a card plays what comes
// late, late, one period at a time, so a server held off its cores is behind
// for as long as it was held.
//
// e2e_card FIFO: runs until a signal ends it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr long bytes_per_second = 44100L * 4;
// A period of 10 ms; what the card takes in one, at most.
constexpr std::chrono::milliseconds period(10);
constexpr long period_bytes = bytes_per_second / 100;

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: e2e_card FIFO\n");
		return 2;
	}
	const int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
	if (fd < 0) {
		std::perror(argv[1]);
		return 1;
	}
	// The pipe holds two pages, about 46 ms, as a card's own buffer does:
	// Linux's 64 KiB default would let the server run 370 ms ahead. The sink
	// writes a page at a time, so with one page the card would wait for it
	// to empty and play slow. The size can only shrink once the pipe holds
	// less than that, so it is emptied first.
	char buffer[65536];
	for (int tries = 0; fcntl(fd, F_SETPIPE_SZ, 8192) < 0; tries++) {
		if (errno != EBUSY || tries == 100) {
			std::perror("F_SETPIPE_SZ");
			return 1;
		}
		while (read(fd, buffer, sizeof buffer) > 0) {
		}
	}
	auto tick = std::chrono::steady_clock::now();
	for (;;) {
		tick += period;
		std::this_thread::sleep_until(tick);
		// A period the card itself was late for is made up, but only one:
		// what the server missed stays missed.
		const auto now = std::chrono::steady_clock::now();
		long due = period_bytes;
		if (now - tick >= period) {
			due *= 2;
			tick = now;
		}
		while (due > 0) {
			const ssize_t got =
				read(fd, buffer,
				     static_cast<size_t>(std::min<long>(due, sizeof buffer)));
			if (got <= 0)
				break;
			due -= got;
		}
	}
}
