// Math function opcodes: rounding, thousandths, roots, interpolation, RANDOM.
#include <cmath>
#include <cstdint>

#include "core/tfloat.h"
#include "tests/vm/arith/op_rows.h"

namespace {

// A TFloat cube written trit by trit: mantissa m (18 trits), exponent e.
Cube raw_float(int32_t m, int32_t e) {
    // Value-initialising zeroes the tags along with the trits. The 18 mantissa trits and 6
    // exponent trits set below then cover all 24.
    Cube c{};
    int_to_trits_at(m, c.t, 0, 18);
    // Six balanced trits hold -364 .. 364, because (729 - 1) / 2 = 364. The exponents 362, 360 and
    // -361 used by the ISINF rows therefore fit as written.
    int_to_trits_at(e, c.t, 18, 6);
    // Type 2 is the float tag, the number TYPEOF gives for a float cube.
    c.type = 2;
    return c;
}

// Empty suite type that ties the tables below to one test body. Each table is instantiated under
// its own prefix (Functions, Rounding, Random), so row names only have to be unique within a
// table.
class MathOps : public OpTable {};
TEST_P(MathOps, Row) { expect_row(GetParam()); }

// Results that are not whole come back as integers in thousandths, cut toward zero: sin(1) =
// 0.84147 gives 841 and ln(10) = 2.30258 gives 2302. The square roots differ: SQRT of 3 (1.732)
// rounds to 2 while TRUNC_SQRT gives 1, and both give -1 for a negative input. ATAN2 takes y below
// x, so 1000, 0 is a quarter turn, 1570. 46341 squared is 2147488281, which wraps negative in 32
// bits, and HYPOT then gives 0. COPYSIGN counts a zero sign operand as positive.
INSTANTIATE_TEST_SUITE_P(Functions, MathOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"SinOfZero", {0, "사인"}, {"0"}},
                             {"SinOfOneRadian", {1, "사인"}, {"841"}},
                             {"CosOfZero", {0, "코사인"}, {"1000"}},
                             {"TanOfFloat", {Raw(float_cube(0.5)), "탄젠트"}, {"546"}},
                             // tan near pi/2 is far outside 32 bits: the fixed out-of-range value.
                             {"TanNearHalfPi", {Raw(float_cube(1.5707963267948966)), "탄젠트"}, {"-2147483648"}},
                             {"Atan2OneOne", {1, 1, "ATAN2"}, {"785"}},
                             {"Atan2PopsXFirst", {1000, 0, "ATAN2"}, {"1570"}},
                             {"LogOfOne", {1, "로그"}, {"0"}},
                             {"LogOfZero", {0, "로그"}, {"-1"}},
                             {"LogOfTen", {10, "로그"}, {"2302"}},
                             {"SqrtOfTwo", {2, "제곱근"}, {"1"}},
                             {"SqrtOfThree", {3, "제곱근"}, {"2"}},
                             {"SqrtOfNegative", {-4, "제곱근"}, {"-1"}},
                             {"TruncSqrtOfThree", {3, "TRUNC_SQRT"}, {"1"}},
                             {"TruncSqrtOfNegative", {-1, "TRUNC_SQRT"}, {"-1"}},
                             {"HypotThreeFour", {3, 4, "HYPOT"}, {"5"}},
                             {"HypotOneOne", {1, 1, "HYPOT"}, {"1"}},
                             {"HypotZero", {0, 0, "HYPOT"}, {"0"}},
                             {"HypotRoundsToNearest", {2, 2, "HYPOT"}, {"3"}},
                             // s = 2147435600: the search runs past 46340 squared without wrapping.
                             {"HypotNearInt32Top", {46340, 200, "HYPOT"}, {"46340"}},
                             {"HypotSumWrapsNegative", {46341, 0, "HYPOT"}, {"0"}},
                             {"FmodNegative", {-7, 3, "FMOD"}, {"-1"}},
                             {"FmodByZero", {7, 0, "FMOD"}, {"0"}},
                             {"LerpMiddle", {0, 1000, 500, "LERP"}, {"500"}},
                             {"LerpExtrapolates", {0, 1000, 1500, "LERP"}, {"1500"}},
                             {"LerpWraps", {2147483647, -2147483647, 1000, "LERP"}, {"-2147483647"}},
                             {"CopysignPositive", {-7, 0, "COPYSIGN"}, {"7"}},
                             {"CopysignNegative", {7, -1, "COPYSIGN"}, {"-7"}},
                             {"CopysignOfMinWraps", {-2147483647 - 1, 1, "COPYSIGN"}, {"-2147483648"}},
                         }),
                         row_name);

