#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Static checks, run by `make lint` and, on a copy of the tree as it is, by
# `make test`'s lint case; each under the name --only takes:
#
# - clang-format:  every C++ file against .clang-format
# - clang-tidy:    src/*.cpp through .clang-tidy, with the build's compile commands
# - shellcheck:    every shell script
# - licence-lines: an SPDX line at the top of every source file
# - reuse:         the whole tree through `reuse lint`
# - copyright:     the copyright file (packaging/copyright.in) against the
#                  files' own licence lines (tools/copyright_check.py)
# - performance:   docs/performance.md against what bench/report.py makes of
#                  bench/results/
# - packaging:     INSTALL.md's dependency lists against packaging/debian/control
# - font:          font/comic.ttf by its family, style and version
# - data:          the committed pictures, icons and ring against what
#                  tools/gen-data.sh makes (those listed in
#                  tools/replaced-data.txt only as files the clock and the
#                  desktop can take), and the font as the clock takes it
#
# Runs them all, or only those named, up to JOBS commands at once (clang-tidy
# one a file), each one's output kept apart and printed in the order above;
# then exits non-zero if any found something.
#
# Usage:  bash tools/lint.sh [--only CHECK[,CHECK...]] [-j JOBS] [BUILD]
#
# BUILD is the build folder, default build; JOBS by default the machine's
# cores. Needs clang-format, clang-tidy, shellcheck, python3, python3-debian,
# reuse, fc-scan (fontconfig) and what tools/gen-data.sh needs.
set -euo pipefail

checks=(clang-format clang-tidy shellcheck licence-lines reuse copyright performance packaging font
	data)
usage() { # [STATUS]
	echo "usage: bash tools/lint.sh [--only CHECK[,CHECK...]] [-j JOBS] [BUILD]" >&2
	echo "  CHECK: ${checks[*]}" >&2
	exit "${1:-2}"
}

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
only=()
jobs=$(nproc)
while [ $# -gt 0 ]; do
	case $1 in
	--only)
		[ $# -ge 2 ] || usage
		IFS=, read -r -a only <<<"$2"
		[ ${#only[@]} -gt 0 ] || usage
		shift 2
		;;
	-h | --help) usage 0 ;;
	-j)
		[ $# -ge 2 ] || usage
		jobs=$2
		shift 2
		;;
	-j*)
		jobs=${1#-j}
		shift
		;;
	--)
		shift
		break
		;;
	-*) usage ;;
	*) break ;;
	esac
