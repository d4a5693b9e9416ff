#!/bin/bash
# Benchmarks of the clock beside the bare loop (bench/ref_loop.cpp) and two
# desktop clocks, on classic SDL 1.2 and on sdl12-compat, all on one private X
# server in one run:
#   1. instructions per frame (callgrind, frozen wall clock), clock and bare loop;
#   2. steady CPU and resident memory, every program started together;
#   3. exec to the first frame on screen, several starts;
#   4. resident memory after 1,000 and 10,000 hurried frames;
#   5. instructions from exec to the first frame, by call;
#   6. between rings on a desktop of its own: each program with an X server and
#      a sound server of its own, the costs of all three, the server's streams;
#   7. the ring's lateness, as the sound server's recording hears it.
# Saves the raw figures in bench/results/ (see bench/report.py for the files),
# then prints the tables of docs/performance.md from them.
#
# Usage:  bash bench/run.sh        (after the build in build/)
#   BUILD=dir          build directory (default build)
#   BENCH_RESULTS=dir  where the figures go (default bench/results)
#   BENCH_SECONDS=n    length of the steady CPU window (default 60)
#   BENCH_WARMUP=n     seconds before that window opens (default 5)
#   BENCH_STARTS=n     starts timed per program (default 10)
#   BENCH_LIBS="..."   libraries to run on: classic and/or sdl12-compat (default both)
#   BENCH_RINGS=n      rings timed per program (default 3)
#   BENCH_BEFORE=dir   the build directory of an earlier version, measured beside
#                      this one in items 2, 3, 6 and 7 as "before"
#   BENCH_KEEP=1       keep the work directory (callgrind files, logs) and say where
#
# Needs valgrind, Xvfb, x11-apps (xclock, oclock), libfaketime, pulseaudio,
# pulseaudio-utils (pactl, parec), xdotool and python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build}
results=${BENCH_RESULTS:-bench/results}
seconds=${BENCH_SECONDS:-60}
warmup=${BENCH_WARMUP:-5}
starts=${BENCH_STARTS:-10}
rings=${BENCH_RINGS:-3}
before=${BENCH_BEFORE:+$BENCH_BEFORE/quorin-timer}
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
compat_dir=/usr/lib/$multiarch/sdl12-compat
faketime_lib=
# The thread-safe build first: the audio thread reads the clock too.
for f in /usr/lib/$multiarch/faketime/libfaketimeMT.so.1 /usr/lib/$multiarch/faketime/libfaketime.so.1; do
	[ -e "$f" ] && { faketime_lib=$f; break; }
done

