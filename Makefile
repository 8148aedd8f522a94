# The two everyday commands: `make run` and `make test`. Both install what is missing first.
# `make package` builds the Debian package build/zegarnik_1.04_<arch>.deb.
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: run test package build deps-run deps-test deps-package configure clean fuzz deps-fuzz

run: deps-run build
	./$(BUILD)/zegarnik

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

package: deps-package build
	cd $(BUILD) && cpack -G DEB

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

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