done
[ $# -le 1 ] || usage
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
for check in "${only[@]}"; do
	printf '%s\n' "${checks[@]}" | grep -qxF -- "$check" || {
		echo "lint: there is no check $check" >&2
		usage
	}
done
build=${1:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# wanted CHECK: whether CHECK is to run.
wanted() {
	[ ${#only[@]} -eq 0 ] || printf '%s\n' "${only[@]}" | grep -qxF -- "$1"
}

# The tracked files, or in a tree without git every file outside build folders.
files() { # glob
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
		git ls-files -- "$1"
	else
		find . -path './build*' -prune -o -type f -name "$1" -print | sed 's|^\./||' | sort
	fi
}

# task CHECK COMMAND...: COMMAND in the background as soon as fewer than JOBS
# tasks run, its output and its status kept in files of its own until
# CHECK's turn to be told.
task_check=()
task_pid=()
task() {
	local check=$1 n=${#task_check[@]}
	shift
	while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
		wait -n || true
	done
	(
		status=0
		"$@" >"$scratch/task$n.out" 2>"$scratch/task$n.err" || status=$?
		echo "$status" >"$scratch/task$n.status"
	) &
	task_check[n]=$check
	task_pid[n]=$!
}

# --- the checks, as tasks; each prints what it checks first ------------------

no_compile_commands() {
	echo "lint: clang-tidy, src/"
	echo "lint: no $build/compile_commands.json: configure the build first" >&2
	return 1
}

# Scripts by name, and files that start with a shell's #! line.
lint_shellcheck() {
	local scripts
	mapfile -t scripts < <(
		{
			files '*.sh'
			files '*' | while IFS= read -r f; do
				if head -n 1 "$f" | grep -qE '^#! *(/bin/|/usr/bin/env +)(ba)?sh( |$)'; then
					echo "$f"
				fi
			done
		} | sort -u
	)
	echo "lint: shellcheck, ${#scripts[@]} scripts"
	shellcheck "${scripts[@]}"
}

# Each source file says whose it is and under which licence, as the copyright
# file (packaging/copyright.in) does for the whole tree.
# REUSE-IgnoreStart: the pattern below is not a licence of this file.
lint_licence_lines() {
	local licensed unlicensed=() f
	mapfile -t licensed < <(
		{
			for glob in '*.cpp' '*.h' '*.sh' '*.py' '*.cmake' '*CMakeLists.txt' '*.in' \
				'*.desktop' '*.supp'; do
				files "$glob"
			done
			echo Makefile
			echo .ci/run
		} | grep -v -x -e packaging/changelog.in -e packaging/copyright.in | sort -u
	)
	echo "lint: licence lines, ${#licensed[@]} files"
	for f in "${licensed[@]}"; do
		head -n 5 "$f" | grep -q 'SPDX-License-Identifier: ' || unlicensed+=("$f")
	done
	for f in "${unlicensed[@]}"; do
		echo "lint: $f has no SPDX-License-Identifier line at its top" >&2
	done
	[ ${#unlicensed[@]} -eq 0 ]
}
# REUSE-IgnoreEnd

# Every file, the data files through their .license files, with each licence's
# text in LICENSES/. One process is quicker than reuse's pool of them here.
lint_reuse() {
	echo "lint: reuse lint"
	reuse --no-multiprocessing lint >"$scratch/reuse.log" 2>&1 || {
		grep -v '^$' "$scratch/reuse.log" >&2
		return 1
	}
}

# The copyright file giving each file the same licences and holders as its
# own lines, read from Debian's own python3, where python3-debian is.
lint_copyright() {
	echo "lint: packaging/copyright.in against the files' own licence lines"
	reuse --no-multiprocessing spdx |
		/usr/bin/python3 tools/copyright_check.py packaging/copyright.in
}

lint_performance() {
	echo "lint: docs/performance.md against bench/results/"
	python3 bench/report.py --check docs/performance.md
}

# INSTALL.md lists the package's Build-Depends, Depends and Recommends, each
# under a line "<!-- packaging/debian/control FIELD -->", one item a line
# ("- `ENTRY`", then any words) up to the next empty line: the same entries as
# that field of the control file, versions and build profiles included, in
# any order.
lint_packaging() {
	echo "lint: INSTALL.md's dependency lists against packaging/debian/control"
	/usr/bin/python3 - INSTALL.md packaging/debian/control <<'PY'
import re, sys
from debian.deb822 import Deb822

doc, control = sys.argv[1:]
fields = {"Build-Depends": "Source", "Depends": "Package", "Recommends": "Package"}
marker = re.compile(r"^<!-- packaging/debian/control (\S+) -->$")
item = re.compile(r"^- `([^`]+)`")

def entries(text):
    return [" ".join(e.split()) for e in text.split(",") if e.strip()]

faults = []
with open(control, encoding="utf-8") as f:
    paragraphs = list(Deb822.iter_paragraphs(f))
wanted = {}
for field, kind in fields.items():
    found = [p for p in paragraphs if kind in p]
    wanted[field] = entries(found[0].get(field, "")) if found else []

listed = {}
field = None
with open(doc, encoding="utf-8") as f:
    for number, line in enumerate(f, 1):
        line = line.rstrip("\n")
        m = marker.match(line)
        if m:
            field = m.group(1)
            if field not in fields:
                faults.append(f"{doc}:{number}: there is no list of {field}; "
                              f"the lists are {', '.join(fields)}")
                field = None
            elif field in listed:
                faults.append(f"{doc}:{number}: a second list of {field}")
                field = None
            else:
                listed[field] = []
        elif field and not line.strip() and listed[field]:
            field = None
        elif field and line.startswith("- "):
            m = item.match(line)
            if m:
                listed[field].append(" ".join(m.group(1).split()))
            else:
                faults.append(f"{doc}:{number}: an item of the {field} list "
                              "that does not start with its entry in backquotes")

for field in fields:
    if field not in listed:
        faults.append(f"{doc} has no list of {field} "
                      f"(a line \"<!-- packaging/debian/control {field} -->\" above it)")
        continue
    for e in listed[field]:
        if e not in wanted[field]:
            faults.append(f"{doc}'s {field} list has {e}, which {control}'s {field} lacks")
    for e in wanted[field]:
        if e not in listed[field]:
            faults.append(f"{doc}'s {field} list lacks {e}, which {control}'s {field} has")
for fault in faults:
    print("lint: " + fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PY
}

# The font is committed as it is, not made: it must be the one whose licence
# and copyright the tree states, whichever release's copy it came from, and
# one the clock can set its rows in (the data check). It is told by what
# fc-scan reads of it, as packaging/CMakeLists.txt and packaging/test_install.sh
# read a font: its families and styles (the family's and the face's own) and
# its version, the head table's revision in 16.16 fixed point (155320 is
# 2.37), one line a face. This is DejaVu Sans Condensed, of the version
# font/LICENSE names.
font_expected='DejaVu Sans,DejaVu Sans Condensed / Condensed,Book / 155320'
lint_font() {
	local names
	echo "lint: font/comic.ttf by its family, style and version"
	command -v fc-scan >/dev/null || {
		echo "lint: no fc-scan to read font/comic.ttf with: apt-get install fontconfig" >&2
		return 1
	}
	names=$(fc-scan --format '%{family} / %{style} / %{fontversion}\n' -- font/comic.ttf) || names=
	if [ "$names" != "$font_expected" ]; then
		echo "lint: font/comic.ttf is \"${names:-not a font}\", not \"$font_expected\"" \
			"(DejaVuSansCondensed.ttf of fonts-dejavu-extra; see font/LICENSE)" >&2
		return 1
	fi
}

# The committed data tree against what tools/gen-data.sh makes now, in a
# scratch folder; a file replaced on purpose, and the font, checked by the
# same run as what the clock takes.
lint_data() {
	local replaced to_check made stale=() f status=0
	echo "lint: generated data against tools/gen-data.sh"
	mapfile -t replaced < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' tools/replaced-data.txt)
	to_check=(font/comic.ttf "${replaced[@]}")
	echo "lint: ${to_check[*]} as the clock and the desktop take them"
	sh tools/gen-data.sh "$scratch/data" --check "${to_check[@]}" >/dev/null || status=1
	# Made only once the generator is built and has run.
	[ -d "$scratch/data" ] || return 1
	mapfile -t made < <(cd "$scratch/data" && find . -type f | sed 's|^\./||' | sort)
	for f in "${made[@]}"; do
		if printf '%s\n' "${replaced[@]}" | grep -qxF -- "$f"; then
			cmp -s "$f" "$scratch/data/$f" &&
				echo "lint: note: $f is listed in tools/replaced-data.txt but is what" \
					"tools/gen-data.sh makes"
		elif ! cmp -s "$f" "$scratch/data/$f"; then
			stale+=("$f")
		fi
	done
	for f in "${stale[@]}"; do
		echo "lint: $f is not what tools/gen-data.sh makes: run it and commit the result," \
			"or, if $f was replaced on purpose, list it in tools/replaced-data.txt" >&2
	done
	for f in "${replaced[@]}"; do
		printf '%s\n' "${made[@]}" | grep -qxF -- "$f" || {
			echo "lint: tools/replaced-data.txt lists $f, which tools/gen-data.sh does not make" >&2
			stale+=("$f")
		}
	done
	# Pictures, icons and rings of the tree that it does not make at all.
	for f in pics/*.bmp data/icons/hicolor/*/apps/*.png sound/*.wav; do
		[ -e "$scratch/data/$f" ] || {
			echo "lint: $f is not made by tools/gen-data.sh" >&2
			stale+=("$f")
		}
	done
	[ ${#stale[@]} -eq 0 ] && [ $status -eq 0 ]
}

# --- run them ------------------------------------------------------------------

# The longest first, so that the short ones fill in beside them: the data's
# build and clang-tidy's largest files.
wanted data && task data lint_data
mapfile -t sources < <(files '*.cpp'; files '*.h')
tidy_files=()
if wanted clang-tidy; then
	if [ -e "$build/compile_commands.json" ]; then
		# shellcheck disable=SC2012 # src/ names no file with a newline
		mapfile -t tidy_files < <(ls -S src/*.cpp)
		for f in "${tidy_files[@]}"; do
			task clang-tidy clang-tidy --quiet -p "$build" "$f"
		done
	else
		task clang-tidy no_compile_commands
	fi
fi
wanted clang-format && task clang-format clang-format --dry-run -Werror "${sources[@]}"
wanted shellcheck && task shellcheck lint_shellcheck
wanted licence-lines && task licence-lines lint_licence_lines
wanted reuse && task reuse lint_reuse
wanted copyright && task copyright lint_copyright
wanted performance && task performance lint_performance
wanted packaging && task packaging lint_packaging
wanted font && task font lint_font

failed=()
for check in "${checks[@]}"; do
	wanted "$check" || continue
	case $check in
	clang-format) echo "lint: clang-format, ${#sources[@]} files" ;;
	clang-tidy) [ ${#tidy_files[@]} -eq 0 ] || echo "lint: clang-tidy, ${#tidy_files[@]} files of src/" ;;
	esac
	bad=0
	for n in "${!task_check[@]}"; do
		[ "${task_check[n]}" = "$check" ] || continue
		wait "${task_pid[n]}" || true
		cat "$scratch/task$n.out"
		# clang-tidy counts what it hides in system headers on standard
		# error; only its findings are of interest.
		grep -v ' warnings\? generated\.$' "$scratch/task$n.err" >&2 || true
		[ "$(cat "$scratch/task$n.status")" = 0 ] || bad=1
	done
	[ $bad -eq 0 ] || failed+=("$check")
done

if [ ${#failed[@]} -gt 0 ]; then
	echo "lint: failed: ${failed[*]}" >&2
	exit 1
fi
if [ ${#only[@]} -gt 0 ]; then
	echo "lint: clean (only ${only[*]})"
else
	echo "lint: clean"
fi
