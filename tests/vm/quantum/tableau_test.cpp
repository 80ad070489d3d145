// Stabilizer-tableau opcodes: creation, gates, batches, measurement, bit and
// phase reads, the bit-sliced copy, text export and import, and agreement
// with the state-vector register on Clifford circuits.
#include <cstdint>
#include <set>
#include <string>

#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// The helpers here build tableau gates, measurements and bit reads, which the tests join into
// programs. Expected values come from fixed rows, from a second tableau driven another way, or
// from the state vector. Tableau gate codes differ from the state-vector ones: 0 to 5 are H, S,
// CNOT, X, Z and Y. Since the tableau lives on between runs, a program begins by creating or
// importing one.
std::vector<ProgItem> T(int32_t g, int32_t q, int32_t q2 = 0) { return {g, q, q2, TabGate}; }
// Mode 0 measures and pushes the outcome. Mode 1 only asks: -1 means surely 0, 1 means surely 1,
// and 0 means random, with the state left alone.
std::vector<ProgItem> M(int32_t q, int32_t mode = 0) { return {q, mode, TabMeasure}; }
// which selects the x bits (0) or the z bits (1). With n qubits, rows 0 to n - 1 hold the
// destabilizers, rows n to 2n - 1 the stabilizers, and row 2n is one extra row.
std::vector<ProgItem> Bit(int32_t which, int32_t row, int32_t q) { return {which, row, q, TabBit}; }

// Sixteen hex digits are one 64-bit word of a row, with qubit 0 in the lowest bit.
const std::string kZero16 = "0000000000000000";
const std::string kOne16 = "0000000000000001";
// The export text is the qubit count, the x words, the z words and one phase digit per row. One
// qubit has three rows: x is set in row 0, z in row 1, and the extra row is zero.
const std::string kFresh1 = "1|" + kOne16 + kZero16 + kZero16 + "|" + kZero16 + kOne16 + kZero16 + "|000";

class QTabRows : public testing::TestWithParam<QRow> {};
TEST_P(QTabRows, Row) { expect_row(GetParam()); }

// Creation clamps the size to 16384, so the last stabilizer is row 16384 + 16383 = 32767, while an
// import asking for 16385 is refused with -2. A successful import pushes the qubit count, and an
// operand that is not a string gives -1. In ImportPhase the digits 010 negate row 1, the
// stabilizer Z, so the measurement reads 1.
INSTANTIATE_TEST_SUITE_P(
    Tableau, QTabRows,
    testing::ValuesIn(std::vector<QRow>{
        {"FreshMeasureIsDeterminedZero", join({{1, TabInit}, M(0), M(0, 1)}), {"0", "0", "-1"}},
        {"XThenDeterminedOne", join({{1, TabInit}, T(3, 0), M(0, 1), M(0)}), {"0", "0", "1", "1"}},
        {"HadamardIsRandomAndAskingChangesNothing",
         join({{1, TabInit}, T(0, 0), M(0, 1), M(0, 1)}),
         {"0", "0", "0", "0"}},
        {"MeasureOutOfRange", join({{1, TabInit}, T(3, 0), M(1), M(-1)}), {"0", "0", "0", "0"}},
        {"BitsOfFreshTableau",
         join({{1, TabInit}, Bit(0, 0, 0), Bit(1, 1, 0), Bit(0, 1, 0), Bit(1, 0, 0), Bit(0, 2, 0)}),
         {"0", "1", "1", "0", "0", "0"}},
        {"BitOutOfRange",
         join({{1, TabInit}, Bit(0, 3, 0), Bit(0, 0, 1), Bit(0, -1, 0), Bit(0, 0, -1)}),
         {"0", "0", "0", "0", "0"}},
        {"HadamardSwapsBits", join({{1, TabInit}, T(0, 0), Bit(1, 0, 0), Bit(0, 1, 0)}), {"0", "0", "1", "1"}},
        {"XFlipsStabilizerPhase", join({{1, TabInit}, T(3, 0), {1, TabPhase}, {0, TabPhase}}), {"0", "0", "1", "0"}},
        {"PhaseOutOfRange", join({{1, TabInit}, {3, TabPhase}, {-1, TabPhase}}), {"0", "0", "0"}},
        {"InitZeroExportsOneQubit", join({{0, TabInit}, {0, Export}}), {"0", "'" + kFresh1 + "'"}},
        {"InitClampsToLargest",
         join({{20000, TabInit}, Bit(0, 16383, 16383), Bit(1, 32767, 16383), Bit(0, 16384, 16384)}),
         {"0", "1", "1", "0"}},
        {"CnotBatchMakesBell",
         join({{2, TabInit}, {kBase, 2, TabBatch}, M(0, 1), M(1, 1)}),
         {"0", "0", "0", "0"},
         cells_from(kBase, {0, 0, 0, 2, 0, 1})},
        {"BatchSkipsBadTriples",
         join({{2, TabInit}, {kBase, 3, TabBatch}, M(0, 1), M(1, 1)}),
         {"0", "0", "1", "-1"},
         cells_from(kBase, {3, 0, 0, 2, 0, 0, 9, 1, 0})},
        {"BatchStopsAtEndOfMemory", join({{1, TabInit}, {143999998, 5, TabBatch}, M(0, 1)}), {"0", "0", "-1"}},
        {"ImportRestores", join({{Str(kFresh1), Import}, {0, Export}}), {"1", "'" + kFresh1 + "'"}},
        {"ImportEmptyCount", {Str("0|"), Import}, {"-2"}},
        {"ImportEmptyText", {Str(""), Import}, {"-2"}},
        {"ImportTooMany", {Str("16385|"), Import}, {"-2"}},
        {"ImportNotAString", {5, Import}, {"-1"}},
        // Only decimal digits name the qubit count.
        {"ImportCountWithLetters", {Str("1a|"), Import}, {"-2"}},
        {"ImportUpperCaseHexIsZero",
         join({{Str("1|000000000000000F" + kZero16 + kZero16 + "|" + kZero16 + kOne16 + kZero16 + "|000"), Import},
               Bit(0, 0, 0)}),
         {"1", "0"}},
        {"ImportShortTextIsZeros",
         join({{Str("1|"), Import}, Bit(0, 0, 0), Bit(1, 1, 0), {1, TabPhase}}),
         {"1", "0", "0", "0"}},
        {"ImportPhase",
         join({{Str("1|" + kOne16 + kZero16 + kZero16 + "|" + kZero16 + kOne16 + kZero16 + "|010"), Import}, M(0)}),
         {"1", "1"}},
    }),
    row_name);

