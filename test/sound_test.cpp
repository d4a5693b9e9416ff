// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The sound layer holds the audio device only while a sample plays, over SDL's
// silent or disk driver.
#include "fixtures.h"
#include "sound.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// A quarter second of a tone, 16-bit mono at 22050 Hz: the mixer's 44100 Hz
// stereo needs a conversion, as the ring's own file does not.
void write_tone(const std::string &path)
{
	fixtures::wav_fields tone;
	tone.rate = 22050;
	tone.frames = tone.rate / 4;
	std::ofstream(path, std::ios::binary) << fixtures::text(fixtures::wav(tone));
}

bool device_open()
{
	return SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
}

// A device is released some 0.7 s after its last sample ends; on a machine
// whose cores other programs keep busy, the layer's threads may wait
// seconds for one. The bound only catches a device that is kept.
constexpr milliseconds released_within(15000);

// Polls until the device is closed; whether it closed within the timeout.
bool closes_within(milliseconds timeout)
{
	auto deadline = steady::now() + timeout;
	while (device_open() && steady::now() < deadline)
		std::this_thread::sleep_for(milliseconds(5));
	return !device_open();
}

// SDL and the layer brought up as the clock does, with one short sample.
class sound_layer : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "quorin-sound-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		write_tone(dir + "/tone.wav");
	}

	void start(const char *driver)
	{
		setenv("SDL_AUDIODRIVER", driver, 1);
		setenv("SDL_DISKAUDIOFILE", (dir + "/device/capture.raw").c_str(), 1);
		setenv("SDL_DISKAUDIODELAY", "10", 1);
		ASSERT_GE(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
		sdl_up = true;
		ASSERT_GE(FSOUND_Init(44100, 32, 0), 0) << FSOUND_GetError();
		layer_up = true;
		sample = FSOUND_Sample_Load(FSOUND_FREE, (dir + "/tone.wav").c_str(), 0, 0, 0);
		ASSERT_NE(sample, nullptr) << FSOUND_GetError();
	}

	void TearDown() override
	{
		FSOUND_Sample_Free(sample);
		if (sdl_up)
			SDL_Quit();
		if (layer_up)
			FSOUND_Close();
		fs::remove_all(dir);
	}

	std::string dir;
	FSOUND_SAMPLE *sample = nullptr;
	bool sdl_up = false, layer_up = false;
};

TEST_F(sound_layer, holds_the_device_only_while_samples_play)
{
	start("dummy");
	EXPECT_TRUE(closes_within(released_within)) << "FSOUND_Init kept the device";
	int first = FSOUND_PlaySound(FSOUND_FREE, sample);
	EXPECT_GE(first, 0) << FSOUND_GetError();
	EXPECT_TRUE(device_open());
	// A second sample while the first plays goes to another channel.
	std::this_thread::sleep_for(milliseconds(100));
	int second = FSOUND_PlaySound(FSOUND_FREE, sample);
	EXPECT_GE(second, 0);
	EXPECT_NE(second, first);
	EXPECT_TRUE(closes_within(released_within))
		<< "the device stayed open after the samples ended";
	// And again, from a closed device.
	EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0) << FSOUND_GetError();
	EXPECT_TRUE(device_open());
	EXPECT_TRUE(closes_within(released_within));
}

TEST_F(sound_layer, freeing_a_playing_sample_releases_the_device_at_once)
{
	start("dummy");
	ASSERT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
	FSOUND_Sample_Free(sample);
	sample = nullptr;
	EXPECT_FALSE(device_open());
}

// The clock's own shutdown order, and SDL shut down under a sample that plays.
TEST_F(sound_layer, closes_after_sdl_quit)
{
	start("dummy");
	ASSERT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
	SDL_Quit();
	sdl_up = false;
	FSOUND_Close();
	layer_up = false;
	EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), -1) << "played after FSOUND_Close";
}

// A ring file may take up to 32 MiB, and no byte more; a ring may last up
// to 3 minutes, and no frame more, whatever its file.
TEST_F(sound_layer, loads_a_ring_of_32_mib_or_3_minutes_and_no_more)
{
	start("dummy");
	// 16-bit stereo at 48000 Hz: 32 MiB last 175 s.
	fixtures::wav_fields fields;
	fields.channels = 2;
	fields.rate = 48000;
	fields.frames = ((32u << 20) - 44) / 4;
	std::string wav = fixtures::text(fixtures::wav(fields));
	ASSERT_EQ(wav.size(), 32u << 20);
	const std::string path = dir + "/long.wav";
	std::ofstream(path, std::ios::binary) << wav;
	FSOUND_SAMPLE *longest = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
	EXPECT_NE(longest, nullptr) << FSOUND_GetError();
	FSOUND_Sample_Free(longest);
	std::ofstream(path, std::ios::binary | std::ios::app) << '\0';
	EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0), nullptr);
	EXPECT_EQ(FSOUND_GetError(), path + " is larger than the 32 MiB a ring may take");

	// 8-bit mono at 4000 Hz: 3 minutes in 703 KiB.
	fields.channels = 1;
	fields.bits = 8;
	fields.rate = 4000;
	for (size_t frames : { 180 * 4000, 180 * 4000 + 1 }) {
		fields.frames = frames;
		std::ofstream(path, std::ios::binary) << fixtures::text(fixtures::wav(fields));
		FSOUND_SAMPLE *s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
		EXPECT_EQ(s != nullptr, frames == 180 * 4000)
			<< frames << " frames: " << FSOUND_GetError();
		FSOUND_Sample_Free(s);
	}
	EXPECT_NE(std::string(FSOUND_GetError()).find("lasts more than the 180 seconds"),
		  std::string::npos)
		<< FSOUND_GetError();
}

