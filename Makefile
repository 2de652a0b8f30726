# Thin wrapper over CMake: `make run` builds and starts the console, `make test` runs every test.
# docs/testing.md tells what each stage runs and what it costs.
JOBS ?= $(shell nproc)
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Configured once; the build itself re-runs CMake when a CMakeLists.txt or a source list changes.
CONFIGURE = test -f $(1)/build.ninja || cmake -S . -B $(1) -G Ninja $(2) $(LAUNCHER) >/dev/null

.PHONY: all deps build build-tul build-asan run test test-release test-asan test-torture \
        test-long test-times bench-check bench-baseline clean

all: build

deps:
	@./tools/deps.sh

build-tul: deps
	@$(call CONFIGURE,build,-DCMAKE_BUILD_TYPE=Release)
	@cmake --build build -j $(JOBS) --target tul

build: deps
	@$(call CONFIGURE,build,-DCMAKE_BUILD_TYPE=Release)
	@cmake --build build -j $(JOBS)

build-asan: deps
	@$(call CONFIGURE,build-asan,-DCMAKE_BUILD_TYPE=Debug -DTUL_SANITIZE=ON)
	@cmake --build build-asan -j $(JOBS)

# Only the program and its boot image: the console needs no test program.
run: build-tul
	@./build/tul $(ARGS)

# Every stage runs its long tests first (their COST), so the slowest does not start last.
test-release: build
	@cd build && ctest --output-on-failure -j $(JOBS) -LE 'torture|long' </dev/null

# The sanitizer build leaves out what only the release build needs (label release-only).
test-asan: build-asan
	@cd build-asan && ctest --output-on-failure -j $(JOBS) -LE 'release-only|long' </dev/null

# The Tul cases again with the collector moving everything at every 7th allocation; the cases'
# big inputs scaled down (tests/cases/README.md).
test-torture: build
	@cd build && ctest --output-on-failure -j $(JOBS) -L torture </dev/null

test: test-release test-asan test-torture

# What `make test` leaves out for time: the random programs' full seed sets, in both builds, the
# torture stage with every case at full size, and every one-byte change of the damaged
# Zstandard frames.
test-long: build build-asan
	@cd build && ctest --output-on-failure -j $(JOBS) -L long </dev/null
	@cd build-asan && ctest --output-on-failure -j $(JOBS) -L long </dev/null
	@cd build && TUL_CASES_FULL=1 ctest --output-on-failure -j $(JOBS) -L torture </dev/null
	@cd build && TUL_ZSTD_EVERY_CHANGE=1 ctest --output-on-failure -R ZstdBadInput </dev/null

# Times each stage of `make test` and lists its slowest tests (tools/time-tests.py).
test-times:
	@./tools/time-tests.py --jobs $(JOBS)

# Each bench/check.list program's instructions under callgrind against bench/baseline.txt:
# fails on any more than LIMIT percent (default 3) above. Not a test: run it by hand before
# stopping work on the run time, datatypes, evaluator or library (bench/README.md).
LIMIT ?= 3
bench-check: build-tul
	@./bench/deps.sh
	@/usr/bin/python3 bench/check.py --jobs $(JOBS) --limit $(LIMIT) $(NAMES)

# Writes the counts (of NAMES, or of every program) into bench/baseline.txt: only on purpose,
# committed with the reason.
bench-baseline: build-tul
	@./bench/deps.sh
	@/usr/bin/python3 bench/check.py --jobs $(JOBS) --baseline $(NAMES)

clean:
	rm -rf build build-asan
