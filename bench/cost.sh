#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Instruction counts of the clock and of the bare loop under callgrind, the wall
# clock frozen: per frame on the main thread, from exec to the first frame, and
# on every other thread while the clock sits idle with its alarm off. Shared by
# the cost case of the tests (--check) and by bench/run.sh (items 1 and 5).
#
# Usage:  bash bench/cost.sh [--check] [--keep DIR] BUILD LIB [WHO...]
#   BUILD  the build directory (quorin-timer, bench/ref_loop)
#   LIB    classic, or sdl12-compat (the library in sdl12-compat's own folder,
#          or the system's libSDL-1.2 where that is sdl12-compat)
#   WHO    quorin (the clock), ref (the bare loop), mixer (the bare loop with
#          the audio device open), soft (the bare loop drawn in software, as the
#          clock draws on sdl12-compat), start (the bare loop started as the
#          clock starts: the same library calls, settings and data files before
#          its first frame); default: quorin and its peer, start
#   --keep DIR  keep the callgrind files and logs in DIR, and write there
#          cost.tsv: lib who frames frame_instructions start_instructions
#          other_instructions window_s frame_part
#   --check  fail unless, against its peer in the same run, the clock's main
#          thread takes at most 1.10 times the instructions per frame and 1.10
#          times those to the first frame, and no other thread of it runs
# Needs DISPLAY (an X server that does not reset as its last client leaves:
# xvfb-run -a -s -noreset bash bench/cost.sh ...), valgrind and libfaketime.
#
# Callgrind dumps the main thread after each SDL_Flip: the first dump holds
# exec to the first frame, each later one a frame. Dumps of every thread,
# asked for with callgrind_control, open and close the idle window; the
# window's frames are the flips between them. The window opens after enough
# frames (100 ms each at least) for the device the clock opens at start-up to
# have been released: the sound layer keeps it at most 3 s.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0 keep=
while [ $# -gt 0 ]; do
	case $1 in
	--check) check=1 ;;
	--keep)
		keep=$2
		shift
		;;
	*) break ;;
	esac
	shift
done
[ $# -ge 2 ] || {
	sed -n '/^# SPDX-License-Identifier/,/^set -e/p' "$0" | sed '1d' | sed '$d;s/^# \{0,1\}//' >&2
	exit 2
}
build=$1 lib=$2
shift 2
case $lib in
classic | sdl12-compat) ;;
*)
	echo "cost: no library $lib" >&2
	exit 2
	;;
esac
# The peer of the checks. Its frames are the bare loop's, drawn as the clock
# draws; its start-up makes the library calls the clock's start-up must make,
# so that the ratio is the clock's own share, whatever the libraries of the
# release spend.
peer=start
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(quorin "$peer")

settle_frames=45  # frames before the window opens
window_frames=30  # frames in the window
max_wait=240      # seconds any program may take to reach the window's end

say() { echo "cost: $*" >&2; }
die() {
	say "$*"
	exit 1
}

multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
compat_dir=/usr/lib/$multiarch/sdl12-compat
faketime_lib=
# The thread-safe build first: the audio thread reads the clock too.
for f in /usr/lib/$multiarch/faketime/libfaketimeMT.so.1 /usr/lib/$multiarch/faketime/libfaketime.so.1; do
	[ -e "$f" ] && {
		faketime_lib=$f
		break
	}
done
[ -n "$faketime_lib" ] || die "missing libfaketime (package: faketime)"
for t in valgrind callgrind_control; do
	command -v "$t" >/dev/null || die "missing $t (package: valgrind)"
done
[ -n "${DISPLAY:-}" ] || die "no DISPLAY: run it under xvfb-run -a"
for f in "$build/quorin-timer" "$build/bench/ref_loop"; do
	[ -x "$f" ] || die "missing $f: build first (cmake --build $build)"
