// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: the case's scratch data tree and X server, the program's
// start and end, and the helper processes and tools of the case.
#include "harness_internal.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// libfaketime, preloaded in the clock, names a semaphore and shared memory
// after the clock's pid and removes them as the clock exits: a clock ended by
// a signal leaves them behind, and the faketime command, given that pid
// later (the install test's package builds), refuses to start.
void forget_fake_clock(pid_t pid)
{
	const std::string id = std::to_string(pid);
	sem_unlink(("/faketime_sem_" + id).c_str());
	shm_unlink(("/faketime_shm_" + id).c_str());
}

// Windows come and go while the program starts and stops; a request on one
// that is gone is not the test's failure.
int ignore_x_error(Display *, XErrorEvent *)
{
	return 0;
}

// In a forked child: die with the test, and close the test's descriptors but keep.
void detach_child(int keep = -1)
{
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	for (int fd = 3; fd < 1024; fd++)
		if (fd != keep)
			close(fd);
}

void redirect(int fd, const std::string &path, int flags)
{
	int f = open(path.c_str(), flags, 0644);
	if (f >= 0 && f != fd) {
		dup2(f, fd);
		close(f);
	}
}

std::vector<char *> c_strings(std::vector<std::string> &v)
{
	std::vector<char *> out;
	for (auto &s : v)
		out.push_back(s.data());
	out.push_back(nullptr);
	return out;
}

// A viewable window of this title at or below parent: under a window manager
// the clock's window sits inside the manager's frame.
Window find_titled(Display *d, Window parent, const std::string &title, int depth)
{
	Window root, up, *children = nullptr, found = 0;
	unsigned int n = 0;
	if (!XQueryTree(d, parent, &root, &up, &children, &n))
		return 0;
	for (unsigned int i = 0; i < n && !found; i++) {
		XTextProperty name{};
		if (XGetWMName(d, children[i], &name)) {
			std::string got(reinterpret_cast<char *>(name.value), name.nitems);
			XFree(name.value);
			XWindowAttributes a;
			if (got == title && XGetWindowAttributes(d, children[i], &a) &&
			    a.map_state == IsViewable)
				found = children[i];
		}
		if (!found && depth > 0)
			found = find_titled(d, children[i], title, depth - 1);
	}
	if (children)
		XFree(children);
	return found;
}

// Waits for a child, SIGKILLs it after the grace period; true if it ended by itself.
bool reap(pid_t pid, milliseconds grace)
{
	const auto ended = [&] { return waitpid(pid, nullptr, WNOHANG) != 0; };
	if (poll_until(grace, ended, milliseconds(5)))
		return true;
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	return false;
}

// Reads a child's output pipe until it ends, for at most the time allowed;
// whether it ended in time. What was read is appended to got.
bool read_to_end(int fd, milliseconds allowed, std::string &got)
{
	return poll_until(
		allowed,
		[&] {
			pollfd p = { fd, POLLIN, 0 };
			while (poll(&p, 1, 0) > 0) {
				char buf[4096];
				ssize_t n = read(fd, buf, sizeof buf);
				if (n <= 0)
					return true;
				got.append(buf, static_cast<size_t>(n));
			}
			return false;
		},
		milliseconds(5));
}

// The file of the SDL 1.2 library this process runs on.
std::string loaded_sdl()
{
	Dl_info info{};
	if (!dladdr(reinterpret_cast<void *>(&SDL_Init), &info) || !info.dli_fname)
		return "";
	return info.dli_fname;
}

// The file of the SDL 1.2 library a process has mapped.
std::string mapped_sdl(pid_t pid)
{
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	for (std::string line; std::getline(maps, line);) {
		size_t at = line.find('/');
		if (at != std::string::npos && line.find("libSDL-1.2.so", at) != std::string::npos)
			return line.substr(at);
	}
	return "";
}

} // namespace

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << bytes;
}

// By the library's own version, not its file's folder: where sdl12-compat is
// the default library it is in the default search path. It numbers itself
// from 1.2.50; classic SDL's last release is 1.2.15.
bool classic_sdl()
{
	return SDL_Linked_Version()->patch < 50;
}

double session::build_slowness() const
{
	// The sanitizers about double the program's own work (its start-up's:
	// some 50 ms against 25 here); 4 is that with a margin of two, before
	// the pace is known and on a quiet machine.
#ifdef QUORIN_E2E_SANITIZED
	return 4.0 * slowness_;
#else
	return slowness_;
#endif
}

