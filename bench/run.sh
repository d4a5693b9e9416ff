#!/bin/bash
# Benchmarks of the clock beside the bare loop (bench/ref_loop.cpp) and two
# desktop clocks, on classic SDL 1.2 and on sdl12-compat, all on one private X
# server in one run:
#   1. instructions per frame (callgrind, frozen wall clock), clock and bare loop;
#   2. steady CPU and resident memory, every program started together;
#   3. exec to the first frame on screen, several starts;
#   4. resident memory after 1,000 and 10,000 hurried frames;
#   5. instructions from exec to the first frame, by call.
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
#   BENCH_KEEP=1       keep the work directory (callgrind files, logs) and say where
#
# Needs valgrind, Xvfb, x11-apps (xclock, oclock), libfaketime and python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build}
results=${BENCH_RESULTS:-bench/results}
seconds=${BENCH_SECONDS:-60}
warmup=${BENCH_WARMUP:-5}
starts=${BENCH_STARTS:-10}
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
for t in valgrind callgrind_annotate Xvfb xclock oclock python3; do
	command -v "$t" >/dev/null || die "missing $t (packages: valgrind xvfb x11-apps python3)"
done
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
say "1/5 instructions per frame (callgrind)"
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
say "2/5 steady CPU and memory over $seconds s (after $warmup s)"
declare -A cpu_pid
rows=()
for lib in $libs; do
	for who in $(peers "$lib"); do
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

declare -A t0 n0 m0
for k in "${rows[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended before the CPU window"
	t0[$k]=$(ticks "$p") n0[$k]=$(sched_ns "$p") m0[$k]=$(main_ns "$p")
done
w0=$(now)
sleep "$seconds"
w1=$(now)
wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.3f", b - a }')
tsv cpu who lib wall_s ticks sched_ns main_ns vmhwm_kb vmrss_kb rssanon_kb threads
for k in "${rows[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended during the CPU window"
	tsv cpu "${k%|*}" "${k#*|}" "$wall" $(($(ticks "$p") - ${t0[$k]})) \
		$(($(sched_ns "$p") - ${n0[$k]})) $(($(main_ns "$p") - ${m0[$k]})) \
		"$(status_kb "$p" VmHWM)" "$(status_kb "$p" VmRSS)" "$(status_kb "$p" RssAnon)" \
		"$(status_kb "$p" Threads)"
done
for k in "${rows[@]}"; do
	stop "${cpu_pid[$k]}"
done

###########################################################################
# 3. Exec to the first frame on screen, the programs started in turn, the
# order reversed every other round so that neither side always goes first.
say "3/5 exec to first frame, $starts starts each"
tsv start lib who round map_ms paint_ms
for i in $(seq "$starts"); do
	for lib in $libs; do
		order=$(peers "$lib" | tr ' ' '\n' | grep -v mixer)
		[ $((i % 2)) = 0 ] && order=$(echo "$order" | tac)
		for who in $order; do
			command_of "$who"
			slot=0
			next_place
			if times=$( (launch "$lib" "$probe" "${cmd[@]}") 2>>"$work/probe.log" </dev/null); then
				read -r map paint <<<"$times"
				tsv start "$lib" "$who" "$i" "$map" "$paint"
			else
				say "start $i of $who on $lib: no first frame"
			fi
		done
	done
done

###########################################################################
# 4. Resident memory after 1,000 and 10,000 frames, SDL_Delay cut short after
# two seconds at the normal pace.
say "4/5 memory after 1,000 and 10,000 frames"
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
say "5/5 instructions to the first frame (callgrind)"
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

tsv run load_end "$(loadavg)"
say "figures saved in $results"
python3 bench/report.py "$results"
