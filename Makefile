# The two everyday commands: `make run` and `make test`. Both install what is missing first.
# `make package` builds the Debian package build/zegarnik_1.04_<arch>.deb.
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each.
# `make bench` measures the program beside a minimal Qt tray app (BENCH_QUICK=1: a short run).
# `make fresh-test` runs `make test` on a new Debian 12 root made by mmdebstrap (as root).
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: run test package bench build deps-run deps-test deps-package deps-bench configure clean \
	fuzz deps-fuzz fresh-test

run: deps-run build
	./$(BUILD)/zegarnik

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

package: deps-package build
	cd $(BUILD) && cpack -G DEB

# Long (about 20 minutes): five minutes of ticks idle and five under load among the rest.
bench: deps-bench configure
	cmake --build $(BUILD) -j $(JOBS) --target zegarnik
	cmake -S bench/baseline -B $(BUILD)/bench-baseline -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/bench-baseline -j $(JOBS)
	/usr/bin/python3 bench/bench.py --program $(BUILD)/zegarnik \
		--baseline $(BUILD)/bench-baseline/baseline --alarm-mp3 $(BUILD)/alarm/01.mp3 \
		--out docs/performance.md

build: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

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

# A clean clone of HEAD tested on a minimal new Debian 12 root, whose packages the project's own
# scripts install: what a new machine meets. FRESH_KEEP=1 keeps the root afterwards.
fresh-test:
	scripts/fresh-test.sh

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