double session::slowdown() const
{
	return std::max(build_slowness(), pace_);
}

double session::waits_scale() const
{
	return std::min(slowdown(), 10 * build_slowness());
}

milliseconds session::patience(milliseconds normal) const
{
	// A wait stretches with the pace up to ten times the build's own
	// slowness and no further, so that no case outgrows its timeout (120 s
	// for a case whose waits are 10 s at nominal pace): a machine slower
	// than that sees the case fail with its pace printed, not killed.
	return std::chrono::duration_cast<milliseconds>(normal * waits_scale());
}

void session::SetUp()
{
	// The suite runs on the SDL that its LD_LIBRARY_PATH chooses.
	const std::string sdl = loaded_sdl();
	ASSERT_FALSE(sdl.empty());
	if (const char *ld = getenv("LD_LIBRARY_PATH"); ld && *ld) {
		std::string dir = std::string(ld).substr(0, std::string(ld).find(':'));
		if (fs::exists(dir + "/libSDL-1.2.so.0")) {
			ASSERT_EQ(fs::canonical(sdl), fs::canonical(dir + "/libSDL-1.2.so.0"));
		}
	}
	const char *tmpdir = getenv("TMPDIR");
	std::string pattern =
		std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/quorin-e2e-XXXXXX";
	std::vector<char> buf(pattern.begin(), pattern.end());
	buf.push_back('\0');
	ASSERT_NE(mkdtemp(buf.data()), nullptr) << strerror(errno);
	scratch_ = buf.data();
	for (const char *dir : { "pics", "font", "sound" })
		fs::copy(fs::path(QUORIN_E2E_DATA) / dir, fs::path(scratch_) / dir,
			 fs::copy_options::recursive);

	// The X server writes its display number on the pipe once it accepts clients.
	int fds[2];
	ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
	xvfb_ = fork();
	ASSERT_GE(xvfb_, 0);
	if (xvfb_ == 0) {
		dup2(fds[1], 3);
		detach_child(3);
		redirect(0, "/dev/null", O_RDONLY);
		redirect(1, scratch("xvfb.log"), O_WRONLY | O_CREAT | O_TRUNC);
		dup2(1, 2);
		if (x_screens > 1)
			execl(QUORIN_E2E_XVFB, "Xvfb", "-displayfd", "3", "-screen", "0",
			      "640x480x24", "-screen", "1", "640x480x24", "-nolisten", "tcp",
			      "-noreset", static_cast<char *>(nullptr));
		else
			execl(QUORIN_E2E_XVFB, "Xvfb", "-displayfd", "3", "-screen", "0",
			      "640x480x24", "-nolisten", "tcp", "-noreset",
			      static_cast<char *>(nullptr));
		_exit(127);
	}
	close(fds[1]);
	std::string number;
	// Xvfb gives its number some 60 ms after its start; allowed 10 s.
	poll_until(
		patience(milliseconds(10000)),
		[&] {
			pollfd p = { fds[0], POLLIN, 0 };
			while (poll(&p, 1, 0) > 0) {
				char c[16];
				ssize_t n = read(fds[0], c, sizeof c);
				if (n <= 0)
					return true; // it ended
				number.append(c, static_cast<size_t>(n));
			}
			return number.find('\n') != std::string::npos;
		},
		milliseconds(10));
	close(fds[0]);
	ASSERT_NE(number.find('\n'), std::string::npos)
		<< "Xvfb gave no display: " << read_file(scratch("xvfb.log"));
	display_number_ = std::stoi(number);
	std::string name = ":" + std::to_string(display_number_);

	XSetErrorHandler(ignore_x_error);
	Display *d = XOpenDisplay(name.c_str());
	ASSERT_NE(d, nullptr) << "cannot open " << name;
	dpy_ = d;
	int ev, er, maj, min;
	ASSERT_TRUE(XTestQueryExtension(d, &ev, &er, &maj, &min)) << "no XTest on " << name;
	// Watch every top-level window that is mapped from now on.
	XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
	XSync(d, False);

	env_["DISPLAY"] = name;
	env_["TZ"] = "UTC";
	env_["HOME"] = scratch_;
	env_["PATH"] = "/usr/bin:/bin";
	env_["SDL_AUDIODRIVER"] = "disk";
	env_["SDL_DISKAUDIOFILE"] = scratch("ring.raw");
	// The library under test is chosen by the test's own search path.
	if (const char *ld = getenv("LD_LIBRARY_PATH"))
		env_["LD_LIBRARY_PATH"] = ld;
}

