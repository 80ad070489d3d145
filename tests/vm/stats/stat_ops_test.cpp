// Statistics, combinatorics, permutation stepping, the hashed choices and
// ZIPWITH as programs.
#include <algorithm>
#include <string>

#include "core/trits.h"
#include "tests/vm/stats/stats_rows.h"

namespace {

// A cube far beyond 32 bits: trit 23 set. Its 32-bit reading wraps.
Cube huge_cube() {
    Cube c = int_cube(0);
    // Trit 23 is worth 3^23 = 94143178827, about 22 times the 32-bit range. Reduced modulo 2^32
    // and read as signed, that is -346101685, so an ordering by 32-bit values would place this
    // cube below 5.
    c.t[23] = 1;
    return c;
}
// The expected text is computed with the same conversion that reads the results, so the row does
// not spell out the wrapped number.
int32_t huge_value() {
    const Cube c = huge_cube();
    return cube_to_int(&c);
}

// Aggregates over values on the stack: the count is on top with the values below it, and one
// result replaces what was popped. The rows pin down what happens when the count is zero, negative
// or larger than the stack, because the operations differ there.
class VmStatStack : public OpRows {};
TEST_P(VmStatStack, Row) { expect_row(GetParam()); }

// The average divides by the requested count even when fewer values exist: a lone 6 with count 3
// gives 2. The variance divides by what was popped: 2 and 4 with count 5 have mean 3 and variance
// 1. The average of 2, 3, 3 is 8/3 and rounds to 3, while 3/2 goes down to 1. An even-sized median
// takes the upper middle entry: 1, 2, 4, 5 gives entry 2, which is 4. STAT_MAX pops one value even
// for count 0, so the 7 is popped and pushed back.
INSTANTIATE_TEST_SUITE_P(Aggregates, VmStatStack,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"SumStopsWhenTheStackRunsDry", {10, 20, 30, 5, "STAT_SUM"}, {"60"}},
                             {"SumTakesOnlyN", {7, 1, 2, 2, "STAT_SUM"}, {"7", "3"}},
                             {"SumOfNoneIsZero", {7, 0, "STAT_SUM"}, {"7", "0"}},
                             {"AvgRoundsToNearest", {2, 3, 3, 3, "STAT_AVG"}, {"3"}},
                             {"AvgExactHalfTruncates", {1, 2, 2, "STAT_AVG"}, {"1"}},
                             {"AvgDividesByNWhenShort", {6, 3, "STAT_AVG"}, {"2"}},
                             {"AvgNegativeCount", {5, -1, "STAT_AVG"}, {"5", "0"}},
                             {"Max", {3, 9, 4, 3, "STAT_MAX"}, {"9"}},
                             {"Min", {3, 9, 4, 3, "STAT_MIN"}, {"3"}},
                             {"MaxOfNegatives", {-5, -2, -9, 3, "STAT_MAX"}, {"-2"}},
                             {"MaxZeroCountStillPopsOne", {4, 7, 0, "STAT_MAX"}, {"4", "7"}},
                             {"MinOnEmptyStackIsZero", {1, "STAT_MIN"}, {"0"}},
                             {"MaxKeepsTheWholeCube", {Raw(cell_cube(50)), 3, 2, 3, "STAT_MAX"}, {"50:cell"}},
                             // Order by trits: the big cube is largest although its 32-bit value
                             // wraps to a negative number.
                             {"MaxOrdersBeyond32Bits", {Raw(huge_cube()), 5, 2, "STAT_MAX"}, {s(huge_value())}},
                             {"MedianUpperMiddle", {5, 1, 4, 2, 4, "STAT_MED"}, {"4"}},
                             {"MedianOdd", {9, 1, 5, 3, "STAT_MED"}, {"5"}},
                             {"MedianOfWhatWasPopped", {3, 1, 5, "STAT_MED"}, {"3"}},
                             {"MedianNonPositiveCount", {9, 0, "STAT_MED"}, {"9", "0"}},
                             {"MedianEmptyStack", {4, "STAT_MED"}, {"0"}},
                             {"Variance", {2, 4, 4, 4, 5, 5, 7, 9, 8, "STAT_VAR"}, {"4"}},
                             {"VarianceOfWhatWasPopped", {2, 4, 5, "STAT_VAR"}, {"1"}},
                             {"VarianceNonPositiveCount", {3, -2, "STAT_VAR"}, {"3", "0"}},
                             {"VarianceEmptyStack", {3, "STAT_VAR"}, {"0"}},
                         }),
                         op_row_name);

