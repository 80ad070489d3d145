// The binary cube arithmetic against the trit-by-trit routines it replaced,
// which live on here as the reference: every result byte, tags included, must
// agree for plain cubes, for cubes at the edges of the 24-trit and 32-bit
// ranges, and for cubes holding trit bytes other than -1, 0 and 1 (a loaded
// program word may carry any byte).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/cube.h"
#include "core/cube_inline.h"
#include "tests/core/core_fixture.h"

#if defined(VANTEL_TEST_WITHOUT_SSSE3) && defined(__SSSE3__)
#error "this copy of the cube tests is meant for the SSE2 forms"
#endif
#if defined(VANTEL_TEST_WITH_SSSE3) && !defined(__SSSE3__)
#error "this copy of the cube tests is meant for the SSSE3 forms"
#endif
#if defined(VANTEL_CUBE_SCALAR) && (defined(VANTEL_CUBE_SSE2) || defined(VANTEL_CUBE_X86_64))
#error "this copy of the cube tests is meant for the scalar forms"
#endif
#if !defined(VANTEL_CUBE_SCALAR) && defined(__SSE2__) && !defined(VANTEL_CUBE_SSE2)
#error "the cube forms for this processor are not in use"
#endif

#if defined(VANTEL_TEST_WITH_SSSE3)
namespace {
// A build for plain x86-64 may run on a processor without SSSE3: this copy
// then has nothing it can check.
class NeedsSsse3 : public ::testing::Environment {
public:
    void SetUp() override {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "this processor has no SSSE3";
    }
};
const auto* const needs_ssse3 = ::testing::AddGlobalTestEnvironment(new NeedsSsse3);
}  // namespace
#endif