TEST(QTabMeasure, RandomOutcomeRepeatsAndBellAgrees) {
    std::set<int32_t> seen;
    for (int seed = 1; seed <= 16; ++seed) {
        const ProgramResult r = run_seeded(
            ProgramSpec(join({{2, TabInit}, T(0, 0), T(2, 0, 1), M(0), M(0), M(1), M(0, 1)})), seed_text(seed));
        const std::vector<int32_t> v = r.ints();
        ASSERT_EQ(v.size(), 7u);
        // v[0] to v[2] come from the creation and the two gates. v[3] and v[4] are the same qubit
        // measured twice, v[5] is its Bell partner, and v[6] asks afterwards and must report the
        // outcome as determined.
        EXPECT_EQ(v[3], v[4]) << "seed " << seed;
        EXPECT_EQ(v[3], v[5]) << "seed " << seed;
        EXPECT_EQ(v[6], v[3] ? 1 : -1) << "seed " << seed;
        seen.insert(v[3]);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
}

TEST(QTabExport, RoundTripAfterMeasurement) {
    const ProgramResult a =
        run_seeded(ProgramSpec(join({{3, TabInit}, T(0, 0), T(2, 0, 1), T(1, 1), T(5, 2), M(1), {0, Export}})), "3");
    ASSERT_EQ(a.shown.size(), 7u);
    // A string result is shown between quote marks; they are cut off here because the import has
    // to start at the qubit count.
    const std::string text = a.shown[6].substr(1, a.shown[6].size() - 2);
    // The import replaces whatever tableau the first run left, and pushes 3 before the export.
    const ProgramResult b = run_program(ProgramSpec({Str(text), Import, 0, Export}));
    EXPECT_EQ(b.shown, (std::vector<std::string>{"3", a.shown[6]}));
}

// The bit-sliced tableau converted back equals the row-major one after the
// same gates.
TEST(QTabSliced, ConvertsToTheRowMajorResult) {
    // Nine triples of code, q and q2: H 0, CNOT 0 to 1, S 1, Y 2, H 2, CNOT 2 to 0, Z 0, X 1, and
    // code 7 on qubit 1.
    const std::vector<int32_t> circuit = {0, 0, 0, 2, 0, 1, 1, 1, 0, 5, 2, 0, 0, 2,
                                          0, 2, 2, 0, 4, 0, 0, 3, 1, 0, 7, 1, 0};
    // Export reads the row-major tableau, so SlSync has to convert the sliced one first. That
    // extra step is why the text is result 3 here and result 2 in the other program.
    ProgramSpec sliced(join({{3, SlInit}, {kBase, 9, SlBatch}, {0, SlSync}, {0, Export}}));
    sliced.cells = cells_from(kBase, circuit);
    ProgramSpec rows(join({{3, TabInit}, {kBase, 9, TabBatch}, {0, Export}}));
    rows.cells = cells_from(kBase, circuit);
    const ProgramResult a = run_program(sliced);
    const ProgramResult b = run_program(rows);
    ASSERT_EQ(a.shown.size(), 4u);
    ASSERT_EQ(b.shown.size(), 3u);
    EXPECT_EQ(a.shown[3], b.shown[2]);
    // Export gives an empty string when there is no tableau, so equality alone could hold for two
    // empty texts.
    EXPECT_NE(b.shown[2].find("|"), std::string::npos);
}

// A batch long enough to run on the tableau's bit-sliced twin reads back,
// exports and measures exactly like the same gates given one by one.
TEST(QTabBatch, LongBatchEqualsGateByGate) {
    // A fixed start value makes the circuit the same on each run. The high half of the state is
    // used because the low bits of such a generator repeat after short cycles.
    uint32_t lcg = 99;
    auto next = [&](uint32_t mod) {
        lcg = lcg * 1103515245u + 12345u;
        return static_cast<int32_t>((lcg >> 16) % mod);
    };
    std::vector<int32_t> circuit;
    std::vector<ProgItem> one_by_one = {3, TabInit};
    for (int k = 0; k < 60; ++k) {
        const int32_t g = next(7), q = next(3), q2 = next(3);  // code 6 and CNOT on one qubit do nothing
        circuit.insert(circuit.end(), {g, q, q2});
        // The same triple goes to the batch cells and to the single-gate program, including the
        // ones that do nothing, so both paths have to skip them alike.
        one_by_one = join({one_by_one, T(g, q, q2)});
    }
    // A read (the rows catch up), single gates (they go to the twin while it
    // is current), reads, a measurement that rewrites rows, a gate on them.
    const std::vector<ProgItem> reads = join({{0, Export},
                                              T(0, 1),
                                              {0, Export},
                                              T(2, 1, 2),
                                              T(9, 0),
                                              Bit(0, 4, 1),
                                              Bit(1, 6, 2),
                                              {5, TabPhase},
                                              {0, Export},
                                              M(0, 1),
                                              M(1, 1),
                                              M(2, 1),
                                              M(1),
                                              T(1, 1),
                                              {0, Export}});
    ProgramSpec batch(join({{3, TabInit}, {kBase, 60, TabBatch}, reads}));
    batch.cells = cells_from(kBase, circuit);
    // Both runs need the same seed because M(1) may draw a random outcome.
    const ProgramResult a = run_seeded(batch, "5");
    const ProgramResult b = run_seeded(ProgramSpec(join({one_by_one, reads})), "5");
    // Fifteen is the number of results from reads. The parts before them differ in length, 2
    // values for creation and batch against 1 + 60, so only the tails are compared, and this
    // guards the iterator arithmetic below.
    ASSERT_GE(a.shown.size(), 15u);
    ASSERT_GE(b.shown.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(a.shown.end() - 15, a.shown.end()),
              std::vector<std::string>(b.shown.end() - 15, b.shown.end()));
}

// Random Clifford circuits: every qubit's probability of reading 1 on the
// state vector matches what the tableau says about determinism.
TEST(QTabAgreement, CliffordCircuitsMatchTheStateVector) {
    // The index is the tableau code and the value the state-vector code for the same gate; S, for
    // example, is 1 there and 4 here.
    const int32_t sv_code[] = {0, 4, 8, 1, 3, 2};  // H, S, CNOT, X, Z, Y
    uint32_t lcg = 12345;
    auto next = [&](uint32_t mod) {
        lcg = lcg * 1103515245u + 12345u;
        return static_cast<int32_t>((lcg >> 16) % mod);
    };
    constexpr int32_t n = 4;
    for (int circuit = 0; circuit < 12; ++circuit) {
        std::vector<ProgItem> tab = {n, TabInit}, sv = {n, SvInit};
        for (int k = 0; k < 14; ++k) {
            const int32_t g = next(6), q = next(n);
            int32_t q2 = next(n);
            // A CNOT on one qubit would do nothing, so the second qubit moves to the next one,
            // wrapping around: q = q2 = 3 gives q2 = 0.
            if (q2 == q) q2 = (q + 1) % n;
            tab = join({tab, T(g, q, q2)});
            sv = join({sv, {sv_code[g], q, q2, SvGate}});
        }
        for (int32_t q = 0; q < n; ++q) {
            tab = join({tab, M(q, 1)});
            sv = join({sv, {q, SvProb}});
        }
        const std::vector<int32_t> t = run_program(ProgramSpec(tab)).ints();
        const std::vector<int32_t> s = run_program(ProgramSpec(sv)).ints();
        // Both programs push 1 + 14 + 4 = 19 values, and the last n are the answers for qubits 0
        // to n - 1.
        ASSERT_EQ(t.size(), s.size());
        for (int32_t q = 0; q < n; ++q) {
            const int32_t ask = t[t.size() - n + q];
            // A single qubit of a stabilizer state reads 1 with probability 0, 1/2 or 1, so the
            // three answers of mode 1 map to exact values and no tolerance is needed.
            const int32_t want = ask == -1 ? 0 : ask == 1 ? 1000000 : 500000;
            EXPECT_EQ(s[s.size() - n + q], want) << "circuit " << circuit << " qubit " << q;
        }
    }
}

}  // namespace
