// The 729-lane vector, matrix and phase opcodes as programs.
#include <gtest/gtest.h>

#include "tests/vm/lanes/lane_rows.h"

namespace {

// Runs short stack programs on the VM and checks what they leave on the stack and in memory, for
// opcodes that mostly treat a cell as four signed lanes of six trits. Each LaneRow is one test:
// its presets fill cells, its program pushes operands and names an opcode, and expect_lane_row
// receives the whole row. A lane spans -364 to 364; the arithmetic rows expect clamping to that
// range, while the rows that pack raw values expect wrapping by 729. Memory rows mostly read runs
// at kA and kB and write at kD, and use kLast to pin down the end of memory.
class V729Ops : public testing::TestWithParam<LaneRow> {};
// The fields of a row are, in order, name, program, shown stack, presets, expected lanes by cell
// and expected integers by cell. Trailing fields may be left out, so a row such as
// dot_sums_lane_products states only a stack result.
TEST_P(V729Ops, Row) { expect_lane_row(GetParam()); }

// Lane runs a = (300, 1, -2, 0), (10, 20, 30, 40) and b = (300, 2, 3, -364), (-5, -5, -5, -5).
const std::vector<CellPreset> kPair =
    lanes_at(kA, {{300, 1, -2, 0}, {10, 20, 30, 40}}) + lanes_at(kB, {{300, 2, 3, -364}, {-5, -5, -5, -5}});

// Sums are clamped lane by lane: 300 + 300 = 600 becomes 364, while 1 + 2 in the next lane stays
// 3. SUB takes the first pushed run minus the second, so with kB first, -300 - 300 gives -364.
// SCALE needs a product wider than 32 bits, since 3 * 1000000000 would wrap before the clamp. DOT,
// DIST and NORM return plain integers that are not clamped: 4 * 364 * 364 = 529984. With dst -1
// the first pair is dropped and the second lands in cell 0, so skipping a destination doesn't
// shift the sources.
INSTANTIATE_TEST_SUITE_P(
    LaneArithmetic, V729Ops,
    testing::Values(
        LaneRow{"add_clamps_each_lane",
                {kA, kB, 2, kD, "VEC729_ADD"},
                {},
                kPair,
                {{kD, {364, 3, 1, -364}}, {kD + 1, {5, 15, 25, 35}}}},
        LaneRow{"sub_clamps_each_lane",
                {kB, kA, 1, kD, "벡터729빼기"},
                {},
                lanes_at(kA, {{300, 0, 0, 0}}) + lanes_at(kB, {{-300, 0, 0, 0}}),
                {{kD, {-364, 0, 0, 0}}}},
        LaneRow{"add_count_zero_writes_nothing", {kA, kB, 0, kD, "VEC729_ADD"}, {}, kPair, {}, {{kD, 0}}},
        // Destinations below 0 and from the end of memory on are skipped.
        LaneRow{"add_negative_dst_skips_outside", {kA, kB, 2, -1, "VEC729_ADD"}, {}, kPair, {{0, {5, 15, 25, 35}}}},
        LaneRow{"add_stops_at_end_of_memory",
                {kA, kB, 2000000000, kLast, "VEC729_ADD"},
                {},
                kPair,
                {{kLast, {364, 3, 1, -364}}}},
        // A factor far outside the lane range clamps; it never wraps to the other sign.
        LaneRow{"scale_huge_factor_clamps",
                {kA, 1000000000, 1, kD, "VEC729_SCALE"},
                {},
                lanes_at(kA, {{1, -1, 0, 3}}),
                {{kD, {364, -364, 0, 364}}}},
        LaneRow{"scale_negative_factor",
                {kA, -2, 1, kD, "VEC729_SCALE"},
                {},
                lanes_at(kA, {{1, -1, 0, 200}}),
                {{kD, {-2, 2, 0, -364}}}},
        LaneRow{"dot_sums_lane_products",
                {kB, kA, 2, "VEC729_DOT"},
                {"15"},
                lanes_at(kA, {{1, 2, 3, 4}, {5, 0, 0, 0}}) + lanes_at(kB, {{2, 2, 2, 2}, {-1, 0, 0, 0}})},
        LaneRow{"dot_count_zero_is_zero", {kB, kA, 0, "VEC729_DOT"}, {"0"}, kPair},
        LaneRow{"dot_negative_count_is_zero", {kB, kA, -7, "VEC729_DOT"}, {"0"}, kPair},
        LaneRow{"dist_is_squared_distance",
                {kB, kA, 1, "VEC729_DIST"},
                {"6"},
                lanes_at(kA, {{1, 2, 3, 4}}) + lanes_at(kB, {{2, 2, 2, 2}})},
        LaneRow{"norm_is_squared_norm", {kA, 2, "VEC729_NORM"}, {"55"}, lanes_at(kA, {{1, 2, 3, 4}, {5, 0, 0, 0}})},
        LaneRow{"norm_of_full_lanes_exceeds_lane_range",
                {kA, 1, "VEC729_NORM"},
                {"529984"},
                lanes_at(kA, {{364, -364, 364, -364}})}),
    lane_row_name);

// LERP pops dst, n, t, a, b: b is pushed first.
const std::vector<CellPreset> kLerp = lanes_at(kA, {{100, -100, 364, 0}}) + lanes_at(kB, {{200, 100, -364, 7}});
// LERP weighs the ends by 729 - t and t and divides the whole sum once, truncating toward zero. At
// t = 364 the second lane is (-100 * 365 + 100 * 364) / 729 = -100 / 729 = 0; truncating the step
// from a by itself would give -1. PROJ must multiply before an integer division: 6 * 2 / 4 = 3,
// but 6 / 4 * 2 = 2. CLAMP tests the low bound first and stops there, so with bounds 5 and -5 the
// lane -50 becomes 5, and 50 becomes -5. MAP computes factor * lane + offset before clamping, so
// -1 * 2000000000 + 2000000000 is exactly 0.
INSTANTIATE_TEST_SUITE_P(
    LerpProjMap, V729Ops,
    testing::Values(
        LaneRow{"lerp_t0_gives_a", {kB, kA, 0, 1, kD, "VEC729_LERP"}, {}, kLerp, {{kD, {100, -100, 364, 0}}}},
        LaneRow{"lerp_t729_gives_b", {kB, kA, 729, 1, kD, "VEC729_LERP"}, {}, kLerp, {{kD, {200, 100, -364, 7}}}},
        LaneRow{"lerp_midway_truncates", {kB, kA, 364, 1, kD, "VEC729_LERP"}, {}, kLerp, {{kD, {149, 0, 0, 3}}}},
        LaneRow{
            "lerp_huge_t_clamps", {kB, kA, 1000000000, 1, kD, "VEC729_LERP"}, {}, kLerp, {{kD, {364, 364, -364, 364}}}},
        LaneRow{"proj_on_axis",
                {kA, kB, 1, kD, "VEC729_PROJ"},
                {},
                lanes_at(kA, {{3, 4, 0, 0}}) + lanes_at(kB, {{2, 0, 0, 0}}),
                {{kD, {3, 0, 0, 0}}}},
        LaneRow{"proj_on_zero_vector_is_zero",
                {kA, kB, 1, kD, "VEC729_PROJ"},
                {},
                lanes_at(kA, {{3, 4, 5, 6}}) + ints_at(kD, {99}),
                {{kD, {0, 0, 0, 0}}}},
        LaneRow{"clamp_between_bounds",
                {kA, 1, -10, 10, kD, "VEC729_CLAMP"},
                {},
                lanes_at(kA, {{-50, 0, 50, 364}}),
                {{kD, {-10, 0, 10, 10}}}},
        LaneRow{"clamp_low_bound_wins",
                {kA, 1, 5, -5, kD, "VEC729_CLAMP"},
                {},
                lanes_at(kA, {{-50, 0, 50, 364}}),
                {{kD, {5, 5, -5, -5}}}},
        // The packed lane keeps only six trits: 400 wraps to 400 - 729.
        LaneRow{"clamp_bounds_pack_without_clamp",
                {kA, 1, 400, 400, kD, "VEC729_CLAMP"},
                {},
                lanes_at(kA, {{0, 0, 0, 0}}),
                {{kD, {-329, -329, -329, -329}}}},
        LaneRow{"map_affine_clamped",
                {kA, 1, 2, -1, kD, "VEC729_MAP"},
                {},
                lanes_at(kA, {{1, 200, -100, 0}}),
                {{kD, {1, 364, -201, -1}}}},
        LaneRow{"map_huge_factor_clamps",
                {kA, 1, 2000000000, 2000000000, kD, "VEC729_MAP"},
                {},
                lanes_at(kA, {{1, -1, 0, 364}}),
                {{kD, {364, 0, 364, 364}}}},
        LaneRow{"batch_moves_lanes_up",
                {kA, 1, 2, 1, kD, "VEC729_BATCH"},
                {},
                lanes_at(kA, {{1, 2, 3, 4}}),
                {{kD, {0, 1, 2, 3}}}},
        LaneRow{"batch_abs",
                {kA, 1, 3, 0, kD, "VEC729_BATCH"},
                {},
                lanes_at(kA, {{-1, 2, -3, 364}}),
                {{kD, {1, 2, 3, 364}}}}),
    lane_row_name);

// Two cells (1, 2, 3, 4) and (-5, 1, 1, 1).
const std::vector<CellPreset> kReduce = lanes_at(kA, {{1, 2, 3, 4}, {-5, 1, 1, 1}});
// The last operand picks the reduction: 0 sum, 1 product, 2 maximum, 3 minimum; mode 7 yields 0.
// All lanes of all cells are folded into one integer, so the product is 24 * -5 = -120. An empty
// run returns the start value, which for maximum and minimum is the opposite end of the lane
// range. PHASE_WEIGHT takes the weights for trits 1, 0 and -1 in that order: cell 7 gives 2 * 100
// + 21 * 1 + 1 * -10 = 211, so the high zero trits count too.
INSTANTIATE_TEST_SUITE_P(
    Reductions, V729Ops,
    testing::Values(LaneRow{"reduce_sum", {kA, 2, 0, "VEC729_REDUCE"}, {"8"}, kReduce},
                    LaneRow{"reduce_product", {kA, 2, 1, "VEC729_REDUCE"}, {"-120"}, kReduce},
                    LaneRow{"reduce_max", {kA, 2, 2, "VEC729_REDUCE"}, {"4"}, kReduce},
                    LaneRow{"reduce_min", {kA, 2, 3, "VEC729_REDUCE"}, {"-5"}, kReduce},
                    LaneRow{"reduce_other_mode", {kA, 2, 7, "VEC729_REDUCE"}, {"0"}, kReduce},
                    LaneRow{"reduce_empty_gives_start_values",
                            {kA, 0, 0, "VEC729_REDUCE", kA, 0, 1, "VEC729_REDUCE", kA, 0, 2, "VEC729_REDUCE", kA, 0, 3,
                             "VEC729_REDUCE"},
                            {"0", "1", "-364", "364"},
                            kReduce},
                    // Cell 7 has trits 1, -1, 1 and 21 zero trits.
                    LaneRow{
                        "phase_weight_counts_trits", {kA, 1, 100, 1, -10, "PHASE_WEIGHT"}, {"211"}, ints_at(kA, {7})},
                    LaneRow{"phase_weight_empty", {kA, 0, 100, 1, -10, "PHASE_WEIGHT"}, {"0"}, ints_at(kA, {7})}),
    lane_row_name);

// Each lane is convolved on its own, and the kernel is not reversed: 1 * 1 + 2 * -1 = -1 in lane
// 0, where a reversed kernel would give 1. Lane 1 sums to 800 and clamps to 364. The pushed count
// is input length - kernel length + 1, even when it is negative: 3 - 5 + 1 = -1, with nothing
// written. It also isn't reduced at the end of memory: the last row reports 3 outputs though only
// the one at kLast fits.
INSTANTIATE_TEST_SUITE_P(Convolution, V729Ops,
                         testing::Values(LaneRow{"conv_valid_outputs",
                                                 {kA, kB, 3, 2, kD, "VEC729_CONV"},
                                                 {"2"},
                                                 lanes_at(kA, {{1, 100, 0, 0}, {2, 100, 0, 0}, {3, 100, 0, 0}}) +
                                                     lanes_at(kB, {{1, 4, 0, 0}, {-1, 4, 0, 0}}),
                                                 {{kD, {-1, 364, 0, 0}}, {kD + 1, {-1, 364, 0, 0}}}},
                                         LaneRow{"conv_kernel_longer_than_input",
                                                 {kA, kB, 3, 5, kD, "VEC729_CONV"},
                                                 {"-1"},
                                                 lanes_at(kA, {{1, 0, 0, 0}}),
                                                 {},
                                                 {{kD, 0}}},
                                         LaneRow{"conv_stops_at_end_of_memory",
                                                 {kA, kB, 3, 1, kLast, "VEC729_CONV"},
                                                 {"3"},
                                                 lanes_at(kA, {{5, 0, 0, 0}}) + lanes_at(kB, {{2, 0, 0, 0}}),
                                                 {{kLast, {10, 0, 0, 0}}}}),
                         lane_row_name);

// Matrices are stored row by row. MUL takes rows, columns and then the inner length K, and works
// per lane: lane 0 of the first 2 x 2 result is 1 * 5 + 2 * 7 = 19, while lane 1 is 1 + 1 = 2.
// TRANS moves whole cells, so 2 x 3 input 1 to 6 comes out as 1, 4, 2, 5, 3, 6. In the huge case
// the second output is row 1, column 0 of the source, hence the preset at kA + 1000000. The 3 x 3
// determinant expands to 2 * (6 - 2) + 1 * (1 - 3) = 6.
INSTANTIATE_TEST_SUITE_P(
    Matrices, V729Ops,
    testing::Values(
        // 1 x 1 with K = 2: 200*2 + 200*2 = 800 clamps to 364.
        LaneRow{"mat_mul_clamps_lanes",
                {kA, kB, kD, 1, 1, 2, "MAT729_MUL"},
                {},
                lanes_at(kA, {{200, 0, 0, 0}, {200, 0, 0, 0}}) + lanes_at(kB, {{2, 0, 0, 0}, {2, 0, 0, 0}}),
                {{kD, {364, 0, 0, 0}}}},
        LaneRow{"mat_mul_two_by_two",
                {kA, kB, kD, 2, 2, 2, "MAT729_MUL"},
                {},
                lanes_at(kA, {{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}}) +
                    lanes_at(kB, {{5, 1, 0, 0}, {6, 0, 0, 0}, {7, 1, 0, 0}, {8, 0, 0, 0}}),
                {{kD, {19, 2, 0, 0}}, {kD + 1, {22, 0, 0, 0}}, {kD + 2, {43, 2, 0, 0}}, {kD + 3, {50, 0, 0, 0}}}},
        LaneRow{"transpose_two_by_three",
                {kA, kD, 2, 3, "MAT729_TRANS"},
                {},
                ints_at(kA, {1, 2, 3, 4, 5, 6}),
                {},
                expect_ints(kD, {1, 4, 2, 5, 3, 6})},
        LaneRow{
            "transpose_empty_writes_nothing", {kA, kD, 0, 3, "MAT729_TRANS"}, {}, ints_at(kA, {1, 2}), {}, {{kD, 0}}},
        // A huge matrix whose destination starts two cells before the end: only
        // those two cells are visited.
        LaneRow{"transpose_huge_stops_at_end_of_memory",
                {kA, kLast - 1, 1000000, 1000000, "MAT729_TRANS"},
                {},
                {CellPreset(kA, 11), CellPreset(kA + 1000000, 22)},
                {},
                {{kLast - 1, 11}, {kLast, 22}}},
        LaneRow{"det_three_by_three", {kA, 3, "MAT729_DET"}, {"6"}, ints_at(kA, {2, 0, 1, 1, 3, 2, 1, 1, 2})},
        LaneRow{"det_five_identity", {kA, 5, "MAT729_DET"}, {"1"}, ints_at(kA, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1,
                                                                                0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1})},
        LaneRow{"det_bad_sizes",
                {kA, 0, "MAT729_DET", kA, -4, "MAT729_DET", kA, 2000000000, "MAT729_DET"},
                {"0", "0", "0"}}),
    lane_row_name);

