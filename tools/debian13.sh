#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# make test-debian13: a new user's two commands in a fresh Debian 13 (trixie),
# made with mmdebstrap as a new user's machine would be, beside the machine's
# own `make test`: first `make run`, on the bare system, then `CI=true make
# test`. The tree inside is a clone of the committed HEAD with the working
# tree's changes to tracked files copied over it; untracked files are left
# out, as `make dist` leaves them. /proc, /sys, /dev and a fresh /run are
# mounted in the new system for the tests' X, sound servers, valgrind and
# apt-get (tools/chroot.sh), and every mount made is undone when the run ends,
# fails or is interrupted; the system's folder is deleted only once nothing is
# mounted in it.
#
# Usage:  bash tools/debian13.sh
#
# Needs root, mmdebstrap and Debian's archive, from mmdebstrap's default
# mirror. The new system is made in a folder of its own under TMPDIR (/tmp by
# default), about 4 GB once the tests' packages are in, and removed at the
# end; QUORIN_DEBIAN13_KEEP=1 keeps it (unmounted) and prints its path. To try
# the run again without making the system each time,
# QUORIN_DEBIAN13_FROM=FILE unpacks one made before instead, by
# `mmdebstrap --variant=apt --include=ca-certificates,git,make
# --dpkgopt=force-unsafe-io trixie FILE.tar`.
# JOBS is handed on to make run and make test.
set -euo pipefail

