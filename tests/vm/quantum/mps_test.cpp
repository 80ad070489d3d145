// Matrix-product-state opcodes: creation, gates, the canonical sweep,
// sampling, bond statistics and loading listed basis states.
#include <set>

#include "services/quantum/mps.h"
#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// Each of these helpers leaves one value on the stack, which is why the expected stacks below have
// one entry per joined piece, and two for kCanonSample.
std::vector<ProgItem> Init(int32_t n, int32_t cmax = 16) { return {n, cmax, MpsInit}; }
std::vector<ProgItem> Gate(int32_t g, int32_t q) { return {g, q, MpsGate}; }
std::vector<ProgItem> Load(int32_t addr, int32_t k, int32_t n, int32_t cmax = 16) {
    return {addr, k, n, cmax, MpsLoad};
}
// The sweep has to run before sampling: SampleNeedsCanonicalForm omits it and its output cell
// keeps the 7.
const std::vector<ProgItem> kCanonSample = {0, MpsCanon, kBase, MpsSample};

class QMpsRows : public testing::TestWithParam<QRow> {};
TEST_P(QMpsRows, Row) { expect_row(GetParam()); }

// Gate 0 is H, 1 is X, 8 is CNOT, 9 is CNOT controlled from the right and 11 is a swap. A two-site
// gate at q also uses q + 1, so gate 8 at site 1 of two sites has no effect. Loaded indices put
// bit i on site i: 5 samples as 1, 0, 1, 0. MpsBond with 0 gives the largest bond, and MpsBond
// with 1 the number of truncations.
INSTANTIATE_TEST_SUITE_P(
    Mps, QMpsRows,
    testing::ValuesIn(std::vector<QRow>{
        {"SampleNeedsCanonicalForm",
         join({Init(2), {kBase, MpsSample}}),
         {"0", "0"},
         {CellPreset(kBase, 7)},
         {{kBase, 7}}},
        {"FreshStateSamplesZeros",
         join({Init(3), kCanonSample}),
         {"0", "0", "0"},
         cells_from(kBase, {9, 9, 9, 9}),
         {{kBase, 0}, {kBase + 1, 0}, {kBase + 2, 0}, {kBase + 3, 9}}},
        {"XOnMiddleSite",
         join({Init(3), Gate(1, 1), kCanonSample}),
         {"0", "0", "0", "0"},
         {},
         {{kBase, 0}, {kBase + 1, 1}, {kBase + 2, 0}}},
        {"SwapMovesTheOne",
         join({Init(3), Gate(1, 0), Gate(11, 0), Gate(11, 1), kCanonSample}),
         {"0", "0", "0", "0", "0", "0"},
         {},
         {{kBase, 0}, {kBase + 1, 0}, {kBase + 2, 1}}},
        {"CnotFromTheRight",
         join({Init(2), Gate(1, 1), Gate(9, 0), kCanonSample}),
         {"0", "0", "0", "0", "0"},
         {},
         {{kBase, 1}, {kBase + 1, 1}}},
        {"ProductStateBondOne", join({Init(4), Gate(0, 0), {0, MpsBond}, {1, MpsBond}}), {"0", "0", "1", "0"}},
        {"EntanglingRaisesBond",
         join({Init(4), Gate(0, 0), Gate(8, 0), {0, MpsBond}, {1, MpsBond}}),
         {"0", "0", "0", "2", "0"}},
        {"GateOutOfRange",
         join({Init(2), Gate(1, 2), Gate(8, 1), Gate(12, 0), Gate(1, -1), kCanonSample}),
         {"0", "0", "0", "0", "0", "0", "0"},
         {},
         {{kBase, 0}, {kBase + 1, 0}}},
        {"LoadSingleState",
         join({Load(kBase + 100, 1, 4), kCanonSample}),
         {"1", "0", "0"},
         {CellPreset(kBase + 100, 5)},
         {{kBase, 1}, {kBase + 1, 0}, {kBase + 2, 1}, {kBase + 3, 0}}},
        {"LoadSizeOutOfRange",
         join({Load(kBase + 100, 1, 1), Load(kBase + 100, 1, 25), Load(kBase + 100, 0, 4), Load(0, 1, 4)}),
         {"0", "0", "0", "0"},
         {CellPreset(kBase + 100, 1)}},
        {"LoadGhzBondTwo", join({Load(kBase + 100, 2, 5), {0, MpsBond}}), {"2", "2"}, cells_from(kBase + 100, {0, 31})},
    }),
    row_name);

