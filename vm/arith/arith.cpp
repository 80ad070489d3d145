// Integer and ternary-float arithmetic: the four operations (with string
// concatenation on ADD), the division family, number theory and the named
// wrapping variants. Math functions are in math.cpp.
#include "vm/arith/arith.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strpool.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/engine/str_values.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// ---- ADD: strings, floats, integers -------------------------------------

char concat_buffer[65536];

// Appends one operand to the concatenation buffer at offset len; c is the
// operand's cube when it may be float-typed, null for an integer.
int64_t concat_part(int64_t len, const Cube* c, int32_t v) {
    if (str_valid(v)) {
        int64_t n = str_len(v);
        if (n > str_value::JOIN_MAX_BYTES - len) n = str_value::JOIN_MAX_BYTES - len;
        if (n > 0) {
            std::memcpy(concat_buffer + len, str_data(v), static_cast<size_t>(n));
            len += n;
        }
        return len;
    }
    if (len >= static_cast<int64_t>(sizeof concat_buffer)) return len;
    char* const at = concat_buffer + len;
    const size_t room = sizeof concat_buffer - static_cast<size_t>(len);
    const int written = c != nullptr ? format_number(at, room, c) : int32_to_decimal(at, room, v);
    return written > 0 ? len + written : len;
}

// The handle of the two operands' texts joined (0 when the pool refuses it).
int32_t joined(const Cube* a, int32_t va, const Cube* b, int32_t vb) {
    int64_t len = concat_part(0, a, va);
    len = concat_part(len, b, vb);
    const int32_t handle =
        str_new(concat_buffer, static_cast<int32_t>(len < str_value::JOIN_MAX_BYTES ? len : str_value::JOIN_MAX_BYTES));
    return handle < 0 ? 0 : handle;
}

}  // namespace

int32_t str_value::join(int32_t a, int32_t b) { return joined(nullptr, a, nullptr, b); }

// ---- TFloat operands in binary form ------------------------------------

namespace {

// The two top entries as operands of a float operation, read by Read
// (promoted_tfloat_value or float_operand_value) where they lie: false when
// neither is float-typed, or one does not read so (those take the pops and
// the trit routines).
template <bool (*Read)(const Cube*, TFloatValue*)>
inline bool top_float_operands(TFloatValue* x, TFloatValue* y) {
    if (sp < 2) return false;
    const Cube* a = &stack[sp - 2];
    const Cube* b = &stack[sp - 1];
    return (is_float_typed(a) || is_float_typed(b)) && Read(a, x) && Read(b, y);
}

// The two top entries replaced by r, as popping both and pushing r leaves them.
inline void replace_top_two(TFloatValue r) {
    tfloat_value_write(&stack[sp - 2], r);
    --sp;
}

}  // namespace

// The whole of ADD; the run loop and the handler table reach it through
// hot::op_add, whose own rule has taken two integers in place.
void hot::add_general() {
    // In place: a float sum, neither operand a live string (those concatenate).
    TFloatValue fx, fy;
    if (top_float_operands<promoted_tfloat_value>(&fx, &fy) && !str_valid(cube_to_int(&stack[sp - 2])) &&
        !str_valid(cube_to_int(&stack[sp - 1]))) {
        replace_top_two(tfloat_value_add(fx, fy));
        return;
    }
    Cube b, a, r;
    pop(&b);
    pop(&a);
    const int32_t va = cube_to_int(&a);
    const int32_t vb = cube_to_int(&b);
    const bool floats = is_float_typed(&a) || is_float_typed(&b);
    if (str_valid(va) || str_valid(vb)) {
        push_int(joined(&a, va, &b, vb));
    } else if (floats) {
        Cube fa, fb;
        push(tfloat_add(&r, promote_to_tfloat(&fa, &a), promote_to_tfloat(&fb, &b)));
    } else {
        push(cube_add(&r, &a, &b));
    }
}

