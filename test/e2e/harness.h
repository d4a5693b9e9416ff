// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: each case gets its own X server, a scratch copy of the
// data tree, a chosen time zone and wall clock, and one run of the built clock;
// on request also a window manager and a sound server of its own. The cases'
// one include; its parts are in harness_*.cpp, one file per job.
#pragma once

#include "layout.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks done() every step until it holds or timeout has passed; whether it
// held. It is checked at least once, and last at or after the deadline. Every
// wait of the harness for a condition comes through here, its timeout scaled
// by session::patience().
template <class Pred>
bool poll_until(milliseconds timeout, Pred done, milliseconds step = milliseconds(20))
{
	const auto deadline = steady::now() + timeout;
	for (;;) {
		if (done())
			return true;
		if (steady::now() >= deadline)
			return false;
		std::this_thread::sleep_for(step);
	}
}

// The program's frame: it drains its events, draws, sleeps this long, then
// shows what it drew. A change is on screen one sleep and one frame's drawing
// (tens of milliseconds) after the event or the second that caused it, and a
// second stays on screen until frame_sleep after the next one begins.
constexpr milliseconds frame_sleep = milliseconds(100);

struct rect {
	int x, y, w, h;
};

struct point {
	int x, y;
};

// The clock's own layout (src/layout.h) in the harness's types.
constexpr rect as_rect(const layout_rect &r)
{
	return { r.x, r.y, r.w, r.h };
}
constexpr point middle_of(const layout_rect &r)
{
	return { r.x + r.w / 2, r.y + r.h / 2 };
}

constexpr rect row_local = as_rect(local_time_row);
constexpr rect row_fast = as_rect(fast_time_row);
constexpr rect row_alarm = as_rect(alarm_row);
constexpr rect indicator = as_rect(indicator_square);

// A point well inside each clickable area.
constexpr point hour_up = middle_of(hour_up_arrow);
constexpr point hour_down = middle_of(hour_down_arrow);
constexpr point minute_up = middle_of(minute_up_arrow);
constexpr point minute_down = middle_of(minute_down_arrow);
constexpr point switch_square = middle_of(indicator_square);

constexpr uint32_t red = packed_rgb(indicator_off);
constexpr uint32_t green = packed_rgb(indicator_on);

// Pixels as 0xRRGGBB, row by row.
struct image {
	int w = 0, h = 0;
	std::vector<uint32_t> px;
	uint32_t at(int x, int y) const
	{
		return px[static_cast<size_t>(y * w + x)];
	}
	bool operator==(const image &o) const
	{
		return w == o.w && h == o.h && px == o.px;
	}
};

// What a row must look like: cleared to the row background, the text
// rendered with the clock's font at 20 pt in the row text colour, its
// top-left at the row's corner.
image rendered_row(const rect &r, const std::string &text);
// The same drawn over a background of one colour, seen in area: outside the
// row's rectangle only the text's own pixels cover the background.
image rendered_area(const rect &area, const rect &row, const std::string &text,
		    uint32_t background);

// The ring as the mixer must play it: 44100 Hz, signed 16-bit, stereo,
// interleaved; made by the harness from the file, not by the sound layer.
const std::vector<int16_t> &ring_reference();

// The ring file in use, sound/PhoneRing.wav of the data tree the cases copy,
// as the clock checks it and as the mixer plays it: the ring cases take what
// they expect from here, so that any ring the clock accepts may stand there.
struct ring_facts {
	// Whether the clock's own check of the file accepts it; its fmt chunk's
	// fields and its frames as SDL reads them, and its largest sample's
	// magnitude in dBFS.
	bool accepted = false;
	int channels = 0, bits = 0, rate = 0;
	long file_frames = 0;
	double file_peak_dbfs = -1000;
	// Its length in frames of ring_reference() and in time, its largest
	// sample's magnitude there, and its first and last frames of at least
	// half that: a ring cut short between them has lost some of its sound
	// and kept some, both far above any rounding.
	long frames = 0;
	milliseconds length{ 0 };
	int peak = 0;
	long first_loud = 0, last_loud = -1;
};
const ring_facts &ring_in_use();

