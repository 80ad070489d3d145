// The binary TFloat against the trit routines of tfloat.h, which define it:
// hand-worked cases, then broad random operands with the edges weighted in
// (zeros, NaN and infinity patterns, mantissa and exponent limits, forms
// that are not normalised, odd tags).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/tfloat.h"
#include "core/tfloat_value.h"
#include "tests/core/core_fixture.h"
#include "tests/support/test_seed.h"

namespace {

constexpr int32_t MAX = TFLOAT_MANT_MAX;
constexpr int32_t LOW = 64570082;  // the least normalised magnitude

Cube cube_of(TFloatValue f) {
    Cube c;
    tfloat_value_write(&c, f);
    return c;
}

TFloatValue value_of(const Cube& c) {
    TFloatValue f{};
    EXPECT_TRUE(tfloat_value_read(&c, &f));
    return f;
}

std::string show(TFloatValue f) {
    return "(" + std::to_string(f.mant) + ", " + std::to_string(f.exp) + ", layer " + std::to_string(f.layer) +
           ", kind " + std::to_string(f.kind) + ")";
}

// The trit routines' answers.
Cube ref_add(TFloatValue a, TFloatValue b) {
    Cube x = cube_of(a), y = cube_of(b), r;
    return *tfloat_add(&r, &x, &y);
}
Cube ref_sub(TFloatValue a, TFloatValue b) {
    Cube x = cube_of(a), y = cube_of(b), r;
    for (int i = 0; i < TFLOAT_MANT_TRITS; ++i) y.t[i] = static_cast<int8_t>(-y.t[i]);
    return *tfloat_add(&r, &x, &y);
}
Cube ref_mul(TFloatValue a, TFloatValue b) {
    Cube x = cube_of(a), y = cube_of(b), r;
    return *tfloat_mul(&r, &x, &y);
}
double reading(TFloatValue f) {
    Cube c = cube_of(f);
    return tfloat_to_double(&c);
}
Cube ref_div(TFloatValue a, TFloatValue b) {
    Cube r;
    return *tfloat_from_double(&r, reading(a) / reading(b));
}
int ref_compare(TFloatValue a, TFloatValue b) {
    const double x = reading(a), y = reading(b);
    return (x > y) - (x < y);
}
// An integer promoted into a float sum or product.
Cube ref_from_int(int32_t v) {
    Cube r;
    if (v >= -MAX && v <= MAX) return *tfloat_new(&r, v, 0);
    return *tfloat_from_double(&r, static_cast<double>(v));
}
// TOFLT on trits: the top 18 trits from the highest non-zero one down, the
// exponent counting the trits dropped, normalised; tags other than the type kept.
Cube ref_of_integer(const Cube& c) {
    int d = 0;
    for (int i = 23; i >= 0; --i)
        if (c.t[i] != 0) {
            d = i;
            break;
        }
    Cube f = c;
    if (d > 17) {
        for (int i = 0; i < 18; ++i) f.t[i] = c.t[i + d - 17];
        int_to_trits_at(d - 17, f.t, 18, 6);
    } else {
        for (int i = 18; i < 24; ++i) f.t[i] = 0;
    }
    f.type = 2;
    return *tfloat_normalize(&f);
}

TEST(CoreTFloatValue, ReadsAndWritesWholeCubes) {
    Cube one;
    tfloat_from_double(&one, 1.0);
    const TFloatValue f = value_of(one);
    EXPECT_EQ(f.mant, 129140163);
    EXPECT_EQ(f.exp, -17);
    EXPECT_TRUE(same_bytes(cube_of(f), one));

    // Any plain trits and tags go round; the type byte comes back as 2.
    const TestSeed seed(5);
    std::mt19937 rng(seed.value);
    for (int i = 0; i < 20000; ++i) {
        Cube c = random_cube(rng);
        c.layer = static_cast<int8_t>(rng() % 5) - 2;
        c.kind = static_cast<int8_t>(rng() % 5) - 2;
        c.type = 2;
        const TFloatValue v = value_of(c);
        EXPECT_EQ(v.mant, tfloat_mantissa(&c));
        EXPECT_EQ(v.exp, tfloat_exponent(&c));
        ASSERT_TRUE(same_bytes(cube_of(v), c)) << i;
    }
    // A trit byte other than -1, 0, 1 is not read; a cube that is a float by
    // its layer alone reads, but the form does not hold it (its type byte).
    Cube odd = one;
    odd.t[3] = 2;
    TFloatValue g;
    EXPECT_FALSE(tfloat_value_read(&odd, &g));
    EXPECT_FALSE(tfloat_value_holds(&odd, &g));
    EXPECT_TRUE(tfloat_value_holds(&one, &g));
    Cube marked = one;
    marked.layer = -1;
    marked.type = 1;
    EXPECT_TRUE(tfloat_value_read(&marked, &g));
    EXPECT_FALSE(tfloat_value_holds(&marked, &g));

    EXPECT_TRUE(tfloat_value_is_nan(TFloatValue{0, 1, 0, 0}));
    EXPECT_FALSE(tfloat_value_is_nan(TFloatValue{0, 0, 0, 0}));
    EXPECT_TRUE(tfloat_value_is_inf(TFloatValue{-MAX, 364, 0, 0}));
    EXPECT_FALSE(tfloat_value_is_inf(TFloatValue{MAX, 363, 0, 0}));
}

// Worked from the definitions: value = M * 3^E, normal form with trit 17
// non-zero, balanced truncation, exponents wrapping modulo 729.
TEST(CoreTFloatValue, HandWorkedCases) {
    const TFloatValue one{129140163, -17, 0, 0}, two{86093442, -16, 0, 0}, three{129140163, -16, 0, 0};
    const TFloatValue zero{0, 0, 0, 0}, nan{0, 1, 0, 0}, inf{MAX, 364, 0, 0};
    enum Op { ADD, SUB, MUL, DIV };
    struct Case {
        const char* what;
        Op op;
        TFloatValue a, b, want;
    } cases[] = {
        {"1 + 2 = 3", ADD, one, two, three},
        {"1 - 1 is the zero", SUB, one, one, zero},
        {"2 - 3 = -1", SUB, two, three, {-129140163, -17, 0, 0}},
        {"a zero operand hands the other back, form and tags", ADD, zero, {5, 7, -1, 3}, {5, 7, -1, 3}},
        {"NaN has mantissa 0, so it adds as a zero", ADD, one, nan, one},
        {"an operand 18 trits below is dropped", ADD, one, {1, -18, 0, 0}, one},
        {"17 trits below rounds into the last trit", ADD, one, {129140163, -34, 0, 0}, {129140164, -17, 0, 0}},
        // (3^18-1)/2 twice carries out of trit 17: 387420488 = 3 * 129140163 - 1, the -1 dropped.
        {"a carry shifts the sum down", ADD, {MAX, 0, 0, 0}, {MAX, 0, 0, 0}, {129140163, 1, 0, 0}},
        {"and its exponent wraps past 364", ADD, inf, inf, {129140163, -364, 0, 0}},
        {"2 * 3 = 6", MUL, two, three, {86093442, -15, 0, 0}},
        {"3^17 * 3^17 at exponents 300 and 100 wraps",
         MUL,
         {129140163, 300, 0, 0},
         {129140163, 100, 0, 0},
         {129140163, 417 - 729, 0, 0}},
        {"a zero product is the zero, tags cleared", MUL, {5, 7, -1, 3}, zero, zero},
        {"small mantissas: 5 * 7 = 35 normalised", MUL, {5, 0, 0, 0}, {7, 0, 0, 0}, {35 * 4782969, -14, 0, 0}},
        {"1 / 3 = 3^17 * 3^-18", DIV, one, three, {129140163, -18, 0, 0}},
        {"2 / 3 = 2 * 3^16 * 3^-17", DIV, two, three, {86093442, -17, 0, 0}},
        // 3.5 * 3^16 = 150663523.5: the exact half rounds toward zero.
        {"7 / 2 rounds its half toward zero", DIV, {7, 0, 0, 0}, two, {150663523, -16, 0, 0}},
        {"-7 / 2 likewise", DIV, {-7, 0, 0, 0}, two, {-150663523, -16, 0, 0}},
        {"0 / x is the zero", DIV, {0, 5, 2, 2}, three, zero},
        {"past the largest value saturates", DIV, inf, {129140163, -300, 0, 0}, inf},
        {"below the smallest scales to zero", DIV, {129140163, -364, 0, 0}, inf, zero},
    };
    for (const auto& c : cases) {
        TFloatValue got{};
        switch (c.op) {
            case ADD: got = tfloat_value_add(c.a, c.b); break;
            case SUB: got = tfloat_value_sub(c.a, c.b); break;
            case MUL: got = tfloat_value_mul(c.a, c.b); break;
            case DIV: got = tfloat_value_div(c.a, c.b); break;
        }
        EXPECT_TRUE(same_bytes(cube_of(got), cube_of(c.want))) << c.what << ": " << show(got);
    }

    // Integers joining a sum: 5 = 5 * 3^15 * 3^-15; past the mantissa they
    // are scaled by 3 and rounded to the nearest.
    struct {
        int32_t v;
        TFloatValue want;
    } ints[] = {
        {0, zero},
        {5, {71744535, -15, 0, 0}},
        {-1, {-129140163, -17, 0, 0}},
        {MAX, {MAX, 0, 0, 0}},
        {MAX + 1, {64570082, 1, 0, 0}},       // / 3 = 64570081.67
        {581130732, {193710243, 1, 0, 0}},    // / 9 = 64570081.33, then normalised up a trit
        {-581130731, {-193710244, 1, 0, 0}},  // / 3 = 193710243.67
        {INT32_MIN, {-79536431, 3, 0, 0}},    // / 27 = 79536431.41
    };
    for (const auto& c : ints) {
        Cube want = ref_from_int(c.v);
        EXPECT_TRUE(same_bytes(cube_of(tfloat_value_from_int(c.v)), want)) << c.v;
        EXPECT_TRUE(same_bytes(cube_of(c.want), want)) << c.v << " (the worked answer)";
    }

    // Comparisons read what tfloat_to_double reads.
    const TFloatValue almost_half{193710243, -18, 0, 0};  // a little under 1/2
    EXPECT_EQ(tfloat_value_compare(three, {3, 0, 0, 0}), 0);
    EXPECT_EQ(tfloat_value_compare(one, {1, 0, 0, 0}), 0);
    EXPECT_EQ(tfloat_value_compare(one, two), -1);
    EXPECT_EQ(tfloat_value_compare(almost_half, one), -1);
    EXPECT_EQ(tfloat_value_compare(nan, zero), 0);  // the NaN pattern reads as 0.0
    EXPECT_EQ(tfloat_value_compare({-MAX, 364, 0, 0}, {-5, 0, 0, 0}), -1);
}

// ---- random operands --------------------------------------------------------

struct Source {
    // Named in every failure while the source lives.
    const TestSeed seed;
    std::mt19937_64 rng;
    explicit Source(uint64_t fixed) : seed(fixed), rng(seed.value) {}
    int64_t in(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
    bool one_in(int n) { return in(1, n) == 1; }

    int16_t exponent() {
        switch (in(0, 5)) {
            case 0: return static_cast<int16_t>(in(-364, 364));
            case 1: return static_cast<int16_t>(in(0, 1) ? in(350, 364) : in(-364, -350));
            default: return static_cast<int16_t>(in(-25, 25));
        }
    }
    int32_t mantissa() {
        const int32_t sign = in(0, 1) ? 1 : -1;
        switch (in(0, 9)) {
            case 0: {
                const int32_t edges[] = {MAX, MAX - 1, LOW, LOW - 1, 1, 0, 129140163};
                return sign * edges[in(0, 6)];
            }
            case 1: return sign * static_cast<int32_t>(in(1, LOW - 1));  // not normalised
            case 2: return sign * static_cast<int32_t>(in(1, 1000));
            default: return sign * static_cast<int32_t>(in(LOW, MAX));
        }
    }
    TFloatValue value() {
        TFloatValue f{mantissa(), exponent(), 0, 0};
        if (one_in(20)) f = {0, 1, 0, 0};                        // NaN
        if (one_in(20)) f = {in(0, 1) ? MAX : -MAX, 364, 0, 0};  // infinity
        if (one_in(8)) {
            f.layer = static_cast<int8_t>(in(-2, 2));
            f.kind = static_cast<int8_t>(in(-2, 2));
        }
        return f;
    }
    // A second operand, often near the first in exponent so that sums meet.
    TFloatValue partner(TFloatValue a) {
        TFloatValue b = value();
        if (in(0, 1)) b.exp = static_cast<int16_t>(std::clamp<int64_t>(a.exp + in(-19, 19), -364, 364));
        return b;
    }
    // A number operand of DIV and the comparisons: a TFloat, or an integer v
    // with |v| <= (3^18 - 1)/2 as (v, 0).
    TFloatValue operand() {
        if (one_in(4)) {
            const int32_t v = static_cast<int32_t>(one_in(2) ? in(-1000, 1000) : in(-MAX, MAX));
            return {v, 0, 0, 0};
        }
        return value();
    }
};

TEST(CoreTFloatValue, SumsAndProductsMatchTheTritRoutines) {
    Source s(41);
    for (int i = 0; i < 100000; ++i) {
        const TFloatValue a = s.value(), b = s.partner(a);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_add(a, b)), ref_add(a, b))) << show(a) << " + " << show(b);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_sub(a, b)), ref_sub(a, b))) << show(a) << " - " << show(b);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_mul(a, b)), ref_mul(a, b))) << show(a) << " * " << show(b);
    }
}

