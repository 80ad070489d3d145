// The integer rules of ADD, SUB, MUL (with its overflow warning), DIV, MOD,
// INC/DEC, the ordering comparisons, MIN/MAX, CMP, TRIT_ADD/TRIT_MUL, the
// three-valued AND/OR and the jump conditions, each written once, on values: the
// exact value of a cube of plain trits (within +-(3^24 - 1) / 2). The run
// loop's steps call them on the values it holds, the byte rules of
// vm/engine/hot_ops.h on the values they read from the stack, and the handlers of
// vm/arith/arith.cpp and vm/math/cmp.cpp through those byte rules. Operands that are no
// plain integers (floats, strings, odd trit bytes) take the handlers' other
// paths; these rules answer false where that is so.
#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/strpool.h"

namespace int_rule {

// ADD: the 24-trit sum; false when either value names a live string (ADD
// joins strings).
inline int64_t sum(int64_t x, int64_t y) { return cube_wrap_sum(x + y); }
inline bool add(int64_t x, int64_t y, int64_t* r) {
    if (str_valid(static_cast<int32_t>(x)) || str_valid(static_cast<int32_t>(y))) [[unlikely]]
        return false;
    *r = sum(x, y);
    return true;
}
// The same where y is known to name no string (a constant of the program,
// below every handle): only x is looked at.
inline bool add_number(int64_t x, int64_t y, int64_t* r) {
    if (str_valid(static_cast<int32_t>(x))) [[unlikely]]
        return false;
    *r = sum(x, y);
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
// Prints the warning (vm/arith/arith.cpp).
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

// MIN (Side -1) and MAX (Side 1) by the order of their operands (-1, 0 or
// 1, as CMP gives it): whether the first operand is the one kept; on a tie
// the first.
template <int Side>
constexpr bool keeps_first(int order) {
    return Side < 0 ? order <= 0 : order >= 0;
}
// CMP of two integers of plain trits: their order is that of their trits.
constexpr int order(int64_t x, int64_t y) { return (x > y) - (x < y); }

// TRIT_ADD and TRIT_MUL: the cube sum and product, no string or warning.
// False for a product of values wider than 32 bits, which takes the cube
// rule.
inline bool trit_sum(int64_t x, int64_t y, int64_t* r) {
    *r = cube_wrap_sum(x + y);
    return true;
}
inline bool trit_product(int64_t x, int64_t y, int64_t* r) {
    if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y)) [[unlikely]]
        return false;
    *r = cube_wrap_sum((x * y) % CUBE_MOD);
    return true;
}

// AND (Side -1, the smaller sign) and OR (Side 1, the larger), on the signs
// of the trits.
template <int Side>
constexpr int and_or(int a, int b) {
    return Side < 0 ? (a < b ? a : b) : (a > b ? a : b);
}

// The signs a conditional jump takes: JMPIF and JMPREL_IF above 0, JMPIFN 0
// or below, JMPIFN2 and JMPREL_IFN below 0.
enum class When { POSITIVE, NOT_POSITIVE, NEGATIVE };
constexpr bool passes(When w, int sign) {
    return w == When::POSITIVE ? sign > 0 : w == When::NOT_POSITIVE ? sign <= 0 : sign < 0;
}

// LOOP_CNT and FOR_ITER: a counter of this sign counts down and jumps;
// any other is popped and the loop goes on.
constexpr bool counts_on(int sign) { return sign > 0; }

// JMPIF3: where a condition of this sign leads, from the targets for a
// positive and a negative condition and the next instruction.
constexpr int32_t jmpif3_target(int sign, int32_t positive, int32_t negative, int32_t next) {
    return sign > 0 ? positive : sign < 0 ? negative : next;
}

}  // namespace int_rule
