#!/bin/bash
# Installs the clock as a user would, into a temporary prefix and as a Debian
# package, and checks what the user then finds: the files, a valid desktop
# entry and metadata, the manual page, a window that opens when started from
# another folder, the exit status passed through, and the package's contents,
# dependencies and lintian's verdict. The package comes from a build of its
# own, configured as `make deb` configures it. With CI=true as root it also
# installs the package with apt-get and removes it again.

# The checks hand eval a command in single quotes, to be expanded when it runs.
# shellcheck disable=SC2016
set -u

usage() {
	echo "usage: $0 --build DIR --source DIR --version V --app-id ID" \
		"--bindir D --datadir D --docdir D --libexecdir D --mandir D" >&2
	exit 2
}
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
	*) usage ;;
	esac
	shift 2
done
[ $# -eq 0 ] || usage
for v in build source version app_id bindir datadir docdir libexecdir mandir; do
	[ -n "${!v:-}" ] || usage
done

export LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER WAYLAND_DISPLAY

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

tmp=$(mktemp -d)
xvfb_pid=
program_pid=
apt_installed=
cleanup() {
	[ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
	if [ -n "$apt_installed" ]; then
		DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 \
			quorin-timer >/dev/null 2>&1
	fi
	rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A space in the prefix checks the quoting in the launcher and the desktop entry.
prefix="$tmp/prefix with space"
elsewhere="$tmp/elsewhere"
mkdir -p "$elsewhere"

data_rel=$datadir/quorin-timer
data_files="pics/board.bmp pics/icone.bmp font/comic.ttf sound/PhoneRing.wav"
icon_sizes="16 32 48 64 128 256"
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
# Besides those: the data folders' licence notes and the package's copyright.
extra_allowed() {
	case $1 in
	"$data_rel"/pics/* | "$data_rel"/font/* | "$data_rel"/sound/*) return 0 ;;
	"$docdir"/copyright) return 0 ;;
	esac
	return 1
}

# --- install into a temporary prefix ------------------------------------

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
	fail "cmake --install into a temporary prefix"
	show "$tmp/install.log"
	exit 1
fi
ok "cmake --install into a temporary prefix"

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
check_tree "the installed prefix" "$prefix"

# A copy each, the font too: the machine may not have the font's package.
for f in $data_files; do
	check "installed $f is a copy of the repository's" \
		eval '[ ! -L "$prefix/$data_rel/$f" ] && cmp -s "$source/$f" "$prefix/$data_rel/$f"'
done
for d in pics font sound; do
	notes=
	for f in "$prefix/$data_rel/$d"/*; do
		case ${f##*/} in
		board.bmp | icone.bmp | comic.ttf | PhoneRing.wav) ;;
		*) notes="$notes${notes:+ }${f##*/}" ;;
		esac
	done
	check "$d/ carries its licence note (${notes:-none})" test -n "$notes"
done
for n in $icon_sizes; do
	icon="$prefix/$datadir/icons/hicolor/${n}x$n/apps/quorin-timer.png"
	check "the ${n}x$n icon is a $n x $n PNG" \
		grep -q "^PNG image data, $n x $n," <(file -b "$icon")
done

# --- desktop entry and metadata -----------------------------------------

entry="$prefix/$datadir/applications/quorin-timer.desktop"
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
	check "$1: no Path=" eval '! grep -q "^Path=" "$2"'
	check "$1: Icon= names the installed icon" test "$(entry_key Icon "$2")" = quorin-timer
}
check_entry "entry in the prefix" "$entry"
entry_exec=$(entry_key Exec "$entry")

metainfo="$prefix/$datadir/metainfo/$app_id.metainfo.xml"
if appstreamcli validate --no-net --strict "$metainfo" >"$tmp/as.log" 2>&1 &&
	appstreamcli validate-tree --no-net --strict "$prefix" >>"$tmp/as.log" 2>&1; then
	ok "appstreamcli validate and validate-tree, strict"
