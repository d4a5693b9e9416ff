#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
"""When the ring is heard: reads a sound server's recording as it is made and
prints the wall-clock time (seconds since the epoch) at which the ring starts.

Usage:  parec --raw --format=s16le --rate=44100 --channels=2 ... |
            python3 bench/listen.py RING.wav SECONDS

RING.wav is the ring the program plays (16-bit PCM); SECONDS how long to
listen before giving up, printing "-". bench/run.sh takes the ring's lateness
from this.

The recording carries no clock. Frame n of it was taken at or before the moment
n + 1 frames have come through the pipe, so the earliest such bound over the
whole recording is when its first frame was taken, and frame n was taken
n / 44100 s after that. The ring starts at the first frame loud enough, less
the quiet lead of the ring's own file.
"""

import os
import select
import struct
import sys
import time
import wave

RATE = 44100
FRAME_BYTES = 4  # s16le, two channels
# Louder than the rounding of a mixed silence, quieter than the ring's start.
LOUD = 64


def lead_frames(path):
	"""The frames of the ring's file before its first loud sample."""
	with wave.open(path, "rb") as w:
		width, channels = w.getsampwidth(), w.getnchannels()
		if width != 2:
			sys.exit(f"listen: {path} is not 16-bit PCM")
		data = w.readframes(w.getnframes())
	for i, (v,) in enumerate(struct.iter_unpack("<h", data)):
		if abs(v) > LOUD:
			return i // channels
	sys.exit(f"listen: {path} is silent")


def main(argv):
	if len(argv) != 2:
		sys.exit(__doc__)
	lead, seconds = lead_frames(argv[0]), float(argv[1])
	fd = sys.stdin.fileno()
	start, frames, rest = None, 0, b""
	give_up = time.time() + seconds
	while time.time() < give_up:
		ready, _, _ = select.select([fd], [], [], 0.1)
		if not ready:
			continue
		chunk = os.read(fd, 65536)
		now = time.time()
		if not chunk:
			break
		data = rest + chunk
		whole = len(data) // FRAME_BYTES * FRAME_BYTES
		data, rest = data[:whole], data[whole:]
		begun = now - (frames + whole // FRAME_BYTES) / RATE
		start = begun if start is None else min(start, begun)
		for i, (left, right) in enumerate(struct.iter_unpack("<hh", data)):
			if abs(left) > LOUD or abs(right) > LOUD:
				print("%.4f" % (start + (frames + i - lead) / RATE))
				return 0
		frames += whole // FRAME_BYTES
	print("-")
	return 1


if __name__ == "__main__":
	sys.exit(main(sys.argv[1:]))
