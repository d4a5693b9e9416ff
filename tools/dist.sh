#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Makes the source release: OUTDIR/quorin-timer-<version>.tar.gz, the tree of
# a commit (HEAD unless told) under quorin-timer-<version>/, the version read
# from project() in that commit's CMakeLists.txt. The same commit gives the
# same bytes: git archive dates every entry with the commit's time, and gzip
# is told to leave out its own.
#
# Usage:  bash tools/dist.sh OUTDIR [COMMIT]
#
# Prints the tarball's path. Needs git and gzip.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "usage: $0 OUTDIR [COMMIT]" >&2
	exit 2
fi
out=$1
commit=${2:-HEAD}
root=$(cd "$(dirname "$0")/.." && pwd)

if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	echo "dist: $root is not a git checkout; a release is cut from one" >&2
	exit 1
fi
commit=$(git -C "$root" rev-parse --verify "$commit^{commit}")
version=$(git -C "$root" show "$commit:CMakeLists.txt" |
	sed -n 's/^project(quorin-timer VERSION \([0-9][0-9.]*\)[ )].*/\1/p')
if [ -z "$version" ]; then
	echo "dist: no version in project() of CMakeLists.txt" >&2
	exit 1
fi
if [ "$commit" = "$(git -C "$root" rev-parse HEAD)" ] &&
	[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
	echo "dist: note: uncommitted changes are not in the tarball, which holds HEAD" >&2
fi

name=quorin-timer-$version
mkdir -p "$out"
git -C "$root" archive --format=tar --prefix="$name/" "$commit" | gzip -9 -n >"$out/$name.tar.gz.part"
mv "$out/$name.tar.gz.part" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
