// Pauli-frame sampling: shots in batches of 64, reference results, error
// channels, propagation through H and CNOT, and accumulation of the counts.
#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// The gaps leave room for 100 operation triples before the references and 100 references before
// the output counts.
constexpr int32_t kOps = kBase, kRef = kBase + 300, kOut = kBase + 400;

// The sampler over the triples at kOps with references at kRef.
std::vector<ProgItem> Sample(int32_t nops, int32_t nmeas, int32_t nq, int32_t shots) {
    return {kOps, nops, kRef, nmeas, nq, shots, kOut, Frame};
}

struct FrameCase {
    std::string name;
    std::vector<int32_t> ops;
    std::vector<int32_t> ref;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
    std::vector<int32_t> out;  // expected output cells; -1: not checked
    std::vector<CellPreset> extra = {};
};

class QFrameRows : public testing::TestWithParam<FrameCase> {};
TEST_P(QFrameRows, Row) {
    const FrameCase& c = GetParam();
    // The expected cells are left out here and filled in below, since a case lists only values and
    // not addresses.
    QRow row{c.name, c.items, c.shown, cells_from(kOps, c.ops)};
    const std::vector<CellPreset> ref = cells_from(kRef, c.ref);
    row.cells.insert(row.cells.end(), ref.begin(), ref.end());
    row.cells.insert(row.cells.end(), c.extra.begin(), c.extra.end());
    // Count j belongs at kOut + j; an empty list checks no output cell.
    for (std::size_t j = 0; j < c.out.size(); ++j)
        row.expect_cells.push_back({kOut + static_cast<int32_t>(j), c.out[j]});
    expect_row(row);
}

// Counts are added to what the output cell holds: in CountsAccumulate 5 + 100 + 30 gives 135.
// ReferenceOneCountsEveryShot uses 100 shots, one batch of 64 and a partial one of 36, and must
// count exactly 100, so unused places of the last batch may not be counted. Refused arguments
// leave 0 on the stack and the cells as they were.
INSTANTIATE_TEST_SUITE_P(
    Frames, QFrameRows,
    testing::ValuesIn(std::vector<FrameCase>{
        {"NoiselessMatchesReference", {0, 0, 0, 6, 0, 0}, {0}, Sample(2, 1, 1, 1000), {"1000"}, {0}},
        {"ReferenceOneCountsEveryShot", {6, 0, 0}, {1}, Sample(1, 1, 1, 100), {"100"}, {100}},
        {"NoMeasurementsWriteNothing", {6, 0, 0}, {1}, Sample(1, 0, 1, 100), {"100"}, {5}, {CellPreset(kOut, 5)}},
        {"CountsAccumulate",
         {6, 0, 0},
         {1},
         join({Sample(1, 1, 1, 100), Sample(1, 1, 1, 30)}),
         {"100", "30"},
         {135},
         {CellPreset(kOut, 5)}},
        {"ExtraMeasurementsSkipped", {6, 0, 0, 6, 0, 0}, {1}, Sample(2, 1, 1, 10), {"10"}, {10, 0}},
        {"RandomisedZStaysHidden", {6, 0, 0, 6, 0, 0}, {0, 0}, Sample(2, 2, 1, 640), {"640"}, {0, 0}},
        {"HeavyErrorsNearlyNever", {7, 0, 99, 6, 0, 0}, {0}, Sample(2, 1, 1, 64), {"64"}, {0}},
        {"ZErrorInvisibleToZMeasure", {8, 0, 1, 6, 0, 0}, {0}, Sample(2, 1, 1, 640), {"640"}, {0}},
        {"BadQubitAndCodeSkipped", {7, 5, 1, 9, 0, 1, 2, 0, 0, 6, 0, 0}, {0}, Sample(4, 1, 1, 64), {"64"}, {0}},
        {"QubitCountTooLarge", {6, 0, 0}, {1}, Sample(1, 1, 4097, 10), {"0"}, {0}},
        {"NoShots", {6, 0, 0}, {1}, Sample(1, 1, 1, 0), {"0"}, {0}},
        {"NoOps", {6, 0, 0}, {1}, Sample(0, 1, 1, 10), {"0"}, {0}},
        {"OutputPastMemory", {6, 0, 0}, {1}, {kOps, 1, kRef, 2, 1, 10, 143999999, Frame}, {"0"}, {}},
    }),
    [](const testing::TestParamInfo<FrameCase>& i) { return i.param.name; });

// Always samples two qubits. The operation count is a third of the list, so twelve numbers make
// four operations, and one count is read back for each reference.
ProgramResult sample(const std::vector<int32_t>& ops, const std::vector<int32_t>& ref, int32_t shots,
                     const std::string& seed) {
    ProgramSpec spec(Sample(static_cast<int32_t>(ops.size() / 3), static_cast<int32_t>(ref.size()), 2, shots));
    spec.cells = cells_from(kOps, ops);
    const std::vector<CellPreset> r = cells_from(kRef, ref);
    spec.cells.insert(spec.cells.end(), r.begin(), r.end());
    for (std::size_t j = 0; j < ref.size(); ++j) spec.read_cells.push_back(kOut + static_cast<int32_t>(j));
    return run_seeded(spec, seed);
}

// read_cells was filled in measurement order, so j is the index of the measurement.
int32_t cell(const ProgramResult& r, std::size_t j) { return cube_to_int(&r.cells[j]); }

TEST(QFrameSample, ErrorsSpreadThroughCnotAndHadamard) {
    // X error (p = 1/2) on qubit 0, CNOT 0 -> 1, measure both: same shots flip.
    const ProgramResult a = sample({7, 0, 1, 2, 0, 1, 6, 0, 0, 6, 1, 0}, {0, 0}, 1000, seed_text(3));
    EXPECT_EQ(cell(a, 0), cell(a, 1));
    // The mean is 500 with a standard deviation of about 16, so the bounds lie more than six
    // deviations away.
    EXPECT_GT(cell(a, 0), 400);
    EXPECT_LT(cell(a, 0), 600);
    // p = 1/4 with m = 2.
    const ProgramResult b = sample({7, 0, 2, 6, 0, 0}, {0}, 4000, seed_text(4));
    // A quarter of 4000 shots is 1000, with a deviation of about 27.
    EXPECT_GT(cell(b, 0), 800);
    EXPECT_LT(cell(b, 0), 1200);
    // A measurement randomises Z; an H then shows it as X on half the shots.
    const ProgramResult c = sample({6, 0, 0, 0, 0, 0, 6, 0, 0}, {0, 0}, 1000, seed_text(5));
    // Nothing has disturbed the frame before the first measurement, so it follows its reference 0
    // on every shot.
    EXPECT_EQ(cell(c, 0), 0);
    EXPECT_GT(cell(c, 1), 400);
    EXPECT_LT(cell(c, 1), 600);
    // The same seed gives the same counts.
    const ProgramResult d = sample({7, 0, 1, 2, 0, 1, 6, 0, 0, 6, 1, 0}, {0, 0}, 1000, seed_text(3));
    EXPECT_EQ(cell(d, 0), cell(a, 0));
}

}  // namespace
