#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Benchmarks of the clock beside the bare loop (bench/ref_loop.cpp) and two
# desktop clocks, on classic SDL 1.2 and on sdl12-compat, all on one private X
# server in one run:
#   1. instructions per frame (callgrind, frozen wall clock), clock and bare loop,
#      by bench/cost.sh, the cost case's own measurement;
#   2. steady CPU and resident memory, every program started together;
#   3. exec to the first frame on screen, several starts;
#   4. resident memory after 1,000 and 10,000 hurried frames;
#   5. instructions from exec to the first frame, by call, from the same runs;
#   6. between rings on a desktop of its own: each program with an X server and
#      a sound server of its own, the costs of all three, the server's streams;
#   7. the ring's lateness, as the sound server's recording hears it;
#   8. on a private PipeWire, classic SDL's rings over another program's
#      stream: the bursts per ring through the clock's route and through
#      SDL's pulse driver, by the end-to-end suite's own burst finder.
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
#   BENCH_BURST_RINGS=n  rings over another stream per route in item 8 (default 20)
#   BENCH_BEFORE=dir   the build directory of an earlier version, measured beside
#                      this one in items 2, 3, 6 and 7 as "before"
#   BENCH_KEEP=1       keep the work directory (callgrind files, logs) and say where
#   BENCH_ITEMS="..."  the items to run (default all: 1 2 3 4 5 6 7 8); 1 and 5 are
#                      one run. The others keep their saved figures, and the
#                      report names the items run again and when.
#
# Needs valgrind, xvfb-run (xvfb, xauth), x11-apps (xclock, oclock), libfaketime,
# pulseaudio, pulseaudio-utils (pactl, parec), xdotool, perf (linux-perf) and
# python3; item 8 the end-to-end suite's build (BUILD/test/e2e/e2e_tests) and
# what it needs: pipewire-bin, pipewire-pulse, wireplumber, dbus-daemon and
# libasound2-plugins.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Everything on one private X server of its own. -noreset: without it the
# server resets when its last client leaves, and SDL's probing connection at
# start-up is sometimes that last client.
if [ -z "${BENCH_DISPLAY_OF_OWN:-}" ]; then
	command -v xvfb-run >/dev/null || { echo "bench: missing xvfb-run (packages: xvfb xauth)" >&2; exit 1; }
	BENCH_DISPLAY_OF_OWN=1 exec xvfb-run -a -s "-screen 0 2560x1600x24 -br -noreset -nolisten tcp" \
		bash "$0" "$@"
fi
build=${BUILD:-build}
results=${BENCH_RESULTS:-bench/results}
seconds=${BENCH_SECONDS:-60}
warmup=${BENCH_WARMUP:-5}
starts=${BENCH_STARTS:-10}
rings=${BENCH_RINGS:-3}
burst_rings=${BENCH_BURST_RINGS:-20}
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
for t in valgrind callgrind_annotate xvfb-run xclock oclock python3 pulseaudio pactl parec xdotool perf; do
	command -v "$t" >/dev/null ||
		die "missing $t (packages: valgrind xvfb xauth x11-apps python3 pulseaudio pulseaudio-utils xdotool linux-perf)"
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
	if [ "${BENCH_KEEP:-}" = 1 ]; then
		say "work files kept in $work"
	else
		rm -rf "$work"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

items=${BENCH_ITEMS:-1 2 3 4 5 6 7 8}
all_items=0
[ "$(echo "$items" | tr ' ' '\n' | sort -u | tr '\n' ' ')" = "1 2 3 4 5 6 7 8 " ] && all_items=1
item() { [[ " $items " == *" $1 "* ]]; }

###########################################################################
# The figures: tsv NAME FIELD... appends one tab-separated line to NAME.tsv;
# the first line of each file names its columns.