done
# sdl12-compat loads SDL 2 and names it; classic SDL 1.2 does not. Where the
# system's own libSDL-1.2 is sdl12-compat, there is no folder of its own and no
# classic SDL to measure.
system_sdl=$(ldd "$build/quorin-timer" | awk '$1 == "libSDL-1.2.so.0" { print $3 }')
[ -e "$system_sdl" ] || die "the clock finds no libSDL-1.2.so.0"
system_is_compat=0
if grep -q -a -F libSDL2-2.0.so "$system_sdl"; then system_is_compat=1; fi
library_path=
case $lib/$system_is_compat in
classic/1) die "no classic SDL 1.2: $system_sdl is sdl12-compat" ;;
sdl12-compat/0)
	[ -e "$compat_dir/libSDL-1.2.so.0" ] || die "no sdl12-compat in $compat_dir"
	library_path=$compat_dir
	;;
esac

if [ -n "$keep" ]; then
	mkdir -p "$keep"
	work=$(cd "$keep" && pwd)
else
	work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-cost.XXXXXX")
fi
# Each program's pid is kept in WHO.pid, for the programs to be ended however
# this script ends.
cleanup() {
	local f
	for f in "$work"/*.pid; do
		if [ -e "$f" ]; then kill -KILL "$(cat "$f")" 2>/dev/null || true; fi
	done
	[ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

label() {
	case $1 in
	quorin) echo quorin-timer ;;
	ref) echo "ref loop" ;;
	mixer) echo "ref loop --mixer" ;;
	soft) echo "ref loop, software window" ;;
	start) echo "ref loop, clock's start-up" ;;
	esac
}

# The part numbers of the dumps of thread 01 whose trigger matches, in order.
parts() { # who trigger
	grep -l -F -x "desc: Trigger: $2" "$work/cg.$1".*-01 2>/dev/null |
		sed 's/.*\.\([0-9]*\)-01$/\1/' | sort -n
}
summary() { # file
	awk '/^summary:/ { print $2; exit }' "$1"
}

# One program under callgrind, its window at x; ends it after the window.
measure() { # who x
	local who=$1 x=$2 cmd p frames t0 t1 i
	case $who in
	quorin) cmd=("$build/quorin-timer") ;;
	ref | soft) cmd=("$build/bench/ref_loop") ;;
	mixer) cmd=("$build/bench/ref_loop" --mixer) ;;
	start) cmd=("$build/bench/ref_loop" --clock-start) ;;
	esac
	(
		unset XMODIFIERS XCOMPOSEFILE SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
		[ "$who" != soft ] || export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
		[ -z "$library_path" ] || export LD_LIBRARY_PATH=$library_path
		# The frozen wall clock makes every frame draw the same rows; the
		# monotonic one keeps running, so SDL_Delay still waits.
		export TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="2024-05-14 00:00:00" \
			FAKETIME_DONT_FAKE_MONOTONIC=1 SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
			SDL_VIDEO_WINDOW_POS="$x,0"
		exec valgrind --tool=callgrind --separate-threads=yes --dump-after=SDL_Flip \
			--callgrind-out-file="$work/cg.$who" "${cmd[@]}"
	) >"$work/$who.log" 2>&1 </dev/null &
	p=$!
	echo "$p" >"$work/$who.pid"
	# Until the given number of frames is dumped, at most max_wait seconds.
	frames_reach() { # n
		for i in $(seq $((max_wait * 10))); do
			frames=$(parts "$who" "--dump-after=SDL_Flip" | wc -l)
			[ "$frames" -ge "$1" ] && return 0
			kill -0 "$p" 2>/dev/null || break
			sleep 0.1
		done
		say "$(label "$who"): $frames frames, not $1; see its log:"
		tail -n 20 "$work/$who.log" >&2
		return 1
	}
	frames_reach "$settle_frames" || return 1
	t0=$(date +%s.%N)
	callgrind_control --dump=window-start "$p" >/dev/null 2>&1 || return 1
	frames_reach $((settle_frames + window_frames + 2)) || return 1
	callgrind_control --dump=window-end "$p" >/dev/null 2>&1 || return 1
	t1=$(date +%s.%N)
	kill -TERM "$p"
	wait "$p" || say "$(label "$who") ended with status $?"
	rm -f "$work/$who.pid"
	awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >"$work/$who.window_s"
}

# The figures of one program from its dumps, as a line of cost.tsv.
figures() { # who
	local who=$1 first begin end f p n=0 sum=0 other=0 frame_parts=() mid
	first=$(parts "$who" "--dump-after=SDL_Flip" | head -n 1)
	begin=$(parts "$who" "dump window-start")
	end=$(parts "$who" "dump window-end")
	if [ "$first" != 1 ] || [ -z "$begin" ] || [ -z "$end" ]; then
		die "$(label "$who"): dumps missing in $work"
	fi
	mapfile -t frame_parts < <(parts "$who" "--dump-after=SDL_Flip" | awk -v a="$begin" -v b="$end" '$1 > a && $1 < b')
	# Main thread: from the first flip in the window to the last, every dump
	# between, whatever triggered it.
	for ((p = frame_parts[0] + 1; p <= frame_parts[${#frame_parts[@]} - 1]; p++)); do
		f=$work/cg.$who.$p-01
		[ -e "$f" ] && sum=$((sum + $(summary "$f")))
	done
	n=$((${#frame_parts[@]} - 1))
	# Every other thread, from the window's opening dump to its closing one.
	for f in "$work/cg.$who.$end"-*; do
		[ "$f" = "$work/cg.$who.$end-01" ] || other=$((other + $(summary "$f")))
	done
	# A frame's own dump, the middle one, for a breakdown by call.
	mid=${frame_parts[$((${#frame_parts[@]} / 2))]}
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$lib" "$who" "$n" $((sum / n)) \
		"$(summary "$work/cg.$who.1-01")" "$other" "$(cat "$work/$who.window_s")" "$mid"
}

measure_pids=()
i=0
for who in "${programs[@]}"; do
	measure "$who" $((i * 310 + 5)) &
	measure_pids+=($!)
	i=$((i + 1))
done
failed=0
for p in "${measure_pids[@]}"; do
	wait "$p" || failed=1
done
[ "$failed" = 0 ] || die "no measurement on $lib"

printf 'lib\twho\tframes\tframe_instructions\tstart_instructions\tother_instructions\twindow_s\tframe_part\n' \
	>"$work/cost.tsv"
for who in "${programs[@]}"; do
	figures "$who" >>"$work/cost.tsv"
done

# The figures, and with --check the verdict, against the peer.
awk -F'\t' -v lib="$lib" -v peer="$peer" -v check="$check" '
	function n(v,  t, out) {
		t = sprintf("%d", v); out = ""
		while (length(t) > 3) { out = "," substr(t, length(t) - 2) out; t = substr(t, 1, length(t) - 3) }
		return t out
	}
	NR == 1 { next }
	{ frame[$2] = $4; frames[$2] = $3; start[$2] = $5; other[$2] = $6; secs[$2] = $7; order[++k] = $2 }
	END {
		for (i = 1; i <= k; i++) {
			w = order[i]
			printf "cost %s: %-8s %10s instructions a frame (main thread, %d frames), %12s exec to first frame, %s on other threads over %.1f s idle\n",
				lib, w, n(frame[w]), frames[w], n(start[w]), n(other[w]), secs[w]
		}
		if (!("quorin" in frame) || !(peer in frame))
			exit 0
		f = frame["quorin"] / frame[peer]
		s = start["quorin"] / start[peer]
		bad = 0
		printf "cost %s: per frame %s / %s = %.3f (at most 1.10)\n", lib, n(frame["quorin"]), n(frame[peer]), f
		printf "cost %s: to first frame %s / %s = %.3f (at most 1.10)\n", lib, n(start["quorin"]), n(start[peer]), s
		printf "cost %s: other threads of the clock while idle: %s instructions (none allowed)\n", lib, n(other["quorin"])
		if (f > 1.10) { print "cost: FAILED: a frame costs more than 1.10 times the bare loop'"'"'s"; bad = 1 }
		if (s > 1.10) { print "cost: FAILED: start-up costs more than 1.10 times the bare loop'"'"'s started as the clock starts"; bad = 1 }
		if (other["quorin"] > 0) { print "cost: FAILED: a thread besides the main one ran while the clock was idle"; bad = 1 }
		exit check && bad
	}' "$work/cost.tsv"
