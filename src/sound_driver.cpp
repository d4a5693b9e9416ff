// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// The choice of SDL's audio driver and the stream's name, from the sound
// variables and the pulse server's own answers.
#include "sound_driver.h"

#include "sdl_library.h"

#include <SDL.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Each start of classic SDL's audio starts its driver afresh, and its pulse
// driver first makes sure of the server with an 8-bit stream it closes
// unwritten. PipeWire's PulseAudio server (0.3.65) plays one period of that
// stream as full-scale noise, a 5 ms click, about one start in eight while
// another program plays; PulseAudio plays nothing of it. So where no driver
// is named and that server is PipeWire's, classic SDL plays through its alsa
// driver on ALSA's pulse device, which reaches the same server with one
// stream, and it does from SDL's first start on.
namespace {

// Whether SDL's audio subsystem runs with a driver: classic SDL counts a
// start whose driver found nothing to drive as a success, with no driver.
bool driver_running()
{
	char name[32];
	return SDL_WasInit(SDL_INIT_AUDIO) && SDL_AudioDriverName(name, sizeof name);
}

// Starts the audio subsystem afresh; whether a driver runs. If not, SDL's
// reason is in its error.
bool start_driver()
{
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	SDL_ClearError();
	return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && driver_running();
}

template <class F> bool bind(void *library, const char *name, F *&f)
{
	f = reinterpret_cast<F *>(dlsym(library, name));
	return f != nullptr;
}

// What the layer calls of libpulse, loaded at run time where there is one:
// a clock on a machine without it plays through another driver.
struct libpulse {
	decltype(pa_mainloop_new) *mainloop_new = nullptr;
	decltype(pa_mainloop_get_api) *mainloop_get_api = nullptr;
	decltype(pa_mainloop_prepare) *mainloop_prepare = nullptr;
	decltype(pa_mainloop_poll) *mainloop_poll = nullptr;
	decltype(pa_mainloop_dispatch) *mainloop_dispatch = nullptr;
	decltype(pa_mainloop_free) *mainloop_free = nullptr;
	decltype(pa_context_new) *context_new = nullptr;
	decltype(pa_context_connect) *context_connect = nullptr;
	decltype(pa_context_get_state) *context_get_state = nullptr;
	decltype(pa_context_get_server_info) *context_get_server_info = nullptr;
	decltype(pa_context_get_sink_input_info_list) *context_get_sink_input_info_list = nullptr;
	decltype(pa_context_disconnect) *context_disconnect = nullptr;
	decltype(pa_context_unref) *context_unref = nullptr;
	decltype(pa_operation_unref) *operation_unref = nullptr;
	decltype(pa_proplist_gets) *proplist_gets = nullptr;

	bool bind_all(void *library)
	{
		return bind(library, "pa_mainloop_new", mainloop_new) &&
		       bind(library, "pa_mainloop_get_api", mainloop_get_api) &&
		       bind(library, "pa_mainloop_prepare", mainloop_prepare) &&
		       bind(library, "pa_mainloop_poll", mainloop_poll) &&
		       bind(library, "pa_mainloop_dispatch", mainloop_dispatch) &&
		       bind(library, "pa_mainloop_free", mainloop_free) &&
		       bind(library, "pa_context_new", context_new) &&
		       bind(library, "pa_context_connect", context_connect) &&
		       bind(library, "pa_context_get_state", context_get_state) &&
		       bind(library, "pa_context_get_server_info", context_get_server_info) &&
		       bind(library, "pa_context_get_sink_input_info_list",
			    context_get_sink_input_info_list) &&
		       bind(library, "pa_context_disconnect", context_disconnect) &&
		       bind(library, "pa_context_unref", context_unref) &&
		       bind(library, "pa_operation_unref", operation_unref) &&
		       bind(library, "pa_proplist_gets", proplist_gets);
	}
};

// A connection to the pulse server for its answer to one question, given
// up after a second in all: a server that does not answer has no say.
struct pulse_connection {
	void *library = nullptr;
	libpulse pa;
	pa_mainloop *loop = nullptr;
	pa_context *context = nullptr;
	bool connected = false;
	std::chrono::steady_clock::time_point give_up =
		std::chrono::steady_clock::now() + std::chrono::seconds(1);

