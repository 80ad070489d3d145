// A TFloat held in binary: its mantissa M and exponent E as integers, and the
// two tag bytes a copy of the cube carries (the type byte is always 2). The
// operations give the very cube the trit routines of tfloat.h give, without
// walking trits: the cube is read and written whole (cube_plain_value and the
// trit table), and the balanced shifts and carries of the trit routines are
// divisions by powers of three rounded to the nearest integer.
//
// NaN and the infinities are values of the format, as tfloat_from_double makes
// them (M 0 with E 1; M +-193710244 with E 364), and go through every
// operation as those values.
//
// The struct is plain and eight bytes, so a caller may hold it in registers
// between operations; everything most operands go through is inline and
// allocates nothing.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/cube.h"
#include "core/tfloat.h"

struct TFloatValue {
    int32_t mant;  // M, -193710244..193710244
    int16_t exp;   // E, -364..364
    int8_t layer;  // tag bytes kept by the operations that copy an operand
    int8_t kind;
};

namespace tfloat_detail {

inline constexpr int64_t POW3_18 = 387420489;
inline constexpr int32_t NORMAL_MIN = 64570082;  // (3^17 + 1) / 2: trit 17 is non-zero from here

struct Pow3Tables {
    uint64_t pow[40];     // 3^n
    uint64_t half[40];    // (3^n - 1) / 2: the largest magnitude n balanced trits hold
    uint8_t by_bits[65];  // balanced trits needed for 2^(b-1), 0 for b = 0
    uint64_t most[65];    // half[by_bits[b]]: the most by_bits[b] trits hold
};

constexpr Pow3Tables make_pow3_tables() {
    Pow3Tables t{};
    uint64_t p = 1;
    for (int n = 0; n < 40; ++n) {
        t.pow[n] = p;
        t.half[n] = (p - 1) / 2;
        p *= 3;
    }
    for (int b = 1; b <= 64; ++b) {
        const uint64_t x = uint64_t{1} << (b - 1);
        int n = 0;
        while (n < 39 && t.half[n] < x) ++n;
        t.by_bits[b] = static_cast<uint8_t>(n);
    }
    for (int b = 0; b <= 64; ++b) t.most[b] = t.half[t.by_bits[b]];
    return t;
}
inline constexpr Pow3Tables POW3 = make_pow3_tables();
// 3^n as doubles, for n of 0..34 (rounded past 3^33).
struct Pow3Doubles {
    double pow[35];
};
constexpr Pow3Doubles make_pow3_doubles() {
    Pow3Doubles t{};
    for (int n = 0; n < 35; ++n) t.pow[n] = static_cast<double>(POW3.pow[n]);
    return t;
}
inline constexpr Pow3Doubles POW3_DOUBLES = make_pow3_doubles();
inline constexpr const double* POW3_DOUBLE = POW3_DOUBLES.pow;

// The number of balanced trits of x: the least n with x <= (3^n - 1) / 2
// (so the highest non-zero trit of a value of magnitude x is trit n - 1).
// Between 2^(b-1) and 2^b - 1 it grows by at most one.
[[gnu::always_inline]] inline int trit_length(uint64_t x) {
    // std::bit_width(x), by the builtin: the library's form is a call when
    // the caller is large. Both loads hang on the width alone, not one on
    // the other: every float product and promoted integer waits for this.
    const int b = x == 0 ? 0 : 64 - __builtin_clzll(x);
    return POW3.by_bits[b] + (x > POW3.most[b]);
}

// n / 3^K for n below 2^63, as the high half of n times a reciprocal: with
// s = floor(log2 3^K) and M = floor(2^(64+s) / 3^K) + 1 (below 2^64), n * M
// / 2^(64+s) exceeds n / 3^K by less than n / 2^63 / 3^K, too little to
// reach the next integer. Written out, so the compiler cannot take a
// hardware division instead, as it does for a constant divisor in code it
// deems rarely run (a float rule behind an integer one): 30 to 90 cycles
// on a float step's path rather than 4.
template <int K>
[[gnu::always_inline]] inline uint64_t div_pow3(uint64_t n) {
    if constexpr (K == 0) {
        return n;
    } else {
        constexpr uint64_t d = POW3.pow[K];
        constexpr int s = 63 - std::countl_zero(d);
        constexpr unsigned __int128 one = 1;
        constexpr uint64_t m = static_cast<uint64_t>((one << (64 + s)) / d) + 1;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * m) >> (64 + s));
    }
}

