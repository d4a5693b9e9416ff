# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Plain entry points over CMake: `make run` opens the clock, `make test` runs every test.
# Both first install what a fresh Debian machine lacks. The four builds are the
# presets of CMakePresets.json (default in build/, asan in build-asan/, fuzz in
# build-fuzz/, deb in build-deb/), which `cmake --preset` and editors find too.

JOBS ?= $(shell nproc)
# Warnings are errors in CI; a newer compiler at home only warns.
WERROR ?= $(if $(CI),ON,OFF)
BUILD = build

# Debian packages for building and running the clock (make run), and the
# ones the tests, the benchmarks and the package need besides (make test).
RUN_PACKAGES = cmake g++ make pkg-config \
	libsdl1.2-dev libsdl-ttf2.0-dev libsdl-mixer1.2-dev libx11-dev libpulse-dev
TEST_PACKAGES = libsdl1.2-compat \
	libgtest-dev libxtst-dev zlib1g-dev \
	xvfb xauth linux-perf x11-utils xdotool faketime tzdata valgrind clang libclang-rt-dev \
	imagemagick openbox wmctrl pulseaudio pulseaudio-utils \
	pipewire-bin pipewire-pulse wireplumber dbus-daemon libasound2-plugins \
	desktop-file-utils appstream man-db groff-base file binutils x11-apps \
	dpkg-dev build-essential debhelper lintian reprotest fonts-dejavu-extra \
	clang-format clang-tidy shellcheck reuse python3 python3-debian fontconfig
PACKAGES = $(RUN_PACKAGES) $(TEST_PACKAGES)

SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps deps-run configure build run test test-debian13 lint bench bench-report install deb dist clean

all: build

# As root, or through sudo, installs what is missing of the packages named; a
# user without sudo is told what is missing and the command to run as root. A
# package whose triggers wait to run (man-db's while another package
# installs) is there. One dpkg-query for all of them, as each call reads
# dpkg's whole database.
define install_missing
	@installed=" $$(dpkg-query -W -f='$${Package} $${Status}\n' $(1) 2>/dev/null | \
		sed -nE 's/^([^ ]+) install ok (installed|triggers-pending|triggers-awaited)$$/\1/p' | \
		tr '\n' ' ')"; \
	missing=$$(for p in $(1); do \
		case "$$installed" in *" $$p "*) ;; *) echo $$p ;; esac; \
	done); \
	if [ -n "$$missing" ]; then \
		if [ -n "$(SUDO)" ] && ! command -v $(SUDO) >/dev/null 2>&1; then \
			echo "make: these Debian packages are missing:" $$missing >&2; \
			echo "make: there is no sudo here; as root, run:" >&2; \
			echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends" $$missing"'" >&2; \
			exit 1; \
		fi; \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

# Everything: the clock, the tests, the benchmarks and the package.
deps:
	$(call install_missing,$(PACKAGES))

# The clock alone.
deps-run:
	$(call install_missing,$(RUN_PACKAGES))

# The lint case on, as make test's lint is that case's.
configure: deps
	cmake --preset default -DQUORIN_WERROR=$(WERROR) -DQUORIN_LINT_TEST=ON

build: configure
	cmake --build --preset default -j $(JOBS)

# Only the program, configured without the tests (the clock preset, in the
# same build/): the tests, the benchmarks and their packages wait for `make test`.
run: deps-run
	cmake --preset clock -DQUORIN_WERROR=$(WERROR)
	cmake --build --preset clock -j $(JOBS)
	./$(BUILD)/quorin-timer

# Lint runs in ctest's lint case, whose first run is tools/lint.sh on the tree
# as it is, beside its runs on the planted faults.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset asan -DQUORIN_WERROR=$(WERROR)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

# The same `CI=true make test` in a fresh Debian 13 made with mmdebstrap, of
# the committed tree with the tracked files' changes; needs root and Debian's
# archive. The machine's own make test covers Debian 12.
test-debian13:
	$(call install_missing,mmdebstrap)
	JOBS=$(JOBS) bash tools/debian13.sh

# Formatting, clang-tidy over src/, shellcheck; make test runs it too.
lint: build
	bash tools/lint.sh $(BUILD)

# Not part of the tests: costs per frame, per second and at start-up, beside a
# bare loop. Saves its figures in bench/results/ and prints the tables.
bench: build
	BUILD=$(BUILD) bash bench/run.sh

# The tables of docs/performance.md, from the figures in bench/results/.
bench-report: deps
	python3 bench/report.py

# PREFIX=~/.local for a user install; /usr/local by default.
install: build
	$(if $(PREFIX),,$(SUDO)) cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# A build of its own for the package, with Debian's build flags and the font
# linked to the font package's file (QUORIN_DEB). The same commit gives the
# same bytes wherever and whenever it is built: its file times are the
# release date's (SOURCE_DATE_EPOCH, unless the caller sets one).
deb: deps
	cmake --preset deb
	cmake --build --preset deb -j $(JOBS)
	cpack --preset deb

# The source release: build-dist/quorin-timer-<version>.tar.gz of the
# committed tree (HEAD), the version the one in CMakeLists.txt.
dist:
	bash tools/dist.sh build-dist

clean:
	rm -rf build build-asan build-fuzz build-deb build-dist