	pulse_connection()
	{
		library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
		if (!library || !pa.bind_all(library) || !(loop = pa.mainloop_new()))
			return;
		context = pa.context_new(pa.mainloop_get_api(loop), "Quorin Timer");
		if (!context ||
		    pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
			return;
		connected = run_until(
			[this] { return pa.context_get_state(context) == PA_CONTEXT_READY; });
	}
	~pulse_connection()
	{
		if (context) {
			pa.context_disconnect(context);
			pa.context_unref(context);
		}
		if (loop)
			pa.mainloop_free(loop);
		if (library)
			dlclose(library);
	}
	pulse_connection(const pulse_connection &) = delete;
	pulse_connection &operator=(const pulse_connection &) = delete;

	// Runs the loop until done() holds; false when the context fails or
	// time is up first.
	template <class F> bool run_until(F done)
	{
		while (!done()) {
			const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
				give_up - std::chrono::steady_clock::now());
			if (left.count() <= 0 ||
			    pa.mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
			    pa.mainloop_poll(loop) < 0 || pa.mainloop_dispatch(loop) < 0 ||
			    !PA_CONTEXT_IS_GOOD(pa.context_get_state(context)))
				return false;
		}
		return true;
	}

	// Runs an operation started with its callback until done() holds.
	template <class F> bool answer(pa_operation *asked, F done)
	{
		if (!asked)
			return false;
		const bool answered = run_until(done);
		pa.operation_unref(asked);
		return answered;
	}
};

void note_server(pa_context *, const pa_server_info *info, void *answer)
{
	*static_cast<pulse_server *>(answer) =
		info && info->server_name && strstr(info->server_name, "PipeWire")
			? pulse_server::pipewire
			: pulse_server::pulseaudio;
}

// What the server holds of this process's streams, as the list of them
// goes by.
struct held_streams {
	const libpulse *pa;
	std::string pid = std::to_string(getpid());
	long long most_us = -1;
	bool done = false;
};

void note_stream(pa_context *, const pa_sink_input_info *info, int eol, void *answer)
{
	auto &h = *static_cast<held_streams *>(answer);
	if (eol) {
		h.done = true;
		return;
	}
	const char *pid =
		info && info->proplist
			? h.pa->proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)
			: nullptr;
	if (pid && h.pid == pid)
		h.most_us = std::max(h.most_us, static_cast<long long>(info->buffer_usec) +
							static_cast<long long>(info->sink_usec));
}

// Takes the route through ALSA's pulse device where it applies and the
// server is PipeWire's; whether it was taken.
bool alsa_for_pipewire(sound_route &route)
{
	if (!alsa_route_applies(classic_sdl(), getenv("SDL_AUDIODRIVER"), getenv("AUDIODEV")) ||
	    ask_pulse_server() != pulse_server::pipewire)
		return false;
	take_alsa_route(route);
	return true;
}

// Where alsa does not start there (no ALSA pulse device: libasound2-plugins
// missing), SDL's own choice, as if the layer had never named it.
void leave_alsa_route(sound_route &route)
{
	if (!route.through_alsa)
		return;
	unsetenv("SDL_AUDIODRIVER");
	unsetenv("AUDIODEV");
	route.through_alsa = false;
}

} // namespace

void take_alsa_route(sound_route &route)
{
	setenv("SDL_AUDIODRIVER", "alsa", 1);
	setenv("AUDIODEV", "pulse", 1);
	route.through_alsa = true;
}