// Trits are listed lowest first, so (1, -1, 1) is 1 - 3 + 9 = 7. The extreme row builds
// -2147483648 with SUB because that value can't be written as a plain int literal. MERGE picks
// each trit from the first operand that has a non-zero one there: z supplies trit 0, x supplies
// trit 1 as -1, and y is left with trit 2, giving 7 again. PHASE_VEC is run in three modes on the
// same two cells, with results two cells apart so that no run overwrites another.
INSTANTIATE_TEST_SUITE_P(
    Phases, V729Ops,
    testing::Values(
        // 7 = trits (1, -1, 1); 5 = trits (-1, -1, 1).
        LaneRow{"split_same_phase", {kA, 1, "PHASE_SPLIT"}, {"7"}, ints_at(kA, {7})},
        LaneRow{"split_opposite_phase", {kA, -1, "PHASE_SPLIT"}, {"-7"}, ints_at(kA, {7})},
        LaneRow{"split_no_phase", {kA, 2, "PHASE_SPLIT"}, {"0"}, ints_at(kA, {7})},
        LaneRow{"split_extreme_phases",
                {kA, -2147483647, 1, "SUB", "PHASE_SPLIT", kA, 2147483647, "PHASE_SPLIT"},
                {"0", "0"},
                ints_at(kA, {7})},
        // z = 1 (1, 0, 0), x = -3 (0, -1, 0), y = 11 (-1, 1, 1): z first, then x, then y.
        LaneRow{"merge_prefers_z_then_x_then_y", {kA + 2, kA + 1, kA, "PHASE_MERGE"}, {"7"}, ints_at(kA, {-3, 11, 1})},
        LaneRow{"phase_vec_modes",
                {kA, 2, 1, 0, kD, "PHASE_VEC", kA, 2, 1, 1, kD + 2, "PHASE_VEC", kA, 2, 1, 2, kD + 4, "PHASE_VEC"},
                {},
                ints_at(kA, {7, 5}),
                {},
                expect_ints(kD, {7, 5, -7, -5, 14, 10})}),
    lane_row_name);

