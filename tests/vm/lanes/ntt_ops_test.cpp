// Negacyclic polynomial products by number-theoretic transform, and the
// fields of packed coefficient records, as programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cube.h"
#include "tests/vm/lanes/lane_rows.h"

namespace {

// Runs POLY_MUL_NTT and COEF_FIELD as small programs and checks the stack and memory they leave.
// Table rows go through expect_lane_row with hand-computed results, for products, refused operands
// and record fields. The larger sizes build their own program: find_psi supplies a root,
// pseudo-random inputs are placed in memory, and the result is compared with a product computed
// term by term. A product leaves n coefficients from dst onwards, centred around zero, and n
// itself in cell dst + 4096.
class NttOps : public testing::TestWithParam<LaneRow> {};
TEST_P(NttOps, Row) { expect_lane_row(GetParam()); }

// POLY_MUL_NTT pops psi, q, n, dst, b, a. q = 17, psi = 2 (order 8) for n = 4.
INSTANTIATE_TEST_SUITE_P(SmallProducts, NttOps,
                         testing::Values(LaneRow{"square_of_one_plus_x",
                                                 {kA, kB, kD, 4, 17, 2, "POLY_MUL_NTT"},
                                                 {"0"},
                                                 ints_at(kA, {1, 1, 0, 0}) + ints_at(kB, {1, 1, 0, 0}),
                                                 {},
                                                 expect_ints(kD, {1, 2, 1, 0}) +
                                                     std::vector<std::pair<int32_t, int32_t>>{{kD + 4096, 4}}},
                                         LaneRow{"negacyclic_wrap_is_centred",
                                                 {kA, kB, kD, 4, 17, 2, "다항곱NTT"},
                                                 {"0"},
                                                 ints_at(kA, {0, 0, 0, 1}) + ints_at(kB, {0, 1, 0, 0}),
                                                 {},
                                                 expect_ints(kD, {-1, 0, 0, 0})},
                                         LaneRow{"negative_inputs_reduce",
                                                 {kA, kB, kD, 4, 17, 2, "POLY_MUL_NTT"},
                                                 {"0"},
                                                 ints_at(kA, {-1, 0, 0, 0}) + ints_at(kB, {3, -2, 0, 0}),
                                                 {},
                                                 expect_ints(kD, {-3, 2, 0, 0})},
                                         // n = 1 skips the transforms: a plain product modulo q, centred.
                                         LaneRow{"single_coefficient",
                                                 {kA, kB, kD, 1, 17, 16, "POLY_MUL_NTT"},
                                                 {"0"},
                                                 ints_at(kA, {5}) + ints_at(kB, {7}),
                                                 {},
                                                 {{kD, 1}, {kD + 4096, 1}}}),
                         lane_row_name);

// Success and refusal both push 0, so the stack cannot tell them apart. The evidence is in memory:
// the destination and the length cell at dst + 4096 must still read 0, where an accepted call
// would have stored n. In the last row dst + 4096 is kLast + 1, one cell too far, and the
// coefficients must be withheld too although they would fit.
INSTANTIATE_TEST_SUITE_P(
    RefusedOperands, NttOps,
    testing::Values(
        LaneRow{"n_not_power_of_two",
                {kA, kB, kD, 3, 17, 2, "POLY_MUL_NTT"},
                {"0"},
                ints_at(kA, {1, 1, 1}) + ints_at(kB, {1, 1, 1}),
                {},
                {{kD, 0}, {kD + 4096, 0}}},
        LaneRow{"n_too_large",
                {kA, kB, kD, 8192, 17, 2, "POLY_MUL_NTT"},
                {"0"},
                ints_at(kA, {1}) + ints_at(kB, {1}),
                {},
                {{kD, 0}, {kD + 4096, 0}}},
        LaneRow{"n_zero_and_negative",
                {kA, kB, kD, 0, 17, 2, "POLY_MUL_NTT", kA, kB, kD, -4, 17, 2, "POLY_MUL_NTT"},
                {"0", "0"},
                ints_at(kA, {1}) + ints_at(kB, {1}),
                {},
                {{kD, 0}, {kD + 4096, 0}}},
        LaneRow{"address_zero", {0, kB, kD, 4, 17, 2, "POLY_MUL_NTT"}, {"0"}, ints_at(kB, {1}), {}, {{kD + 4096, 0}}},
        LaneRow{"modulus_one",
                {kA, kB, kD, 4, 1, 2, "POLY_MUL_NTT"},
                {"0"},
                ints_at(kA, {1}) + ints_at(kB, {1}),
                {},
                {{kD, 0}, {kD + 4096, 0}}},
        // The length cell would lie past the end of memory: nothing is written.
        LaneRow{"product_past_end_of_memory",
                {kA, kB, kLast - 4095, 4, 17, 2, "POLY_MUL_NTT"},
                {"0"},
                ints_at(kA, {1, 1, 0, 0}) + ints_at(kB, {1, 1, 0, 0}),
                {},
                {{kLast - 4095, 0}, {kLast - 4094, 0}}}),
    lane_row_name);

// A coefficient record: trits 0..11 of the first cell hold 100, trits
// 12..20 hold -5, trit 21 is -1; the second cell holds 42.
Cube coef_head() {
    Cube c;
    // Starts from the integer 0 so that the trits not assigned below have a defined value.
    int_to_cube(&c, 0);
    int_to_trits_at(100, c.t, 0, 12);
    int_to_trits_at(-5, c.t, 12, 9);
    c.t[21] = -1;
    return c;
}
// A record takes two cells, so kA + 2 is record 1 of base kA. It is also where base kA + 4 with
// index -1 would land, so the 0 expected there shows that the negative index itself is refused,
// not that the cells were empty. Field 3 is the second cell negated: 42 reads as -42.
const std::vector<CellPreset> kCoef = {CellPreset(kA + 2, coef_head()), CellPreset(kA + 3, 42)};

// COEF_FIELD pops f, i, base.
INSTANTIATE_TEST_SUITE_P(CoefficientFields, NttOps,
                         testing::Values(LaneRow{"fields_of_record_one",
                                                 {kA, 1, 0, "COEF_FIELD", kA, 1, 1, "COEF_FIELD",
                                                  kA, 1, 2, "COEF_FIELD", kA, 1, 3, "COEF_FIELD",
                                                  kA, 1, 4, "COEF_FIELD"},
                                                 {"100", "-5", "-1", "-42", "0"},
                                                 kCoef},
                                         LaneRow{"negative_record", {kA + 4, -1, 0, "COEF_FIELD"}, {"0"}, kCoef},
                                         // 2i is formed in 64 bits: a huge i is outside memory, not a wrapped address.
                                         LaneRow{"huge_record_index", {kA, 1073741824, 0, "COEF_FIELD"}, {"0"}, kCoef},
                                         LaneRow{"record_at_end_of_memory",
                                                 {kLast - 1, 0, 3, "COEF_FIELD", kLast, 0, 3, "COEF_FIELD"},
                                                 {"-9", "0"},
                                                 {CellPreset(kLast - 1, coef_head()), CellPreset(kLast, 9)}}),
                         lane_row_name);

// ---- products against the schoolbook negacyclic product ------------------------

int64_t powmod(int64_t b, int64_t e, int64_t q) {
    int64_t r = 1 % q;
    // Square and multiply: r * b^e modulo q stays the same from step to step until e reaches 0.
    // Both factors are below q, so for q under 2^31 a product stays below 2^62 and fits in
    // int64_t. The base must not be negative.
    for (b %= q; e > 0; e >>= 1, b = b * b % q)
        if (e & 1) r = r * b % q;
    return r;
}

// A psi of order exactly 2n modulo the prime q (psi^n = -1).
int64_t find_psi(int64_t n, int64_t q) {
    for (int64_t g = 2; g < q; ++g) {
        // Raising g to (q - 1) / 2n gives a value whose 2n-th power is 1, provided 2n divides q -
        // 1. For n = 2, q = 17 the exponent is 4: g = 2 gives 16, whose square is 1, so it is
        // rejected; g = 3 gives 13, whose square is 16, which is -1, so 13 is returned.
        const int64_t psi = powmod(g, (q - 1) / (2 * n), q);
        // With n a power of two, psi^n = -1 rules out any order smaller than 2n.
        if (powmod(psi, n, q) == q - 1) return psi;
    }
    // Zero can never be a root, so it serves as the failure value the test asserts against.
    return 0;
}

// n must be a power of two and q a prime with q - 1 divisible by 2n, otherwise no psi exists. For
// q = 17 that makes n = 8 the largest possible size.
struct NttCase {
    int32_t n;
    int32_t q;
};

class NttAgainstSchoolbook : public testing::TestWithParam<NttCase> {};

TEST_P(NttAgainstSchoolbook, MatchesNaiveProduct) {
    const auto [n, q] = GetParam();
    const int64_t psi = find_psi(n, q);
    ASSERT_NE(psi, 0);
    // A fixed seed gives the same inputs on each run, while adding n varies them between sizes.
    uint32_t seed = 12345u + static_cast<uint32_t>(n);
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits because the low bits of such a generator repeat with short periods.
        return static_cast<int32_t>((seed >> 8) % 2001u) - 1000;  // -1000..1000, negatives included
    };
    std::vector<int64_t> a(n), b(n);
    ProgramSpec spec;
    for (int32_t i = 0; i < n; ++i) {
        a[i] = next();
        b[i] = next();
        spec.cells.emplace_back(kA + i, static_cast<int32_t>(a[i]));
        // b lies 10000 cells up because kB is only 100 above kA and would fall inside a for n =
        // 256. The destination kD is 200 above kA, so for n = 256 and 1024 it overlaps a, and the
        // results are right only if the inputs are read before any output is written.
        spec.cells.emplace_back(kA + 10000 + i, static_cast<int32_t>(b[i]));
    }
    spec.items = {kA, kA + 10000, kD, n, q, static_cast<int32_t>(psi), "POLY_MUL_NTT"};
    for (int32_t i = 0; i < n; ++i) spec.read_cells.push_back(kD + i);
    // The length cell is requested last, which puts it at index n of the returned cells.
    spec.read_cells.push_back(kD + 4096);