// Sums and differences on words, which pass an operand's word through where
// the rule leaves that operand as it is, against the rules on values; odd
// tags, zeros and operands far apart in exponent come often.
TEST(CoreTFloatValue, SumsOnWordsMatchSumsOnValues) {
    Source s(44);
    for (int i = 0; i < 200000; ++i) {
        TFloatValue a = s.value(), b = s.partner(a);
        if (s.one_in(4)) {
            a.layer = static_cast<int8_t>(s.in(-128, 127));
            a.kind = static_cast<int8_t>(s.in(-128, 127));
        }
        if (s.one_in(4)) b.exp = static_cast<int16_t>(std::clamp<int64_t>(a.exp + (s.in(0, 1) ? 18 : -18), -364, 364));
        if (s.one_in(8)) b.mant = 0;
        const int64_t wa = tfloat_word(a), wb = tfloat_word(b);
        ASSERT_EQ(tfloat_of_word(wa).mant, a.mant);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_of_word(tfloat_word_add(wa, wb))), cube_of(tfloat_value_add(a, b))))
            << show(a) << " + " << show(b);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_of_word(tfloat_word_sub(wa, wb))), cube_of(tfloat_value_sub(a, b))))
            << show(a) << " - " << show(b);
        ASSERT_TRUE(same_bytes(cube_of(tfloat_of_word(tfloat_word_add(wb, wa))), cube_of(tfloat_value_add(b, a))))
            << show(b) << " + " << show(a);
    }
}

