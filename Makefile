# A thin layer over the CMake presets. `make run` builds and starts the show;
# `make test` builds everything and runs every test; `make sanitize` runs the
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: run test sanitize bench snapshot build deps test-deps clean

run: build
	./build/$(PRESET)/corvantis

test: test-deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)
	ctest --preset $(PRESET)

sanitize:
	$(MAKE) test PRESET=sanitize

bench: test-deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	./build/release/bench/corvantis_bench
	./build/release/bench/corvantis_terminal_bench

snapshot: build
	./build/$(PRESET)/snapshot/corvantis-snapshot docs

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

deps:
	@scripts/install-deps build

test-deps:
	@scripts/install-deps test

clean:
	rm -rf build
