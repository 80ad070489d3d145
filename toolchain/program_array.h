// The program array: 144,000,000 cubes, mapped lazily so untouched pages cost
// nothing.
#pragma once
#include <cstdint>

constexpr int64_t PROGRAM_MAX = 144000000;

// Maps `program` once. Returns 1 when it is mapped, 0 when the mapping failed.
int program_map();
