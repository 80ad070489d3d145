// Integer arithmetic on cubes. Everything here is pure: results go to the
// caller's cube, operands may alias it.
#include "core/cube.h"

#include <cstring>

#include "core/cube_inline.h"

namespace {

inline void set_int_tags(Cube* c) {
    c->layer = 0;
    c->type = 1;
    c->kind = 1;
}

// One balanced digit of v (truncating division); v becomes the quotient.
inline int8_t next_digit(int32_t& v) { return static_cast<int8_t>(balanced_digit(v)); }

}  // namespace

namespace {
constexpr cube_detail::OctetTable make_octets() {
    // The trits of -40..40, four bytes each: an octet's value is 81 * hi + lo
    // with both halves in that range, so every entry is two of these (and
    // the compile-time evaluation stays within what clang allows).
    uint32_t quads[81] = {};
    for (int q = -40; q <= 40; ++q) {
        int v = q;
        uint32_t bytes = 0;
        for (int i = 0; i < 4; ++i)
            bytes |= static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(balanced_digit(v)))) << (8 * i);
        quads[q + 40] = bytes;
    }
    cube_detail::OctetTable table{};
    for (int k = 0; k < cube_detail::OCTET_ENTRIES; ++k) {
        const int v = k % 6561 - 3280;
        const int lo = ((v + 40) % 81 + 81) % 81 - 40;
        const int hi = (v - lo) / 81;
        table.trits[k] = quads[lo + 40] | static_cast<uint64_t>(quads[hi + 40]) << 32;
        table.carry[k] = static_cast<uint8_t>(k / 6561);
    }
    return table;
}

}  // namespace

// Filled at compile time, so it is ready before any constructor runs.
constinit const cube_detail::OctetTable cube_detail::TRITS8 = make_octets();

// The out-of-line copies of the inline forms, for every caller that does not
// run them per instruction.
int32_t cube_to_int(const Cube* c) { return cube_inline::cube_to_int(c); }
bool cube_plain_value(const Cube* c, int64_t* value) { return cube_inline::cube_plain_value(c, value); }
Cube* cube_add(Cube* out, const Cube* a, const Cube* b) { return cube_inline::cube_add(out, a, b); }
Cube* cube_neg(Cube* out, const Cube* a) { return cube_inline::cube_neg(out, a); }
Cube* cube_sub(Cube* out, const Cube* a, const Cube* b) { return cube_inline::cube_sub(out, a, b); }
Cube* cube_mul(Cube* out, const Cube* a, const Cube* b) { return cube_inline::cube_mul(out, a, b); }

Cube* cell_to_cube(Cube* out, int32_t address) {
    int_to_cube(out, address);
    out->type = -1;
    return out;
}

// The column rules for trit bytes outside -1..1 (possible only in loaded
// program words): each column sum is reduced by one 3 at most, so such bytes
// carry their excess into the result. Cubes of plain trits never get here.
Cube* cube_detail::add_by_columns(Cube* out, const Cube* a, const Cube* b) {
    int c = 0;
    for (int i = 0; i < 24; ++i) {
        int s = a->t[i] + b->t[i] + c;
        c = column_carry(s);
        out->t[i] = static_cast<int8_t>(s);
    }
    set_int_tags(out);
    return out;
}

Cube* cube_detail::sub_by_columns(Cube* out, const Cube* a, const Cube* b) {
    Cube nb;
    cube_inline::cube_neg(&nb, b);
    return add_by_columns(out, a, &nb);
}

Cube* cube_detail::mul_by_columns(Cube* out, const Cube* a, const Cube* b) {
    const Cube ca = *a, cb = *b;  // out may alias either operand
    Cube acc;
    int_to_cube(&acc, 0);
    for (int j = 0; j < 24; ++j) {
        if (cb.t[j] == 0) continue;
        Cube shifted;
        for (int i = 0; i < 24; ++i) shifted.t[i] = i < j ? 0 : static_cast<int8_t>(ca.t[i - j] * cb.t[j]);
        add_by_columns(&acc, &acc, &shifted);
    }
    *out = acc;
    return out;
}

// x * y modulo 3^24 for any two values in the balanced range: y = hi * 3^12 +
// lo with both halves balanced, so that each partial product stays below
// 2^56; hi only matters modulo 3^12.
Cube* cube_detail::mul_wide_values(Cube* out, int64_t x, int64_t y) {
    constexpr int64_t HALF_MOD = 531441;  // 3^12
    constexpr int64_t HALF_MAX = 265720;  // (3^12 - 1) / 2
    const uint64_t uy = static_cast<uint64_t>(y + CUBE_MAX);
    const int64_t lo = static_cast<int64_t>(uy % HALF_MOD) - HALF_MAX;
    const int64_t hi = static_cast<int64_t>(uy / HALF_MOD) - HALF_MAX;
    int64_t p = (x * lo) % CUBE_MOD + ((x * hi) % HALF_MOD) * HALF_MOD;
    p %= CUBE_MOD;
    return cube_from_value(out, cube_wrap_sum(p));
}

void wide_mul(Cube* low, Cube* high, const Cube* a, const Cube* b) {
    const Cube ca = *a, cb = *b;
    int8_t acc[48] = {};
    for (int i = 0; i < 24; ++i) {
        if (ca.t[i] == 0) continue;
        for (int j = 0; j < 24; ++j) column_add(acc, i + j, 48, ca.t[i] * cb.t[j]);
    }
    std::memcpy(low->t, acc, 24);
    std::memcpy(high->t, acc + 24, 24);
    low->layer = high->layer = ca.layer;
    low->type = high->type = ca.type;
    low->kind = high->kind = ca.kind;
}

Cube* trit_xor(Cube* out, const Cube* a, const Cube* b) {
    for (int i = 0; i < 24; ++i) out->t[i] = static_cast<int8_t>(a->t[i] * b->t[i]);
    set_int_tags(out);
    return out;
}

void cube_divmod(const Cube* a, const Cube* b, Cube* quotient, Cube* remainder) {
    const int32_t x = cube_inline::cube_to_int(a), y = cube_inline::cube_to_int(b);
    if (y == 0) {  // all-zero trits, or trits whose value wraps to 0
        Cube ca;   // the quotient may be a
        cube_copy(&ca, a);
        int_to_cube(quotient, 0);
        cube_copy(remainder, &ca);
        return;
    }
    const BalancedDivision d = balanced_divide(x, y);
    int_to_cube(quotient, d.quotient);
    int_to_cube(remainder, d.remainder);
}

void int_to_trits_at(int32_t v, int8_t* trits, int offset, int n) {
    int i = 0;
    for (; i < n && v != 0; ++i) trits[offset + i] = next_digit(v);
    for (; i < n; ++i) trits[offset + i] = 0;
}

void digit729_encode(int32_t v, int8_t out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = next_digit(v);
}

Cube* phase_extract(Cube* out, const Cube* c, int p) {
    for (int i = 0; i < 24; ++i) {
        int8_t t = c->t[i];
        out->t[i] = t == p ? 1 : (p != 0 && t == -p) ? -1 : 0;
    }
    set_int_tags(out);
    return out;
}
