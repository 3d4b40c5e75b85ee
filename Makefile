# A thin layer over the CMake presets. `make run` builds and starts the show;
# `make test` builds everything, the web page too, and runs every test;
# `make sanitize` runs the native tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. `make web` builds the web page into build/web
# and `make web-serve` serves it on 127.0.0.1.
PRESET ?= release
JOBS ?= $(shell nproc)
WEB_PORT ?= 8000

.PHONY: run test sanitize bench snapshot build deps test-deps web web-serve web-deps clean

run: build
	./build/$(PRESET)/corvantis

test: test-deps web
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
	./build/release/bench/corvantis_web_bench

snapshot: build
	./build/$(PRESET)/snapshot/corvantis-snapshot docs

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

web: web-deps
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)

web-serve: web
	@echo "The show is at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server --bind 127.0.0.1 --directory build/web $(WEB_PORT)

web-deps:
	@scripts/install-deps web

deps:
	@scripts/install-deps build

test-deps:
	@scripts/install-deps test

clean:
	rm -rf build
