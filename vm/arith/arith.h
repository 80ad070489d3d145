// Readings of a cube as a number, shared by the arithmetic, math, comparison
// and type opcodes (and by any other family that turns doubles into machine
// integers).
#pragma once
#include <locale.h>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/cube.h"
#include "core/decimal.h"
#include "core/tfloat.h"
#include "core/tfloat_value.h"

// A cube taken as a TFloat by the number opcodes: type byte 2, or a layer
// byte of -1, which marks a float as well.
inline bool is_float_typed(const Cube* c) { return c->type == 2 || c->layer == -1; }

// A plain number on the hot path: not float-typed, and trits 19..23 all zero,
// so its value is exact in 32 bits and below every string handle.
inline bool is_small_plain(const Cube* c) {
    uint64_t high;
    std::memcpy(&high, c->t + 16, sizeof high);  // trits 16..23
    return (high & 0xFFFFFFFFFF000000ull) == 0 && c->type != 2 && c->layer != -1;
}

// Sign of a cube from its most significant non-zero trit: exact over the
// whole 24-trit range, where the 32-bit reading would wrap.
// Read eight trits at a time: the highest non-zero byte of the highest
// non-zero word decides.
inline int trit_sign(const Cube* c) {
    uint64_t w[3];
    cube_detail::load_words(c, w);
    for (int k = 2; k >= 0; --k) {
        if (w[k] == 0) continue;
        const int shift = (63 - std::countl_zero(w[k])) & ~7;
        return static_cast<int8_t>(w[k] >> shift) > 0 ? 1 : -1;
    }
    return 0;
}

// Order of two cubes by their trits, most significant first (tags ignored):
// -1, 0 or 1. This is the numeric order of the exact 24-trit values.
inline int trit_compare(const Cube* a, const Cube* b) {
    for (int i = 23; i >= 0; --i)
        if (a->t[i] != b->t[i]) return a->t[i] < b->t[i] ? -1 : 1;
    return 0;
}

inline bool trits_all_zero(const Cube* c) {
    for (int i = 0; i < 24; ++i)
        if (c->t[i] != 0) return false;
    return true;
}

// The exact value of the 24 trits (no 32-bit wrap).
inline int64_t cube_exact_value(const Cube* c) {
    int64_t v = 0;
    for (int i = 23; i >= 0; --i) v = v * 3 + c->t[i];
    return v;
}

// The one double -> int32 conversion of the interpreter: truncation toward
// zero when the result fits, -2147483648 for NaN and for everything outside
// the 32-bit range (what the original processor's conversion gave; a bare
// cast would be undefined there).
inline int32_t double_to_int32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// A number operand as a double: TFloat value when float-typed, else the
// 32-bit integer value.
inline double cube_as_double(const Cube* c) {
    return is_float_typed(c) ? tfloat_to_double(c) : static_cast<double>(cube_to_int(c));
}

// The C locale, for reading and writing decimals the same way whatever
// locale the process was given.
inline locale_t c_numeric_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Writes a number as text the way string concatenation and TOSTR do: a
// float-typed cube whose value is a whole 32-bit number within +-1e15 as an
// integer, any other float with "%g" (always with a '.'), an integer in
// decimal. Returns what snprintf would return.
inline int format_number(char* buf, size_t room, const Cube* c) {
    if (is_float_typed(c)) {
        const double x = tfloat_to_double(c);
        const int32_t whole = double_to_int32(x);
        if (static_cast<double>(whole) == x && x >= -1e15 && x <= 1e15) return int32_to_decimal(buf, room, whole);
        const locale_t previous = uselocale(c_numeric_locale());
        const int n = std::snprintf(buf, room, "%g", x);
        uselocale(previous);
        return n;
    }
    return int32_to_decimal(buf, room, cube_to_int(c));
}

// An integer operand joining a TFloat operation. Values beyond the 18-trit
// mantissa are rounded to the nearest TFloat instead of losing their high
// trits.
inline Cube* promote_to_tfloat(Cube* out, const Cube* c) {
    if (is_float_typed(c)) {
        *out = *c;
        out->type = 2;
        return out;
    }
    const int32_t v = cube_to_int(c);
    if (v >= -TFLOAT_MANT_MAX && v <= TFLOAT_MANT_MAX) return tfloat_new(out, v, 0);
    return tfloat_from_double(out, static_cast<double>(v));
}

// The binary form of an operand of a float sum, difference or product, the
// value promote_to_tfloat gives; false for a float whose trit bytes are not
// all -1, 0, 1 (promote_to_tfloat and the trit routines take those).
inline bool promoted_tfloat_value(const Cube* c, TFloatValue* out) {
    if (is_float_typed(c)) return tfloat_value_read(c, out);
    *out = tfloat_value_from_int(cube_to_int(c));
    return true;
}

// An operand of float DIV or of an ordering comparison in binary form: a
// float's mantissa and exponent, an integer v as (v, 0), which reads as the
// same double. False for integers past the mantissa's range and for odd trit
// bytes, which take cube_as_double.
inline bool float_operand_value(const Cube* c, TFloatValue* out) {
    if (is_float_typed(c)) return tfloat_value_read(c, out);
    const int32_t v = cube_to_int(c);
    if (v < -TFLOAT_MANT_MAX || v > TFLOAT_MANT_MAX) return false;
    *out = {v, 0, 0, 0};
    return true;
}