// x / 3^K rounded to the nearest integer (never a tie: 3^K is odd); this is
// what dropping the K lowest balanced trits leaves. Every x the operations
// give is below 2^57.
template <int K>
[[gnu::always_inline]] inline uint64_t nearest_div_by(uint64_t x) {
    return div_pow3<K>(x + POW3.half[K]);
}

// f(std::integral_constant<int, K>) for a shift k of 0..18, which is every
// shift the operations make; past() for any other.
template <class F, class P>
[[gnu::always_inline]] inline auto by_shift(int k, F f, P past) {
    switch (k) {
        case 0: return f(std::integral_constant<int, 0>{});
        case 1: return f(std::integral_constant<int, 1>{});
        case 2: return f(std::integral_constant<int, 2>{});
        case 3: return f(std::integral_constant<int, 3>{});
        case 4: return f(std::integral_constant<int, 4>{});
        case 5: return f(std::integral_constant<int, 5>{});
        case 6: return f(std::integral_constant<int, 6>{});
        case 7: return f(std::integral_constant<int, 7>{});
        case 8: return f(std::integral_constant<int, 8>{});
        case 9: return f(std::integral_constant<int, 9>{});
        case 10: return f(std::integral_constant<int, 10>{});
        case 11: return f(std::integral_constant<int, 11>{});
        case 12: return f(std::integral_constant<int, 12>{});
        case 13: return f(std::integral_constant<int, 13>{});
        case 14: return f(std::integral_constant<int, 14>{});
        case 15: return f(std::integral_constant<int, 15>{});
        case 16: return f(std::integral_constant<int, 16>{});
        case 17: return f(std::integral_constant<int, 17>{});
        case 18: return f(std::integral_constant<int, 18>{});
        default: return past();
    }
}

inline uint64_t nearest_div_pow3(uint64_t x, int k) {
    return by_shift(
        k, [x](auto K) { return nearest_div_by<K.value>(x); },
        [x, k] {
            const unsigned j = static_cast<unsigned>(k) < 40 ? static_cast<unsigned>(k) : 39;
            return (x + POW3.half[j]) / POW3.pow[j];
        });
}

[[gnu::always_inline]] inline uint64_t magnitude(int64_t x) {
    return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}
[[gnu::always_inline]] inline int64_t with_sign(uint64_t m, bool negative) {
    return negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
}

// Signed x / 3^K rounded to the nearest integer, for |x| below 2^57: no tie
// can arise, so it is the nearest of |x| with x's sign. x is first raised
// by a multiple of 3^K that makes it positive, which the quotient loses
// again, so no sign is taken apart.
template <int K>
[[gnu::always_inline]] inline int64_t drop_trits_by(int64_t x) {
    constexpr uint64_t d = POW3.pow[K];
    constexpr uint64_t lift = ((uint64_t{1} << 58) + d - 1) / d;  // times d: at least 2^58
    return static_cast<int64_t>(div_pow3<K>(static_cast<uint64_t>(x) + (POW3.half[K] + lift * d))) -
           static_cast<int64_t>(lift);
}

// A signed mantissa with its k lowest balanced trits dropped.
[[gnu::always_inline]] inline int64_t drop_trits(int64_t x, int k) {
    return by_shift(
        k, [x](auto K) { return drop_trits_by<K.value>(x); },
        [x, k] { return with_sign(nearest_div_pow3(magnitude(x), k), x < 0); });
}

// An exponent written as six balanced trits: its residue in -364..364
// (e lies within 729 * 8 of that range).
[[gnu::always_inline]] inline int16_t wrap_exponent(int32_t e) {
    if (e >= -TFLOAT_EXP_MAX && e <= TFLOAT_EXP_MAX) [[likely]]
        return static_cast<int16_t>(e);
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(e + 364 + 729 * 8) % 729u) - 364);
}

