#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# make test-debian13: `CI=true make test` in a fresh Debian 13 (trixie), made
# with mmdebstrap as a new user's machine would be, beside the machine's own
# `make test`. The tree inside is a clone of the committed HEAD with the
# working tree's changes to tracked files copied over it; untracked files are
# left out, as `make dist` leaves them. /proc, /sys, /dev and a fresh /run are
# mounted in the new system for the tests' X, sound servers, valgrind and
# apt-get, and every mount made is undone when the run ends, fails or is
# interrupted; the system's folder is deleted only once nothing is mounted in
# it.
#
# Usage:  bash tools/debian13.sh
#
# Needs root, mmdebstrap and Debian's archive, from mmdebstrap's default
# mirror. The new system is made in a folder of its own under TMPDIR (/tmp by
# default), about 4 GB once the tests' packages are in, and removed at the
# end; QUORIN_DEBIAN13_KEEP=1 keeps it (unmounted) and prints its path. JOBS
# is handed on to make test.
set -euo pipefail

source_tree=$(cd "$(dirname "$0")/.." && pwd)
die() {
	echo "debian13: $*" >&2
	exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root: mmdebstrap makes the system and chroot enters it (sudo make test-debian13)"
command -v mmdebstrap >/dev/null || die "needs mmdebstrap: apt-get install mmdebstrap"
git -C "$source_tree" rev-parse --verify -q HEAD >/dev/null ||
	die "needs the git repository: the tree inside is a clone of HEAD"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-debian13-XXXXXX")
root=$work/root
mounted=()

# Every mount made, innermost last, is undone in reverse; a process still
# running inside (a server a failed case left) is ended first, by its id.
cleanup() {
	if [ -d "$root" ]; then
		local proc pids=()
		for proc in /proc/[0-9]*; do
			[ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && pids+=("${proc#/proc/}")
		done
		if [ "${#pids[@]}" -gt 0 ]; then
			kill -KILL "${pids[@]}" 2>/dev/null || true
			sleep 1
		fi
	fi
	local i
	for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
		umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" ||
			echo "debian13: could not unmount ${mounted[i]}" >&2
	done
	local left
	left=$(findmnt -n -l -o TARGET | grep -F "$work/" || true)
	if [ -n "$left" ]; then
		echo "debian13: still mounted, so $work is left as it is:" "$left" >&2
	elif [ "${QUORIN_DEBIAN13_KEEP:-}" = 1 ]; then
		echo "debian13: system kept: $root"
	else
		rm -rf --one-file-system "$work"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "debian13: making Debian 13 in $root"
started=$(date +%s)
mmdebstrap --quiet --variant=apt --include=ca-certificates,git,make trixie "$root" </dev/null ||
	die "mmdebstrap could not make Debian 13: it needs Debian's archive (its default mirror) reachable"

# The committed tree, then the tracked files as they are now.
inside=/root/quorin-timer
git init -q "$root$inside"
git -C "$root$inside" fetch -q "$source_tree" HEAD
git -C "$root$inside" checkout -q --detach FETCH_HEAD
git -C "$source_tree" ls-files -z | (cd "$source_tree" &&
	while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
	tar -C "$source_tree" --null -T - -cf - | tar -C "$root$inside" -xf -

mount_in() { # type-or-bind source target [options]
	local target=$root$3
	mkdir -p "$target"
	if [ "$1" = bind ]; then
		mount --rbind "$2" "$target"
		mounted+=("$target")
		mount --make-rslave "$target"
	else
		mount -t "$1" "$2" "$target" ${4:+-o "$4"}
		mounted+=("$target")
	fi
}
mount_in proc proc /proc
mount_in bind /sys /sys
mount_in bind /dev /dev
mount_in tmpfs tmpfs /run mode=0755

echo "debian13: CI=true make test in $inside"
# In the background, so that a signal to this script alone ends the run at
# once, through cleanup, instead of after make test.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
	TERM="${TERM:-dumb}" CI=true ${JOBS:+JOBS="$JOBS"} \
	make -C "$inside" test &
status=0
wait $! || status=$?
echo "debian13: make test ended with status $status after $(($(date +%s) - started)) s"
[ "$status" -eq 0 ]
