#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Takes docs/screenshot.png: the clock running on a private X server, with
# the alarm set to 06:30 and switched on.
#
# Usage:  bash tools/screenshot.sh      (after the clock is built in build/)
#
# Needs xvfb-run (package xvfb), xdotool, ImageMagick (import) and libfaketime,
# which starts the clock at a fixed time of day so that the picture looks the
# same each time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
program=build/quorin-timer
# The bench's first-frame probe knows where the clickable areas are.
probe=build/bench/first_frame
for built in "$program" "$probe"; do
	[ -x "$built" ] || { echo "screenshot: build the clock first ($built)" >&2; exit 1; }
done

# The rest runs on a private X server: xvfb-run picks a free display (-a)
# and starts this script again on it. -noreset keeps the server from resetting
# when SDL's probing connection is its last client.
if [ -z "${QUORIN_SCREENSHOT_SERVER:-}" ]; then
	exec env QUORIN_SCREENSHOT_SERVER=1 xvfb-run -a \
		-s "-screen 0 640x480x24 -nolisten tcp -noreset" bash "$root/tools/screenshot.sh" "$@"
fi
faketime_lib=/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1

clock_pid=''
cleanup() {
	if [ -n "$clock_pid" ]; then kill "$clock_pid" 2>/dev/null || true; wait "$clock_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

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

click() { # area times
	local x y
	read -r x y < <("$probe" --middle "$1")
	xdotool mousemove --window "$window" "$x" "$y"
	for _ in $(seq "$2"); do
		xdotool click 1
		sleep 0.05
	done
}
click hour_up 6     # 06
click minute_up 30  # 30
click switch 1      # on
xdotool mousemove 600 460
sleep 1

mkdir -p docs
import -window "$window" -strip -define png:exclude-chunks=date,time docs/screenshot.png
echo "screenshot: docs/screenshot.png"