// The normal form of M * 3^E for |M| <= 193710244 (tfloat_normalize): M
// shifted up until trit 17 is non-zero, E lowered to match and wrapped;
// zero is all zero, E included. Tags 0 and 0.
[[gnu::always_inline]] inline TFloatValue normal_form(int64_t m, int32_t e) {
    if (m == 0) return {0, 0, 0, 0};
    const uint64_t mag = magnitude(m);
    if (mag >= static_cast<uint64_t>(NORMAL_MIN)) [[likely]]
        return {static_cast<int32_t>(m), wrap_exponent(e), 0, 0};
    const int s = 18 - trit_length(mag);
    return {static_cast<int32_t>(m * static_cast<int64_t>(POW3.pow[s])), wrap_exponent(e - s), 0, 0};
}

}  // namespace tfloat_detail

// ---- cubes ------------------------------------------------------------------

// The TFloat whose cube has trits of exact value v (plain trits) and tags
// layer, 2, kind.
[[gnu::always_inline]] inline TFloatValue tfloat_value_of_trits(int64_t v, int8_t layer, int8_t kind) {
    // v = M + 3^18 E; biased by CUBE_MAX = MANT_MAX + 364 * 3^18 both parts
    // become digits of base 3^18.
    const uint64_t u = static_cast<uint64_t>(v + CUBE_MAX);
    const uint64_t e = u / tfloat_detail::POW3_18;
    return {static_cast<int32_t>(u - e * tfloat_detail::POW3_18) - TFLOAT_MANT_MAX,
            static_cast<int16_t>(static_cast<int32_t>(e) - TFLOAT_EXP_MAX), layer, kind};
}

// The exact value of the trits of f's cube, M + 3^18 E: what the integer
// opcodes read from a float's cube.
[[gnu::always_inline]] inline int64_t tfloat_value_trits(TFloatValue f) {
    return f.mant + tfloat_detail::POW3_18 * f.exp;
}

// The mantissa and exponent of c's trits with c's layer and kind, whatever
// its type byte says; false when a trit byte is not -1, 0 or 1 (such cubes
// take the trit routines).
[[gnu::always_inline]] inline bool tfloat_value_read(const Cube* c, TFloatValue* out) {
    int64_t v;
    if (!cube_plain_value(c, &v)) [[unlikely]]
        return false;
    *out = tfloat_value_of_trits(v, c->layer, c->kind);
    return true;
}

// True, with its value, when c is a TFloat the form holds byte for byte: type
// byte 2 and plain trits, so that tfloat_value_write gives c back. A float
// marked only by its layer keeps its own type byte and must stay a cube.
[[gnu::always_inline]] inline bool tfloat_value_holds(const Cube* c, TFloatValue* out) {
    return c->type == 2 && tfloat_value_read(c, out);
}

// The cube of f: trits M + 3^18 E, tags layer, 2, kind.
[[gnu::always_inline]] inline Cube* tfloat_value_write(Cube* out, TFloatValue f) {
    using namespace cube_detail;
    const uint64_t u = static_cast<uint64_t>(tfloat_value_trits(f) + CUBE_MAX);
    const uint64_t q1 = u / 6561, q2 = u / 43046721;
    const uint64_t w[3] = {TRITS8.trits[u - q1 * 6561], TRITS8.trits[q1 - q2 * 6561], TRITS8.trits[q2]};
    const uint32_t tags =
        static_cast<uint8_t>(f.layer) | uint32_t{2} << 8 | static_cast<uint32_t>(static_cast<uint8_t>(f.kind)) << 16;
    store_words(out, w, tags);
    return out;
}

// ---- values -----------------------------------------------------------------

inline bool tfloat_value_is_nan(TFloatValue f) { return f.mant == 0 && f.exp == 1; }
inline bool tfloat_value_is_inf(TFloatValue f) {
    return (f.mant == TFLOAT_MANT_MAX || f.mant == -TFLOAT_MANT_MAX) && f.exp == TFLOAT_EXP_MAX;
}

// An integer joining a float sum or product: tfloat_new(v, 0) when v fits
// the mantissa, else the nearest TFloat as tfloat_from_double gives it (v
// scaled down by 3 until below 193710244, rounded; no tie can arise).
[[gnu::always_inline]] inline TFloatValue tfloat_value_from_int(int32_t v) {
    using namespace tfloat_detail;
    if (v >= -TFLOAT_MANT_MAX && v <= TFLOAT_MANT_MAX) [[likely]]
        return normal_form(v, 0);
    const uint64_t m = magnitude(v);
    int k = 1;
    while (m >= static_cast<uint64_t>(TFLOAT_MANT_MAX) * POW3.pow[k]) ++k;
    return normal_form(with_sign(nearest_div_pow3(m, k), v < 0), k);
}