// Start frames of the rings found in a capture (interleaved stereo): each ring
// found is subtracted from the capture before the next is looked for, so rings
// that overlap, even exactly, are counted one by one. A capture that no rings
// make up gives more than 16. When closed, the capture is complete and the
// program has ended: the rings that play at the close may have been cut short
// by it (which halts them all; SDL may still write silence before the device
// closes). Each ring may have lost up to lost_start of its first frames to
// silence in the capture (a sound server's recording does so; SDL's disk
// driver not), and a capture that may lose them may also hold what a loaded
// machine does to a recording (below): such a ring is still one. While the
// capture grows, a ring that stops short of its end is left undecided, and
// what follows it uncounted, until the capture shows whether it goes on.
std::vector<long> find_rings(const std::vector<int16_t> &capture, const std::vector<int16_t> &ring,
			     bool closed = false, long lost_start = 0);

// What a recording of the sound server's sink may lack of a ring: a stream
// that starts makes the sink mix again what it had already mixed without it,
// but what the monitor had already handed the recorder stays as it was. The
// recording holds silence in place of the ring's first frames, at most the
// recorder's latency (10 ms), and the rest of it in its place. Streams of
// paplay lost 30 to 210 frames so, the clock's up to 400.
constexpr long recording_lost_start = 441;

// What a loaded machine does to a ring on its way through the sound server,
// each a drop-out after which the rest of the ring is heard again:
// - a hole: the sink played silence where the stream had nothing ready and
//   dropped as much of it or less, or gave back a few samples changed (62,
//   once), or the recorder lost a few milliseconds: at most
//   recording_dropout frames of the ring unheard, and at most as many of
//   the recording between;
// - a late buffer: the stream stalled and went on where it stopped, the
//   sink silent meanwhile, at most recording_stall frames.
// On two cores with two busy loops on each, a ring had up to eight, late
// buffers of 3 to 400 ms and holes of up to 440 frames among them. An
// early close loses the ring's last buffers, tens to hundreds of
// milliseconds, for good; a ring played twice sounds twice at once, and one
// played again from its start is no silence; a ring at another rate drifts
// from its place all along: none of them is that.
constexpr long recording_dropout = 512;
constexpr long recording_stall = 44100;

// How a ring was heard in a recording, its first frame at onset: followed
// from there through its drop-outs as far as the recording holds it, its
// frame heard_to of frames at most; each drop-out at the ring's frame at,
// with the frames of it unheard and how much later the rest was heard. Its
// first frames may be recorded as silence (recording_lost_start). It is
// whole when the recording holds it to its end; undecided when the
// recording may yet show it go on.
struct hearing {
	struct dropout {
		long at, unheard, late;
	};
	long frames = 0;
	int tolerance = 0;
	long onset = 0, silent_start = 0, heard_to = 0;
	bool undecided = false;
	std::vector<dropout> dropouts;
	long unheard() const;
	long late() const;
	bool whole() const
	{
		return heard_to == frames;
	}
};
hearing hear_ring(const std::vector<int16_t> &recording, const std::vector<int16_t> &ring,
		  long onset, int tolerance);
std::ostream &operator<<(std::ostream &out, const hearing &h);
// The sink mixes in the mixer's format: a lone ring passes it unchanged but
// for rounding. Its quiet last buffers, which an early close loses, differ
// from silence by less than the finder's tolerance, so a lone ring's hearing
// takes this finer one.
constexpr int lone_ring_tolerance = 8;

// Whether the SDL under test is the classic 1.2 library (else sdl12-compat).
bool classic_sdl();

// A whole file's bytes (empty when it cannot be read), and a file written anew.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// Seconds since the epoch of a UTC time written "YYYY-MM-DD HH:MM:SS".
time_t utc(const char *when);

class session : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Set before SetUp(): the X server's screens, each 640 x 480 at 24 bits.
	int x_screens = 1;

