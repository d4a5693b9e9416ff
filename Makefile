# Plain entry points over CMake: `make run` opens the clock, `make test` runs every test.
# Both first install what a fresh Debian machine lacks.

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)
# Warnings are errors in CI; a newer compiler at home only warns.
WERROR ?= $(if $(CI),ON,OFF)

# Debian packages for building, running and testing the clock.
PACKAGES = cmake g++ make pkg-config \
	libsdl1.2-dev libsdl-ttf2.0-dev libsdl-mixer1.2-dev libsdl1.2-compat \
	libgtest-dev libx11-dev libxtst-dev \
	xvfb xauth linux-perf x11-utils xdotool faketime tzdata valgrind clang imagemagick \
	openbox wmctrl pulseaudio pulseaudio-utils \
	desktop-file-utils appstream man-db groff-base file binutils x11-apps \
	dpkg-dev lintian fonts-dejavu-extra \
	clang-format clang-tidy shellcheck python3

SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps build run test lint bench bench-report install deb clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DQUORIN_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorin-timer

test: build
	bash tools/lint.sh $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DQUORIN_WERROR=$(WERROR) -DQUORIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE memcheck
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DQUORIN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Formatting, clang-tidy over src/, shellcheck; also the first step of test.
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
# linked to the font package's file (QUORIN_DEB).
deb: deps
	cmake -S . -B $(DEB_BUILD) -DQUORIN_DEB=ON -DBUILD_TESTING=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