# The files of the items run are made afresh; a partial run keeps the others
# and adds to run.tsv what it ran again.
mkdir -p "$results/callgrind"
declare -A file_of=([1]=callgrind [2]=cpu [3]=start [4]=frames [5]=callgrind [6]=desktop [7]=ring [8]=bursts)
for i in $items; do
	rm -f "$results/${file_of[$i]}.tsv"
	[ "${file_of[$i]}" != callgrind ] || rm -f "$results"/callgrind/*.txt
done
[ "$all_items" = 0 ] || rm -f "$results/run.tsv"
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
if [ "$all_items" = 1 ]; then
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
	tsv run burst_rings "$burst_rings"
	if [ -n "$before" ]; then
		# What the earlier build was built from, as its build directory remembers it.
		src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BENCH_BEFORE/CMakeCache.txt" 2>/dev/null)
		tsv run before "$(git -C "${src:-.}" log -1 --format='%h %s' 2>/dev/null || echo "?")"
	fi
	tsv run load_start "$(loadavg)"
else
	[ -e "$results/run.tsv" ] || die "BENCH_ITEMS: no earlier run in $results to add to"
	rerun_start="$(date -u '+%Y-%m-%d %H:%M UTC')|$(loadavg)"
fi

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

# A callgrind dump's costs by call as callgrind_annotate gives them, trimmed
# (bench/report.py --trim): the breakdown its summary line cannot give.
save_profile() { # dump-file name
	# From the dump's directory: callgrind_annotate shortens the names of source
	# files under its working directory, but not those of the called functions,
	# which then no longer match.
	(cd "$(dirname "$1")" && callgrind_annotate --inclusive=yes --tree=calling --threshold=100 \
		--auto=no --show-percs=no "$(basename "$1")") |
		python3 bench/report.py --trim >"$results/callgrind/$2.txt"
}

# start_x DIR: an X server of its own, through xvfb-run -a, held until stop_x;
# sets x_display and x_auth (the client's settings), x_pid (the server's) and
# x_run (xvfb-run's, for stop_x).
start_x() {
	# shellcheck disable=SC2016 # expanded by the shell that xvfb-run starts
	xvfb-run -a -s "-screen 0 640x480x24 -br -noreset -nolisten tcp" \
		sh -c 'echo "$DISPLAY $XAUTHORITY" >"$1.tmp" && mv "$1.tmp" "$1" && exec sleep infinity' \
		sh "$1/display" 2>"$1/xvfb.log" &
	x_run=$!
	pids+=("$x_run")
	for _ in $(seq 100); do
		[ -s "$1/display" ] && break
		sleep 0.1
	done
	[ -s "$1/display" ] || die "the X server in $1 did not start"
	read -r x_display x_auth <"$1/display"
	x_pid=$(pgrep -P "$x_run" -x Xvfb) || die "no Xvfb under xvfb-run in $1"
}
# Ends what xvfb-run holds, and with it the server and its authority file.
stop_x() { # x_run
	local hold
	if hold=$(pgrep -P "$1" -x sleep); then kill "$hold" 2>/dev/null || true; fi
	stop "$1"
}

# CPU time and wake-ups over a window, from perf stat's scheduler events
# (task-clock, the time on a CPU in nanoseconds; context-switches, each a
# wake-up or a preemption), per thread of the threads alive as the window
# opens. utime + stime in clock ticks and memory, which perf does not count,
# from /proc.
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
# perf_window SECONDS PID...: each PID's threads over the next SECONDS, all at
# once, into $work/perf.PID.
perf_window() {
	local seconds=$1 p perfs=()
	shift
	for p in "$@"; do
		perf stat --per-thread -x, -e task-clock,context-switches -p "$p" -o "$work/perf.$p" \
			-- sleep "$seconds" 2>>"$work/perf.log" &
		perfs+=($!)
		pids+=($!)
	done
	for p in "${perfs[@]}"; do
		wait "$p" || die "perf stat failed; see $work/perf.log"
	done
}
# perf_of PID: "sched_ns main_ns switches THREADS" over the window, THREADS
# being NAME:SWITCHES of each thread, the main thread first, joined by commas.
# A thread that never ran in the window is "not counted" by perf: 0.
perf_of() {
	awk -F, -v main="$1" '
		$4 == "task-clock" || $4 == "context-switches" {
			tid = $1; sub(/.*-/, "", tid)
			name = $1; sub(/-[0-9]+$/, "", name); gsub(/ /, "_", name)
			v = $2 ~ /^[0-9.]+$/ ? $2 : 0
			if (!(tid in names)) { names[tid] = name; order[++n] = tid }
			if ($4 == "task-clock") { ns[tid] = v * 1e6; total += v * 1e6 }
			else { switches[tid] = v; all += v }
		}
		END {
			for (i = 1; i <= n; i++) {
				t = order[i]; e = names[t] ":" switches[t] + 0
				if (t == main) first = e; else rest = rest "," e
			}
			printf "%.0f %.0f %d %s\n", total, ns[main], all, first rest
		}' "$work/perf.$1"
}

# shellcheck source=tools/pulse.sh
. tools/pulse.sh
# pa DIR ARGS...: pactl on the sound server whose files are in DIR.
pa() { pulse_run "$1" pactl "${@:2}" 2>/dev/null; }
# start_pulse DIR: a sound server of its own with the sink "bench"; sets pulse_pid.
start_pulse() {
	pulse_start "$1" bench || die "no sound server"
	pids+=("$pulse_pid")
}
sink_state() { pa "$1" list short sinks | awk -F'\t' '$2 == "bench" { print $5 }'; }
streams() { pa "$1" list short sink-inputs | awk 'NF { n++ } END { print n + 0 }'; }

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
# 1 and 5. Instructions per frame and from exec to the first frame, from one
# callgrind run of each program: bench/cost.sh, the cost case's own measurement.
if item 1 || item 5; then
	say "1/8 and 5/8 instructions per frame and to the first frame (callgrind, bench/cost.sh)"
	tsv callgrind lib who frames frame_instructions start_instructions other_instructions window_s
	for lib in $libs; do
		# And the cost case's peer, the bare loop started as the clock starts.
		read -r -a who_list <<<"$(peers "$lib" | tr '\n' ' ') start"
		bash bench/cost.sh --keep "$work/cost.$lib" "$build" "$lib" "${who_list[@]}" >&2 ||
			die "bench/cost.sh failed on $lib"
		while IFS=$'\t' read -r l who frames frame start other window part; do
			[ "$l" = lib ] && continue
			tsv callgrind "$l" "$who" "$frames" "$frame" "$start" "$other" "$window"
			# A frame in the middle of the window, and exec to the first frame.
			save_profile "$work/cost.$lib/cg.$who.$part-01" "frame.$lib.$who"
			save_profile "$work/cost.$lib/cg.$who.1-01" "start.$lib.$who"
		done <"$work/cost.$lib/cost.tsv"
	done
fi

###########################################################################
# 2. Steady CPU and memory: every program started together.
if item 2; then
	say "2/8 steady CPU and memory over $seconds s (after $warmup s)"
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

	declare -A t0
	window=()
	for k in "${rows[@]}"; do
		p=${cpu_pid[$k]}
		kill -0 "$p" 2>/dev/null || die "$k ended before the CPU window"
		t0[$k]=$(ticks "$p")
		window+=("$p")
	done
	perf_window "$seconds" "${window[@]}"
	tsv cpu who lib wall_s ticks sched_ns main_ns vmhwm_kb vmrss_kb rssanon_kb threads switches
	for k in "${rows[@]}"; do
		p=${cpu_pid[$k]}
		kill -0 "$p" 2>/dev/null || die "$k ended during the CPU window"
		read -r n m sw _ <<<"$(perf_of "$p")"
		tsv cpu "${k%|*}" "${k#*|}" "$seconds" $(($(ticks "$p") - ${t0[$k]})) "$n" "$m" \
			"$(status_kb "$p" VmHWM)" "$(status_kb "$p" VmRSS)" "$(status_kb "$p" RssAnon)" \
			"$(status_kb "$p" Threads)" "$sw"
	done
	for k in "${rows[@]}"; do
		stop "${cpu_pid[$k]}"
	done
fi

###########################################################################
# 3. Exec to the first frame on screen, the programs started in turn, the
# order reversed every other round so that neither side always goes first;
# with SDL's silent driver, and again with a sound server (SDL_AUDIODRIVER=pulse),
# where the clock opens and releases the device as it starts.
if item 3; then
	say "3/8 exec to first frame, $starts starts each, silent and with a sound server"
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
fi

###########################################################################
# 4. Resident memory after 1,000 and 10,000 frames, SDL_Delay cut short after
# two seconds at the normal pace.
if item 4; then
	say "4/8 memory after 1,000 and 10,000 frames"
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
fi

###########################################################################
# 6. Between rings on a desktop of its own: each program with an X server and
# a sound server of its own, all started together, the alarm off; the CPU of
# all three over one window, the program's wake-ups and threads, and what the
# sound server holds for it. The clock plays through the server
# (SDL_AUDIODRIVER=pulse); the bare loop opens no sound, so its server is a
# server without a clock.
if item 6; then
	say "6/8 between rings, each program with an X server and a sound server of its own"

	# The clock, the earlier build, and the bare loop drawn the way the clock draws.
	desk_peers() { # lib
		echo quorin ${before:+before}
		if [ "$1" = sdl12-compat ]; then echo soft; else echo ref; fi
	}
	declare -A desk_dir desk_prog desk_x desk_xrun desk_pulse
	desk=()
	for lib in $libs; do
		for who in $(desk_peers "$lib"); do
			k="$who|$lib"
			dir=$work/desk.$lib.$who
			mkdir -p "$dir"
			start_x "$dir"
			start_pulse "$dir"
			command_of "$who"
			read -r -a extra <<<"$(pulse_env "$dir") DISPLAY=$x_display XAUTHORITY=$x_auth"
			cmd_env+=("${extra[@]}")
			place_x=5 place_y=5
			launch "$lib" "${cmd[@]}" >"$dir/program.log" 2>&1 &
			pids+=($!)
			desk+=("$k") desk_dir[$k]=$dir desk_prog[$k]=$! desk_x[$k]=$x_pid desk_xrun[$k]=$x_run
			desk_pulse[$k]=$pulse_pid
		done
	done
	# The server suspends a sink after 5 s without a stream.
	sleep $((warmup > 8 ? warmup : 8))
	declare -A before_of
	window=()
	for k in "${desk[@]}"; do
		for p in "${desk_prog[$k]}" "${desk_x[$k]}" "${desk_pulse[$k]}"; do
			kill -0 "$p" 2>/dev/null || die "$k: a process ended before the window"
			before_of[$p]=$(ticks "$p")
			window+=("$p")
		done
		before_of[$k]="$(sink_state "${desk_dir[$k]}") $(streams "${desk_dir[$k]}")"
	done
	perf_window "$seconds" "${window[@]}"
	tsv desktop who lib wall_s ticks sched_ns switches threads thread_switches x_ticks x_ns \
		server_ticks server_ns sink_start streams_start sink_end streams_end
	for k in "${desk[@]}"; do
		p=${desk_prog[$k]} x=${desk_x[$k]} server=${desk_pulse[$k]}
		kill -0 "$p" 2>/dev/null || die "$k ended during the window"
		read -r pn _ ps threads <<<"$(perf_of "$p")"
		read -r xn _ <<<"$(perf_of "$x")"
		read -r sn _ <<<"$(perf_of "$server")"
		read -r sink0 streams0 <<<"${before_of[$k]}"
		tsv desktop "${k%|*}" "${k#*|}" "$seconds" $(($(ticks "$p") - ${before_of[$p]})) "$pn" "$ps" \
			"$(status_kb "$p" Threads)" "$threads" $(($(ticks "$x") - ${before_of[$x]})) "$xn" \
			$(($(ticks "$server") - ${before_of[$server]})) "$sn" "$sink0" "$streams0" \
			"$(sink_state "${desk_dir[$k]}")" "$(streams "${desk_dir[$k]}")"
	done
	for k in "${desk[@]}"; do
		stop "${desk_prog[$k]}"
		stop "${desk_pulse[$k]}"
		stop_x "${desk_xrun[$k]}"
	done
fi

###########################################################################
# 7. The ring's lateness: the program started on a wall clock six seconds
# before the fast clock's midnight, its alarm (00:00 at start) switched on with
# a click, the sound server's sink recorded; the ring heard against the start
# of its due second.
if item 7; then
	say "7/8 the ring's lateness, $rings rings each"
	# The fast clock's midnight falls at every even hour of local standard time.
	due_fake=$(date -u -d '2024-05-14 14:00:00' +%s)
	lead=6
	read -r switch_x switch_y <<<"$("$probe" --switch)"
	ring_once() { # lib who dir round -> the lateness in seconds, or -
		local lib=$1 who=$2 dir=$3 round=$4 start offset p heard
		start=$(date +%s)
		# Whole seconds, so that the due second begins on a whole second of real time.
		offset=$((due_fake - start - lead))
		pulse_run "$dir" parec --device=bench.monitor --raw --format=s16le --rate=44100 --channels=2 \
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
fi

###########################################################################
# 8. The click on PipeWire: rings over another program's stream on a private
# PipeWire, on classic SDL, through the clock's route (ALSA's pulse device)
# and through SDL's pulse driver, whose test stream PipeWire plays as a burst
# of full-scale noise. The end-to-end suite's disabled case
# (test/e2e/pipewire_test.cpp) plays them and finds the bursts, one line per
# ring; the two routes run at once, so that both meet the same load.
if item 8; then
	say "8/8 bursts per ring on PipeWire, $burst_rings rings each, the route and the pulse driver"
	e2e=$build/test/e2e/e2e_tests
	[ -x "$e2e" ] || die "missing $e2e: build the tests first (cmake --build $build)"
	tsv bursts lib route ring frames from_onset_ms
	burst_pids=()
	for route in route pulse; do
		# On the library in the default search path, which the case needs to be classic SDL.
		env -u LD_LIBRARY_PATH QUORIN_E2E_BURST_RINGS="$burst_rings" "$e2e" \
			--gtest_also_run_disabled_tests \
			--gtest_filter="Drivers/pipewire_bursts.DISABLED_per_ring_over_another_stream/$route" \
			>"$work/bursts.$route.log" 2>&1 &
		burst_pids+=($!)
		pids+=($!)
	done
	for p in "${burst_pids[@]}"; do
		wait "$p" || say "item 8: a case failed; see $work/bursts.*.log (BENCH_KEEP=1 keeps them)"
	done
	for route in route pulse; do
		if grep -q '^\[  SKIPPED \]' "$work/bursts.$route.log"; then
			say "item 8: skipped, the default SDL 1.2 library is not classic SDL"
			continue
		fi
		awk -F'\t' '$1 == "burst" { print $3, $4, $5 }' "$work/bursts.$route.log" |
			while read -r ring frames first; do
				tsv bursts classic "$route" "$ring" "$frames" "$first"
			done
	done
fi

if [ "$all_items" = 1 ]; then
	tsv run load_end "$(loadavg)"
else
	# rerun.N: when item N was last run again, the load average at the start and at the end.
	for i in $items; do
		tsv run "rerun.$i" "$rerun_start|$(loadavg)"
	done
fi
say "figures saved in $results"
python3 bench/report.py "$results"