namespace {

// ---- the reference: carries walked one trit at a time -------------------

constexpr uint32_t kPow3Mod32[24] = {
    1u,          3u,          9u,          27u,         81u,         243u,
    729u,        2187u,       6561u,       19683u,      59049u,      177147u,
    531441u,     1594323u,    4782969u,    14348907u,   43046721u,   129140163u,
    387420489u,  1162261467u, 3486784401u, 1870418611u, 1316288537u, 3948865611u};

int32_t ref_to_int(const Cube* c) {
    uint32_t sum = 0;
    for (int i = 0; i < 24; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(c->t[i])) * kPow3Mod32[i];
    return static_cast<int32_t>(sum);
}

void ref_int_tags(Cube* c) {
    c->layer = 0;
    c->type = 1;
    c->kind = 1;
}

Cube* ref_from_int(Cube* out, int32_t v) {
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
    ref_int_tags(out);
    return out;
}

Cube* ref_add(Cube* out, const Cube* a, const Cube* b) {
    int c = 0;
    for (int i = 0; i < 24; ++i) {
        int s = a->t[i] + b->t[i] + c;
        if (s >= 2) { s -= 3; c = 1; }
        else if (s <= -2) { s += 3; c = -1; }
        else c = 0;
        out->t[i] = static_cast<int8_t>(s);
    }
    ref_int_tags(out);
    return out;
}

Cube* ref_neg(Cube* out, const Cube* a) {
    for (int i = 0; i < 24; ++i) out->t[i] = static_cast<int8_t>(-a->t[i]);
    out->layer = a->layer;
    out->type = a->type;
    out->kind = a->kind;
    return out;
}

Cube* ref_sub(Cube* out, const Cube* a, const Cube* b) {
    Cube nb;
    ref_neg(&nb, b);
    return ref_add(out, a, &nb);
}

Cube* ref_mul(Cube* out, const Cube* a, const Cube* b) {
    const Cube ca = *a, cb = *b;
    Cube acc;
    ref_from_int(&acc, 0);
    for (int j = 0; j < 24; ++j) {
        if (cb.t[j] == 0) continue;
        Cube shifted;
        for (int i = 0; i < 24; ++i)
            shifted.t[i] = i < j ? 0 : static_cast<int8_t>(ca.t[i - j] * cb.t[j]);
        ref_add(&acc, &acc, &shifted);
    }
    *out = acc;
    return out;
}

// The fast road add and sub took before their sums were carried in general
// registers: column sums of 8-trit chunks and a trit table (SSE2, SSSE3), or
// the values of both cubes and back (other processors); the column rules for
// other bytes.
template <bool Sub>
Cube* chunk_table_add(Cube* out, const Cube* a, const Cube* b) {
#if defined(VANTEL_CUBE_SSE2)
    if (cube_detail::plain_columns<Sub>(out, a, b)) return out;
#else
    int64_t x = 0, y = 0;
    if (cube_inline::cube_plain_value(a, &x) && cube_inline::cube_plain_value(b, &y)) return cube_from_value(out, cube_wrap_sum(Sub ? x - y : x + y));
#endif
    return Sub ? cube_detail::sub_by_columns(out, a, b) : cube_detail::add_by_columns(out, a, b);
}

// ---- comparison helpers ---------------------------------------------------

// Trits of an exact value in the balanced 24-trit range, tags given.
Cube cube_of_value(int64_t v, int8_t layer = 0, int8_t type = 1, int8_t kind = 1) {
    Cube c{};
    for (int i = 0; i < 24 && v != 0; ++i) {
        int64_t r = v % 3;
        v /= 3;
        if (r == 2) { r = -1; ++v; }
        else if (r == -2) { r = 1; --v; }
        c.t[i] = static_cast<int8_t>(r);
    }
    c.layer = layer;
    c.type = type;
    c.kind = kind;
    return c;
}

// Garbage in the result before each call, so that a routine leaving a byte
// unwritten shows.
Cube poisoned() {
    Cube c;
    std::memset(&c, 0x5A, sizeof c);
    return c;
}

// Runs every binary routine on (a, b) and on the aliased forms, and compares
// all 27 bytes with the reference. Returns the number of mismatches.
int mismatches(const Cube& a, const Cube& b) {
    int bad = 0;
    auto check = [&](const char* what, const Cube& got, const Cube& want) {
        if (!same_bytes(got, want)) {
            ++bad;
            if (bad <= 5) ADD_FAILURE() << what << " differs for a=" << exact_value(a) << " b=" << exact_value(b);
        }
    };
    using Op = Cube* (*)(Cube*, const Cube*, const Cube*);
    const struct { const char* name; Op fast, ref; } ops[] = {
        // Lambdas, so that this file's own inlined forms run (it is built
        // once more without SSSE3) rather than some other file's copy.
        {"add", [](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_add(o, x, y); }, ref_add},
        {"sub", [](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_sub(o, x, y); }, ref_sub},
        {"mul", [](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_mul(o, x, y); }, ref_mul},
        {"add against the chunk tables", [](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_add(o, x, y); },
         chunk_table_add<false>},
        {"sub against the chunk tables", [](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_sub(o, x, y); },
         chunk_table_add<true>}};
    for (const auto& op : ops) {
        Cube want = poisoned(), got = poisoned();
        op.ref(&want, &a, &b);
        op.fast(&got, &a, &b);
        check(op.name, got, want);
        Cube left = a;  // result over the left operand, as the in-place stack paths use it
        op.fast(&left, &left, &b);
        check(op.name, left, want);
        Cube right = b;
        op.fast(&right, &a, &right);
        check(op.name, right, want);
    }
    Cube want = poisoned(), got = poisoned();
    ref_neg(&want, &a);
    cube_inline::cube_neg(&got, &a);
    check("neg", got, want);
    if (cube_inline::cube_to_int(&a) != ref_to_int(&a)) {
        ++bad;
        ADD_FAILURE() << "to_int differs for a=" << exact_value(a);
    }
    return bad;
}

constexpr int64_t kMax = 141214768240;  // (3^24 - 1) / 2

// Values where carries and the two wraps (3^24 and 2^32) meet.
std::vector<int64_t> edge_values() {
    std::vector<int64_t> v;
    const int64_t centres[] = {0, kMax, -kMax, 2147483648LL, -2147483648LL, 4294967296LL, -4294967296LL,
                               kMax / 2, -kMax / 2, 2147000000LL, 21523360LL, -21523360LL};
    for (int64_t c : centres)
        for (int64_t d = -4; d <= 4; ++d)
            if (c + d >= -kMax && c + d <= kMax) v.push_back(c + d);
    return v;
}

TEST(CoreCubeBinary, EveryChunkAtEveryPlace) {
    // Each of the 729 six-trit patterns in each of the four chunk places,
    // against partners that carry into, borrow from and multiply across it.
    const Cube partners[] = {cube_of_value(0),        cube_of_value(1),         cube_of_value(-1),
                             cube_of_value(364),      cube_of_value(-365),      cube_of_value(kMax),
                             cube_of_value(-kMax),    cube_of_value(531441),    cube_of_value(-282429536)};
    int bad = 0;
    for (int place = 0; place < 4; ++place) {
        for (int k = 0; k < 729; ++k) {
            Cube a{};
            int v = k;
            for (int i = 0; i < 6; ++i) {
                a.t[place * 6 + i] = static_cast<int8_t>(v % 3 - 1);
                v /= 3;
            }
            a.type = 1;
            a.kind = 1;
            int64_t value = 0;
            ASSERT_TRUE(cube_inline::cube_plain_value(&a, &value));
            EXPECT_EQ(value, exact_value(a));
            for (const Cube& b : partners) bad += mismatches(a, b) + mismatches(b, a);
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, EdgesOfBothRanges) {
    const std::vector<int64_t> values = edge_values();
    int bad = 0;
    for (int64_t x : values)
        for (int64_t y : values) bad += mismatches(cube_of_value(x), cube_of_value(y));
    EXPECT_EQ(bad, 0);
    // Every int32 near the edges builds the reference bytes.
    for (int64_t c : {0LL, 2147483647LL, -2147483648LL, 2147000000LL, 364LL, -364LL})
        for (int64_t d = -40; d <= 40; ++d) {
            const int64_t w = c + d;
            if (w < INT32_MIN || w > INT32_MAX) continue;
            Cube want = poisoned(), got = poisoned();
            ref_from_int(&want, static_cast<int32_t>(w));
            int_to_cube(&got, static_cast<int32_t>(w));
            EXPECT_TRUE(same_bytes(got, want)) << w;
        }
}

TEST(CoreCubeBinary, ValuesAndProductsWriteTheirTrits) {
    // cube_from_value over the whole balanced range, and cube_from_product
    // over products of two int32 values (|p| <= 2^62), whose residues modulo
    // 3^24 the VM's MUL writes. The reference reduces in 128 bits.
    auto residue = [](int64_t p) {
        __int128 r = static_cast<__int128>(p) % CUBE_MOD;
        if (r > kMax) r -= CUBE_MOD;
        if (r < -kMax) r += CUBE_MOD;
        return static_cast<int64_t>(r);
    };
    int bad = 0;
    for (int64_t v : edge_values()) {
        Cube got = poisoned();
        cube_from_value(&got, v);
        if (!same_bytes(got, cube_of_value(v))) {
            if (++bad <= 5) ADD_FAILURE() << "value " << v;
        }
    }
    constexpr int64_t kTop = int64_t{1} << 62;
    std::vector<int64_t> products = {0, 1, -1, kTop, -kTop, kTop - 1, -kTop + 1, kMax, -kMax, kMax + 1, -kMax - 1,
                                     int64_t{INT32_MIN} * INT32_MAX, int64_t{INT32_MAX} * INT32_MAX};
    for (int64_t k : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{16328}, int64_t{16329}, kTop / CUBE_MOD})
        for (int64_t d : {-kMax - 1, -kMax, int64_t{-1}, int64_t{0}, int64_t{1}, kMax, kMax + 1})
            for (int64_t sign : {1, -1}) {
                const int64_t p = sign * (k * CUBE_MOD + d);
                if (p <= kTop && p >= -kTop) products.push_back(p);
            }
    std::mt19937_64 rng(77);
    for (int n = 0; n < 200000; ++n)
        products.push_back(int64_t{static_cast<int32_t>(rng())} * static_cast<int32_t>(rng() >> (rng() % 32)));
    for (int64_t p : products) {
        Cube got = poisoned();
        cube_from_product(&got, p);
        if (!same_bytes(got, cube_of_value(residue(p)))) {
            if (++bad <= 5) ADD_FAILURE() << "product " << p;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, RandomPlainCubesAndInts) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int64_t> any(-kMax, kMax);
    std::uniform_int_distribution<int32_t> small(-3000, 3000);
    std::uniform_int_distribution<int> pick(0, 3);
    // Mostly full-range values, some small and some 32-bit ones, where the
    // interpreter spends its time; odd tags on the operands.
    auto value = [&]() -> int64_t {
        switch (pick(rng)) {
            case 0: return small(rng);
            case 1: return static_cast<int32_t>(rng());
            default: return any(rng);
        }
    };
    std::uniform_int_distribution<int> tagd(-2, 2);
    int bad = 0;
    for (int n = 0; n < 1000000; ++n) {
        const Cube a = cube_of_value(value(), static_cast<int8_t>(tagd(rng)), static_cast<int8_t>(tagd(rng)),
                                     static_cast<int8_t>(tagd(rng)));
        const Cube b = cube_of_value(value());
        bad += mismatches(a, b);
        const int32_t w = static_cast<int32_t>(rng());
        Cube want = poisoned(), got = poisoned();
        ref_from_int(&want, w);
        int_to_cube(&got, w);
        if (!same_bytes(got, want)) ++bad;
        if (bad > 20) break;
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, TritBytesOutsideTheDigitsFollowTheColumnRules) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(-128, 127), near(-3, 3), where(0, 23), trit(-1, 1);
    int bad = 0;
    for (int n = 0; n < 200000; ++n) {
        Cube a = random_cube(rng), b = random_cube(rng);
        // One stray byte near the digits, or a whole word of arbitrary bytes.
        if (n % 2 == 0) {
            a.t[where(rng)] = static_cast<int8_t>(near(rng));
        } else {
            for (auto& t : a.t) t = static_cast<int8_t>(byte(rng));
        }
        if (n % 3 == 0) std::swap(a, b);
        bad += mismatches(a, b);
        int64_t ignored = 0;
        const bool plain_a = cube_inline::cube_plain_value(&a, &ignored);
        bool digits = true;
        for (int8_t t : a.t) digits = digits && t >= -1 && t <= 1;
        if (plain_a != digits) ++bad;
        if (bad > 20) break;
    }
    EXPECT_EQ(bad, 0);
    // The largest bytes, where a bytewise negation or bias could overflow.
    Cube lows{}, highs{};
    for (int i = 0; i < 24; ++i) {
        lows.t[i] = -128;
        highs.t[i] = 127;
    }
    EXPECT_EQ(mismatches(lows, highs) + mismatches(highs, lows) + mismatches(lows, lows), 0);
}

TEST(CoreCubeBinary, EveryByteValueAtEveryPlace) {
    // Each of the 256 byte values alone in each trit place, and over a plain
    // cube, on either side: the exact reading any byte gets and the switch to
    // the column rules for the 253 bytes that are not digits.
    std::mt19937 rng(7);
    const Cube backgrounds[] = {cube_of_value(0), cube_of_value(kMax), cube_of_value(-2147483648LL), random_cube(rng)};
    const Cube partners[] = {cube_of_value(0), cube_of_value(1), cube_of_value(-kMax), random_cube(rng)};
    int bad = 0;
    for (const Cube& background : backgrounds)
        for (int place = 0; place < 24; ++place)
            for (int byte = -128; byte <= 127; ++byte) {
                Cube a = background;
                a.t[place] = static_cast<int8_t>(byte);
                for (const Cube& b : partners) bad += mismatches(a, b) + mismatches(b, a);
                if (bad > 20) break;
            }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, BothOperandsOutsideTheDigits) {
    // Every byte of both operands drawn from -3..3, or from the extremes:
    // column sums reach past +-2 and carries run through bytes that are no
    // digits.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> near(-3, 3), pick(0, 3);
    const int8_t extremes[] = {-128, -127, 126, 127};
    int bad = 0;
    for (int n = 0; n < 100000 && bad <= 20; ++n) {
        Cube a{}, b{};
        for (int i = 0; i < 24; ++i) {
            a.t[i] = n % 4 == 3 ? extremes[pick(rng)] : static_cast<int8_t>(near(rng));
            b.t[i] = static_cast<int8_t>(near(rng));
        }
        a.type = b.type = 1;
        bad += mismatches(a, b);
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, ChainsInPlaceAgreeWithTheChunkTables) {
    // Each result the next left (or right) operand, as a running sum keeps
    // it: the words just stored are read straight back. Operands of every
    // size and sign, the left one sometimes a stray byte away from plain.
    std::mt19937_64 rng(36);
    std::uniform_int_distribution<int64_t> any(-kMax, kMax);
    std::uniform_int_distribution<int> pick(0, 7), where(0, 23), near(-3, 3);
    Cube acc = cube_of_value(0), want = acc;
    int bad = 0;
    for (int n = 0; n < 300000 && bad <= 5; ++n) {
        Cube b = cube_of_value(pick(rng) < 4 ? static_cast<int32_t>(rng() >> (rng() % 40)) : any(rng));
        if (pick(rng) == 0) b.t[where(rng)] = static_cast<int8_t>(near(rng));
        const bool sub = (n & 1) != 0, left = pick(rng) != 0;
        if (left) {
            if (sub) cube_inline::cube_sub(&acc, &acc, &b), chunk_table_add<true>(&want, &want, &b);
            else cube_inline::cube_add(&acc, &acc, &b), chunk_table_add<false>(&want, &want, &b);
        } else {
            Cube got = b, ref = b;
            if (sub) cube_inline::cube_sub(&got, &acc, &got), chunk_table_add<true>(&ref, &want, &ref);
            else cube_inline::cube_add(&got, &acc, &got), chunk_table_add<false>(&ref, &want, &ref);
            acc = got;
            want = ref;
        }
        if (!same_bytes(acc, want)) {
            ++bad;
            ADD_FAILURE() << "step " << n << ": " << exact_value(acc) << " against " << exact_value(want);
            acc = want;
        }
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