program=$build/quorin-timer
ref=$build/bench/ref_loop
case $build in
/*) shim=$build/bench/libframe_shim.so ;;
*) shim=$root/$build/bench/libframe_shim.so ;;
esac
probe=$build/bench/first_frame

say() { echo "bench: $*" >&2; }
die() { say "$*"; exit 1; }

for f in "$program" "$ref" "$shim" "$probe"; do
	[ -e "$f" ] || die "missing $f: build first (cmake --build $build)"
done
for t in valgrind callgrind_annotate Xvfb xclock oclock python3 pulseaudio pactl parec xdotool; do
	command -v "$t" >/dev/null ||
		die "missing $t (packages: valgrind xvfb x11-apps python3 pulseaudio pulseaudio-utils xdotool)"
done
[ -z "$before" ] || [ -x "$before" ] || die "BENCH_BEFORE: no $before"
[ -n "$faketime_lib" ] || die "missing libfaketime (package: libfaketime)"

libs=${BENCH_LIBS:-classic sdl12-compat}
if [[ " $libs " == *" sdl12-compat "* && ! -e $compat_dir/libSDL-1.2.so.0 ]]; then
	say "no sdl12-compat in $compat_dir: classic SDL only"
	libs=${libs//sdl12-compat/}
fi
read -r -a lib_list <<<"$libs"
libs=${lib_list[*]} # one space between names

work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/quorin-bench.XXXXXX")" && pwd)
pids=()
xvfb_pid=
# Kills what this script started and has not reaped: its own children (the
# programs, and the subshells of the callgrind runs together with theirs).
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
	local p c
	for p in "${pids[@]}"; do
		ours "$p" || continue
		for c in $(ps -o pid= --ppid "$p" 2>/dev/null); do
			kill -KILL "$c" 2>/dev/null || true
		done
		kill -KILL "$p" 2>/dev/null || true
	done
	if [ -n "$xvfb_pid" ] && ours "$xvfb_pid"; then
		kill "$xvfb_pid" 2>/dev/null || true
	fi
	if [ "${BENCH_KEEP:-}" = 1 ]; then
		say "work files kept in $work"
	else
		rm -rf "$work"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

###########################################################################
# The figures: tsv NAME FIELD... appends one tab-separated line to NAME.tsv;
# the first line of each file names its columns.

mkdir -p "$results/callgrind"
rm -f "$results"/*.tsv "$results"/callgrind/*.txt
tsv() {
	local name=$1 IFS=$'\t'
	shift
	echo "$*" >>"$results/$name.tsv"
}
loadavg() { cut -d ' ' -f 1 /proc/loadavg; }

lib_name() {
	case $1 in
	classic) echo "SDL $(pkg-config --modversion sdl 2>/dev/null || echo 1.2) (classic)" ;;
	sdl12-compat)
		echo "sdl12-compat $(dpkg-query -W -f='${Version}' libsdl1.2-compat 2>/dev/null | sed 's/-.*//')" \
			"over SDL2 $(dpkg-query -W -f='${Version}' libsdl2-2.0-0 2>/dev/null | sed 's/+.*//;s/-.*//')"
		;;
	esac
}
tsv run key value
tsv run date "$(date -u '+%Y-%m-%d %H:%M UTC')"
tsv run cores "$(nproc)"
tsv run cpu "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
tsv run kernel "$(uname -r)"
# shellcheck disable=SC1091 # the running system's own file
tsv run os "$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME")"
tsv run libs "$libs"
for lib in $libs; do
	tsv run "lib.$lib" "$(lib_name "$lib")"
done
tsv run sdl_ttf "$(pkg-config --modversion SDL_ttf 2>/dev/null)"
tsv run sdl_mixer "$(pkg-config --modversion SDL_mixer 2>/dev/null)"
tsv run seconds "$seconds"
tsv run warmup "$warmup"
tsv run starts "$starts"
tsv run clk_tck "$(getconf CLK_TCK)"
tsv run rings "$rings"
if [ -n "$before" ]; then
	# What the earlier build was built from, as its build directory remembers it.
	src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BENCH_BEFORE/CMakeCache.txt" 2>/dev/null)
	tsv run before "$(git -C "${src:-.}" log -1 --format='%h %s' 2>/dev/null || echo "?")"
fi
tsv run load_start "$(loadavg)"

# -noreset: without it the server resets when its last client leaves, and SDL's
# probing connection at start-up is sometimes that last client.
Xvfb -displayfd 3 -screen 0 2560x1600x24 -br -noreset -nolisten tcp \
	3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
	[ -s "$work/display" ] && break
	sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb did not start"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
unset XMODIFIERS XCOMPOSEFILE SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION LD_PRELOAD

###########################################################################
# The programs, by short name.

# On sdl12-compat the bare loop runs twice more: with the mixer open, and with
# its window drawn without OpenGL (SDL 2's software renderer and X's own framebuffer).
peers() { # lib
	echo "quorin ref mixer"
	[ "$1" = sdl12-compat ] && echo soft
	return 0
}
command_of() { # who -> the array cmd, and cmd_env for launch to set
	cmd_env=()
	case $1 in
	quorin) cmd=("$program") ;;
	before) cmd=("$before") ;;
	ref) cmd=("$ref") ;;
	mixer) cmd=("$ref" --mixer) ;;
	soft)
		cmd=("$ref")
		cmd_env=(SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0)
		;;
	esac
}

# Every window gets a place of its own on the 2560 x 1600 screen, so that no
# window covers another and makes it redraw.
slot=0
next_place() {
	place_x=$((slot % 8 * 310 + 5)) place_y=$((slot / 8 % 5 * 310 + 5))
	slot=$((slot + 1))
}

