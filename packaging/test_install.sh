#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# The install test, one case a sub-command: installs the clock as a user would,
# into a temporary prefix and as a Debian package, and checks what the user then
# finds: the files, a valid desktop entry and metadata, the manual page, a
# window that opens when started from another folder, the exit status passed
# through, and the package's contents, dependencies, copyright file and
# lintian's verdict. The package comes from the source tarball, as `make dist`
# makes it of the committed tree (with the tracked files' changes not yet
# committed), built as `make deb` builds it and as a distribution's dh builds
# packaging/debian, each again by a builder of another folder, umask, time
# zone, locale, time (and for dh, user), and by reprotest: each pair must be
# the same bytes, and dh's package must have make deb's files and fields. The
# tarball's unit tests must pass too. With CI=true as root it also installs the
# package with apt-get and removes it again.
#
# Usage: bash packaging/test_install.sh CASE --build DIR --source DIR --version V
#            --app-id ID --bindir D --datadir D --docdir D --libexecdir D --mandir D
#
# packaging/CMakeLists.txt registers each CASE as install.CASE, with the
# fixtures that order them. The cases share a scratch folder, which tarball
# makes (its path in the build folder's packaging/install-test-work) and
# cleanup removes; each builder's packages are left in it for the comparisons.
#
#   case            needs               what it checks
#   tarball         -                   tools/dist.sh makes the tarball; it unpacks
#   dist            tarball             its entries; made again a day later, the same bytes
#   unit            tarball             the unpacked tarball builds and passes its unit tests
#   prefix          tarball             cmake --install into a scratch prefix, started there
#   deb             tarball             make deb's workflow gives its package
#   deb.second      tarball             the same by the second builder
#   deb.same-bytes  deb, deb.second     the two are the same bytes
#   deb.check       deb                 make deb's package: files, fields, lintian, a window
#   dh              tarball             packaging/debian's package by plain dh $@
#   dh.cmake        tarball             the same with --buildsystem=cmake, second builder
#   dh.nobody       tarball             the same built by the user nobody (as root only)
#   dh.same-bytes   dh, dh.cmake,       the three are the same bytes
#                   dh.nobody
#   dh.check        deb, dh             dh's package has make deb's files and fields; lintian
#   reprotest       dh                  reprotest's build, varied, is dh's package
#   apt             deb                 apt-get install and remove (CI=true, as root)
#   cleanup         -                   removes the scratch folder
#
# A case prints one line a check and exits 0 when all passed, 1 when one
# failed, and 77 (skipped) when it had nothing to check here.

# The checks hand eval a command in single quotes, to be expanded when it runs.
# shellcheck disable=SC2016
set -u

usage() {
	echo "usage: $0 CASE --build DIR --source DIR --version V --app-id ID" \
		"--bindir D --datadir D --docdir D --libexecdir D --mandir D --faketime LIB" >&2
	exit 2
}
[ $# -ge 1 ] || usage
case_name=$1
# The windows open on an X server of the case's own, on a display number
# xvfb-run finds free; -noreset: the server must not reset, and refuse
# clients, as each run ends.
opens_windows() {
	case $case_name in
	prefix | deb.check) true ;;
	apt) [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] ;;
	*) false ;;
	esac
}
if opens_windows && [ -z "${QUORIN_INSTALL_TEST_XVFB:-}" ]; then
	QUORIN_INSTALL_TEST_XVFB=1 exec xvfb-run -a -s "-nolisten tcp -noreset -screen 0 640x480x24" \
		bash "$0" "$@"
fi
shift
while [ $# -gt 1 ]; do
	case $1 in
	--build) build=$2 ;;
	--source) source=$2 ;;
	--version) version=$2 ;;
	--app-id) app_id=$2 ;;
	--bindir) bindir=$2 ;;
	--datadir) datadir=$2 ;;
	--docdir) docdir=$2 ;;
	--libexecdir) libexecdir=$2 ;;
	--mandir) mandir=$2 ;;
	--faketime) faketime_lib=$2 ;;
	*) usage ;;
	esac
	shift 2