TEST(CoreTFloatValue, QuotientsAndOrderMatchTheDoubleRoad) {
    Source s(42);
    for (int i = 0; i < 100000; ++i) {
        const TFloatValue a = s.operand(), b = s.one_in(2) ? s.partner(a) : s.operand();
        ASSERT_EQ(tfloat_value_compare(a, b), ref_compare(a, b)) << show(a) << " <> " << show(b);
        ASSERT_EQ(tfloat_value_compare(a, a), 0) << show(a);
        if (b.mant == 0) continue;
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_div(a, b)), ref_div(a, b))) << show(a) << " / " << show(b);
    }
    // Equal values in different forms: the double reading of a form that is
    // not normalised may round differently, and the comparison follows it.
    for (int i = 0; i < 20000; ++i) {
        TFloatValue a{static_cast<int32_t>(s.in(1, 7174453)), s.exponent(), 0, 0};
        const TFloatValue b{a.mant * 27, static_cast<int16_t>(std::max(a.exp - 3, -364)), 0, 0};
        ASSERT_EQ(tfloat_value_compare(a, b), ref_compare(a, b)) << show(a) << " <> " << show(b);
    }
}

// The quotients the binary road decides closest to a rounding half, where an
// error of the double road would show first, with the exponents whose
// readings round most.
TEST(CoreTFloatValue, QuotientsNearAHalf) {
    Source s(43);
    int checked = 0;
    for (int i = 0; i < 2000000 && checked < 3000; ++i) {
        const int64_t ma = s.in(LOW, MAX), mb = s.in(LOW, MAX);
        // The fraction of ma * 3^t / mb at the t that scales it into range.
        uint64_t num = static_cast<uint64_t>(ma) * 129140163u;
        if (num / mb < static_cast<uint64_t>(LOW)) num *= 3;
        else if (num / mb > static_cast<uint64_t>(MAX) - 2) num /= 3;  // exact: 3^17 divides it
        const double f = static_cast<double>(num % mb) / static_cast<double>(mb);
        if (std::fabs(f - 0.5) > 1.0 / 1024) continue;
        ++checked;
        const auto e = [&] { return static_cast<int16_t>(s.in(0, 1) ? s.in(-364, -300) : s.in(300, 364)); };
        TFloatValue a{static_cast<int32_t>(s.in(0, 1) ? ma : -ma), e(), 0, 0};
        TFloatValue b{static_cast<int32_t>(mb), e(), 0, 0};
        if ((a.exp > 0) != (b.exp > 0)) b.exp = static_cast<int16_t>(-b.exp);  // keeps the quotient in range
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_div(a, b)), ref_div(a, b))) << show(a) << " / " << show(b);
    }
    EXPECT_GE(checked, 3000);
}

