#!/bin/bash
# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# make deps and make deps-run against a dpkg-query that reports what each case
# says, with apt-get and sudo that only record their calls: a package whose
# triggers wait to run is installed (dpkg's status while another package
# installs, man-db's most often), one that is missing or half installed is
# installed with apt-get, and make run's set leaves the tests' packages alone.
#
# Usage:  bash test/deps_test.sh [SOURCE]    (SOURCE: the tree, default this one)
set -euo pipefail

source_tree=$(cd "${1:-$(dirname "$0")/..}" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorin-deps-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
stubs=$tmp/bin
mkdir "$stubs"

# dpkg-query -W -f FORMAT PACKAGE...: FORMAT for each package dpkg knows,
# with its ${Package} and ${Status}; an error for each that it does not ("-"
# in the status file), and then status 1, as dpkg-query does. Packages not in
# the status file have the default status.
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
format='${Package}\t${Status}\n'
packages=()
while [ $# -gt 0 ]; do
	case $1 in
	-W | --show) ;;
	-f | --showformat) format=$2 && shift ;;
	-f* | --showformat=*) format=${1#-f} && format=${format#--showformat} && format=${format#=} ;;
	*) packages+=("$1") ;;
	esac
	shift
done
unknown=0
for package in "${packages[@]}"; do
	status=$STUB_DEFAULT_STATUS
	while read -r name line; do
		[ "$name" = "$package" ] && status=$line
	done <"$STUB_STATUS"
	if [ "$status" = - ]; then
		echo "dpkg-query: no packages found matching $package" >&2
		unknown=1
		continue
	fi
	line=${format//'${Package}'/$package}
	printf '%b' "${line//'${Status}'/$status}"
done
exit $unknown
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$STUB_CALLS"
EOF
# sudo runs the command it is given, recorded; id says root or not as the
# case chooses, so that both paths are the ones every machine takes.
cat >"$stubs/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$STUB_CALLS"
"$@"
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/bash
echo "$STUB_UID"
EOF
chmod +x "$stubs"/*

# The tests' packages and make run's, as the Makefile lists them.
packages() { # variable
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source_tree" --no-print-directory -f Makefile -f - print <<EOF
print:
	@echo \$($1)
EOF
}
read -ra run_packages <<<"$(packages RUN_PACKAGES)"
read -ra test_packages <<<"$(packages TEST_PACKAGES)"
if [ "${#run_packages[@]}" -eq 0 ] || [ "${#test_packages[@]}" -eq 0 ]; then
	echo "deps_test: no RUN_PACKAGES or TEST_PACKAGES in the Makefile" >&2
	exit 1
fi
first_test=${test_packages[0]}
first_run=${run_packages[0]}
# A package whose name is part of another's (make of cmake): each is told
# from the other.
part='' whole=''
for p in "${run_packages[@]}" "${test_packages[@]}"; do
	for q in "${run_packages[@]}" "${test_packages[@]}"; do
		if [ -z "$part" ] && [ "$p" != "$q" ] && [[ $q == *"$p"* ]]; then
			part=$p whole=$q
		fi
	done
done
if [ -z "$part" ]; then
	echo "deps_test: no package in the Makefile's lists whose name is part of another's" >&2
	exit 1
fi

failures=0
# target, uid, default status, "package status" lines, the apt-get calls expected
# (with sudo's before them when uid is not 0), "|" between calls.
check() {
	local what=$1 target=$2 uid=$3 default=$4 statuses=$5 expected=$6
	printf '%s\n' "$statuses" >"$tmp/status"
	: >"$tmp/calls"
	local status=0
	# Not the flags of a make that runs the tests: its jobs and variables are not ours.
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$stubs:$PATH" STUB_STATUS="$tmp/status" STUB_DEFAULT_STATUS="$default" \
		STUB_CALLS="$tmp/calls" STUB_UID="$uid" \
		make -s -C "$source_tree" --no-print-directory "$target" >"$tmp/out" 2>&1 || status=$?
	local got
	got=$(paste -sd '|' "$tmp/calls")
	if [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
		echo "FAIL: $what: make $target gave status $status and called" >&2
		echo "  got:      ${got:-(nothing)}" >&2
		echo "  expected: ${expected:-(nothing)}" >&2
		sed 's/^/  | /' "$tmp/out" >&2
		failures=$((failures + 1))
	else
		echo "ok: $what"
	fi
}

installed='install ok installed'
install_all() { # package ...
	echo "apt-get install -y --no-install-recommends $*"
}

check "everything installed" deps 0 "$installed" "" ""
check "triggers pending everywhere" deps 0 'install ok triggers-pending' "" ""
check "triggers awaited everywhere" deps 0 'install ok triggers-awaited' "" ""
check "one with triggers pending among installed ones" deps 0 "$installed" \
	"$first_test install ok triggers-pending" ""
check "one missing, one half installed" deps 0 "$installed" \
	"$first_test -
$first_run install ok half-configured" \
	"apt-get update|$(install_all "$first_run" "$first_test")"
check "one unpacked, through sudo" deps 1000 "$installed" "$first_test install ok unpacked" \
	"sudo apt-get update|apt-get update|sudo apt-get install -y --no-install-recommends $first_test|$(install_all "$first_test")"
check "$part missing, $whole installed" deps 0 "$installed" "$part -" \
	"apt-get update|$(install_all "$part")"
check "make run's set leaves the tests' packages alone" deps-run 0 "$installed" \
	"$(for p in "${test_packages[@]}"; do echo "$p -"; done)" ""
check "make run's set installs its own" deps-run 0 "$installed" "$first_run -" \
	"apt-get update|$(install_all "$first_run")"

[ "$failures" -eq 0 ] || {
	echo "deps_test: $failures case(s) failed" >&2
	exit 1
}