    std::vector<int64_t> want(n, 0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            // The remainder of a negative number is negative in C++, so q is added and reduced
            // again: -1000 % 17 is -14, which becomes 3.
            const int64_t p = ((a[i] % q + q) % q) * ((b[j] % q + q) % q) % q;
            const int32_t k = (i + j) % n;
            // x^n equals -1 here, so a term with i + j >= n wraps to k with its sign flipped.
            // Adding q before the final reduction keeps want[k] within 0..q-1.
            want[k] = (i + j < n ? want[k] + p : want[k] - p + q) % q;
        }
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, std::vector<std::string>{"0"});
    // Must stop on failure, since the loop below indexes the cells.
    ASSERT_EQ(r.cells.size(), static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        // Maps 0..q-1 to the centred range the opcode stores: for q = 17, 8 stays 8, 9 becomes -8
        // and 16 becomes -1.
        const int64_t centred = want[i] > q / 2 ? want[i] - q : want[i];
        EXPECT_EQ(cube_to_int(&r.cells[i]), centred) << "coefficient " << i;
    }
    EXPECT_EQ(cube_to_int(&r.cells[n]), n);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NttAgainstSchoolbook,
                         testing::Values(NttCase{2, 17}, NttCase{8, 17}, NttCase{64, 7681}, NttCase{256, 12289},
                                         NttCase{1024, 12289},
                                         // A modulus near 2^31: products need more than 64 bits.
                                         NttCase{16, 2147483137}),
                         [](const testing::TestParamInfo<NttCase>& info) {
                             return "n" + std::to_string(info.param.n) + "_q" + std::to_string(info.param.q);
                         });

}  // namespace