public:
	// The scratch folder holding the data tree, the capture and the logs.
	std::string scratch(const std::string &rel = "") const;
	void remove_file(const std::string &rel);
	// Replaces the background picture by one of a single colour (0xRRGGBB).
	void plain_background(uint32_t colour);

	// Environment of the next start.
	void set_env(const std::string &name, const std::string &value)
	{
		env_[name] = value;
	}
	void unset_env(const std::string &name)
	{
		env_.erase(name);
	}
	// Wall clock stopped at a local time "YYYY-MM-DD HH:MM:SS" of the case's zone.
	void freeze_clock(const std::string &local);
	// Wall clock running, set now to the given time; may be called again
	// while the program runs, which makes its clock jump there.
	void run_clock_at(time_t when);
	// The program's wall clock as the test knows it (seconds, with fraction).
	double fake_now() const;
	void wait_fake_until(time_t when, double fraction);
	// Whether leaks are reported: off for cases that end through a start-up
	// failure, where the program releases nothing on purpose.
	void expect_leak_check(bool on)
	{
		leak_check_ = on;
	}
	// Runs the program under this command (valgrind) instead of directly,
	// which slows it down by about this factor.
	void run_under(std::vector<std::string> wrapper, int slowness)
	{
		wrapper_ = std::move(wrapper);
		slowness_ = slowness;
	}
	// How many times slower than nominal the program runs in this case, at
	// least 1: its start-up to the first frame shown, less that frame's
	// sleep, against the 30 ms that takes for the plain build on a quiet
	// machine (sdl12-compat, the slower library; classic SDL takes 22 ms).
	// Measured by wait_ready(); 1 before, and under run_under().
	double pace() const
	{
		return pace_;
	}
	// What every timeout and paced rate of the suite is scaled by: the larger
	// of the build's own slowness (4 under sanitizers, run_under()'s factor
	// under valgrind) and the measured pace.
	double slowdown() const;
	// The build's own slowness alone: sanitizers, a wrapper's stated factor.
	double build_slowness() const;
	// What the waits are scaled by: slowdown(), up to ten times
	// build_slowness().
	double waits_scale() const;
	// A timeout that suffices at nominal speed, scaled by waits_scale().
	milliseconds patience(milliseconds normal) const;

	// Before start(): a window manager (Debian's openbox) on the case's display,
	// with its own config/runtime folders under scratch(); ended by its PID at TearDown.
	void use_window_manager();
	// Before start(): a private PulseAudio daemon for this case only (own runtime
	// folder and unix socket under scratch(), `-n --daemonize=no --exit-idle-time=-1`,
	// loading module-null-sink, module-native-protocol-unix and
	// module-suspend-on-idle, which suspends the idle sink after its default
	// 5 s), and the program started with SDL_AUDIODRIVER=pulse and
	// PULSE_SERVER pointing at it. Ended by its PID at TearDown.
	// through_a_card: a pipe sink in place of the null sink, played by a
	// card of the case's own (e2e_card) at its own pace. A null sink held
	// off mixes what it missed at once when it goes on; a card, like
	// hardware, does not, so a server held off stays behind.
	void use_sound_server(bool through_a_card = false);
	// Before start(): instead, a private PipeWire for this case only: pipewire,
	// wireplumber and pipewire-pulse on a session bus of their own (dbus-daemon),
	// with their own XDG_RUNTIME_DIR, config and state folders under scratch(),
	// the graph at 44100 Hz, and a null sink "quorin" (44100 Hz s16le stereo),
	// the default one, added through its pulse server. The program is started
	// with no SDL_AUDIODRIVER (as on a desktop), PULSE_SERVER at that server and
	// XDG_RUNTIME_DIR at PipeWire's own socket. pactl, the recorder and the
	// stream counts below then reach it. Ended by their PIDs at TearDown.
	void use_pipewire();
	// A playback stream that PipeWire's pulse server created, as its own log
	// tells: its client's name, and the sample format ("U8", "S16LE" ...),
	// rate and channels it was given (empty and 0 if it got none).
	struct created_stream {
		std::string client, format;
		int rate = 0, channels = 0;
	};
	// Every playback stream PipeWire's pulse server has created since
	// use_pipewire(), in order, however briefly it lived: the server logs
	// each as it handles the request, before it answers, so a stream whose
	// client has been answered is there.
	std::vector<created_stream> streams_created();
	// Another program's steady stream on the sound server: pacat playing a
	// constant level on both channels, added to everything the sink records.
	// Returns once the server lists it; ended at TearDown.
	void play_steady_stream(int16_t level);
	// The sound server's playback streams of the program (sink inputs of its
	// process ID), each as its pactl properties ("application.name" ...).
	std::vector<std::map<std::string, std::string>> program_streams();
	// Polls until the server lists a stream of the program; its streams
	// then, none if the timeout passed first.
	std::vector<std::map<std::string, std::string>> wait_program_streams(milliseconds timeout);
	// Starts recording the null sink's monitor (parec, 44100 Hz s16le stereo) into
	// a file under scratch(); the recording's first frame is taken at the real time
	// recording_started() returns (steady clock), so a frame index maps to time.
	// A recording stream on the monitor keeps the sink RUNNING, so cases that
	// check the sink is SUSPENDED do so while nothing records. A new recording
	// replaces the last one.
	void record_sound();
	void stop_recording();
	const std::vector<int16_t> &recording(); // re-read, interleaved stereo
	steady::time_point recording_started() const
	{
		return recording_started_;
	}
	// The program's wall clock (as fake_now(), with the clock set as it is
	// now) when a frame of the recording was taken.
	double fake_time_of_frame(long frame) const;
	// Rings found in the recording, as rings(); polls it until it holds at least count
	// rings, and returns their number then.
	std::vector<long> recorded_rings();
	size_t wait_recorded_rings(size_t count, milliseconds timeout);
	// State of the null sink as pactl reports it ("SUSPENDED", "RUNNING", "IDLE";
	// empty when the server does not answer), and the number of playback streams
	// (sink inputs) on the server (-1 when it does not answer).
	std::string sink_state();
	int playback_streams();
	// Polls until the server holds n playback streams.
	::testing::AssertionResult streams_become(int n, milliseconds timeout);
	// Kills the sound server (SIGKILL, by PID), and starts it again on the same socket.
	void kill_sound_server();
	void restart_sound_server();
	// Stops the sound server where it is (SIGSTOP, by PID), as a loaded
	// machine holds it off its cores, and lets it go on (SIGCONT). While it
	// is stopped, nothing that asks it (pactl, the recorder's start) answers.
	void pause_sound_server();
	void resume_sound_server();
	// Kills the X server under the running program (SIGKILL, by PID). The case's
	// own connection is closed first: nothing that reads or drives the display
	// may be called afterwards.
	void kill_display();

	// With the window manager: a window of the test's own, away from the clock,
	// activated as a pager or a user's task bar would (wmctrl -a); returns once
	// the window manager reports it active.
	void focus_other_window();
	// Whether the window manager reports the clock's window as the active one.
	bool clock_active();
	// The window manager's close, as a user's close button or `wmctrl -c` asks for it.
	void close_through_window_manager();

	// Why SDL, in a process of its own with the environment of the next
	// start, cannot play in the clock's format: its reason for a driver that
	// does not start, or else for a device that does not open; empty when it
	// plays. The reason the program's failure message must carry.
	std::string sdl_audio_failure();

	void start();
	// Starts with stdin, stdout and stderr on a terminal of its own, whose
	// output (stdout only) is kept.
	void start_on_terminal();
	// Before start(): the program's DISPLAY names this screen of the X server.
	void use_screen(int screen);
	// The screen whose root holds the program's mapped window, found by its
	// title; -1 while there is none.
	int window_screen();
	// Window of the program, found by its title; fails the case after timeout.
	// The window opens after the libraries and the ring are loaded, some
	// 20 ms after the start at nominal pace; the default allows 10 s.
	bool find_window(milliseconds timeout = milliseconds(10000));
	// Window found and the first frame shown: alarm row 00:00, square red.
	// The time this took gives pace().
	void wait_ready();

	// Input, at window coordinates, sent through XTest.
	void move_to(point p);
	void button(int number, bool down);
	void click(point p, int number = 1);
	void key(const char *keysym_name);
	// Queued input, sent without waiting for the server.
	void click_queued(point p);
	void move_queued(point p);
	void key_queued(const char *keysym_name);
	// Keyboard focus to the window, as a window manager gives it on a click.
	void focus_window();
	void flush();
	void close_window(); // WM_DELETE_WINDOW, as a window manager sends it
	void send_signal(int sig);

	// Exit status of the program, or -1 if it did not end in time (then it is killed).
	// A close or a signal is seen in the next frame, and the shutdown takes
	// some tens of milliseconds: a frame and a shutdown, 200 ms at nominal
	// pace; the default allows fifty times that.
	int wait_exit(milliseconds timeout = milliseconds(10000));
	bool running();
	std::string out() const; // every byte the program wrote to stdout
	bool ever_mapped();	 // a top-level window was mapped on the display
	// The normal end after a close, waited for as wait_exit(timeout): exit
	// status 0, and on stdout the closing line alone.
	::testing::AssertionResult exits_cleanly(milliseconds timeout = milliseconds(10000));

	image grab(const rect &r);
	// Polls the screen until the row shows text, or the timeout passes. A
	// change shows in the frame after it, within frame_sleep and a frame's
	// drawing, some 130 ms at nominal pace; the default allows 5 s, ample for
	// an input and the frame that shows it. The screen showing a given text
	// is only ever a pass.
	::testing::AssertionResult shows(const rect &r, const std::string &text,
					 milliseconds timeout = milliseconds(5000));
	// The same, polled until the program's own clock (fake_now()) reaches
	// fake_time: for a text that only the frames of one second show, whose
	// bound is that second's, and no patience stretches it.
	::testing::AssertionResult shows_before(const rect &r, const std::string &text,
						double fake_time);
	// The same, with the pixels around the row: the background picture's plain
	// colour, but for the text's own pixels. Its timeout, and the square's,
	// as shows().
	::testing::AssertionResult shows_alone(const rect &r, const std::string &text,
					       uint32_t background,
					       milliseconds timeout = milliseconds(5000));
	::testing::AssertionResult square_is(uint32_t colour,
					     milliseconds timeout = milliseconds(5000));
	// Clicks p and waits for the alarm row to show text.
	::testing::AssertionResult click_until(point p, const std::string &text);
	// The alarm set with the mouse to 06:00 and switched on.
	void set_alarm_0600();

	// The capture of the disk audio driver, re-read; rings found in it, the
	// last one possibly cut short once the program has ended.
	const std::vector<int16_t> &capture();
	std::vector<long> rings();
	// Polls the capture until it holds at least count rings; their number then.
	size_t wait_rings(size_t count, milliseconds timeout);

	pid_t pid_ = -1;

