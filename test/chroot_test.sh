#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# tools/chroot.sh's mounts and clean-up, as tools/debian13.sh uses them, on a
# scratch root and a stand-in host, never the machine's own: in mount and
# process namespaces of their own, a shared tmpfs with a submount (the host's
# /dev with its /dev/pts, as a host whose mounts are shared has them) lends
# its /sys and /dev to the root, a process is left running in the root with
# its working folder elsewhere than the root's top, and the clean-up must then
# leave nothing mounted under the root (its /proc included), the stand-in's
# submount mounted, no process in the root and no folder.
#
# Usage:  bash test/chroot_test.sh [SOURCE]    (SOURCE: the tree, default this one)
#
# Needs root and unshare (util-linux); without them it is skipped (status
# 77), saying why, except under CI, where it fails. In a chroot it is
# skipped, CI or not.
set -euo pipefail

source_tree=$(cd "${1:-$(dirname "$0")/..}" && pwd)

cannot_run() { # why
	if [ -n "${CI:-}" ]; then
		echo "chroot_test: $1; CI must run this test" >&2
		exit 1
	fi
	echo "chroot_test: skipped: $1"
	exit 77
}

if [ "${2:-}" != --inside ]; then
	[ "$(id -u)" -eq 0 ] || cannot_run "it needs root, to mount"
	command -v unshare >/dev/null || cannot_run "it needs unshare (util-linux)"
	if ! unshare -m --propagation private true 2>/dev/null; then
		# In a chroot (make test-debian13's) / is no mount point, so no
		# namespace's mounts can be made private: the test's would reach
		# the host's namespace and outlive it. It runs on a host, CI's.
		if ! mountpoint -q /; then
			echo "chroot_test: skipped: / is not a mount point here (a chroot), so no" \
				"private mount namespace can be made"
			exit 77
		fi
		cannot_run "no private mount namespace can be made here"
	fi
	tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorin-chroot-XXXXXX")
	# Every mount is the namespace's and goes with it, and every process the
	# test started with the namespace's first one; only files can be left.
	trap 'rm -rf --one-file-system "$tmp"' EXIT
	unshare -m --propagation private --pid --fork --kill-child --mount-proc \
		bash "$0" "$source_tree" --inside "$tmp"
	exit
fi

tmp=$3
# shellcheck source=tools/chroot.sh
source "$source_tree/tools/chroot.sh"
chroot_tag=chroot_test
host=$tmp/host
work=$tmp/work
root=$work/root

# The stand-in host: its mounts shared, as systemd makes a host's, so that an
# unmount made through a bind of it that is not a slave reaches it.
mkdir -p "$host" "$root/tmp" "$root/bin"
mount -t tmpfs -o mode=0755 host "$host"
mount --make-shared "$host"
mkdir -p "$host/sys" "$host/dev/pts"
mount -t tmpfs -o mode=0755 pts "$host/dev/pts"

# sh and sleep in the root, with their libraries.
for program in sh sleep; do
	cp -L "$(command -v "$program")" "$root/bin/$program"
	ldd "$root/bin/$program" | grep -o '/[^ ]*' | while IFS= read -r library; do
		cp -L --parents "$library" "$root"
	done
done

failures=0
fail() {
	echo "FAIL: $*" >&2
	failures=$((failures + 1))
}
mounted_under() { # FOLDER: the mounts under FOLDER, one a line
	findmnt -n -l -o TARGET | while IFS= read -r target; do
		[[ $target == "$1"/* ]] && echo "$target"
	done
	return 0
}
alive() { # PID: running, not a zombie waiting for this shell
	local state
	state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

chroot_mount_system "$root" "$host/sys" "$host/dev"
chroot "$root" /bin/sh -c 'cd /tmp && exec /bin/sleep 600' &
sleeper=$!
disown # its end is checked below, not reported by the shell
for _ in $(seq 50); do
	[ "$(readlink "/proc/$sleeper/cwd")" = "$root/tmp" ] && break
	sleep 0.1
done

# What the clean-up has to undo is there.
for target in /proc /sys /dev /dev/pts /run; do
	mountpoint -q "$root$target" || fail "before the clean-up: $root$target is not mounted"
done
[ "$(readlink "/proc/$sleeper/cwd")" = "$root/tmp" ] ||
	fail "before the clean-up: the process left in the root is not running in its /tmp"
[ "$failures" -eq 0 ] || exit 1

status=0
chroot_cleanup "$work" "$root" || status=$?

[ "$status" -eq 0 ] || fail "the clean-up failed (status $status)"
still=$(mounted_under "$root")
[ -z "$still" ] || fail "still mounted under the root: ${still//$'\n'/ }"
mountpoint -q "$host/dev/pts" || fail "the stand-in host's /dev/pts was unmounted with the root's"
if alive "$sleeper"; then
	fail "the process left in the root (working in its /tmp) is still running"
	kill -KILL "$sleeper"
fi
[ ! -e "$work" ] || fail "$work is still there"

if [ "$failures" -gt 0 ]; then
	echo "chroot_test: $failures check(s) failed" >&2
	exit 1
fi
echo "chroot_test: the clean-up left no mount, no process and no folder, and the host's mounts"
