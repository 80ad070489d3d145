// MDCT coefficient lists: the layout in cells, the round trip back to
// samples, the vanished count, and lists no encoder could have written.
#include <climits>
#include <cmath>

#include "core/core_state.h"
#include "core/memory.h"
#include "tests/vm/audio/audio_rows.h"

namespace {

constexpr int32_t H0 = 40000;
constexpr int32_t kList = 30000;  // where hand-made lists are placed

std::vector<int16_t> sine(int n, double period, double amp) {
    std::vector<int16_t> x;
    for (int i = 0; i < n; ++i) x.push_back(static_cast<int16_t>(amp * std::sin(2 * M_PI * i / period)));
    return x;
}

int32_t cell(int64_t at) { return cube_to_int(mem_at(at)); }

int32_t trits(const Cube& c, int from, int n) {
    int32_t v = 0;
    for (int i = from + n - 1; i >= from; --i) v = v * 3 + c.t[i];
    return v;
}

TEST(AudMdct, ForwardListLayoutAndRoundTrip) {
    const std::vector<int16_t> x = sine(4096, 64.0, 12000.0);
    const ProgramResult r = run_audio({x}, ProgramSpec({H0, "AUD_MDCT_FWD", "DUP2", 22050, "AUD_MDCT_INV"}));
    ASSERT_EQ(r.stack.size(), 3u) << r.err;
    const int32_t base = r.ints()[0];
    const int32_t count = r.ints()[1];
    EXPECT_EQ(r.ints()[2], 40001);
    ASSERT_GT(count, 0);
    EXPECT_EQ(count % 2, 0);
    // Trailer: stored, vanished, N, frames, peak * 1e6, sample count.
    const int64_t t = static_cast<int64_t>(base) + count;
    EXPECT_EQ(cell(t), count / 2);
    EXPECT_EQ(cell(t + 1), 0);
    EXPECT_EQ(cell(t + 2), 1024);
    EXPECT_EQ(cell(t + 3), 5);
    EXPECT_GT(cell(t + 4), 0);
    EXPECT_EQ(cell(t + 5), 4096);
    // Every pair: a header with index, frame and sign, a magnitude cube.
    int32_t last_frame = 0;
    for (int32_t j = 0; j < count; j += 2) {
        const Cube& h = *mem_at(static_cast<int64_t>(base) + j);
        const Cube& m = *mem_at(static_cast<int64_t>(base) + j + 1);
        const int32_t k = trits(h, 0, 12);
        const int32_t f = trits(h, 12, 9);
        ASSERT_TRUE(k >= 0 && k < 1024 && f >= last_frame && f < 5) << "pair " << j;
        last_frame = f;
        EXPECT_TRUE(h.t[21] == 1 || h.t[21] == -1);
        EXPECT_EQ(h.t[22], 0);
        EXPECT_EQ(h.t[23], 0);
        EXPECT_EQ((std::vector<int>{h.layer, h.type, h.kind}), (std::vector<int>{0, 1, 1}));
        EXPECT_EQ((std::vector<int>{m.layer, m.type, m.kind}), (std::vector<int>{1, 1, -1}));
        EXPECT_GE(cube_to_int(&m), 0);
    }
    EXPECT_EQ(aud_len[1], 4096);
    EXPECT_EQ(aud_rate[1], 22050);
    int worst = 0;
    for (int i = 0; i < 4096; ++i) worst = std::max(worst, std::abs(aud_data[1][i] - x[i]));
    // The decoder divides by the summed squared windows: a list decodes to
    // the signal it came from, within the rounding of the quantiser.
    EXPECT_LE(worst, 2);
}

TEST(AudMdct, ShortSlotsUseHalfTheirLength) {
    const ProgramResult r = run_audio({sine(100, 10.0, 8000.0)}, ProgramSpec({H0, "AUD_MDCT_FWD"}));
    ASSERT_EQ(r.stack.size(), 2u) << r.err;
    const int64_t t = static_cast<int64_t>(r.ints()[0]) + r.ints()[1];
    EXPECT_EQ(cell(t + 2), 50);
    EXPECT_EQ(cell(t + 3), 3);
    EXPECT_EQ(cell(t + 5), 100);
}

// One sample gives no block at all: an empty list that still ends in its
// trailer, and no endless frame loop.
TEST(AudMdct, SingleSampleWritesOnlyTheTrailer) {
    const ProgramResult r =
        run_audio({{1234}}, ProgramSpec({H0, "AUD_MDCT_FWD", "SWAP", "POP", 40003, "AUD_MDCT_FWD"}));
    ASSERT_EQ(r.stack.size(), 3u) << r.err;
    EXPECT_EQ(r.ints()[0], 0);
    EXPECT_EQ(r.ints()[1], 0);
    EXPECT_EQ(r.ints()[2], 0);
}

// Pair cells for a hand-made list: header(k, frame, sign) and magnitude.
std::vector<CellPreset> pair_cells(int32_t at, int32_t k, int32_t frame, int sign, int32_t magnitude) {
    Cube h{};
    int_to_trits_at(k, h.t, 0, 12);
    int_to_trits_at(frame, h.t, 12, 9);
    h.t[21] = static_cast<int8_t>(sign);
    h.type = 1;
    h.kind = 1;
    Cube m{};
    int_to_cube(&m, magnitude);
    m.layer = 1;
    m.kind = -1;
    return {CellPreset(at, h), CellPreset(at + 1, m)};
}

struct InvRow {
    std::string name;
    std::vector<int32_t> trailer;  // after the pairs: stored, vanished, N, frames, peak, length
    int32_t pushed;
    int32_t length;
};
void PrintTo(const InvRow& row, std::ostream* os) { *os << row.name; }

class AudMdctInverse : public testing::TestWithParam<InvRow> {};
TEST_P(AudMdctInverse, Row) {
    const InvRow& row = GetParam();
    ProgramSpec spec({kList, 4, 8000, "AUD_MDCT_INV"});
    spec.cells = pair_cells(kList, 3, 0, 1, 1000000);
    for (const CellPreset& c : pair_cells(kList + 2, 5, 1, -1, 2000000)) spec.cells.push_back(c);
    for (size_t i = 0; i < row.trailer.size(); ++i)
        spec.cells.emplace_back(kList + 4 + static_cast<int32_t>(i), row.trailer[i]);
    const ProgramResult r = run_audio({}, spec);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{row.pushed}) << r.err;
    if (row.pushed >= 0) {
        EXPECT_EQ(aud_len[row.pushed - 40000], row.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AudMdctInverse,
                         testing::Values(InvRow{"small_blocks", {2, 0, 8, 2, 1000000, 20}, 40000, 20},
                                         InvRow{"length_from_frames", {2, 0, 8, 2, 1000000, 0}, 40000, 32},
                                         InvRow{"missing_n_means_1024", {2, 0, 0, 1, 1000000, 0}, 40000, 3072},
                                         // Sizes no encoder writes are refused before anything is allocated.
                                         InvRow{"huge_frame_count", {2, 0, 1024, INT_MAX, 1000000, 0}, -1, 0},
                                         InvRow{"huge_block", {2, 0, 5000, 1, 1000000, 0}, -1, 0},
                                         InvRow{"negative_frames", {2, 0, 8, -3, 1000000, 0}, -1, 0},
                                         InvRow{"length_cut_to_slot", {2, 0, 8, 1, 1000000, INT_MAX}, 40000, 24}),
                         [](const testing::TestParamInfo<InvRow>& info) { return info.param.name; });

TEST(AudMdct, InverseOfListsOutsideMemory) {
    const ProgramResult r = run_audio(
        {}, ProgramSpec({INT_MIN, INT_MAX, 8000, "AUD_MDCT_INV", "AUD_LEN2", -100, 50, 0, "AUD_MDCT_INV", "AUD_LEN2"}));
    // No trailer in memory: N = 1024, no frames, so two empty blocks.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{2048, 2048})) << r.err;
}

TEST(AudMdct, VanishCountsMagnitudes) {
    ProgramSpec spec({kList,       6,       0, "AUD_VANISH", kList,       5,          0, "AUD_VANISH",
                      kList,       0,       0, "AUD_VANISH", -2000000000, 2000000000, 0, "AUD_VANISH",
                      INT_MAX - 1, INT_MAX, 0, "AUD_VANISH"});
    spec.cells = pair_cells(kList, 1, 0, 1, 5);
    for (const CellPreset& c : pair_cells(kList + 2, 2, 0, 1, 0)) spec.cells.push_back(c);
    for (const CellPreset& c : pair_cells(kList + 4, 3, 0, 1, 0)) spec.cells.push_back(c);
    const ProgramResult r = run_audio({}, spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 2, 1, 2, 0, 0, 0, 0, 0, 0})) << r.err;
}

