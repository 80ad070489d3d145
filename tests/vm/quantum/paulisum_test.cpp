// Pauli-sum (Clifford+T) opcodes: start, Clifford gates, T and T-dagger with
// term merging, the probability of reading 1, statistics and measurement.
#include <array>

#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// These helpers build program fragments that join() strings into one program, and the tests
// compare the values left on the stack. The sum is created on top of a tableau, so TabInit runs
// before ExtInit, which answers -1 when no tableau exists. Start therefore leaves two results, and
// each later fragment leaves one: 0 from a gate, the term count from a T. Expected lists and
// indices count from there.
std::vector<ProgItem> Start(int32_t n) { return {n, TabInit, 0, ExtInit}; }
// Gate codes follow the tableau numbering: 0 is H, 2 is CNOT from q to q2, 3 is X.
std::vector<ProgItem> C(int32_t g, int32_t q, int32_t q2 = 0) { return {g, q, q2, ExtGate}; }
std::vector<ProgItem> Tg(int32_t q, int32_t dagger = 0) { return {q, dagger, ExtT}; }

class QExtRows : public testing::TestWithParam<QRow> {};
TEST_P(QExtRows, Row) { expect_row(GetParam()); }

// Probabilities are in millionths: HTH gives (2 - 2cos 45°) / 4 = 0.146447, shown as 146447.
// ExtStats 0 reads the number of terms and ExtStats 1 the T gates applied, so three T on one qubit
// end with 3 and 2. A refused measurement answers -9 and leaves the state as it was.
INSTANTIATE_TEST_SUITE_P(
    PauliSum, QExtRows,
    testing::ValuesIn(std::vector<QRow>{
        {"FreshSumReadsZero", join({Start(1), {0, ExtP1}, {0, ExtStats}}), {"0", "0", "0", "1"}},
        {"HadamardGivesHalf", join({Start(1), C(0, 0), {0, ExtP1}}), {"0", "0", "0", "500000"}},
        {"TOnZeroSplitsInTwo", join({Start(1), Tg(0), {0, ExtP1}, {1, ExtStats}}), {"0", "0", "2", "0", "1"}},
        {"ThreeTCounted",
         join({Start(1), Tg(0), Tg(0), Tg(0), {1, ExtStats}, {0, ExtStats}}),
         {"0", "0", "2", "2", "2", "3", "2"}},
        // H T H |0>: |1 - e^(i pi/4)|^2 / 4.
        {"HTHProbability", join({Start(1), C(0, 0), Tg(0), C(0, 0), {0, ExtP1}}), {"0", "0", "0", "2", "0", "146447"}},
        {"HTdgHProbability",
         join({Start(1), C(0, 0), Tg(0, 1), C(0, 0), {0, ExtP1}}),
         {"0", "0", "0", "2", "0", "146447"}},
        {"TThenTdgMerges",
         join({Start(1), C(0, 0), Tg(0), Tg(0, 1), C(0, 0), {0, ExtP1}}),
         {"0", "0", "0", "2", "2", "0", "0"}},
        {"EightTIsIdentity",
         join({Start(1), C(0, 0), Tg(0), Tg(0), Tg(0), Tg(0), Tg(0), Tg(0), Tg(0), Tg(0), C(0, 0), {0, ExtP1}}),
         {"0", "0", "0", "2", "2", "2", "2", "2", "2", "2", "2", "0", "0"}},
        {"CnotCarriesProbability",
         join({Start(2), C(0, 0), Tg(0), C(0, 0), C(2, 0, 1), {1, ExtP1}}),
         {"0", "0", "0", "2", "0", "0", "146447"}},
        {"MeasureFreshIsZero", join({Start(1), {0, ExtMeasure}}), {"0", "0", "0"}},
        {"MeasureAfterXIsOne", join({Start(1), C(3, 0), {0, ExtMeasure}, {0, ExtP1}}), {"0", "0", "0", "1", "1000000"}},
        {"MeasureAfterTIsZero", join({Start(1), Tg(0), {0, ExtMeasure}, {0, ExtP1}}), {"0", "0", "2", "0", "0"}},
        {"MeasureRefusedWhenATermCarriesX",
         join({Start(1), Tg(0), C(0, 0), {0, ExtMeasure}, {0, ExtP1}}),
         {"0", "0", "2", "0", "-9", "500000"}},
        {"BadQubits",
         join({Start(1), Tg(1), {1, ExtP1}, {-1, ExtMeasure}, C(0, 1), {0, ExtP1}}),
         {"0", "0", "-1", "-1", "-9", "0", "0"}},
    }),
    row_name);

