// End-to-end harness: X server, scratch data tree, clock, input, screen and ring capture;
// window manager, sound server and recording.
#include "harness.h"

#include "fixtures.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

namespace {

Display *display_of(void *dpy)
{
	return static_cast<Display *>(dpy);
}

// Windows come and go while the program starts and stops; a request on one
// that is gone is not the test's failure.
int ignore_x_error(Display *, XErrorEvent *)
{
	return 0;
}


// Wall-clock seconds since the epoch with their fraction. A double keeps a present-day value to
// less than a microsecond, which is finer than the waits and sound positions worked out from it.
double real_now()
{
	timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void pause_ms(int n)
{
	std::this_thread::sleep_for(milliseconds(n));
}

// In a forked child: die with the test, and close the test's descriptors but keep.
void detach_child(int keep = -1)
{
	// The death signal stays in force across execve, so it still holds once the child has become
	// the X server, a helper or the program.
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	// Descriptors 0 to 2 are left to the callers, which point them elsewhere. An inherited write
	// end of a pipe would keep its reader from seeing end of file after the real writer has gone.
	for (int fd = 3; fd < 1024; fd++)
		if (fd != keep)
			close(fd);
}

void redirect(int fd, const std::string &path, int flags)
{
	// A failed open leaves fd as it was. If fd was closed before, open may return that very
	// number, and then there is nothing to copy and nothing to close.
	int f = open(path.c_str(), flags, 0644);
	if (f >= 0 && f != fd) {
		dup2(f, fd);
		close(f);
	}
}

// The result points into the strings of v, so v must stay alive and unchanged until execve has
// read it. The closing null pointer is how execve finds the end of the list.
std::vector<char *> c_strings(std::vector<std::string> &v)
{
	std::vector<char *> out;
	for (auto &s : v)
		out.push_back(s.data());
	out.push_back(nullptr);
	return out;
}

// Opened once per process and kept. A failure is kept as well: later calls return null again
// without another try, and rendered_area reports it for each rendering asked for.
TTF_Font *reference_font()
{
	static TTF_Font *font = [] {
		if (!TTF_WasInit() && TTF_Init() < 0)
			return static_cast<TTF_Font *>(nullptr);
		TTF_Font *f = TTF_OpenFont(QUORIN_E2E_DATA "/font/comic.ttf", 20);
		if (f)
			TTF_SetFontStyle(f, TTF_STYLE_NORMAL);
		return f;
	}();
	return font;
}

// Rows as characters, for failure messages: '#' white, '.' black, 'o' other.
std::string picture(const image &im)
{
	std::string s;
	for (int y = 0; y < im.h; y++) {
		for (int x = 0; x < im.w; x++) {
			uint32_t p = im.at(x, y);
			s += p == 0xffffff ? '#' : p == 0 ? '.' : 'o';
		}
		s += '\n';
	}
	return s;
}

std::string hex(uint32_t v)
{
	char b[16];
	snprintf(b, sizeof b, "%06x", v);
	return b;
}

// A viewable window of this title at or below parent: under a window manager
// the clock's window sits inside the manager's frame.
Window find_titled(Display *d, Window parent, const std::string &title, int depth)
{
	// Each child is tested before its own children are searched. Depth 0 looks only at the direct
	// children of parent, which is enough without a window manager; find_window passes 3 when one
	// runs, to get through its frame.
	Window root, up, *children = nullptr, found = 0;
	unsigned int n = 0;
	// The query fails if the window has vanished since its parent listed it. That counts as
	// nothing found, and the caller's loop asks again.
	if (!XQueryTree(d, parent, &root, &up, &children, &n))
		return 0;
	for (unsigned int i = 0; i < n && !found; i++) {
		XTextProperty name{};
		if (XGetWMName(d, children[i], &name)) {
			std::string got(reinterpret_cast<char *>(name.value), name.nitems);
			XFree(name.value);
			XWindowAttributes a;
			if (got == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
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
	// waitpid gives 0 only while the child still runs, so an error such as a child already
	// collected also ends the loop as a normal end. After SIGKILL the second waitpid blocks until
	// the child is collected, so no zombie is left.
	auto deadline = steady::now() + grace;
	while (waitpid(pid, nullptr, WNOHANG) == 0) {
		if (steady::now() > deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
			return false;
		}
		pause_ms(5);
	}
	return true;
}

// Empty parts between two separators are kept, but a separator at the end adds none: "a\n\nb\n"
// gives "a", "" and "b". An empty string gives no parts at all.
std::vector<std::string> split(const std::string &s, char sep)
{
	std::vector<std::string> out;
	std::istringstream in(s);
	for (std::string part; std::getline(in, part, sep);)
		out.push_back(part);
	return out;
}

// The file of the SDL 1.2 library this process runs on.
std::string loaded_sdl()
{
	// The dynamic linker is asked which loaded object holds SDL_Init. An empty result means that
	// it could not tell, and SetUp refuses to go on with that.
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
		// The columns before the path hold no slash, so the first slash begins the path. The
		// library is mapped in several pieces and the first one is enough. A process that has
		// ended gives an empty string.
		size_t at = line.find('/');
		if (at != std::string::npos && line.find("libSDL-1.2.so", at) != std::string::npos)
			return line.substr(at);
	}
	return "";
}

} // namespace

// A file that is missing or cannot be opened reads as empty, with no failure raised. Callers count
// on this: kill_display takes an empty lock file as no owner, and check_sanitizer_logs as no
// report.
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

// Builds the picture a correct program would show in area: background first, then row in black,
// then the text in white. Both rectangles are in window coordinates. When the font or the text
// fails, the test is marked failed and the picture without text is returned.
image rendered_area(const rect &area, const rect &row, const std::string &text, uint32_t background)
{
	image im;
	im.w = area.w;
	im.h = area.h;
	im.px.assign(static_cast<size_t>(area.w * area.h), background);
	// Shifts window coordinates to the image's own and drops what falls outside, so text wider
	// than the area is cut as the grabbed picture would be. With an area that starts 3 pixels left
	// of and above the row, the row's first pixel lands at index 3 * area.w + 3.
	auto put = [&](int x, int y, uint32_t p) {
		if (x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h)
			im.px[static_cast<size_t>((y - area.y) * area.w + (x - area.x))] = p;
	};
	for (int y = row.y; y < row.y + row.h; y++)
		for (int x = row.x; x < row.x + row.w; x++)
			put(x, y, 0);
	TTF_Font *font = reference_font();
	if (!font) {
		ADD_FAILURE() << "reference font did not open: " << SDL_GetError();
		return im;
	}
	SDL_Color white = { 255, 255, 255, 0 };
	SDL_Surface *s = TTF_RenderText_Solid(font, text.c_str(), white);
	if (!s) {
		ADD_FAILURE() << "reference rendering of \"" << text << "\" failed";
		return im;
	}
	// A blit of the 8-bit surface with its colour key, at its own size.
	const SDL_Palette *pal = s->format->palette;
	for (int y = 0; y < s->h; y++)
		for (int x = 0; x < s->w; x++) {
			// Lines are pitch bytes apart, which can be more than the width. Pixels of the colour
			// key are skipped, so the black row painted earlier shows through between the strokes.
			Uint8 i = static_cast<const Uint8 *>(s->pixels)[y * s->pitch + x];
			if ((s->flags & SDL_SRCCOLORKEY) && i == s->format->colorkey)
				continue;
			const SDL_Color &c = pal->colors[i];
			// Packed as 0xRRGGBB, the form to which grab reduces screen pixels, so that the two
			// images can be compared directly.
			put(row.x + x, row.y + y, static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b);
		}
	SDL_FreeSurface(s);
	return im;
}

// Here the area is the row itself, so the black row covers all of it and the background colour
// passed has no effect.
image rendered_row(const rect &r, const std::string &text)
{
	return rendered_area(r, r, text, 0);
}

const std::vector<int16_t> &ring_reference()
{
	// Converted the way the mixer converts a loaded sample, by the same SDL.
	static const std::vector<int16_t> ring = [] {
		// Any failure on the way gives an empty vector, which is kept for the rest of the process.
		// find_rings then reports no ring, whatever the capture holds.
		std::vector<int16_t> out;
		SDL_AudioSpec wav_format;
		Uint8 *buf = nullptr;
		Uint32 len = 0;
		if (!SDL_LoadWAV(QUORIN_E2E_DATA "/sound/PhoneRing.wav", &wav_format, &buf, &len))
			return out;
		SDL_AudioCVT cvt;
		if (SDL_BuildAudioCVT(&cvt, wav_format.format, wav_format.channels, wav_format.freq, AUDIO_S16SYS, 2,
				      44100) < 0) {
			SDL_FreeWAV(buf);
			return out;
		}
		// The low byte of an SDL 1.2 format is its sample size in bits: 16-bit stereo gives 16 / 8
		// * 2 = 4 bytes a frame. Clearing the low bits drops a broken last frame, so a length of
		// 10 becomes 8; this works for frame sizes that are powers of two.
		int frame = (wav_format.format & 0xff) / 8 * wav_format.channels;
		cvt.len = static_cast<int>(len) & ~(frame - 1);
		// SDL converts in place, and the data may grow up to len_mult times on the way, so the
		// buffer has to be that large from the start.
		std::vector<Uint8> work(static_cast<size_t>(cvt.len) * cvt.len_mult + 16);
		memcpy(work.data(), buf, static_cast<size_t>(cvt.len));
		SDL_FreeWAV(buf);
		cvt.buf = work.data();
		// SDL_ConvertAudio is what fills in len_cvt, so when no conversion is needed the size
		// remains that of the input.
		int bytes = cvt.len;
		if (cvt.needed) {
			if (SDL_ConvertAudio(&cvt) < 0)
				return out;
			bytes = cvt.len_cvt;
		}
		out.resize(static_cast<size_t>(bytes) / 2);
		memcpy(out.data(), work.data(), out.size() * 2);
		return out;
	}();
	return ring;
}

// Returns the frame at which each ring in capture begins, in the order found. It looks for the
// first frame that the rings found so far do not explain, fits one more ring there, adds it to the
// mix and goes on, so overlapping rings are told apart. Both inputs are interleaved stereo samples
// at the same rate.
std::vector<long> find_rings(const std::vector<int16_t> &capture, const std::vector<int16_t> &ring)
{
	// Far above rounding, far below any ring.
	constexpr int threshold = 64;
	// Frames compared when placing a ring, and how far from the first guess.
	constexpr long fit_frames = 2048, search = 512;
	constexpr size_t most = 16;

	const long frames = static_cast<long>(capture.size() / 2);
	const long ring_frames = static_cast<long>(ring.size() / 2);
	// The ring may begin with near-silence, which cannot be noticed in the capture. lead counts
	// those frames, so a difference first heard at frame 5000 with a lead of 100 points to an
	// onset at 4900.
	long lead = 0;
	while (lead < ring_frames && std::abs(ring[2 * lead]) <= threshold &&
	       std::abs(ring[2 * lead + 1]) <= threshold)
		lead++;

	// The mix of the rings found so far, clipped as the mixer clips.
	std::vector<int32_t> sum(capture.size(), 0);
	// The sum is stored unclipped and clipped only on reading. Two samples of 30000 are kept as
	// 60000 and read as 32767, and a third ring of -20000 there still gives the right 40000 to
	// clip.
	auto mixed = [&](long s) { return std::clamp<int32_t>(sum[static_cast<size_t>(s)], -32768, 32767); };
	// The mix as it would be with one more ring, without storing it. s counts samples and onset
	// counts frames: for s = 210 and onset = 100, k is 10, the left sample of the ring's frame 5.
	// The onset may be negative, for a ring whose beginning the capture does not hold.
	auto mixed_with = [&](long s, long onset) {
		long k = s - 2 * onset;
		int32_t v = sum[static_cast<size_t>(s)];
		if (k >= 0 && k < static_cast<long>(ring.size()))
			v += ring[static_cast<size_t>(k)];
		return std::clamp<int32_t>(v, -32768, 32767);
	};

	std::vector<long> onsets;
	// f only moves forward. After a ring has been added the scan resumes at the same frame, which
	// should now match. If it does not, another ring is fitted there, and the limit on onsets is
	// what ends the loop on sound that is no ring.
	long f = 0;
	for (;;) {
		while (f < frames && std::abs(capture[2 * f] - mixed(2 * f)) <= threshold &&
		       std::abs(capture[2 * f + 1] - mixed(2 * f + 1)) <= threshold)
			f++;
		if (f == frames || ring_frames == 0)
			break;
		if (onsets.size() == most) {
			// Not the ring: the caller sees an impossible count.
			onsets.push_back(-1);
			break;
		}
		long guess = f - lead, best = guess;
		// -1 stands for no candidate tried yet. The first guess can be some frames off, because
		// the onset of a faint sound is noticed late or early, so all positions within the search
		// distance are compared.
		long best_error = -1;
		for (long o = guess - search; o <= guess + search; o++) {
			// A ring that is over by frame f cannot explain the difference found there.
			if (o + ring_frames <= f)
				continue;
			// The sum of absolute differences from f onward, over at most 2048 frames or up to the
			// end of the capture. On equal errors the earlier onset is kept, as only a smaller
			// error replaces it.
			long error = 0;
			for (long s = 2 * f; s < 2 * std::min(frames, f + fit_frames); s++)
				error += std::abs(capture[static_cast<size_t>(s)] - mixed_with(s, o));
			if (best_error < 0 || error < best_error) {
				best_error = error;
				best = o;
			}
		}
		// The whole ring is added, not only the part compared. Samples that fall before the start
		// or after the end of the capture are left out, so a ring cut off at either end is still
		// counted.
		for (long k = 0; k < 2 * ring_frames; k++) {
			long s = 2 * best + k;
			if (s >= 0 && s < static_cast<long>(sum.size()))
				sum[static_cast<size_t>(s)] += ring[static_cast<size_t>(k)];
		}
		onsets.push_back(best);
	}
	return onsets;
}

bool classic_sdl()
{
	return loaded_sdl().find("sdl12-compat") == std::string::npos;
}

// Fields missing from the text stay zero. timegm reads the result as UTC whatever the zone of the
// test process, where mktime would shift it by the local offset.
time_t utc(const char *when)
{
	tm t{};
	strptime(when, "%Y-%m-%d %H:%M:%S", &t);
	return timegm(&t);
}

// Stretches a timeout for slow builds and machines: with slowness_ at 1, 3000 ms stay 3000, or
// become 12000 in a sanitized build. The waits return as soon as their condition holds, so a long
// timeout costs time only when a case is failing.
milliseconds session::patience(milliseconds normal) const
{
#ifdef QUORIN_E2E_SANITIZED
	normal *= 4;
#endif
	return normal * slowness_;
}

// Prepares the case in an order the steps depend on: library check, scratch tree, X server,
// connection, then the program's environment. A failed ASSERT returns at once and GoogleTest still
// calls TearDown, which is why that tests each member before ending or closing it.
void session::SetUp()
{
	// The suite runs on the SDL that its LD_LIBRARY_PATH chooses.
	const std::string sdl = loaded_sdl();
	ASSERT_FALSE(sdl.empty());
	if (const char *ld = getenv("LD_LIBRARY_PATH"); ld && *ld) {
		// Only the first directory of the search path is compared, and only if it holds the
		// library. Resolving both paths makes the link libSDL-1.2.so.0 equal to the file it points
		// to.
		std::string dir = std::string(ld).substr(0, std::string(ld).find(':'));
		if (fs::exists(dir + "/libSDL-1.2.so.0")) {
			ASSERT_EQ(fs::canonical(sdl), fs::canonical(dir + "/libSDL-1.2.so.0"));
		}
	}
	const char *tmpdir = getenv("TMPDIR");
	std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/quorin-e2e-XXXXXX";
	std::vector<char> buf(pattern.begin(), pattern.end());
	buf.push_back('\0');
	ASSERT_NE(mkdtemp(buf.data()), nullptr) << strerror(errno);
	scratch_ = buf.data();
	// The program gets its own copy of the data, so a case can remove or replace files there
	// without changing the tree that other cases start from.
	for (const char *dir : { "pics", "font", "sound" })
		fs::copy(fs::path(QUORIN_E2E_DATA) / dir, fs::path(scratch_) / dir,
			 fs::copy_options::recursive);

	// The X server writes its display number on the pipe once it accepts clients.
	int fds[2];
	ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
	xvfb_ = fork();
	ASSERT_GE(xvfb_, 0);
	if (xvfb_ == 0) {
		// The copy made by dup2 does not carry the close-on-exec flag of the pipe, so descriptor 3
		// survives into Xvfb while detach_child closes the others.
		dup2(fds[1], 3);
		detach_child(3);
		redirect(0, "/dev/null", O_RDONLY);
		redirect(1, scratch("xvfb.log"), O_WRONLY | O_CREAT | O_TRUNC);
		dup2(1, 2);
		execl(QUORIN_E2E_XVFB, "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24",
		      "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
		_exit(127);
	}
	// The test's own write end has to go: while it is open, a server that dies early would give no
	// end of file and the loop would wait for the full deadline.
	close(fds[1]);
	std::string number;
	auto deadline = steady::now() + patience(milliseconds(10000));
	// The number may arrive in pieces, so only the newline proves it complete: "1" could be the
	// beginning of "12\n". Each poll lasts at most 100 ms, so the deadline is looked at in
	// between.
	while (steady::now() < deadline && number.find('\n') == std::string::npos) {
		pollfd p = { fds[0], POLLIN, 0 };
		if (poll(&p, 1, 100) <= 0)
			continue;
		char c[16];
		ssize_t n = read(fds[0], c, sizeof c);
		if (n <= 0)
			break;
		number.append(c, static_cast<size_t>(n));
	}
	close(fds[0]);
	ASSERT_NE(number.find('\n'), std::string::npos)
		<< "Xvfb gave no display: " << read_file(scratch("xvfb.log"));
	display_number_ = std::stoi(number);
	std::string name = ":" + std::to_string(display_number_);

	// Xlib's default handler ends the whole process on a request error, which would take the test
	// runner with it.
	XSetErrorHandler(ignore_x_error);
	Display *d = XOpenDisplay(name.c_str());
	ASSERT_NE(d, nullptr) << "cannot open " << name;
	dpy_ = d;
	int ev, er, maj, min;
	ASSERT_TRUE(XTestQueryExtension(d, &ev, &er, &maj, &min)) << "no XTest on " << name;
	// Watch every top-level window that is mapped from now on.
	XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
	// Makes sure the server has the event selection before any program can be started, otherwise
	// an early mapping could go unseen by ever_mapped.
	XSync(d, False);

	// The program does not inherit the test's environment: execve receives just these entries and
	// the sanitizer options added by environment(). The disk driver writes the sound to ring.raw,
	// which capture() reads.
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

// The order matters. The program ends before its helpers, the sanitizer logs are read once it is
// gone, the connection is closed before the X server is stopped, and the scratch directory goes
// last because the logs are in it.
void session::TearDown()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}
	if (terminal_ >= 0)
		close(terminal_);
	end_helper(recorder_, SIGINT);
	end_helper(window_manager_, SIGTERM);
	end_helper(sound_server_, SIGTERM);
	check_sanitizer_logs();
	// Asked only after check_sanitizer_logs, so that a failure found there also brings the
	// program's stderr into the output.
	if (HasFailure() && !scratch_.empty()) {
		std::string err = read_file(scratch("stderr"));
		if (err.size() > 4000)
			err = "..." + err.substr(err.size() - 4000);
		std::cerr << "program stderr:\n" << err << "\n";
	}
	if (dpy_)
		XCloseDisplay(display_of(dpy_));
	if (xvfb_ > 0) {
		kill(xvfb_, SIGTERM);
		reap(xvfb_, milliseconds(3000));
	}
	if (!scratch_.empty() && !getenv("QUORIN_E2E_KEEP"))
		fs::remove_all(scratch_);
	else if (!scratch_.empty())
		std::cerr << "scratch kept: " << scratch_ << "\n";
}

std::string session::scratch(const std::string &rel) const
{
	return rel.empty() ? scratch_ : scratch_ + "/" + rel;
}

void session::remove_file(const std::string &rel)
{
	ASSERT_TRUE(fs::remove(scratch(rel))) << rel;
}

// libfaketime holds the clock at an absolute time given in FAKETIME, read in the zone of TZ. The
// monotonic clock stays real, so sleeps and intervals go on. Only env_ is changed, so this has to
// come before the program is started.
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
	// A negative number brings its own sign, so only the others need a plus to be read as an
	// offset.
	write_file(file + ".new", (clock_offset_ >= 0 ? "+" : "") + std::to_string(clock_offset_) + "\n");
	rename((file + ".new").c_str(), file.c_str());
	env_["LD_PRELOAD"] = QUORIN_E2E_FAKETIME;
	env_["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
	env_["FAKETIME_TIMESTAMP_FILE"] = file;
	env_["FAKETIME_NO_CACHE"] = "1";
	// A fixed time left by freeze_clock must not stand beside the file.
	env_.erase("FAKETIME");
}

// Right for a program started after run_clock_at. freeze_clock does not touch clock_offset_, so
// this value keeps running under a frozen clock.
double session::fake_now() const
{
	return real_now() + static_cast<double>(clock_offset_);
}

void session::wait_fake_until(time_t when, double fraction)
{
	double target = static_cast<double>(when) + fraction;
	// The time left is worked out anew after each sleep. The extra microsecond keeps a remainder
	// below one, which truncates to 0, from turning the loop into a busy one. A moment already
	// past returns at once.
	for (double left; (left = target - fake_now()) > 0;)
		std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(left * 1e6) + 1));
}

std::vector<std::string> session::environment() const
{
	std::map<std::string, std::string> env = env_;
	// Sanitizer reports go to files of the case, which the test reads; the
	// system libraries' own findings are suppressed by the committed lists.
	const std::string supp = QUORIN_E2E_SUPPRESSIONS;
	// Leaks are looked for on classic SDL, whose stacks the slow unwinder
	// follows to the program's own lines. On sdl12-compat a leak's stack stops
	// at the first frame of SDL2 or the GL rasteriser (no frame pointers), and
	// the slow unwinder deadlocks in the rasteriser's code generator, so its
	// leaks could not be told from the program's; the program's code is the
	// same on both.
	const bool leaks = leak_check_ && classic_sdl();
	// ASan appends the process number to log_path, hence the "asan." prefix that
	// check_sanitizer_logs looks for. The link order check is off because the preloaded clock
	// library comes before the sanitizer runtime and would make it refuse to start.
	std::string asan = "log_path=" + scratch("asan") + ":exitcode=86:verify_asan_link_order=0";
	asan += leaks ? ":detect_leaks=1:fast_unwind_on_malloc=0" : ":detect_leaks=0";
	// The option is given only for a file that exists, since the sanitizer runtime stops the
	// program when it cannot read its suppressions.
	if (fs::exists(supp + "/asan.supp"))
		asan += ":suppressions=" + supp + "/asan.supp";
	env["ASAN_OPTIONS"] = asan;
	// A leak report leaves the exit status and the stdout of the program as
	// they are; the harness judges the report.
	std::string lsan = "exitcode=0:print_suppressions=0";
	if (fs::exists(supp + "/lsan.supp"))
		lsan += ":suppressions=" + supp + "/lsan.supp";
	env["LSAN_OPTIONS"] = lsan;
	// UBSan, combined with ASan in one build, writes to stderr whatever its
	// log_path says; the harness reads the program's stderr for it.
	std::string ubsan = "halt_on_error=1:print_stacktrace=1:exitcode=87";
	if (fs::exists(supp + "/ubsan.supp"))
		ubsan += ":suppressions=" + supp + "/ubsan.supp";
	env["UBSAN_OPTIONS"] = ubsan;

	std::vector<std::string> out;
	for (const auto &[k, v] : env)
		out.push_back(k + "=" + v);
	return out;
}

void session::spawn(bool terminal)
{
	ASSERT_EQ(pid_, -1) << "the program is already running";
	// The words of wrapper_, if any, come first and the program is then their argument. execve
	// does no search through PATH, so the first word has to be a path.
	std::vector<std::string> args = wrapper_;
	args.push_back(QUORIN_E2E_PROGRAM);
	std::vector<std::string> env = environment();
	auto argv = c_strings(args);
	auto envp = c_strings(env);
	std::string dir = scratch_, out = scratch("stdout"), err = scratch("stderr");

	if (terminal) {
		// Raw settings keep the terminal from echoing or turning "\n" into "\r\n", so the bytes
		// collected are those the program wrote. forkpty also makes the terminal the child's
		// descriptors 0 to 2.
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
		// stderr goes to the file even on a terminal, because the sanitizer check and the failure
		// output read it from there.
		redirect(2, err, O_WRONLY | O_CREAT | O_TRUNC);
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	// Without this, the loop in read_terminal would block as soon as the program has nothing more
	// to say.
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

// XPending does not wait, so this takes only what has arrived. mapped_ is never cleared here: it
// tells whether a top-level window was mapped at any time since SetUp, even one that is gone
// again.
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

// Points in the cases are relative to the clock's window, while XTest and the grabs need screen
// coordinates. If the window is gone, the last known origin is kept.
void session::refresh_origin()
{
	Display *d = display_of(dpy_);
	Window child;
	int x, y;
	if (window_ && XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
		origin_x_ = x;
		origin_y_ = y;
	}
}

bool session::find_window(milliseconds timeout)
{
	Display *d = display_of(dpy_);
	auto deadline = steady::now() + patience(timeout);
	while (steady::now() < deadline) {
		drain_x_events();
		window_ = find_titled(d, DefaultRootWindow(d), "Quorin Timer", window_manager_ > 0 ? 3 : 0);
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
		// running() also collects an ended program, so status_ is already set when the message is
		// put together.
		if (!running()) {
			ADD_FAILURE() << "the program ended before its window appeared, status "
				      << status_ << ", stdout \"" << out() << "\"";
			return false;
		}
		pause_ms(10);
	}
	ADD_FAILURE() << "no window titled \"Quorin Timer\" was shown";
	return false;
}

// Returns once the starting state is on the screen, alarm at 00:00 and a red square. Cases count
// their clicks from there.
void session::wait_ready()
{
	ASSERT_TRUE(find_window());
	ASSERT_TRUE(shows(row_alarm, "00:00", milliseconds(10000)));
	ASSERT_TRUE(square_is(red));
}

void session::move_to(point p)
{
	Display *d = display_of(dpy_);
	// A window manager may place the window anew after it was found.
	if (window_manager_ > 0)
		refresh_origin();
	XTestFakeMotionEvent(d, DefaultScreen(d), origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
	XSync(d, False);
}

void session::button(int number, bool down)
{
	Display *d = display_of(dpy_);
	XTestFakeButtonEvent(d, static_cast<unsigned>(number), down ? True : False, CurrentTime);
	XSync(d, False);
}

void session::click(point p, int number)
{
	move_to(p);
	button(number, true);
	button(number, false);
}

// Fails when the name is unknown or no key of the server's keyboard gives that symbol, as both
// lead to key code 0. Press and release are sent without modifiers.
void session::key(const char *keysym_name)
{
	Display *d = display_of(dpy_);
	KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name));
	ASSERT_NE(code, 0) << keysym_name;
	XTestFakeKeyEvent(d, code, True, CurrentTime);
	XTestFakeKeyEvent(d, code, False, CurrentTime);
	XSync(d, False);
}

// Unlike click, this waits for no answer from the server, so the rate is the caller's to set. The
// requests may stay in Xlib's buffer until flush(). The origin is not refreshed either, so
// find_window must have set it.
void session::click_queued(point p)
{
	Display *d = display_of(dpy_);
	XTestFakeMotionEvent(d, DefaultScreen(d), origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
	XTestFakeButtonEvent(d, 1, True, CurrentTime);
	XTestFakeButtonEvent(d, 1, False, CurrentTime);
}

void session::move_queued(point p)
{
	Display *d = display_of(dpy_);
	XTestFakeMotionEvent(d, DefaultScreen(d), origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
}

void session::key_queued(const char *keysym_name)
{
	Display *d = display_of(dpy_);
	KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name));
	ASSERT_NE(code, 0) << keysym_name;
	XTestFakeKeyEvent(d, code, True, CurrentTime);
	XTestFakeKeyEvent(d, code, False, CurrentTime);
}

// Without a window manager nothing hands the keyboard focus to a new window, so it is set
// directly.
void session::focus_window()
{
	Display *d = display_of(dpy_);
	ASSERT_NE(window_, 0u) << "no window to focus";
	XSetInputFocus(d, window_, RevertToParent, CurrentTime);
	XSync(d, False);
}

void session::flush()
{
	XFlush(display_of(dpy_));
}

// Sends the message a window manager sends for its close button, straight to the window. With an
// empty event mask the server delivers it to the client that created the window, so the program
// needs to have selected nothing.
void session::close_window()
{
	Display *d = display_of(dpy_);
	ASSERT_NE(window_, 0u) << "no window to close";
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = window_;
	e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
	e.xclient.format = 32;
	e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
	e.xclient.data.l[1] = CurrentTime;
	XSendEvent(d, window_, False, NoEventMask, &e);
	XSync(d, False);
}

void session::send_signal(int sig)
{
	// The check matters: kill with -1, the value of pid_ when nothing runs, would signal all
	// processes the user may signal.
	ASSERT_GT(pid_, 0);
	kill(pid_, sig);
}

// Besides answering, this collects the program once it has ended: status_ gets the exit code, or
// 128 plus the signal, so 137 for SIGKILL, and pid_ returns to -1. After that spawn may be used
// again.
bool session::running()
{
	if (pid_ <= 0)
		return false;
	// Emptied on each call, because a program whose terminal buffer is full would block in its
	// writes and seem to hang.
	read_terminal();
	int st;
	pid_t r = waitpid(pid_, &st, WNOHANG);
	if (r == 0)
		return true;
	status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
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
	// The loop ends when there is nothing to read yet, and also when the program's side of the
	// terminal has been closed.
	while ((n = read(terminal_, buf, sizeof buf)) > 0)
		terminal_out_.append(buf, static_cast<size_t>(n));
}

// Gives the status as running() sets it, or -1 after a failure has been recorded and the program
// killed because the time ran out.
int session::wait_exit(milliseconds timeout)
{
	auto deadline = steady::now() + patience(timeout);
	while (running()) {
		if (steady::now() > deadline) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
			pid_ = -1;
			ADD_FAILURE() << "the program did not end in time";
			return -1;
		}
		pause_ms(5);
	}
	return status_;
}

std::string session::out() const
{
	if (terminal_ >= 0)
		return terminal_out_;
	return read_file(scratch("stdout"));
}

image session::grab(const rect &r)
{
	Display *d = display_of(dpy_);
	if (window_manager_ > 0)
		refresh_origin();
	image im;
	im.w = r.w;
	im.h = r.h;
	// Read from the root window, so the result is what the screen shows, including another window
	// lying over the clock.
	XImage *x = XGetImage(d, DefaultRootWindow(d), origin_x_ + r.x, origin_y_ + r.y,
			      static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
	if (!x) {
		// The request fails when part of the rectangle is off the screen. Real pixels are masked
		// to 24 bits, so 0xdeadbeef equals none of them and the comparison has to fail.
		im.px.assign(static_cast<size_t>(r.w * r.h), 0xdeadbeef);
		return im;
	}
	for (int y = 0; y < r.h; y++)
		for (int xx = 0; xx < r.w; xx++)
			im.px.push_back(static_cast<uint32_t>(XGetPixel(x, xx, y)) & 0xffffff);
	XDestroyImage(x);
	return im;
}

::testing::AssertionResult session::shows(const rect &r, const std::string &text, milliseconds timeout)
{
	// The expected picture is made once and compared exactly with fresh grabs. The loop tests the
	// time at its end, so even a timeout of 0 takes one look.
	image want = rendered_row(r, text);
	image got;
	auto deadline = steady::now() + patience(timeout);
	do {
		got = grab(r);
		if (got == want)
			return ::testing::AssertionSuccess();
		if (!running())
			return ::testing::AssertionFailure()
			       << "the program ended (status " << status_ << ", stdout \"" << out()
			       << "\") while waiting for \"" << text << "\" at " << r.x << "," << r.y;
		pause_ms(5);
	} while (steady::now() < deadline);
	size_t wrong = 0;
	for (size_t i = 0; i < got.px.size(); i++)
		wrong += got.px[i] != want.px[i];
	return ::testing::AssertionFailure()
	       << "row at " << r.x << "," << r.y << " does not show \"" << text << "\": " << wrong
	       << " of " << got.px.size() << " pixels differ\nshown:\n"
	       << picture(got) << "expected:\n"
	       << picture(want);
}

void session::plain_background(uint32_t colour)
{
	fixtures::bmp_fields f;
	f.width = f.height = 300;
	f.table = { colour };
	write_file(scratch("pics/board.bmp"), fixtures::text(fixtures::bmp(f)));
}

::testing::AssertionResult session::shows_alone(const rect &r, const std::string &text,
					       uint32_t background, milliseconds timeout)
{
	// The row and three pixels around it.
	const rect area = { r.x - 3, r.y - 3, r.w + 6, r.h + 6 };
	// Stricter than shows: a row of 100 by 20 is checked as 106 by 26, so traces of older text or
	// drawing beyond the row's edge are noticed too.
	image want = rendered_area(area, r, text, background);
	image got;
	auto deadline = steady::now() + patience(timeout);
	do {
		got = grab(area);
		if (got == want)
			return ::testing::AssertionSuccess();
		if (!running())
			return ::testing::AssertionFailure() << "the program ended while waiting for \"" << text << "\"";
		pause_ms(5);
	} while (steady::now() < deadline);
	return ::testing::AssertionFailure()
	       << "row at " << r.x << "," << r.y << " and its surroundings do not show \"" << text
	       << "\" alone on the background\nshown:\n"
	       << picture(got) << "expected:\n"
	       << picture(want);
}

::testing::AssertionResult session::square_is(uint32_t colour, milliseconds timeout)
{
	image got;
	auto deadline = steady::now() + patience(timeout);
	do {
		got = grab(indicator);
		// All pixels must have the colour, so a square caught half drawn does not pass and is
		// grabbed again.
		if (std::all_of(got.px.begin(), got.px.end(), [&](uint32_t p) { return p == colour; }))
			return ::testing::AssertionSuccess();
		if (!running())
			return ::testing::AssertionFailure()
			       << "the program ended (status " << status_ << ") while waiting for the square";
		pause_ms(5);
	} while (steady::now() < deadline);
	return ::testing::AssertionFailure() << "the square is not solid " << hex(colour)
					     << "; its top-left pixel is " << hex(got.px[0]);
}

::testing::AssertionResult session::click_until(point p, const std::string &text)
{
	click(p);
	return shows(row_alarm, text);
}

void session::set_alarm_0600()
{
	// Starts from an alarm at 00:00, as wait_ready leaves it. Waiting for each hour before the
	// next click shows which press went wrong, if one did.
	for (const char *shown : { "01:00", "02:00", "03:00", "04:00", "05:00", "06:00" })
		ASSERT_TRUE(click_until(hour_up, shown));
	click(switch_square);
	ASSERT_TRUE(square_is(green));
}

namespace {

// Sound files only grow: reads the whole stereo frames added since the last look.
void read_growing(const std::string &path, std::vector<int16_t> &samples, size_t &bytes_read)
{
	std::ifstream in(path, std::ios::binary);
	in.seekg(0, std::ios::end);
	std::streamoff size = in.tellg();
	// A stereo frame takes 4 bytes, so a size of 4099 counts as 4096 and the broken frame is left
	// for the next look. A missing file gives a size of -1, which counts as 0.
	size_t whole = size > 0 ? static_cast<size_t>(size) / 4 * 4 : 0;
	if (whole > bytes_read) {
		std::vector<char> bytes(whole - bytes_read);
		in.seekg(static_cast<std::streamoff>(bytes_read));
		in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		// Cut to whole frames again, as the read may bring less than asked for. bytes_read moves
		// on by just what was stored, so nothing is skipped or taken twice.
		size_t got = static_cast<size_t>(in.gcount()) / 4 * 4;
		size_t at = samples.size();
		samples.resize(at + got / 2);
		memcpy(samples.data() + at, bytes.data(), got);
		bytes_read += got;
	}
}

} // namespace

const std::vector<int16_t> &session::capture()
{
	read_growing(scratch("ring.raw"), capture_, capture_bytes_);
	return capture_;
}

std::vector<long> session::rings()
{
	return find_rings(capture(), ring_reference());
}

// Returns the number of rings found, which is lower than count after a timeout and may also be
// higher, so the caller has to compare it. The search starts from the beginning of the capture
// each time.
size_t session::wait_rings(size_t count, milliseconds timeout)
{
	auto deadline = steady::now() + patience(timeout);
	size_t n;
	while ((n = rings().size()) < count && steady::now() < deadline)
		pause_ms(10);
	return n;
}

::testing::AssertionResult session::wait_capture_settled(milliseconds timeout)
{
	const long ring_frames = static_cast<long>(ring_reference().size() / 2);
	auto deadline = steady::now() + patience(timeout);
	long frames = 0, end = 0;
	do {
		const std::vector<int16_t> &c = capture();
		std::vector<long> found = find_rings(c, ring_reference());
		frames = static_cast<long>(c.size() / 2);
		// The latest onset is looked up, as find_rings gives no promise of sorted results. With no
		// ring found, end is 0 and the capture still needs 11025 frames of its own.
		end = found.empty() ? 0 : *std::max_element(found.begin(), found.end()) + ring_frames;
		// A quarter second of audio past the last ring's end.
		if (frames >= end + 11025)
			return ::testing::AssertionSuccess();
		pause_ms(20);
	} while (steady::now() < deadline);
	return ::testing::AssertionFailure() << "the capture holds " << frames
					     << " frames; the last ring ends at frame " << end;
}

namespace {

// The texts of test/sanitizers/intended_leaks.txt, one a line.
std::vector<std::string> intended_leaks()
{
	// Blank lines have to be skipped: an empty text is found in any line and would make each leak
	// an intended one. If the file is missing the list is empty and no leak is accepted.
	std::vector<std::string> texts;
	std::ifstream in(QUORIN_E2E_SUPPRESSIONS "/intended_leaks.txt");
	for (std::string line; std::getline(in, line);)
		if (!line.empty() && line[0] != '#')
			texts.push_back(line);
	return texts;
}

// Line n (from 1) of a source file.
std::string source_line(const std::string &path, int n)
{
	std::ifstream in(path);
	std::string line;
	for (int i = 0; i < n && std::getline(in, line); i++)
		;
	return line;
}

} // namespace

// Goes through the places in block that name a file of the source tree with a line number, as in
// "a.cpp:42:7", reads that line and looks for one of the texts in it. One matching frame of the
// stack is enough. Comparing the line's text means the list need not change when lines move.
bool intended_leak(const std::string &block, const std::vector<std::string> &texts)
{
	const std::string src = QUORIN_E2E_SOURCES "/";
	for (size_t at = block.find(src); at != std::string::npos; at = block.find(src, at + 1)) {
		size_t colon = block.find(':', at);
		size_t end = block.find_first_not_of("0123456789", colon + 1);
		// Places without a colon or without digits after it are passed over. A number that ends
		// the block is fine, since substr stops at the end of the string.
		if (colon == std::string::npos || end == colon + 1)
			continue;
		std::string line = source_line(block.substr(at, colon - at),
					       std::stoi(block.substr(colon + 1, end - colon - 1)));
		for (const std::string &t : texts)
			if (line.find(t) != std::string::npos)
				return true;
	}
	return false;
}

bool intended_leak(const std::string &block)
{
	return intended_leak(block, intended_leaks());
}

namespace {

// A LeakSanitizer report holding nothing but intended leaks.
bool only_intended_leaks(const std::string &report)
{
	// Anything besides a leak in the same report, a memory error or undefined behaviour, rules it
	// out before the leaks are looked at.
	if (report.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos ||
	    report.find("ERROR: AddressSanitizer") != std::string::npos ||
	    report.find("runtime error") != std::string::npos)
		return false;
	std::vector<std::string> texts = intended_leaks();
	size_t blocks = 0;
	for (size_t at = report.find(" leak of "); at != std::string::npos;) {
		size_t next = report.find(" leak of ", at + 1);
		// A block runs to the next leak or to the summary, whichever comes first; npos is the
		// largest value, so a missing one loses in min. Indirect leaks have blocks of their own
		// and must match too.
		size_t end = std::min(next, report.find("SUMMARY:", at));
		if (!intended_leak(report.substr(at, end - at), texts))
			return false;
		blocks++;
		at = next;
	}
	return blocks > 0;
}

} // namespace

void session::check_sanitizer_logs()
{
	if (scratch_.empty())
		return;
	DIR *dir = opendir(scratch_.c_str());
	if (!dir)
		return;
	while (dirent *e = readdir(dir)) {
		std::string name = e->d_name;
		if (name.rfind("asan.", 0) != 0)
			continue;
		std::string report = read_file(scratch(name));
		if (report.empty() || only_intended_leaks(report))
			continue;
		if (report.size() > 12000)
			report = report.substr(0, 12000) + "\n...";
		ADD_FAILURE() << "sanitizer report " << name << ":\n" << report;
	}
	closedir(dir);
	std::string err = read_file(scratch("stderr"));
	// The message is shown from the beginning of its line, which names the place in the source.
	size_t at = err.find("runtime error:");
	if (at != std::string::npos)
		ADD_FAILURE() << "undefined behaviour:\n"
			      << err.substr(err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1, 4000);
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
		// Without a file for its output, the helper writes both streams to the log, appending so
		// that neither overwrites the other. A command that cannot be run is not noticed here: the
		// child ends with 127, which callers see when they poll it with waitpid.
		redirect(1, out.empty() ? log : out, O_WRONLY | O_CREAT | (out.empty() ? O_APPEND : O_TRUNC));
		redirect(2, log, O_WRONLY | O_CREAT | O_APPEND);
		execve(av[0], av.data(), ev.data());
		_exit(127);
	}
	EXPECT_GT(pid, 0) << "cannot start " << argv[0] << ": " << strerror(errno);
	return pid;
}

// Asks with the given signal and leaves SIGKILL to reap. pid is the session's own member, so
// setting it to -1 makes a second call do nothing and lets the helper be started again.
void session::end_helper(pid_t &pid, int sig)
{
	if (pid <= 0)
		return;
	kill(pid, sig);
	reap(pid, patience(milliseconds(3000)));
	pid = -1;
}

// Runs a command to its end and gives its exit status, or -1 if it could not be started, was
// killed by a signal or took too long. out is filled only when the tool ended in time, whatever
// its status.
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
	auto deadline = steady::now() + patience(milliseconds(10000));
	bool open = true;
	// Reading goes on until the tool closes its output. Waiting for its end first could hang, as a
	// tool with more output than the pipe holds would block in its write.
	while (open && steady::now() < deadline) {
		pollfd p = { fds[0], POLLIN, 0 };
		if (poll(&p, 1, 50) <= 0)
			continue;
		char buf[4096];
		ssize_t n = read(fds[0], buf, sizeof buf);
		if (n > 0)
			got.append(buf, static_cast<size_t>(n));
		else
			open = false;
	}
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
	return { "DISPLAY=:" + std::to_string(display_number_), "HOME=" + scratch_, "PATH=/usr/bin:/bin",
		 "LC_ALL=C" };
}