// ROUND goes to the nearest integer, FLOOR down, CEIL up, and ABS and TRUNC drop the fraction, so
// -2.75 gives 2 under ABS. FRAC gives a float even for an integer input, with the sign of its
// operand. TruncOfLargeFloat pins only the outcome of comparing with 0, not the truncated value.
// An empty stack stays empty for FRAC and TRUNC. The ISINF rows put the limit on the exponent's
// size: 362 and -361 count as infinite, 360 does not, even with mantissa 1. ISNAN wants a zero
// mantissa with a nonzero exponent.
INSTANTIATE_TEST_SUITE_P(Rounding, MathOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"RoundIntegerUnchanged", {-42, "ROUND"}, {"-42"}},
                             {"RoundNegativeToNearest", {Raw(float_cube(-2.6)), "ROUND"}, {"-3"}},
                             {"RoundHugeFloat", {Raw(float_cube(1e10)), "ROUND"}, {"-2147483648"}},
                             {"FloorNegative", {Raw(float_cube(-2.25)), "FLOOR"}, {"-3"}},
                             {"CeilNegative", {Raw(float_cube(-2.25)), "CEIL"}, {"-2"}},
                             {"AbsOfFloatIsInteger", {Raw(float_cube(-2.75)), "ABS"}, {"2"}},
                             {"FracOfInteger", {5, "FRAC"}, {"0f"}},
                             {"FracOfFloat", {Raw(float_cube(-2.25)), "FRAC"}, {"-0.25f"}},
                             {"FracOfWholeFloat", {Raw(float_cube(9.0)), "FRAC"}, {"0f"}},
                             {"FracOfSmallFraction", {Raw(float_cube(1e-12)), "FRAC"}, {"1e-12f"}},
                             {"FracOnEmptyStack", {"FRAC"}, {}},
                             // A balanced whole part can lie on the far side of zero's direction:
                             // -7.75 is -8 + 0.25 in trits, yet truncation gives -7.
                             {"TruncTowardZeroNegative", {Raw(float_cube(-7.75)), "TRUNC"}, {"-7"}},
                             {"TruncTowardZeroPositive", {Raw(float_cube(7.75)), "TRUNC"}, {"7"}},
                             {"TruncNearestIsAlsoTowardZero", {Raw(float_cube(7.25)), "TRUNC"}, {"7"}},
                             {"FracKeepsSignNegative", {Raw(float_cube(-7.75)), "FRAC"}, {"-0.75f"}},
                             {"FracKeepsSignPositive", {Raw(float_cube(7.75)), "FRAC"}, {"0.75f"}},
                             {"TruncOfLargeFloat", {Raw(float_cube(3e9)), "TRUNC", 0, "CMP"}, {"-1"}},
                             {"TruncOfIntegerUnchanged", {Raw(cell_cube(12)), "TRUNC"}, {"12:cell"}},
                             {"TruncOfSmallFloat", {Raw(float_cube(0.001)), "TRUNC"}, {"0"}},
                             {"TruncOnEmptyStack", {"TRUNC"}, {}},
                             // ISINF and ISNAN read the trits as written.
                             {"IsInfExponent362", {Raw(raw_float(1, 362)), "ISINF"}, {"1"}},
                             {"IsInfExponent360", {Raw(raw_float(1, 360)), "ISINF"}, {"-1"}},
                             {"IsInfNegativeExponent", {Raw(raw_float(1, -361)), "ISINF"}, {"1"}},
                             {"IsInfOfInteger", {Raw(int_cube(5)), "ISINF"}, {"-1"}},
                             {"IsNanZeroMantissaExponentFive", {Raw(raw_float(0, 5)), "ISNAN"}, {"1"}},
                             {"IsNanOfZero", {Raw(raw_float(0, 0)), "ISNAN"}, {"-1"}},
                             {"IsNanOfNumber", {Raw(float_cube(2.0)), "ISNAN"}, {"-1"}},
                         }),
                         row_name);

// The exact draws in the table below hold only for this seed. A row passes the list as its last
// argument, after two empty strings that leave standard error unchecked.
const std::vector<std::pair<std::string, std::string>> kSeedOne = {{"VANTEL_SEED", "1"}};

// The first draw over a span of 100 is 41 under this seed, so a low of -50 gives -50 + 41 = -9. A
// span of zero or less gives the low bound. In SpanWrapsNegative the span 4294967294 becomes -2 in
// 32 bits, and so falls under the same rule.
INSTANTIATE_TEST_SUITE_P(
    Random, MathOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"SeededSequence", {0, 100, "RANDOM", 0, 100, "RANDOM"}, {"41", "67"}, "", "", kSeedOne},
        {"EmptySpanGivesLow", {5, 5, "RANDOM"}, {"5"}, "", "", kSeedOne},
        {"ReversedSpanGivesLow", {9, 3, "RANDOM"}, {"9"}, "", "", kSeedOne},
        {"OffsetByLow", {-50, 50, "RANDOM"}, {"-9"}, "", "", kSeedOne},
        {"SpanWrapsNegative", {-2147483647, 2147483647, "RANDOM"}, {"-2147483647"}, "", "", kSeedOne},
    }),
    row_name);

// Every draw lies in lo .. hi - 1.
TEST(MathRandom, DrawsStayInRange) {
    std::vector<ProgItem> items;
    // Each round pushes low, high and RANDOM, which replaces its two operands with one result, so
    // 200 rounds leave 200 values.
    for (int i = 0; i < 200; ++i) {
        items.push_back(-3);
        items.push_back(4);
        items.push_back("RANDOM");
    }
    ProgramSpec spec(items);
    // A fixed seed makes the draws, and so the check that both ends turn up, the same on every
    // run.
    spec.env = {{"VANTEL_SEED", "7"}};
    const ProgramResult r = run_program(spec);
    ASSERT_EQ(r.stack.size(), 200u);
    bool seen_low = false, seen_high = false;
    for (int32_t v : r.ints()) {
        EXPECT_GE(v, -3);
        // The high operand is 4 and is excluded, so the largest value allowed is 3.
        EXPECT_LE(v, 3);
        seen_low |= v == -3;
        seen_high |= v == 3;
    }
    // The range checks alone would also pass for a generator stuck on one value. With seven
    // possible values and 200 draws, both ends are expected to appear.
    EXPECT_TRUE(seen_low && seen_high);
}

}  // namespace
