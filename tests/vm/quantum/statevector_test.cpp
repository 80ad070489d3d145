// State-vector opcodes: register creation, named and two-qubit gates,
// measurement with a fixed seed, probabilities, search steps, ranking and
// fused gate batches.
#include <set>

#include "services/quantum/statevector.h"
#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// Gate g on qubit q (t is the second qubit of CNOT/CZ).
std::vector<ProgItem> G(int32_t g, int32_t q, int32_t t = 0) { return {g, q, t, SvGate}; }
// The answer is in millionths, 0 to 1000000, and is 0 for a qubit outside the register.
std::vector<ProgItem> P(int32_t q) { return {q, SvProb}; }
std::vector<ProgItem> I(int32_t n) { return {n, SvInit}; }

// One fixture serves the Gates, Search and Batch groups. row_name turns a row's name into the test
// name, so names must be unique within a group and hold only letters, digits and underscores.
class QSvRows : public testing::TestWithParam<QRow> {};
TEST_P(QSvRows, Row) { expect_row(GetParam()); }

// Phase gates do not change a probability by themselves, so their rows put H on both sides to make
// the phase readable. SvExt takes a mode first: 0 is Toffoli with two controls and a target, 1 a
// phase on a qubit with the angle in millionths of a radian. For 1570796, about pi/2, the result
// is |1 - i|^2 / 4 = 0.5, shown as 500000. Gates with bad codes or qubits still push their 0, so
// the result count does not change.
INSTANTIATE_TEST_SUITE_P(
    Gates, QSvRows,
    testing::ValuesIn(std::vector<QRow>{
        {"FreshQubitReadsZero", join({I(1), P(0)}), {"0", "0"}},
        {"HadamardGivesHalf", join({I(1), G(0, 0), P(0)}), {"0", "0", "500000"}},
        {"XOnSecondQubit", join({I(2), G(1, 1), P(1)}), {"0", "0", "1000000"}},
        {"InitZeroMakesOneQubit", join({I(0), G(1, 1), P(1)}), {"0", "0", "0"}},
        {"InitNegativeMakesOneQubit", join({I(-5), G(1, 1), P(1)}), {"0", "0", "0"}},
        {"ReinitResetsState", join({I(2), G(1, 0), I(2), P(0)}), {"0", "0", "0", "0"}},
        {"YFlipsWithPhase", join({I(1), G(2, 0), P(0)}), {"0", "0", "1000000"}},
        {"ZLeavesZero", join({I(1), G(3, 0), P(0)}), {"0", "0", "0"}},
        {"SSIsZ", join({I(1), G(0, 0), G(4, 0), G(4, 0), G(0, 0), P(0)}), {"0", "0", "0", "0", "0", "1000000"}},
        {"SdgUndoesS", join({I(1), G(0, 0), G(4, 0), G(5, 0), G(0, 0), P(0)}), {"0", "0", "0", "0", "0", "0"}},
        {"FourTIsZ",
         join({I(1), G(0, 0), G(6, 0), G(6, 0), G(6, 0), G(6, 0), G(0, 0), P(0)}),
         {"0", "0", "0", "0", "0", "0", "0", "1000000"}},
        {"TdgUndoesT", join({I(1), G(0, 0), G(6, 0), G(7, 0), G(0, 0), P(0)}), {"0", "0", "0", "0", "0", "0"}},
        {"CnotFlipsTarget", join({I(2), G(1, 0), G(8, 0, 1), P(1)}), {"0", "0", "0", "1000000"}},
        {"CnotOnOneQubitDoesNothing", join({I(2), G(1, 0), G(8, 0, 0), P(0), P(1)}), {"0", "0", "0", "1000000", "0"}},
        {"CnotTargetOutOfRange", join({I(2), G(1, 0), G(8, 0, 2), P(0)}), {"0", "0", "0", "1000000"}},
        {"CzKicksPhase",
         join({I(2), G(1, 0), G(0, 1), G(9, 0, 1), G(0, 1), P(1)}),
         {"0", "0", "0", "0", "0", "1000000"}},
        {"UnknownCodesDoNothing", join({I(1), G(10, 0), G(-1, 0), P(0)}), {"0", "0", "0", "0"}},
        {"QubitOutOfRangeDoesNothing",
         join({I(1), G(1, 1), G(1, -1), P(0), P(1), P(-1)}),
         {"0", "0", "0", "0", "0", "0"}},
        {"ToffoliBothControls",
         join({I(3), G(1, 0), G(1, 1), {0, 0, 1, 2, SvExt}, P(2)}),
         {"0", "0", "0", "0", "1000000"}},
        {"ToffoliOneControl", join({I(3), G(1, 0), {0, 0, 1, 2, SvExt}, P(2)}), {"0", "0", "0", "0"}},
        {"ToffoliRepeatedQubit", join({I(3), G(1, 0), {0, 0, 0, 2, SvExt}, P(2)}), {"0", "0", "0", "0"}},
        {"PhasePiActsAsZ",
         join({I(1), G(0, 0), {1, 0, 3141593, 0, SvExt}, G(0, 0), P(0)}),
         {"0", "0", "0", "0", "1000000"}},
        {"PhaseHalfPi",
         join({I(1), G(0, 0), {1, 0, 1570796, 0, SvExt}, G(0, 0), P(0)}),
         {"0", "0", "0", "0", "500000"}},
        {"UnknownExtModeNothing", join({I(1), {7, 0, 0, 0, SvExt}, P(0)}), {"0", "0", "0"}},
        {"MeasureFreshIsZero", join({I(1), {0, SvMeasure}, P(0)}), {"0", "0", "0"}},
        {"MeasureAfterXIsOne", join({I(1), G(1, 0), {0, SvMeasure}, P(0)}), {"0", "0", "1", "1000000"}},
        {"MeasureBadQubit", join({I(1), G(1, 0), {3, SvMeasure}, P(0)}), {"0", "0", "0", "1000000"}},
    }),
    row_name);

