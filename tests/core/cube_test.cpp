/*
 * Checks the 24-trit balanced-ternary cube operations (conversion, negation, arithmetic modulo
 * 3^24, full-width product, balanced division and trit-level rules) and the seeded random
 * generator. Two readings of a cube are compared throughout: cube_to_int wraps to 32 bits, while
 * exact_value gives the whole number, so a test picks the one whose range it is about. Randomised
 * tests draw from a std::mt19937 seeded through TestSeed and compare results with plain 64-bit or
 * 128-bit arithmetic, or with a routine that an earlier test has compared that way.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/cube.h"
#include "core/rng.h"
#include "tests/core/core_fixture.h"
#include "tests/support/test_seed.h"

namespace {

TEST(CoreCube, IntRoundTripAndWrapOfWideCubes) {
    // 24 trits reach ±141214768240, so a 32-bit integer fits without loss and both readings must
    // return v. 364 is the largest value six trits hold (1+3+9+27+81+243), and -365 is the first
    // negative one that needs a seventh.
    for (int32_t v : {INT32_MIN, INT32_MAX, 0, 1, -1, 364, -365, 2147000000, 141214768}) {
        Cube c = make_int(v);
        EXPECT_EQ(cube_to_int(&c), v) << v;
        EXPECT_EQ(exact_value(c), v) << v;
        EXPECT_EQ(c.layer, 0);
        EXPECT_EQ(c.type, 1);
        EXPECT_EQ(c.kind, 1);
    }
    Cube all_plus{};
    for (auto& t : all_plus.t) t = 1;
    // (3^24 - 1) / 2 = 141214768240 wraps to -519152528 in 32 bits.
    EXPECT_EQ(cube_to_int(&all_plus), -519152528);
    // Trit bytes holding other small numbers are read as signed bytes.
    Cube odd{};
    // Neither byte is clamped to a trit: the sum is -2*1 + 5*3 = 13.
    odd.t[0] = -2;
    odd.t[1] = 5;
    EXPECT_EQ(cube_to_int(&odd), -2 + 15);
}

TEST(CoreCube, CellReferenceKeepsItsTagsThroughNegation) {
    Cube ref, neg;
    cell_to_cube(&ref, 123456);
    EXPECT_EQ(ref.type, -1);
    EXPECT_EQ(cube_to_int(&ref), 123456);
    cube_neg(&neg, &ref);
    EXPECT_EQ(cube_to_int(&neg), -123456);
    EXPECT_EQ(neg.type, -1);
    EXPECT_EQ(neg.kind, 1);
}

TEST(CoreCube, AddSubMulFollowIntegersModulo3Pow24) {
    const TestSeed seed(7);
    std::mt19937 rng(seed.value);
    const __int128 mod = 282429536481;  // 3^24
    // Reduces to the symmetric range ±141214768240. The C++ remainder keeps the sign of v and lies
    // within ±(mod - 1), so one correction is enough: 141214768241 becomes -141214768240. Products
    // reach about 2e22, beyond 64 bits, hence the __int128 argument.
    auto balanced = [&](__int128 v) {
        v %= mod;
        if (v > mod / 2) v -= mod;
        if (v < -mod / 2) v += mod;
        return static_cast<int64_t>(v);
    };
    for (int n = 0; n < 300; ++n) {
        Cube a = random_cube(rng), b = random_cube(rng), r;
        a.type = -1;  // results are integers whatever the operands were
        b.type = 2;
        cube_add(&r, &a, &b);
        EXPECT_EQ(exact_value(r), balanced(static_cast<__int128>(exact_value(a)) + exact_value(b)));
        EXPECT_EQ(r.type, 1);
        cube_sub(&r, &a, &b);
        EXPECT_EQ(exact_value(r), balanced(static_cast<__int128>(exact_value(a)) - exact_value(b)));
        cube_mul(&r, &a, &b);
        EXPECT_EQ(exact_value(r), balanced(static_cast<__int128>(exact_value(a)) * exact_value(b)));
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(r.kind, 1);
        // Aliasing the result with an operand.
        Cube x = a;
        // r still holds a * b from the call above, so writing trits into x before both operands
        // are fully read would show up as a byte difference.
        cube_mul(&x, &x, &b);
        EXPECT_TRUE(same_bytes(x, r));
    }
    Cube zero{}, a = make_int(12345), r;
    a.type = -1;
    // A zero product must match a fresh integer zero byte for byte, so a's type of -1 must not
    // leak into the result.
    cube_mul(&r, &a, &zero);
    EXPECT_TRUE(same_bytes(r, make_int(0)));
}

TEST(CoreCube, AddOfAllPlusOnesDropsTheCarry) {
    Cube ones{}, r;
    for (auto& t : ones.t) t = 1;
    ones.type = 2;
    // The lowest trit is 1+1 = 2, written as -1 with carry 1. Each higher trit is then 1+1+1 = 3,
    // written as 0 with carry 1, and the last carry, worth 3^24, is lost.
    cube_add(&r, &ones, &ones);
    // 2 * ((3^24 - 1) / 2) = 3^24 - 1 ≡ -1 (mod 3^24).
    EXPECT_EQ(exact_value(r), -1);
    EXPECT_EQ(r.layer, 0);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.kind, 1);
}

TEST(CoreCube, WideProductIsExact) {
    const TestSeed seed(11);
    std::mt19937 rng(seed.value);
    const __int128 pow24 = 282429536481;
    for (int n = 0; n < 300; ++n) {
        Cube a = random_cube(rng), b = random_cube(rng), lo, hi;
        a.layer = 0;
        a.type = -1;
        a.kind = -2;
        // The product is split as lo + 3^24 * hi. The tags expected on the halves below are the
        // ones just set on a, unlike cube_mul, whose result is always tagged as an integer.
        wide_mul(&lo, &hi, &a, &b);
        const __int128 want = static_cast<__int128>(exact_value(a)) * exact_value(b);
        EXPECT_TRUE(static_cast<__int128>(exact_value(lo)) + pow24 * exact_value(hi) == want);
        EXPECT_EQ(lo.type, -1);
        EXPECT_EQ(hi.type, -1);
        EXPECT_EQ(hi.kind, -2);
    }
    // The largest magnitudes: all +1 times all -1.
    Cube p{}, m{}, lo, hi;
    for (int i = 0; i < 24; ++i) {
        p.t[i] = 1;
        m.t[i] = -1;
    }
    // With proper trits the only split of this product is hi = -70607384120 and lo = 70607384120,
    // so the halves have opposite signs.
    wide_mul(&lo, &hi, &p, &m);
    EXPECT_TRUE(static_cast<__int128>(exact_value(lo)) + pow24 * exact_value(hi) ==
                -static_cast<__int128>(exact_value(p)) * exact_value(p));
}

// One division, a = q * b + r, with q wrapped to 32 bits. It serves both as a table row and as the
// reference function's result.
struct DivCase {
    int32_t a, b, q, r;
};

TEST(CoreCube, DivmodGivesBalancedRemainders) {
    // The remainder satisfies 2|r| <= |b|, and an exact half keeps the truncated quotient. 8/3
    // truncates to 2 remainder 2, and 4 > 3 moves it to 3 remainder -1; 7/2 has 2*1 = 2, not above
    // 2, so it stays at 3 remainder 1.
    const DivCase cases[] = {
        {7, 2, 3, 1},
        {8, 3, 3, -1},
        {-8, 3, -3, 1},
        {-7, 2, -3, -1},
        {5, -3, -2, -1},
        {6, 3, 2, 0},
        {0, 5, 0, 0},
        {-9, -4, 2, -1},
        // Doubling |r| must not wrap: 1.5e9 is more than half of 2e9.
        {1500000000, 2000000000, 1, -500000000},
        {-1500000000, 2000000000, -1, 500000000},
        {INT32_MAX, INT32_MIN, -1, -1},
        // The quotient 2^31 does not fit: it wraps to -2^31, remainder 0.
        {INT32_MIN, -1, INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        Cube a = make_int(c.a), b = make_int(c.b), q, r;
        cube_divmod(&a, &b, &q, &r);
        EXPECT_EQ(cube_to_int(&q), c.q) << c.a << " / " << c.b;
        EXPECT_EQ(cube_to_int(&r), c.r) << c.a << " / " << c.b;
        EXPECT_EQ(q.type, 1);
        EXPECT_EQ(r.type, 1);
    }
}

// The rule written the plain way, in 64 bits throughout: the reference for
// balanced_divide's 32-bit division.
DivCase divide_in_64_bits(int32_t a, int32_t b) {
    // Widening comes before the division because INT32_MIN / -1 overflows in 32 bits; for the same
    // reason ab can hold 2^31.
    int64_t q = static_cast<int64_t>(a) / b, r = static_cast<int64_t>(a) % b;
    const int64_t ab = b < 0 ? -static_cast<int64_t>(b) : b, sb = b < 0 ? -1 : 1;
    if (2 * (r < 0 ? -r : r) > ab) {
        // Moving r by |b| moves q by the sign of b, which keeps a = q * b + r. For 5 / -3,
        // truncation gives q = -1, r = 2; then r becomes -1 and q becomes -2.
        if (r > 0) {
            r -= ab;
            q += sb;
        } else {
            r += ab;
            q -= sb;
        }
    }
    // Only q can leave the 32-bit range, when it is 2^31, and going through uint32_t wraps it to
    // INT32_MIN. |r| is at most 2^30 here.
    return {a, b, static_cast<int32_t>(static_cast<uint32_t>(q)), static_cast<int32_t>(r)};
}

TEST(CoreCube, BalancedDivideAgreesWithTheRuleIn64Bits) {
    // The values around 2^30 sit where doubling a remainder reaches the 32-bit sign bit.
    std::vector<int32_t> values = {
        INT32_MIN, INT32_MIN + 1, -2000000000, -1073741824, -1073741823,   -7,       -3, -2, -1, 1, 2, 3,
        7,         1073741823,    1073741824,  2000000000,  INT32_MAX - 1, INT32_MAX};
    const TestSeed seed(7);
    std::mt19937 gen(seed.value);
    for (int i = 0; i < 60; ++i) values.push_back(static_cast<int32_t>(gen()));
    // The cast precedes the subtraction, giving -20 to 20 rather than a wrapped unsigned number.
    // Small operands make exact divisions and ties frequent, and can yield the zero skipped below.
    for (int i = 0; i < 20; ++i) values.push_back(static_cast<int32_t>(gen() % 41) - 20);
    for (int32_t a : values) {
        for (int32_t b : values) {
            if (b == 0) continue;
            const BalancedDivision got = balanced_divide(a, b);
            const DivCase want = divide_in_64_bits(a, b);
            ASSERT_EQ(got.quotient, want.q) << a << " / " << b;
            ASSERT_EQ(got.remainder, want.r) << a << " / " << b;
        }
    }
}

TEST(CoreCube, DivisionByAReciprocalAgreesWithTheDivision) {
    // Divisors at the edges of the reciprocal's reach (powers of two, their
    // neighbours, the widest magnitudes), dividends at the edges of 32 bits.
    std::vector<int32_t> divisors = {
        INT32_MIN, INT32_MIN + 1, -1000000007, -65536,  -10,           -3,       -2, -1, 1, 2, 3, 7, 10, 641,
        65521,     65536,         65537,       1 << 30, (1 << 30) + 1, INT32_MAX};
    std::vector<int32_t> dividends = {INT32_MIN, INT32_MIN + 1, -1073741825, -65537,     -5,       -1, 0, 1,
                                      5,         65535,         65536,       2147483646, INT32_MAX};
    const TestSeed seed(11);
    std::mt19937 gen(seed.value);
    for (int i = 0; i < 40; ++i) divisors.push_back(static_cast<int32_t>(gen()));
    for (int i = 0; i < 200; ++i) dividends.push_back(static_cast<int32_t>(gen()));
    for (int32_t a = -40; a <= 40; ++a) dividends.push_back(a);
    for (int32_t b : divisors) {
        if (b == 0) continue;
        // Subtracting in unsigned arithmetic gives 2^31 for INT32_MIN, where negating the signed
        // value would overflow.
        const uint32_t m = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
        // The reciprocal depends only on the magnitude and is reused for every dividend; the sign
        // reaches balanced_divide_by through b.
        const uint64_t magic = divisor_magic(m);
        for (int32_t a : dividends) {
            const BalancedDivision want = balanced_divide(a, b);
            const BalancedDivision got = balanced_divide_by(a, b, magic);
            ASSERT_EQ(got.quotient, want.quotient) << a << " / " << b;
            ASSERT_EQ(got.remainder, want.remainder) << a << " / " << b;
        }
    }
}

TEST(CoreCube, DivmodByZeroReturnsTheDividendBytes) {
    // Distinctive tags make the remainder check below cover the whole cube, not just its trits.
    Cube a = make_int(-4242);
    a.layer = -1;
    a.type = 2;
    a.kind = -2;
    Cube zero_trits{};
    zero_trits.type = -1;
    // A non-zero cube whose 32-bit value wraps to 0: 2^32 in balanced ternary.
    Cube wraps_to_zero{};
    int64_t v = 4294967296LL;
    // A digit of 2 is stored as -1 and carries one into the rest. 4294967296 gives 1, then
    // 1431655765 gives 1, then 477218588 leaves 2, stored as -1, with 159072862 + 1 to continue.
    for (int i = 0; i < 24 && v != 0; ++i) {
        int64_t r = v % 3;
        v /= 3;
        if (r == 2) {
            r = -1;
            ++v;
        }
        wraps_to_zero.t[i] = static_cast<int8_t>(r);
    }
    // These two preconditions make the case meaningful: the division must treat the divisor as
    // zero by its 32-bit value even though some trits are set.
    ASSERT_EQ(cube_to_int(&wraps_to_zero), 0);
    ASSERT_NE(exact_value(wraps_to_zero), 0);
    for (const Cube& b : {zero_trits, wraps_to_zero}) {
        Cube q, r;
        cube_divmod(&a, &b, &q, &r);
        EXPECT_TRUE(same_bytes(q, make_int(0)));
        EXPECT_TRUE(same_bytes(r, a));
    }
}

TEST(CoreCube, DigitRules) {
    int8_t d[6];
    // Six trits wrap modulo 729, so 365 becomes 365 - 729 = -364, which is -1 in every place.
    digit729_encode(365, d);
    for (int8_t t : d) EXPECT_EQ(t, -1);
    digit729_encode(-1, d);
    EXPECT_EQ(d[0], -1);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(d[i], 0);

    int8_t t[8];
    // The 9s act as markers: only the four bytes from index 2 may change, so the ones on either
    // side must survive.
    std::memset(t, 9, sizeof t);
    int_to_trits_at(5, t, 2, 4);  // 5 = -1 - 1*3 + 1*9
    const int8_t want[8] = {9, 9, -1, -1, 1, 0, 9, 9};
    EXPECT_EQ(std::memcmp(t, want, sizeof t), 0);
    int_to_trits_at(100, t, 0, 2);  // higher digits are lost: 100 = 1 + 0*3 + 2*9 + ...
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], 0);
}

TEST(CoreCube, TritXorAndPhaseExtract) {
    Cube a{}, b{}, r;
    const int8_t at[6] = {1, 1, -1, 0, -1, 1}, bt[6] = {1, -1, -1, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        a.t[i] = at[i];
        b.t[i] = bt[i];
    }
    trit_xor(&r, &a, &b);
    // Each result is the product of the two trits: equal non-zero trits give 1, opposite ones -1,
    // and a zero on either side gives 0.
    const int8_t xr[6] = {1, -1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.t[i], xr[i]) << i;
    EXPECT_EQ(r.type, 1);

    struct {
        int p;
        int8_t want[6];
    } phases[] = {
        {1, {1, 1, -1, 0, -1, 1}},
        {-1, {-1, -1, 1, 0, 1, -1}},
        {0, {0, 0, 0, 1, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0}},
    };
    // p = 1 copies the trits, p = -1 negates them, p = 0 marks the zeros with 1 and p = 2 clears
    // everything. r is reused, so the p = 2 case also shows that marks left by p = 0 are
    // overwritten.
    for (const auto& ph : phases) {
        phase_extract(&r, &a, ph.p);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.t[i], ph.want[i]) << "p=" << ph.p << " i=" << i;
        // Zero trits of a above 5 are marked only for p = 0.
        EXPECT_EQ(r.t[10], ph.p == 0 ? 1 : 0);
    }
}

TEST(CoreRng, SeededSequenceIsFixed) {
    vantel_srand(1);
    EXPECT_EQ(vantel_rand(), 41);
    EXPECT_EQ(vantel_rand(), 18467);
    EXPECT_EQ(vantel_rand(), 6334);
    // The generator keeps its state between calls, so seeding again must restart the sequence from
    // its first value.
    vantel_srand(1);
    EXPECT_EQ(vantel_rand(), 41);
}

}  // namespace