// The whole of SUB, MUL, DIV and MOD: reached through the byte rules of
// vm/engine/hot_ops.h, which take two quiet integers in place themselves.
void hot::sub_general() {
    TFloatValue fx, fy;
    if (top_float_operands<promoted_tfloat_value>(&fx, &fy)) {
        replace_top_two(tfloat_value_sub(fx, fy));
        return;
    }
    Cube b, a, r;
    pop(&b);
    pop(&a);
    if (!is_float_typed(&a) && !is_float_typed(&b)) [[likely]] {
        check_arith(&a, &b, "SUB");
        push(cube_sub(&r, &a, &b));
        return;
    }
    Cube fa, fb;
    promote_to_tfloat(&fa, &a);
    promote_to_tfloat(&fb, &b);
    for (int i = 0; i < TFLOAT_MANT_TRITS; ++i) fb.t[i] = static_cast<int8_t>(-fb.t[i]);
    push(tfloat_add(&r, &fa, &fb));
}

// The warning for an integer product past the 24-trit range (the product
// itself still wraps); int_rule::check_product says when.
void int_rule::warn_product_overflow(int64_t x, int64_t y) {
    std::fprintf(stderr,
                 "[경고] 정수 곱셈 오버플로: %lld * %lld 가 ±141214768240 범위를 넘어 결과가 "
                 "손상됩니다(자연 래핑)\n",
                 static_cast<long long>(x), static_cast<long long>(y));
}

void hot::mul_general() {
    TFloatValue fx, fy;
    if (top_float_operands<promoted_tfloat_value>(&fx, &fy)) {
        replace_top_two(tfloat_value_mul(fx, fy));
        return;
    }
    Cube b, a, r;
    pop(&b);
    pop(&a);
    if (is_float_typed(&a) || is_float_typed(&b)) {
        Cube fa, fb;
        push(tfloat_mul(&r, promote_to_tfloat(&fa, &a), promote_to_tfloat(&fb, &b)));
        return;
    }
    check_arith(&a, &b, "MUL");
    int_rule::check_product(cube_to_int(&a), cube_to_int(&b));
    push(cube_mul(&r, &a, &b));
}

namespace {

// ---- the division family ------------------------------------------------

// Balanced quotient and remainder of a by b; false, with nothing computed,
// for a zero divisor.
bool divide(const Cube* a, const Cube* b, Cube* q, Cube* r) {
    if (trits_all_zero(b)) return false;
    cube_divmod(a, b, q, r);
    return true;
}

// Pops the divisor, then the dividend, and divides them as divide() does.
bool pop_and_divide(Cube* q, Cube* r) {
    Cube b, a;
    pop(&b);
    pop(&a);
    return divide(&a, &b, q, r);
}

// The 32-bit readings of the two operands (the divisor is popped first).
struct IntOperands {
    int32_t a, b;
};
IntOperands pop_int_operands() {
    Cube cb, ca;
    pop(&cb);
    pop(&ca);
    return {cube_to_int(&ca), cube_to_int(&cb)};
}

}  // namespace

// The whole of DIV and MOD; the run loop and the handler table reach them
// through hot::op_div and hot::op_mod when the operands are not two plain
// integers or the divisor is zero.
void hot::div_general() {
    // In place: a float quotient by a non-zero divisor (a zero one is reported below).
    TFloatValue fx, fy;
    if (top_float_operands<float_operand_value>(&fx, &fy) && fy.mant != 0) {
        replace_top_two(tfloat_value_div(fx, fy));
        return;
    }
    Cube b, a;
    pop(&b);
    pop(&a);
    if (is_float_typed(&a) || is_float_typed(&b)) {
        const double x = cube_as_double(&a);
        const double y = cube_as_double(&b);
        if (y == 0.0) {
            print_stacktrace("0으로 나누기");
            push_int(0);
            return;
        }
        Cube r;
        push(tfloat_from_double(&r, x / y));
        return;
    }
    check_arith(&a, &b, "DIV");
    Cube q, r;
    if (!divide(&a, &b, &q, &r)) {
        print_stacktrace("0으로 나누기");
        push_int(0);
        return;
    }
    push(&q);
}

void hot::mod_general() {
    Cube b, a;
    pop(&b);
    pop(&a);
    if (is_float_typed(&a) || is_float_typed(&b)) {
        const double x = cube_as_double(&a);
        const double y = cube_as_double(&b);
        if (y == 0.0) {
            push_int(0);
            return;
        }
        Cube r;
        push(tfloat_from_double(&r, std::fmod(x, y)));
        return;
    }
    Cube q, r;
    if (divide(&a, &b, &q, &r)) push(&r);  // a zero divisor: both operands consumed, nothing pushed
}