source_tree=$(cd "$(dirname "$0")/.." && pwd)
die() {
	echo "debian13: $*" >&2
	exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root: mmdebstrap makes the system and chroot enters it (sudo make test-debian13)"
from=${QUORIN_DEBIAN13_FROM:-}
if [ -n "$from" ]; then
	[ -f "$from" ] || die "QUORIN_DEBIAN13_FROM=$from: no such file"
else
	command -v mmdebstrap >/dev/null || die "needs mmdebstrap: apt-get install mmdebstrap"
fi
git -C "$source_tree" rev-parse --verify -q HEAD >/dev/null ||
	die "needs the git repository: the tree inside is a clone of HEAD"

# shellcheck source=tools/chroot.sh
source "$source_tree/tools/chroot.sh"
chroot_tag=debian13
work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-debian13-XXXXXX")
root=$work/root
inside=/root/quorin-timer

cleanup() {
	local keep=
	[ "${QUORIN_DEBIAN13_KEEP:-}" = 1 ] && keep=keep
	chroot_cleanup "$work" "$root" ${keep:+"$keep"}
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each phase's wall time, for the log.
phase_start=$(date +%s)
started=$phase_start
phase_done() { # what
	local now
	now=$(date +%s)
	echo "debian13: $1 in $((now - phase_start)) s"
	phase_start=$now
}

# A command in the new system, with a new login's environment.
in_system() { # [VAR=VALUE ...] COMMAND ...
	chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
		TERM="${TERM:-dumb}" ${JOBS:+JOBS="$JOBS"} "$@"
}

if [ -n "$from" ]; then
	echo "debian13: Debian 13 from $from in $root"
	mkdir "$root"
	tar -C "$root" --numeric-owner -xf "$from"
else
	echo "debian13: making Debian 13 in $root"
	# dpkg there, mmdebstrap's and then apt-get's, writes without syncing
	# each file (a quarter of the packages' install time): the system lasts
	# as long as the run, which a crash would end anyway.
	mmdebstrap --quiet --variant=apt --include=ca-certificates,git,make --dpkgopt=force-unsafe-io \
		trixie "$root" </dev/null ||
		die "mmdebstrap could not make Debian 13: it needs Debian's archive (its default mirror) reachable"
fi
phase_done "system made"

# The committed tree, then the tracked files as they are now.
git init -q "$root$inside"
git -C "$root$inside" fetch -q "$source_tree" HEAD
git -C "$root$inside" checkout -q --detach FETCH_HEAD
git -C "$source_tree" ls-files -z | (cd "$source_tree" &&
	while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
	tar -C "$source_tree" --null -T - -cf - | tar -C "$root$inside" -xf -

chroot_mount_system "$root" /sys /dev

# The processes of the clock make run started, once it runs: those of the
# built program that hold its font open, as it does from just before its first
# frame on.
running_clock() {
	local pid fd
	for pid in $(chroot_pids "$root"); do
		[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$root$inside/build/quorin-timer" ] || continue
		for fd in "/proc/$pid/fd"/*; do
			if [ "$(readlink "$fd" 2>/dev/null)" = "$root$inside/font/comic.ttf" ]; then
				echo "$pid"
				break
			fi
		done
	done
	return 0
}

# make run, as a new user's first command on the bare system: the clock
# preset's build (no tests) and the clock itself, on SDL's dummy drivers, as
# there is no display or sound device here (the clock keeps to a driver the
# user chose). It is closed as a window manager would close it, by SIGTERM,
# which SDL turns into a quit, and make run must then end as the clock does:
# "Fin de programme OK" and status 0. The whole within a timeout.
run_clock() {
	local log=$work/run.log pid clock='' status=0 i
	in_system SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 10 900 \
		make -C "$inside" run > >(tee "$log") 2>&1 &
	pid=$!
	while [ -z "$clock" ] && kill -0 "$pid" 2>/dev/null; do
		sleep 0.5
		clock=$(running_clock | head -n 1)
	done
	if [ -z "$clock" ]; then
		wait "$pid" || status=$?
		[ "$status" -ne 124 ] || die "make run did not start the clock within 900 s"
		die "make run ended (status $status) before the clock ran"
	fi
	kill -TERM "$clock"
	for ((i = 0; i < 60; i++)); do
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.5
	done
	kill -0 "$pid" 2>/dev/null && die "the clock was still running 30 s after its SIGTERM"
	wait "$pid" || status=$?
	[ "$status" -eq 0 ] || die "make run ended with status $status after the clock's SIGTERM"
	grep -qx 'Fin de programme OK' "$log" || die "the clock ended without \"Fin de programme OK\""
	grep -qx 'BUILD_TESTING:BOOL=OFF' "$root$inside/build/CMakeCache.txt" ||
		die "make run configured build/ with the tests on, not as the clock preset does"
}

# The system's headers that the clock's sources include, each as the clock's
# build found it (its compiler's dependency files).
included_headers() {
	local tree=$root$inside name names found
	mapfile -t names < <(sed -n 's/^#include <\([^>]*\)>.*/\1/p' "$tree"/src/*.cpp "$tree"/src/*.h | sort -u)
	found=$(find "$tree/build/CMakeFiles" -name '*.o.d' -exec cat {} + | tr -s '\\ ' '\n' | grep '^/' | sort -u)
	for name in "${names[@]}"; do
		awk -v end="/$name" 'substr($0, length($0) - length(end) + 1) == end { print; exit }' <<<"$found"
	done
}

# make deps-run's packages, and no others, asked for: those apt-get installed
# by name, apt-mark's manual ones, less BEFORE, the list of them before make
# run. The packages of the headers the clock includes must be among them, or
# come with the compiler: a package that another's dependencies bring today
# (libpulse-dev with libsdl1.2-dev, on Debian 12 and 13) may not on the next
# release.
check_run_packages() { # BEFORE
	local run_packages asked compiler headers p missing=() extra=() unnamed=()
	# shellcheck disable=SC2016 # the Makefile's variable, for make to expand
	read -ra run_packages <<<"$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s --no-print-directory \
		-C "$root$inside" -f Makefile -f - print-run-packages <<<'print-run-packages: ; @echo $(RUN_PACKAGES)')"
	for p in "${run_packages[@]}"; do
		# shellcheck disable=SC2016 # dpkg-query's field
		in_system dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qx 'install ok installed' ||
			missing+=("$p")
	done
	asked=$(in_system apt-mark showmanual | sort | comm -13 <(echo "$1") -)
	for p in $asked; do
		printf '%s\n' "${run_packages[@]}" | grep -qxF -- "$p" || extra+=("$p")
	done
	compiler=$(in_system apt-cache depends --recurse --installed --no-recommends --no-suggests \
		--no-conflicts --no-breaks --no-replaces --no-enhances g++ | grep -v '^ ' | tr -d '<>')
	mapfile -t headers < <(included_headers)
	[ "${#headers[@]}" -gt 0 ] || die "none of the headers the clock includes is in its build's dependency files"
	for p in $(in_system dpkg -S "${headers[@]}" | cut -d: -f1 | sort -u); do
		printf '%s\n' "${run_packages[@]}" "$compiler" | grep -qxF -- "$p" || unnamed+=("$p")
	done
	[ "${#missing[@]}" -eq 0 ] || die "make run left some of RUN_PACKAGES uninstalled:" "${missing[@]}"
	[ "${#extra[@]}" -eq 0 ] || die "make run installed more than RUN_PACKAGES:" "${extra[@]}"
	[ "${#unnamed[@]}" -eq 0 ] ||
		die "the clock includes headers of packages RUN_PACKAGES does not name:" "${unnamed[@]}"
}

echo "debian13: make run in $inside, on the bare system"
manual=$(in_system apt-mark showmanual | sort)
run_clock
check_run_packages "$manual"
phase_done "make run"

echo "debian13: CI=true make test in $inside"
# In the background, so that a signal to this script alone ends the run at
# once, through cleanup, instead of after make test.
in_system CI=true make -C "$inside" test &
status=0
wait $! || status=$?
phase_done "make test (status $status)"
echo "debian13: ended after $(($(date +%s) - started)) s"
[ "$status" -eq 0 ]