// TOFLT of an integer with exact value v: its top 18 trits (the ones below
// dropped) with the exponent that keeps their place, normalised; tags kept.
[[gnu::always_inline]] inline TFloatValue tfloat_value_of_integer(int64_t v, int8_t layer, int8_t kind) {
    using namespace tfloat_detail;
    const int k = trit_length(magnitude(v)) - 18;
    TFloatValue f =
        k > 0 ? TFloatValue{static_cast<int32_t>(drop_trits(v, k)), static_cast<int16_t>(k), 0, 0} : normal_form(v, 0);
    f.layer = layer;
    f.kind = kind;
    return f;
}

namespace tfloat_detail {
// The sum of two non-zero mantissas, b's exponent k = ea - eb (0..17) below
// a's: b aligned to a, a carry out of trit 17 dropped, normalised.
[[gnu::always_inline]] inline TFloatValue aligned_sum(int32_t ma, int32_t ea, int32_t mb, int k) {
    int64_t s = ma + drop_trits(mb, k);
    int32_t e = ea;
    if (s > TFLOAT_MANT_MAX || s < -TFLOAT_MANT_MAX) {  // a carry out of trit 17
        s = drop_trits_by<1>(s);
        ++e;
    }
    return normal_form(s, e);
}
}  // namespace tfloat_detail

// a + b as tfloat_add: an operand with mantissa 0, or one 18 or more trits
// below the other, leaves the other as it is (tags and form included).
[[gnu::always_inline]] inline TFloatValue tfloat_value_add(TFloatValue a, TFloatValue b) {
    using namespace tfloat_detail;
    if (a.mant == 0) return b;
    if (b.mant == 0) return a;
    // The rule is the same either way round: a is the operand of the higher
    // exponent, b is aligned to it.
    if (b.exp > a.exp) std::swap(a, b);
    const int k = a.exp - b.exp;
    if (k >= 18) return a;
    return aligned_sum(a.mant, a.exp, b.mant, k);
}

// a - b: a plus b with its mantissa negated.
[[gnu::always_inline]] inline TFloatValue tfloat_value_sub(TFloatValue a, TFloatValue b) {
    b.mant = -b.mant;
    return tfloat_value_add(a, b);
}

// a * b as tfloat_mul: the exact product keeps its top 18 trits.
[[gnu::always_inline]] inline TFloatValue tfloat_value_mul(TFloatValue a, TFloatValue b) {
    using namespace tfloat_detail;
    const int64_t p = static_cast<int64_t>(a.mant) * b.mant;
    const int32_t e = a.exp + b.exp;
    // Two normal mantissas give a product of 35 or 36 trits: which, by one
    // compare, rather than by counting its trits.
    const uint64_t mag = magnitude(p);
    if (mag > POW3.half[34]) [[likely]] {
        if (mag > POW3.half[35]) return {static_cast<int32_t>(drop_trits_by<18>(p)), wrap_exponent(e + 18), 0, 0};
        return {static_cast<int32_t>(drop_trits_by<17>(p)), wrap_exponent(e + 17), 0, 0};
    }
    const int k = trit_length(mag) - 18;
    if (k <= 0) return normal_form(p, e);
    return {static_cast<int32_t>(drop_trits(p, k)), wrap_exponent(e + k), 0, 0};
}

// ---- readings through doubles -------------------------------------------------
//
// DIV and the ordering comparisons are defined on tfloat_to_double, whose
// value depends on the rounding of each of its |E| steps. Their operands here
// are TFloats, or integers v with |v| <= 193710244 given as (v, 0), which
// tfloat_to_double reads as exactly v.

TFloatValue tfloat_value_div_by_doubles(TFloatValue a, TFloatValue b);
int tfloat_value_compare_by_doubles(TFloatValue a, TFloatValue b);