// The sizes are read from the globals the run leaves behind. A site count of 0 becomes 1, and bond
// limits of 1 and 500 become 2 and 128.
TEST(QMpsInit, ClampsSizesAndBondLimit) {
    run_program(ProgramSpec(Init(0, 1)));
    EXPECT_EQ(mps_n, 1);
    EXPECT_EQ(mps_cmax, 2);
    run_program(ProgramSpec(Init(3, 500)));
    EXPECT_EQ(mps_n, 3);
    EXPECT_EQ(mps_cmax, 128);
}

// Bell pairs from gates, and GHZ and two-state loads: the sampled bits are
// always consistent and both branches occur.
TEST(QMpsSample, EntangledBitsAgree) {
    std::set<int32_t> bell_seen, ghz_seen, pair_seen;
    // For an even branch the chance that 16 independent draws all agree is 1 in 32768. The seeds
    // are fixed, so the outcome repeats from run to run.
    for (int seed = 1; seed <= 16; ++seed) {
        ProgramSpec bell(join({Init(2), Gate(0, 0), Gate(8, 0), kCanonSample}));
        bell.read_cells = {kBase, kBase + 1};
        const ProgramResult b = run_seeded(bell, seed_text(seed));
        EXPECT_EQ(cube_to_int(&b.cells[0]), cube_to_int(&b.cells[1])) << "seed " << seed;
        bell_seen.insert(cube_to_int(&b.cells[0]));

        ProgramSpec ghz(join({Load(kBase + 100, 2, 4), kCanonSample}));
        // Index 0 has all four bits clear and 15 has all four set, so the sampled sites must be
        // equal.
        ghz.cells = cells_from(kBase + 100, {0, 15});
        ghz.read_cells = {kBase, kBase + 1, kBase + 2, kBase + 3};
        const ProgramResult g = run_seeded(ghz, seed_text(seed));
        // The 2 is the number of states loaded, followed by the sweep's and the sampler's 0. The
        // test stops here on a mismatch, because the sampled cells would mean nothing.
        ASSERT_EQ(g.ints(), (std::vector<int32_t>{2, 0, 0})) << g.err;
        for (int i = 1; i < 4; ++i) EXPECT_EQ(cube_to_int(&g.cells[i]), cube_to_int(&g.cells[0])) << "seed " << seed;
        ghz_seen.insert(cube_to_int(&g.cells[0]));

        // The same index listed twice: the state is that index alone.
        ProgramSpec twice(join({Load(kBase + 100, 3, 4), kCanonSample}));
        twice.cells = cells_from(kBase + 100, {3, 12, 3});
        twice.read_cells = {kBase, kBase + 1, kBase + 2, kBase + 3};
        const ProgramResult t = run_seeded(twice, seed_text(seed));
        int32_t v = 0;
        // Rebuilds the index with site i as bit i: sites 1, 1, 0, 0 give 3 and 0, 0, 1, 1 give 12.
        for (int i = 0; i < 4; ++i) v |= cube_to_int(&t.cells[i]) << i;
        EXPECT_TRUE(v == 3 || v == 12) << "seed " << seed << " gave " << v;
        pair_seen.insert(v);
    }
    // Agreement alone would also hold for a sampler stuck on one branch; the sets rule that out.
    EXPECT_EQ(bell_seen, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(ghz_seen, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(pair_seen, (std::set<int32_t>{3, 12}));
}

// Two Bell pairs swapped across one cut need a bond of 4: a limit of 2
// loses half the weight, counted by the statistics and reported by the sweep.
TEST(QMpsTruncation, CappedBondIsCounted) {
    // The swap turns pairs (0,1) and (2,3) into (0,2) and (1,3), both crossing the middle cut.
    // That cut then has four equal weights of 1/4, of which the limit of 2 keeps two.
    const std::vector<ProgItem> prog = join({Init(4, 2),
                                             Gate(0, 0),
                                             Gate(8, 0),
                                             Gate(0, 2),
                                             Gate(8, 2),
                                             Gate(11, 1),
                                             {1, MpsBond},
                                             {0, MpsBond},
                                             {0, MpsCanon}});
    const std::vector<int32_t> v = run_program(ProgramSpec(prog)).ints();
    // One entry for Init, five for the gates, two for the statistics and one for the sweep; the
    // indexing below relies on it.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[6], 1);
    EXPECT_EQ(v[7], 2);
    // The lost weight 0.5 is reported in units of one billionth.
    EXPECT_EQ(v[8], 500000000);
}

}  // namespace