// Quotients whose ratio times 3^17 lies at the bounds of the scaled range
// (a half and three halves of 3^17), where an estimate a few roundings off
// may fall either side: dividends and divisors normal or not (an integer
// operand is not), of both signs.
TEST(CoreTFloatValue, QuotientsAtTheBoundsOfTheScaledRange) {
    Source s(47);
    for (int i = 0; i < 200000; ++i) {
        int64_t mb = s.in(LOW, MAX);
        const int64_t bound = s.in(0, 1) ? 64570082 : 193710243;
        // ma / mb * 3^17 = bound + j / mb near the bound, j a few either side.
        const __int128 want = static_cast<__int128>(bound) * mb + s.in(-3, 3);
        int64_t ma = static_cast<int64_t>(want / 129140163);
        ma += s.in(-1, 1);
        if (ma < 1 || ma > MAX) continue;
        // The same ratio with the dividend's or the divisor's low trits
        // dropped stands for an unnormalised form.
        int16_t ea = s.exponent(), eb = s.exponent();
        if (s.one_in(4) && ma % 27 == 0) {
            ma /= 27;
            ea = static_cast<int16_t>(std::min(ea + 3, 364));
        }
        if (s.one_in(4) && mb % 9 == 0) {
            mb /= 9;
            eb = static_cast<int16_t>(std::min(eb + 2, 364));
        }
        const TFloatValue a{static_cast<int32_t>(s.in(0, 1) ? ma : -ma), ea, 0, 0};
        const TFloatValue b{static_cast<int32_t>(s.in(0, 1) ? mb : -mb), eb, 0, 0};
        ASSERT_TRUE(same_bytes(cube_of(tfloat_value_div(a, b)), ref_div(a, b))) << show(a) << " / " << show(b);
    }
}