void session::TearDown()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		forget_fake_clock(pid_);
		pid_ = -1;
	}
	if (terminal_ >= 0)
		close(terminal_);
	end_helper(recorder_, SIGINT);
	end_helper(window_manager_, SIGTERM);
	// A server a failed case left stopped takes its SIGTERM only once it goes on.
	if (sound_server_ > 0)
		kill(sound_server_, SIGCONT);
	end_helper(sound_server_, SIGTERM);
	end_helper(card_, SIGTERM);
	end_helper(steady_stream_, SIGTERM);
	// The bus last: the others leave it as they end.
	while (!pipewire_.empty()) {
		end_helper(pipewire_.back(), SIGTERM);
		pipewire_.pop_back();
	}
	check_sanitizer_logs();
	// In gtest's report (GTEST_OUTPUT=xml:DIR/), for a run's range of paces.
	RecordProperty("pace", std::to_string(pace_));
	if (HasFailure() && !scratch_.empty()) {
		std::string err = read_file(scratch("stderr"));
		if (err.size() > 4000)
			err = "..." + err.substr(err.size() - 4000);
		std::cerr << "program stderr:\n" << err << "\n";
		std::cerr << "pace " << pace_ << ", timeouts scaled by " << waits_scale() << "\n";
	}
	if (dpy_)
		XCloseDisplay(display_of(dpy_));
	if (xvfb_ > 0) {
		kill(xvfb_, SIGTERM);
		// It ends within tens of milliseconds; SIGKILL after 3 s, which no
		// case's result depends on.
		reap(xvfb_, milliseconds(3000));
	}
	if (!scratch_.empty() && !getenv("QUORIN_E2E_KEEP"))
		fs::remove_all(scratch_);
	else if (!scratch_.empty())
		std::cerr << "scratch kept: " << scratch_ << "\n";
}

void session::use_screen(int screen)
{
	env_["DISPLAY"] = ":" + std::to_string(display_number_) + "." + std::to_string(screen);
}

int session::window_screen()
{
	Display *d = display_of(dpy_);
	for (int screen = 0; screen < ScreenCount(d); screen++)
		if (find_titled(d, RootWindow(d, screen), "Quorin Timer", 2))
			return screen;
	return -1;
}

std::string session::scratch(const std::string &rel) const
{
	return rel.empty() ? scratch_ : scratch_ + "/" + rel;
}

void session::remove_file(const std::string &rel)
{
	ASSERT_TRUE(fs::remove(scratch(rel))) << rel;
}

std::vector<std::string> session::environment() const
{
	std::map<std::string, std::string> env = env_;
	add_sanitizer_options(env);

	std::vector<std::string> out;
	for (const auto &[k, v] : env)
		out.push_back(k + "=" + v);
	return out;
}

void session::spawn(bool terminal)
{
	ASSERT_EQ(pid_, -1) << "the program is already running";
	std::vector<std::string> args = wrapper_;
	args.push_back(QUORIN_E2E_PROGRAM);
	std::vector<std::string> env = environment();
	auto argv = c_strings(args);
	auto envp = c_strings(env);
	std::string dir = scratch_, out = scratch("stdout"), err = scratch("stderr");

	started_ = steady::now();
	if (terminal) {
		termios raw{};
		cfmakeraw(&raw);
		winsize size = { 24, 80, 0, 0 };
		pid_ = forkpty(&terminal_, nullptr, &raw, &size);
	} else {
		pid_ = fork();
	}
	ASSERT_GE(pid_, 0) << strerror(errno);
	if (pid_ == 0) {
		detach_child();
		if (!terminal) {
			redirect(0, "/dev/null", O_RDONLY);
			redirect(1, out, O_WRONLY | O_CREAT | O_TRUNC);
		}
		redirect(2, err, O_WRONLY | O_CREAT | O_TRUNC);
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	if (terminal)
		fcntl(terminal_, F_SETFL, O_NONBLOCK);
}

void session::start()
{
	spawn(false);
}

void session::start_on_terminal()
{
	env_["TERM"] = "xterm";
	spawn(true);
}

void session::drain_x_events()
{
	Display *d = display_of(dpy_);
	while (XPending(d)) {
		XEvent e;
		XNextEvent(d, &e);
		if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d))
			mapped_ = true;
	}
}

