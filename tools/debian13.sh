#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# make test-debian13: `CI=true make test` in a fresh Debian 13 (trixie), made
# with mmdebstrap as a new user's machine would be, beside the machine's own
# `make test`. The tree inside is a clone of the committed HEAD with the
# working tree's changes to tracked files copied over it; untracked files are
# left out, as `make dist` leaves them. /proc, /sys, /dev and a fresh /run are
# mounted in the new system for the tests' X, sound servers, valgrind and
# apt-get (tools/chroot.sh), and every mount made is undone when the run
# ends, fails or is interrupted; the system's folder is deleted only once
# nothing is mounted in it.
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

# shellcheck source=tools/chroot.sh
source "$source_tree/tools/chroot.sh"
chroot_tag=debian13
work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-debian13-XXXXXX")
root=$work/root

cleanup() {
	local keep=
	[ "${QUORIN_DEBIAN13_KEEP:-}" = 1 ] && keep=keep
	chroot_cleanup "$work" "$root" ${keep:+"$keep"}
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

chroot_mount_system "$root" /sys /dev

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