namespace {

void op_divmod() {
    Cube q, r;
    if (!pop_and_divide(&q, &r)) return;
    push(&q);
    push(&r);
}

void op_floor_div() {
    Cube q, r;
    if (pop_and_divide(&q, &r)) push(&q);
}

void op_exact_div() {
    Cube q, r;
    if (pop_and_divide(&q, &r)) push(&q);
    else push_int(0);
}

// Truncating 32-bit quotient; the one quotient that does not fit
// (-2147483648 / -1) is -2147483648.
inline int32_t trunc_quotient(int32_t a, int32_t b) {
    if (b == -1) return wrap_sub(0, a);
    return a / b;
}

void op_ceil_div() {
    const auto [a, b] = pop_int_operands();
    if (b == 0) return;
    push_int(trunc_quotient(wrap_sub(wrap_add(a, b), 1), b));
}

void op_trunc_div() {
    const auto [a, b] = pop_int_operands();
    push_int(b == 0 ? 0 : trunc_quotient(a, b));
}

void op_trunc_mod() {
    const auto [a, b] = pop_int_operands();
    // x % -1 is 0 for every x; computing it would trap on -2147483648.
    push_int(b == 0 || b == -1 ? 0 : a % b);
}

// ---- signs, order, powers -------------------------------------------------

void op_pow() {
    Cube b, a;
    pop(&b);
    pop(&a);
    Cube r;
    if (is_float_typed(&a) || is_float_typed(&b)) {
        push(tfloat_from_double(&r, std::pow(cube_as_double(&a), cube_as_double(&b))));
        return;
    }
    const int32_t e = cube_to_int(&b);
    int_to_cube(&r, 1);
    const int32_t steps = e < 40 ? e : 40;
    for (int32_t i = 0; i < steps; ++i) cube_mul(&r, &r, &a);
    push(&r);
}

// ---- number theory ------------------------------------------------------

// |c| by the sign of its trits (cube_neg keeps the tags).
Cube* trit_abs(Cube* c) {
    if (trit_sign(c) < 0) cube_neg(c, c);
    return c;
}

// Euclid with balanced remainders on x and y (both already absolute).
Cube gcd_of(Cube x, Cube y) {
    while (!trits_all_zero(&y)) {
        // Two operands that both read 0 in 32 bits would swap forever (each
        // division by a zero-valued divisor hands the dividend back).
        if (cube_to_int(&x) == 0 && cube_to_int(&y) == 0) break;
        Cube q, r;
        cube_divmod(&x, &y, &q, &r);
        x = y;
        y = *trit_abs(&r);
    }
    return x;
}

void op_gcd() {
    Cube b, a;
    pop(&b);
    pop(&a);
    const Cube g = gcd_of(*trit_abs(&a), *trit_abs(&b));
    push(&g);
}

void op_lcm() {
    Cube b, a;
    pop(&b);
    pop(&a);
    trit_abs(&a);
    trit_abs(&b);
    const Cube g = gcd_of(a, b);
    if (trits_all_zero(&g)) {
        push_int(0);
        return;
    }
    Cube q, r;
    cube_divmod(&a, &g, &q, &r);
    push(cube_mul(&r, &q, &b));
}

void op_fact() {
    Cube a, r, f;
    pop(&a);
    const int32_t n = cube_to_int(&a);
    int_to_cube(&r, 1);
    for (int32_t i = 2; i <= n && i <= 20; ++i) cube_mul(&r, &r, int_to_cube(&f, i));
    push(&r);
}

// F(n) modulo 3^24 by fast doubling: F(2k) = F(k)(2F(k+1) - F(k)),
// F(2k+1) = F(k)^2 + F(k+1)^2. Residues stay in 0..3^24-1.
int64_t fib_mod3_24(uint32_t n) {
    using u128 = unsigned __int128;
    const uint64_t m = static_cast<uint64_t>(CUBE_MOD);
    uint64_t f = 0, g = 1;  // F(k), F(k+1) for k = the bits of n read so far
    for (int bit = 31; bit >= 0; --bit) {
        const uint64_t two_g = (2 * g) % m;
        const uint64_t c = static_cast<uint64_t>((u128)f * ((two_g + m - f) % m) % m);
        const uint64_t d = static_cast<uint64_t>(((u128)f * f + (u128)g * g) % m);
        if ((n >> bit) & 1u) {
            f = d;
            g = (c + d) % m;
        } else {
            f = c;
            g = d;
        }
    }
    return static_cast<int64_t>(f);
}

void op_fib() {
    Cube a, r;
    pop(&a);
    const int32_t n = cube_to_int(&a);
    if (n <= 0) {
        push_int(0);
        return;
    }
    // The same residue as n steps of 24-trit additions, in the balanced range.
    int64_t v = fib_mod3_24(static_cast<uint32_t>(n));
    if (v > CUBE_MAX) v -= CUBE_MOD;
    push(cube_from_value(&r, v));
}

void op_is_prime() {
    Cube a;
    pop(&a);
    // The order test is on the exact 24-trit value; the divisor test on the
    // 32-bit reading, as the balanced division sees it.
    const int64_t exact = cube_exact_value(&a);
    if (exact < 2) {
        push_int(-1);
        return;
    }
    const int64_t low = cube_to_int(&a);
    for (int64_t i = 2;; ++i) {
        if (i * i > exact) {
            push_int(1);
            return;
        }
        if (low % i == 0) {
            push_int(-1);
            return;
        }
    }
}

// ---- named wrapping variants --------------------------------------------

void op_wrap_add() {
    Cube b, a, r;
    pop(&b);
    pop(&a);
    push(cube_add(&r, &a, &b));
}

void op_wrap_sub() {
    Cube b, a, r;
    pop(&b);
    pop(&a);
    for (int i = 0; i < 24; ++i) b.t[i] = static_cast<int8_t>(-b.t[i]);
    push(cube_add(&r, &a, &b));
}

void op_wrap_mul() {
    Cube b, a, r;
    pop(&b);
    pop(&a);
    push(cube_mul(&r, &a, &b));
}

void op_addov() {
    op_wrap_add();
    push_int(0);
}

void op_mulov() {
    op_wrap_mul();
    push_int(0);
}

void op_wide_mul() {
    if (sp < 2) {
        sp = 0;
        return;
    }
    Cube low, high;
    wide_mul(&low, &high, &stack[sp - 2], &stack[sp - 1]);
    stack[sp - 2] = high;
    stack[sp - 1] = low;
}

}  // namespace

