#!/bin/bash
# Benchmarks of the clock beside the bare loop (bench/ref_loop.cpp) and two
# desktop clocks, on classic SDL 1.2 and on sdl12-compat, all on one private X
# server in one run. Prints markdown tables on standard output:
#   1. instructions per frame (callgrind, frozen wall clock), clock and bare loop;
#   2. steady CPU and resident memory, every program started together;
#   3. exec to the first frame on screen, median of several starts;
#   4. resident memory after 1,000 and 10,000 hurried frames;
#   5. instructions from exec to the first frame and their largest contributors.
#
# Usage:  bash bench/run.sh        (after the build in build/)
#   BUILD=dir          build directory (default build)
#   BENCH_SECONDS=n    length of the steady CPU window (default 60)
#   BENCH_WARMUP=n     seconds before that window opens (default 5)
#   BENCH_STARTS=n     starts timed per program (default 10)
#   BENCH_LIBS="..."   libraries to run on: classic and/or sdl12-compat (default both)
#   BENCH_KEEP=1       keep the work directory (callgrind files, logs) and say where
#
# Needs valgrind, Xvfb, x11-apps (xclock, oclock) and libfaketime.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build}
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
for t in valgrind callgrind_annotate Xvfb xclock oclock; do
	command -v "$t" >/dev/null || die "missing $t (packages: valgrind xvfb x11-apps)"
done
[ -n "$faketime_lib" ] || die "missing libfaketime (package: libfaketime)"

libs=${BENCH_LIBS:-classic sdl12-compat}
if [[ " $libs " == *" sdl12-compat "* && ! -e $compat_dir/libSDL-1.2.so.0 ]]; then
	say "no sdl12-compat in $compat_dir: classic SDL only"
	libs=${libs//sdl12-compat/}
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-bench.XXXXXX")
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
	[ -n "$xvfb_pid" ] && ours "$xvfb_pid" && kill "$xvfb_pid" 2>/dev/null || true
	if [ "${BENCH_KEEP:-}" = 1 ]; then
		say "work files kept in $work"
	else
		rm -rf "$work"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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
label() {
	case $1 in
	quorin) echo quorin-timer ;;
	ref) echo "ref loop" ;;
	mixer) echo "ref loop --mixer" ;;
	soft) echo "ref loop, software window" ;;
	esac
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

###########################################################################
# Reading callgrind files.

# Callgrind file -> lines "caller, its object, callee, its object, inclusive
# cost, calls" (tab-separated; a function calling itself is left out), after a
# first line "TOTAL" with the thread's total in the cost column. A function's
# own cost comes as a call to "(self)".
cg_edges() {
	awk -F'\n' '
		/^summary:/ { split($0, s, " "); total = s[2] }
		/^ob=/ { ob = substr($0, 4) }
		/^fn=/ { fn = substr($0, 4); fnob = ob }
		/^cob=/ { cob = substr($0, 5) }
		/^cfn=/ { cfn = substr($0, 5) }
		/^[0-9]/ {
			split($0, v, " ")
			self[fn "\t" fnob "\t(self)\t" fnob] += v[2]
		}
		/^calls=/ {
			split($0, c, "[= ]")
			getline
			split($0, v, " ")
			if (cfn != fn) {
				k = fn "\t" fnob "\t" cfn "\t" (cob == "" ? fnob : cob)
				cost[k] += v[2]
				calls[k] += c[2]
			}
			cob = ""
		}
		END {
			print "TOTAL\t\t\t\t" total "\t0"
			for (k in cost)
				print k "\t" cost[k] "\t" calls[k]
			for (k in self)
				print k "\t" self[k] "\t0"
		}' "$1"
}

# Sum of the other threads' totals of a callgrind run (files name-02, -03, ...).
cg_other_threads() {
	local f sum=0 t
	for f in "$1"-[0-9]*; do
		case $f in *-01) continue ;; esac
		[ -e "$f" ] || continue
		t=$(awk '/^summary:/ { print $2 }' "$f")
		sum=$((sum + ${t:-0}))
	done
	echo "$sum"
}

edge_total() { awk -F'\t' '$1 == "TOTAL" { print $5 }' "$1"; }
flips() { awk -F'\t' '$3 == "SDL_Flip" { n += $6 } END { print n + 0 }' "$1"; }

fmt_int() { # 1234567 -> 1,234,567
	awk -v n="$1" 'BEGIN {
		if (n !~ /^-?[0-9]+$/) { print n; exit }
		s = ""; sign = n < 0 ? "-" : ""; n = n < 0 ? -n : n
		while (length(n) > 3) { s = "," substr(n, length(n) - 2) s; n = substr(n, 1, length(n) - 3) }
		print sign n s }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", a / b; else print "-" }'; }
