// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// End-to-end harness: the case's own window manager and sound server.
#include "harness_internal.h"

#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace e2e {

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
	// openbox manages windows some 60 ms after its start; allowed 10 s.
	bool ended = false;
	const bool framed = poll_until(
		patience(milliseconds(10000)),
		[&] {
			Window root, parent = 0, *children = nullptr;
			unsigned int n;
			if (XQueryTree(d, probe, &root, &parent, &children, &n) && children)
				XFree(children);
			if (parent && parent != DefaultRootWindow(d))
				return true;
			ended = waitpid(window_manager_, nullptr, WNOHANG) != 0;
			return ended;
		},
		milliseconds(10));
	// Reaped: no longer one to end.
	if (ended)
		window_manager_ = -1;
	ASSERT_FALSE(ended) << "the window manager ended: " << read_file(scratch("wm.log"));
	ASSERT_TRUE(framed) << "the window manager did not take a window in";
	XDestroyWindow(d, probe);
	XSync(d, False);
}

void session::focus_other_window()
{
	ASSERT_GT(window_manager_, 0) << "focus needs the window manager";
	Display *d = display_of(dpy_);
	if (!other_window_) {
		// In the far corner: the manager places the clock at the top left.
		const int w = 60, h = 60, x = 640 - w - 10, y = 480 - h - 10;
		Window win =
			XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, 0xffffff);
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
	// Asked again while the manager has not taken the new window in yet: a
	// window is taken in and activated within tens of milliseconds; allowed 5 s.
	ASSERT_TRUE(poll_until(patience(milliseconds(5000)), [&] {
		if (root_window_property("_NET_ACTIVE_WINDOW") == other_window_)
			return true;
		run_tool({ QUORIN_E2E_WMCTRL, "-i", "-a", id }, x_env());
		return false;
	})) << "the window manager did not activate the other window";
}

bool session::clock_active()
{
	return window_ && root_window_property("_NET_ACTIVE_WINDOW") == window_;
}

void session::close_through_window_manager()
{
	ASSERT_GT(window_manager_, 0) << "no window manager";
	ASSERT_NE(window_, 0u) << "no window to close";
	char id[32];
	snprintf(id, sizeof id, "0x%lx", window_);
	ASSERT_EQ(run_tool({ QUORIN_E2E_WMCTRL, "-i", "-c", id }, x_env()), 0)
		<< read_file(scratch("tools.log"));
}

std::string session::pulse_socket() const
{
	return pipewire_.empty() ? scratch("pulse/native") : scratch("pw/runtime/pulse/native");
}

std::vector<std::string> session::sound_env() const
{
	return { "PULSE_SERVER=unix:" + pulse_socket(),
		 "PULSE_CLIENTCONFIG=" + scratch("pulse/client.conf"), "HOME=" + scratch_,
		 "PATH=/usr/bin:/bin", "LC_ALL=C" };
}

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
	const std::string format = "sink_name=quorin rate=44100 format=s16le channels=2";
	const std::string sink = sound_card_ ? "module-pipe-sink file=" + home + "/card " + format
					     : "module-null-sink " + format;
	sound_server_ =
		launch({ QUORIN_E2E_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1",
			 "--use-pid-file=no", "--realtime=no", "--high-priority=no",
			 "--no-cpu-limit", "--log-target=stderr", "-L", sink, "-L",
			 "module-native-protocol-unix auth-anonymous=1 socket=" + home + "/native",
			 "-L", "module-suspend-on-idle" },
		       env, scratch("pulse.log"));
	ASSERT_GT(sound_server_, 0);
	// The server answers some 40 ms after its start; allowed 10 s.
	bool ended = false;
	const bool answers = poll_until(patience(milliseconds(10000)), [&] {
		if (!pactl("info").empty())
			return true;
		ended = waitpid(sound_server_, nullptr, WNOHANG) != 0;
		return ended;
	});
	// Reaped: no longer one to end.
	if (ended)
		sound_server_ = -1;
	ASSERT_FALSE(ended) << "the sound server ended: " << read_file(scratch("pulse.log"));
	ASSERT_TRUE(answers) << "the sound server did not answer";
	// The sink made its pipe before the server answered.
	if (sound_card_ && card_ < 0) {
		card_ = launch({ QUORIN_E2E_CARD, home + "/card" }, {}, scratch("card.log"));
		ASSERT_GT(card_, 0);
	}
}

