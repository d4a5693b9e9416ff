# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# The mounts of a system entered with chroot, and their clean-up, for
# tools/debian13.sh and test/chroot_test.sh (which points them at a stand-in
# host of its own). Sourced; bash. Each mount made is recorded in
# chroot_mounted, innermost last. Messages start with "$chroot_tag: ".
# shellcheck shell=bash

chroot_mounted=()
: "${chroot_tag:=chroot}"

# Mounts TYPE SOURCE on ROOT/TARGET; TYPE bind binds SOURCE with every mount
# under it, as a slave: a mount or an unmount under ROOT/TARGET (the clean-up's
# included) then never reaches SOURCE, where the host's own mounts are.
chroot_mount() { # ROOT TYPE SOURCE TARGET [OPTIONS]
	local target=$1$4
	mkdir -p -- "$target"
	if [ "$2" = bind ]; then
		mount --rbind -- "$3" "$target"
		chroot_mounted+=("$target")
		mount --make-rslave -- "$target"
	else
		mount -t "$2" ${5:+-o "$5"} -- "$3" "$target"
		chroot_mounted+=("$target")
	fi
}

# What the programs of a system need of a host: a /proc of its own, the host's
# /sys and /dev (SYS and DEV) and an empty /run.
chroot_mount_system() { # ROOT SYS DEV
	chroot_mount "$1" proc proc /proc
	chroot_mount "$1" bind "$2" /sys
	chroot_mount "$1" bind "$3" /dev
	chroot_mount "$1" tmpfs tmpfs /run mode=0755
}

# The processes running in ROOT, by id: those whose root it is, wherever in
# it their working folder is.
chroot_pids() { # ROOT
	local proc
	for proc in /proc/[0-9]*; do
		[ "$(readlink "$proc/root" 2>/dev/null)" = "$1" ] && echo "${proc#/proc/}"
	done
	return 0
}

# Ends every process left in ROOT (a server a failed case left), then undoes
# the mounts recorded, innermost first, and deletes WORK, the folder ROOT is
# in, once nothing is mounted under it; with keep, leaves it there. Fails,
# saying what is left, when a mount could not be undone.
chroot_cleanup() { # WORK ROOT [keep]
	local work=$1 root=$2 pids tries i target left=()
	if [ -d "$root" ]; then
		mapfile -t pids < <(chroot_pids "$root")
		for ((tries = 0; ${#pids[@]} > 0 && tries < 10; tries++)); do
			kill -KILL "${pids[@]}" 2>/dev/null || true
			sleep 0.5
			mapfile -t pids < <(chroot_pids "$root")
		done
		[ "${#pids[@]}" -eq 0 ] || echo "$chroot_tag: still running in $root:" "${pids[@]}" >&2
	fi
	for ((i = ${#chroot_mounted[@]} - 1; i >= 0; i--)); do
		umount -R -- "${chroot_mounted[i]}" 2>/dev/null || umount -R -l -- "${chroot_mounted[i]}" ||
			echo "$chroot_tag: could not unmount ${chroot_mounted[i]}" >&2
	done
	chroot_mounted=()
	while IFS= read -r target; do
		[[ $target == "$work"/* ]] && left+=("$target")
	done < <(findmnt -n -l -o TARGET)
	if [ "${#left[@]}" -gt 0 ]; then
		echo "$chroot_tag: still mounted, so $work is left as it is:" "${left[@]}" >&2
		return 1
	elif [ "${3:-}" = keep ]; then
		echo "$chroot_tag: system kept: $root"
	else
		rm -rf --one-file-system -- "$work"
	fi
}