meets() { awk -v r="$1" -v t="$2" 'BEGIN { print (r != "-" && r + 0 <= t) ? "yes" : "no" }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "") print "-"; else printf "%.2f", k / 1024 }'; }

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
		--compress-strings=no --compress-pos=no --callgrind-out-file="$work/cg.$tag" \
		"$@" >"$work/$tag.log" 2>&1 &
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
			cg_run "frame.$lib.$who.$length" "$lib" "${length_of[$length]}" "${cmd[@]}" &
			cg_pids+=($!)
			pids+=($!)
		done
	done
done
for p in "${cg_pids[@]}"; do
	wait "$p" || true
done

# per_frame lib who -> "instructions/frame other-thread-instructions/s frames"
per_frame() {
	local base=$work/cg.frame.$1.$2
	[ -s "$base.short-01" ] && [ -s "$base.long-01" ] || { echo "- - -"; return; }
	[ -s "$base.short.edges" ] || cg_edges "$base.short-01" >"$base.short.edges"
	[ -s "$base.long.edges" ] || cg_edges "$base.long-01" >"$base.long.edges"
	local t1 t2 f1 f2 o1 o2 s1 s2
	t1=$(edge_total "$base.short.edges") t2=$(edge_total "$base.long.edges")
	f1=$(flips "$base.short.edges") f2=$(flips "$base.long.edges")
	o1=$(cg_other_threads "$base.short") o2=$(cg_other_threads "$base.long")
	s1=$(cat "$work/frame.$1.$2.short.seconds") s2=$(cat "$work/frame.$1.$2.long.seconds")
	awk -v t1="$t1" -v t2="$t2" -v f1="$f1" -v f2="$f2" -v o1="$o1" -v o2="$o2" \
		-v s1="$s1" -v s2="$s2" 'BEGIN {
			if (f2 <= f1) { print "- - -"; exit }
			printf "%.0f %.0f %d\n", (t2 - t1) / (f2 - f1), (o2 - o1) / (s2 - s1), f2 - f1
		}'
}

# Per frame, the inclusive cost of each library call that the program's own
# code makes once a frame or more, and what its own code costs.
per_call() { # lib who -> lines "callee cost/frame"
	local base=$work/cg.frame.$1.$2 own
	[ -s "$base.short.edges" ] && [ -s "$base.long.edges" ] || return 0
	case $2 in quorin) own=/quorin-timer ;; *) own=/ref_loop ;; esac
	awk -F'\t' -v own="$own" -v f1="$(flips "$base.short.edges")" \
		-v f2="$(flips "$base.long.edges")" '
		FNR == 1 { file++ }
		$1 == "TOTAL" { next }
		$3 == "(self)" && ends($2, own) {
			mine[file] += $5
			next
		}
		ends($2, own) && !ends($4, own) && $1 != "(below main)" {
			cost[file, $3] += $5
			count[file, $3] += $6
			names[$3] = 1
		}
		END {
			frames = f2 - f1
			if (frames <= 0)
				exit
			for (n in names)
				if (count[2, n] - count[1, n] >= 0.9 * frames)
					printf "%s %.0f\n", n, (cost[2, n] - cost[1, n]) / frames
			printf "(own code) %.0f\n", (mine[2] - mine[1]) / frames
		}
		function ends(s, t) { return substr(s, length(s) - length(t) + 1) == t }
		' "$base.short.edges" "$base.long.edges"
}

###########################################################################
# 2. Steady CPU and memory: every program started together.
say "2/5 steady CPU and memory over $seconds s (after $warmup s)"
declare -A cpu_pid
for lib in $libs; do
	for who in $(peers "$lib"); do
		command_of "$who"
		next_place
		launch "$lib" "${cmd[@]}" >/dev/null 2>&1 &
		cpu_pid["$who|$lib"]=$!
	done
done
next_place
xclock -digital -update 1 -geometry "+$place_x+$place_y" >/dev/null 2>&1 &
cpu_pid["xclock|-"]=$!
next_place
oclock -geometry "200x200+$place_x+$place_y" >/dev/null 2>&1 &
cpu_pid["oclock|-"]=$!
for k in "${!cpu_pid[@]}"; do
	pids+=("${cpu_pid[$k]}")
done
sleep "$warmup"

ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
sched_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
main_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

declare -A t0 n0 m0
for k in "${!cpu_pid[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended before the CPU window"
	t0[$k]=$(ticks "$p") n0[$k]=$(sched_ns "$p") m0[$k]=$(main_ns "$p")
