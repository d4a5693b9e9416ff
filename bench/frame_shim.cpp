// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Preloaded into the clock or the bare loop to run many frames quickly and
// note the resident memory after given numbers of them.
//
// Once BENCH_SETTLE_MS (default 0) have passed since the first frame, so that
// start-up settles at the normal pace, SDL_Delay returns at once on the main
// thread; other threads, such as the audio thread, keep their real waits. Each
// SDL_Flip is counted. After each count listed in BENCH_FRAMES (for instance
// "1000 10000") one line "frames VmRSS VmHWM RssAnon" (kB) is appended to the
// file BENCH_LOG, and after the last count a quit event is pushed, so that the
// program closes through its own loop.
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now_ms()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// When the first frame was shown, or 0 before it.
double first_frame_ms;

bool settled()
{
	const char *settle = getenv("BENCH_SETTLE_MS");
	return first_frame_ms > 0 && now_ms() - first_frame_ms >= (settle ? atof(settle) : 0);
}

long status_kb(const char *status, const char *key)
{
	const char *at = strstr(status, key);
	return at ? strtol(at + strlen(key), nullptr, 10) : -1;
}

// Plain system calls and buffers on the stack: stdio would take its buffers
// from the heap and could itself add the page that is being looked for.
void log_memory(unsigned long frames)
{
	const char *path = getenv("BENCH_LOG");
	int in = open("/proc/self/status", O_RDONLY);
	if (!path || in < 0)
		return;
	char status[4096];
	ssize_t n = read(in, status, sizeof status - 1);
	close(in);
	status[n > 0 ? n : 0] = '\0';
	char line[128];
	int length = snprintf(line, sizeof line, "%lu %ld %ld %ld\n", frames,
			      status_kb(status, "VmRSS:"), status_kb(status, "VmHWM:"),
			      status_kb(status, "RssAnon:"));
	int out = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
	if (out < 0)
		return;
	if (write(out, line, length) != length)
		perror("frame_shim");
	close(out);
}

// Whether frames is one of the listed counts; last is set when it is the largest.
bool listed(unsigned long frames, bool &last)
{
	const char *list = getenv("BENCH_FRAMES");
	bool found = false;
	unsigned long largest = 0;
	for (char *p = const_cast<char *>(list ? list : ""); *p;) {
		char *end;
		unsigned long v = strtoul(p, &end, 10);
		if (end == p)
			break;
		found |= v == frames;
		largest = v > largest ? v : largest;
		p = end;
	}
	last = found && frames == largest;
	return found;
}

} // namespace

extern "C" void SDL_Delay(Uint32 ms)
{
	static auto real = reinterpret_cast<void (*)(Uint32)>(dlsym(RTLD_NEXT, "SDL_Delay"));
	if (gettid() == getpid() && settled())
		return;
	real(ms);
}

extern "C" int SDL_Flip(SDL_Surface *screen)
{
	static auto real = reinterpret_cast<int (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_Flip"));
	static unsigned long frames;
	int result = real(screen);
	if (first_frame_ms == 0)
		first_frame_ms = now_ms();
	bool last;
	if (listed(++frames, last)) {
		log_memory(frames);
		if (last) {
			// Looked up here, so that the shim loads into any process of the
			// command line without needing SDL itself.
			auto push = reinterpret_cast<int (*)(SDL_Event *)>(
				dlsym(RTLD_DEFAULT, "SDL_PushEvent"));
			SDL_Event quit;
			quit.type = SDL_QUIT;
			if (push)
				push(&quit);
		}
	}
	return result;
}