private:
	void spawn(bool terminal);
	// A helper process of the case (server, window manager, recorder) with
	// exactly this environment, its output in the log, ended by end_helper.
	pid_t launch(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		     const std::string &log, const std::string &out = "");
	void end_helper(pid_t &pid, int sig);
	// Runs a tool to its end: its exit status (-1 if it did not end in time), its stdout in
	// out.
	int run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		     std::string *out = nullptr);
	std::vector<std::string> sound_env() const;
	std::vector<std::string> x_env() const;
	void start_sound_server();
	std::string pactl(const std::string &args);
	std::string pulse_socket() const;
	pid_t launch_pipewire_part(const char *program, const std::vector<std::string> &env);
	unsigned long root_window_property(const char *name);
	void refresh_origin();
	std::vector<std::string> environment() const;
	::testing::AssertionResult shows_within(const rect &r, const std::string &text,
						milliseconds timeout);
	void add_sanitizer_options(std::map<std::string, std::string> &env) const;
	void check_sanitizer_logs();
	void drain_x_events();
	void read_terminal(); // keeps what the program wrote on its terminal

	std::string scratch_;
	std::map<std::string, std::string> env_;
	std::vector<std::string> wrapper_;
	bool leak_check_ = true;
	int slowness_ = 1;
	steady::time_point started_{}; // of the last start
	double pace_ = 1;
	long clock_offset_ = 0;
	int status_ = -1;
	int terminal_ = -1;
	std::string terminal_out_;
	pid_t xvfb_ = -1;
	int display_number_ = -1;
	void *dpy_ = nullptr; // Display *, kept out of the cases' view
	unsigned long window_ = 0;
	int origin_x_ = 0, origin_y_ = 0;
	bool mapped_ = false;
	std::vector<int16_t> capture_;
	size_t capture_bytes_ = 0;
	pid_t window_manager_ = -1;
	unsigned long other_window_ = 0;
	pid_t sound_server_ = -1;
	bool sound_card_ = false;
	pid_t card_ = -1;
	// The private PipeWire's processes, in their order of start, and the
	// marks streams_created() has looked for in its pulse server's log.
	std::vector<pid_t> pipewire_;
	int log_marks_ = 0;
	pid_t steady_stream_ = -1;
	pid_t recorder_ = -1;
	int recordings_ = 0;
	std::vector<int16_t> recording_;
	size_t recording_bytes_ = 0;
	steady::time_point recording_started_{};
	double recording_real_start_ = 0; // seconds since the epoch
};

// The clock started and ready on a wall clock stopped at local 14:00:00: the
// fast clock stays at 00:00:00, so the alarm of 00:00 is due in every frame,
// and the alarm row is all that changes.
class stopped_clock : public session {
protected:
	void SetUp() override
	{
		session::SetUp();
		freeze_clock("2026-07-01 14:00:00");
		start();
		wait_ready();
	}
};

} // namespace e2e
