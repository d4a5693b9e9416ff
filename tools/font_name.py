#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
"""Prints a TrueType font's full name and version, as its name table gives them.

Usage:  python3 tools/font_name.py FONT

Prints "FULL NAME, VERSION" (name records 4 and 5, in US English for Windows,
else for the Macintosh), for example "DejaVu Sans Condensed, Version 2.37".
Two builds of one font have the same line though not the same bytes. Exits 1,
saying why, for a file that is no TrueType font or has no such names.
"""

import struct
import sys


def names(data):
    """{(platform, name id): text} of the name table's English records."""
    if len(data) < 12 or data[:4] not in (b"\0\1\0\0", b"true"):
        raise ValueError("not a TrueType font")
    (count,) = struct.unpack_from(">H", data, 4)
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if tag == b"name":
            break
    else:
        raise ValueError("no name table")
    _, records, strings = struct.unpack_from(">HHH", data, offset)
    found = {}
    for i in range(records):
        platform, encoding, language, name_id, size, at = struct.unpack_from(
            ">HHHHHH", data, offset + 6 + 12 * i)
        raw = data[offset + strings + at:offset + strings + at + size]
        if len(raw) != size:
            raise ValueError("a name past the end of the file")
        if (platform, encoding, language) == (3, 1, 0x409):
            found[(3, name_id)] = raw.decode("utf-16-be")
        elif (platform, encoding, language) == (1, 0, 0):
            found[(1, name_id)] = raw.decode("latin-1")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        with open(sys.argv[1], "rb") as f:
            table = names(f.read())
    except (OSError, ValueError, struct.error) as e:
        sys.exit(f"font_name: {sys.argv[1]}: {e}")
    for platform in (3, 1):
        full, version = table.get((platform, 4)), table.get((platform, 5))
        if full and version:
            print(f"{full}, {version}")
            return
    sys.exit(f"font_name: {sys.argv[1]}: no full name and version in its name table")


if __name__ == "__main__":
    main()