// A count above 256 is cut, and the values beyond the cut must stay on the stack. Popping from the
// top takes 300 down to 45, leaving 44 values plus the median. Without the cut the stack would
// hold a single value, entry 150 of 1..300, which is 151.
TEST(VmStatStackLimits, MedianTakesAtMost256Values) {
    ProgramSpec spec;
    for (int32_t v = 1; v <= 300; ++v) spec.items.emplace_back(v);
    spec.items.emplace_back(300);
    spec.items.emplace_back("STAT_MED");
    const ProgramResult r = run_program(spec);
    const std::vector<int32_t> got = r.ints();
    ASSERT_EQ(got.size(), 45u);  // 1..44 stay below the median
    // The highest untouched value sits directly under the result, which shows that no extra value
    // was popped.
    EXPECT_EQ(got[43], 44);
    EXPECT_EQ(got.back(), 173);  // 45..300 sorted, entry 128
}

// Here the numbers are in memory, and the program pushes one or two addresses followed by the
// count. STAT_NORM rewrites its array and pushes the count; the others push a computed number.
class VmStatArrays : public OpRows {};
TEST_P(VmStatArrays, Row) { expect_row(GetParam()); }

// The deviation is scaled by 1000: the eight values have variance 4, so 2 becomes 2000.
// Normalising maps the minimum to 0 and the maximum to 1000, so 1 within 0..3 becomes 333; equal
// values have a range of zero to divide by and are left alone. The rows without cells still preset
// unequal numbers, which would show up if one were read. The dot product is 4 + 10 + 18 = 32, and
// pairs whose address lies outside memory add nothing but are reported.
INSTANTIATE_TEST_SUITE_P(
    Arrays, VmStatArrays,
    testing::ValuesIn(std::vector<OpRow>{
        {"StdInThousandths", {kArr, 8, "STAT_STD"}, {"2000"}, cells_at(kArr, {2, 4, 4, 4, 5, 5, 7, 9})},
        {"StdOfConstantArray", {kArr, 3, "STAT_STD"}, {"0"}, cells_at(kArr, {6, 6, 6})},
        {"StdOfNoCells", {kArr, 0, "STAT_STD"}, {"0"}, cells_at(kArr, {1, 100})},
        {"StdOfNegativeCount", {kArr, -4, "STAT_STD"}, {"0"}, cells_at(kArr, {1, 100})},
        {"NormRescales", {kArr, 3, "STAT_NORM"}, {"3"}, cells_at(kArr, {10, 20, 30}), expect_at(kArr, {0, 500, 1000})},
        {"NormRounds", {kArr, 3, "STAT_NORM"}, {"3"}, cells_at(kArr, {0, 1, 3}), expect_at(kArr, {0, 333, 1000})},
        {"NormEqualValuesUnchanged", {kArr, 2, "STAT_NORM"}, {"2"}, cells_at(kArr, {7, 7}), expect_at(kArr, {7, 7})},
        {"NormNoCells", {kArr, 0, "STAT_NORM"}, {"0"}, cells_at(kArr, {1, 5}), expect_at(kArr, {1, 5})},
        {"Dot", {kArr, kArr2, 3, "STAT_DOT"}, {"32"}, cells_at(kArr, {1, 2, 3}) + cells_at(kArr2, {4, 5, 6})},
        {"DotNegativeCount", {kArr, kArr2, -3, "STAT_DOT"}, {"0"}, cells_at(kArr, {1}) + cells_at(kArr2, {4})},
        {"DotOutsideMemoryReported", {-3, kArr2, 2, "STAT_DOT"}, {"0"}, cells_at(kArr2, {4, 5}), {}, "메모리 범위"},
    }),
    op_row_name);

// PERM and COMB work on two stack numbers, n below k. The permutation steps work on an array in
// memory and push 1 when they moved, or -1 when there is no further arrangement.
class VmStatCombinatorics : public OpRows {};
TEST_P(VmStatCombinatorics, Row) { expect_row(GetParam()); }