bool session::ever_mapped()
{
	XSync(display_of(dpy_), False);
	drain_x_events();
	return mapped_;
}

void session::refresh_origin()
{
	Display *d = display_of(dpy_);
	Window child;
	int x, y;
	if (window_ &&
	    XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
		origin_x_ = x;
		origin_y_ = y;
	}
}

bool session::find_window(milliseconds timeout)
{
	Display *d = display_of(dpy_);
	bool ended = false;
	poll_until(
		patience(timeout),
		[&] {
			drain_x_events();
			window_ = find_titled(d, DefaultRootWindow(d), "Quorin Timer",
					      window_manager_ > 0 ? 3 : 0);
			ended = !window_ && !running();
			return window_ || ended;
		},
		milliseconds(10));
	if (window_) {
		refresh_origin();
		// The program draws with the same SDL as the reference rendering.
		std::string sdl = mapped_sdl(pid_);
		EXPECT_FALSE(sdl.empty()) << "no SDL 1.2 library mapped by the program";
		if (!sdl.empty()) {
			EXPECT_EQ(fs::canonical(sdl), fs::canonical(loaded_sdl()));
		}
		return true;
	}
	if (ended)
		ADD_FAILURE() << "the program ended before its window appeared, status " << status_
			      << ", stdout \"" << out() << "\"";
	else
		ADD_FAILURE() << "no window titled \"Quorin Timer\" was shown";
	return false;
}

void session::wait_ready()
{
	ASSERT_TRUE(find_window());
	ASSERT_TRUE(shows(row_alarm, "00:00", milliseconds(10000)));
	ASSERT_TRUE(square_is(red));
	// The first frame's work, without its sleep, against the nominal 30 ms.
	// Under a wrapper the start-up measures mostly the wrapper's translation
	// of the libraries' code, and its stated slowness stands alone.
	const auto work =
		std::chrono::duration<double, std::milli>(steady::now() - started_ - frame_sleep);
	if (wrapper_.empty())
		pace_ = std::max(1.0, work.count() / 30.0);
}

void session::send_signal(int sig)
{
	ASSERT_GT(pid_, 0);
	kill(pid_, sig);
}

bool session::running()
{
	if (pid_ <= 0)
		return false;
	read_terminal();
	int st;
	pid_t r = waitpid(pid_, &st, WNOHANG);
	if (r == 0)
		return true;
	status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	if (WIFSIGNALED(st))
		forget_fake_clock(pid_);
	pid_ = -1;
	// What the program wrote before it ended is still in the terminal.
	read_terminal();
	return false;
}

void session::read_terminal()
{
	if (terminal_ < 0)
		return;
	char buf[4096];
	ssize_t n;
	while ((n = read(terminal_, buf, sizeof buf)) > 0)
		terminal_out_.append(buf, static_cast<size_t>(n));
}

int session::wait_exit(milliseconds timeout)
{
	const auto ended = [&] { return !running(); };
	if (poll_until(patience(timeout), ended, milliseconds(5)))
		return status_;
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
	forget_fake_clock(pid_);
	pid_ = -1;
	ADD_FAILURE() << "the program did not end in time";
	return -1;
}

std::string session::out() const
{
	if (terminal_ >= 0)
		return terminal_out_;
	return read_file(scratch("stdout"));
}

::testing::AssertionResult session::exits_cleanly(milliseconds timeout)
{
	const int status = wait_exit(timeout);
	const std::string said = out();
	if (status == 0 && said == "Fin de programme OK\n")
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "exit status " << status << " (want 0), stdout \""
					     << said << "\" (want \"Fin de programme OK\\n\")";
}

// Helper processes: the window manager, the sound server and the recorder.

pid_t session::launch(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		      const std::string &log, const std::string &out)
{
	std::vector<std::string> a = argv, e = env;
	auto av = c_strings(a);
	auto ev = c_strings(e);
	pid_t pid = fork();
	if (pid == 0) {
		detach_child();
		redirect(0, "/dev/null", O_RDONLY);
		redirect(1, out.empty() ? log : out,
			 O_WRONLY | O_CREAT | (out.empty() ? O_APPEND : O_TRUNC));
		redirect(2, log, O_WRONLY | O_CREAT | O_APPEND);
		execve(av[0], av.data(), ev.data());
		_exit(127);
	}
	EXPECT_GT(pid, 0) << "cannot start " << argv[0] << ": " << strerror(errno);
	return pid;
}