// tfloat_from_double(tfloat_to_double(a) / tfloat_to_double(b)) for b.mant != 0
// (a zero divisor is the caller's case).
//
// The quotient is worked out exactly, q + f with q an integer in the range
// tfloat_from_double scales to and f in [0, 1). The double road's scaled
// quotient differs from it by a relative error of at most about 1100 roundings
// (364 steps per operand, the division, up to 363 scaling steps) of 2^-53
// each, under 2^-15 in absolute terms since q < 2^28. It is then rounded to
// the same integer unless f lies within that much of one half, or the
// quotient lies near the ends of the scaled range or of the exponents; those
// (with the margin of 2^-12 kept here, about one quotient in two thousand)
// take the double road itself.
[[gnu::always_inline]] inline TFloatValue tfloat_value_div(TFloatValue a, TFloatValue b) {
    using namespace tfloat_detail;
    if (a.mant == 0) return {0, 0, 0, 0};  // 0 / y is a zero, whatever its sign
    uint64_t ma = magnitude(a.mant), mb = magnitude(b.mant);
    // The estimate's division takes the magnitudes as they come, so it need
    // not wait for an integer operand to be normalised: that runs beside it.
    const double raw = static_cast<double>(ma) / static_cast<double>(mb);
    int sa = 0, sb = 0;  // the trits each is shifted up by to normalise it
    if (ma < static_cast<uint64_t>(NORMAL_MIN)) [[unlikely]] {
        sa = 18 - trit_length(ma);
        ma *= POW3.pow[sa];
    }
    if (mb < static_cast<uint64_t>(NORMAL_MIN)) [[unlikely]] {
        sb = 18 - trit_length(mb);
        mb *= POW3.pow[sb];
    }
    // Both magnitudes now lie in 64570082..193710244, so their ratio times
    // 3^16, 3^17 or 3^18 lands in 64570082..193710243. The estimate of the
    // ratio times 3^17 is within a few roundings of the one taken from the
    // normalised magnitudes; within one of a bound of that range the two
    // may fall either side of it, and the latter decides.
    double scaled = raw * POW3_DOUBLE[17 + sa - sb];
    if (std::abs(scaled - 64570082.0) < 1.0 || std::abs(scaled - 193710243.0) < 1.0) [[unlikely]]
        scaled = static_cast<double>(ma) / static_cast<double>(mb) * 129140163.0;
    int t = 17;
    if (scaled < 64570082.0) {
        scaled *= 3.0;
        t = 18;
    } else if (scaled >= 193710243.0) {
        scaled /= 3.0;
        t = 16;
    }
    // The estimate is within one of the integer part; the remainder settles it.
    const uint64_t num = ma * POW3.pow[t];
    uint64_t q = static_cast<uint64_t>(scaled);
    int64_t rem = static_cast<int64_t>(num - q * mb);
    if (rem < 0) {
        --q;
        rem += static_cast<int64_t>(mb);
    } else if (rem >= static_cast<int64_t>(mb)) {
        ++q;
        rem -= static_cast<int64_t>(mb);
    }
    const int32_t e = (a.exp - sa) - (b.exp - sb) - t;
    const int64_t from_half = 2 * rem - static_cast<int64_t>(mb);  // (f - 1/2) * 2mb
    const uint64_t far = magnitude(from_half) * 2048;
    if (q < static_cast<uint64_t>(NORMAL_MIN) || q > static_cast<uint64_t>(TFLOAT_MANT_MAX) - 2 || e < -363 ||
        e > 363 || far <= mb) [[unlikely]]
        return tfloat_value_div_by_doubles(a, b);
    const uint64_t m = q + (from_half > 0);
    return {static_cast<int32_t>(with_sign(m, (a.mant < 0) != (b.mant < 0))), static_cast<int16_t>(e), 0, 0};
}

// -1, 0 or 1: tfloat_to_double(a) against tfloat_to_double(b) (never a NaN).
//
// The double reading is exact for a zero mantissa and for E = 0, and within
// 2^-44 relatively of the value for a normalised mantissa. Two values of
// those kinds that differ differ by at least 2^-28 relatively, and equal ones
// read as the same double, so the exact order is the order of the doubles.
// Other operands (a mantissa below trit 17 with E != 0) take the doubles.
[[gnu::always_inline]] inline int tfloat_value_compare(TFloatValue a, TFloatValue b) {
    using namespace tfloat_detail;
    auto exact = [](TFloatValue f) {
        return f.mant == 0 || f.exp == 0 || f.mant >= NORMAL_MIN || f.mant <= -NORMAL_MIN;
    };
    if (!exact(a) || !exact(b)) [[unlikely]]
        return tfloat_value_compare_by_doubles(a, b);
    const int sa = (a.mant > 0) - (a.mant < 0), sb = (b.mant > 0) - (b.mant < 0);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    // |a| against |b|: the one with the higher exponent scaled to the other's.
    uint64_t x = magnitude(a.mant), y = magnitude(b.mant);
    const int d = a.exp - b.exp;
    int order;
    if (d > 18) order = 1;  // 3^19 exceeds any mantissa
    else if (d < -18) order = -1;
    else {
        if (d > 0) x *= POW3.pow[d];
        else y *= POW3.pow[-d];
        order = (x > y) - (x < y);
    }
    return sa > 0 ? order : -order;
}