done
[ $# -eq 0 ] || usage
for v in build source version app_id bindir datadir docdir libexecdir mandir faketime_lib; do
	[ -n "${!v:-}" ] || usage
done

export LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
# The package must come out the same with nothing set by hand; the builds
# below are not part of any make run that called this.
unset SOURCE_DATE_EPOCH MAKEFLAGS MFLAGS MAKELEVEL

passed=0
failed=0
ok() {
	printf 'ok - %s\n' "$*"
	passed=$((passed + 1))
}
fail() {
	printf 'FAIL - %s\n' "$*"
	failed=$((failed + 1))
}
# check DESCRIPTION COMMAND...: the command's success is the check's.
check() {
	local what=$1
	shift
	if "$@"; then ok "$what"; else fail "$what"; fi
}
# show FILE...: the files, indented; a last line without a newline gets one.
show() {
	local f
	for f in "$@"; do
		sed 's/^/    | /' "$f"
		[ -s "$f" ] && [ -n "$(tail -c1 "$f")" ] && echo
	done
}
# tally: the counts; true when no check failed.
tally() {
	echo "$passed passed, $failed failed"
	[ "$failed" -eq 0 ]
}
# skip_case REASON: nothing to check here.
skip_case() {
	echo "skip - $*"
	exit 77
}

# The scratch folder the cases share, made by the tarball case.
pointer=$build/packaging/install-test-work
work=
# The case's own scratch folder, inside it.
tmp=
program_pid=
# A folder another user can build in (the package built as nobody), and
# whether the package is installed (on CI, by apt-get).
user_tmp=
apt_installed=
cleanup() {
	[ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
	if [ -n "$apt_installed" ]; then
		DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 \
			quorin-timer >/dev/null 2>&1
	fi
	[ -z "$tmp" ] || rm -rf "$tmp"
	[ -z "$user_tmp" ] || rm -rf "$user_tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# open_work: $work from the pointer, and $tmp made in it.
open_work() {
	work=$(cat "$pointer" 2>/dev/null)
	if [ -z "$work" ] || [ ! -d "$work" ]; then
		echo "Bail out: no scratch folder ($pointer): install.tarball makes it, and ctest runs it first"
		exit 1
	fi
	tmp=$(mktemp -d "$work/$case_name.XXXXXX") || exit 1
}
# keep FOLDER FILE...: the files copied into $work/FOLDER, for the cases that compare them.
keep() {
	local folder=$work/$1
	shift
	if ! { mkdir -p "$folder" && cp "$@" "$folder/"; }; then
		fail "the packages copied to $folder for the comparisons"
	fi
}

data_rel=$datadir/quorin-timer
data_files="pics/board.bmp pics/icone.bmp font/comic.ttf sound/PhoneRing.wav"
icon_sizes="16 32 48 64 128 256"
tarball_root=quorin-timer-$version
arch=$(dpkg --print-architecture)
deb_name=quorin-timer_${version}_$arch.deb

# unpack FOLDER: the tarball unpacked in FOLDER; run from a tree without git,
# the test takes a copy of that tree instead.
unpack() {
	if [ -f "$work/dist/$tarball_root.tar.gz" ]; then
		mkdir -p "$1" && tar -xzf "$work/dist/$tarball_root.tar.gz" -C "$1"
	else
		mkdir -p "$1/$tarball_root" &&
			tar -C "$source" --exclude='./build*' --exclude=./Makefile --exclude=./.ci -cf - . |
			tar -xf - -C "$1/$tarball_root"
	fi
}

expected_files() {
	echo "$bindir/quorin-timer"
	echo "$libexecdir/quorin-timer/quorin-timer"
	for f in $data_files; do echo "$data_rel/$f"; done
	echo "$datadir/applications/quorin-timer.desktop"
	echo "$datadir/metainfo/$app_id.metainfo.xml"
	echo "$mandir/man1/quorin-timer.1.gz"
	echo "$docdir/changelog.gz"
	for n in $icon_sizes; do echo "$datadir/icons/hicolor/${n}x$n/apps/quorin-timer.png"; done
}
# Besides those, only the copyright file: no licence note in the data tree.
extra_allowed() {
	[ "$1" = "$docdir/copyright" ]
}
# tree_files ROOT: every file and link below ROOT, relative to it.
tree_files() {
	(cd "$1" && find . ! -type d | sed 's|^\./||' | sort)
}
# check_tree WHAT ROOT: the expected files (or links) are there, and nothing else is.
check_tree() {
	local what=$1 root=$2 f missing='' unexpected=''
	for f in $(expected_files); do
		[ -f "$root/$f" ] || [ -L "$root/$f" ] || missing="$missing $f"
	done
	while IFS= read -r f; do
		expected_files | grep -qxF -- "$f" || extra_allowed "$f" || unexpected="$unexpected $f"
	done < <(tree_files "$root")
	if [ -z "$missing$unexpected" ]; then
		ok "$what holds the expected files and nothing else"
	else
		fail "$what: missing:${missing:- none}; unexpected:${unexpected:- none}"
	fi
}

# check_copyright WHAT FILE: FILE is a copyright file in Debian's
# machine-readable form (read by python3-debian, which refuses a malformed
# one) in which every file of the source tree ($work/source.list) falls in a
# Files: paragraph whose licence has its text, and the font in one of the
# Bitstream Vera licence, not the code's.
check_copyright() {
	if /usr/bin/python3 -c '
import sys
import debian.copyright as dc
c = dc.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
if not c.header.format or "copyright-format/1.0" not in c.header.format:
    sys.exit("no Format: line of the copyright format 1.0")
texts = {p.license.synopsis for p in c.all_license_paragraphs()}
bad = []
for name in sys.stdin.read().splitlines():
    if not name:
        continue
    p = c.find_files_paragraph(name)
    if p is None:
        bad.append(name + ": in no Files: paragraph")
    elif not p.license.text and p.license.synopsis not in texts:
        bad.append(name + ": licence " + p.license.synopsis + " has no text")
font = c.find_files_paragraph("font/comic.ttf")
if font is None or font.license.synopsis != "Bitstream-Vera":
    bad.append("font/comic.ttf: not under Bitstream-Vera")
if bad:
    sys.exit("\n".join(bad))
' "$2" <"$work/source.list" >"$tmp/copyright.log" 2>&1; then
		ok "$1: machine-readable, every file of the source tree under a licence with its text"
	else
		fail "$1: not a machine-readable copyright file covering the source tree"
		show "$tmp/copyright.log"
	fi
}

# font_names FILE: the font's families, styles and version as fc-scan reads
# them (tools/lint.sh's format), one line a face; empty for no font.
font_names() {
	fc-scan --format '%{family} / %{style} / %{fontversion}\n' -- "$1" 2>/dev/null
}

# validate_entry WHAT FILE: desktop-file-validate finds no error, warning or hint.
validate_entry() {
	if desktop-file-validate "$2" >"$tmp/dfv.log" 2>&1 && [ ! -s "$tmp/dfv.log" ]; then
		ok "desktop-file-validate: $1"
	else
		fail "desktop-file-validate: $1"
		show "$tmp/dfv.log"
	fi
}
entry_key() {
	sed -n "s/^$1=//p" "$2"
}
# check_entry WHAT FILE: a valid entry that starts the command from PATH,
# which changes folder itself, so the entry names no folder.
check_entry() {
	validate_entry "$1" "$2"
	check "$1: Exec= is the command quorin-timer ($(entry_key Exec "$2"))" \
		test "$(entry_key Exec "$2")" = quorin-timer
	if grep -q '^Path=' "$2"; then fail "$1: no Path="; else ok "$1: no Path="; fi
	check "$1: Icon= names the installed icon" test "$(entry_key Icon "$2")" = quorin-timer
}

# exited PID: true once the process has ended (a zombie counts as ended).
exited() {
	[ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
# finish PID: waits up to 20 s for PID to end, kills it past that, and
# leaves its exit status in $status.
finish() {
	for _ in $(seq 200); do
		exited "$1" && break
		sleep 0.1
	done
	exited "$1" || kill -KILL "$1" 2>/dev/null
	wait "$1"
	status=$?
	program_pid=
}
# run_window WHAT DIR COMMAND...: starts COMMAND in DIR, waits for its
# mapped 300 x 300 window titled "Quorin Timer", then asks it to quit with
# SIGTERM and expects "Fin de programme OK" and status 0. SIGTERM goes to
# the PID that was started: with the launcher exec-ing the program, that is
# the program itself, and its status is the launcher's.
run_window() {
	local what=$1 dir=$2 win='' geometry owner
	shift 2
	(cd "$dir" && exec "$@") >"$tmp/run.out" 2>"$tmp/run.err" &
	program_pid=$!
	for _ in $(seq 100); do
		win=$(xdotool search --onlyvisible --name '^Quorin Timer$' 2>/dev/null | head -n1)
		[ -n "$win" ] && break
		exited "$program_pid" && break
		sleep 0.2
	done
	if [ -z "$win" ]; then
		kill -TERM "$program_pid" 2>/dev/null
		finish "$program_pid"
		fail "$what: no window titled \"Quorin Timer\" (status $status)"
		show "$tmp/run.out" "$tmp/run.err"
		return
	fi
	geometry=$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
	owner=$(xprop -id "$win" _NET_WM_PID | awk '{print $NF}')
	check "$what: the window is 300x300 ($geometry)" test "$geometry" = 300x300
	check "$what: the window belongs to the started process" test "$owner" = "$program_pid"
	kill -TERM "$program_pid"
	finish "$program_pid"
	if [ "$status" -eq 0 ] && [ "$(cat "$tmp/run.out")" = "Fin de programme OK" ]; then
		ok "$what: SIGTERM closes it with \"Fin de programme OK\" and status 0"
	else
		fail "$what: after SIGTERM, status $status (want 0) and output:"
		show "$tmp/run.out" "$tmp/run.err"
	fi
	# The next run must not find this one's window.
	for _ in $(seq 50); do
		[ -z "$(xdotool search --name '^Quorin Timer$' 2>/dev/null)" ] && break
		sleep 0.1
	done
}

# same_bytes WHAT FIRST SECOND: the two packages (or tarballs) are the same bytes.
same_bytes() {
	if cmp "$2" "$3" >"$tmp/cmp.log" 2>&1; then
		ok "$1 gives the same bytes ($(sha256sum <"$2" | cut -c1-16))"
	else
		fail "$1 gives other bytes"
		show "$tmp/cmp.log"
		if command -v diffoscope >/dev/null; then
			diffoscope --text - "$2" "$3" 2>&1 | head -n 60 | show /dev/stdin
		elif [ "${2%.deb}" != "$2" ]; then
			diff <(dpkg-deb -c "$2") <(dpkg-deb -c "$3") | head -n 40 | show /dev/stdin
		fi
	fi
}

# Lintian, pedantic and with its experimental checks, notes nothing: every tag
# it once raised here (hardening, changelog, font, licence files in the data
# tree, the .comment section) was the package's to remove.
# lintian_clean WHAT DEB: lintian, so pedantic, raises no tag on the package.
lintian_clean() {
	local st tags
	lintian --pedantic --display-info --display-experimental "$2" >"$tmp/lintian.log" 2>"$tmp/lintian.err"
	st=$?
	tags=$(grep -E '^[EWIPXO]: ' "$tmp/lintian.log")
	if [ "$st" -eq 0 ] && [ -z "$tags" ]; then
		ok "${1}lintian --pedantic -I -E: no tag"
	else
		fail "${1}lintian --pedantic -I -E: status $st, tags:"
		show "$tmp/lintian.log" "$tmp/lintian.err"
	fi
}

# check_member_modes WHAT DEB: the package's ar members are mode 0644, as
# dpkg-deb writes them, whatever the umask of the one who built it.
check_member_modes() {
	local package=$2 modes
	modes=$(ar tv "$package" 2>&1 | awk '$1 != "rw-r--r--" {print $1, $NF}' | paste -sd ' ')
	check "${1}every ar member is mode 0644 (ar tv)${modes:+ (not: $modes)}" \
		eval '[ -z "$modes" ] && [ "$(ar t "$package" | head -n1)" = debian-binary ]'
}

# entries FIELD: a relation field's entries, one a line, sorted.
entries() {
	tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ *$//' | grep . | sort
}

# As `make deb` makes it (its workflow preset: the tarball has no Makefile) in
# the unpacked tarball; then again in a second copy in another folder, by a
# builder with another umask, time zone and locale, and with faketime a year
# later (reprotest's variations, less the user's, which needs a second
# account). The same commit must give the same bytes.
# as_first_builder COMMAND... / as_second_builder COMMAND...: COMMAND with
# each builder's umask, time zone, locale and clock.
as_first_builder() {
	(umask 0022 && exec env TZ=GMT+12 LC_ALL=C.UTF-8 "$@")
}
# later OFFSET COMMAND...: COMMAND with the wall clock OFFSET later (+1d), the
# monotonic one left alone: under a faked monotonic clock the sound layer's
# timed waits do not return in time, and its unit tests fail. Through the
# library itself, not the faketime command: that one refuses to start
# ("sem_open: File exists") where a process that had the library preloaded
# was killed with its pid, as the end-to-end cases kill the clock, and left
# its shared memory behind.
later() {
	local offset=$1
	shift
	env LD_PRELOAD="$faketime_lib${LD_PRELOAD:+:$LD_PRELOAD}" FAKETIME="$offset" \
		FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
}
as_second_builder() {
	(umask 0002 && export TZ=GMT-14 LC_ALL=C && later +373d "$@")
}
# make_deb BUILDER TREE: the deb workflow in TREE, which must leave
# TREE/build-deb/$deb_name.
make_deb() {
	(cd "$2" && "$1" cmake --workflow --preset deb) >"$tmp/deb.log" 2>&1 &&
		[ -f "$2/build-deb/$deb_name" ]
}

# packaging/debian, copied to debian/ as a distribution's maintainer starts,
# built by dpkg-buildpackage as a package build runs: no network (when this
# machine lets the test take it away), and apt-get and sudo in the way, to be
# seen if anything calls them. Built as above by both builders, with plain
# `dh $@` and with --buildsystem=cmake, it must give the same bytes both
# times, and the files, fields and lintian verdict of make deb's package.
# dh_deb_name: the name of dh's package, of packaging/debian/changelog's version.
dh_deb_name() {
	echo "quorin-timer_$(dpkg-parsechangelog -l "$work/source/$tarball_root/packaging/debian/changelog" \
		-S Version)_$arch.deb"
}
# dh_build BUILDER FOLDER [BUILDSYSTEM]: the tarball unpacked in FOLDER with
# packaging/debian as debian/ (its rules told --buildsystem=BUILDSYSTEM when
# given), built with dpkg-buildpackage, its calls of apt-get, apt, sudo or su
# recorded in $tmp/forbidden.log; FOLDER/$(dh_deb_name) is the package.
dh_build() {
	local tree="$2/$tarball_root" offline=() c
	mkdir -p "$tmp/forbidden"
	for c in apt-get apt sudo su; do
		printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$c" "$tmp/forbidden.log" >"$tmp/forbidden/$c"
		chmod +x "$tmp/forbidden/$c"
	done
	if unshare -n true 2>/dev/null; then
		offline=(unshare -n)
	else
		echo "note - the package build keeps the network: unshare -n is not allowed here"
	fi
	unpack "$2" && cp -r "$tree/packaging/debian" "$tree/debian" || return 1
	if [ -n "${3:-}" ]; then
		sed -i "s/^\tdh \$@\$/\tdh \$@ --buildsystem=$3/" "$tree/debian/rules"
		grep -q -- "--buildsystem=$3" "$tree/debian/rules" || return 1
	fi
	(cd "$tree" && PATH="$tmp/forbidden:$PATH" DEB_BUILD_OPTIONS=parallel=4 \
		"$1" "${offline[@]}" dpkg-buildpackage --no-sign -b) >"$tmp/dh.log" 2>&1 &&
		[ -f "$2/$(dh_deb_name)" ]
}
# check_forbidden: the package build called none of the stand-ins.
check_forbidden() {
	if [ -s "$tmp/forbidden.log" ]; then
		fail "the package build called what a package build must not:"
		show "$tmp/forbidden.log"
	else
		ok "the package build called no apt-get, apt, sudo or su"
	fi
}

# --- the source tarball --------------------------------------------------

# As `make dist` makes it, of the commit plus the tracked files' changes not
# yet committed (git stash create makes that commit and touches no branch),
# and unpacked once for the list of the source tree's files.
case_tarball() {
	local old commit tarball
	# A run cut short leaves its folder behind: this run takes its place.
	old=$(cat "$pointer" 2>/dev/null)
	case ${old##*/} in
	quorin-install-test.??????) [ -d "$old" ] && [ -O "$old" ] && rm -rf -- "$old" ;;
	esac
	work=$(mktemp -d -t quorin-install-test.XXXXXX) || exit 1
	echo "$work" >"$pointer"
	tmp=$(mktemp -d "$work/tarball.XXXXXX") || exit 1
	if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
		commit=$(git -C "$source" stash create)
		commit=$(git -C "$source" rev-parse --verify "${commit:-HEAD}^{commit}")
		echo "$commit" >"$work/commit"
		if tarball=$(bash "$source/tools/dist.sh" "$work/dist" "$commit" 2>"$tmp/dist.log"); then
			ok "tools/dist.sh makes $(basename "$tarball")"
		else
			fail "tools/dist.sh makes a tarball"
			show "$tmp/dist.log"
			tally
			exit
		fi
		check "the tarball is named for this version" test "$(basename "$tarball")" = "$tarball_root.tar.gz"
	else
		echo "skip - tools/dist.sh: $source is no git checkout; its files are copied instead"
	fi
	check "the source unpacks" unpack "$work/source"
	(cd "$work/source/$tarball_root" && find . -type f | sed 's|^\./||' | sort) >"$work/source.list"
}

# Its entries, and the same bytes when made again later: git archive dates
# every entry with the commit's time, and gzip must leave out its own.
case_dist() {
	local tarball=$work/dist/$tarball_root.tar.gz outside next_day
	[ -f "$work/commit" ] || skip_case "tools/dist.sh: $source is no git checkout"
	tar -tzf "$tarball" >"$tmp/tarball.list"
	outside=$(grep -v "^$tarball_root/" "$tmp/tarball.list" | head -n3 | paste -sd ' ')
	check "every entry of the tarball is under $tarball_root/${outside:+ ($outside)}" test -z "$outside"
	check "the tarball holds no .git" eval '! grep -q "/\.git\(/\|$\)" "$tmp/tarball.list"'
	# A distribution's dh would build the Makefile, not CMakeLists.txt.
	check "the tarball holds no Makefile at its top" \
		eval '! grep -qx "$tarball_root/Makefile" "$tmp/tarball.list"'
	if next_day=$(later +1d bash "$source/tools/dist.sh" "$tmp/later" "$(cat "$work/commit")" \
		2>"$tmp/dist.log"); then
		same_bytes "tools/dist.sh of the same commit a day later" "$tarball" "$next_day"
	else
		fail "tools/dist.sh of the same commit a day later"
		show "$tmp/dist.log"
	fi
}

# Without .git, the unpacked tree configures, builds its unit tests and passes them.
case_unit() {
	if {
		unpack "$tmp" &&
			cmake -S "$tmp/$tarball_root" --preset default -B "$tmp/unit-build" &&
			cmake --build "$tmp/unit-build" -j 4 --target unit_tests &&
			(cd "$tmp/unit-build" && ctest -L unit -j 4 --output-on-failure)
	} >"$tmp/unit.log" 2>&1; then
		ok "the unpacked tarball builds and passes its unit tests ($(grep -o '[0-9]* tests failed out of [0-9]*' "$tmp/unit.log"))"
	else
		fail "the unpacked tarball builds and passes its unit tests"
		tail -n 40 "$tmp/unit.log" | show /dev/stdin
	fi
}

# --- install into a temporary prefix ------------------------------------

case_prefix() {
	# A space in the prefix checks the quoting in the launcher and the desktop entry.
	local prefix="$tmp/prefix with space" elsewhere=$tmp/elsewhere
	local entry entry_exec metainfo release page found missing moved icon
	mkdir -p "$elsewhere"
	if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
		fail "cmake --install into a temporary prefix"
		show "$tmp/install.log"
		tally
		exit
	fi
	ok "cmake --install into a temporary prefix"
	check_tree "the installed prefix" "$prefix"
	check_copyright "the prefix's $docdir/copyright" "$prefix/$docdir/copyright"

	# A copy each, the font too: the machine may not have the font's package.
	for f in $data_files; do
		check "installed $f is a copy of the repository's" \
			eval '[ ! -L "$prefix/$data_rel/$f" ] && cmp -s "$source/$f" "$prefix/$data_rel/$f"'
	done
	for n in $icon_sizes; do
		icon="$prefix/$datadir/icons/hicolor/${n}x$n/apps/quorin-timer.png"
		check "the ${n}x$n icon is a $n x $n PNG" \
			grep -q "^PNG image data, $n x $n," <(file -b "$icon")
	done

	# The desktop entry and the metadata.
	entry="$prefix/$datadir/applications/quorin-timer.desktop"
	check_entry "entry in the prefix" "$entry"
	entry_exec=$(entry_key Exec "$entry")

	metainfo="$prefix/$datadir/metainfo/$app_id.metainfo.xml"
	# The metadata names its developer in AppStream 1.0's <developer>, which
	# replaced <developer_name>; AppStream before 1.0 (Debian 12's 0.16) does not
	# know the tag yet and says so with one note, which is all it may say.
	appstream_notes() {
		appstreamcli validate --no-net --strict "$metainfo" >"$tmp/as.log" 2>&1 &&
			appstreamcli validate-tree --no-net --strict "$prefix" >>"$tmp/as.log" 2>&1 && return 0
		case "$(appstreamcli --version)" in
		*"version: 0."*)
			! grep -E '^[EWIP]: ' "$tmp/as.log" | grep -v -E '^I: [^ ]+:[0-9]+: unknown-tag developer$' | grep -q .
			;;
		*) return 1 ;;
		esac
	}
	if appstream_notes; then
		ok "appstreamcli validate and validate-tree, strict"
	else
		fail "appstreamcli validate and validate-tree, strict"
		show "$tmp/as.log"
	fi
	release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
	check "the newest release in the metadata ($release) is this version ($version)" \
		test "$release" = "$version"

	# The manual page.
	page="$prefix/$mandir/man1/quorin-timer.1.gz"
	check "the manual page is gzip-compressed" gzip -t "$page"
	found=$(man -M "$prefix/$mandir" -w quorin-timer 2>&1)
	check "man finds quorin-timer in the prefix's manual folder ($found)" test "$found" = "$page"
	if MANWIDTH=80 man --warnings -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err" &&
		[ ! -s "$tmp/man.err" ]; then
		ok "the manual page renders without groff warnings"
	else
		fail "the manual page renders without groff warnings"
		show "$tmp/man.err"
	fi
	missing=
	for s in NAME SYNOPSIS DESCRIPTION "THE FAST CLOCK" "SETTING THE ALARM" FILES "EXIT STATUS" $data_files; do
		grep -qF -- "$s" "$tmp/man.txt" || missing="$missing [$s]"
	done
	check "the rendered page has its sections and names the data files${missing:+ (missing$missing)}" \
		test -z "$missing"
	check "the manual page is of version $version" grep -qF "quorin-timer $version" "$tmp/man.txt"
	check "whatis can read the page's NAME line" eval 'lexgrog "$page" >/dev/null'

	# The installed command under the X server of xvfb-run.
	run_window "the command on bin/, started in another folder" "$elsewhere" "$prefix/$bindir/quorin-timer"
	# As a desktop starts it: Exec= looked up on PATH, from the desktop's own folder.
	run_window "the desktop entry's Exec= through PATH, in another folder" "$elsewhere" \
		env PATH="$prefix/$bindir:/usr/bin:/bin" "$entry_exec"

	# A moved copy of the prefix with the ring missing: the launcher must find the
	# moved tree (the original still has the ring, and would open a window) and
	# pass the program's status 1 through.
	moved="$tmp/moved prefix"
	cp -a "$prefix" "$moved"
	rm "$moved/$data_rel/sound/PhoneRing.wav"
	mkdir -p "$tmp/links"
	ln -s "$moved/$bindir/quorin-timer" "$tmp/links/clock-link"
	# expect_failure WHAT WANT_STDOUT WANT_STDERR_PART COMMAND...: run from
	# another folder, the command fails at once with status 1 and that output.
	expect_failure() {
		local what=$1 want_out=$2 want_err=$3 st
		shift 3
		(cd "$elsewhere" && exec timeout 20 "$@") >"$tmp/fail.out" 2>"$tmp/fail.err"
		st=$?
		if [ "$st" -eq 1 ] && [ "$(cat "$tmp/fail.out")" = "$want_out" ] &&
			{ [ -z "$want_err" ] || grep -qF -- "$want_err" "$tmp/fail.err"; }; then
			ok "$what: status 1 and the expected message"
		else
			fail "$what: status $st (want 1), output:"
			show "$tmp/fail.out" "$tmp/fail.err"
		fi
	}
	expect_failure "moved prefix without the ring" "Err chargement de PhoneRing.wav" "" \
		"$moved/$bindir/quorin-timer"
	expect_failure "moved prefix without the ring, through a link on PATH" \
		"Err chargement de PhoneRing.wav" "" env PATH="$tmp/links:$PATH" clock-link
	mv "$moved/$data_rel" "$moved/$data_rel.gone"
	expect_failure "moved prefix without its data folder" "" "quorin-timer: no data folder" \
		"$moved/$bindir/quorin-timer"

	# The developer build must not make a package without Debian's flags and font link.
	if (cd "$build" && cpack -G DEB -B "$tmp/pkg-dev") >"$tmp/cpack-dev.log" 2>&1; then
		fail "cpack in the developer build refuses to make a package"
		show "$tmp/cpack-dev.log"
	else
		ok "cpack in the developer build refuses to make a package"
	fi
}

# --- make deb's package ----------------------------------------------------

case_deb() {
	if make_deb_in as_first_builder "$tmp"; then
		ok "make deb's workflow in the unpacked tarball gives $deb_name"
		keep deb "$tmp/$tarball_root/build-deb/$deb_name"
	else
		fail "make deb's workflow in the unpacked tarball gives $deb_name"
		show "$tmp/deb.log"
	fi
}
case_deb_second() {
	if make_deb_in as_second_builder "$tmp/second folder"; then
		ok "make deb's workflow in another folder, umask 0002, time zone, locale, a year later"
		keep deb.second "$tmp/second folder/$tarball_root/build-deb/$deb_name"
	else
		fail "make deb's workflow in a second unpacked copy"
		show "$tmp/deb.log"
	fi
}
# make_deb_in BUILDER FOLDER: the tarball unpacked in FOLDER, made into make deb's package.
make_deb_in() {
	unpack "$2" && make_deb "$1" "$2/$tarball_root"
}
case_deb_same_bytes() {
	same_bytes "make deb's workflow in another folder, umask 0002, time zone, locale, a year later" \
		"$work/deb/$deb_name" "$work/deb.second/$deb_name"
}

case_deb_check() {
	local deb=$work/deb/$deb_name elsewhere=$tmp/elsewhere outside not_root modes
	local changelog_version depends program shlibdeps font_link font_target font_owner unpacked
	mkdir -p "$elsewhere"
	lintian_clean "" "$deb"
	check_member_modes "" "$deb"

	dpkg-deb -c "$deb" >"$tmp/deb.list"
	mkdir "$tmp/deb"
	dpkg-deb -x "$deb" "$tmp/deb"
	check_tree "the package under /usr" "$tmp/deb/usr"
	check_copyright "the package's /usr/$docdir/copyright" "$tmp/deb/usr/$docdir/copyright"
	outside=$(awk '{print $6}' "$tmp/deb.list" | grep -v '^\./usr/' | grep -vx '\./')
	check "the package installs nothing outside /usr${outside:+ ($outside)}" test -z "$outside"
	not_root=$(awk '$2 != "root/root" {print $6}' "$tmp/deb.list")
	check "every file of the package is owned by root${not_root:+ ($not_root)}" test -z "$not_root"
	modes=$(awk '{print $1, $6}' "$tmp/deb.list" |
		grep -vE '^(drwxr-xr-x .*/|-rwxr-xr-x \./usr/(bin|libexec)/.*|-rw-r--r-- .*|lrwxrwxrwx .*)$')
	check "directories 755, programs 755, other files 644${modes:+ ($modes)}" test -z "$modes"

	check_entry "entry in the package" "$tmp/deb/usr/$datadir/applications/quorin-timer.desktop"

	changelog_version=$(zcat "$tmp/deb/usr/$docdir/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
	check "the changelog's newest entry is this version ($changelog_version)" \
		test "$changelog_version" = "$version"

	field() {
		dpkg-deb -f "$deb" "$1"
	}
	check "Package: quorin-timer" test "$(field Package)" = quorin-timer
	check "Version: $version" test "$(field Version)" = "$version"
	check "Architecture: $arch" test "$(field Architecture)" = "$arch"
	for f in Maintainer Section Description Homepage; do
		check "$f: $(field "$f" | head -n1)" test -n "$(field "$f")"
	done
	# ALSA's pulse device, through which classic SDL rings on PipeWire without a click.
	check "Recommends: libasound2-plugins ($(field Recommends))" \
		grep -qxF libasound2-plugins <(entries "$(field Recommends)" | sed 's/ *(.*)$//')
	depends=$(field Depends)
	echo "    Depends: $depends"
	# depends_on PACKAGE: PACKAGE is one of the alternatives in Depends.
	depends_on() {
		tr ',' '\n' <<<"${depends//|/,}" | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -qxF -- "$1"
	}
	# Each dependency dpkg-shlibdeps finds for the packaged program, with its
	# least version, must be in Depends as it stands.
	program="$tmp/deb/usr/$libexecdir/quorin-timer/quorin-timer"
	mkdir -p "$tmp/shlibdeps/debian"
	printf 'Source: quorin-timer\n\nPackage: quorin-timer\nArchitecture: any\n' >"$tmp/shlibdeps/debian/control"
	shlibdeps=$(cd "$tmp/shlibdeps" && dpkg-shlibdeps -O "$program" 2>"$tmp/shlibdeps.err" |
		sed -n 's/^shlibs:Depends=//p')
	if [ -z "$shlibdeps" ]; then
		fail "dpkg-shlibdeps names the packaged program's dependencies"
		show "$tmp/shlibdeps.err"
	fi
	while IFS= read -r dep; do
		check "Depends has $dep, as dpkg-shlibdeps finds" \
			grep -qxF -- "$dep" <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')
	done < <(tr ',' '\n' <<<"$shlibdeps" | sed 's/^ *//')
	# sdl12-compat's library package keeps its SDL 1.2 out of the loader's path:
	# with only that package installed the program cannot start.
	check "no dependency is met by libsdl1.2-compat alone" eval '! depends_on libsdl1.2-compat'

	# The font is a link, relative as lintian wants, to the font package's file.
	font_link="$tmp/deb/usr/$data_rel/font/comic.ttf"
	if [ -L "$font_link" ]; then
		font_target=$(readlink "$font_link")
		case $font_target in
		/*) ;;
		*) font_target=$(realpath -m "/usr/$data_rel/font/$font_target") ;;
		esac
		font_owner=$(dpkg -S "$font_target" 2>/dev/null | grep -m1 -E '^[^ ]+: /' | cut -d: -f1)
		check "the package's font/comic.ttf links to $font_target, of ${font_owner:-no package}" \
			test -n "$font_owner"
		# Each Debian release builds the font package anew: the same font in other bytes.
		check "$font_target is the repository's font ($(font_names "$font_target"))" \
			eval '[ -n "$(font_names "$font_target")" ] &&
				[ "$(font_names "$font_target")" = "$(font_names "$source/font/comic.ttf")" ]'
		check "Depends names the font's package (${font_owner:-none})" \
			eval '[ -n "$font_owner" ] && depends_on "$font_owner"'
		# The package's own program, started from the unpacked tree, its font link
		# reaching this machine's font file where /usr would have it.
		unpacked="$tmp/unpacked"
		cp -a "$tmp/deb" "$unpacked"
		mkdir -p "$unpacked$(dirname "$font_target")"
		ln -s "$font_target" "$unpacked$font_target"
		run_window "the package's command, unpacked, started in another folder" "$elsewhere" \
			"$unpacked/usr/$bindir/quorin-timer"
	else
		fail "the package's font/comic.ttf is a link to the font package's file"
	fi
}

# --- the package as a distribution builds it -----------------------------

# dh's first build is also reprotest's control build (case_reprotest), so it
# is built as reprotest builds its control: on one CPU, of those this process
# may run on, and without address space randomisation.
as_control_builder() {
	as_first_builder taskset -c "$control_cpu" setarch "$(uname -m)" -R "$@"
}
# idlest_cpu: of the CPUs this process may run on, one of the idlest over half
# a second, so that the build held there does not share it with a program
# held there too (taskset, on a shared machine) for the whole build.
idlest_cpu() {
	/usr/bin/python3 -c '
import os, random, time
def idle():
    ticks = {}
    for line in open("/proc/stat"):
        name, *fields = line.split()
        if name[3:].isdigit():
            ticks[int(name[3:])] = int(fields[3]) + int(fields[4])
    return ticks
before = idle()
time.sleep(0.5)
after = idle()
cpus = sorted(os.sched_getaffinity(0))
most = max(after[c] - before[c] for c in cpus)
print(random.choice([c for c in cpus if after[c] - before[c] >= most - 5]))
'
}
case_dh() {
	local debian_version tested control_cpu
	debian_version=$(dpkg-parsechangelog -l "$work/source/$tarball_root/packaging/debian/changelog" -S Version 2>&1)
	check "packaging/debian/changelog is of version $version ($debian_version)" \
		test "${debian_version%-*}" = "$version"
	control_cpu=$(idlest_cpu)
	echo "note - dh's first build runs on CPU $control_cpu"
	if dh_build as_control_builder "$tmp/dh"; then
		ok "dpkg-buildpackage with debian/rules' plain dh \$@ gives $(dh_deb_name)"
		keep dh "$tmp/dh"/*.deb
		tested=$(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "$tmp/dh.log")
		check "dh_auto_test ran the unit tests (${tested:-no ctest summary})" test -n "$tested"
		check "dh_auto_test ran no install test" \
			eval '! grep -qE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: install\." "$tmp/dh.log"'
	else
		fail "dpkg-buildpackage with debian/rules' plain dh \$@"
		tail -n 40 "$tmp/dh.log" | show /dev/stdin
	fi
	check_forbidden
}
# dpkg-buildflags maps the build folder out of the debug information, but
# leaves a folder with a space unmapped (and so the program's build ID
# depends on it): the other folder here has none.
case_dh_cmake() {
	if dh_build as_second_builder "$tmp/dh-other-folder" cmake; then
		ok "dpkg-buildpackage with dh \$@ --buildsystem=cmake in another folder, umask 0002, time zone, locale, a year later"
		keep dh.cmake "$tmp/dh-other-folder/$(dh_deb_name)"
	else
		fail "dpkg-buildpackage with dh \$@ --buildsystem=cmake"
		tail -n 40 "$tmp/dh.log" | show /dev/stdin
	fi
	check_forbidden
}
# Another user: the test as root hands a copy of the tree to nobody.
case_dh_nobody() {
	if [ "$(id -u)" -ne 0 ] || ! command -v runuser >/dev/null; then
		skip_case "dh's package built by another user (needs root, to hand the tree to nobody)"
	fi
	# The scratch folder is the owner's alone.
	user_tmp=$(mktemp -d) || exit 1
	if chmod 755 "$user_tmp" && unpack "$user_tmp" &&
		cp -r "$user_tmp/$tarball_root/packaging/debian" "$user_tmp/$tarball_root/debian" &&
		chown -R nobody: "$user_tmp" &&
		(cd "$user_tmp/$tarball_root" && DEB_BUILD_OPTIONS=parallel=4 runuser -u nobody -- \
			env HOME="$user_tmp" dpkg-buildpackage --no-sign -b) >"$tmp/dh.log" 2>&1 &&
		[ -f "$user_tmp/$(dh_deb_name)" ]; then
		ok "dpkg-buildpackage as the user nobody gives $(dh_deb_name)"
		keep dh.nobody "$user_tmp/$(dh_deb_name)"
	else
		fail "dpkg-buildpackage as the user nobody"
		tail -n 40 "$tmp/dh.log" | show /dev/stdin
	fi
}
case_dh_same_bytes() {
	local name
	name=$(dh_deb_name)
	same_bytes "dh --buildsystem=cmake in another folder, umask 0002, time zone, locale, a year later" \
		"$work/dh/$name" "$work/dh.cmake/$name"
	if [ -d "$work/dh.nobody" ]; then
		same_bytes "dh's package built by the user nobody" "$work/dh/$name" "$work/dh.nobody/$name"
	else
		echo "skip - dh's package built by another user (needs root, to hand the tree to nobody)"
	fi
}

# reprotest, Debian's own check, builds it once more, varying what it can
# here: besides the above, the build path, the kernel's reported
# architecture, the host and domain names, the number of CPUs, the home
# folder and the environment. Not the file order (disorderfs, a FUSE mount)
# nor the user (a second account, through sudo). Its faked clock is the wall
# clock's alone, as above. The host and domain names it varies in a user
# namespace of its own, which a process in a chroot may not make (as in make
# test-debian13): there it leaves them as they are. Its control build, the
# one it compares with, is dh's first (as_control_builder), not a build of
# its own of the same tree.
case_reprotest() {
	local vary=-fileordering,-user_group,environment.variables+=FAKETIME_DONT_FAKE_MONOTONIC=1
	if ! unshare -r --uts true 2>/dev/null; then
		vary=$vary,-domain_host
		echo "note: no user namespace here, so reprotest keeps the host and domain names"
	fi
	# Laid out as reprotest keeps a build's packages: beside an empty source-root.
	mkdir -p "$tmp/control/source-root" && cp "$work/dh"/*.deb "$tmp/control/" || exit 1
	if unpack "$tmp/tree" &&
		cp -r "$tmp/tree/$tarball_root/packaging/debian" "$tmp/tree/$tarball_root/debian" &&
		(cd "$tmp/tree/$tarball_root" && DEB_BUILD_OPTIONS=parallel=4 reprotest \
			--control-build "$tmp/control" --vary="$vary" . '../*.deb') >"$tmp/reprotest.log" 2>&1; then
		ok "reprotest: $(grep -m1 -o 'Reproduction successful' "$tmp/reprotest.log")"
	else
		fail "reprotest finds the package not reproducible, or fails:"
		grep -v -e '^cd ' -e '^/usr/bin/c' "$tmp/reprotest.log" | tail -n 60 | show /dev/stdin
	fi
}

case_dh_check() {
	local deb=$work/deb/$deb_name dh_deb missing
	dh_deb=$work/dh/$(dh_deb_name)
	lintian_clean "dh's package: " "$dh_deb"
	check_member_modes "dh's package: " "$dh_deb"
	# The same files as make deb's, Debian's changelog besides; each the same
	# bytes but the program, which the two build with their own flags.
	members() { # PACKAGE: each file with its mode, and each link with its target
		dpkg-deb -c "$1" | awk '$6 != "./" {print $1, $6, $7, $8}' | sed 's/ *$//' | sort -k2
	}
	diff <(members "$deb") <(members "$dh_deb" | grep -v " \./usr/$docdir/changelog\.Debian\.gz$") \
		>"$tmp/members.diff"
	check "dh's package has make deb's files, links and modes, and changelog.Debian.gz" \
		eval '[ ! -s "$tmp/members.diff" ] && members "$dh_deb" | grep -q "changelog\.Debian\.gz$"'
	[ -s "$tmp/members.diff" ] && show "$tmp/members.diff"
	sums() { # PACKAGE: its md5sums, but the program's and changelog.Debian.gz's
		dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./md5sums |
			grep -v -e " usr/$libexecdir/quorin-timer/quorin-timer$" -e " usr/$docdir/changelog\.Debian\.gz$" | sort -k2
	}
	diff <(sums "$deb") <(sums "$dh_deb") >"$tmp/sums.diff"
	check "dh's package: every file but the program is make deb's, byte for byte" test ! -s "$tmp/sums.diff"
	[ -s "$tmp/sums.diff" ] && show "$tmp/sums.diff"
	for f in Package Section Priority Maintainer Homepage Description; do
		check "dh's package: $f as make deb's" test "$(dpkg-deb -f "$dh_deb" "$f")" = "$(dpkg-deb -f "$deb" "$f")"
	done
	missing=$(comm -23 <(entries "$(dpkg-deb -f "$deb" Depends)") <(entries "$(dpkg-deb -f "$dh_deb" Depends)") |
		paste -sd ' ')
	check "dh's package depends on all that make deb's does${missing:+ (not $missing)}" test -z "$missing"
	check "dh's package: Recommends as make deb's ($(dpkg-deb -f "$deb" Recommends))" \
		test "$(entries "$(dpkg-deb -f "$dh_deb" Recommends)")" = "$(entries "$(dpkg-deb -f "$deb" Recommends)")"
}

# --- installing and removing the package, on CI as root -------------------

case_apt() {
	local deb=$work/deb/$deb_name elsewhere=$tmp/elsewhere found state left d
	if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
		skip_case "apt-get install and remove of the package (only with CI=true, as root)"
	fi
	mkdir -p "$elsewhere"
	dpkg-deb -c "$deb" >"$tmp/deb.list"
	# Test runs side by side on one machine install and remove the same package:
	# one at a time, or one removes it under the other. The lock goes with the
	# process.
	if ! { exec 9>/run/lock/quorin-timer-install-test.lock && flock -w 900 9; }; then
		fail "apt-get install and remove: no turn at the machine's package lock within 900 s"
		tally
		exit
	fi
	if dpkg-query -W -f='${Status}' quorin-timer 2>/dev/null | grep -q 'installed'; then
		skip_case "apt-get install and remove: quorin-timer is already installed here; left alone"
	fi
	apt_installed=yes
	if (cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y \
		-o DPkg::Lock::Timeout=120 "./$(basename "$deb")") >"$tmp/apt.log" 2>&1; then
		ok "apt-get install ./$(basename "$deb")"
		check "the installed font/comic.ttf opens the repository's font" \
			eval '[ "$(font_names "/usr/$data_rel/font/comic.ttf")" = "$(font_names "$source/font/comic.ttf")" ]'
		# As the desktop starts it, with no folder of its own to start in.
		run_window "the packaged entry's Exec= through PATH, in another folder" "$elsewhere" \
			env PATH=/usr/bin:/bin "$(entry_key Exec "/usr/$datadir/applications/quorin-timer.desktop")"
		# Slimmed-down systems tell dpkg to drop every manual page.
		if grep -qshE '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
			echo "skip - man quorin-timer: dpkg here is set to leave manual pages out"
		else
			found=$(man -w quorin-timer 2>&1)
			check "man quorin-timer finds the packaged page ($found)" \
				test "$found" = "/usr/$mandir/man1/quorin-timer.1.gz"
		fi
	else
		fail "apt-get install ./$(basename "$deb")"
		show "$tmp/apt.log"
	fi
	if DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 \
		quorin-timer >"$tmp/apt.log" 2>&1; then
		apt_installed=
		ok "apt-get remove quorin-timer"
	else
		fail "apt-get remove quorin-timer"
		show "$tmp/apt.log"
	fi
	state=$(dpkg-query -W -f='${db:Status-Abbrev}' quorin-timer 2>/dev/null)
	# Unknown, or known only as not installed ("un"): nothing kept, not even configuration.
	check "dpkg keeps no record of the package (${state:-none})" \
		eval '[ -z "${state// /}" ] || [ "${state:0:2}" = un ]'
	left=
	while IFS= read -r f; do
		[ -e "/$f" ] || [ -L "/$f" ] && left="$left /$f"
	done < <(awk '$1 !~ /^d/ {print substr($6, 3)}' "$tmp/deb.list")
	for d in "/usr/$data_rel" "/usr/$libexecdir/quorin-timer"; do
		[ -e "$d" ] && left="$left $d"
	done
	check "no file of the package is left${left:+ ($left)}" test -z "$left"
}

case_cleanup() {
	local old
	old=$(cat "$pointer" 2>/dev/null)
	case ${old##*/} in
	quorin-install-test.??????) [ -d "$old" ] && [ -O "$old" ] && rm -rf -- "$old" ;;
	esac
	rm -f "$pointer"
	check "the scratch folder is removed" test ! -e "${old:-/nonexistent}"
}

case $case_name in
tarball | cleanup) ;;
dist | unit | prefix | deb | deb.second | deb.same-bytes | deb.check | dh | dh.cmake | dh.nobody | \
	dh.same-bytes | dh.check | reprotest | apt) open_work ;;
*) usage ;;
esac
case $case_name in
tarball) case_tarball ;;
dist) case_dist ;;
unit) case_unit ;;
prefix) case_prefix ;;
deb) case_deb ;;
deb.second) case_deb_second ;;
deb.same-bytes) case_deb_same_bytes ;;
deb.check) case_deb_check ;;
dh) case_dh ;;
dh.cmake) case_dh_cmake ;;
dh.nobody) case_dh_nobody ;;
dh.same-bytes) case_dh_same_bytes ;;
dh.check) case_dh_check ;;
reprotest) case_reprotest ;;
apt) case_apt ;;
cleanup) case_cleanup ;;
esac
tally