done
w0=$(now)
sleep "$seconds"
w1=$(now)
hz=$(getconf CLK_TCK)
wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { print b - a }')
declare -A cpu_ticks cpu_ns cpu_main hwm rss anon threads
for k in "${!cpu_pid[@]}"; do
	p=${cpu_pid[$k]}
	kill -0 "$p" 2>/dev/null || die "$k ended during the CPU window"
	cpu_ticks[$k]=$(awk -v a="${t0[$k]}" -v b="$(ticks "$p")" -v hz="$hz" -v w="$wall" \
		'BEGIN { printf "%.3f", (b - a) / hz / w * 100 }')
	cpu_ns[$k]=$(awk -v a="${n0[$k]}" -v b="$(sched_ns "$p")" -v w="$wall" \
		'BEGIN { printf "%.3f", (b - a) / 1e9 / w * 100 }')
	cpu_main[$k]=$(awk -v a="${m0[$k]}" -v b="$(main_ns "$p")" -v w="$wall" \
		'BEGIN { printf "%.3f", (b - a) / 1e9 / w * 100 }')
	hwm[$k]=$(status_kb "$p" VmHWM) rss[$k]=$(status_kb "$p" VmRSS)
	anon[$k]=$(status_kb "$p" RssAnon) threads[$k]=$(status_kb "$p" Threads)
done
for k in "${!cpu_pid[@]}"; do
	stop "${cpu_pid[$k]}"
done

###########################################################################
# 3. Exec to the first frame on screen, the programs started in turn, the
# order reversed every other round so that neither side always goes first.
say "3/5 exec to first frame, $starts starts each"
for i in $(seq "$starts"); do
	for lib in $libs; do
		order=$(peers "$lib" | tr ' ' '\n' | grep -v mixer)
		[ $((i % 2)) = 0 ] && order=$(echo "$order" | tac)
		for who in $order; do
			command_of "$who"
			slot=0
			next_place
			(launch "$lib" "$probe" "${cmd[@]}") 2>>"$work/probe.log" \
				>>"$work/start.$lib.$who" </dev/null ||
				say "start $i of $who on $lib: no first frame"
		done
	done