pulse_server ask_pulse_server()
{
	pulse_connection c;
	// Stays none unless the server answers.
	pulse_server server = pulse_server::none;
	if (c.connected)
		c.answer(c.pa.context_get_server_info(c.context, note_server, &server),
			 [&] { return server != pulse_server::none; });
	return server;
}

long long server_holds_us()
{
	pulse_connection c;
	held_streams h{ &c.pa };
	if (!c.connected ||
	    !c.answer(c.pa.context_get_sink_input_info_list(c.context, note_stream, &h),
		      [&] { return h.done; }))
		return -1;
	return h.most_us;
}

long long asked_latency_us()
{
	const char *msec = getenv("PULSE_LATENCY_MSEC");
	if (!msec || !*msec)
		return -1;
	char *end = nullptr;
	errno = 0;
	const long value = strtol(msec, &end, 10);
	// libpulse itself takes only a whole number of milliseconds; an hour
	// is past any that plays.
	if (errno || *end || value <= 0 || value > 3600000L)
		return -1;
	return static_cast<long long>(value) * 1000;
}

bool alsa_route_applies(bool classic, const char *driver, const char *audiodev)
{
	// A device chosen in AUDIODEV, which SDL's drivers read, is left to them.
	return classic && !(driver && *driver) && !audiodev;
}

namespace {

// The value of one property in libpulse's list of them (PULSE_PROP), as
// libpulse itself reads the list; empty where it has none.
std::string listed_pulse_property(const char *key)
{
	const char *list = getenv("PULSE_PROP");
	if (!list || !strstr(list, key))
		return {};
	void *library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
	if (!library)
		return {};
	decltype(pa_proplist_from_string) *from_string = nullptr;
	decltype(pa_proplist_gets) *gets = nullptr;
	decltype(pa_proplist_free) *free_list = nullptr;
	std::string value;
	if (bind(library, "pa_proplist_from_string", from_string) &&
	    bind(library, "pa_proplist_gets", gets) &&
	    bind(library, "pa_proplist_free", free_list)) {
		if (pa_proplist *props = from_string(list)) {
			if (const char *v = gets(props, key))
				value = v;
			free_list(props);
		}
	}
	dlclose(library);
	return value;
}

} // namespace

// The desktop entry's name and icon, under which a sound server lists the
// clock's stream, for every driver that names one: SDL 2's (under
// sdl12-compat) through its hint, classic SDL's pulse driver and ALSA's
// pulse device, which name it after the binary, through libpulse's own
// variables that replace what a program says, and PipeWire's. A name or an
// icon that the user gives in SDL's or the sound library's own variables is
// theirs to give: then the layer gives none, but for libpulse's variables
// that only add a property where the program gives none (PULSE_PROP_key and
// the list PULSE_PROP), and on classic SDL, which reads none of SDL 2's,
// SDL 2's: the drivers name their streams themselves, so the layer makes
// the user's name replace theirs.
void name_the_sound_stream()
{
	const char *overrides = getenv("PULSE_PROP_OVERRIDE");
	for (const char *key : { "application.name", "application.icon_name" }) {
		char one[64], one_override[64];
		snprintf(one, sizeof one, "PULSE_PROP_%s", key);
		snprintf(one_override, sizeof one_override, "PULSE_PROP_OVERRIDE_%s", key);
		if (getenv(one_override) || (overrides && strstr(overrides, key)))
			continue;
		const char *given = getenv(one);
		std::string users = given ? given : listed_pulse_property(key);
		const bool name = strcmp(key, "application.name") == 0;
		for (const char *sdl : { "SDL_AUDIO_DEVICE_APP_NAME", "SDL_APP_NAME" }) {
			const char *sdls = getenv(sdl);
			if (users.empty() && name && classic_sdl() && sdls)
				users = sdls;
		}
		if (!users.empty())
			setenv(one_override, users.c_str(), 1);
	}
	const auto pulse_gives = [](const char *key) {
		const char *props = getenv("PULSE_PROP");
		const char *override = getenv("PULSE_PROP_OVERRIDE");
		char one[64], one_override[64];
		snprintf(one, sizeof one, "PULSE_PROP_%s", key);
		snprintf(one_override, sizeof one_override, "PULSE_PROP_OVERRIDE_%s", key);
		return getenv(one) || getenv(one_override) || (props && strstr(props, key)) ||
		       (override && strstr(override, key));
	};
	const char *pipewire = getenv("PIPEWIRE_PROPS");
	if (!getenv("SDL_AUDIO_DEVICE_APP_NAME") && !getenv("SDL_APP_NAME") &&
	    !pulse_gives("application.name") &&
	    !(pipewire && strstr(pipewire, "application.name"))) {
		setenv("SDL_AUDIO_DEVICE_APP_NAME", "Quorin Timer", 1);
		setenv("PULSE_PROP_OVERRIDE_application.name", "Quorin Timer", 1);
	}
	if (!pulse_gives("application.icon_name"))
		setenv("PULSE_PROP_OVERRIDE_application.icon_name", "quorin-timer", 1);
	if (!pipewire)
		setenv("PIPEWIRE_PROPS", "{ application.icon-name = quorin-timer }", 1);
}

