/*
 * Exercises cubes holding four lanes of numbers from -364 to 364, and the matrix, batch,
 * projection, determinant and modular inverse routines. Expected values are worked by hand, except
 * for random determinants, which are compared with a plain cofactor expansion. Routines that take
 * cell addresses get their operands through mem_at, and their results are read back from the
 * destination cells. Several checks expect unwritten cells to be zero, so they need memory that
 * starts cleared.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/lanes729.h"
#include "tests/core/core_fixture.h"
#include "tests/support/test_seed.h"

namespace {

using CoreLanes = CoreTest;

Cube lanes_cube(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t l[4] = {a, b, c, d};
    Cube r;
    cube729_pack(&r, l);
    return r;
}

// x is the third lane, since c already names the cube.
void expect_lanes(const Cube* c, int32_t a, int32_t b, int32_t x, int32_t d, const char* what) {
    int32_t l[4];
    cube729_unpack(c, l);
    EXPECT_EQ(l[0], a) << what;
    EXPECT_EQ(l[1], b) << what;
    EXPECT_EQ(l[2], x) << what;
    EXPECT_EQ(l[3], d) << what;
}

TEST(CoreLanePack, RoundTripAndWrap) {
    Cube c = lanes_cube(364, -364, 0, 1);
    expect_lanes(&c, 364, -364, 0, 1, "round trip");
    EXPECT_EQ(c.type, 1);
    // Values come back into -364..364 by multiples of 729: 365 - 729 = -364, -365 + 729 = 364 and
    // 1000 - 729 = 271.
    Cube w = lanes_cube(365, 729, -365, 1000);
    expect_lanes(&w, -364, 0, 364, 271, "wrap modulo 729");
}

TEST_F(CoreLanes, MatrixProductIsLaneWiseAndClamped) {
    // 1 x 1 with K = 2: 200*2 + 200*2 = 800 clamps to 364.
    *mem_at(20000) = lanes_cube(200, 1, -3, 0);
    *mem_at(20001) = lanes_cube(200, 2, 5, 0);
    *mem_at(20010) = lanes_cube(2, 3, 7, 9);
    *mem_at(20011) = lanes_cube(2, -4, 1, 9);
    mat729_multiply(20100, 20000, 20010, 1, 1, 2);
    expect_lanes(mem_at(20100), 364, 1 * 3 + 2 * -4, -3 * 7 + 5 * 1, 0, "1x1");

    // 2 x 2 by 2 x 1, all lanes equal: plain integer matrices per lane.
    const int32_t a[4] = {1, 2, 3, 4}, b[2] = {5, -6};
    // Row 0 gives 1*5 + 2*-6 = -7 and row 1 gives 3*5 + 4*-6 = -9. The fourth lane holds the
    // negated matrix, so it must give 7 and 9.
    for (int i = 0; i < 4; ++i) *mem_at(21000 + i) = lanes_cube(a[i], a[i], a[i], -a[i]);
    for (int i = 0; i < 2; ++i) *mem_at(21010 + i) = lanes_cube(b[i], b[i], b[i], b[i]);
    mat729_multiply(21020, 21000, 21010, 2, 1, 2);
    expect_lanes(mem_at(21020), -7, -7, -7, 7, "row 0");
    expect_lanes(mem_at(21021), -9, -9, -9, 9, "row 1");
}

TEST_F(CoreLanes, DestinationsOutsideMemoryAreSkipped) {
    *mem_at(30000) = lanes_cube(1, 1, 1, 1);
    *mem_at(30001) = lanes_cube(2, 2, 2, 2);
    Cube* scratch = mem_at(-1);
    *scratch = make_int(0);
    // Read after mem_at(-1), which itself raises the count.
    const int64_t oob = mem_oob_count;

    // A negative destination: only the cells from 0 on are written.
    vec729_batch_op(-1, 30000, 2, 9, 0);
    EXPECT_TRUE(same_bytes(*mem_at(0), *mem_at(30001)));
    vec729_batch_op(INT32_MIN, 30000, 2, 9, 0);
    mat729_multiply(-5, 30000, 30001, 1, 1, 1);
    mat729_multiply(INT32_MIN, 30000, 30001, 2, 1, 1);
    // Past the end: nothing written, nothing reported for the destination.
    vec729_batch_op(MEM_MAX - 1, 30000, 2, 9, 0);
    EXPECT_TRUE(same_bytes(*mem_at(MEM_MAX - 1), *mem_at(30000)));
    // Adding an element index to INT32_MAX overflows 32 bits, so skipping these cells must not
    // depend on such a sum.
    vec729_batch_op(INT32_MAX, 30000, 5, 9, 0);
    mat729_multiply(INT32_MAX - 1, 30000, 30001, 3, 2, 1);
    EXPECT_EQ(mem_oob_count, oob);
    // A skipped write must not land in the scratch cell either, where mem_at would have sent it.
    EXPECT_EQ(cube_to_int(scratch), 0);
    EXPECT_EQ(cube_to_int(mem_at(1)), 0);
}

TEST_F(CoreLanes, BatchOperations) {
    Cube ref = lanes_cube(1, 2, 3, 4);
    // A tag other than the 1 set by packing tells operations that reset the tag from those that
    // keep it.
    ref.type = -1;
    // Op 0 multiplies by param and clamps: 4 * 100 = 400 becomes 364. Op 2 shifts the lanes by
    // param places and fills with 0, so {1, 2, 3, 4} becomes {0, 1, 2, 3} for 1 and {2, 3, 4, 0}
    // for -1; INT32_MIN shifts everything out.
    struct {
        int32_t op, param;
        int32_t l[4];
    } cases[] = {
        {0, 100, {100, 200, 300, 364}}, {0, -200, {-200, -364, -364, -364}},
        {2, 1, {0, 1, 2, 3}},           {2, 3, {0, 0, 0, 1}},
        {2, 4, {0, 0, 0, 0}},           {2, -1, {2, 3, 4, 0}},
        {2, INT32_MIN, {0, 0, 0, 0}},   {3, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        *mem_at(40000) = ref;
        vec729_batch_op(40001, 40000, 1, c.op, c.param);
        const std::string what = "op " + std::to_string(c.op) + " param " + std::to_string(c.param);
        expect_lanes(mem_at(40001), c.l[0], c.l[1], c.l[2], c.l[3], what.c_str());
        EXPECT_EQ(mem_at(40001)->type, 1);
    }
    *mem_at(40000) = lanes_cube(-5, 6, -7, 0);
    vec729_batch_op(40001, 40000, 1, 3, 0);
    expect_lanes(mem_at(40001), 5, 6, 7, 0, "abs");
    *mem_at(40000) = ref;
    vec729_batch_op(40001, 40000, 1, 1, 0);
    expect_lanes(mem_at(40001), -1, -2, -3, -4, "negate");
    EXPECT_EQ(mem_at(40001)->type, -1);  // tags kept
    vec729_batch_op(40001, 40000, 1, 7, 0);
    EXPECT_TRUE(same_bytes(*mem_at(40001), ref));
}

TEST(CoreLaneProjection, ProjectsAndClamps) {
    Cube a = lanes_cube(3, 4, 0, 0), b = lanes_cube(1, 0, 0, 0), zero = lanes_cube(0, 0, 0, 0), r;
    // The result is b scaled by a.b / b.b, here 3 / 1. A zero b makes the divisor 0 and must give
    // zero lanes.
    vec729_proj_cube(&r, &a, &b);
    expect_lanes(&r, 3, 0, 0, 0, "onto axis");
    vec729_proj_cube(&r, &a, &zero);
    expect_lanes(&r, 0, 0, 0, 0, "onto zero");
    Cube big = lanes_cube(364, 364, 364, 364), unit = lanes_cube(1, 1, 0, 0);
    // a.b is 728 and b.b is 2, so the first two lanes are 728 / 2 = 364. Clamping the dot product
    // before dividing would give 182.
    vec729_proj_cube(&r, &big, &unit);
    expect_lanes(&r, 364, 364, 0, 0, "clamped");
    Cube c = lanes_cube(1, 0, 0, 0), d = lanes_cube(1, 2, 0, 0);
    vec729_proj_cube(&r, &c, &d);  // (1 * 1) / 5 and (2 * 1) / 5 truncate to 0
    expect_lanes(&r, 0, 0, 0, 0, "truncated");
}

// Cofactor expansion with 32-bit wrap-around, the reference the elimination must match.
uint32_t cofactor_det(const std::vector<uint32_t>& m, int n) {
    if (n == 1) return m[0];
    uint32_t det = 0;
    for (int c = 0; c < n; ++c) {
        std::vector<uint32_t> minor;
        // The minor leaves out row 0 and column c.
        for (int r = 1; r < n; ++r)
            for (int k = 0; k < n; ++k)
                if (k != c) minor.push_back(m[r * n + k]);
        const uint32_t term = m[c] * cofactor_det(minor, n - 1);
        det = c % 2 == 0 ? det + term : det - term;
    }
    return det;
}

TEST_F(CoreLanes, DeterminantMatchesCofactorExpansion) {
    const int32_t base = 50000;
    // In a 5 x 5 matrix stored by rows every sixth cell is on the diagonal, so this is the
    // identity.
    for (int i = 0; i < 25; ++i) int_to_cube(mem_at(base + i), i % 6 == 0 ? 1 : 0);
    EXPECT_EQ(mat729_determinant(base, 5), 1);
    EXPECT_EQ(mat729_determinant(base, 0), 0);
    EXPECT_EQ(mat729_determinant(base, -3), 0);
    EXPECT_EQ(mat729_determinant(base, 12001), 0);  // n*n above MEM_MAX

    const TestSeed seed(2024);
    std::mt19937 rng(seed.value);
    struct {
        int n;
        int32_t lo, hi;
    } kinds[] = {
        {6, -9, 9},
        {7, -9, 9},
        {6, INT32_MIN, INT32_MAX},
        {7, INT32_MIN, INT32_MAX},
        {7, -2, 2},
        {1, INT32_MIN, INT32_MAX},
        {2, -100, 100},
        {3, -100, 100},
    };
    for (const auto& k : kinds) {
        for (int trial = 0; trial < 20; ++trial) {
            std::uniform_int_distribution<int32_t> pick(k.lo, k.hi);
            std::vector<uint32_t> m(k.n * k.n);
            for (int i = 0; i < k.n * k.n; ++i) {
                // Even entries often, so pivots of high 2-adic valuation occur.
                int32_t v = pick(rng);
                // Shifted as unsigned, so high bits drop out without signed overflow.
                if (trial % 3 == 0) v = static_cast<int32_t>(static_cast<uint32_t>(v) << (i % 5));
                m[i] = static_cast<uint32_t>(v);
                int_to_cube(mem_at(base + i), v);
            }
            // Both sides are determinants modulo 2^32, hence the unsigned comparison.
            ASSERT_EQ(static_cast<uint32_t>(mat729_determinant(base, k.n)), cofactor_det(m, k.n))
                << "n=" << k.n << " trial " << trial;
        }
    }
    // No VM cell outside the matrix is written, not even at the top of memory.
    for (int64_t a : {int64_t{143999999}, int64_t{144000000 - 49}, int64_t{base + 49}})
        EXPECT_TRUE(same_bytes(*mem_at(a), Cube{})) << a;
}

TEST(CoreNtt, ModularInverse) {
    // The wanted value times a leaves 1 modulo m: 3 * 5 = 15 = 2 * 7 + 1, and -3 counts as 4, with
    // 4 * 2 = 8. Where a is 0 or m is 1 or less, the answer is 0.
    struct {
        int32_t a, m, want;
    } cases[] = {
        {3, 7, 5}, {-3, 7, 2}, {10, 7, 5}, {5, 2, 1}, {0, 7, 0}, {2, 2147483647, 1073741824},
        {7, 1, 0}, {7, 0, 0},  {7, -5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ntt_modinv(c.a, c.m), c.want) << c.a << " mod " << c.m;
}

}  // namespace
