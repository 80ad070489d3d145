// Math functions: TFloat rounding, fixed-point trigonometry and logarithms in
// thousandths, square roots, interpolation and the seeded random number.
#include <cmath>
#include <cstdint>

#include "core/rng.h"
#include "vm/arith/arith.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// The sum is formed in unsigned arithmetic, where overflow is defined to wrap modulo 2^32; the
// same signed addition would be undefined. For example, 2147483647 + 1 gives -2147483648.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

Cube float_zero() {
    Cube z{};
    z.type = 2;
    return z;
}

// ---- in place on the top: FRAC, TRUNC -------------------------------------

// Sign of the most significant non-zero trit among t[first..last].
int sign_of_trits(const int8_t* t, int first, int last) {
    // In balanced ternary the highest non-zero trit outweighs everything below it, so the scan can
    // stop there. A range of zeros gives 0.
    for (int i = last; i >= first; --i)
        if (t[i] != 0) return t[i] > 0 ? 1 : -1;
    return 0;
}

// Clearing the k fraction trits of a balanced mantissa rounds to the nearest
// whole number, not toward zero: -7.75 keeps the whole part -8 and the
// fraction +0.25. The step toward zero that truncation needs: -1, 0 or +1.
int toward_zero_step(const Cube& f, int k) {
    // With mantissa 8 and exponent -1 the value is 8/3. The trits of 8 are 9 - 1, so the whole
    // part reads 3 and the fraction -1/3; the signs differ and the step is -1, taking 3 to 2.
    const int whole = sign_of_trits(f.t, k, TFLOAT_MANT_TRITS - 1);
    const int fraction = sign_of_trits(f.t, 0, k - 1);
    if (whole > 0 && fraction < 0) return -1;
    if (whole < 0 && fraction > 0) return 1;
    return 0;
}

void op_frac() {
    if (sp < 1) return;
    Cube& top = stack[sp - 1];
    if (top.type != 2) {
        top = float_zero();
        return;
    }
    const int32_t e = tfloat_exponent(&top);
    if (e >= 0) {
        top = float_zero();
        return;
    }
    if (e < -17) return;  // all fraction already
    // top - (whole part): the whole part is the mantissa with its k lowest
    // trits cleared, at the same exponent; the result keeps the value's sign.
    const int k = -e;
    Cube whole = top;
    for (int i = 0; i < k; ++i) whole.t[i] = 0;
    // Flipping each trit negates a balanced number, so the addition below subtracts the whole
    // part.
    for (int i = 0; i < TFLOAT_MANT_TRITS; ++i) whole.t[i] = static_cast<int8_t>(-whole.t[i]);
    const int step = toward_zero_step(top, k);
    Cube r;
    tfloat_add(&r, &top, &whole);
    if (step != 0) {
        Cube one, shifted;
        // Moving the whole part by step moves the fraction by the opposite amount. For 8/3 the
        // remainder is -1/3 and step is -1, so adding 1 gives 2/3.
        tfloat_new(&one, -step, 0);
        tfloat_add(&shifted, &r, &one);
        r = shifted;
    }
    top = r;
}

void op_trunc() {
    if (sp < 1) return;
    Cube& top = stack[sp - 1];
    if (top.type != 2) return;
    const int32_t e = tfloat_exponent(&top);
    // Stays 0 for exponents below -17: an 18-trit mantissa scaled that far down is less than one
    // half in magnitude.
    int32_t v = 0;
    if (e >= 0) {
        v = trits_to_int(top.t, TFLOAT_MANT_TRITS);
        for (int32_t i = 0; i < e; ++i) v = wrap_mul(v, 3);
    } else if (e >= -17) {
        const int k = -e;
        Cube x = top;
        for (int i = 0; i < k; ++i) x.t[i] = 0;
        mant_shift_down(x.t, k);
        // For 8/3, clearing one trit leaves 9, the shift makes it 3, and the step of -1 gives 2.
        v = wrap_add(trits_to_int(x.t, TFLOAT_MANT_TRITS - k), toward_zero_step(top, k));
    }
    int_to_cube(&top, v);
}

// ---- integer functions ----------------------------------------------------

void op_lerp() {
    Cube ct, cb, ca;
    pop(&ct);
    pop(&cb);
    pop(&ca);
    const int32_t a = cube_to_int(&ca);
    // The weight is in thousandths and is not clamped, so values outside 0..1000 extrapolate. From
    // 10 to 20 at 500 the product is 5000, which adds 5 and gives 15. The product wraps at 32 bits
    // before the division, which truncates toward zero.
    const int32_t step = wrap_mul(wrap_sub(cube_to_int(&cb), a), cube_to_int(&ct));
    push_int(wrap_add(a, step / 1000));
}

void op_hypot() {
    Cube cb, ca;
    pop(&cb);
    pop(&ca);
    const int32_t a = cube_to_int(&ca);
    const int32_t b = cube_to_int(&cb);
    // Held in 64 bits because r can reach 46341 below, whose square no longer fits in 32.
    const int64_t s = wrap_add(wrap_mul(a, a), wrap_mul(b, b));
    if (s <= 0) {
        push_int(0);
        return;
    }
    // Smallest r >= 1 with r*r >= s, then the nearer of r and r - 1 (ties to r).
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(s)));
    while (r * r < s) ++r;
    while (r > 1 && (r - 1) * (r - 1) >= s) --r;
    // Comparing distances between squares picks the same integer as rounding the root. For s = 5,
    // r is 3 and the distances are 4 and 1, so the result is 2.
    if (r * r - s > s - (r - 1) * (r - 1)) --r;
    push_int(static_cast<int32_t>(r));
}

