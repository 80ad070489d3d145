// The VM's own seeded generator, so that a seeded run draws the same numbers
// on every platform (the C library's rand differs between them).
#pragma once
#include <cstdint>

void vantel_srand(uint32_t seed);
// x = x * 214013 + 2531011 (mod 2^32); returns (x >> 16) & 0x7FFF.
int32_t vantel_rand();
inline constexpr int32_t VANTEL_RAND_MAX = 0x7FFF;