# launch LIB CMD...: becomes CMD on LIB's SDL 1.2 with the settings of cmd_env,
# its window at the place last taken with next_place. Only ever in a subshell
# ("launch ... &" or "( launch ... )"), so that $! is the program's own pid;
# command_of and next_place come first, outside it.
cmd_env=()
launch() {
	local lib=$1 e
	shift
	for e in "${cmd_env[@]}"; do
		export "${e?}"
	done
	export SDL_VIDEO_WINDOW_POS="$place_x,$place_y"
	if [ "$lib" = sdl12-compat ]; then
		export LD_LIBRARY_PATH=$compat_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
	fi
	exec "$@"
}

# frozen launch ...: the same under a frozen wall clock, so that every frame
# draws the same rows; PRELOAD names a library to preload beside libfaketime.
frozen() {
	export TZ=UTC LD_PRELOAD="${PRELOAD:+$PRELOAD:}$faketime_lib" \
		FAKETIME="2024-05-14 00:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1
	"$@"
}

# Until the window of process pid shows its first frame, at most seconds.
wait_window() { # pid seconds
	"$probe" --wait "$1" "$2" 2>/dev/null
}

stop() { # pid
	kill -TERM "$1" 2>/dev/null || true
	local i
	for i in $(seq 100); do
		kill -0 "$1" 2>/dev/null || break
		sleep 0.1
	done
	kill -KILL "$1" 2>/dev/null || true
	wait "$1" 2>/dev/null || true
}

now() { date +%s.%N; }

# Saves a callgrind run: the main thread's costs by call as callgrind_annotate
# gives them (trimmed: bench/report.py --trim), and a line of callgrind.tsv.
save_callgrind() { # run lib who main-thread-file seconds
	local run=$1 lib=$2 who=$3 main=$4 f n=0 other=0 t
	[ -s "$main" ] || { say "$run of $who on $lib: no callgrind output"; return 0; }
	for f in "${main%-01}"-[0-9]*; do
		t=$(awk '/^summary:/ { print $2; exit }' "$f")
		n=$((n + 1))
		[ "$f" = "$main" ] || other=$((other + ${t:-0}))
	done
	tsv callgrind "$run" "$lib" "$who" "$5" "$n" "$(awk '/^summary:/ { print $2; exit }' "$main")" "$other"
	# From the work directory: callgrind_annotate shortens the names of source files
	# under its working directory, but not those of the called functions, which
	# then no longer match.
	(cd "$work" && callgrind_annotate --inclusive=yes --tree=calling --threshold=100 \
		--auto=no --show-percs=no "$main") |
		python3 bench/report.py --trim >"$results/callgrind/$run.$lib.$who.txt"
}
tsv callgrind run lib who seconds threads main_instructions other_instructions

# start_x DIR: an X server of its own; sets x_pid and x_display.
start_x() {
	Xvfb -displayfd 3 -screen 0 640x480x24 -br -noreset -nolisten tcp \
		3>"$1/display" 2>"$1/xvfb.log" &
	x_pid=$!
	pids+=("$x_pid")
	for _ in $(seq 100); do
		[ -s "$1/display" ] && break
		sleep 0.1
	done
	[ -s "$1/display" ] || die "the X server in $1 did not start"
	x_display=:$(cat "$1/display")
}

# pa DIR ARGS...: pactl on the sound server whose files are in DIR.
pa() {
	local home=$1
	shift
	PULSE_SERVER=unix:$home/native PULSE_CLIENTCONFIG=$home/client.conf HOME=$home \
		pactl "$@" 2>/dev/null
}

# start_pulse DIR: a sound server of its own, as a desktop has one: a null sink
# in the format the programs play, suspended while idle; sets pulse_pid.
start_pulse() {
	local home=$1 d
	for d in "" /runtime /state /config; do
		mkdir -p "$home$d"
		chmod 700 "$home$d"
	done
	# No client may start a server of its own.
	echo "autospawn = no" >"$home/client.conf"
	env -i HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" \
		XDG_STATE_HOME="$home/state" PULSE_RUNTIME_PATH="$home/runtime" \
		PULSE_STATE_PATH="$home/state" PULSE_CLIENTCONFIG="$home/client.conf" \
		DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" PATH=/usr/bin:/bin LC_ALL=C \
		pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no \
		--high-priority=no --no-cpu-limit --log-target=stderr \
		-L "module-null-sink sink_name=bench rate=44100 format=s16le channels=2" \
		-L "module-native-protocol-unix auth-anonymous=1 socket=$home/native" \
		-L module-suspend-on-idle 2>"$home/pulse.log" &
	pulse_pid=$!
	pids+=("$pulse_pid")
	for _ in $(seq 100); do
		pa "$home" info >/dev/null && return 0
		sleep 0.1
	done
	die "the sound server in $home did not answer"
}
sink_state() { pa "$1" list short sinks | awk -F'\t' '$2 == "bench" { print $5 }'; }
streams() { pa "$1" list short sink-inputs | awk 'NF { n++ } END { print n + 0 }'; }
# The settings that send a program's sound to the server in DIR.
pulse_env() { echo "SDL_AUDIODRIVER=pulse PULSE_SERVER=unix:$1/native PULSE_CLIENTCONFIG=$1/client.conf"; }

