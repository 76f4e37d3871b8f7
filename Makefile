# Entry points: `make demo`, `make test`, `make tsan`, `make bench`, and for
# CI `make release`, `make relwithdebinfo` and `make fuzz`.
# Each installs missing Debian packages first, then configures and builds.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
# How long each case of the call-quality measure that `make bench` runs
# lasts (two room clients through the room simulator).
CALL_QUALITY_SECONDS ?= 20
CMAKE_COMMON = -G Ninja -DCMAKE_BUILD_TYPE=Debug
# The sanitizer builds keep line tables only (-g1): their reports name
# functions, files and lines, and they compile about a quarter faster and
# their objects are half the size of full debug information.
SANITIZER_FLAGS = -O1 -g1
# The sanitizer builds compile the test binaries in unity batches (about
# 40 % off their compile time from an empty cache). The Release and
# RelWithDebInfo builds prove the build a user gets, whose optimiser-only
# warnings depend on what each file inlines: they compile each file on its
# own, as a user's build does.
SANITIZER_CMAKE = -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZER_FLAGS)" \
  -DMAV_UNITY_TESTS=ON
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all deps demo test asan-build asan-tests tsan tsan-build tsan-tests \
  release release-build release-tests bench relwithdebinfo fuzz fuzz-build \
  fuzz-run clean

all: test

deps:
	@scripts/install-deps

build/asan/build.ninja: | deps
	cmake -S . -B build/asan $(CMAKE_COMMON) -DMAV_SANITIZE=address,undefined \
	  $(SANITIZER_CMAKE)

build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DMAV_SANITIZE=thread \
	  $(SANITIZER_CMAKE)

build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DMAV_BUILD_BENCH=ON

# RelWithDebInfo's optimiser with line tables only (-g1 in place of -g):
# debug information changes nothing the optimiser does, so the warnings
# this step is for are the same, and it compiles about a quarter faster.
RELWITHDEBINFO_FLAGS = -O2 -g1 -DNDEBUG
build/relwithdebinfo/build.ninja: | deps
	cmake -S . -B build/relwithdebinfo -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAV_BUILD_BENCH=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(RELWITHDEBINFO_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(RELWITHDEBINFO_FLAGS)"

build/fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) \
	  -DMAV_BUILD_FUZZERS=ON -DMAV_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZER_FLAGS)"

demo: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS) --target kora_demo kora-probe
	demo/run-demo --demo build/asan/demo/kora_demo

# Each step is a build and then a test run (test = asan-build, asan-tests),
# so that .ci/run can run one step's tests while the next step builds.
test: asan-tests
asan-build: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
asan-tests: asan-build
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

# The tests under TSan (threading included); death tests fork and are left
# to `make test`. A program that exits with threads still running sleeps
# for atexit_sleep_ms first, to let them race with the exit; TSan's 1000 ms
# was about half of the run's time (the probe's classes start the probe
# over and over, and many test programs too exit with threads of the engine
# alive), and 100 ms still lets those threads run against the
# exit's destructors. All of the tests, not the GoogleTest cases alone: the
# probe's classes are where the SDK's threads meet end to end, and with
# that sleep short they cost about as much as the GoogleTest cases. The
# tests labelled single_thread start no thread of their own and are left
# to the ASan run (the probe classes are listed, with why, in
# tools/kora-probe/CMakeLists.txt, the GoogleTest suites in
# cmake/MavBuild.cmake).
TSAN_TEST_OPTIONS = halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=100:suppressions=$(CURDIR)/testing/tsan_mesa.supp
tsan: tsan-tests
tsan-build: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
tsan-tests: tsan-build
	cd build/tsan && TSAN_OPTIONS=$(TSAN_TEST_OPTIONS) $(CTEST) -E 'DeathTest' -LE single_thread

# The optimised build an app and `make bench` use, every target with the
# tests, and its unit tests (label "unit": the GoogleTest binaries, not the
# probe's real-time cases): an optimiser-only warning or fault shows here.
release: release-tests
release-build: build/release/build.ninja
	cmake --build build/release -j $(JOBS)
release-tests: release-build
	cd build/release && $(CTEST) -L unit

bench: release-build
	@set -e; for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done
	@set -e; for cache in voice default; do for c in clean jitter loss5 burst20; do \
	  build/release/tools/kora-probe/kora-probe call-quality --case $$c --cache $$cache \
	    --seconds $(CALL_QUALITY_SECONDS); done; done

# Compile only: the optimised build with debug info of the SDK's libraries,
# the tools and the benchmarks; some warnings (errors here) only appear with
# the optimiser on. The test binaries are left to the sanitizer builds and
# the Release build (make release).
RELWITHDEBINFO_TARGETS = kora_sdk kora-probe kora_demo mav_benchmarks
relwithdebinfo: build/relwithdebinfo/build.ninja
	cmake --build build/relwithdebinfo -j $(JOBS) --target $(RELWITHDEBINFO_TARGETS)

# The libFuzzer targets and the libraries they link, built by clang with
# ASan+UBSan (the rest of the tree is left out to keep CI short), then each
# fuzzer run on its seed corpus for FUZZ_SECONDS, JOBS of them at once; a
# crash fails.
fuzz: fuzz-run
fuzz-build: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target mav_fuzzers
fuzz-run: fuzz-build
	MAV_FUZZ_JOBS=$(JOBS) scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
