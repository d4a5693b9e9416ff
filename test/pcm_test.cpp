// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The rate step of the ring's conversion: as long in time as its input, each
// frame read between the two input frames around its instant.
#include "pcm.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct rate_case {
	const char *what;
	int from, to, channels;
	std::vector<int16_t> in, out;
};

void PrintTo(const rate_case &c, std::ostream *os)
{
	*os << c.what;
}

class rate_step : public testing::TestWithParam<rate_case> {};

TEST_P(rate_step, gives_the_frames_between_its_input)
{
	const rate_case &c = GetParam();
	const size_t in_frames = c.in.size() / static_cast<size_t>(c.channels);
	const size_t frames = resampled_frames(in_frames, c.from, c.to);
	ASSERT_EQ(frames * static_cast<size_t>(c.channels), c.out.size());
	std::vector<int16_t> out(c.out.size());
	resample(c.in.data(), in_frames, c.channels, c.from, c.to, out.data());
	EXPECT_EQ(out, c.out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, rate_step, testing::Values(
	/*         what                          from    to  ch  in                      out */
	rate_case{ "the same rate",               44100, 44100, 1, { 5, -7, 9 },          { 5, -7, 9 } },
	rate_case{ "doubled, the last one held",  22050, 44100, 1, { 0, 100, 200 },       { 0, 50, 100, 150, 200, 200 } },
	rate_case{ "halved",                      44100, 22050, 1, { 0, 10, 20, 30, 40, 50 }, { 0, 20, 40 } },
	rate_case{ "by two thirds",               3, 2, 1,         { 0, 30, 60, 90 },     { 0, 45, 90 } },
	rate_case{ "halves away from zero",       1, 2, 1,         { -3, -2 },            { -3, -3, -2, -2 } },
	rate_case{ "each channel on its own",     1, 2, 2,         { 0, 1000, 100, -1000 }, { 0, 1000, 50, 0, 100, -1000, 100, -1000 } },
	rate_case{ "one frame, held",             1, 3, 1,         { 7 },                 { 7, 7, 7 } },
	rate_case{ "nothing",                     8000, 44100, 2,  {},                    {} }),
	[](const testing::TestParamInfo<rate_case> &info) { return std::to_string(info.index); });
// clang-format on

TEST(resampled_frames, keeps_the_length_in_time_to_the_nearest_frame)
{
	struct row {
		size_t in;
		int from, to;
		size_t out;
	};
	const row rows[] = {
		/*  in     from    to      out */
		{ 8000, 8000, 44100, 44100 },
		{ 11025, 11025, 44100, 44100 },
		{ 48000, 48000, 44100, 44100 },
		{ 1, 4000, 44100, 11 },
		{ 192000, 192000, 44100, 44100 },
		{ 3, 2, 1, 2 },
		// 180 s at the lowest rate the clock takes.
		{ 720000, 4000, 44100, 7938000 },
	};
	for (const row &r : rows)
		EXPECT_EQ(resampled_frames(r.in, r.from, r.to), r.out)
			<< r.in << " frames from " << r.from << " to " << r.to << " Hz";
}

} // namespace