# Warm the page cache and any shader cache once, so that no first start is special.
say "warming up"
for lib in $libs; do
	for who in quorin ref; do
		command_of "$who"
		next_place
		launch "$lib" "${cmd[@]}" >/dev/null 2>&1 &
		p=$!
		pids+=("$p")
		wait_window "$p" 30 || true
		stop "$p"
	done
done

###########################################################################
# 1. Instructions per frame: two runs of different lengths under callgrind,
# timed from the first frame on screen.
say "1/7 instructions per frame (callgrind)"
# Seconds after the first frame at which the short and the long run end.
declare -A length_of=([short]=3 [long]=9)
cg_run() { # tag lib length cmd...
	local tag=$1 lib=$2 length=$3
	shift 3
	local begin end p
	begin=$(now)
	frozen launch "$lib" valgrind --tool=callgrind --separate-threads=yes \
		--callgrind-out-file="$work/cg.$tag" "$@" >"$work/$tag.log" 2>&1 &
	p=$!
	if ! wait_window "$p" 300; then
		say "$tag: no first frame; see $work/$tag.log"
		stop "$p"
		return 1
	fi
	sleep "$length"
	stop "$p"
	end=$(now)
	awk -v a="$begin" -v b="$end" 'BEGIN { print b - a }' >"$work/$tag.seconds"
}
cg_pids=()
for lib in $libs; do
	for who in $(peers "$lib"); do
		command_of "$who"
		for length in short long; do
			next_place
			cg_run "frame.$length.$lib.$who" "$lib" "${length_of[$length]}" "${cmd[@]}" &
			cg_pids+=($!)
			pids+=($!)
		done
	done
done
for p in "${cg_pids[@]}"; do
	wait "$p" || true
done
for lib in $libs; do
	for who in $(peers "$lib"); do
		for length in short long; do
			tag=frame.$length.$lib.$who
			save_callgrind "frame.$length" "$lib" "$who" "$work/cg.$tag-01" \
				"$(cat "$work/$tag.seconds" 2>/dev/null || echo -)"
		done
	done
done

###########################################################################
# 2. Steady CPU and memory: every program started together.
say "2/7 steady CPU and memory over $seconds s (after $warmup s)"
declare -A cpu_pid
rows=()
for lib in $libs; do
	for who in $(peers "$lib") ${before:+before}; do
		command_of "$who"
		next_place
		launch "$lib" "${cmd[@]}" >/dev/null 2>&1 &
		cpu_pid["$who|$lib"]=$!
		rows+=("$who|$lib")
	done
done
next_place
xclock -digital -update 1 -geometry "+$place_x+$place_y" >/dev/null 2>&1 &
cpu_pid["xclock|-"]=$!
next_place
oclock -geometry "200x200+$place_x+$place_y" >/dev/null 2>&1 &
cpu_pid["oclock|-"]=$!
rows+=("xclock|-" "oclock|-")
for k in "${rows[@]}"; do
	pids+=("${cpu_pid[$k]}")
