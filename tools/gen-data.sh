#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Remakes the clock's run-time data tree from the repository root:
#
#   pics/board.bmp, pics/icone.bmp      background picture and window icon
#   data/icons/hicolor/*/apps/*.png     desktop icons, from the window icon's drawing
#   sound/PhoneRing.wav                 the ring
#
# The pictures' lettering is set in font/comic.ttf, which is not made here: it
# is DejaVu Sans Condensed, committed as it is (font/LICENSE).
#
# Usage:  sh tools/gen-data.sh [OUT] [--check FILE...]
#         sh tools/gen-data.sh --check FILE...
#
# OUT is the folder the tree is made in, by default the repository itself;
# tools/lint.sh makes it in a scratch folder and compares. A file listed in
# tools/replaced-data.txt was replaced on purpose and is left as it is in the
# repository (it is still made in any other OUT). --check says, for each ring,
# picture, icon or font given, whether the clock and the desktop can take it:
# the clock's own checks of its data files, and the checks it needs of the
# others; it exits non-zero if any is refused. After OUT, it checks them once
# the tree is made, with the same build of the generator (lint does both).
#
# Needs g++, pkg-config and the SDL 1.2, SDL_ttf and zlib development packages
# (all in the Makefile's PACKAGES). The results are committed, so the clock
# never needs this to run. Running it again writes the same bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)

out=
if [ $# -gt 0 ] && [ "$1" != --check ]; then
	out=$1
	shift
fi
if [ $# -gt 0 ] && [ "$1" != --check ]; then
	echo "usage: sh tools/gen-data.sh [OUT] [--check FILE...]" >&2
	exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -I "$root/src" -o "$work/gen_data" \
	"$root/tools/gen_data.cpp" "$root/src/formats.cpp" "$root/src/picture.cpp" \
	$(pkg-config --cflags --libs sdl SDL_ttf zlib)

# Not exec'd, so that the trap removes the build.
if [ -z "$out" ] && [ $# -gt 0 ]; then
	shift
	"$work/gen_data" --check "$@"
	exit
fi

out=${out:-$root}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Made in a folder of its own with the font beside it, then copied out.
mkdir -p "$work/tree/font" "$work/tree/pics" "$work/tree/sound"
for size in 16 32 48 64 128 256; do
	mkdir -p "$work/tree/data/icons/hicolor/${size}x${size}/apps"
done
cp "$root/font/comic.ttf" "$work/tree/font/comic.ttf"
(cd "$work/tree" && "$work/gen_data")
rm -r "$work/tree/font"

# The names listed as replaced on purpose, one a line; # starts a comment.
replaced=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$root/tools/replaced-data.txt")
(cd "$work/tree" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
	if [ "$out" = "$root" ] && printf '%s\n' "$replaced" | grep -qxF -- "$f"; then
		echo "gen-data: $f is kept: tools/replaced-data.txt lists it as replaced on purpose"
		continue
	fi
	mkdir -p "$out/$(dirname "$f")"
	cp "$work/tree/$f" "$out/$f"
done

if [ $# -gt 0 ]; then
	shift
	"$work/gen_data" --check "$@"
fi
