#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Static checks, the first step of `make test`: every C++ file against
# .clang-format, src/ through clang-tidy (.clang-tidy) with the build's compile
# commands, every shell script through shellcheck, an SPDX line at the top of
# every source file, docs/performance.md
# against what bench/report.py makes of bench/results/, and the committed
# pictures, icons, ring and font against what tools/gen-data.sh makes. Runs
# them all, then exits non-zero if any found something.
#
# Usage:  bash tools/lint.sh [BUILD]     (BUILD: the build folder, default build)
#
# Needs clang-format, clang-tidy, shellcheck, python3 and what tools/gen-data.sh
# needs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
failed=()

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
[ ${#unlicensed[@]} -eq 0 ] || failed+=(licence-lines)

echo "lint: docs/performance.md against bench/results/"
python3 bench/report.py --check docs/performance.md || failed+=(performance.md)

# The committed data tree against what tools/gen-data.sh makes now, in a
# scratch folder. font/LICENSE is left out: it is copied text, not drawn.
echo "lint: generated data against tools/gen-data.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if sh tools/gen-data.sh "$scratch"; then
	stale=()
	while IFS= read -r f; do
		[ "$f" = font/LICENSE ] && continue
		cmp -s "$f" "$scratch/$f" || stale+=("$f")
	done < <(cd "$scratch" && find . -type f | sed 's|^\./||' | sort)
	for f in "${stale[@]}"; do
		echo "lint: $f is not what tools/gen-data.sh makes (run it and commit the result)" >&2
	done
	# Pictures, icons and rings of the tree that it does not make at all.
	for f in pics/*.bmp data/icons/hicolor/*/apps/*.png sound/*.wav; do
		[ -e "$scratch/$f" ] || {
			echo "lint: $f is not made by tools/gen-data.sh" >&2
			stale+=("$f")
		}
	done
	[ ${#stale[@]} -eq 0 ] || failed+=(generated-data)
else
	failed+=(gen-data.sh)
fi

if [ ${#failed[@]} -gt 0 ]; then
	echo "lint: failed: ${failed[*]}" >&2
	exit 1
fi
echo "lint: clean"
