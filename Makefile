# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
# A thin layer over the CMake presets: each target is a few commands, and
# the README's table of make targets says what each does. The variables:
# PRESET (the preset `test` builds and runs), JOBS (build and test jobs),
# WEB_PORT (`web-serve`), FUZZ_SECONDS and FUZZ_JOBS (`fuzz`), PREFIX and
# DESTDIR (`install`, `uninstall`).
PRESET ?= release
JOBS ?= $(shell nproc)
WEB_PORT ?= 8000
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
PREFIX ?= /usr/local
DESTDIR ?=
export PREFIX DESTDIR

.PHONY: run test sanitize clang bench bench-e2e bench-web snapshot build deps test-deps web \
        web-serve web-deps fresh-root fuzz fuzz-deps format format-check format-deps tidy \
        tidy-deps install \
        uninstall install-deps dist dist-deps deb deb-deps clean

run: build
	./build/show/corvantis

test: test-deps web
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)
	ctest --preset $(PRESET) -j $(JOBS)

sanitize:
	$(MAKE) test PRESET=sanitize

clang:
	@scripts/install-deps clang
	$(MAKE) test PRESET=clang

bench: test-deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/bench-table build/release/bench/corvantis_bench \
	  build/release/bench/corvantis_terminal_bench build/release/bench/corvantis_web_bench
	@echo "The window end to end next, in an Xvfb server of its own: it needs no display."
	$(MAKE) bench-e2e

# The window end to end under Xvfb: the first frame after exec, and the CPU
# of the show and the X server beside a full-repaint peer (about 3 minutes);
# then the Wayland window in headless sway, weston, mutter and KWin, each
# beside the same show through its XWayland, and the area a pass damages
# (about 12 minutes).
bench-e2e: test-deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target corvantis corvantis_full_repaint_peer \
	  corvantis_window_picture
	python3 bench/window_cost.py --show build/release/corvantis \
	  --peer build/release/bench/corvantis_full_repaint_peer
	python3 bench/wayland_cost.py --show build/release/corvantis \
	  --picture build/release/tests/hosts/window/corvantis_window_picture
	$(MAKE) bench-web

# The web page in headless Chromium once the picture stands: its main-thread
# time and the browser's CPU beside a naive page that puts the whole picture
# every refresh, with and without GPU compositing (about 4 minutes).
bench-web: test-deps web
	cmake --build --preset web -j $(JOBS) --target corvantis_naive_page
	python3 bench/web_cost.py --show build/web --naive build/web-build/naive-page

snapshot: deps
	cmake --preset show >/dev/null
	cmake --build --preset show -j $(JOBS) --target corvantis-snapshot
	./build/show/snapshot/corvantis-snapshot docs

# The show alone, in a folder of its own: the tests and benchmarks, and what
# they need, only when asked for.
build: deps
	cmake --preset show >/dev/null
	cmake --build --preset show -j $(JOBS) --target corvantis

# Run as root in someone else's tree (sudo make install), the build runs as
# the tree's owner and only the copy into the prefix as root.
install: deps install-deps
	JOBS=$(JOBS) scripts/install-tree build show
	scripts/install-tree install build/show

uninstall: install-deps
	scripts/install-tree uninstall

install-deps:
	@scripts/install-deps install

dist: dist-deps
	scripts/dist

dist-deps:
	@scripts/install-deps dist

deb: deb-deps
	JOBS=$(JOBS) scripts/build-deb

deb-deps:
	@scripts/install-deps deb

web: web-deps
	cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)

web-serve: web
	@echo "The show is at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server --bind 127.0.0.1 --directory build/web $(WEB_PORT)

web-deps:
	@scripts/install-deps web

fuzz: fuzz-deps
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

deps:
	@scripts/install-deps build

# The build first: the Wayland host's protocol headers are made by it.
tidy: tidy-deps web
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	JOBS=$(JOBS) scripts/check-tidy build/release

tidy-deps:
	@scripts/install-deps tidy

format: format-deps
	scripts/check-format --fix

format-check: format-deps
	scripts/check-format

format-deps:
	@scripts/install-deps format

fuzz-deps:
	@scripts/install-deps fuzz

test-deps:
	@scripts/install-deps test

fresh-root:
	scripts/fresh-root-check

clean:
	rm -rf build
