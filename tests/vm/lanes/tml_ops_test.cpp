// Ternary multiply-accumulate, sparse product, convolution, pooling and the
// broadcast through knowledge-cell links, as programs.
#include <gtest/gtest.h>

#include "tests/vm/lanes/lane_rows.h"

namespace {

class TmlOps : public testing::TestWithParam<LaneRow> {};
TEST_P(TmlOps, Row) { expect_lane_row(GetParam()); }

// x = (1, 0, -1), w = (5, 7, 2): sign-weighted sum 5 - 2 = 3 with one zero x.
const std::vector<CellPreset> kXw = ints_at(kA, {1, 0, -1}) + ints_at(kB, {5, 7, 2}) + ints_at(kD, {10});

INSTANTIATE_TEST_SUITE_P(
    Accumulate, TmlOps,
    testing::Values(
        // TMAC pops dst, n, w, x.
        LaneRow{"tmac_adds_signed_weights", {kA, kB, 3, kD, "TMAC"}, {"1"}, kXw, {}, {{kD, 13}}},
        LaneRow{"tmac_korean_name", {kA, kB, 3, kD, "삼진누산"}, {"1"}, kXw, {}, {{kD, 13}}},
        LaneRow{
            "tmac_empty_keeps_cell", {kA, kB, 0, kD, "TMAC", kA, kB, -3, kD, "TMAC"}, {"0", "0"}, kXw, {}, {{kD, 10}}},
        // The sign is the top non-zero trit, not the 32-bit value: 3^23 wraps
        // negative in 32 bits but is a positive cell.
        LaneRow{"tmac_sign_from_top_trit",
                {kA + 5, kB, 1, kD, "TMAC"},
                {"0"},
                kXw + std::vector<CellPreset>{CellPreset(kA + 5,
                                                         [] {
                                                             Cube c;
                                                             int_to_cube(&c, 0);
                                                             c.t[23] = 1;
                                                             return c;
                                                         }())},
                {},
                {{kD, 15}}},
        // Runs that leave memory: only the cells inside are taken, even for a huge count.
        LaneRow{"tmac_run_past_end_of_memory",
                {kLast, kB, 2147483647, kD, "TMAC"},
                {"0"},
                kXw + ints_at(kLast, {-1}),
                {},
                {{kD, 5}}},
        LaneRow{"tmac_run_before_start_of_memory",
                {-2, kB - 2, 3, kD, "TMAC"},
                {"0"},
                kXw + ints_at(0, {1}),
                {},
                {{kD, 15}}},
        LaneRow{"tmac_dst_outside_memory", {kA, kB, 3, -5, "TMAC"}, {"1"}, kXw},
        // TVEC pops n, x, w.
        LaneRow{"tvec_pushes_sum", {kB, kA, 3, "TVEC"}, {"3"}, kXw},
        LaneRow{"tvec_empty", {kB, kA, 0, "TVEC"}, {"0"}, kXw},
        LaneRow{"zskp_sum_and_zero_count", {kA, 3, "ZSKP"}, {"4", "2"}, ints_at(kA, {0, 4, 0})},
        LaneRow{"zskp_empty", {kA, -1, "ZSKP"}, {"0", "0"}, ints_at(kA, {0, 4, 0})},
        LaneRow{
            "zskp_huge_count_stops_at_end", {kLast - 1, 2147483647, "ZSKP"}, {"6", "0"}, ints_at(kLast - 1, {2, 4})}),
    lane_row_name);

// A = [[1, 2], [0, 0]], B = [[3, 0], [4, 5]]: C = [[11, 10], [0, 0]]; one
// product skipped in C[0][1], two in each cell of the zero row.
const std::vector<CellPreset> kSparse =
    ints_at(kA, {1, 2, 0, 0}) + ints_at(kB, {3, 0, 4, 5}) + ints_at(kD, {99, 99, 99, 99});

INSTANTIATE_TEST_SUITE_P(
    SparseProduct, TmlOps,
    testing::Values(
        // SMAT pops K, N, M, dst, B, A.
        LaneRow{"smat_skips_zero_factors",
                {kA, kB, kD, 2, 2, 2, "SMAT"},
                {"5"},
                kSparse,
                {},
                expect_ints(kD, {11, 10, 0, 0})},
        LaneRow{"smat_empty_shape",
                {kA, kB, kD, 0, 2, 2, "SMAT", kA, kB, kD, 2, -1, 2, "SMAT"},
                {"0", "0"},
                kSparse,
                {},
                {{kD, 99}}},
        LaneRow{"smat_no_inner_terms", {kA, kB, kD, 1, 2, 0, "SMAT"}, {"0"}, kSparse, {}, expect_ints(kD, {0, 0, 99})},
        // A huge product whose destination starts at the last cell computes that one cell.
        LaneRow{"smat_huge_shape_at_end_of_memory",
                {kA, kB, kLast, 100000, 100000, 2, "SMAT"},
                {"0"},
                ints_at(kA, {1, 2}) + std::vector<CellPreset>{CellPreset(kB, 3), CellPreset(kB + 100000, 4)},
                {},
                {{kLast, 11}}},
        // Factors outside memory are not read.
        LaneRow{"smat_factors_outside_memory",
                {-1000000000, kB, kD, 1, 1, 2147483647, "SMAT"},
                {"0"},
                kSparse,
                {},
                {{kD, 0}}}),
    lane_row_name);

INSTANTIATE_TEST_SUITE_P(
    ConvolutionAndPooling, TmlOps,
    testing::Values(
        // TCONV pops dst, k, L, kern, src.
        LaneRow{"tconv_valid_outputs",
                {kA, kB, 4, 3, kD, "TCONV"},
                {"2"},
                ints_at(kA, {1, 2, 3, 4}) + ints_at(kB, {2, 0, 1}),
                {},
                expect_ints(kD, {5, 8})},
        LaneRow{"tconv_kernel_longer_than_input",
                {kA, kB, 2, 3, kD, "TCONV", kA, kB, 2, 4, kD, "TCONV"},
                {"0", "-1"},
                ints_at(kA, {1, 2}) + ints_at(kB, {1, 1, 1}) + ints_at(kD, {99}),
                {},
                {{kD, 99}}},
        LaneRow{"tconv_output_past_end_of_memory",
                {kA, kB, 4, 1, kLast, "TCONV"},
                {"4"},
                ints_at(kA, {3}) + ints_at(kB, {-2}),
                {},
                {{kLast, -6}}},
        // TPOOL pops dst, w, n, src.
        LaneRow{"tpool_max_magnitude",
                {kA, 4, 2, kD, "TPOOL"},
                {"2"},
                ints_at(kA, {3, -5, 5, 1}),
                {},
                expect_ints(kD, {-5, 5})},
        LaneRow{"tpool_tie_goes_to_positive", {kA, 2, 2, kD, "TPOOL"}, {"1"}, ints_at(kA, {-4, 4}), {}, {{kD, 4}}},
        LaneRow{"tpool_window_of_one_copies",
                {kA, 3, 1, kD, "TPOOL"},
                {"3"},
                ints_at(kA, {-1, 0, 7}),
                {},
                expect_ints(kD, {-1, 0, 7})},
        LaneRow{"tpool_partial_window_dropped",
                {kA, 5, 2, kD, "TPOOL"},
                {"2"},
                ints_at(kA, {1, 2, 3, 4, 99}) + ints_at(kD + 2, {55}),
                {},
                expect_ints(kD, {2, 4, 55})},
        // A window of no cells would divide by zero: no windows at all.
        LaneRow{"tpool_zero_window",
                {kA, 4, 0, kD, "TPOOL", kA, 4, -2, kD, "TPOOL"},
                {"0", "0"},
                ints_at(kA, {1, 2, 3, 4}) + ints_at(kD, {99}),
                {},
                {{kD, 99}}},
        LaneRow{"tpool_fewer_cells_than_window",
                {kA, 1, 2, kD, "TPOOL"},
                {"0"},
                ints_at(kA, {1}) + ints_at(kD, {99}),
                {},
                {{kD, 99}}}),
    lane_row_name);

// Records at R0, R1, R2 (14 cells each): link 1 of R0 -> R1 -> R2, the
// other links -1. Data slot 0 is cell +4.
constexpr int32_t R0 = 30000, R1 = 30014, R2 = 30028;
std::vector<CellPreset> chain(int32_t last_link) {
    std::vector<CellPreset> out;
    const int32_t recs[3] = {R0, R1, R2};
    const int32_t next[3] = {R1, R2, last_link};
    for (int r = 0; r < 3; ++r) out = out + ints_at(recs[r] + 1, {next[r], -1, -1});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Broadcast, TmlOps,
    testing::Values(
        // RBCS pops depth, signal, start.
        LaneRow{"rbcs_depth_one_reaches_start", {R0, 77, 1, "RBCS"}, {"1"}, chain(-1), {}, {{R0 + 4, 77}, {R1 + 4, 0}}},
        LaneRow{"rbcs_depth_two_reaches_two",
                {R0, 77, 2, "RBCS"},
                {"2"},
                chain(-1),
                {},
                {{R0 + 4, 77}, {R1 + 4, 77}, {R2 + 4, 0}}},
        LaneRow{"rbcs_depth_zero_means_three", {R0, 77, 0, "방사전파"}, {"3"}, chain(-1), {}, {{R2 + 4, 77}}},
        LaneRow{"rbcs_cycle_visits_once", {R0, 77, 27, "RBCS"}, {"3"}, chain(R0)},
        LaneRow{"rbcs_start_outside_memory", {kLast - 5, 77, 3, "RBCS", -14, 77, 3, "RBCS"}, {"0", "0"}},
        LaneRow{"rbcs_link_past_end_not_followed", {R0, 77, 5, "RBCS"}, {"1"}, ints_at(R0 + 1, {kLast - 10, -1, -1})}),
    lane_row_name);

}  // namespace
