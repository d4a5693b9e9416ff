#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Static checks, the first step of `make test`: every C++ file against
# .clang-format, src/ through clang-tidy (.clang-tidy) with the build's compile
# commands, every shell script through shellcheck, an SPDX line at the top of
# every source file, the whole tree through `reuse lint` and the copyright file
# (packaging/copyright.in) against the files' own licence lines,
# docs/performance.md against what bench/report.py makes of bench/results/,
# font/comic.ttf by its name table, and the committed pictures, icons and ring
# against what tools/gen-data.sh makes (those listed in
# tools/replaced-data.txt only as files the clock and the desktop can take).
# Runs them all, then exits non-zero if any found something.
#
# Usage:  bash tools/lint.sh [BUILD]     (BUILD: the build folder, default build)
#
# Needs clang-format, clang-tidy, shellcheck, python3, python3-debian, reuse and
# what tools/gen-data.sh needs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
failed=()
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What font/comic.ttf is (its family, style and version, as
# packaging/font-names.cmake reads them, the package build's own reading):
# DejaVu Sans Condensed, of the version font/LICENSE names.
font_expected='DejaVu Sans Condensed / Book / Version 2.37'

# The tracked files, or in a tree without git every file outside build folders.
files() { # glob
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
		git ls-files -- "$1"
	else
		find . -path './build*' -prune -o -type f -name "$1" -print | sed 's|^\./||' | sort
	fi
}

mapfile -t sources < <(files '*.cpp'; files '*.h')
echo "lint: clang-format, ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}" || failed+=(clang-format)

if [ -e "$build/compile_commands.json" ]; then
	echo "lint: clang-tidy, src/"
	# clang-tidy counts what it hides in system headers on standard error; only
	# its findings are of interest.
	clang-tidy --quiet -p "$build" src/*.cpp 2> >(grep -v ' warnings\? generated\.$' >&2) ||
		failed+=(clang-tidy)
else
	echo "lint: no $build/compile_commands.json: configure the build first" >&2
	failed+=(clang-tidy)
fi

# Scripts by name, and files that start with a shell's #! line.
mapfile -t scripts < <(
	{
		files '*.sh'
		files '*' | while IFS= read -r f; do
			if head -n 1 "$f" | grep -qE '^#! *(/bin/|/usr/bin/env +)(ba)?sh( |$)'; then
				echo "$f"
			fi
		done
	} | sort -u
)
echo "lint: shellcheck, ${#scripts[@]} scripts"
shellcheck "${scripts[@]}" || failed+=(shellcheck)

# Each source file says whose it is and under which licence, as the copyright
# file (packaging/copyright.in) does for the whole tree.
# REUSE-IgnoreStart: the pattern below is not a licence of this file.
mapfile -t licensed < <(
	{
		for glob in '*.cpp' '*.h' '*.sh' '*.py' '*.cmake' '*CMakeLists.txt' '*.in' '*.desktop' \
			'*.supp'; do
			files "$glob"
		done
		echo Makefile
		echo .ci/run
	} | grep -v -x -e packaging/changelog.in -e packaging/copyright.in | sort -u
)
echo "lint: licence lines, ${#licensed[@]} files"
unlicensed=()
for f in "${licensed[@]}"; do
	head -n 5 "$f" | grep -q 'SPDX-License-Identifier: ' || unlicensed+=("$f")
done
for f in "${unlicensed[@]}"; do
	echo "lint: $f has no SPDX-License-Identifier line at its top" >&2
done
# REUSE-IgnoreEnd
[ ${#unlicensed[@]} -eq 0 ] || failed+=(licence-lines)

# Every file, the data files through their .license files, with each licence's
# text in LICENSES/; and the copyright file giving each the same licences and
# holders as its own lines.
echo "lint: reuse lint"
if ! reuse lint >"$scratch/reuse.log" 2>&1; then
	grep -v '^$' "$scratch/reuse.log" >&2
	failed+=(reuse)
fi
echo "lint: packaging/copyright.in against the files' own licence lines"
if ! reuse spdx 2>"$scratch/reuse.log" >"$scratch/spdx"; then
	cat "$scratch/reuse.log" >&2
	failed+=(copyright.in)
else
	# Debian's own python3, where python3-debian is.
	/usr/bin/python3 tools/copyright_check.py packaging/copyright.in <"$scratch/spdx" ||
		failed+=(copyright.in)
fi

echo "lint: docs/performance.md against bench/results/"
python3 bench/report.py --check docs/performance.md || failed+=(performance.md)

# The font is committed as it is, not made: it must be the one whose licence
# and copyright the tree states, whichever release's copy it came from, and
# one the clock can set its rows in (tools/gen-data.sh --check, below).
echo "lint: font/comic.ttf by its name table"
font_name=$(cmake -DFONT=font/comic.ttf -P packaging/font-names.cmake 2>/dev/null) || font_name=
if [ "$font_name" != "$font_expected" ]; then
	echo "lint: font/comic.ttf is \"${font_name:-not a font}\", not \"$font_expected\"" \
		"(DejaVuSansCondensed.ttf of fonts-dejavu-extra; see font/LICENSE)" >&2
	failed+=(font)
fi

# The committed data tree against what tools/gen-data.sh makes now, in a
# scratch folder; a file replaced on purpose against what the clock takes.
echo "lint: generated data against tools/gen-data.sh"
mapfile -t replaced < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' tools/replaced-data.txt)
if sh tools/gen-data.sh "$scratch/data" >/dev/null; then
	mapfile -t made < <(cd "$scratch/data" && find . -type f | sed 's|^\./||' | sort)
	stale=()
	to_check=(font/comic.ttf)
	for f in "${made[@]}"; do
		if printf '%s\n' "${replaced[@]}" | grep -qxF -- "$f"; then
			to_check+=("$f")
			cmp -s "$f" "$scratch/data/$f" &&
				echo "lint: note: $f is listed in tools/replaced-data.txt but is what" \
					"tools/gen-data.sh makes"
		elif ! cmp -s "$f" "$scratch/data/$f"; then
			stale+=("$f")
		fi
	done
	for f in "${stale[@]}"; do
		echo "lint: $f is not what tools/gen-data.sh makes: run it and commit the result," \
			"or, if $f was replaced on purpose, list it in tools/replaced-data.txt" >&2
	done
	for f in "${replaced[@]}"; do
		printf '%s\n' "${made[@]}" | grep -qxF -- "$f" || {
			echo "lint: tools/replaced-data.txt lists $f, which tools/gen-data.sh does not make" >&2
			stale+=("$f")
		}
	done
	# Pictures, icons and rings of the tree that it does not make at all.
	for f in pics/*.bmp data/icons/hicolor/*/apps/*.png sound/*.wav; do
		[ -e "$scratch/data/$f" ] || {
			echo "lint: $f is not made by tools/gen-data.sh" >&2
			stale+=("$f")
		}
	done
	[ ${#stale[@]} -eq 0 ] || failed+=(generated-data)
	echo "lint: ${to_check[*]} as the clock and the desktop take them"
	sh tools/gen-data.sh --check "${to_check[@]}" || failed+=(data-checks)
else
	failed+=(gen-data.sh)
fi

if [ ${#failed[@]} -gt 0 ]; then
	echo "lint: failed: ${failed[*]}" >&2
	exit 1
fi
echo "lint: clean"
