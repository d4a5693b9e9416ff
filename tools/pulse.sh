#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# A private PulseAudio server, as a desktop has one, for scripts that need sound
# without the user's own server: source it (". tools/pulse.sh").
#
#   pulse_start DIR [SINK]  a server whose files all live in DIR, playing into a
#                           null sink SINK (default "null") of 44.1 kHz 16-bit
#                           stereo, suspended while idle; sets pulse_pid, which
#                           the caller ends. Fails if the server does not answer.
#   pulse_run DIR CMD...    CMD as a client of that server (pactl, parec, paplay)
#   pulse_env DIR           the settings, NAME=VALUE words, that send a program's
#                           sound there (SDL's pulse driver)
#
# Needs pulseaudio and pulseaudio-utils.

pulse_run() {
	local home=$1
	shift
	PULSE_SERVER=unix:$home/native PULSE_CLIENTCONFIG=$home/client.conf HOME=$home "$@"
}

pulse_env() {
	echo "SDL_AUDIODRIVER=pulse PULSE_SERVER=unix:$1/native PULSE_CLIENTCONFIG=$1/client.conf"
}

pulse_start() {
	local home=$1 sink=${2:-null} d
	for d in "" /runtime /state /config; do
		mkdir -p "$home$d"
		chmod 700 "$home$d"
	done
	# No client may start a server of its own.
	echo "autospawn = no" >"$home/client.conf"
	# Nothing of the user's session: no bus, no settings, no real-time limits.
	env -i HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" \
		XDG_STATE_HOME="$home/state" PULSE_RUNTIME_PATH="$home/runtime" \
		PULSE_STATE_PATH="$home/state" PULSE_CLIENTCONFIG="$home/client.conf" \
		DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" PATH=/usr/bin:/bin LC_ALL=C \
		pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no \
		--high-priority=no --no-cpu-limit --log-target=stderr \
		-L "module-null-sink sink_name=$sink rate=44100 format=s16le channels=2" \
		-L "module-native-protocol-unix auth-anonymous=1 socket=$home/native" \
		-L module-suspend-on-idle 2>"$home/pulse.log" &
	# shellcheck disable=SC2034 # the caller's
	pulse_pid=$!
	for _ in $(seq 100); do
		pulse_run "$home" pactl info >/dev/null 2>&1 && return 0
		sleep 0.1
	done
	echo "pulse_start: the sound server in $home did not answer (see $home/pulse.log)" >&2
	return 1
}
