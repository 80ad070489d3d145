#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/tfloat.h"
#include "tests/core/core_fixture.h"

namespace {

Cube from_double(double x) {
    Cube c;
    tfloat_from_double(&c, x);
    return c;
}

TEST(CoreTFloat, FromDouble) {
    struct {
        double x;
        int32_t m, e;
    } cases[] = {
        {1.0, 129140163, -17},   {0.5, 193710243, -18},  // the exact half rounds toward zero, then normalises
        {2.0, 86093442, -16},    {1e10, 123456790, 4},
        {-1.0, -129140163, -17}, {193710244.0, 193710243, 0},  // scaled down once, rounded, normalised back up
        {3.0, 129140163, -16},
    };
    for (const auto& c : cases) {
        Cube f = from_double(c.x);
        EXPECT_EQ(tfloat_mantissa(&f), c.m) << c.x;
        EXPECT_EQ(tfloat_exponent(&f), c.e) << c.x;
        EXPECT_EQ(f.layer, 0);
        EXPECT_EQ(f.type, 2);
        EXPECT_EQ(f.kind, 0);
        EXPECT_NE(f.t[17], 0) << c.x;  // normal form
    }
}

TEST(CoreTFloat, RoundTripsExactValues) {
    for (double x : {1.0, 3.0, 9.0, -27.0, 1.0 / 3.0, 12345.0}) {
        Cube f = from_double(x);
        EXPECT_NEAR(tfloat_to_double(&f), x, std::fabs(x) * 1e-15) << x;
    }
    Cube one = from_double(1.0);
    EXPECT_EQ(tfloat_to_double(&one), 1.0);
}

TEST(CoreTFloat, EdgeEncodings) {
    Cube z;
    tfloat_new(&z, 0, 5);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(z.t[i], 0) << i;
    EXPECT_EQ(z.type, 2);

    Cube n = from_double(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(tfloat_mantissa(&n), 0);
    EXPECT_EQ(tfloat_exponent(&n), 1);
    EXPECT_TRUE(tfloat_is_nan(&n));
    EXPECT_FALSE(tfloat_is_inf(&n));

    struct {
        double x;
        int32_t m;
    } big[] = {
        {std::numeric_limits<double>::infinity(), 193710244},
        {-std::numeric_limits<double>::infinity(), -193710244},
        {1e300, 193710244},
        {-std::numeric_limits<double>::max(), -193710244},
    };
    for (const auto& b : big) {
        Cube f = from_double(b.x);
        EXPECT_EQ(tfloat_mantissa(&f), b.m) << b.x;
        EXPECT_EQ(tfloat_exponent(&f), 364) << b.x;
        EXPECT_TRUE(tfloat_is_inf(&f)) << b.x;
        EXPECT_FALSE(tfloat_is_nan(&f));
    }
    Cube zero = from_double(-0.0);
    EXPECT_TRUE(same_bytes(zero, from_double(0.0)));
    EXPECT_FALSE(tfloat_is_nan(&zero));
    // Too small for the format: scaling stops at E = -364 and rounds to zero.
    Cube tiny = from_double(1e-300);
    EXPECT_TRUE(same_bytes(tiny, zero));
}

TEST(CoreTFloat, Addition) {
    Cube one = from_double(1.0), two = from_double(2.0), zero, r;
    tfloat_new(&zero, 0, 0);
    Cube odd = one;
    odd.layer = -1;  // a copy is exact, tags included
    tfloat_add(&r, &odd, &zero);
    EXPECT_TRUE(same_bytes(r, odd));
    tfloat_add(&r, &zero, &odd);
    EXPECT_TRUE(same_bytes(r, odd));

    Cube tiny;
    tfloat_new(&tiny, 1, -18);  // 3^-18, normalised to 3^17 * 3^-35
    tfloat_add(&r, &one, &tiny);
    EXPECT_TRUE(same_bytes(r, one));

    tfloat_add(&r, &one, &two);
    EXPECT_EQ(tfloat_to_double(&r), 3.0);
    Cube three = from_double(3.0);
    EXPECT_TRUE(same_bytes(r, three));

    // A carry out of the top trit shifts the sum down: (3^18-1)/2 + itself.
    Cube m, s;
    tfloat_new(&m, 193710244, 0);
    tfloat_add(&s, &m, &m);
    EXPECT_EQ(tfloat_mantissa(&s), 129140163);
    EXPECT_EQ(tfloat_exponent(&s), 1);
    EXPECT_EQ(tfloat_to_double(&s), 2.0 * 193710244 + 1);  // its lowest trit, -1, dropped
    Cube neg_one = from_double(-1.0);
    tfloat_add(&r, &one, &neg_one);
    EXPECT_TRUE(same_bytes(r, zero));
}

TEST(CoreTFloat, Multiplication) {
    Cube two = from_double(2.0), three = from_double(3.0), r;
    tfloat_mul(&r, &two, &three);
    EXPECT_EQ(tfloat_to_double(&r), 6.0);
    Cube half = from_double(0.5);
    tfloat_mul(&r, &half, &two);
    EXPECT_NEAR(tfloat_to_double(&r), 1.0, 1e-8);

    // Exponents that sum past 364 wrap modulo 729 without a report.
    Cube a, b;
    tfloat_new(&a, 129140163, 300);
    tfloat_new(&b, 129140163, 100);
    tfloat_mul(&r, &a, &b);
    // 3^17 * 3^17 = 3^34: top position 34 gives exponent 300 + 100 + 17 = 417 -> 417 - 729.
    EXPECT_EQ(tfloat_mantissa(&r), 129140163);
    EXPECT_EQ(tfloat_exponent(&r), 417 - 729);
    Cube zero;
    tfloat_new(&zero, 0, 0);
    tfloat_mul(&r, &a, &zero);
    EXPECT_TRUE(same_bytes(r, zero));
}

// A cube loaded from memory may hold any byte in its trits; the mantissa and
// exponent read each as the signed number it is and wrap in 32 bits, as the
// integer reading does, rather than overflow.
TEST(CoreTFloat, MantissaOfAnyTritBytesWrapsIn32Bits) {
    struct Row {
        const char* name;
        int8_t t[24];
    };
    const Row rows[] = {
        {"all 127", {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                     127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127}},
        {"all -128", {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                      -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128}},
        // A product of floats with odd trit bytes, as a random program made it.
        {"product of odd bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, -1, 1, -41, 4, -3, 46, 1, -1, -1, 0, 0, 0}},
        {"top trits alone", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, -100, 0, 0, 0, 0, 0, 0}},
    };
    auto wrapped = [](const int8_t* t, int n) {
        int64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v * 3 + t[i];
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    };
    for (const Row& row : rows) {
        Cube f{};
        std::memcpy(f.t, row.t, sizeof row.t);
        f.type = 2;
        const int32_t m = wrapped(row.t, 18), e = wrapped(row.t + 18, 6);
        EXPECT_EQ(tfloat_mantissa(&f), m) << row.name;
        EXPECT_EQ(tfloat_exponent(&f), e) << row.name;
    }
}

TEST(CoreTFloat, MantissaShift) {
    int8_t m[18];
    for (int i = 0; i < 18; ++i) m[i] = static_cast<int8_t>(i % 3 - 1);
    int8_t before[18];
    std::memcpy(before, m, sizeof m);
    mant_shift_down(m, 0);
    EXPECT_EQ(std::memcmp(m, before, 18), 0);
    mant_shift_down(m, -5);
    EXPECT_EQ(std::memcmp(m, before, 18), 0);
    mant_shift_down(m, 2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], before[i + 2]);
    EXPECT_EQ(m[16], 0);
    EXPECT_EQ(m[17], 0);
    mant_shift_down(m, 18);
    for (int8_t t : m) EXPECT_EQ(t, 0);
}

}  // namespace
