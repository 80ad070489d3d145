// The cube arithmetic as this build's processor forms compute it (the inline
// forms, compiled into this file), held to the arithmetic's definition: a
// table of sums, differences, products and readings worked by hand, and for
// cubes of plain trits the integers they stand for, whose sums and products
// modulo 3^24 plain 64-bit (or 128-bit) arithmetic gives. The file is built
// once more for the other x86 form and once for the forms other processors
// build, so every form answers to the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/cube.h"
#include "core/cube_inline.h"
#include "tests/core/core_fixture.h"
#include "tests/support/test_seed.h"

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

constexpr int64_t kMax = 141214768240;  // (3^24 - 1) / 2, all 24 trits +1
constexpr int64_t kMod = 282429536481;  // 3^24

// ---- cubes written out ------------------------------------------------------

// A cube from its trits, most significant first ('+', '0', '-'; the
// unwritten high trits 0), with the integer tags unless others are given.
Cube trits(std::string_view msb_first, int8_t type = 1) {
    Cube c{};
    for (size_t k = 0; k < msb_first.size(); ++k) {
        const char ch = msb_first[msb_first.size() - 1 - k];
        c.t[k] = ch == '+' ? 1 : ch == '-' ? -1 : 0;
    }
    c.type = type;
    c.kind = 1;
    return c;
}

std::string repeat(char ch, size_t n) { return std::string(n, ch); }

// A cube of zero trits but for the given bytes, lowest first.
Cube bytes(std::initializer_list<int8_t> low_first) {
    Cube c{};
    int k = 0;
    for (int8_t b : low_first) c.t[k++] = b;
    c.type = 1;
    c.kind = 1;
    return c;
}

// The balanced digits of v (|v| <= kMax) by the digit rule: r = v rem 3,
// v = v quo 3; a remainder of 2 is the digit -1 and one more in the quotient.
Cube cube_of_value(int64_t v, int8_t layer = 0, int8_t type = 1, int8_t kind = 1) {
    Cube c{};
    for (int i = 0; i < 24 && v != 0; ++i) {
        int64_t r = v % 3;
        v /= 3;
        if (r == 2) {
            r = -1;
            ++v;
        } else if (r == -2) {
            r = 1;
            --v;
        }
        c.t[i] = static_cast<int8_t>(r);
    }
    c.layer = layer;
    c.type = type;
    c.kind = kind;
    return c;
}

// x modulo 3^24 in the balanced range.
int64_t wrap24(__int128 x) {
    __int128 r = x % kMod;
    if (r > kMax) r -= kMod;
    if (r < -kMax) r += kMod;
    return static_cast<int64_t>(r);
}

bool plain(const Cube& c) {
    for (int8_t t : c.t)
        if (t < -1 || t > 1) return false;
    return true;
}

bool int_tags(const Cube& c) { return c.layer == 0 && c.type == 1 && c.kind == 1; }

// Garbage in the result before each call, so that a routine leaving a byte
// unwritten shows.
Cube poisoned() {
    Cube c;
    std::memset(&c, 0x5A, sizeof c);
    return c;
}

using Op = Cube* (*)(Cube*, const Cube*, const Cube*);
// This file's own inline forms (built once more for the other processors'
// forms) and the out-of-line functions everything else calls.
constexpr Op kAdd[] = {[](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_add(o, x, y); }, cube_add};
constexpr Op kSub[] = {[](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_sub(o, x, y); }, cube_sub};
constexpr Op kMul[] = {[](Cube* o, const Cube* x, const Cube* y) { return cube_inline::cube_mul(o, x, y); }, cube_mul};

// ---- values worked by hand ---------------------------------------------------

struct HandRow {
    const char* what;
    char op;  // '+', '-' or '*'
    Cube a, b, want;
};