// PERM multiplies falling factors, so -3 with k = 2 gives (-3)*(-4) = 12. For n = 5 the sixth
// factor is 0, and the huge k must end there instead of looping two billion times. COMB of 30 over
// 15 fits 32 bits, but its last step, 145422675*16/15, passes 2326762800 and needs a wider
// intermediate. NEXT_PERM on 1, 4, 3, 2 swaps the 1 with the 2 and reverses the tail into 2, 1, 3,
// 4. At the last arrangement it leaves the array as it is, unlike std::next_permutation, which
// wraps round to the first.
INSTANTIATE_TEST_SUITE_P(
    Combinatorics, VmStatCombinatorics,
    testing::ValuesIn(std::vector<OpRow>{
        {"Perm", {5, 2, "PERM"}, {"20"}},
        {"PermOfZeroIsOne", {5, 0, "PERM"}, {"1"}},
        {"PermNegativeKIsOne", {5, -3, "PERM"}, {"1"}},
        {"PermBeyondNIsZero", {3, 5, "PERM"}, {"0"}},
        {"PermNegativeN", {-3, 2, "PERM"}, {"12"}},
        {"PermHugeKEndsAtZero", {5, 2147483647, "PERM"}, {"0"}},
        {"Comb", {5, 2, "COMB"}, {"10"}},
        {"CombAll", {6, 6, "COMB"}, {"1"}},
        {"CombOfZeroIsOne", {5, 0, "COMB"}, {"1"}},
        {"CombBeyondNIsZero", {5, 7, "COMB"}, {"0"}},
        {"CombHugeKEndsAtZero", {5, 2147483647, "COMB"}, {"0"}},
        {"CombLarge", {30, 15, "COMB"}, {"155117520"}},
        {"NextPerm", {kArr, 3, "NEXT_PERM"}, {"1"}, cells_at(kArr, {1, 2, 3}), expect_at(kArr, {1, 3, 2})},
        {"NextPermCarries", {kArr, 4, "NEXT_PERM"}, {"1"}, cells_at(kArr, {1, 4, 3, 2}), expect_at(kArr, {2, 1, 3, 4})},
        {"NextPermWithEqualValues",
         {kArr, 3, "NEXT_PERM"},
         {"1"},
         cells_at(kArr, {1, 1, 2}),
         expect_at(kArr, {1, 2, 1})},
        {"NextPermLast", {kArr, 3, "NEXT_PERM"}, {"-1"}, cells_at(kArr, {3, 2, 1}), expect_at(kArr, {3, 2, 1})},
        {"NextPermOneCell", {kArr, 1, "NEXT_PERM"}, {"-1"}, cells_at(kArr, {1, 2}), expect_at(kArr, {1, 2})},
        {"NextPermNegativeCount", {kArr, -5, "NEXT_PERM"}, {"-1"}, cells_at(kArr, {1, 2}), expect_at(kArr, {1, 2})},
        {"PrevPerm", {kArr, 3, "PREV_PERM"}, {"1"}, cells_at(kArr, {1, 3, 2}), expect_at(kArr, {1, 2, 3})},
        {"PrevPermBorrows", {kArr, 4, "PREV_PERM"}, {"1"}, cells_at(kArr, {2, 1, 3, 4}), expect_at(kArr, {1, 4, 3, 2})},
        {"PrevPermFirst", {kArr, 3, "PREV_PERM"}, {"-1"}, cells_at(kArr, {1, 2, 3}), expect_at(kArr, {1, 2, 3})},
        {"NextPermOrdersBySign", {kArr, 2, "NEXT_PERM"}, {"1"}, cells_at(kArr, {-5, 3}), expect_at(kArr, {3, -5})},
    }),
    op_row_name);

// ---- hashed choices --------------------------------------------------------

std::vector<int32_t> cells_of(const ProgramResult& r) {
    std::vector<int32_t> out;
    // The order follows read_cells of the spec, so callers can index the result by the position of
    // the address they asked for.
    for (const Cube& c : r.cells) out.push_back(cube_to_int(&c));
    return out;
}

std::vector<int32_t> range_of(int32_t base, int32_t n) {
    std::vector<int32_t> out;
    // A count of zero or less yields an empty list.
    for (int32_t i = 0; i < n; ++i) out.push_back(base + i);
    return out;
}