// ---- values as words ----------------------------------------------------------
//
// A TFloatValue as one 64-bit word, its bytes in order: the mantissa in the
// low 32 bits, the exponent in the next 16, the layer and kind bytes above.
// A value held this way between operations is read and written whole; the
// sum below passes an operand's word through untouched where the rule leaves
// that operand as it is, so the tags are never taken apart, and a result's
// tags are 0 and 0.

static_assert(std::endian::native == std::endian::little, "a TFloatValue's word is its bytes in order");
// Put together from the fields: the compiler builds the word from a bit_cast
// of fields it holds apart with a mask per field.
[[gnu::always_inline]] inline int64_t tfloat_word(TFloatValue f) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(f.mant)) |
                                static_cast<uint64_t>(static_cast<uint16_t>(f.exp)) << 32 |
                                static_cast<uint64_t>(static_cast<uint8_t>(f.layer)) << 48 |
                                static_cast<uint64_t>(static_cast<uint8_t>(f.kind)) << 56);
}
[[gnu::always_inline]] inline TFloatValue tfloat_of_word(int64_t w) { return std::bit_cast<TFloatValue>(w); }
[[gnu::always_inline]] inline int32_t tfloat_word_mant(int64_t w) { return static_cast<int32_t>(w); }
[[gnu::always_inline]] inline int32_t tfloat_word_exp(int64_t w) { return static_cast<int16_t>(w >> 32); }
// The word of a result, whose tags are 0 and 0.
[[gnu::always_inline]] inline int64_t tfloat_plain_word(TFloatValue f) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(f.mant)) |
                                static_cast<uint64_t>(static_cast<uint16_t>(f.exp)) << 32);
}

// A word with its mantissa negated, its tags kept.
[[gnu::always_inline]] inline int64_t tfloat_word_negated(int64_t w) {
    return static_cast<int64_t>((static_cast<uint64_t>(w) & ~uint64_t{0xFFFFFFFF}) | (0u - static_cast<uint32_t>(w)));
}

namespace tfloat_detail {
// a + b, or a - b when NegateB, on words: b's mantissa is negated as it is
// read, and its word only where the rule leaves b as it is (tags kept).
template <bool NegateB>
[[gnu::always_inline]] inline int64_t word_sum(int64_t wa, int64_t wb) {
    const int32_t ma = tfloat_word_mant(wa);
    const int32_t mb = NegateB ? static_cast<int32_t>(0u - static_cast<uint32_t>(wb)) : tfloat_word_mant(wb);
    if (ma == 0) return NegateB ? tfloat_word_negated(wb) : wb;
    if (mb == 0) return wa;
    const int32_t ea = tfloat_word_exp(wa), eb = tfloat_word_exp(wb);
    const int k = ea - eb;
    if (k >= 18) return wa;
    if (k <= -18) return NegateB ? tfloat_word_negated(wb) : wb;
    // The operand of the higher exponent takes the other aligned to it.
    const bool b_higher = k < 0;
    return tfloat_plain_word(
        aligned_sum(b_higher ? mb : ma, b_higher ? eb : ea, b_higher ? ma : mb, b_higher ? -k : k));
}
}  // namespace tfloat_detail

// tfloat_value_add on words.
[[gnu::always_inline]] inline int64_t tfloat_word_add(int64_t wa, int64_t wb) {
    return tfloat_detail::word_sum<false>(wa, wb);
}
// tfloat_value_sub on words.
[[gnu::always_inline]] inline int64_t tfloat_word_sub(int64_t wa, int64_t wb) {
    return tfloat_detail::word_sum<true>(wa, wb);
}