std::vector<HandRow> hand_rows() {
    const std::string max = repeat('+', 24), min = repeat('-', 24);
    const std::string top = "+" + repeat('0', 23);  // 3^23
    const std::string mid = "+" + repeat('0', 12);  // 3^12
    return {
        // 1 + 1 = 2 = 3 - 1: the column carries.
        {"1 + 1", '+', trits("+"), trits("+"), trits("+-")},
        {"4 + 5 = 9", '+', trits("++"), trits("+--"), trits("+00")},
        // 13 + 1 = 14 = 27 - 9 - 3 - 1: the carry runs through three trits.
        {"13 + 1", '+', trits("+++"), trits("+"), trits("+---")},
        {"6 + -6", '+', trits("+-0"), trits("-+0"), trits("")},
        // Results are integers whatever the operands' tags were.
        {"cell 1 + float -1", '+', trits("+", -1), trits("-", 2), trits("")},
        // The largest value plus 1 is the smallest: the carry out of t23 is lost.
        {"max + 1", '+', trits(max), trits("+"), trits(min)},
        {"min + -1", '+', trits(min), trits("-"), trits(max)},
        // 2 * max = 3^24 - 1, which is -1 modulo 3^24.
        {"max + max", '+', trits(max), trits(max), trits("-")},
        {"3^23 + 3^23", '+', trits(top), trits(top), trits("-" + repeat('0', 23))},
        {"6 - 7", '-', trits("+-0"), trits("+-+"), trits("-")},
        {"0 - 1", '-', trits(""), trits("+"), trits("-")},
        {"9 - 4", '-', trits("+00"), trits("++"), trits("+--")},
        {"min - 1", '-', trits(min), trits("+"), trits(max)},
        {"max - min", '-', trits(max), trits(min), trits("-")},
        // 4 * 4 = 16 = 27 - 9 - 3 + 1.
        {"4 * 4", '*', trits("++"), trits("++"), trits("+--+")},
        // 13 * 13 = 169 = 243 - 81 + 9 - 3 + 1.
        {"13 * 13", '*', trits("+++"), trits("+++"), trits("+-0+-+")},
        {"2 * 5 = 10", '*', trits("+-"), trits("+--"), trits("+0+")},
        {"-1 * -1", '*', trits("-"), trits("-"), trits("+")},
        {"max * -1", '*', trits(max), trits("-"), trits(min)},
        {"6 * 0", '*', trits("+-0", -1), trits("", 2), trits("")},
        // 3^12 * 3^12 = 3^24: every trit of the product lies past t23.
        {"3^12 * 3^12", '*', trits(mid), trits(mid), trits("")},
        // 3^23 * 2 = 3^24 - 3^23, which is -3^23 modulo 3^24.
        {"3^23 * 2", '*', trits(top), trits("+-"), trits("-" + repeat('0', 23))},
        // Bytes other than -1, 0, 1 (loaded program words may hold any) take
        // the column rule: s = a_i + b_i + carry, less 3 (carry 1) when s >= 2,
        // plus 3 (carry -1) when s <= -2, so such a byte keeps its excess.
        {"byte 5 + 0", '+', bytes({5}), trits(""), bytes({2, 1})},
        {"byte -5 + -1", '+', bytes({-5}), trits("-"), bytes({-3, -1})},
        {"byte 2 + byte 2", '+', bytes({2}), bytes({2}), bytes({1, 1})},
        {"byte 3 - 1", '-', bytes({3}), trits("+"), bytes({-1, 1})},
        // Rows of b: t0 = -1 adds -2 at t0 (column: -2 + 3 = 1, carry -1 into
        // t1), t1 = +1 adds 2 at t1 (column: -1 + 2 = 1): trits 1, 1.
        {"byte 2 * 2", '*', bytes({2}), trits("+-"), bytes({1, 1})},
    };
}

TEST(CoreCubeBinary, HandWorkedSumsDifferencesAndProducts) {
    for (const HandRow& row : hand_rows()) {
        const Op* ops = row.op == '+' ? kAdd : row.op == '-' ? kSub : kMul;
        for (int form = 0; form < 2; ++form) {
            Cube got = poisoned();
            ops[form](&got, &row.a, &row.b);
            EXPECT_TRUE(same_bytes(got, row.want))
                << row.what << (form == 0 ? " (inline)" : " (out of line)") << ": got " << exact_value(got);
            // The result over either operand, as the stack paths write it.
            Cube left = row.a, right = row.b;
            ops[form](&left, &left, &row.b);
            ops[form](&right, &row.a, &right);
            EXPECT_TRUE(same_bytes(left, row.want)) << row.what << " into a";
            EXPECT_TRUE(same_bytes(right, row.want)) << row.what << " into b";
        }
    }
}

