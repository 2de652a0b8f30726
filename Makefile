# Thin wrapper over CMake: `make run` builds and starts the console, `make test` runs every test.
JOBS ?= $(shell nproc)
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build build-asan run test test-release test-asan test-torture clean

all: build

deps:
	@./tools/deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_SANITIZE=ON $(LAUNCHER) >/dev/null
	@cmake --build build-asan -j $(JOBS)

run: build
	@./build/tul $(ARGS)

test-release: build
	@cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# The Tul cases again with the collector moving everything at every Nth allocation.
test-torture: build
	@cd build && TUL_GC_TORTURE=$${TUL_GC_TORTURE:-7} ctest --output-on-failure -j $(JOBS) -L tul

test: test-release test-asan test-torture

clean:
	rm -rf build build-asan
