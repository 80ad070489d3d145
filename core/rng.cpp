// A linear congruential generator with the constants of the classic C runtime,
// so a seed draws the same sequence wherever the VM runs.
#include "core/rng.h"

#include "core/core_state.h"

uint32_t vantel_rand_state = 1;

void vantel_srand(uint32_t seed) { vantel_rand_state = seed; }

int32_t vantel_rand() {
    vantel_rand_state = vantel_rand_state * 214013u + 2531011u;
    return static_cast<int32_t>((vantel_rand_state >> 16) & 0x7FFFu);
}
