# Quick start: `make demo` and `make test`. Both install what is missing first.
# JOBS: how many compilers and tests run at once (default: every core).
JOBS ?= $(shell nproc)
# WERROR=ON makes every warning an error; the CI targets (test, test-normal,
# test-asan) turn it on. Unset, a build folder keeps what it was configured
# with (off in a new one), so `make demo` after `make test` rebuilds nothing.
WERROR ?=
CMAKE_FLAGS = -G Ninja -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 $(if $(WERROR),-DVANTEL_WERROR=$(WERROR))
CTEST = ctest --output-on-failure --timeout 600 -j $(JOBS)
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_SECONDS ?= 60

.PHONY: deps configure programs build build-asan build-fuzz test test-normal test-asan test-fuzz fuzz demo bench \
	install uninstall clean

test test-normal test-asan: WERROR = ON

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Only the two programs: what the demo and an install need.
programs: configure
	cmake --build build -j $(JOBS) --target vantelc VantelSticky

build: configure
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DVANTEL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test-normal: build
	cd build && $(CTEST)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

# The libFuzzer harnesses of fuzz/ (clang, both sanitizers).
build-fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_BUILD_TYPE= -DVANTEL_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Every harness for FUZZ_SECONDS from its seed corpus; a crash leaves its input
# under fuzz/crashes/ and prints the command that replays it.
fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh run

# CI: the inputs of fuzz/regressions/ replayed, then each harness for a fixed
# number of inputs from its seed corpus with a fixed seed, so every run and
# every machine tries the same inputs. Random fuzzing is `make fuzz`.
test-fuzz: build-fuzz
	FUZZ_JOBS=$(JOBS) scripts/fuzz.sh ci

test: test-normal test-asan test-fuzz

demo: programs
	@scripts/demo.sh build

# make install [PREFIX=/usr/local] [DESTDIR=/staging]: stripped programs; the
# debug information stays in build/.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# Removes what the last `make install` (or cmake --install build) put in place.
uninstall:
	cmake --build build --target uninstall

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && VANTEL_MODULE_DIR="$(CURDIR)/build/toolchain" "$$b"; done
	@python3 bench/startup/startup_bench.py build/toolchain/vantelc
	@python3 bench/gfx/compare_ref.py build
	@/usr/bin/python3 bench/interp/run.py --build build

clean:
	rm -rf build build-asan build-fuzz