done
sleep "$warmup"

ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
sched_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
main_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
# Context switches of every thread: each is a wake-up or a preemption.
switches() {
	cat /proc/"$1"/task/*/status 2>/dev/null |
		awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }'
}
# Each thread of PID, a line each: its id, its name, its context switches so far.
thread_switches() {
	local t
	for t in /proc/"$1"/task/*; do
		printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
			"$(awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }' "$t/status")"
	done 2>/dev/null
}
# thread_wakeups PID BEFORE: NAME:SWITCHES for each thread since BEFORE (what
# thread_switches said then), the main thread first, joined by commas.
thread_wakeups() {
	{
		echo "$2"
		echo --
		thread_switches "$1"
	} | awk -v main="$1" '
		$0 == "--" { now = 1; next }
		!now { was[$1] = $3; next }
		{ t = $2 ":" ($3 - was[$1]); if ($1 == main) first = t; else rest = rest "," t }
		END { print first rest }'
}

declare -A t0 n0 m0 s0
for k in "${rows[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended before the CPU window"
	t0[$k]=$(ticks "$p") n0[$k]=$(sched_ns "$p") m0[$k]=$(main_ns "$p") s0[$k]=$(switches "$p")
done
w0=$(now)
sleep "$seconds"
w1=$(now)
wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.3f", b - a }')
tsv cpu who lib wall_s ticks sched_ns main_ns vmhwm_kb vmrss_kb rssanon_kb threads switches
for k in "${rows[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended during the CPU window"
	tsv cpu "${k%|*}" "${k#*|}" "$wall" $(($(ticks "$p") - ${t0[$k]})) \
		$(($(sched_ns "$p") - ${n0[$k]})) $(($(main_ns "$p") - ${m0[$k]})) \
		"$(status_kb "$p" VmHWM)" "$(status_kb "$p" VmRSS)" "$(status_kb "$p" RssAnon)" \
		"$(status_kb "$p" Threads)" $(($(switches "$p") - ${s0[$k]}))
done
for k in "${rows[@]}"; do
	stop "${cpu_pid[$k]}"
done

###########################################################################
# 3. Exec to the first frame on screen, the programs started in turn, the
# order reversed every other round so that neither side always goes first;
# with SDL's silent driver, and again with a sound server (SDL_AUDIODRIVER=pulse),
# where the clock opens and releases the device as it starts.
say "3/7 exec to first frame, $starts starts each, silent and with a sound server"
mkdir -p "$work/start.pulse"
start_pulse "$work/start.pulse"
start_pulse_pid=$pulse_pid
tsv start lib who driver round map_ms paint_ms
for i in $(seq "$starts"); do
	for driver in dummy pulse; do
		for lib in $libs; do
			order=$(peers "$lib" | tr ' ' '\n' | grep -v mixer)
			[ -n "$before" ] && order+=$'\nbefore'
			[ $((i % 2)) = 0 ] && order=$(echo "$order" | tac)
			for who in $order; do
				command_of "$who"
				if [ "$driver" = pulse ]; then
					read -r -a extra <<<"$(pulse_env "$work/start.pulse")"
					cmd_env+=("${extra[@]}")
				fi
				slot=0
				next_place
				if times=$( (launch "$lib" "$probe" "${cmd[@]}") 2>>"$work/probe.log" </dev/null); then
					read -r map paint <<<"$times"
					tsv start "$lib" "$who" "$driver" "$i" "$map" "$paint"
				else
					say "start $i of $who on $lib ($driver): no first frame"
				fi
			done
		done
	done
done
stop "$start_pulse_pid"

###########################################################################
# 4. Resident memory after 1,000 and 10,000 frames, SDL_Delay cut short after
# two seconds at the normal pace.
say "4/7 memory after 1,000 and 10,000 frames"
mem_pids=()
for lib in $libs; do
	for who in quorin ref mixer; do
		command_of "$who"
		rm -f "$work/frames.$lib.$who"
		next_place
		PRELOAD=$shim BENCH_SETTLE_MS=2000 BENCH_FRAMES="1000 10000" \
			BENCH_LOG="$work/frames.$lib.$who" \
			frozen launch "$lib" "${cmd[@]}" >/dev/null 2>&1 &
		mem_pids+=($!)
		pids+=($!)
	done
done
# The preloaded counter ends each program after its last count; give up after 10 minutes.
for _ in $(seq 6000); do
	alive=0
	for p in "${mem_pids[@]}"; do
		kill -0 "$p" 2>/dev/null && alive=1
	done
	[ "$alive" = 0 ] && break
	sleep 0.1
done
for p in "${mem_pids[@]}"; do
	stop "$p"
done
tsv frames lib who frames vmrss_kb vmhwm_kb rssanon_kb
for lib in $libs; do
	for who in quorin ref mixer; do
		[ -e "$work/frames.$lib.$who" ] || continue
		while read -r frames rss hwm anon; do
			tsv frames "$lib" "$who" "$frames" "$rss" "$hwm" "$anon"
		done <"$work/frames.$lib.$who"
	done
done

###########################################################################
# 5. Instructions from exec to the end of the first SDL_Flip.
say "5/7 instructions to the first frame (callgrind)"
su_run() { # tag lib cmd...
	local tag=$1 lib=$2 p i
	shift 2
	launch "$lib" valgrind --tool=callgrind --separate-threads=yes --dump-after=SDL_Flip \
		--callgrind-out-file="$work/cg.$tag" "$@" >"$work/$tag.log" 2>&1 &
	p=$!
	for i in $(seq 3000); do
		[ -s "$work/cg.$tag.1-01" ] && break
		kill -0 "$p" 2>/dev/null || break
		sleep 0.1
	done
	sleep 0.5
	stop "$p"
}
su_pids=()
for lib in $libs; do
	for who in quorin ref; do
		command_of "$who"
		next_place
		su_run "start.$lib.$who" "$lib" "${cmd[@]}" &
		su_pids+=($!)
		pids+=($!)
	done
done
for p in "${su_pids[@]}"; do
	wait "$p" || true
done
for lib in $libs; do
	for who in quorin ref; do
		# The first dump: the main thread from its first instruction to the first frame.
		save_callgrind start "$lib" "$who" "$work/cg.start.$lib.$who.1-01" -
	done
done

###########################################################################
# 6. Between rings on a desktop of its own: each program with an X server and
# a sound server of its own, all started together, the alarm off; the CPU of
# all three over one window, the program's wake-ups and threads, and what the
# sound server holds for it. The clock plays through the server
# (SDL_AUDIODRIVER=pulse); the bare loop opens no sound, so its server is a
# server without a clock.
say "6/7 between rings, each program with an X server and a sound server of its own"

# The clock, the earlier build, and the bare loop drawn the way the clock draws.
desk_peers() { # lib
	echo quorin ${before:+before}
	if [ "$1" = sdl12-compat ]; then echo soft; else echo ref; fi
}
declare -A desk_dir desk_prog desk_x desk_pulse
desk=()
for lib in $libs; do
	for who in $(desk_peers "$lib"); do
		k="$who|$lib"
		dir=$work/desk.$lib.$who
		mkdir -p "$dir"
		start_x "$dir"
		start_pulse "$dir"
		command_of "$who"
		read -r -a extra <<<"$(pulse_env "$dir") DISPLAY=$x_display"
		cmd_env+=("${extra[@]}")
		place_x=5 place_y=5
		launch "$lib" "${cmd[@]}" >"$dir/program.log" 2>&1 &
		pids+=($!)
		desk+=("$k") desk_dir[$k]=$dir desk_prog[$k]=$! desk_x[$k]=$x_pid desk_pulse[$k]=$pulse_pid
	done
done
# The server suspends a sink after 5 s without a stream.
sleep $((warmup > 8 ? warmup : 8))
declare -A before_of
for k in "${desk[@]}"; do
	for p in "${desk_prog[$k]}" "${desk_x[$k]}" "${desk_pulse[$k]}"; do
		kill -0 "$p" 2>/dev/null || die "$k: a process ended before the window"
		before_of[$p]="$(ticks "$p") $(sched_ns "$p") $(switches "$p")"
	done
	before_of[$k]="$(sink_state "${desk_dir[$k]}") $(streams "${desk_dir[$k]}")"
	before_of[threads.$k]=$(thread_switches "${desk_prog[$k]}")
done
w0=$(now)
sleep "$seconds"
w1=$(now)
wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.3f", b - a }')
# used P: "ticks sched_ns switches" of process P over the window.
used() {
	local t n s
	read -r t n s <<<"${before_of[$1]}"
	echo "$(($(ticks "$1") - t)) $(($(sched_ns "$1") - n)) $(($(switches "$1") - s))"
}
tsv desktop who lib wall_s ticks sched_ns switches threads thread_switches x_ticks x_ns \
	server_ticks server_ns sink_start streams_start sink_end streams_end
for k in "${desk[@]}"; do
	p=${desk_prog[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended during the window"
	read -r pt pn ps <<<"$(used "$p")"
	read -r xt xn _ <<<"$(used "${desk_x[$k]}")"
	read -r st sn _ <<<"$(used "${desk_pulse[$k]}")"
	read -r sink0 streams0 <<<"${before_of[$k]}"
	tsv desktop "${k%|*}" "${k#*|}" "$wall" "$pt" "$pn" "$ps" "$(status_kb "$p" Threads)" \
		"$(thread_wakeups "$p" "${before_of[threads.$k]}")" "$xt" "$xn" "$st" "$sn" "$sink0" "$streams0" \
		"$(sink_state "${desk_dir[$k]}")" "$(streams "${desk_dir[$k]}")"
done
for k in "${desk[@]}"; do
	stop "${desk_prog[$k]}"
	stop "${desk_pulse[$k]}"
	stop "${desk_x[$k]}"
done

###########################################################################
# 7. The ring's lateness: the program started on a wall clock six seconds
# before the fast clock's midnight, its alarm (00:00 at start) switched on with
# a click, the sound server's sink recorded; the ring heard against the start
# of its due second.
say "7/7 the ring's lateness, $rings rings each"
# The fast clock's midnight falls at every even hour of local standard time.
due_fake=$(date -u -d '2024-05-14 14:00:00' +%s)
lead=6
read -r switch_x switch_y <<<"$("$probe" --switch)"
ring_once() { # lib who dir round -> the lateness in seconds, or -
	local lib=$1 who=$2 dir=$3 round=$4 start offset p heard
	start=$(date +%s)
	# Whole seconds, so that the due second begins on a whole second of real time.
	offset=$((due_fake - start - lead))
	PULSE_SERVER=unix:$dir/native PULSE_CLIENTCONFIG=$dir/client.conf HOME=$dir \
		parec --device=bench.monitor --raw --format=s16le --rate=44100 --channels=2 \
		--latency-msec=10 2>/dev/null |
		python3 bench/listen.py sound/PhoneRing.wav $((lead + 10)) >"$dir/heard.$round" &
	heard=$!
	if [ "$offset" -ge 0 ]; then offset=+$offset; fi
	command_of "$who"
	read -r -a extra <<<"$(pulse_env "$dir")"
	cmd_env+=("${extra[@]}" TZ=UTC LD_PRELOAD="$faketime_lib" FAKETIME_DONT_FAKE_MONOTONIC=1
		FAKETIME="$offset")
	launch "$lib" "${cmd[@]}" >"$dir/program.$round.log" 2>&1 &
	p=$!
	if wait_window "$p" 5; then
		xdotool mousemove $((place_x + switch_x)) $((place_y + switch_y)) click 1
	fi
	wait "$heard" || true
	stop "$p"
	awk -v h="$(cat "$dir/heard.$round")" -v due=$((start + lead)) \
		'BEGIN { if (h == "-") print "-"; else printf "%.4f\n", h - due }'
}
declare -A ring_pulse
for lib in $libs; do
	for who in quorin ${before:+before}; do
		mkdir -p "$work/ring.$lib.$who"
		start_pulse "$work/ring.$lib.$who"
		ring_pulse["$who|$lib"]=$pulse_pid
	done
done
tsv ring lib who round late_s
for r in $(seq "$rings"); do
	ring_pids=()
	slot=0
	for lib in $libs; do
		for who in quorin ${before:+before}; do
			next_place
			ring_once "$lib" "$who" "$work/ring.$lib.$who" "$r" >"$work/late.$lib.$who.$r" &
			ring_pids+=($!)
			pids+=($!)
		done
	done
	for p in "${ring_pids[@]}"; do
		wait "$p" || true
	done
	for lib in $libs; do
		for who in quorin ${before:+before}; do
			tsv ring "$lib" "$who" "$r" "$(cat "$work/late.$lib.$who.$r")"
		done
	done
done
for k in "${!ring_pulse[@]}"; do
	stop "${ring_pulse[$k]}"
done

tsv run load_end "$(loadavg)"
say "figures saved in $results"
python3 bench/report.py "$results"
