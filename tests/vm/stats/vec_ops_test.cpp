// Vector, matrix, interpolation, easing and noise opcodes as programs.
#include <string>

#include "tests/vm/stats/stats_rows.h"

namespace {

// Runs the vector, matrix, curve and noise opcodes as small programs and checks what they leave on
// the stack, in memory and on standard error. The table rows go through expect_row, which presets
// the input cells, runs the program, compares the whole final stack and then reads back the listed
// cells. An opcode that writes its result to memory therefore has an empty expected stack, while
// one that pushes its result usually lists no cells. Fractions are integers scaled by 1000, so 250
// stands for 0.25. Noise also has a hand-written test, because it checks a property over several
// points and not fixed values.
class VmVecMemory : public OpRows {};
TEST_P(VmVecMemory, Row) { expect_row(GetParam()); }

// In CrossInPlace the first component is 3*7 - 4*6 = -3 and overwrites the 2; the second is then
// 4*5 - (-3)*7 = 41, and the third (-3)*6 - 41*5 = -223. Buffering the result in the opcode would
// break this row and AddOverlapSeesNewValues. A zero or negative count writes nothing, or pushes 0
// where a result is due. Normalising {3, 4} divides by the length 5 and scales by 1000, giving 600
// and 800 in the input cells.
INSTANTIATE_TEST_SUITE_P(
    Vectors, VmVecMemory,
    testing::ValuesIn(std::vector<OpRow>{
        {"Add",
         {kArr, kArr2, 3, kOut, "VEC_ADD"},
         {},
         cells_at(kArr, {1, 2, 3}) + cells_at(kArr2, {10, 20, -30}),
         expect_at(kOut, {11, 22, -27, 0})},
        // Each result is written at once: a destination one cell above the
        // input feeds the running sum forward.
        {"AddOverlapSeesNewValues",
         {kArr, kArr2, 3, kArr + 1, "VEC_ADD"},
         {},
         cells_at(kArr, {1, 1, 1}) + cells_at(kArr2, {1, 1, 1}),
         expect_at(kArr, {1, 2, 3, 4})},
        {"AddNegativeCount",
         {kArr, kArr2, -2, kOut, "VEC_ADD"},
         {},
         cells_at(kArr, {1}) + cells_at(kArr2, {1}),
         expect_at(kOut, {0})},
        {"AddOutputOutsideMemorySkipped",
         {kArr, kArr2, 2, 143999999, "VEC_ADD"},
         {},
         cells_at(kArr, {1, 2}) + cells_at(kArr2, {3, 4}),
         {{143999999, 4}}},
        {"MulByScalar", {kArr, 5, 3, kOut, "VEC_MUL"}, {}, cells_at(kArr, {1, -2, 3}), expect_at(kOut, {5, -10, 15})},
        {"Dot", {kArr, kArr2, 3, "VEC_DOT"}, {"32"}, cells_at(kArr, {1, 2, 3}) + cells_at(kArr2, {4, 5, 6})},
        {"DotNoCount", {kArr, kArr2, 0, "VEC_DOT"}, {"0"}, cells_at(kArr, {1}) + cells_at(kArr2, {4})},
        {"CrossUnit",
         {kArr, kArr2, kOut, "VEC_CROSS"},
         {},
         cells_at(kArr, {1, 0, 0}) + cells_at(kArr2, {0, 1, 0}),
         expect_at(kOut, {0, 0, 1})},
        {"Cross",
         {kArr, kArr2, kOut, "VEC_CROSS"},
         {},
         cells_at(kArr, {2, 3, 4}) + cells_at(kArr2, {5, 6, 7}),
         expect_at(kOut, {-3, 6, -3})},
        // Into a itself: the later components use the ones already written.
        {"CrossInPlace",
         {kArr, kArr2, kArr, "VEC_CROSS"},
         {},
         cells_at(kArr, {2, 3, 4}) + cells_at(kArr2, {5, 6, 7}),
         expect_at(kArr, {-3, 41, -223})},
        {"Length", {kArr, 2, "VEC_LEN"}, {"5"}, cells_at(kArr, {3, 4})},
        {"LengthOfZeroVector", {kArr, 3, "VEC_LEN"}, {"0"}},
        {"LengthNoCount", {kArr, -1, "VEC_LEN"}, {"0"}, cells_at(kArr, {3, 4})},
        {"Normalise", {kArr, 2, "VEC_NORM"}, {}, cells_at(kArr, {3, 4}), expect_at(kArr, {600, 800})},
        {"NormaliseZeroVector", {kArr, 2, "VEC_NORM"}, {}, {}, expect_at(kArr, {0, 0})},
        {"NormaliseNoCount", {kArr, 0, "VEC_NORM"}, {}, cells_at(kArr, {3, 4}), expect_at(kArr, {3, 4})},
    }),
    op_row_name);

class VmVecMatrix : public OpRows {};
TEST_P(VmVecMatrix, Row) { expect_row(GetParam()); }

// MAT_MUL takes its sizes as rows, result columns, inner size: with 1, 2, 3 the first result is
// 1*1 + 2*3 + 3*5 = 22. An inner size of 0 still writes the 1 by 2 result as empty sums, and the 9
// in the third cell shows that writing stops there. The refused sizes also have products beyond 32
// bits, so a size check done in int32_t could wrap and let them through.
INSTANTIATE_TEST_SUITE_P(
    Matrices, VmVecMatrix,
    testing::ValuesIn(std::vector<OpRow>{
        {"MulSquare",
         {kArr, kArr2, kOut, 2, 2, 2, "MAT_MUL"},
         {},
         cells_at(kArr, {1, 2, 3, 4}) + cells_at(kArr2, {5, 6, 7, 8}),
         expect_at(kOut, {19, 22, 43, 50, 0})},
        {"MulRowByMatrix",
         {kArr, kArr2, kOut, 1, 2, 3, "MAT_MUL"},
         {},
         cells_at(kArr, {1, 2, 3}) + cells_at(kArr2, {1, 2, 3, 4, 5, 6}),
         expect_at(kOut, {22, 28, 0})},
        {"MulNoInnerSizeWritesZeros",
         {kArr, kArr2, kOut, 1, 2, 0, "MAT_MUL"},
         {},
         cells_at(kOut, {9, 9, 9}),
         expect_at(kOut, {0, 0, 9})},
        {"MulNoRows", {kArr, kArr2, kOut, 0, 2, 2, "MAT_MUL"}, {}, cells_at(kOut, {9}), expect_at(kOut, {9})},
        // Sizes whose product exceeds memory describe no matrix: nothing runs.
        {"MulLargerThanMemoryRefused",
         {kArr, kArr2, kOut, 100000, 100000, 100000, "MAT_MUL"},
         {},
         cells_at(kOut, {9}),
         expect_at(kOut, {9})},
        {"Transpose",
         {kArr, kOut, 2, 3, "MAT_TRANS"},
         {},
         cells_at(kArr, {1, 2, 3, 4, 5, 6}),
         expect_at(kOut, {1, 4, 2, 5, 3, 6})},
        {"TransposeNoColumns", {kArr, kOut, 2, 0, "MAT_TRANS"}, {}, cells_at(kArr, {1}), expect_at(kOut, {0})},
        {"TransposeLargerThanMemoryRefused",
         {kArr, kOut, 2000000, 2000000, "MAT_TRANS"},
         {},
         cells_at(kArr, {1}),
         expect_at(kOut, {0})},
        {"Determinant", {kArr, 2, "MAT_DET"}, {"-2"}, cells_at(kArr, {1, 2, 3, 4})},
        {"DeterminantOnlyTwoByTwo", {kArr, 3, "MAT_DET"}, {"0"}, cells_at(kArr, {1, 2, 3, 4})},
        {"DeterminantOutsideMemory", {-2, 2, "MAT_DET"}, {"0"}, {}, {}, "메모리 범위"},
    }),
    op_row_name);

class VmVecCurves : public OpRows {};
TEST_P(VmVecCurves, Row) { expect_row(GetParam()); }

// Results drop the fraction: LerpRounds expects 3 for 3.5, and CatmullCurved 562 for (9*1000)/16 =
// 562.5. EaseInOutQuarter follows 3t^2 - 2t^3, which is 0.15625 at t = 0.25, hence 156. HERMITE
// takes both end points, then both tangents, then t. Rows with two results list the earlier one
// first, since the stack is shown from the bottom up.
INSTANTIATE_TEST_SUITE_P(Curves, VmVecCurves,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"Lerp", {0, 1000, 250, "LERP2"}, {"250"}},
                             {"LerpRounds", {0, 7, 500, "LERP2"}, {"3"}},
                             {"LerpDescending", {1000, 0, 250, "LERP2"}, {"750"}},
                             {"Slerp", {0, 1000, 250, "SLERP"}, {"250"}},
                             {"SlerpExtrapolates", {0, 1000, 2000, "SLERP"}, {"2000"}},
                             {"SlerpFromOffset", {100, 300, 500, "SLERP"}, {"200"}},
                             {"EaseInHalf", {500, "EASE_IN"}, {"250"}},
                             {"EaseInEnds", {0, "EASE_IN", 1000, "EASE_IN"}, {"0", "1000"}},
                             {"EaseOutHalf", {500, "EASE_OUT"}, {"750"}},
                             {"EaseOutEnds", {0, "EASE_OUT", 1000, "EASE_OUT"}, {"0", "1000"}},
                             {"EaseInOutHalf", {500, "EASE_IO"}, {"500"}},
                             {"EaseInOutQuarter", {250, "EASE_IO"}, {"156"}},
                             {"EaseInOutEnds", {0, "EASE_IO", 1000, "EASE_IO"}, {"0", "1000"}},
                             {"HermiteStart", {0, 1000, 0, 0, 0, "HERMITE"}, {"0"}},
                             {"HermiteMiddle", {0, 1000, 0, 0, 500, "HERMITE"}, {"500"}},
                             {"HermiteEnd", {0, 1000, 0, 0, 1000, "HERMITE"}, {"1000"}},
                             // Tangents pull the middle: h10 = h11 magnitudes 125 at t = 500.
                             {"HermiteTangents", {0, 0, 1000, 0, 500, "HERMITE"}, {"125"}},
                             {"CatmullStart", {0, 1000, 2000, 3000, 0, "CATMULL"}, {"1000"}},
                             {"CatmullMiddle", {0, 1000, 2000, 3000, 500, "CATMULL"}, {"1500"}},
                             {"CatmullEnd", {0, 1000, 2000, 3000, 1000, "CATMULL"}, {"2000"}},
                             {"CatmullCurved", {0, 0, 1000, 0, 500, "CATMULL"}, {"562"}},
                             {"NoiseAtOrigin", {0, 0, "NOISE2D"}, {"2008"}},
                             {"Noise3DAtOrigin", {0, 0, 0, "NOISE3D"}, {"2008"}},
                         }),
                         op_row_name);

// Equal coordinates are compared within a single run, so this does not cover repeatability between
// separate runs.
TEST(VmVecNoise, RepeatsForEqualCoordinatesAndStaysInRange) {
    // Negative coordinates and the largest int32_t are included because wrapping and remainders
    // behave differently there; adding 1 to 2147483647 no longer fits in 32 bits.
    const std::vector<std::pair<int32_t, int32_t>> points = {{3, 5}, {-7, 12}, {1000, -1}, {2147483647, 9}};
    for (const auto& [x, y] : points) {
        const ProgramResult r =
            run_program(std::vector<ProgItem>{x, y, "NOISE2D", x, y, "NOISE2D", x, y, 4, "NOISE3D"});
        const std::vector<int32_t> v = r.ints();
        // Must come before the indexing below: a short stack would make v[1] read past the end. A
        // failure here leaves the whole test, so later points are not tried.
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0], v[1]) << x << "," << y;
        // The 3D value, taken at z = 4, is held only to this range and not compared with the 2D
        // ones.
        for (int32_t n : v) {
            EXPECT_GE(n, -1000);
            EXPECT_LE(n, 5016);
        }
    }
}

}  // namespace