void op_atan2() {
    Cube cx, cy;
    pop(&cx);
    pop(&cy);
    const double y = cube_to_int(&cy) / 1000.0;
    const double x = cube_to_int(&cx) / 1000.0;
    // The angle is in thousandths of a radian, truncated: equal positive operands give 785.
    push_int(double_to_int32(1000.0 * std::atan2(y, x)));
}

void op_copysign() {
    Cube cs, cm;
    pop(&cs);
    pop(&cm);
    const int32_t m = cube_to_int(&cm);
    // The wrapping negation leaves -2147483648 unchanged, so that magnitude stays negative
    // whichever sign is asked for.
    const int32_t mag = m < 0 ? wrap_sub(0, m) : m;
    push_int(cube_to_int(&cs) >= 0 ? mag : wrap_sub(0, mag));
}

void op_fmod() {
    Cube cb, ca;
    pop(&cb);
    pop(&ca);
    const int32_t b = cube_to_int(&cb);
    // The remainder takes the dividend's sign, so -7 by 3 gives -1. Working in doubles is exact
    // for 32-bit operands and avoids the integer trap on -2147483648 % -1.
    push_int(b == 0 ? 0 : double_to_int32(std::fmod(static_cast<double>(cube_to_int(&ca)), b)));
}

void op_isinf() {
    Cube a;
    pop(&a);
    if (a.type != 2) {
        push_int(-1);
        return;
    }
    const int32_t e = tfloat_exponent(&a);
    // Exponents from -360 to 360 count as finite; the answers are 1 for yes and -1 for no.
    push_int(e + 360 < 0 || e + 360 > 720 ? 1 : -1);
}

void op_isnan() {
    Cube a;
    pop(&a);
    bool mantissa_zero = true;
    for (int i = 0; i < TFLOAT_MANT_TRITS; ++i)
        if (a.t[i] != 0) mantissa_zero = false;
    // A zero mantissa with a non-zero exponent is the NaN pattern; with exponent 0 it is an
    // ordinary zero.
    push_int(a.type == 2 && mantissa_zero && tfloat_exponent(&a) != 0 ? 1 : -1);
}

// ---- one-operand functions of a real ----------------------------------------

template <double (*F)(double)>
void unary_real() {
    Cube a;
    pop(&a);
    // F's result is truncated toward zero, and NaN or an out-of-range result becomes -2147483648.
    push_int(double_to_int32(F(cube_as_double(&a))));
}

// The std functions are overloaded, so these wrappers give the template one definite function
// each.
double f_round(double x) { return std::round(x); }
double f_floor(double x) { return std::floor(x); }
double f_ceil(double x) { return std::ceil(x); }
double f_sqrt(double x) { return x < 0 ? -1.0 : std::round(std::sqrt(x)); }
double f_abs(double x) { return std::fabs(x); }
double f_sin(double x) { return 1000.0 * std::sin(x); }
double f_cos(double x) { return 1000.0 * std::cos(x); }
double f_tan(double x) { return 1000.0 * std::tan(x); }
double f_log(double x) { return x <= 0 ? -1.0 : 1000.0 * std::log(x); }

void op_trunc_sqrt() {
    Cube a;
    pop(&a);
    const int32_t n = cube_to_int(&a);
    push_int(n < 0 ? -1 : static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(n)))));
}

void op_random() {
    Cube chi, clo;
    pop(&chi);
    pop(&clo);
    const int32_t lo = cube_to_int(&clo);
    const int32_t span = wrap_sub(cube_to_int(&chi), lo);
    // Also keeps zero away from the modulo below. No random number is drawn on this path.
    if (span <= 0) {
        push_int(lo);
        return;
    }
    // The mask clears the sign bit so the remainder cannot be negative. The upper bound is
    // excluded: 5 and 8 give a span of 3 and results 5 to 7.
    push_int(wrap_add(lo, (vantel_rand() & 0x7FFFFFFF) % span));
}

}  // namespace

VANTEL_FAMILY_PART(arith, math) {
    family.add(OP_FRAC, op_frac);
    family.add(OP_TRUNC, op_trunc);
    family.add(OP_LERP, op_lerp);
    family.add(OP_HYPOT, op_hypot);
    family.add(OP_ATAN2, op_atan2);
    family.add(OP_COPYSIGN, op_copysign);
    family.add(OP_FMOD, op_fmod);
    family.add(OP_ISINF, op_isinf);
    family.add(OP_ISNAN, op_isnan);
    family.add(OP_ROUND, unary_real<f_round>);
    family.add(OP_FLOOR, unary_real<f_floor>);
    family.add(OP_CEIL, unary_real<f_ceil>);
    family.add(OP_SQRT, unary_real<f_sqrt>);
    family.add(OP_ABS, unary_real<f_abs>);
    family.add(OP_SIN, unary_real<f_sin>);
    family.add(OP_COS, unary_real<f_cos>);
    family.add(OP_TAN, unary_real<f_tan>);
    family.add(OP_LOG, unary_real<f_log>);
    family.add(OP_RANDOM, op_random);
    // Unlike OP_SQRT, which rounds, this one floors: for 8 it gives 2 where OP_SQRT gives 3.
    family.add(OP_ARITH_INT_SQRT, op_trunc_sqrt);
}
