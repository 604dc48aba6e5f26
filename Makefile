# Quick start: `make run` builds and starts Tesmerin, `make test` builds it and runs every test.
# Both first install any missing Debian package (as root or through sudo).

.PHONY: all deps configure build run test test-asan clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default

# The application itself says how to start it when no display is found.
run: build
	@build/Tesmerin.app/Contents/MacOS/Tesmerin

test: build
	@ctest --preset default

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

clean:
	@rm -rf build build-asan
