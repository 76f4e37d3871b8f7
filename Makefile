# Entry points: `make demo`, `make test`, `make tsan`, `make bench`.
# Each installs missing Debian packages first, then configures and builds.

JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCMAKE_BUILD_TYPE=Debug
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all deps demo test tsan bench clean

all: test

deps:
	@scripts/install-deps

build/asan/build.ninja: | deps
	cmake -S . -B build/asan $(CMAKE_COMMON) -DMAV_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DMAV_SANITIZE=thread \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DMAV_BUILD_BENCH=ON

demo: build/asan/build.ninja
	cmake --build build/asan --target kora_demo kora-probe
	build/asan/demo/kora_demo

test: build/asan/build.ninja
	cmake --build build/asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

# The tests under TSan (threading included); death tests fork and are left to `make test`.
tsan: build/tsan/build.ninja
	cmake --build build/tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(CTEST) -E 'DeathTest'

bench: build/release/build.ninja
	cmake --build build/release
	@set -e; for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
