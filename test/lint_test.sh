#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# tools/lint.sh itself, on scratch copies of the tracked files (the real tree
# is never touched): every check clean as the tree is, and for each fault
# planted alone, a failure of the check it concerns, run alone, that names the
# file. Alone, so that a check whose findings no longer fail, or that skips a
# folder, is not hidden behind another's.
#
# Usage:  bash test/lint_test.sh SOURCE BUILD
#
# SOURCE is the git checkout, BUILD its configured build folder, whose compile
# commands clang-tidy reads, pointed at each copy. LINT_TEST_JOBS commands run
# at once (default 4): the whole lint of the tree with that many jobs, then the
# planted cases, as many at once of one job each.
set -euo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir "$tree"

# The tracked files as they are now, committed changes or not, in a
# repository of their own: lint lists files through git.
git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - | tar -xf - -C "$tree"
git -C "$tree" init -q
git -C "$tree" add -A

# The build's compile commands, for a copy's sources; the build's own
# generated files stay where they are.
compile_commands() { # COPY BUILD
	mkdir "$2"
	/usr/bin/python3 - "$build_dir/compile_commands.json" "$2/compile_commands.json" \
		"$source_dir" "$build_dir" "$1" <<'PY'
import json, sys
src, out, source, build, copy = sys.argv[1:]
text = open(src, encoding="utf-8").read()
text = text.replace(build, "\0").replace(source + "/", copy + "/").replace("\0", build)
json.loads(text)
open(out, "w", encoding="utf-8").write(text)
PY
}

jobs=${LINT_TEST_JOBS:-4}
cases=()
expects=()
names=()

# run CASE CHECKS EXPECT [NAME...]: lint's CHECKS (comma-separated, or all),
# in the background, on a copy of the tree as it is now; EXPECT is clean or
# failing; each NAME must be in what lint prints. The tree is then put back
# for the next case. The whole lint has every job to itself.
run() {
	local n=${#cases[@]} checks=$2 lint_jobs=1
	cases+=("$1")
	expects+=("$3")
	shift 3
	names[n]=$(printf '%s\n' "$@")
	cp -a "$tree" "$scratch/case$n"
	git -C "$tree" checkout -q -- .
	[ "$checks" != all ] || lint_jobs=$jobs
	while [ "$(jobs -pr | wc -l)" -gt $((jobs - lint_jobs)) ]; do
		wait -n || true
	done
	(
		local only=()
		[ "$checks" = all ] || only=(--only "$checks")
		case ,$checks, in
		,all, | *,clang-tidy,*) compile_commands "$scratch/case$n" "$scratch/build$n" ;;
		esac
		status=0
		bash "$scratch/case$n/tools/lint.sh" "${only[@]}" -j "$lint_jobs" "$scratch/build$n" \
			>"$scratch/out$n" 2>&1 || status=$?
		echo $status >"$scratch/status$n"
	) &
	[ "$checks" != all ] || wait
}

# Judges each case once all have run; fails if any is not as expected.
judge() {
	local failed=0 n
	for n in "${!cases[@]}"; do
		local case=${cases[n]} expect=${expects[n]} status bad=0 name
		status=$(cat "$scratch/status$n" 2>/dev/null || echo "none: it did not run")
		if [ "$expect" = clean ] && [ "$status" != 0 ]; then
			echo "FAIL: $case: lint failed (status $status) where it should pass" >&2
			bad=1
		elif [ "$expect" = failing ] && [ "$status" = 0 ]; then
			echo "FAIL: $case: lint passed" >&2
			bad=1
		elif [ "$status" = 0 ] && ! grep -qE '^lint: clean( \(only [a-z, -]+\))?$' "$scratch/out$n"; then
			echo "FAIL: $case: lint passed without saying it is clean" >&2
			bad=1
		fi
		while IFS= read -r name; do
			[ -z "$name" ] || grep -qF -- "$name" "$scratch/out$n" || {
				echo "FAIL: $case: lint's output does not name $name" >&2
				bad=1
			}
		done <<<"${names[n]}"
		if [ $bad -eq 0 ]; then
			echo "$case: lint $expect (status $status), as expected"
		else
			sed 's/^/    /' "$scratch/out$n" >&2
			failed=1
		fi
	done
	return $failed
}

# Changes one byte of FILE at OFFSET, well inside its data.
flip_byte() { # FILE OFFSET
	local old
	old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
	printf '%b' "\\0$(printf '%03o' $(((old + 1) % 256)))" |
		dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

run "the tree as it is" all clean

# A finding of clang-tidy's in one file of src/, neither the first nor the
# last it is given: each file's verdict counts. The longest case, so first.
echo 'bool lint_probe(int a) { return a == a; }' >>"$tree/src/main.cpp"
run "a clang-tidy finding in src/main.cpp" clang-tidy failing \
	"src/main.cpp:" "[misc-redundant-expression"

# One line of a C++ file indented against .clang-format.
sed -i '0,/^\t/s/^\t/   /' "$tree/test/clock_test.cpp"
run "misformatted test/clock_test.cpp" clang-format failing test/clock_test.cpp

# A source file without its licence lines: the tree's own check, reuse and the
# copyright file's check each name it.
for check in licence-lines reuse copyright; do
	sed -i '/SPDX-/d' "$tree/tools/pulse.sh"
	case $check in
	licence-lines) name="lint: tools/pulse.sh has no SPDX-License-Identifier line" ;;
	reuse) name="* tools/pulse.sh" ;;
	copyright) name="tools/pulse.sh: its own lines say no licence" ;;
	esac
	run "tools/pulse.sh without its SPDX lines, to $check" $check failing "$name"