VANTEL_FAMILY(arith) {
    family.add(OP_ADD, hot::on_sp<hot::op_add>);
    family.add(OP_SUB, hot::on_sp<hot::op_sub>);
    family.add(OP_MUL, hot::on_sp<hot::op_mul>);
    family.add(OP_DIV, hot::on_sp<hot::op_div>);
    family.add(OP_MOD, hot::on_sp<hot::op_mod>);
    family.add(OP_NEG, hot::on_sp<hot::op_neg>);
    family.add(OP_POW, op_pow);
    family.add(OP_MIN, hot::on_sp<hot::op_min_max<-1>>);
    family.add(OP_MAX, hot::on_sp<hot::op_min_max<1>>);
    family.add(OP_DIVMOD, op_divmod);
    family.add(OP_FLOOR_DIV, op_floor_div);
    family.add(OP_CEIL_DIV, op_ceil_div);
    family.add(OP_GCD, op_gcd);
    family.add(OP_LCM, op_lcm);
    family.add(OP_SIGN, hot::on_sp<hot::op_sign>);
    family.add(OP_FACT, op_fact);
    family.add(OP_FIB, op_fib);
    family.add(OP_IS_PRIME, op_is_prime);
    family.add(OP_SADD, op_wrap_add);  // wraps like every 24-trit sum
    family.add(OP_SSUB, op_wrap_sub);
    family.add(OP_SMUL, op_wrap_mul);
    family.add(OP_ADDOV, op_addov);
    family.add(OP_MULOV, op_mulov);
    family.add(OP_WRAP_ADD, op_wrap_add);
    family.add(OP_WRAP_MUL, op_wrap_mul);
    family.add(OP_WIDE_MUL, op_wide_mul);
    family.add(OP_EXACT_DIV, op_exact_div);
    family.add(OP_ARITH_TRUNC_DIV, op_trunc_div);
    family.add(OP_TRUNC_MOD, op_trunc_mod);
}