TEST(CoreTFloatValue, IntegersAsFloats) {
    Source s(44);
    // Around every boundary of the promotion's scaling, and at random.
    std::vector<int64_t> around = {0, MAX, 581130732, 1743392196, INT32_MAX, INT32_MIN};
    for (int i = 0; i < 60000; ++i) around.push_back(s.in(INT32_MIN, INT32_MAX));
    for (int64_t centre : around)
        for (int64_t d = -3; d <= 3; ++d) {
            for (int64_t sign : {1, -1}) {
                const int64_t v = sign * (centre + d);
                if (v < INT32_MIN || v > INT32_MAX) continue;
                const int32_t w = static_cast<int32_t>(v);
                ASSERT_TRUE(same_bytes(cube_of(tfloat_value_from_int(w)), ref_from_int(w))) << w;
            }
        }

    // TOFLT of integer cubes of any 24 trits, tags kept.
    const TestSeed seed(45);
    std::mt19937 rng(seed.value);
    for (int i = 0; i < 100000; ++i) {
        Cube c = random_cube(rng);
        const int top = static_cast<int>(rng() % 25);  // clear the trits above a random height
        for (int j = top; j < 24; ++j) c.t[j] = 0;
        c.layer = static_cast<int8_t>(rng() % 3) - 1;
        c.kind = static_cast<int8_t>(rng() % 3) - 1;
        const Cube got = cube_of(tfloat_value_of_integer(exact_value(c), c.layer, c.kind));
        ASSERT_TRUE(same_bytes(got, ref_of_integer(c))) << exact_value(c);
    }
}