// Two calls of one SHUFFLE at the same stack depth: same position, same
// permutation, and a permutation of the input.
ProgramSpec shuffle_twice(std::vector<std::pair<std::string, std::string>> env) {
    ProgramSpec spec;
    // Index of SHUFFLE in the item list below. CALL takes this number from the stack, so adding or
    // removing an item before the subroutine means changing it.
    constexpr int32_t kSub = 9;
    // Both calls run the same SHUFFLE instruction, so its position is equal, and the first call
    // leaves nothing on the stack, so the depth is equal too. HALT keeps the program from running
    // on into the subroutine.
    spec.items = {kArr, 8, kSub, "CALL", kArr2, 8, kSub, "CALL", "HALT", "SHUFFLE", "RET"};
    // Equal contents in both arrays make equal permutations visible as equal results.
    spec.cells = cells_at(kArr, {1, 2, 3, 4, 5, 6, 7, 8}) + cells_at(kArr2, {1, 2, 3, 4, 5, 6, 7, 8});
    spec.read_cells = range_of(kArr, 8) + range_of(kArr2, 8);
    spec.env = std::move(env);
    return spec;
}

// The shuffle takes its order from where it runs and not from a random source, so the outcome is
// repeatable and the final check that the cells moved cannot fail by chance.
TEST(VmStatChoice, ShuffleAtOnePositionRepeatsItsPermutation) {
    const ProgramResult r = run_program(shuffle_twice({}));
    EXPECT_TRUE(r.stack.empty());
    const std::vector<int32_t> got = cells_of(r);
    // read_cells lists the eight cells of kArr first and then those of kArr2, hence the split at
    // 8.
    const std::vector<int32_t> first(got.begin(), got.begin() + 8), second(got.begin() + 8, got.end());
    EXPECT_EQ(first, second);
    std::vector<int32_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(first, sorted) << "eight cells left in order";
}

// Two different seeds in the environment must give the same cells, since the choice depends on
// program position and stack depth alone.
TEST(VmStatChoice, ChoicesIgnoreTheGeneratorSeed) {
    const ProgramResult a = run_program(shuffle_twice({{"VANTEL_SEED", "1"}}));
    const ProgramResult b = run_program(shuffle_twice({{"VANTEL_SEED", "987654"}}));
    EXPECT_EQ(cells_of(a), cells_of(b));
}

// The second cell is there to catch a shuffle that reaches past its count, and the empty stack
// shows that the operands are popped even when there is nothing to do.
TEST(VmStatChoice, ShuffleOfOneOrNoCellsChangesNothing) {
    for (int32_t n : {1, 0, -7}) {
        ProgramSpec spec({kArr, n, "SHUFFLE"});
        spec.cells = cells_at(kArr, {4, 5});
        spec.read_cells = {kArr, kArr + 1};
        const ProgramResult r = run_program(spec);
        EXPECT_TRUE(r.stack.empty()) << n;
        EXPECT_EQ(cells_of(r), (std::vector<int32_t>{4, 5})) << n;
    }
}

// CHOICE hashes 13 * pc + sp: pc already past the instruction (4 here), sp
// after its operands were popped (1: the 7 below them).
TEST(VmStatChoice, ChoiceHashesPositionAndDepth) {
    ProgramSpec spec({7, kArr, 5, "CHOICE"});
    spec.cells = cells_at(kArr, {10, 20, 30, 40, 50});
    // The key is 13*4 + 1 = 53. Putting another item before CHOICE would change both the position
    // and the depth, and this line would have to follow.
    const Cube key = int_cube(13 * 4 + 1);
    const int32_t index = trit_hash_cube(&key) % 5;
    // Element i holds 10*(i + 1), so the value on the stack reveals which index was chosen; the 7
    // underneath must survive.
    EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{7, 10 * (index + 1)}));
}

// With a count of zero or below there is nothing to take a remainder by, so both calls return the
// element at the base address.
TEST(VmStatChoice, ChoiceWithNoCountTakesTheFirstCell) {
    ProgramSpec spec({kArr, 0, "CHOICE", kArr, -3, "CHOICE"});
    spec.cells = cells_at(kArr, {10, 20});
    EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{10, 10}));
}

TEST(VmStatChoice, SampleCopiesDistinctElementsDownward) {
    ProgramSpec spec({kArr, 5, 3, "SAMPLE"});
    spec.cells = cells_at(kArr, {10, 20, 30, 40, 50});
    // Samples are written from kHeap downward; the fourth address lies just below the three
    // reserved cells and must stay zero.
    spec.read_cells = {kHeap, kHeap - 1, kHeap - 2, kHeap - 3};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{kHeap, 3}));
    std::vector<int32_t> got = cells_of(r);
    EXPECT_EQ(got[3], 0) << "only three cells are written";
    // The untouched cell is removed before sorting, as its 0 would otherwise be judged as a
    // sampled value.
    got.pop_back();
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "a sample repeats";
    for (int32_t v : got) EXPECT_TRUE(v % 10 == 0 && v >= 10 && v <= 50) << v;
}

