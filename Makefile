# The two everyday commands: `make run` and `make test`. Both install what is missing first.
# `make quick` builds and runs the unit tests alone (`ctest -L unit`): the edit loop.
# `make format` formats the sources as .clang-format says; `make test` fails on any it would change.
# `make package` builds the Debian packages build/zegarnik_1.04-1~deb<release>u1_<arch>.deb
# and build/zegarnik-wake_1.04-1~deb<release>u1_<arch>.deb (the helper that wakes the computer
# for the alarm).
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each.
# `make bench` measures the program beside a minimal Qt tray app and beside its own window on
# fakes (BENCH_QUICK=1: a short run).
# `make fresh-test` runs `make test` on new Debian 12 and 13 roots made by mmdebstrap (as root).
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

# The project's own sources, as `make test` checks their formatting.
FORMAT_DIRS = core app platform alarm ui wake tests fuzz bench/baseline bench/formonly
FORMAT_FILES = $(shell find $(FORMAT_DIRS) -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

.PHONY: run test quick package bench build deps-build deps-run deps-test deps-package deps-bench \
	configure werror format format-check clean fuzz deps-fuzz fresh-test

# Only the program and what it loads at run time (`all`): no test is built.
run: deps-run build
	./$(BUILD)/zegarnik

# Formatting first, as it fails in a second; then the build with warnings as errors, the test
# programs (zegarnik_tests) and every test. Each test has a time limit of its own.
test: deps-test format-check werror
	cmake --build $(BUILD) -j $(JOBS) --target all zegarnik_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests (`ctest -L unit`): no display, sound server or program start. The others run
# with `ctest -L integration` and `ctest -L e2e` once `make test` has built them.
quick: deps-run configure
	cmake --build $(BUILD) -j $(JOBS) --target zegarnik_unit_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

format-check: deps-test
	@echo "clang-format-19 --dry-run: $(words $(FORMAT_FILES)) files"
	@clang-format-19 --dry-run -Werror --style=file $(FORMAT_FILES)

format: deps-test
	clang-format-19 -i --style=file $(FORMAT_FILES)

package: deps-package build
	cd $(BUILD) && cpack -G DEB

# Long (about 20 minutes): five minutes of ticks idle and five under load among the rest.
bench: deps-bench configure
	cmake --build $(BUILD) -j $(JOBS) --target zegarnik zegarnik-formonly
	cmake -S bench/baseline -B $(BUILD)/bench-baseline -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/bench-baseline -j $(JOBS)
	/usr/bin/python3 bench/bench.py --program $(BUILD)/zegarnik \
		--baseline $(BUILD)/bench-baseline/baseline --form-only $(BUILD)/zegarnik-formonly \
		--alarm-mp3 $(BUILD)/alarm/01.mp3 \
		--out docs/performance.md

build: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The build folder of `make test` keeps warnings as errors from then on.
werror: configure
	@grep -qx 'ZEGARNIK_WERROR:BOOL=ON' $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DZEGARNIK_WERROR=ON

deps-build:
	scripts/deps.sh build

deps-run:
	scripts/deps.sh run

deps-test:
	scripts/deps.sh test

deps-package:
	scripts/deps.sh package

fuzz: deps-fuzz
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

deps-fuzz:
	scripts/deps.sh fuzz

deps-bench:
	scripts/deps.sh bench

# A clean clone of HEAD tested on minimal new Debian 12 and 13 roots, one after the other, whose
# packages the project's own scripts install: what a new machine meets. DEBIAN=12 or DEBIAN=13
# tests one release; FRESH_TARGET=quick runs only the unit tests in the root (a check of the
# script itself, in minutes); FRESH_KEEP=1 keeps the root afterwards.
DEBIAN ?=
FRESH_TARGET ?= test
fresh-test:
	FRESH_TARGET='$(FRESH_TARGET)' scripts/fresh-test.sh $(DEBIAN)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
