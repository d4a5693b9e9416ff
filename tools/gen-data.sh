#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Remakes the clock's run-time data tree from the repository root:
#
#   pics/board.bmp, pics/icone.bmp      background picture and window icon
#   data/icons/hicolor/*/apps/*.png     desktop icons, from the window icon's drawing
#   sound/PhoneRing.wav                 the ring
#   font/comic.ttf, font/LICENSE        DejaVu Sans Condensed, and a note on it with its licence
#
# Usage:  sh tools/gen-data.sh [OUT]
#
# OUT is the folder the tree is made in, by default the repository itself;
# tools/lint.sh makes it in a scratch folder and compares.
#
# Needs g++, pkg-config, the SDL 1.2 and SDL_ttf development packages, zlib1g-dev
# and the Debian package fonts-dejavu-extra, the source of the font (all in the
# Makefile's PACKAGES). The results are committed, so the clock never needs
# this to run. Running it again writes the same bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root}
mkdir -p "$out"
cd "$out"

# The font first: the pictures' lettering is drawn with it.
font_package=fonts-dejavu-extra
font_file=$(dpkg -L "$font_package" 2>/dev/null | grep '/DejaVuSansCondensed\.ttf$' || true)
if [ -z "$font_file" ]; then
	echo "gen-data: install $font_package (apt-get install $font_package)" >&2
	exit 1
fi
mkdir -p font pics sound
cp "$font_file" font/comic.ttf
# The note: what font/comic.ttf is, and the copyright and licence of the
# font files as the font package's machine-readable copyright file states
# them (its "Files: *" paragraph; not the one on that package's packaging).
font_field() { # FIELD: that field of the "Files: *" paragraph, unfolded
	awk -v field="$1:" '
		/^$/ { keep = 0; part = 0; next }
		/^Files:/ { keep = ($2 == "*" && NF == 2); next }
		!keep { next }
		{ sub(/[ \t]+$/, "") }
		/^[^ \t]/ {
			part = ($1 == field)
			if (part && $1 == "Copyright:") { sub(/^Copyright: */, ""); print }
			next
		}
		part { sub(/^[ \t]+/, ""); print ($0 == "." ? "" : $0) }
	' "/usr/share/doc/$font_package/copyright"
}
{
	echo "font/comic.ttf is DejaVu Sans Condensed (DejaVuSansCondensed.ttf), unchanged,"
	echo "copied from the Debian package $font_package by tools/gen-data.sh. The"
	echo "clock's Debian package carries no copy: it links to that package's file."
	echo "Below are the font's copyright and its licence (the Bitstream Vera"
	echo "licence) as that package states them. The clock's copyright file holds"
	echo "them too, in its Files: font/comic.ttf paragraph (packaging/copyright.in,"
	echo "installed as share/doc/quorin-timer/copyright)."
	echo
	font_field Copyright
	echo
	font_field License
} >font/LICENSE

for size in 16 32 48 64 128 256; do
	mkdir -p "data/icons/hicolor/${size}x${size}/apps"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -I "$root/src" -o "$work/gen_data" "$root/tools/gen_data.cpp" \
	$(pkg-config --cflags --libs sdl SDL_ttf zlib)
"$work/gen_data"
