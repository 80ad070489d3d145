# Quick start: `make demo` and `make test`. Both install what is missing first.
# JOBS: how many compilers and tests run at once (default: every core).
JOBS ?= $(shell nproc)
# The compilers: CXX and CC as given (command line or environment), else g++
# and the C compiler of the same family and version as CXX (clang++-16 goes
# with clang-16, g++-13 with gcc-13). The fuzz build needs clang: FUZZ_CXX and
# FUZZ_CC, clang++ and clang by default. CMake looks a bare name up on PATH,
# and says which version is too old when one is.
ifeq ($(origin CXX),default)
CXX := g++
endif
ifeq ($(origin CC),default)
CC := $(shell echo '$(CXX)' | sed -n 's/clang++/clang/p; s/g++/gcc/p' | grep . || echo cc)
endif
FUZZ_CXX ?= clang++
FUZZ_CC ?= $(shell echo '$(FUZZ_CXX)' | sed -n 's/clang++/clang/p' | grep . || echo clang)
# WERROR=ON or OFF sets whether warnings stop the build on the folders the
# next targets configure. Unset, a new folder takes the default that goes
# with its compiler (CMakeLists.txt: on for the compilers the tree is checked
# with) and an existing one keeps what it has: the demo and the tests build
# the same objects, so `make test` after `make demo` (or the reverse)
# rebuilds none of the programs.
WERROR ?=
CMAKE_FLAGS = -G Ninja -DCMAKE_CXX_COMPILER=$(CXX) -DCMAKE_C_COMPILER=$(CC) $(if $(WERROR),-DVANTEL_WERROR=$(WERROR))
CTEST = ctest --output-on-failure --timeout 600 -j $(JOBS)
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_SECONDS ?= 60

.PHONY: deps configure programs build build-asan build-tsan build-fuzz test test-normal test-asan test-tsan \
	test-fuzz fuzz demo bench install uninstall clean format-check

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

# ThreadSanitizer over the tests that run threads of the product (the ctest
# label "threads"; cmake/VantelTesting.cmake names them): only those are
# built, in a folder of their own.
build-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE= -DVANTEL_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target threaded_tests

test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L threads

# The libFuzzer harnesses of fuzz/ (clang, both sanitizers).
build-fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_C_COMPILER=$(FUZZ_CC) \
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

# Every C and C++ source laid out as .clang-format says (clang-format 14;
# with another release it says it skipped). CI runs it before the tests.
format-check: deps
	@scripts/check_format.sh

demo: programs
	@scripts/demo.sh build

# make install [PREFIX=/usr/local] [DESTDIR=/staging]: stripped programs; the
# debug information stays in build/.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# make uninstall [PREFIX=/usr/local] [DESTDIR=/staging]: removes what the
# install with that PREFIX and DESTDIR put in place, whatever was installed
# elsewhere since (cmake/VantelUninstall.cmake keeps a record of each).
uninstall:
	cmake -DRECORDS=build/installs -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && VANTEL_MODULE_DIR="$(CURDIR)/build/toolchain" "$$b"; done
	@python3 bench/startup/startup_bench.py build/toolchain/vantelc
	@python3 bench/gfx/compare_ref.py build
	@/usr/bin/python3 bench/interp/run.py --build build

clean:
	rm -rf build build-asan build-tsan build-fuzz