TEST(AudMdct, VanishOfAForwardList) {
    const ProgramResult r =
        run_audio({sine(300, 30.0, 9000.0)}, ProgramSpec({H0, "AUD_MDCT_FWD", "DUP", "ROT", "SWAP", 0, "AUD_VANISH"}));
    ASSERT_EQ(r.stack.size(), 3u) << r.err;
    EXPECT_EQ(r.ints()[1] + r.ints()[2], r.ints()[0] / 2);
}

}  // namespace

namespace {

// Lists written at the top of the upward area stop below the heap: a program
// whose heap came down to 41 cells above it gets cut lists, and the heap
// record above them is left as it was.
TEST(AudMdct, ListsStopBelowTheHeap) {
    run_audio({}, ProgramSpec());
    const int64_t gap = static_cast<int64_t>(heap_ptr) - mem_count - 40;
    const int64_t first = gap / 2;
    const int64_t second = gap - first;
    ASSERT_GT(first, 2);
    std::vector<int16_t> x = sine(100, 10.0, 8000.0);
    ProgramSpec spec({static_cast<int32_t>(27 * (first - 1)), "BLOOM", "POP", static_cast<int32_t>(27 * (second - 1)),
                      "BLOOM", "POP", H0, "AUD_MDCT_FWD", H0, "AUD_ENCODE"});
    const ProgramResult r = run_audio({x}, spec);
    ASSERT_EQ(r.stack.size(), 4u) << r.err;
    const int64_t room = static_cast<int64_t>(heap_ptr) + 1 - r.ints()[0];
    EXPECT_EQ(room, 41);
    EXPECT_LE(r.ints()[1], room);
    EXPECT_EQ(r.ints()[2], r.ints()[0]);
    EXPECT_LE(r.ints()[3], room);
    EXPECT_GT(r.ints()[3], 0);
    bool untouched = true;
    for (int64_t a = static_cast<int64_t>(heap_ptr) + 1; a < static_cast<int64_t>(heap_ptr) + 600; ++a) {
        const Cube& c = *mem_at(a);
        for (int i = 0; i < 24; ++i) untouched = untouched && c.t[i] == 0;
    }
    EXPECT_TRUE(untouched);
}

}  // namespace
