// The simulators' word and pair loops are built for AVX2 besides plain
// x86-64 and picked once at load time, so one binary runs on any x86-64.
// GCC only: the clang of the fuzzing build leaves such clones unresolved at
// link time, and fuzzing gains nothing from them. Not under ThreadSanitizer
// either: the picking runs while the program is being loaded, before the
// sanitizer's runtime is ready for the instrumented code that does it.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VANTEL_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VANTEL_SIMD_CLONES
#endif