done
median() { # file column
	[ -s "$1" ] || { echo "-"; return; }
	sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
		printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fastest() { # file column
	[ -s "$1" ] || { echo "-"; return; }
	sort -n -k"$2" "$1" | awk -v c="$2" 'NR == 1 { printf "%.1f", $c }'
}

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
frames_kb() { # lib who frames column (2 VmRSS, 3 VmHWM, 4 RssAnon)
	awk -v f="$3" -v c="$4" '$1 == f { print $c }' "$work/frames.$1.$2" 2>/dev/null
}

###########################################################################
# 5. Instructions from exec to the end of the first SDL_Flip.
say "5/5 instructions to the first frame (callgrind)"
su_run() { # tag lib cmd...
	local tag=$1 lib=$2 p i
	shift 2
	launch "$lib" valgrind --tool=callgrind --separate-threads=yes --dump-after=SDL_Flip \
		--compress-strings=no --compress-pos=no --callgrind-out-file="$work/cg.$tag" \
		"$@" >"$work/$tag.log" 2>&1 &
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

# The three largest calls made by main, with the runtime loader's work before
# main; each followed down its heaviest callees while they keep 3/4 of its cost.
contributors() { # callgrind file
	[ -s "$1" ] || { echo "-"; return; }
	cg_edges "$1" | awk -F'\t' '
		$1 == "TOTAL" { total = $5; next }
		$3 == "(self)" { next }
		{
			if ($5 > best[$1]) { best[$1] = $5; child[$1] = $3 }
			if ($1 == "main" || $3 == "_dl_start") top[$3] += $5
		}
		END {
			n = 0
			for (f in top) order[++n] = f
			for (i = 1; i <= n; i++)
				for (j = i + 1; j <= n; j++)
					if (top[order[j]] > top[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
			out = ""
			for (i = 1; i <= 3 && i <= n; i++) {
				f = order[i]; deep = ""; cur = f
				# A callee shared with other callers (costing more than the root) ends the walk.
				for (d = 0; d < 40 && (cur in child) && best[cur] >= 0.75 * top[f] &&
				     best[cur] <= top[f]; d++) {
					c = best[cur]
					cur = child[cur]
					if (cur !~ /^0x/) {
						deep = cur
						deepcost = c
					}
				}
				s = sprintf("%s %.0f%%", f, 100 * top[f] / total)
				if (deep != "" && deep != f)
					s = s sprintf(" (%s %.0f%%)", deep, 100 * deepcost / total)
				out = out (out == "" ? "" : "; ") s
			}
			print out
		}'
}
startup_total() { # callgrind file
	if [ -s "$1" ]; then
		awk '/^summary:/ { print $2 }' "$1"
	else
		echo -
	fi
}

###########################################################################
# The tables.
lib_names() {
	case $1 in
	classic) echo "SDL $(pkg-config --modversion sdl 2>/dev/null || echo 1.2) (classic)" ;;
	sdl12-compat)
		echo "sdl12-compat $(dpkg-query -W -f='${Version}' libsdl1.2-compat 2>/dev/null | sed 's/-.*//')" \
			"over SDL2 $(dpkg-query -W -f='${Version}' libsdl2-2.0-0 2>/dev/null | sed 's/+.*//;s/-.*//')"
		;;
	esac
}
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "## Benchmarks"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores, ${cpu_model:-unknown CPU}; Linux $(uname -r);" \
	"$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME")."
echo "Libraries: $(for l in $libs; do printf '%s; ' "$(lib_names "$l")"; done)SDL_ttf" \
	"$(pkg-config --modversion SDL_ttf 2>/dev/null), SDL_mixer $(pkg-config --modversion SDL_mixer 2>/dev/null);" \
	"Xvfb, SDL_AUDIODRIVER=dummy. \`make bench\` (bash bench/run.sh), BENCH_SECONDS=$seconds."
echo "Ratios are quorin-timer over the peer named in the row, measured in the same run."
echo
echo "| Item | Measure | Library | quorin-timer | Peer | Ratio | Target | Met |"
echo "|---|---|---|---|---|---|---|---|"
for lib in $libs; do
	read -r qf qo qn <<<"$(per_frame "$lib" quorin)"
	read -r rf ro _ <<<"$(per_frame "$lib" ref)"
	read -r _ mo _ <<<"$(per_frame "$lib" mixer)"
	r=$(ratio "$qf" "$rf")
	echo "| 1 | instructions per frame, main thread (over $qn frames) | $lib | $(fmt_int "$qf") |" \
		"ref loop $(fmt_int "$rf") | $r | ≤ 1.1 | $(meets "$r" 1.1) |"
	if [ "$lib" = sdl12-compat ]; then
		read -r sf _ _ <<<"$(per_frame "$lib" soft)"
		echo "| 1 | instructions per frame, main thread | $lib | $(fmt_int "$qf") |" \
			"ref loop, software window $(fmt_int "$sf") | $(ratio "$qf" "$sf") | | |"
	fi
	echo "| 1 | other threads (audio, renderer), instructions per second | $lib | $(fmt_int "$qo") |" \
		"ref loop $(fmt_int "$ro"); with --mixer $(fmt_int "$mo") | | | |"
done
for lib in $libs; do
	q="quorin|$lib"
	for who in $(peers "$lib"); do
		[ "$who" = quorin ] && continue
		k="$who|$lib"
		x=$(ratio "${cpu_ns[$q]}" "${cpu_ns[$k]}")
		if [ "$who" = ref ]; then
			target="≤ 1.1" met=$(meets "$x" 1.1)
		else
			target="" met=""
		fi
		echo "| 2 | steady CPU, % of one core over $seconds s (scheduler time) | $lib | ${cpu_ns[$q]} |" \
			"$(label "$who") ${cpu_ns[$k]} | $x | $target | $met |"
	done
	k="ref|$lib"
	x=$(ratio "${cpu_ticks[$q]}" "${cpu_ticks[$k]}")
	echo "| 2 | steady CPU, % of one core over $seconds s (utime + stime, 1/$hz s ticks) | $lib |" \
		"${cpu_ticks[$q]} | ref loop ${cpu_ticks[$k]} | $x | ≤ 1.1 | $(meets "$x" 1.1) |"
	echo "| 2 | peak RSS (VmHWM), MiB | $lib | $(mib "${hwm[$q]}") | ref loop $(mib "${hwm[$k]}") | |" \
		"≤ 16 | $(meets "$(mib "${hwm[$q]}")" 16) |"
	echo "| 2 | anonymous RSS (RssAnon), MiB | $lib | $(mib "${anon[$q]}") |" \
		"ref loop $(mib "${anon[$k]}") | | ≤ 3.5 | $(meets "$(mib "${anon[$q]}")" 3.5) |"
done
for lib in $libs; do
	qm=$(median "$work/start.$lib.quorin" 1) qp=$(median "$work/start.$lib.quorin" 2)
	qf=$(fastest "$work/start.$lib.quorin" 2)
	for who in $(peers "$lib"); do
		case $who in quorin | mixer) continue ;; esac
		pm=$(median "$work/start.$lib.$who" 1) pp=$(median "$work/start.$lib.$who" 2)
		pf=$(fastest "$work/start.$lib.$who" 2)
		x=$(ratio "$qp" "$pp")
		if [ "$who" = ref ]; then
			target="≤ 1.1" met=$(meets "$x" 1.1)
		else
			target="" met=""
		fi
		echo "| 3 | exec to window mapped, ms, median of $starts | $lib | $qm | $(label "$who") $pm |" \
			"$(ratio "$qm" "$pm") | | |"
		echo "| 3 | exec to first frame on screen, ms, median of $starts | $lib | $qp |" \
			"$(label "$who") $pp | $x | $target | $met |"
		echo "| 3 | exec to first frame on screen, ms, fastest of $starts | $lib | $qf |" \
			"$(label "$who") $pf | $(ratio "$qf" "$pf") | | |"
	done
done
for lib in $libs; do
	q1=$(frames_kb "$lib" quorin 1000 2) q2=$(frames_kb "$lib" quorin 10000 2)
	a1=$(frames_kb "$lib" quorin 1000 4) a2=$(frames_kb "$lib" quorin 10000 4)
	met=no
	[ -n "$q1" ] && [ "$q1" = "$q2" ] && met=yes
	peer=
	for who in ref mixer; do
		r1=$(frames_kb "$lib" "$who" 1000 2) r2=$(frames_kb "$lib" "$who" 10000 2)
		peer="$peer${peer:+; }$(label "$who") $(fmt_int "${r1:--}") / $(fmt_int "${r2:--}")"
	done
	echo "| 4 | VmRSS after 1,000 / 10,000 frames, kB (RssAnon) | $lib |" \
		"$(fmt_int "${q1:--}") / $(fmt_int "${q2:--}") ($(fmt_int "${a1:--}") / $(fmt_int "${a2:--}")) |" \
		"$peer | | equal | $met |"
done
for lib in $libs; do
	qs=$(startup_total "$work/cg.start.$lib.quorin.1-01")
	rs=$(startup_total "$work/cg.start.$lib.ref.1-01")
	echo "| 5 | instructions from exec to first frame, main thread | $lib | $(fmt_int "$qs") |" \
		"ref loop $(fmt_int "$rs") | $(ratio "$qs" "$rs") | | |"
	echo "| 5 | largest contributors (inclusive) | $lib |" \
		"$(contributors "$work/cg.start.$lib.quorin.1-01") |" \
		"ref loop: $(contributors "$work/cg.start.$lib.ref.1-01") | | | |"
done

echo
echo "Steady CPU and memory, all started together after $warmup s, one window of $seconds s:"
echo
echo "| Program | Library | CPU % (scheduler) | main thread | CPU % (utime + stime) |" \
	"VmHWM MiB | VmRSS MiB | RssAnon MiB | Threads |"
echo "|---|---|---|---|---|---|---|---|---|"
rows=()
for lib in $libs; do
	for who in $(peers "$lib"); do
		rows+=("$who|$lib")
	done
done
rows+=("xclock|-" "oclock|-")
for k in "${rows[@]}"; do
	who=${k%|*} lib=${k#*|}
	case $who in
	xclock) name="xclock -digital -update 1" ;;
	oclock) name=oclock ;;
	*) name=$(label "$who") ;;
	esac
	echo "| $name | $lib | ${cpu_ns[$k]} | ${cpu_main[$k]} | ${cpu_ticks[$k]} |" \
		"$(mib "${hwm[$k]}") | $(mib "${rss[$k]}") | $(mib "${anon[$k]}") | ${threads[$k]} |"
done

echo
echo "Instructions per frame, main thread, by library call made from each program's own code:"
echo
header="| Call |" rule="|---|"
for lib in $libs; do
	header="$header quorin-timer, $lib | ref loop, $lib |" rule="$rule---:|---:|"
	per_call "$lib" quorin >"$work/calls.$lib.quorin"
	per_call "$lib" ref >"$work/calls.$lib.ref"
done
echo "$header"
echo "$rule"
cat "$work"/calls.* | awk '{ $NF = ""; sub(/ $/, ""); print }' | sort -u | while read -r call; do
	line="| $call |"
	for lib in $libs; do
		for who in quorin ref; do
			v=$(awk -v c="$call" '{ v = $NF; $NF = ""; sub(/ $/, ""); if ($0 == c) print v }' \
				"$work/calls.$lib.$who")
			line="$line $(fmt_int "${v:--}") |"
		done
	done
	echo "$line"
done