TEST(CoreCubeBinary, HandWorkedNegationsAndReadings) {
    // -19: each trit negated, the tags kept (a cell reference stays one); a
    // byte of -128 stays -128, as the byte's own negation gives.
    Cube ref = trits("+-0+", -1), got = poisoned();
    cube_inline::cube_neg(&got, &ref);
    EXPECT_TRUE(same_bytes(got, trits("-+0-", -1)));
    Cube odd = bytes({-128, 5}), neg_odd = poisoned();
    cube_inline::cube_neg(&neg_odd, &odd);
    EXPECT_TRUE(same_bytes(neg_odd, bytes({-128, -5})));

    // The reading is the sum of t_i 3^i modulo 2^32, as a signed number.
    struct Reading {
        const char* what;
        Cube c;
        int32_t want;
    } readings[] = {
        {"19", trits("+-0+"), 19},
        // (3^24 - 1) / 2 = 141214768240 = 33 * 2^32 - 519152528.
        {"max", trits(repeat('+', 24)), -519152528},
        // 3^23 = 94143178827 = 22 * 2^32 - 346101685.
        {"3^23", trits("+" + repeat('0', 23)), -346101685},
        // 3^21 = 10460353203 = 2 * 2^32 + 1870418611.
        {"3^21", trits("+" + repeat('0', 21)), 1870418611},
        {"-3^21", trits("-" + repeat('0', 21)), -1870418611},
        // Other bytes count as the signed numbers they are: -2 + 5 * 3.
        {"bytes -2, 5", bytes({-2, 5}), 13},
        // 2 * 3^23 = 7897731222 = 2 * 2^32 - 692203370.
        {"byte 2 at t23",
         [] {
             Cube c{};
             c.t[23] = 2;
             return c;
         }(),
         -692203370},
    };
    for (const Reading& r : readings) {
        EXPECT_EQ(cube_inline::cube_to_int(&r.c), r.want) << r.what;
        EXPECT_EQ(cube_to_int(&r.c), r.want) << r.what;
        int64_t value = 0;
        EXPECT_EQ(cube_inline::cube_plain_value(&r.c, &value), plain(r.c)) << r.what;
        if (plain(r.c)) {
            EXPECT_EQ(value, exact_value(r.c)) << r.what;
        }
    }
}

// ---- plain trits against integer arithmetic ---------------------------------

// Checks every routine on (a, b) against the integers the cubes stand for;
// returns the number of failures. Operands of plain trits have one cube per
// value, so the value and the tags fix every byte of the result. Other bytes
// must take the column rules, out of line in cube.cpp (the hand-worked rows
// above pin those down).
int mismatches(const Cube& a, const Cube& b) {
    int bad = 0;
    auto fail = [&](const char* what, const Cube& got) {
        if (++bad <= 5)
            ADD_FAILURE() << what << " for a=" << exact_value(a) << " b=" << exact_value(b) << ": got "
                          << exact_value(got);
    };
    const bool plain_pair = plain(a) && plain(b);
    const __int128 x = exact_value(a), y = exact_value(b);
    struct {
        const char* name;
        Op fast;
        Op columns;
        __int128 value;
    } ops[] = {{"add", kAdd[0], cube_detail::add_by_columns, x + y},
               {"sub", kSub[0], cube_detail::sub_by_columns, x - y},
               {"mul", kMul[0], cube_detail::mul_by_columns, x * y}};
    for (const auto& op : ops) {
        Cube want = poisoned();
        if (plain_pair) want = cube_of_value(wrap24(op.value));
        else op.columns(&want, &a, &b);
        Cube got = poisoned();
        op.fast(&got, &a, &b);
        if (!same_bytes(got, want) || !int_tags(got)) fail(op.name, got);
        Cube left = a;  // result over the left operand, as the in-place stack paths use it
        op.fast(&left, &left, &b);
        if (!same_bytes(left, want)) fail(op.name, left);
        Cube right = b;
        op.fast(&right, &a, &right);
        if (!same_bytes(right, want)) fail(op.name, right);
    }
    Cube neg = poisoned();
    cube_inline::cube_neg(&neg, &a);
    Cube neg_want = a;
    for (int8_t& t : neg_want.t) t = static_cast<int8_t>(-t);
    if (!same_bytes(neg, neg_want)) fail("neg", neg);
    // The reading: the exact sum modulo 2^32 (any byte keeps the exact sum
    // below 2^45, so 64 bits hold it).
    if (cube_inline::cube_to_int(&a) != static_cast<int32_t>(static_cast<uint32_t>(exact_value(a)))) fail("to_int", a);
    int64_t value = 0;
    if (cube_inline::cube_plain_value(&a, &value) != plain(a) || (plain(a) && value != x)) fail("plain value", a);
    return bad;
}

// Values where carries and the two wraps (3^24 and 2^32) meet.
std::vector<int64_t> edge_values() {
    std::vector<int64_t> v;
    const int64_t centres[] = {
        0,        kMax,      -kMax,        2147483648LL, -2147483648LL, 4294967296LL, -4294967296LL,
        kMax / 2, -kMax / 2, 2147000000LL, 21523360LL,   -21523360LL};
    for (int64_t c : centres)
        for (int64_t d = -4; d <= 4; ++d)
            if (c + d >= -kMax && c + d <= kMax) v.push_back(c + d);
    return v;
}