void session::end_helper(pid_t &pid, int sig)
{
	if (pid <= 0)
		return;
	kill(pid, sig);
	// A helper ends within tens of milliseconds of its signal; allowed 3 s
	// before SIGKILL.
	reap(pid, patience(milliseconds(3000)));
	pid = -1;
}

int session::run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		      std::string *out)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return -1;
	std::vector<std::string> a = argv, e = env;
	auto av = c_strings(a);
	auto ev = c_strings(e);
	std::string log = scratch("tools.log");
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fds[1], 1);
		detach_child();
		redirect(0, "/dev/null", O_RDONLY);
		redirect(2, log, O_WRONLY | O_CREAT | O_APPEND);
		execve(av[0], av.data(), ev.data());
		_exit(127);
	}
	close(fds[1]);
	if (pid < 0) {
		close(fds[0]);
		return -1;
	}
	std::string got;
	// Until its output ends: pactl and wmctrl end some 6 ms after their
	// start; allowed 10 s.
	const bool open = !read_to_end(fds[0], patience(milliseconds(10000)), got);
	close(fds[0]);
	int st = 0;
	if (open) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		ADD_FAILURE() << argv[0] << " did not end in time";
		return -1;
	}
	waitpid(pid, &st, 0);
	if (out)
		*out = got;
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> session::x_env() const
{
	return { "DISPLAY=:" + std::to_string(display_number_), "HOME=" + scratch_,
		 "PATH=/usr/bin:/bin", "LC_ALL=C" };
}

void session::kill_display()
{
	ASSERT_GT(xvfb_, 0) << "no display";
	if (dpy_)
		XCloseDisplay(display_of(dpy_));
	dpy_ = nullptr;
	window_ = 0;
	other_window_ = 0;
	kill(xvfb_, SIGKILL);
	waitpid(xvfb_, nullptr, 0);
	// A killed server leaves its lock and socket behind; remove them, if they
	// are still its own.
	const std::string n = std::to_string(display_number_);
	const std::string lock = "/tmp/.X" + n + "-lock";
	std::string owner = read_file(lock);
	if (!owner.empty() && std::atol(owner.c_str()) == static_cast<long>(xvfb_)) {
		unlink(("/tmp/.X11-unix/X" + n).c_str());
		unlink(lock.c_str());
	}
	xvfb_ = -1;
}

namespace {

void SDLCALL play_silence(void *, Uint8 *stream, int len)
{
	memset(stream, 0, static_cast<size_t>(len));
}

} // namespace

std::string session::sdl_audio_failure()
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return "";
	std::vector<std::string> env = environment();
	pid_t pid = fork();
	if (pid == 0) {
		detach_child(fds[1]);
		clearenv();
		for (const std::string &kv : env)
			putenv(const_cast<char *>(kv.c_str()));
		// The clock's own format: 44100 Hz, 16-bit stereo, 2048 frames a buffer.
		SDL_AudioSpec want{};
		want.freq = 44100;
		want.format = AUDIO_S16SYS;
		want.channels = 2;
		want.samples = 2048;
		want.callback = play_silence;
		char name[32];
		std::string why;
		if (SDL_Init(SDL_INIT_AUDIO) < 0 || !SDL_AudioDriverName(name, sizeof name) ||
		    SDL_OpenAudio(&want, nullptr) < 0)
			why = SDL_GetError();
		if (write(fds[1], why.data(), why.size()) < 0)
			_exit(1);
		_exit(0);
	}
	close(fds[1]);
	std::string got;
	if (pid < 0) {
		close(fds[0]);
		return got;
	}
	// SDL gives up on a device within tens of milliseconds; allowed 10 s.
	const bool ended = read_to_end(fds[0], patience(milliseconds(10000)), got);
	close(fds[0]);
	if (!ended) {
		kill(pid, SIGKILL);
		ADD_FAILURE() << "SDL's audio did not answer in time";
	}
	waitpid(pid, nullptr, 0);
	return got;
}

} // namespace e2e
