// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Any ring the clock takes loads in bounded memory, however far its form is
// from the mixer's; a longer one is refused before anything is made of it.
#include "harness.h"

#include "fixtures.h"

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

// A field of the program's /proc status in KiB ("VmHWM", its peak resident
// size; "VmPeak", its peak address space); -1 when it cannot be read.
long status_kib(pid_t pid, const std::string &field)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(in, line))
		if (line.rfind(field + ":", 0) == 0)
			return std::stol(line.substr(field.size() + 1));
	return -1;
}

// A ring lasts at most 3 minutes, so the mixer's form of it (44100 Hz,
// 16-bit stereo) holds at most 180 x 44100 x 4 bytes, 30.3 MiB, beside the
// clock's own 20 MiB or so. Loading it holds for a moment the file or SDL's
// copy of its samples (at most 32 MiB) and the converter's room (SDL 2
// converts in 32-bit floats: up to twice the larger of the two). No
// accepted ring may take the clock past these.
constexpr long most_resident_kib = 160 * 1024, most_kept_kib = 64 * 1024;

struct ring_file {
	const char *what;
	uint32_t rate;
	uint16_t bits, channels;
	size_t frames;
	bool accepted;
};

void PrintTo(const ring_file &r, std::ostream *os)
{
	*os << r.what;
}

class ring_memory : public session, public ::testing::WithParamInterface<ring_file> {
protected:
	void write_ring(const ring_file &r)
	{
		fixtures::wav_fields f;
		f.rate = r.rate;
		f.bits = r.bits;
		f.channels = r.channels;
		f.frames = r.frames;
		write_file(scratch("sound/PhoneRing.wav"), fixtures::text(fixtures::wav(f)));
	}
};

TEST_P(ring_memory, stays_bounded_or_the_ring_is_refused)
{
	const ring_file &r = GetParam();
	write_ring(r);
	if (!r.accepted) {
		expect_leak_check(false);
		start();
		EXPECT_EQ(wait_exit(), 1);
		EXPECT_EQ(out(), "Err chargement de PhoneRing.wav");
		EXPECT_FALSE(ever_mapped());
		return;
	}
	start();
	ASSERT_TRUE(find_window()) << "stdout: \"" << out() << "\"";
	wait_ready();
	const long peak = status_kib(pid_, "VmHWM");
	ASSERT_GT(peak, 0);
	const long kept = status_kib(pid_, "VmRSS");
	std::cout << "  resident size " << peak / 1024 << " MiB at its peak, " << kept / 1024
		  << " MiB once loaded\n";
	// The sanitizers keep freed memory aside and shadow all of it: their
	// figures are theirs, not the clock's.
	if (build_slowness() == 1) {
		EXPECT_LE(peak, most_resident_kib)
			<< "peak resident size " << peak / 1024 << " MiB";
		EXPECT_LE(kept, most_kept_kib)
			<< "resident size once loaded " << kept / 1024 << " MiB";
	}
	close_window();
	EXPECT_TRUE(exits_cleanly());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rings, ring_memory, ::testing::Values(
	/*        what                                      rate    bits ch frames              accepted */
	ring_file{ "4kHz_8bit_mono_3_minutes",               4000,   8,  1, 180 * 4000,         true },
	ring_file{ "4kHz_8bit_mono_a_frame_more",            4000,   8,  1, 180 * 4000 + 1,     false },
	ring_file{ "4kHz_16bit_stereo_3_minutes",            4000,   16, 2, 180 * 4000,         true },
	ring_file{ "11025Hz_8bit_mono_3_minutes",            11025,  8,  1, 180 * 11025,        true },
	ring_file{ "44100Hz_16bit_stereo_3_minutes",         44100,  16, 2, 180 * 44100,        true },
	ring_file{ "192kHz_16bit_stereo_a_32_MiB_file",      192000, 16, 2, ((32u << 20) - 44) / 4, true }),
	[](const auto &info) { return std::string(info.param.what); });
// clang-format on

} // namespace
} // namespace e2e
