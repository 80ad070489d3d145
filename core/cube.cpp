// Integer arithmetic on cubes. Everything here is pure: results go to the
// caller's cube, operands may alias it.
#include "core/cube.h"

#include <cstring>

namespace {

inline void set_int_tags(Cube* c) {
    c->layer = 0;
    c->type = 1;
    c->kind = 1;
}

// One balanced digit of v (truncating division); v becomes the quotient.
inline int8_t next_digit(int32_t& v) {
    int32_t r = v % 3;
    v /= 3;
    if (r == 2) { v += 1; return -1; }
    if (r == -2) { v -= 1; return 1; }
    return static_cast<int8_t>(r);
}

// Adds s into trit position p of a balanced accumulator, carrying upward
// until absorbed or past `end`.
inline void acc_add(int8_t* acc, int p, int end, int s) {
    while (s != 0 && p < end) {
        int v = acc[p] + s;
        s = 0;
        if (v >= 2) { v -= 3; s = 1; }
        else if (v <= -2) { v += 3; s = -1; }
        acc[p] = static_cast<int8_t>(v);
        ++p;
    }
}

}  // namespace

Cube* int_to_cube(Cube* out, int32_t v) {
    // Work on |v| as unsigned so that -2^31 has a magnitude.
    uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    int i = 0;
    for (; i < 24 && mag != 0; ++i) {
        uint32_t r = mag % 3;
        mag /= 3;
        if (r == 2) { out->t[i] = -1; mag += 1; }
        else out->t[i] = static_cast<int8_t>(r);
    }
    for (; i < 24; ++i) out->t[i] = 0;
    if (v < 0)
        for (int k = 0; k < 24; ++k) out->t[k] = static_cast<int8_t>(-out->t[k]);
    set_int_tags(out);
    return out;
}

Cube* cell_to_cube(Cube* out, int32_t address) {
    int_to_cube(out, address);
    out->type = -1;
    return out;
}

// Digit and carry of a column sum s in -3..3, indexed by s + 3. Interpreted
// programs add on almost every step, so the common column is a table lookup
// instead of two data-dependent branches.
constexpr int8_t ADD_DIGIT[7] = {0, 1, -1, 0, 1, -1, 0};
constexpr int8_t ADD_CARRY[7] = {-1, -1, 0, 0, 0, 1, 1};

Cube* cube_add(Cube* out, const Cube* a, const Cube* b) {
    int c = 0;
    for (int i = 0; i < 24; ++i) {
        int s = a->t[i] + b->t[i] + c;
        const unsigned k = static_cast<unsigned>(s + 3);
        if (k <= 6) [[likely]] {
            out->t[i] = ADD_DIGIT[k];
            c = ADD_CARRY[k];
            continue;
        }
        // Bytes outside -1..1 (header markers) keep the plain column rule.
        if (s >= 2) { s -= 3; c = 1; }
        else if (s <= -2) { s += 3; c = -1; }
        else c = 0;
        out->t[i] = static_cast<int8_t>(s);
    }
    set_int_tags(out);
    return out;
}

Cube* cube_neg(Cube* out, const Cube* a) {
    for (int i = 0; i < 24; ++i) out->t[i] = static_cast<int8_t>(-a->t[i]);
    out->layer = a->layer;
    out->type = a->type;
    out->kind = a->kind;
    return out;
}

Cube* cube_sub(Cube* out, const Cube* a, const Cube* b) {
    Cube nb;
    cube_neg(&nb, b);
    return cube_add(out, a, &nb);
}

Cube* cube_mul(Cube* out, const Cube* a, const Cube* b) {
    const Cube ca = *a, cb = *b;  // out may alias either operand
    Cube acc;
    int_to_cube(&acc, 0);
    for (int j = 0; j < 24; ++j) {
        if (cb.t[j] == 0) continue;
        Cube shifted;
        for (int i = 0; i < 24; ++i)
            shifted.t[i] = i < j ? 0 : static_cast<int8_t>(ca.t[i - j] * cb.t[j]);
        cube_add(&acc, &acc, &shifted);
    }
    *out = acc;
    return out;
}

void wide_mul(Cube* low, Cube* high, const Cube* a, const Cube* b) {
    const Cube ca = *a, cb = *b;
    int8_t acc[48] = {};
    for (int i = 0; i < 24; ++i) {
        if (ca.t[i] == 0) continue;
        for (int j = 0; j < 24; ++j) acc_add(acc, i + j, 48, ca.t[i] * cb.t[j]);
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
    const Cube ca = *a;
    const int32_t x = cube_to_int(&ca), y = cube_to_int(b);
    if (y == 0) {  // all-zero trits, or trits whose value wraps to 0
        int_to_cube(quotient, 0);
        *remainder = ca;
        return;
    }
    // In 64 bits: -2^31 / -1 has a quotient of 2^31, which wraps to -2^31.
    int64_t q = static_cast<int64_t>(x) / y;
    int64_t r = static_cast<int64_t>(x) % y;
    const int64_t ay = y < 0 ? -static_cast<int64_t>(y) : y;
    const int64_t sy = y < 0 ? -1 : 1;
    const int64_t ar = r < 0 ? -r : r;
    if (2 * ar > ay) {
        if (r > 0) { r -= ay; q += sy; }
        else { r += ay; q -= sy; }
    }
    int_to_cube(quotient, static_cast<int32_t>(static_cast<uint32_t>(q)));
    int_to_cube(remainder, static_cast<int32_t>(r));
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