void session::use_sound_server(bool through_a_card)
{
	sound_card_ = through_a_card;
	start_sound_server();
	env_["SDL_AUDIODRIVER"] = "pulse";
	env_["PULSE_SERVER"] = "unix:" + scratch("pulse/native");
	env_["PULSE_CLIENTCONFIG"] = scratch("pulse/client.conf");
	env_.erase("SDL_DISKAUDIOFILE");
}

pid_t session::launch_pipewire_part(const char *program, const std::vector<std::string> &env)
{
	const pid_t pid = launch({ program }, env, scratch("pipewire.log"));
	if (pid > 0)
		pipewire_.push_back(pid);
	return pid;
}

void session::use_pipewire()
{
	ASSERT_TRUE(pipewire_.empty()) << "PipeWire is already running";
	ASSERT_EQ(sound_server_, -1) << "a PulseAudio server is already running";
	const std::string home = scratch("pw");
	for (const char *dir : { "", "/runtime", "/state", "/config/pipewire/pipewire.conf.d" }) {
		fs::create_directories(home + dir);
		fs::permissions(home + dir, fs::perms::owner_all);
	}
	// The graph runs at the rate the clock plays and the recorder reads, so
	// that nothing is resampled on the way.
	write_file(home + "/config/pipewire/pipewire.conf.d/rate.conf",
		   "context.properties = {\n"
		   "    default.clock.rate = 44100\n"
		   "    default.clock.allowed-rates = [ 44100 ]\n"
		   "}\n");
	write_file(home + "/client.conf", "autospawn = no\n");
	const std::string bus = "unix:path=" + home + "/bus";
	const std::vector<std::string> env = {
		"HOME=" + home,
		"XDG_RUNTIME_DIR=" + home + "/runtime",
		"XDG_CONFIG_HOME=" + home + "/config",
		"XDG_STATE_HOME=" + home + "/state",
		"PULSE_CLIENTCONFIG=" + home + "/client.conf",
		"DBUS_SESSION_BUS_ADDRESS=" + bus,
		"PATH=/usr/bin:/bin",
		"LC_ALL=C",
	};
	// The bus's address is its own, on the command line.
	const pid_t dbus = launch({ QUORIN_E2E_DBUS_DAEMON, "--session", "--nofork", "--nopidfile",
				    "--address=" + bus },
				  env, scratch("pipewire.log"));
	ASSERT_GT(dbus, 0);
	pipewire_.push_back(dbus);
	// The bus answers within milliseconds; allowed 10 s.
	ASSERT_TRUE(poll_until(patience(milliseconds(10000)),
			       [&] { return fs::exists(home + "/bus"); }))
		<< "no session bus: " << read_file(scratch("pipewire.log"));
	ASSERT_GT(launch_pipewire_part(QUORIN_E2E_PIPEWIRE, env), 0);
	ASSERT_TRUE(poll_until(patience(milliseconds(10000)),
			       [&] { return fs::exists(home + "/runtime/pipewire-0"); }))
		<< "PipeWire did not start: " << read_file(scratch("pipewire.log"));
	ASSERT_GT(launch_pipewire_part(QUORIN_E2E_WIREPLUMBER, env), 0);
	// Its pulse server logs each stream it creates and the format it gets,
	// which streams_created() reads: a watcher of the graph (pw-mon) or of
	// the server's events (pactl subscribe) learns a stream's format only by
	// asking after it appeared, and may ask too late for one that lives 20 ms.
	std::vector<std::string> pulse_env = env;
	pulse_env.push_back("PIPEWIRE_DEBUG=W,mod.protocol-pulse:I");
	pulse_env.push_back("PIPEWIRE_LOG=" + home + "/pulse-server.log");
	ASSERT_GT(launch_pipewire_part(QUORIN_E2E_PIPEWIRE_PULSE, pulse_env), 0);
	// Its pulse server answers some 100 ms after its start; allowed 10 s.
	ASSERT_TRUE(
		poll_until(patience(milliseconds(10000)), [&] { return !pactl("info").empty(); }))
		<< "PipeWire's pulse server did not answer: " << read_file(scratch("pipewire.log"));
	ASSERT_FALSE(pactl("load-module module-null-sink sink_name=quorin rate=44100 format=s16le "
			   "channels=2")
			     .empty())
		<< read_file(scratch("tools.log"));
	pactl("set-default-sink quorin");
	// The session manager takes the default sink a moment after it is set;
	// new streams then go to it.
	ASSERT_TRUE(poll_until(patience(milliseconds(10000)), [&] {
		return pactl("info").find("Default Sink: quorin") != std::string::npos;
	})) << pactl("info");
	env_.erase("SDL_AUDIODRIVER");
	env_.erase("SDL_DISKAUDIOFILE");
	env_["PULSE_SERVER"] = "unix:" + pulse_socket();
	env_["PULSE_CLIENTCONFIG"] = home + "/client.conf";
	env_["XDG_RUNTIME_DIR"] = home + "/runtime";
}

