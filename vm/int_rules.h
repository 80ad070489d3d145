// The integer rules of ADD, SUB, MUL (with its overflow warning), DIV, MOD,
// INC/DEC and the ordering comparisons, each written once, on values: the
// exact value of a cube of plain trits (within +-(3^24 - 1) / 2). The run
// loop's steps call them on the values it holds, the byte rules of
// vm/hot_ops.h on the values they read from the stack, and the handlers of
// vm/arith.cpp and vm/cmp.cpp through those byte rules. Operands that are no
// plain integers (floats, strings, odd trit bytes) take the handlers' other
// paths; these rules answer false where that is so.
#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/strpool.h"

namespace int_rule {

// ADD: the 24-trit sum; false when either value names a live string (ADD
// joins strings).
inline bool add(int64_t x, int64_t y, int64_t* r) {
    if (str_valid(static_cast<int32_t>(x)) || str_valid(static_cast<int32_t>(y))) [[unlikely]]
        return false;
    *r = cube_wrap_sum(x + y);
    return true;
}

// SUB: the 24-trit difference.
inline int64_t sub(int64_t x, int64_t y) { return cube_wrap_sum(x - y); }
inline bool sub(int64_t x, int64_t y, int64_t* r) {
    *r = sub(x, y);
    return true;
}

// INC (delta 1) and DEC (-1).
inline int64_t step(int64_t x, int delta) { return cube_wrap_sum(x + delta); }

// MUL's warning: the product of the two 32-bit readings past the 24-trit
// range, +-(3^24 - 1) / 2. (That is 141214768240 / |x| < |y| for non-zero
// readings; the product of two int32 values always fits 64 bits.) The
// product itself still wraps.
inline bool product_overflows(int32_t x, int32_t y) {
    const int64_t p = static_cast<int64_t>(x) * y;
    return p > CUBE_MAX || p < -CUBE_MAX;
}
// Prints the warning (vm/arith.cpp).
void warn_product_overflow(int64_t x, int64_t y);
inline void check_product(int32_t x, int32_t y) {
    if (product_overflows(x, y)) [[unlikely]]
        warn_product_overflow(x, y);
}

// MUL of values within 32 bits (they read as themselves, so the warning is
// about them): the 24-trit product, warned about past the range. False for a
// wider value, whose product takes the cube rule.
inline bool mul(int64_t x, int64_t y, int64_t* r) {
    if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y)) [[unlikely]]
        return false;
    const int64_t p = x * y;
    *r = p;
    if (product_overflows(static_cast<int32_t>(x), static_cast<int32_t>(y))) [[unlikely]] {
        warn_product_overflow(x, y);
        *r = cube_wrap_sum(p % CUBE_MOD);
    }
    return true;
}

// DIV and MOD: the balanced division of the 32-bit readings that
// cube_divmod makes. False for a divisor reading 0, which the handler has
// rules of its own for (all-zero trits: DIV's report, MOD's empty result;
// other trits: quotient 0 and the dividend's own bytes as remainder).
inline bool div(int64_t x, int64_t y, int64_t* r) {
    if (static_cast<int32_t>(y) == 0) [[unlikely]]
        return false;
    *r = balanced_divide(static_cast<int32_t>(x), static_cast<int32_t>(y)).quotient;
    return true;
}
inline bool mod(int64_t x, int64_t y, int64_t* r) {
    if (static_cast<int32_t>(y) == 0) [[unlikely]]
        return false;
    *r = balanced_divide(static_cast<int32_t>(x), static_cast<int32_t>(y)).remainder;
    return true;
}

// The same by a divisor the caller keeps the reciprocal of (divisor_magic of
// its magnitude): a constant of the program.
inline bool div_by(int64_t x, int64_t y, uint64_t magic, int64_t* r) {
    if (static_cast<int32_t>(y) == 0) [[unlikely]]
        return false;
    *r = balanced_divide_by(static_cast<int32_t>(x), static_cast<int32_t>(y), magic).quotient;
    return true;
}
inline bool mod_by(int64_t x, int64_t y, uint64_t magic, int64_t* r) {
    if (static_cast<int32_t>(y) == 0) [[unlikely]]
        return false;
    *r = balanced_divide_by(static_cast<int32_t>(x), static_cast<int32_t>(y), magic).remainder;
    return true;
}

// The ordering comparisons.
enum class Rel { EQ, NEQ, GT, LT, GTE, LTE };

template <Rel R, class T>
inline bool holds(T a, T b) {
    switch (R) {
        case Rel::EQ: return a == b;
        case Rel::NEQ: return !(a == b);  // a NaN makes NEQ true
        case Rel::GT: return a > b;
        case Rel::LT: return a < b;
        case Rel::GTE: return a >= b;
        case Rel::LTE: return a <= b;
    }
    return false;
}

// A comparison of two integers: 1 or -1 by their 32-bit readings; false when
// both name live strings (those compare as text).
template <Rel R>
inline bool compare(int64_t x, int64_t y, int64_t* r) {
    const int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(y);
    if (str_valid(a) && str_valid(b)) [[unlikely]]
        return false;
    *r = holds<R>(a, b) ? 1 : -1;
    return true;
}

}  // namespace int_rule