done

# The copyright file with one paragraph changed against the files' own lines:
# another licence, one more licence, another holder, and no holder at all.
copyright_case() { # CASE FILES-LINE SED-COMMAND NAME
	sed -i "/^Files: $2\$/,/^\$/$3" "$tree/packaging/copyright.in"
	run "copyright.in: $1" copyright failing "$4"
}
metainfo='packaging\/quorin-timer.metainfo.xml.in'
pictures='pics\/board.bmp pics\/icone.bmp'
copyright_case "the metadata's paragraph under MIT" "$metainfo" 's/^License: FSFAP$/License: MIT/' \
	"packaging/quorin-timer.metainfo.xml.in: its own lines say FSFAP"
copyright_case "the metadata's paragraph under FSFAP and MIT" "$metainfo" \
	's/^License: FSFAP$/License: FSFAP and MIT/' \
	"packaging/quorin-timer.metainfo.xml.in: its own lines say FSFAP, its paragraph (Files: packaging/quorin-timer.metainfo.xml.in) says FSFAP and MIT"
copyright_case "the pictures' paragraph under the font's holder" "$pictures" \
	's/^Copyright: .*/Copyright: 2003 Bitstream, Inc. All Rights Reserved./' \
	'pics/board.bmp: its copyright "2026 The Quorin Timer developers" is not in its paragraph'
copyright_case "the pictures' paragraph with an empty Copyright field" "$pictures" \
	's/^Copyright: .*/Copyright:/' \
	'pics/board.bmp: its copyright "2026 The Quorin Timer developers" is not in its paragraph'

# INSTALL.md's dependency lists against the control file: an entry dropped
# from a list, a package added to the control file alone, and a version
# raised there alone.
packaging_case() { # CASE FILE SED-COMMAND NAME...
	local case=$1
	sed -i "$3" "$tree/$2"
	shift 3
	run "$case" packaging failing "$@"
}
packaging_case "libpulse-dev dropped from INSTALL.md's Build-Depends" INSTALL.md \
	'/^- .libpulse-dev./d' \
	"INSTALL.md's Build-Depends list lacks libpulse-dev"
packaging_case "a package recommended in packaging/debian/control alone" packaging/debian/control \
	's/^ libasound2-plugins,$/&\n pulseaudio-utils,/' \
	"INSTALL.md's Recommends list lacks pulseaudio-utils"
packaging_case "cmake's least version raised in packaging/debian/control alone" \
	packaging/debian/control 's/^ cmake (>= 3\.25),$/ cmake (>= 3.28),/' \
	"INSTALL.md's Build-Depends list has cmake (>= 3.25)" \
	"INSTALL.md's Build-Depends list lacks cmake (>= 3.28)"

# Another version of the font, as a release of it differs from the last: its
# head table's revision, where fc-scan reads the version, and the version its
# name table states.
/usr/bin/python3 - "$tree/font/comic.ttf" <<'EOF'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
tables, = struct.unpack_from(">H", data, 4)
head = next(offset for tag, _, offset, _ in
            (struct.unpack_from(">4sIII", data, 12 + 16 * i) for i in range(tables))
            if tag == b"head")
assert struct.unpack_from(">I", data, head + 4) == (155320,)  # 2.37 in 16.16
struct.pack_into(">I", data, head + 4, round(2.38 * 65536))
new = data.replace("Version 2.37".encode("utf-16-be"), "Version 2.38".encode("utf-16-be"))
new = new.replace(b"Version 2.37", b"Version 2.38")
assert new != data
open(path, "wb").write(new)
EOF
run "font/comic.ttf of another version" font failing \
	"font/comic.ttf is \"DejaVu Sans,DejaVu Sans Condensed / Condensed,Book / 155976\""

# A stale file in each folder tools/gen-data.sh makes.
for f in pics/board.bmp pics/icone.bmp data/icons/hicolor/48x48/apps/quorin-timer.png \
	sound/PhoneRing.wav; do
	flip_byte "$tree/$f" 200
	run "stale $f" data failing "$f is not what tools/gen-data.sh makes"
done

# A maintainer's own ring, 8-bit mono at 11025 Hz, listed as replaced on
# purpose: lint passes; unlisted, it is named stale; listed but no ring the
# clock reads, it is named.
own_ring() { # FILE SECONDS
	/usr/bin/python3 - "$1" "$2" <<'EOF'
import math, sys, wave
path, seconds = sys.argv[1], float(sys.argv[2])
with wave.open(path, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(11025)
    n = int(11025 * seconds)
    w.writeframes(bytes(128 + int(60 * math.sin(2 * math.pi * 880 * i / 11025)) for i in range(n)))
EOF
}
own_ring "$tree/sound/PhoneRing.wav" 1
echo sound/PhoneRing.wav >>"$tree/tools/replaced-data.txt"
run "a ring of one's own, listed as replaced" data clean
own_ring "$tree/sound/PhoneRing.wav" 1
run "a ring of one's own, not listed" data failing \
	"sound/PhoneRing.wav is not what tools/gen-data.sh makes" "tools/replaced-data.txt"
head -c 30 "$tree/sound/PhoneRing.wav" >"$scratch/cut.wav"
mv "$scratch/cut.wav" "$tree/sound/PhoneRing.wav"
echo sound/PhoneRing.wav >>"$tree/tools/replaced-data.txt"
run "a ring listed as replaced but cut short" data failing \
	"sound/PhoneRing.wav has a chunk running past its end"

wait
if ! judge; then
	echo "lint_test: some cases were not as expected" >&2
	exit 1
fi
echo "lint_test: every case as expected"
