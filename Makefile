# The two everyday commands: `make run` and `make test`. Both install what is missing first.
# `make package` builds the Debian package build/zegarnik_1.04_<arch>.deb.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test package build deps-run deps-test deps-package configure clean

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

clean:
	rm -rf $(BUILD)