std::vector<session::created_stream> session::streams_created()
{
	std::vector<created_stream> out;
	if (pipewire_.empty()) {
		ADD_FAILURE() << "no PipeWire";
		return out;
	}
	// The server handles its clients' requests in turn and logs each as it
	// handles it: once a client of a name of its own has been logged,
	// everything handled before is there too.
	const std::string mark = "quorin-e2e-mark-" + std::to_string(++log_marks_);
	const std::string path = scratch("pw/pulse-server.log");
	std::string log;
	pactl("--client-name=" + mark + " info");
	// Logged within milliseconds; allowed 5 s.
	if (!poll_until(patience(milliseconds(5000)), [&] {
		    log = read_file(path);
		    return log.find("[" + mark + "] SET_CLIENT_NAME") != std::string::npos;
	    })) {
		ADD_FAILURE() << "the pulse server's log (" << path << ") does not show " << mark
			      << "'s connection";
		return out;
	}
	// "... do_create_playback_stream()] [NAME] CREATE_PLAYBACK_STREAM tag:..."
	// and, once the graph has given the stream its format,
	// "... stream_param_changed()] [NAME] got format:U8 rate:11025 channels:1";
	// a recording stream gets its format logged the same way. Each format
	// goes to the client's latest stream that has none.
	struct logged {
		created_stream stream;
		bool playback;
	};
	std::vector<logged> streams;
	for (const std::string &line : split(log, '\n')) {
		const size_t open = line.find("()] [");
		const size_t close = open == std::string::npos ? open : line.find("] ", open + 5);
		if (close == std::string::npos)
			continue;
		const std::string client = line.substr(open + 5, close - open - 5);
		const std::string what = line.substr(close + 2);
		const bool playback = what.rfind("CREATE_PLAYBACK_STREAM ", 0) == 0;
		if (playback || what.rfind("CREATE_RECORD_STREAM ", 0) == 0) {
			streams.push_back({ { client, "", 0, 0 }, playback });
			continue;
		}
		char format[32];
		int rate, channels;
		if (sscanf(what.c_str(), "got format:%31s rate:%d channels:%d", format, &rate,
			   &channels) != 3)
			continue;
		for (auto s = streams.rbegin(); s != streams.rend(); ++s)
			if (s->stream.client == client && s->stream.format.empty()) {
				s->stream.format = format;
				s->stream.rate = rate;
				s->stream.channels = channels;
				break;
			}
	}
	for (const logged &s : streams)
		if (s.playback)
			out.push_back(s.stream);
	return out;
}