// Dropping K trits by a reciprocal against dividing: at multiples of 3^K and
// the halves between them, where a reciprocal one short or long shows
// first, up to the magnitudes the operations reach (below 2^57) and, for
// the division alone, up to 2^63.
template <int K>
void check_drop(Source& s) {
    using namespace tfloat_detail;
    const int64_t d = static_cast<int64_t>(POW3.pow[K]), half = static_cast<int64_t>(POW3.half[K]);
    const int64_t top = int64_t{1} << 57;
    std::vector<int64_t> at = {0, 1, half, half + 1, d - 1, d, d + 1, top - 1, top / d * d, top / d * d + half};
    for (int i = 0; i < 2000; ++i) {
        const int64_t m = s.in(0, top / d) * d;
        at.push_back(m + s.in(-2, 2));
        at.push_back(m + half + s.in(-1, 1));
        at.push_back(s.in(0, top - 1));
    }
    for (int64_t c : at)
        for (int64_t x : {c, -c}) {
            if (x <= -top || x >= top) continue;
            const uint64_t m = static_cast<uint64_t>(x < 0 ? -x : x);
            const int64_t want = static_cast<int64_t>((m + static_cast<uint64_t>(half)) / static_cast<uint64_t>(d));
            ASSERT_EQ(drop_trits_by<K>(x), x < 0 ? -want : want) << "K " << K << " x " << x;
        }
    for (int i = 0; i < 2000; ++i) {
        const uint64_t n = static_cast<uint64_t>(s.in(0, INT64_MAX));
        for (uint64_t v : {n, n / static_cast<uint64_t>(d) * static_cast<uint64_t>(d) - 1,
                           n / static_cast<uint64_t>(d) * static_cast<uint64_t>(d)}) {
            if (v > static_cast<uint64_t>(INT64_MAX)) continue;  // below a multiple of 3^K: none
            ASSERT_EQ(div_pow3<K>(v), v / static_cast<uint64_t>(d)) << "K " << K << " n " << v;
        }
    }
}
template <int... K>
void check_drops(Source& s, std::integer_sequence<int, K...>) {
    (check_drop<K>(s), ...);
}

TEST(CoreTFloatValue, TritsDroppedByReciprocalsMatchDivision) {
    Source s(46);
    check_drops(s, std::make_integer_sequence<int, 19>{});
}

}  // namespace