// The state vector gives the same probabilities for a Clifford+T circuit.
TEST(QExtAgreement, MatchesTheStateVector) {
    // (tableau/sum code, state-vector code, qubit, second qubit); code 9 = T.
    const std::vector<std::array<int32_t, 4>> circuit = {
        {0, 0, 0, 0}, {9, 6, 0, 0}, {0, 0, 1, 0}, {2, 8, 0, 1}, {9, 6, 1, 0}, {1, 4, 1, 0}, {0, 0, 1, 0},
        {9, 6, 2, 0}, {0, 0, 2, 0}, {2, 8, 1, 2}, {0, 0, 0, 0}, {9, 6, 0, 0}, {0, 0, 0, 0}};
    std::vector<ProgItem> sum = Start(3), sv = {3, SvInit};
    for (const auto& [g, s, q, q2] : circuit) {
        sum = join({sum, g == 9 ? Tg(q) : C(g, q, q2)});
        sv = join({sv, {s, q, q2, SvGate}});
    }
    // The probability reads come last in both programs, so the three answers end both result lists
    // although Start leaves one value more than SvInit.
    for (int32_t q = 0; q < 3; ++q) {
        sum = join({sum, {q, ExtP1}});
        sv = join({sv, {q, SvProb}});
    }
    const std::vector<int32_t> a = run_program(ProgramSpec(sum)).ints();
    const std::vector<int32_t> b = run_program(ProgramSpec(sv)).ints();
    for (int32_t q = 0; q < 3; ++q) {
        EXPECT_NEAR(a[a.size() - 3 + q], b[b.size() - 3 + q], 1) << "qubit " << q;
        // Without this check two simulators that both answered 0 would pass.
        EXPECT_GT(b[b.size() - 3 + q], 0);
    }
}

// Each T on a fresh qubit doubles the terms, so twelve of them reach 2^12 = 4096. With two results
// from Start, v[2 + q] is 2^(q + 1): v[12] is 2048 and v[13] is 4096.
TEST(QExtTerms, FullTableRefusesTheNextT) {
    std::vector<ProgItem> prog = Start(12);
    for (int32_t q = 0; q < 12; ++q) prog = join({prog, Tg(q)});
    prog = join({prog, Tg(0), {0, ExtStats}, {1, ExtStats}});
    const std::vector<int32_t> v = run_program(ProgramSpec(prog)).ints();
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(v[12], 2048);
    EXPECT_EQ(v[13], 4096);
    // The thirteenth T is refused, and the two reads after it show that neither the terms nor the
    // T count moved.
    EXPECT_EQ(v[14], -1);
    EXPECT_EQ(v[15], 4096);
    EXPECT_EQ(v[16], 12);
}

TEST(QExtMeasure, CollapsesLikeTheTableau) {
    for (int seed = 1; seed <= 8; ++seed) {
        const std::vector<int32_t> v =
            run_seeded(ProgramSpec(join({Start(2), C(0, 0), C(2, 0, 1), Tg(1), {0, ExtMeasure}, {1, ExtP1}})),
                       seed_text(seed))
                .ints();
        ASSERT_EQ(v.size(), 7u);
        // v[5] is the outcome on qubit 0 and v[6] the probability on its Bell partner, which must
        // have collapsed to the same value. A refusal of -9 would fail here too.
        EXPECT_EQ(v[6], v[5] * 1000000) << "seed " << seed;
    }
}

}  // namespace