void session::play_steady_stream(int16_t level)
{
	ASSERT_EQ(steady_stream_, -1) << "a steady stream already plays";
	// Ten minutes, more than any case lasts.
	const std::string file = scratch("steady.raw");
	{
		std::vector<int16_t> frames(static_cast<size_t>(44100) * 2 * 600, level);
		write_file(file, std::string(reinterpret_cast<const char *>(frames.data()),
					     frames.size() * sizeof frames[0]));
	}
	const int before = playback_streams();
	steady_stream_ = launch({ QUORIN_E2E_PACAT, "--playback", "--device=quorin", "--raw",
				  "--rate=44100", "--format=s16le", "--channels=2", file },
				sound_env(), scratch("pacat.log"));
	ASSERT_GT(steady_stream_, 0);
	ASSERT_TRUE(streams_become(before + 1, milliseconds(5000)))
		<< "the steady stream does not play: " << read_file(scratch("pacat.log"));
}

namespace {

// pactl's long listing: blocks that begin "<kind> #n", their properties as
// lines "key = \"value\"", and a block's client as "Client: n" (kept as
// "client"). Each block's number as "index".
std::vector<std::map<std::string, std::string>> blocks(const std::string &listing,
						       const std::string &kind)
{
	std::vector<std::map<std::string, std::string>> out;
	for (const std::string &line : split(listing, '\n')) {
		if (line.rfind(kind + " #", 0) == 0) {
			out.push_back({ { "index", line.substr(kind.size() + 2) } });
			continue;
		}
		if (out.empty())
			continue;
		const size_t key = line.find_first_not_of(" \t");
		if (key == std::string::npos)
			continue;
		if (line.compare(key, 8, "Client: ") == 0) {
			out.back()["client"] = line.substr(key + 8);
			continue;
		}
		const size_t eq = line.find(" = \"");
		if (eq != std::string::npos && line.back() == '"')
			out.back()[line.substr(key, eq - key)] =
				line.substr(eq + 4, line.size() - eq - 5);
	}
	return out;
}

} // namespace

std::vector<std::map<std::string, std::string>> session::program_streams()
{
	// A stream of PipeWire's own carries the process ID on its client only.
	const std::string pid = std::to_string(pid_);
	std::vector<std::string> clients;
	for (auto &client : blocks(pactl("list clients"), "Client"))
		if (client["application.process.id"] == pid)
			clients.push_back(client["index"]);
	std::vector<std::map<std::string, std::string>> streams;
	for (auto &stream : blocks(pactl("list sink-inputs"), "Sink Input"))
		if (stream["application.process.id"] == pid ||
		    std::find(clients.begin(), clients.end(), stream["client"]) != clients.end())
			streams.push_back(stream);
	return streams;
}

std::vector<std::map<std::string, std::string>> session::wait_program_streams(milliseconds timeout)
{
	std::vector<std::map<std::string, std::string>> streams;
	poll_until(
		patience(timeout), [&] { return !(streams = program_streams()).empty(); },
		milliseconds(50));
	return streams;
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
	start_sound_server();
}

void session::pause_sound_server()
{
	ASSERT_GT(sound_server_, 0) << "no sound server";
	kill(sound_server_, SIGSTOP);
}

void session::resume_sound_server()
{
	ASSERT_GT(sound_server_, 0) << "no sound server";
	kill(sound_server_, SIGCONT);
}

std::string session::sink_state()
{
	// index, name, driver, sample format, state
	for (const std::string &line : split(pactl("list short sinks"), '\n')) {
		std::vector<std::string> f = split(line, '\t');
		if (f.size() >= 5 && f[1] == "quorin")
			return f[4];
	}
	return "";
}

int session::playback_streams()
{
	// One call of pactl, as the cases poll this while a ring plays: its
	// status tells a server that does not answer from one without streams.
	std::string listing;
	if (run_tool({ QUORIN_E2E_PACTL, "list", "short", "sink-inputs" }, sound_env(), &listing) !=
	    0)
		return -1;
	int n = 0;
	for (const std::string &line : split(listing, '\n'))
		n += !line.empty();
	return n;
}

::testing::AssertionResult session::streams_become(int n, milliseconds timeout)
{
	if (poll_until(
		    patience(timeout), [&] { return playback_streams() == n; }, milliseconds(50)))
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure()
	       << playback_streams() << " playback streams, not " << n;
}

} // namespace e2e