// In the Grover row the four amplitudes start at 1/2 and the oracle negates index 3. Their mean is
// then 1/4, and reflecting each about it gives 0, 0, 0, 1, so both qubits read 1. SvTop writes
// state indices from the most probable down, ties in ascending order, and pushes how many it
// wrote. That count is bounded by the number of states, by 64 and by the end of memory; the
// presets 77 and 5 just past the written range must survive.
INSTANTIATE_TEST_SUITE_P(Search, QSvRows,
                         testing::ValuesIn(std::vector<QRow>{
                             // One Grover step on two qubits finds the marked state exactly.
                             {"GroverFindsMarked",
                              join({I(2), G(0, 0), G(0, 1), {kBase, 1, SvOracle}, {0, SvDiffuse}, P(0), P(1)}),
                              {"0", "0", "0", "0", "0", "1000000", "1000000"},
                              {CellPreset(kBase, 3)}},
                             {"OracleTwiceCancels",
                              join({I(2), G(0, 0), G(0, 1), {kBase, 2, SvOracle}, {0, SvDiffuse}, P(0)}),
                              {"0", "0", "0", "0", "0", "500000"},
                              cells_from(kBase, {3, 3})},
                             {"OracleIgnoresBadIndices",
                              join({I(2), G(0, 0), G(0, 1), {kBase, 2, SvOracle}, {0, SvDiffuse}, P(0)}),
                              {"0", "0", "0", "0", "0", "500000"},
                              cells_from(kBase, {4, -1})},
                             {"OracleCountOutOfRange",
                              join({I(2), G(0, 0), G(0, 1), {kBase, 4096, SvOracle}, {0, SvDiffuse}, P(0)}),
                              {"0", "0", "0", "0", "0", "500000"},
                              {CellPreset(kBase, 3)}},
                             {"TopOnOneQubitWritesTwo",
                              join({I(1), {kBase, 5, SvTop}}),
                              {"0", "2"},
                              {CellPreset(kBase + 2, 77)},
                              {{kBase, 0}, {kBase + 1, 1}, {kBase + 2, 77}}},
                             {"TopEqualProbabilitiesAscending",
                              join({I(2), G(1, 1), {kBase, 3, SvTop}}),
                              {"0", "0", "3"},
                              {},
                              {{kBase, 2}, {kBase + 1, 0}, {kBase + 2, 1}}},
                             {"TopCapsAtSixtyFour",
                              join({I(7), {kBase, 100, SvTop}}),
                              {"0", "64"},
                              {CellPreset(kBase + 64, 5)},
                              {{kBase + 63, 63}, {kBase + 64, 5}}},
                             {"TopStopsAtEndOfMemory", join({I(2), {143999999, 4, SvTop}}), {"0", "1"}},
                             {"TopBadOperands", join({I(2), {kBase, 0, SvTop}, {0, 3, SvTop}}), {"0", "0", "0"}},
                         }),
                         row_name);

