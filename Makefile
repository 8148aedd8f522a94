# The two everyday commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps-run deps-test configure clean

run: deps-run build
	./$(BUILD)/zegarnik

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

build: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps-run:
	scripts/deps.sh run

deps-test:
	scripts/deps.sh test

clean:
	rm -rf $(BUILD)