// Reads a single 32-bit value. Xlib hands such values over as unsigned long, even where that is 64
// bits wide. A property that is missing or has another shape gives 0, which is no window's id.
unsigned long session::root_window_property(const char *name)
{
	Display *d = display_of(dpy_);
	Atom type;
	int format;
	unsigned long n = 0, after;
	unsigned char *data = nullptr;
	unsigned long value = 0;
	if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1, False,
			       AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
	    data && n == 1 && format == 32)
		value = *reinterpret_cast<unsigned long *>(data);
	if (data)
		XFree(data);
	return value;
}

void session::use_window_manager()
{
	ASSERT_EQ(window_manager_, -1) << "the window manager is already running";
	const std::string home = scratch("wm");
	for (const char *dir : { "", "/config", "/cache", "/data", "/runtime" })
		fs::create_directories(home + dir);
	fs::permissions(home + "/runtime", fs::perms::owner_all);
	// Its settings are then Debian's defaults: click to focus, focus new windows.
	const std::vector<std::string> env = {
		"DISPLAY=:" + std::to_string(display_number_),
		"HOME=" + home,
		"XDG_CONFIG_HOME=" + home + "/config",
		"XDG_CACHE_HOME=" + home + "/cache",
		"XDG_DATA_HOME=" + home + "/data",
		"XDG_RUNTIME_DIR=" + home + "/runtime",
		"PATH=/usr/bin:/bin",
		"LC_ALL=C",
	};
	window_manager_ = launch({ QUORIN_E2E_OPENBOX, "--sm-disable" }, env, scratch("wm.log"));
	ASSERT_GT(window_manager_, 0);
	// Ready once it frames a window: a window mapped while it still starts up
	// can be left unmapped for good, and SDL 1.2 waits for its window to map.
	Display *d = display_of(dpy_);
	Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
	XMapWindow(d, probe);
	XSync(d, False);
	auto deadline = steady::now() + patience(milliseconds(10000));
	for (;;) {
		Window root, parent = 0, *children = nullptr;
		unsigned int n;
		// Once the manager has framed the probe, its parent is the frame and no longer the root
		// window.
		if (XQueryTree(d, probe, &root, &parent, &children, &n) && children)
			XFree(children);
		if (parent && parent != DefaultRootWindow(d))
			break;
		ASSERT_EQ(waitpid(window_manager_, nullptr, WNOHANG), 0)
			<< "the window manager ended: " << read_file(scratch("wm.log"));
		ASSERT_LT(steady::now(), deadline) << "the window manager did not take a window in";
		pause_ms(10);
	}
	XDestroyWindow(d, probe);
	XSync(d, False);
}