TEST(VmStatChoice, SampleBeyondTheArrayTakesEveryElementAndReservesK) {
    // Only two elements exist for a request of five. The second SAMPLE shows where the next record
    // begins: at kHeap - 5 if all five cells were reserved, at kHeap - 2 if only the two written
    // ones were.
    ProgramSpec spec({kArr, 2, 5, "SAMPLE", kArr2, 1, 1, "SAMPLE"});
    spec.cells = cells_at(kArr, {10, 20}) + cells_at(kArr2, {99});
    spec.read_cells = {kHeap, kHeap - 1, kHeap - 5};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{kHeap, 5, kHeap - 5, 1}));
    std::vector<int32_t> got = cells_of(r);
    EXPECT_EQ(got[2], 99);
    got.pop_back();
    // Which element lands in which cell is left open, so the two values are compared in sorted
    // order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int32_t>{10, 20}));
}

TEST(VmStatChoice, SampleRefusesCountsTheHeapCannotHold) {
    // One count is negative and the other is the largest int32_t, which any addition would
    // overflow. Both must be refused with an address and count of 0 and an error message.
    for (int32_t k : {-3, 2147483647}) {
        ProgramSpec spec({kArr, 2, k, "SAMPLE", kArr, 1, 1, "SAMPLE"});
        spec.cells = cells_at(kArr, {10, 20});
        const ProgramResult r = run_program(spec);
        // Refused: nothing reserved, so the next sample starts at the top.
        EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 0, kHeap, 1})) << k;
        EXPECT_NE(r.err.find("힙 부족"), std::string::npos) << r.err;
    }
}

// WEIGHTED draws r = (pc * 1284865837 + 1) mod total (pc 4 here, past the
// instruction) and takes the first element whose running weight exceeds r.
TEST(VmStatChoice, WeightedFollowsTheRunningTotal) {
    ProgramSpec spec({kArr, kArr2, 3, "WEIGHTED"});
    spec.cells = cells_at(kArr, {10, 20, 30}) + cells_at(kArr2, {1, 1, 1});
    // The unsigned type matters because the product wraps at 2^32: 5139463349 becomes 844496053,
    // whose remainder by 3 is 1, and the running weights 1, 2, 3 first exceed 1 at the second
    // element, 20. Without the wrap the remainder would be 2 and the answer 30.
    const uint32_t r = (4u * 1284865837u + 1u) % 3u;
    EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{static_cast<int32_t>(10 * (r + 1))}));
}

TEST(VmStatChoice, WeightedPicksTheOnlyWeightedElement) {
    ProgramSpec spec({kArr, kArr2, 3, "WEIGHTED"});
    // The running weights are 0, 5, 5 and r lies in 0..4, so the first element can never exceed r
    // and the second does for every r.
    spec.cells = cells_at(kArr, {10, 20, 30}) + cells_at(kArr2, {0, 5, 0});
    EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{20}));
}

TEST(VmStatChoice, WeightedWithoutWeightTakesTheFirst) {
    // The totals are 0 and -3. Neither leaves a range to draw from, even though the second list
    // contains a positive weight.
    for (const std::vector<int32_t>& weights : {std::vector<int32_t>{0, 0, 0}, std::vector<int32_t>{-4, 1, 0}}) {
        ProgramSpec spec({kArr, kArr2, 3, "WEIGHTED"});
        spec.cells = cells_at(kArr, {10, 20, 30}) + cells_at(kArr2, weights);
        EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{10}));
    }
}

// ---- ZIPWITH -----------------------------------------------------------------

class VmStatZip : public OpRows {};
// ZIPWITH pushes a[i] and b[i], runs the subroutine at index fn, stores the value left on top in
// dst[i], and finally pushes dst. With SUB the pairs give 10-1, 20-2 and 30-3, and the zero in the
// fourth cell shows that it stops after n. When the subroutine does nothing useful, b[i] is on top
// and gets stored, while a[i] remains on the stack below dst.
TEST_P(VmStatZip, Row) { expect_row(GetParam()); }