// ENCODE takes lane 0 first and wraps, so 365 becomes 365 - 729 = -364. GET consumes the cube,
// which is why the row duplicates it before each read but the last and swaps the result beneath.
// TRIT6_PACK uses only the low byte of each operand, lowest trit first: 257 counts as 1, so the
// sum is 1 - 9 + 243 = 235. Unpacking 1000 drops everything above six trits, and packing again
// gives 1000 - 729 = 271.
INSTANTIATE_TEST_SUITE_P(
    LaneCubes, V729Ops,
    testing::Values(LaneRow{"encode_wraps_without_clamp",
                            {365, 0, 1, -364, "CUBE729_ENCODE", "CUBE729_DECODE"},
                            {"-364", "0", "1", "-364"}},
                    LaneRow{"decode_then_encode_restores",
                            {7, -8, 364, -1, "CUBE729_ENCODE", "CUBE729_DECODE", "CUBE729_ENCODE", "CUBE729_DECODE"},
                            {"7", "-8", "364", "-1"}},
                    LaneRow{"get_lane_in_and_out_of_range",
                            {1, 2, 3, 4, "CUBE729_ENCODE", "DUP", 3, "CUBE729_GET", "SWAP", "DUP", 4, "CUBE729_GET",
                             "SWAP", -1, "CUBE729_GET"},
                            {"4", "0", "0"}},
                    LaneRow{"set_lane_keeps_the_rest",
                            {1, 2, 3, 4, "CUBE729_ENCODE", 2, -100, "CUBE729_SET", "CUBE729_DECODE"},
                            {"1", "2", "-100", "4"}},
                    LaneRow{"set_lane_out_of_range_leaves_cube",
                            {1, 2, 3, 4, "CUBE729_ENCODE", 4, 9, "CUBE729_SET", "CUBE729_DECODE"},
                            {"1", "2", "3", "4"}},
                    // The tag bytes stay: a cell reference is still one after the lane is set.
                    LaneRow{"set_lane_keeps_tags", {Raw(cell_cube(0)), 0, 5, "CUBE729_SET"}, {"5:cell"}},
                    LaneRow{"trit6_pack_low_bytes", {257, 0, -1, 0, 0, 1, "TRIT6_PACK"}, {"235"}},
                    LaneRow{"trit6_unpack", {235, "TRIT6_UNPACK"}, {"1", "0", "-1", "0", "0", "1"}},
                    LaneRow{"trit6_unpack_keeps_six_low_trits", {1000, "TRIT6_UNPACK", "TRIT6_PACK"}, {"271"}}),
    lane_row_name);

}  // namespace