// Batch triples: code, q, q2.
INSTANTIATE_TEST_SUITE_P(Batch, QSvRows,
                         testing::ValuesIn(std::vector<QRow>{
                             {"HHFusesToOneIdentity",
                              join({I(1), {kBase, 2, SvBatch}, P(0)}),
                              {"0", "1", "0"},
                              cells_from(kBase, {0, 0, 0, 0, 0, 0})},
                             {"CnotFlushesBothPending",
                              join({I(2), {kBase, 3, SvBatch}, P(1)}),
                              {"0", "3", "500000"},
                              cells_from(kBase, {0, 0, 0, 3, 1, 0, 8, 0, 1})},
                             {"FusedOrderMatters",
                              join({I(1), {kBase, 4, SvBatch}, P(0)}),
                              {"0", "1", "1000000"},
                              cells_from(kBase, {0, 0, 0, 4, 0, 0, 4, 0, 0, 0, 0, 0})},
                             {"BadTriplesSkipped",
                              join({I(2), {kBase, 4, SvBatch}, P(0)}),
                              {"0", "1", "1000000"},
                              cells_from(kBase, {1, 0, 0, 1, 5, 0, 8, 0, 0, 12, 0, 0})},
                             // Triples past the last cell are not run (they would all read as H on qubit 0).
                             {"BatchStopsAtEndOfMemory", join({I(1), {143999998, 5, SvBatch}, P(0)}), {"0", "0", "0"}},
                             {"BatchBadOperands", join({I(1), {kBase, 0, SvBatch}, {0, 1, SvBatch}}), {"0", "0", "0"}},
                         }),
                         row_name);

// Each gate leaves a result of its own, so the values a test wants are the last ones. n must not
// exceed the number of results, or the start iterator would lie before the vector.
std::vector<int32_t> tail(const ProgramResult& r, std::size_t n) {
    const std::vector<int32_t> all = r.ints();
    return std::vector<int32_t>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
}

// The Bell pair and the three-qubit GHZ state must give equal outcomes on their qubits within one
// run. The GHZ program measures qubit 2 first, so the collapse also has to reach the qubits
// earlier in the CNOT chain.
TEST(QSvMeasure, BellAndGhzOutcomesAgreeAndVary) {
    const std::vector<ProgItem> bell = join({I(2), G(0, 0), G(8, 0, 1), {0, SvMeasure, 1, SvMeasure}});
    const std::vector<ProgItem> ghz =
        join({I(3), G(0, 0), G(8, 0, 1), G(8, 1, 2), {2, SvMeasure, 0, SvMeasure, 1, SvMeasure}});
    // The sets gather outcomes across seeds. Agreement alone would also hold for a simulator that
    // always answers 0, so both values have to turn up within the 16 seeds.
    std::set<int32_t> bell_seen, ghz_seen;
    for (int seed = 1; seed <= 16; ++seed) {
        const std::vector<int32_t> b = tail(run_seeded(ProgramSpec(bell), seed_text(seed)), 2);
        EXPECT_EQ(b[0], b[1]) << "seed " << seed;
        bell_seen.insert(b[0]);
        const std::vector<int32_t> g = tail(run_seeded(ProgramSpec(ghz), seed_text(seed)), 3);
        EXPECT_EQ(g[0], g[1]) << "seed " << seed;
        EXPECT_EQ(g[1], g[2]) << "seed " << seed;
        ghz_seen.insert(g[0]);
    }
    EXPECT_EQ(bell_seen, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(ghz_seen, (std::set<int32_t>{0, 1}));
}

// Six qubits in equal superposition are measured and then read, so the last twelve results are six
// outcomes followed by six probabilities.
TEST(QSvMeasure, SeedFixesTheOutcomesAndCollapses) {
    std::vector<ProgItem> prog = I(6);
    for (int q = 0; q < 6; ++q) prog = join({prog, G(0, q)});
    for (int q = 0; q < 6; ++q) prog = join({prog, {q, SvMeasure}});
    for (int q = 0; q < 6; ++q) prog = join({prog, P(q)});
    // The two runs can agree because run_seeded clears the generator state before each one;
    // otherwise the second would go on from where the first stopped.
    const std::vector<int32_t> a = tail(run_seeded(ProgramSpec(prog), "42"), 12);
    const std::vector<int32_t> b = tail(run_seeded(ProgramSpec(prog), "42"), 12);
    EXPECT_EQ(a, b);
    // An outcome of 1 must leave probability 1000000 and an outcome of 0 must leave 0, so a[6 + q]
    // pairs with a[q].
    for (int q = 0; q < 6; ++q) EXPECT_EQ(a[6 + q], a[q] * 1000000) << "qubit " << q;
}

// The simulator's globals outlive the run, so they can be read directly afterwards. A request for
// 40 qubits is cut to 26, which is 1 << 26 = 67108864 amplitudes.
TEST(QSvInit, ClampsToTwentySixQubits) {
    run_program(ProgramSpec(I(40)));
    EXPECT_EQ(sv_n, 26);
    EXPECT_EQ(sv_dim, 1 << 26);
    // Creating a small register must bring the dimension down again, here to 2^2 = 4, rather than
    // keep the large one.
    run_program(ProgramSpec(I(2)));
    EXPECT_EQ(sv_dim, 4);
}

}  // namespace