void session::focus_other_window()
{
	ASSERT_GT(window_manager_, 0) << "focus needs the window manager";
	Display *d = display_of(dpy_);
	// The window is made once and kept for later calls. USPosition and USSize tell the manager to
	// respect the place, 570,410, and the input hint says that the window takes the focus.
	if (!other_window_) {
		// In the far corner: the manager places the clock at the top left.
		const int w = 60, h = 60, x = 640 - w - 10, y = 480 - h - 10;
		Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, 0xffffff);
		XSizeHints size{};
		size.flags = USPosition | USSize;
		size.x = x;
		size.y = y;
		size.width = w;
		size.height = h;
		XSetWMNormalHints(d, win, &size);
		XWMHints hints{};
		hints.flags = InputHint;
		hints.input = True;
		XSetWMHints(d, win, &hints);
		XStoreName(d, win, "Other window");
		XMapWindow(d, win);
		XSync(d, False);
		other_window_ = win;
	}
	char id[32];
	snprintf(id, sizeof id, "0x%lx", other_window_);
	auto deadline = steady::now() + patience(milliseconds(5000));
	// Asked again while the manager has not taken the new window in yet.
	while (root_window_property("_NET_ACTIVE_WINDOW") != other_window_) {
		ASSERT_LT(steady::now(), deadline) << "the window manager did not activate the other window";
		run_tool({ QUORIN_E2E_WMCTRL, "-i", "-a", id }, x_env());
		pause_ms(20);
	}
}