TEST(CoreCubeBinary, EveryChunkAtEveryPlace) {
    // Each of the 729 six-trit patterns in each of the four chunk places,
    // against partners that carry into, borrow from and multiply across it.
    const Cube partners[] = {cube_of_value(0),     cube_of_value(1),      cube_of_value(-1),
                             cube_of_value(364),   cube_of_value(-365),   cube_of_value(kMax),
                             cube_of_value(-kMax), cube_of_value(531441), cube_of_value(-282429536)};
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
    // Every int32 near the edges builds its balanced digits.
    for (int64_t c : {0LL, 2147483647LL, -2147483648LL, 2147000000LL, 364LL, -364LL})
        for (int64_t d = -40; d <= 40; ++d) {
            const int64_t w = c + d;
            if (w < INT32_MIN || w > INT32_MAX) continue;
            Cube got = poisoned();
            int_to_cube(&got, static_cast<int32_t>(w));
            EXPECT_TRUE(same_bytes(got, cube_of_value(w))) << w;
        }
}

// A sum or difference of two values of the range folded back into it: by
// hand where folding starts and ends, and over every pair of edge values
// against the two compares the fold stands for.
TEST(CoreCubeBinary, SumsFoldBackIntoTheRange) {
    const struct {
        int64_t sum, folded;
    } hand[] = {{0, 0},
                {kMax, kMax},
                {-kMax, -kMax},
                {kMax + 1, -kMax},
                {-kMax - 1, kMax},
                {2 * kMax, -1},
                {-2 * kMax, 1},
                {kMax + 2147483648LL, -kMax + 2147483647LL}};
    for (const auto& h : hand) EXPECT_EQ(cube_wrap_sum(h.sum), h.folded) << h.sum;
    auto by_two_compares = [](int64_t s) {
        if (s > kMax) s -= CUBE_MOD;
        else if (s < -kMax) s += CUBE_MOD;
        return s;
    };
    const std::vector<int64_t> values = edge_values();
    int bad = 0;
    for (int64_t x : values)
        for (int64_t y : values)
            for (int64_t s : {x + y, x - y}) bad += cube_wrap_sum(s) != by_two_compares(s);
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, ValuesAndProductsWriteTheirTrits) {
    // cube_from_value over the whole balanced range, and cube_from_product
    // over products of two int32 values (|p| <= 2^62), whose residues modulo
    // 3^24 the VM's MUL writes.
    int bad = 0;
    for (int64_t v : edge_values()) {
        Cube got = poisoned();
        cube_from_value(&got, v);
        if (!same_bytes(got, cube_of_value(v))) {
            if (++bad <= 5) ADD_FAILURE() << "value " << v;
        }
    }
    constexpr int64_t kTop = int64_t{1} << 62;
    std::vector<int64_t> products = {0,
                                     1,
                                     -1,
                                     kTop,
                                     -kTop,
                                     kTop - 1,
                                     -kTop + 1,
                                     kMax,
                                     -kMax,
                                     kMax + 1,
                                     -kMax - 1,
                                     int64_t{INT32_MIN} * INT32_MAX,
                                     int64_t{INT32_MAX} * INT32_MAX};
    for (int64_t k : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{16328}, int64_t{16329}, kTop / kMod})
        for (int64_t d : {-kMax - 1, -kMax, int64_t{-1}, int64_t{0}, int64_t{1}, kMax, kMax + 1})
            for (int64_t sign : {1, -1}) {
                const int64_t p = sign * (k * kMod + d);
                if (p <= kTop && p >= -kTop) products.push_back(p);
            }
    const TestSeed seed(77);
    std::mt19937_64 rng(seed.value);
    for (int n = 0; n < 200000; ++n)
        products.push_back(int64_t{static_cast<int32_t>(rng())} * static_cast<int32_t>(rng() >> (rng() % 32)));
    for (int64_t p : products) {
        Cube got = poisoned();
        cube_from_product(&got, p);
        if (!same_bytes(got, cube_of_value(wrap24(p)))) {
            if (++bad <= 5) ADD_FAILURE() << "product " << p;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, RandomPlainCubesAndInts) {
    const TestSeed seed(20240611);
    std::mt19937_64 rng(seed.value);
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
        Cube got = poisoned();
        int_to_cube(&got, w);
        if (!same_bytes(got, cube_of_value(w))) ++bad;
        if (bad > 20) break;
    }
    EXPECT_EQ(bad, 0);
}

// ---- other bytes: the column rules --------------------------------------

