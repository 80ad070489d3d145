// Ternary floating point: a cube of type 2 whose trits 0..17 are the mantissa
// M and trits 18..23 the exponent E (-364..364); value = M * 3^E. Normal form:
// zero is all trits 0, otherwise trit 17 is non-zero.
#pragma once
#include <cstdint>
#include "core/cube.h"

inline constexpr int32_t TFLOAT_MANT_TRITS = 18;
inline constexpr int32_t TFLOAT_MANT_MAX = 193710244;  // (3^18 - 1) / 2
inline constexpr int32_t TFLOAT_EXP_MAX = 364;

// The mantissa and exponent as stored (no tag check).
int32_t tfloat_mantissa(const Cube* f);
int32_t tfloat_exponent(const Cube* f);

Cube* tfloat_new(Cube* out, int32_t mantissa, int32_t exponent);  // tags 0, 2, 0, normalised
Cube* tfloat_normalize(Cube* f);                                  // in place
// Nearest TFloat. NaN: mantissa 0 with exponent 1 (not normalised, so it stays
// distinguishable); +-infinity and values too large: mantissa +-193710244, exponent 364.
Cube* tfloat_from_double(Cube* out, double x);
double tfloat_to_double(const Cube* f);
Cube* tfloat_add(Cube* out, const Cube* a, const Cube* b);
Cube* tfloat_mul(Cube* out, const Cube* a, const Cube* b);
// Shifts 18 mantissa trits down by k (zeros enter at the top); k < 1 changes nothing.
void mant_shift_down(int8_t m[18], int32_t k);

// NaN and infinity as produced by tfloat_from_double.
bool tfloat_is_nan(const Cube* f);
bool tfloat_is_inf(const Cube* f);
