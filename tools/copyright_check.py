#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
"""Holds the copyright file to the files' own licence lines.

Usage:  reuse spdx | python3 tools/copyright_check.py packaging/copyright.in

Reads the SPDX document that `reuse spdx` writes for the tree (each file's
SPDX-License-Identifier and SPDX-FileCopyrightText lines, or those of its
.license file) and, for every file in it, the paragraph of the copyright file
that Debian's rules give it (the last Files: paragraph whose patterns match).
Names each file whose paragraph gives other licences than its own lines (one
more is as wrong as one fewer), or lacks a copyright line of its own (an
empty Copyright: field lacks them all), and exits 1 if there is any.
"""

import re
import sys

import debian.copyright as dc


def spdx_files(text):
    """{path: (set of licence ids, [copyright lines])} from a tag-value document."""
    files = {}
    current = None
    for block in re.split(r"\n(?=FileName: )", text):
        if not block.startswith("FileName: "):
            continue
        first, _, rest = block.partition("\n")
        current = first[len("FileName: "):].strip()
        if current.startswith("./"):
            current = current[2:]
        licences = set(re.findall(r"^LicenseInfoInFile: *(\S+)", rest, re.M))
        licences.discard("NONE")
        licences.discard("NOASSERTION")
        holders = []
        for t in re.findall(r"^FileCopyrightText: *<text>(.*?)</text>", rest, re.M | re.S):
            holders += [line for line in t.splitlines() if line.strip()]
        files[current] = (licences, holders)
    return files


def holder(line):
    """A copyright line without its tag and its copyright sign, spaces evened."""
    line = re.sub(r"^\s*SPDX-FileCopyrightText:\s*", "", line)
    line = re.sub(r"^(?:Copyright\s*)?(?:\(c\)|©)?\s*", "", line, flags=re.I)
    return " ".join(line.split())


def licence_ids(synopsis):
    return {w for w in re.split(r"[\s(),]+", synopsis)
            if w and w.lower() not in ("and", "or", "with")}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        source = f.read()
    # The template's @NAME@ fields are filled at configure time: a whole-line
    # one is a licence text, any other a word.
    source = re.sub(r"^@\w+@$", " .", source, flags=re.M)
    source = re.sub(r"@\w+@", "placeholder", source)
    try:
        copyright_file = dc.Copyright(source.splitlines(keepends=True), strict=True)
    except dc.MachineReadableFormatError as e:
        sys.exit(f"copyright_check: {sys.argv[1]} is not in Debian's machine-readable form: {e}")
    files = spdx_files(sys.stdin.read())
    if not files:
        sys.exit("copyright_check: no files in the SPDX document on standard input")
    bad = []
    for path, (licences, holders) in sorted(files.items()):
        para = copyright_file.find_files_paragraph(path)
        if para is None:
            bad.append(f"{path}: no Files: paragraph of {sys.argv[1]} matches it")
            continue
        listed = licence_ids(para.license.synopsis) if para.license else set()
        if listed != licences:
            bad.append(f"{path}: its own lines say {' and '.join(sorted(licences)) or 'no licence'}, "
                       f"its paragraph (Files: {' '.join(para.files)}) says "
                       f"{para.license.synopsis if para.license else 'none'}")
        stated = {holder(line) for line in (para.copyright or "").splitlines()}
        for h in holders:
            if holder(h) not in stated:
                bad.append(f"{path}: its copyright \"{holder(h)}\" is not in its paragraph "
                           f"(Files: {' '.join(para.files)})")
    for line in bad:
        print(f"copyright_check: {line}", file=sys.stderr)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
