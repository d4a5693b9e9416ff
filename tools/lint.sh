#!/bin/bash
# Static checks, the first step of `make test`: every C++ file against
# .clang-format, src/ through clang-tidy (.clang-tidy) with the build's compile
# commands, every shell script through shellcheck, and docs/performance.md
# against what bench/report.py makes of bench/results/. Runs them all, then
# exits non-zero if any found something.
#
# Usage:  bash tools/lint.sh [BUILD]     (BUILD: the build folder, default build)
#
# Needs clang-format, clang-tidy, shellcheck and python3.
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

echo "lint: docs/performance.md against bench/results/"
python3 bench/report.py --check docs/performance.md || failed+=(performance.md)

if [ ${#failed[@]} -gt 0 ]; then
	echo "lint: failed: ${failed[*]}" >&2
	exit 1
fi
echo "lint: clean"