void choose_route(sound_route &route)
{
	if (route.chosen)
		return;
	route.chosen = true;
	// SDL 2 connects to the sound server when its audio starts, under the
	// name it has then, and keeps that connection.
	name_the_sound_stream();
	// Classic SDL's pulse driver waits for room for a whole mixing buffer,
	// so it asks the server for requests of that size; libpulse replaces
	// its buffer attributes with its own under PULSE_LATENCY_MSEC, and on a
	// sink of fixed latency the room may never come: no ring is heard, and
	// the close that waits for SDL's audio thread, and the clock with it,
	// hangs. Its streams keep SDL's attributes.
	if (classic_sdl())
		unsetenv("PULSE_LATENCY_MSEC");
	const char *driver = getenv("SDL_AUDIODRIVER");
	route.user_driver = driver ? driver : "";
	alsa_for_pipewire(route);
}

// A driver named in SDL_AUDIODRIVER that does not start (this SDL has none
// of that name, as classic SDL has no pipewire driver, or it finds nothing
// to drive) is set aside, and SDL chooses among its own as when none is
// named (on PipeWire, alsa first; see above): a clock should ring wherever
// it can. One that starts is kept, and its device opens or the layer fails.
bool start_audio(sound_route &route, std::string &error)
{
	// Chosen here only where SDL's audio started before (the tests'):
	// then it starts again on the route.
	const bool late = !route.chosen;
	choose_route(route);
	if (route.through_alsa && (late || !driver_running()) && !start_driver())
		leave_alsa_route(route);
	if (driver_running() || start_driver())
		return true;
	const char *named = getenv("SDL_AUDIODRIVER");
	if (named && *named && route.set_aside.empty()) {
		route.set_aside = std::string("SDL_AUDIODRIVER=") + named + ": " +
				  (*SDL_GetError() ? SDL_GetError() : "it does not start");
		// For good: classic SDL starts its driver again at every open.
		unsetenv("SDL_AUDIODRIVER");
		if (alsa_for_pipewire(route) && start_driver())
			return true;
		leave_alsa_route(route);
		if (start_driver())
			return true;
	}
	error = open_error(route, SDL_GetError());
	return false;
}

std::string open_error(const sound_route &route, const char *why)
{
	const std::string reason = why && *why ? why : "no reason given";
	if (!route.set_aside.empty())
		return "cannot open the audio device: " + route.set_aside +
		       "; nor with the other drivers: " + reason;
	if (!route.user_driver.empty())
		return "cannot open the audio device: SDL_AUDIODRIVER=" + route.user_driver + ": " +
		       reason;
	return "cannot open the audio device: " + reason;
}