TEST(CoreCubeBinary, TritBytesOutsideTheDigitsFollowTheColumnRules) {
    const TestSeed seed(99);
    std::mt19937 rng(seed.value);
    std::uniform_int_distribution<int> byte(-128, 127), near(-3, 3), where(0, 23);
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

TEST(CoreCubeBinary, ColumnSumsKeepTheValue) {
    // The column rule writes s - 3c for each column sum s and passes c on, so
    // the exact values of a + b (or a - b) and of the result differ by a
    // multiple of 3^24 whatever the bytes, as long as every byte written
    // fits a byte: operand bytes within -40..40 keep each sum within it.
    const TestSeed seed(5);
    std::mt19937 rng(seed.value);
    std::uniform_int_distribution<int> byte(-40, 40), where(0, 23);
    for (int n = 0; n < 20000; ++n) {
        Cube a = random_cube(rng), b = random_cube(rng);
        for (int k = 0; k < 3; ++k) a.t[where(rng)] = static_cast<int8_t>(byte(rng));
        if (n % 2 == 0) b.t[where(rng)] = static_cast<int8_t>(byte(rng));
        Cube sum, diff;
        cube_inline::cube_add(&sum, &a, &b);
        cube_inline::cube_sub(&diff, &a, &b);
        EXPECT_EQ((exact_value(sum) - exact_value(a) - exact_value(b)) % kMod, 0) << n;
        EXPECT_EQ((exact_value(diff) - exact_value(a) + exact_value(b)) % kMod, 0) << n;
    }
}

TEST(CoreCubeBinary, EveryByteValueAtEveryPlace) {
    // Each of the 256 byte values alone in each trit place, and over a plain
    // cube, on either side: the exact reading any byte gets and the switch to
    // the column rules for the 253 bytes that are not digits.
    const TestSeed seed(7);
    std::mt19937 rng(seed.value);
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
    const TestSeed seed(1234);
    std::mt19937 rng(seed.value);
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

// ---- chains in place -------------------------------------------------------

// How add and sub were done before their sums were carried in general
// registers: column sums of 8-trit chunks and a trit table (SSE2, SSSE3), or
// the values of both cubes and back (other processors); the column rules for
// other bytes. A second way to the same sums, for the chains below.
template <bool Sub>
Cube* chunk_table_add(Cube* out, const Cube* a, const Cube* b) {
#if defined(VANTEL_CUBE_SSE2)
    if (cube_detail::plain_columns<Sub>(out, a, b)) return out;
#else
    int64_t x = 0, y = 0;
    if (cube_inline::cube_plain_value(a, &x) && cube_inline::cube_plain_value(b, &y))
        return cube_from_value(out, cube_wrap_sum(Sub ? x - y : x + y));
#endif
    return Sub ? cube_detail::sub_by_columns(out, a, b) : cube_detail::add_by_columns(out, a, b);
}

TEST(CoreCubeBinary, ChainsInPlaceKeepTheRunningSum) {
    // Each result the next left (or right) operand, as a running sum keeps
    // it: the words just stored are read straight back. Plain operands of
    // every size and sign: the running sum in 64 bits, wrapped into the
    // balanced range at each step, is the value the chain must hold.
    const TestSeed seed(36);
    std::mt19937_64 rng(seed.value);
    std::uniform_int_distribution<int64_t> any(-kMax, kMax);
    std::uniform_int_distribution<int> pick(0, 7);
    Cube acc = cube_of_value(0);
    int64_t sum = 0;
    int bad = 0;
    for (int n = 0; n < 300000 && bad <= 5; ++n) {
        const int64_t v = pick(rng) < 4 ? static_cast<int32_t>(rng() >> (rng() % 40)) : any(rng);
        const Cube b = cube_of_value(v);
        const bool sub = (n & 1) != 0, left = pick(rng) != 0;
        if (left) {
            if (sub) cube_inline::cube_sub(&acc, &acc, &b);
            else cube_inline::cube_add(&acc, &acc, &b);
        } else {
            Cube got = b;
            if (sub) cube_inline::cube_sub(&got, &acc, &got);
            else cube_inline::cube_add(&got, &acc, &got);
            acc = got;
        }
        sum = wrap24(static_cast<__int128>(sum) + (sub ? -v : v));
        if (!same_bytes(acc, cube_of_value(sum))) {
            ++bad;
            ADD_FAILURE() << "step " << n << ": " << exact_value(acc) << " against " << sum;
            acc = cube_of_value(sum);
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(CoreCubeBinary, ChainsInPlaceAgreeWithTheChunkTables) {
    // The same chains with the left operand sometimes a stray byte away from
    // plain, against the chunk tables.
    const TestSeed seed(36);
    std::mt19937_64 rng(seed.value);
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