// Program layout: a, b, n, fn, dst, ZIPWITH, then code from index 6.
INSTANTIATE_TEST_SUITE_P(Zip, VmStatZip,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"AppliesTheSubroutinePairwise",
                              {kArr, kArr2, 3, 8, kOut, "ZIPWITH", 77, "HALT", "SUB", "RET"},
                              {s(kOut), "77"},
                              cells_at(kArr, {10, 20, 30}) + cells_at(kArr2, {1, 2, 3}),
                              expect_at(kOut, {9, 18, 27, 0})},
                             {"NoCountWritesNothing",
                              {kArr, kArr2, 0, 8, kOut, "ZIPWITH", 77, "HALT", "SUB", "RET"},
                              {s(kOut), "77"},
                              cells_at(kArr, {10}) + cells_at(kArr2, {1}),
                              expect_at(kOut, {0})},
                             // The subroutine reads the pair in order: a[i] below b[i].
                             {"StackBelowTheOperandsIsKept",
                              {5, kArr, kArr2, 2, 9, kOut, "ZIPWITH", "HALT", "HALT", "MUL", "RET"},
                              {"5", s(kOut)},
                              cells_at(kArr, {3, 4}) + cells_at(kArr2, {5, 6}),
                              expect_at(kOut, {15, 24})},
                             // The subroutine below never returns: each element is cut after its
                             // step budget, the result is what it left on top (b[i], a[i] stays
                             // below), and the program goes on after ZIPWITH.
                             {"RunawaySubroutineIsCut",
                              {kArr, kArr2, 1, 8, kOut, "ZIPWITH", 77, "HALT", 8, "JMP"},
                              {"10", s(kOut), "77"},
                              cells_at(kArr, {10}) + cells_at(kArr2, {4}),
                              expect_at(kOut, {4})},
                             // A target outside the program runs nothing.
                             {"TargetOutsideTheProgram",
                              {kArr, kArr2, 1, 5000, kOut, "ZIPWITH"},
                              {"10", s(kOut)},
                              cells_at(kArr, {10}) + cells_at(kArr2, {4}),
                              expect_at(kOut, {4})},
                         }),
                         op_row_name);

// The subroutine adds its pair and then zips a one-cell pair of its own
// through a second subroutine (MUL at 17); both levels return normally.
TEST(VmStatZipNesting, SubroutineMayZipAgain) {
    // The index comments matter, because 8 and 17 are jump targets counted by item. The POP
    // removes the address pushed by the inner ZIPWITH, so that the sum is on top again when RET
    // hands back to the outer one.
    ProgramSpec spec({kArr, kArr2, 2, 8, kOut, "ZIPWITH", "HALT", "HALT",             // 0..7
                      "ADD", kArr, kArr2, 1, 17, kOut + 10, "ZIPWITH", "POP", "RET",  // 8..16
                      "MUL", "RET"});                                                 // 17..18
    spec.cells = cells_at(kArr, {3, 4}) + cells_at(kArr2, {5, 6});
    spec.read_cells = {kOut, kOut + 1, kOut + 10};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{kOut}));
    // The outer sums are 3+5 and 4+6; the inner product is 3*5, since each inner run multiplies
    // the first pair again.
    EXPECT_EQ(cells_of(r), (std::vector<int32_t>{8, 10, 15}));
}

// A subroutine that zips over itself recurses until the interpreter's
// re-entry guard refuses a level; every level then returns and the program
// goes on.
TEST(VmStatZipNesting, SelfFeedingSubroutineIsBounded) {
    // The subroutine at index 7 names itself as the function of its own ZIPWITH, so each level
    // starts another before it reaches its RET.
    ProgramSpec spec({kArr, kArr2, 1, 7, kOut, "ZIPWITH", "HALT",          // 0..6
                      kArr, kArr2, 1, 7, kOut, "ZIPWITH", "POP", "RET"});  // 7..14
    spec.cells = cells_at(kArr, {3}) + cells_at(kArr2, {5});
    const ProgramResult r = run_program(spec);
    EXPECT_NE(r.err.find("nested execution limit"), std::string::npos) << r.err;
    // Only the top of the stack is checked, as the refused level may leave operands further down;
    // the ASSERT guards the call to back().
    ASSERT_FALSE(r.stack.empty());
    EXPECT_EQ(cube_to_int(&r.stack.back()), kOut);
}

}  // namespace
