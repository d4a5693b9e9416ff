#!/bin/bash
# Takes docs/screenshot.png: the clock running on a private X server, with
# the alarm set to 06:30 and switched on.
#
# Usage:  bash tools/screenshot.sh      (after the clock is built in build/)
#
# Needs Xvfb, xdotool, ImageMagick (import) and libfaketime, which starts the
# clock at a fixed time of day so that the picture looks the same each time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
program=build/quorin-timer
[ -x "$program" ] || { echo "screenshot: build the clock first ($program)" >&2; exit 1; }
faketime_lib=/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1

xvfb_pid='' clock_pid=''
work=$(mktemp -d)
cleanup() {
	# The clock first, so that it does not lose its display while it runs.
	if [ -n "$clock_pid" ]; then kill "$clock_pid" 2>/dev/null || true; wait "$clock_pid" 2>/dev/null || true; fi
	if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
	rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it is ready; -noreset
# keeps it from resetting when SDL's probing connection is its last client.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
	[ -s "$work/display" ] && break
	sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="@2024-05-14 10:09:20" FAKETIME_DONT_FAKE_MONOTONIC=1 \
	SDL_AUDIODRIVER=dummy "$program" >/dev/null &
clock_pid=$!

window=
for _ in $(seq 50); do
	window=$(xdotool search --name '^Quorin Timer$' 2>/dev/null | head -n 1 || true)
	[ -n "$window" ] && break
	sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: no clock window" >&2; exit 1; }
sleep 0.5

click() { # x y times
	xdotool mousemove --window "$window" "$1" "$2"
	for _ in $(seq "$3"); do
		xdotool click 1
		sleep 0.05
	done
}
click 89 229 6     # hour up: 06
click 166 229 30   # minute up: 30
click 187 197 1    # switch on
xdotool mousemove 600 460
sleep 1

mkdir -p docs
import -window "$window" -strip -define png:exclude-chunks=date,time docs/screenshot.png
echo "screenshot: docs/screenshot.png"
