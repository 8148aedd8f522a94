# The two everyday commands: `make run` and `make test`. Both install what is missing first.
# `make bench` measures the program beside a minimal Qt tray app (BENCH_QUICK=1: a short run).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench build deps-run deps-test deps-bench configure clean

run: deps-run build
	./$(BUILD)/zegarnik

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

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

deps-bench:
	scripts/deps.sh bench

clean:
	rm -rf $(BUILD)