bool session::clock_active()
{
	// The test of window_ is needed: without a window both it and a missing property are 0, and
	// the comparison alone would say active.
	return window_ && root_window_property("_NET_ACTIVE_WINDOW") == window_;
}

void session::close_through_window_manager()
{
	ASSERT_GT(window_manager_, 0) << "no window manager";
	ASSERT_NE(window_, 0u) << "no window to close";
	char id[32];
	snprintf(id, sizeof id, "0x%lx", window_);
	// Goes through the manager, which then asks the program to close; close_window sends that
	// message itself.
	ASSERT_EQ(run_tool({ QUORIN_E2E_WMCTRL, "-i", "-c", id }, x_env()), 0)
		<< read_file(scratch("tools.log"));
}

void session::kill_display()
{
	ASSERT_GT(xvfb_, 0) << "no display";
	// Closed while the server still lives, because Xlib ends the whole process when it finds its
	// connection broken. dpy_ is then null, so TearDown does not close it again.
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

std::vector<std::string> session::sound_env() const
{
	return { "PULSE_SERVER=unix:" + scratch("pulse/native"), "PULSE_CLIENTCONFIG=" + scratch("pulse/client.conf"),
		 "HOME=" + scratch_, "PATH=/usr/bin:/bin", "LC_ALL=C" };
}

// The arguments are cut at single blanks, so none of them can contain one. Failure and empty
// output both give an empty string; playback_streams therefore asks for "info" first, to tell a
// dead server from one without streams.
std::string session::pactl(const std::string &args)
{
	std::vector<std::string> argv = { QUORIN_E2E_PACTL };
	for (const std::string &a : split(args, ' '))
		argv.push_back(a);
	std::string out;
	return run_tool(argv, sound_env(), &out) == 0 ? out : "";
}

void session::start_sound_server()
{
	ASSERT_EQ(sound_server_, -1) << "the sound server is already running";
	const std::string home = scratch("pulse");
	for (const char *dir : { "", "/runtime", "/state", "/config" }) {
		fs::create_directories(home + dir);
		fs::permissions(home + dir, fs::perms::owner_all);
	}
	// No client of the case may start a server of its own when this one is gone.
	write_file(home + "/client.conf", "autospawn = no\n");
	const std::vector<std::string> env = {
		"HOME=" + home,
		"XDG_RUNTIME_DIR=" + home + "/runtime",
		"XDG_CONFIG_HOME=" + home + "/config",
		"XDG_STATE_HOME=" + home + "/state",
		"PULSE_RUNTIME_PATH=" + home + "/runtime",
		"PULSE_STATE_PATH=" + home + "/state",
		"PULSE_CLIENTCONFIG=" + home + "/client.conf",
		// No session bus to register on, nor to start one through.
		"DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
		"PATH=/usr/bin:/bin",
		"LC_ALL=C",
	};
	// The sink mixes in the format the clock plays and the recorder reads,
	// so a lone stream passes through unchanged.
	sound_server_ = launch({ QUORIN_E2E_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1",
				 "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--no-cpu-limit",
				 "--log-target=stderr",
				 "-L", "module-null-sink sink_name=quorin rate=44100 format=s16le channels=2",
				 "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + home + "/native",
				 "-L", "module-suspend-on-idle" },
			       env, scratch("pulse.log"));
	ASSERT_GT(sound_server_, 0);
	auto deadline = steady::now() + patience(milliseconds(10000));
	// Ready once it answers a client. A server that has ended is reported at once, with its log,
	// instead of at the deadline.
	while (pactl("info").empty()) {
		ASSERT_EQ(waitpid(sound_server_, nullptr, WNOHANG), 0)
			<< "the sound server ended: " << read_file(scratch("pulse.log"));
		ASSERT_LT(steady::now(), deadline) << "the sound server did not answer";
		pause_ms(20);
	}
}

// Moves the program's sound from the disk file to the server, so it has to come before start().
// ring.raw is then no longer written, and the sound is read through record_sound and recording().
void session::use_sound_server()
{
	start_sound_server();
	env_["SDL_AUDIODRIVER"] = "pulse";
	env_["PULSE_SERVER"] = "unix:" + scratch("pulse/native");
	env_["PULSE_CLIENTCONFIG"] = scratch("pulse/client.conf");
	env_.erase("SDL_DISKAUDIOFILE");
}

void session::kill_sound_server()
{
	ASSERT_GT(sound_server_, 0) << "no sound server";
	kill(sound_server_, SIGKILL);
	waitpid(sound_server_, nullptr, 0);
	sound_server_ = -1;
}

void session::restart_sound_server()
{
	// The socket path is the same as before, so a program started earlier can find the new server
	// under the address it already has.
	start_sound_server();
}

std::string session::sink_state()
{
	// index, name, driver, sample spec, state
	for (const std::string &line : split(pactl("list short sinks"), '\n')) {
		std::vector<std::string> f = split(line, '\t');
		if (f.size() >= 5 && f[1] == "quorin")
			return f[4];
	}
	return "";
}

// Counts the streams now playing, one a line, or gives -1 when the server does not answer.
int session::playback_streams()
{
	if (pactl("info").empty())
		return -1;
	int n = 0;
	for (const std::string &line : split(pactl("list short sink-inputs"), '\n'))
		n += !line.empty();
	return n;
}

void session::record_sound()
{
	// One recording at a time. Each gets a new file, and the samples and position are reset so
	// that read_growing starts at its beginning.
	stop_recording();
	ASSERT_GT(sound_server_, 0) << "no sound server";
	const std::string file = scratch("recording-" + std::to_string(++recordings_) + ".raw");
	recording_.clear();
	recording_bytes_ = 0;
	// A short latency, so that what the sink plays reaches the file at once.
	recorder_ = launch({ QUORIN_E2E_PAREC, "--device=quorin.monitor", "--rate=44100", "--format=s16le",
			     "--channels=2", "--raw", "--latency-msec=10" },
			   sound_env(), scratch("parec.log"), file);
	ASSERT_GT(recorder_, 0);
	// Frame n was taken at or before the moment n + 1 frames are seen in the
	// file: the earliest such bound over a short watch is the start.
	auto deadline = steady::now() + patience(milliseconds(5000));
	steady::time_point first{}, best{};
	double best_real = 0;
	for (;;) {
		std::error_code ec;
		auto bytes = fs::file_size(file, ec);
		steady::time_point now = steady::now();
		double real = real_now();
		if (!ec && bytes >= 4) {
			auto taken = std::chrono::duration<double>(static_cast<double>(bytes / 4) / 44100);
			// For example, 4410 frames seen at 0.350 s put the start at 0.250 s at the latest, and
			// 8820 frames seen at 0.430 s at 0.230 s. The smaller value is closer to the truth, as
			// delays in writing only make it larger.
			auto start = now - std::chrono::duration_cast<steady::duration>(taken);
			if (first == steady::time_point{} || start < best) {
				best = start;
				// The same start on the wall clock, which fake_time_of_frame needs to set a ring
				// against the program's time.
				best_real = real - taken.count();
			}
			if (first == steady::time_point{})
				first = now;
			if (now - first > milliseconds(300))
				break;
		}
		ASSERT_EQ(waitpid(recorder_, nullptr, WNOHANG), 0)
			<< "the recorder ended: " << read_file(scratch("parec.log"));
		ASSERT_LT(now, deadline) << "nothing was recorded";
		pause_ms(1);
	}
	recording_started_ = best;
	recording_real_start_ = best_real;
}

void session::stop_recording()
{
	end_helper(recorder_, SIGINT);
}

// The program's time at which a recorded frame was played: frame 44100 is one second after the
// start. It needs record_sound for the start and run_clock_at for the offset.
double session::fake_time_of_frame(long frame) const
{
	return recording_real_start_ + static_cast<double>(frame) / 44100 + static_cast<double>(clock_offset_);
}

const std::vector<int16_t> &session::recording()
{
	read_growing(scratch("recording-" + std::to_string(recordings_) + ".raw"), recording_, recording_bytes_);
	return recording_;
}

std::vector<long> session::recorded_rings()
{
	return find_rings(recording(), ring_reference());
}

size_t session::wait_recorded_rings(size_t count, milliseconds timeout)
{
	auto deadline = steady::now() + patience(timeout);
	size_t n;
	while ((n = recorded_rings().size()) < count && steady::now() < deadline)
		pause_ms(10);
	return n;
}

} // namespace e2e