else
	fail "appstreamcli validate and validate-tree, strict"
	show "$tmp/as.log"
fi
release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
check "the newest release in the metadata ($release) is this version ($version)" \
	test "$release" = "$version"

# --- manual page ----------------------------------------------------------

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

# --- the installed command under an X server of our own ------------------

# -noreset: the server must not reset, and refuse clients, as each run ends.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
	grep -q '^[0-9]' "$tmp/display" 2>/dev/null && break
	kill -0 "$xvfb_pid" 2>/dev/null || break
	sleep 0.1
done
if ! grep -q '^[0-9]' "$tmp/display" 2>/dev/null; then
	fail "Xvfb starts"
	show "$tmp/xvfb.log"
	exit 1
fi
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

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

# --- the Debian package ---------------------------------------------------

# From a build of its own, configured and packaged as `make deb` does it.
arch=$(dpkg --print-architecture)
deb="$tmp/pkg/quorin-timer_${version}_$arch.deb"
if ! {
	cmake -S "$source" -B "$tmp/deb-build" -DQUORIN_DEB=ON -DBUILD_TESTING=OFF &&
		cmake --build "$tmp/deb-build" -j 4 &&
		(cd "$tmp/deb-build" && cpack -G DEB -B "$tmp/pkg")
} >"$tmp/cpack.log" 2>&1 || [ ! -f "$deb" ]; then
	fail "a QUORIN_DEB build and cpack -G DEB give $(basename "$deb")"
	show "$tmp/cpack.log"
	exit 1
fi
ok "a QUORIN_DEB build and cpack -G DEB give $(basename "$deb")"
# The developer build must not make a package without Debian's flags and font link.
if (cd "$build" && cpack -G DEB -B "$tmp/pkg-dev") >"$tmp/cpack-dev.log" 2>&1; then
	fail "cpack in the developer build refuses to make a package"
	show "$tmp/cpack-dev.log"
else
	ok "cpack in the developer build refuses to make a package"
fi

# Lintian's errors and warnings fail the test; of its notes, those on
# hardening, changelog and font were once raised here and must stay away.
lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err"
st=$?
if [ "$st" -eq 0 ] && ! grep -qE '^[EW]: ' "$tmp/lintian.log"; then
	ok "lintian: no error or warning"
else
	fail "lintian: status $st, errors or warnings:"
	show "$tmp/lintian.log" "$tmp/lintian.err"
fi
noted=$(awk '{print $3}' "$tmp/lintian.log" |
	grep -xE 'hardening-no-[a-z-]+|no-changelog|font-in-non-font-package|font-outside-font-dir' |
	sort -u | paste -sd ' ')
check "lintian notes nothing on hardening, changelog or font${noted:+ ($noted)}" test -z "$noted"

dpkg-deb -c "$deb" >"$tmp/deb.list"
mkdir "$tmp/deb"
dpkg-deb -x "$deb" "$tmp/deb"
check_tree "the package under /usr" "$tmp/deb/usr"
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
	check "$font_target is the repository's font" cmp -s "$source/font/comic.ttf" "$font_target"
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

# --- installing and removing the package, on CI as root -------------------

if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
	echo "skip - apt-get install and remove of the package (only with CI=true, as root)"
elif dpkg-query -W -f='${Status}' quorin-timer 2>/dev/null | grep -q 'installed'; then
	echo "skip - apt-get install and remove: quorin-timer is already installed here; left alone"
else
	apt_installed=yes
	if (cd "$tmp/pkg" && DEBIAN_FRONTEND=noninteractive apt-get install -y \
		-o DPkg::Lock::Timeout=120 "./$(basename "$deb")") >"$tmp/apt.log" 2>&1; then
		ok "apt-get install ./$(basename "$deb")"
		check "the installed font/comic.ttf opens the repository's font" \
			cmp -s "$source/font/comic.ttf" "/usr/$data_rel/font/comic.ttf"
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
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