// The process's writable private memory now (its data: heap and anonymous
// mappings), in bytes, as /proc tells it.
size_t data_size()
{
	std::ifstream in("/proc/self/status");
	std::string line;
	while (std::getline(in, line))
		if (line.rfind("VmData:", 0) == 0)
			return std::stoul(line.substr(7)) * 1024;
	return 0;
}

// Where memory runs out while a ring is converted, the ring is refused as
// any other: nothing throws or aborts. Three minutes at 4 kHz, 8-bit mono,
// take 30 MiB in the mixer's form, and more on the way; the process's data
// is held to 8 MiB more than it is.
TEST_F(sound_layer, a_ring_that_memory_cannot_hold_is_refused)
{
#ifdef __SANITIZE_ADDRESS__
	GTEST_SKIP() << "the sanitizer's allocator aborts where malloc would give nothing";
#endif
	start("dummy");
	ASSERT_TRUE(closes_within(released_within)) << "FSOUND_Init kept the device";
	fixtures::wav_fields fields;
	fields.bits = 8;
	fields.rate = 4000;
	fields.frames = 180 * 4000;
	const std::string path = dir + "/long.wav";
	std::ofstream(path, std::ios::binary) << fixtures::text(fixtures::wav(fields));
	rlimit was{};
	ASSERT_EQ(getrlimit(RLIMIT_DATA, &was), 0);
	const size_t now = data_size();
	ASSERT_GT(now, 0u);
	const rlimit tight = { now + (8u << 20), was.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
	FSOUND_SAMPLE *refused = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
	setrlimit(RLIMIT_DATA, &was);
	EXPECT_EQ(refused, nullptr);
	FSOUND_Sample_Free(refused);
	FSOUND_SAMPLE *loaded = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
	EXPECT_NE(loaded, nullptr) << FSOUND_GetError();
	FSOUND_Sample_Free(loaded);
}

// A sample plays for its own length and at its own pitch whatever its rate.
// Classic SDL's converter changes rates by factors of two only: it left a
// sample at 48000 Hz as it was, 8.8 % slow and low, and made one at 8000 Hz
// a 32000 Hz one, 27 % so.
TEST_F(sound_layer, a_sample_keeps_its_length_and_pitch_at_any_rate)
{
	fs::create_directory(dir + "/device");
	start("disk");
	ASSERT_TRUE(closes_within(released_within)) << "FSOUND_Init kept the device";
	const std::string capture = dir + "/device/capture.raw";
	for (uint32_t rate : { 8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u }) {
		SCOPED_TRACE(rate);
		// A quarter second of the fixture's tone, 0.35 radians a frame.
		fixtures::wav_fields tone;
		tone.rate = rate;
		tone.frames = rate / 4;
		const std::string path = dir + "/rate.wav";
		std::ofstream(path, std::ios::binary) << fixtures::text(fixtures::wav(tone));
		FSOUND_SAMPLE *s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
		ASSERT_NE(s, nullptr) << FSOUND_GetError();
		EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, s), 0) << FSOUND_GetError();
		EXPECT_TRUE(closes_within(released_within));
		FSOUND_Sample_Free(s);

		std::ifstream in(capture, std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(in)), {});
		std::vector<int16_t> left(bytes.size() / 4);
		for (size_t k = 0; k < left.size(); k++)
			std::memcpy(&left[k], bytes.data() + 4 * k, 2);
		long first = -1, last = -1;
		for (size_t k = 0; k < left.size(); k++)
			if (std::abs(left[k]) > 400) {
				if (first < 0)
					first = static_cast<long>(k);
				last = static_cast<long>(k);
			}
		ASSERT_GE(first, 0) << "nothing played";
		long crossings = 0;
		for (long k = first; k < last; k++)
			crossings += (left[static_cast<size_t>(k)] < 0) !=
				     (left[static_cast<size_t>(k) + 1] < 0);
		// A quarter second at 44100 Hz, and two crossings a cycle.
		EXPECT_NEAR(last - first, 11025, 110) << "played for the wrong length";
		const double cycles = 0.35 / (2 * M_PI) * rate / 4;
		EXPECT_NEAR(crossings, 2 * cycles, 2 * cycles / 100 + 2)
			<< "played at the wrong pitch";
	}
}

// The disk driver cannot create its file while its folder is gone: a sample
// started then is lost, and the next one opens the device again.
TEST_F(sound_layer, a_device_that_does_not_open_loses_only_that_sample)
{
	fs::create_directory(dir + "/device");
	start("disk");
	ASSERT_TRUE(closes_within(released_within)) << "FSOUND_Init kept the device";
	fs::remove_all(dir + "/device");
	EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), -1);
	EXPECT_FALSE(device_open());
	fs::create_directory(dir + "/device");
	EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0) << FSOUND_GetError();
	EXPECT_TRUE(closes_within(released_within));
	EXPECT_GT(fs::file_size(dir + "/device/capture.raw"), 0u);
}

} // namespace
