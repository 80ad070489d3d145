// Stabilizer tableaux kept in cells: unpacked rows through pointer tables and
// packed rows in paged arrays; qutrit rows; the rule scan, the negacyclic
// product and the trit negation.
#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// Unpacked layout: pointer tables and the runs of rows 0 and 1.
constexpr int32_t XT = kBase, ZT = kBase + 10, RT = kBase + 20;
// XT and ZT hold addresses of rows, while RT holds the phases themselves. The tables are 10 cells
// apart and the row runs 100 apart, which limits how many rows and columns a test can use before
// one block runs into the next.
constexpr int32_t X0 = kBase + 100, Z0 = kBase + 200, X1 = kBase + 300, Z1 = kBase + 400;
// Packed layout: page tables and their single pages (one word per row).
constexpr int32_t PX = kBase + 500, PZ = kBase + 501, PR = kBase + 502;
// PX, PZ and PR are neighbouring cells with one page address each, so there is no room for a
// second page entry. Row i has its word at WX + i, WZ + i and WR + i.
constexpr int32_t WX = kBase + 1000, WZ = kBase + 2000, WR = kBase + 3000;

// Sets up row 0 only; element q of each list is the entry for qubit or qutrit q. Tests that need a
// second row add its pointers themselves, and a zero pointer there stands for an absent row.
std::vector<CellPreset> tables(std::vector<int32_t> x0, std::vector<int32_t> z0, int32_t r0) {
    std::vector<CellPreset> c = {{XT, X0}, {ZT, Z0}, {RT, r0}};
    for (const auto& p : cells_from(X0, x0)) c.push_back(p);
    for (const auto& p : cells_from(Z0, z0)) c.push_back(p);
    return c;
}
// Element i of each list is the word of row i, and bit q of a word belongs to qubit q. In
// PackedCnot the words 1 and 32 mean X on qubit 0 and Z on qubit 5; CNOT from 0 to 5 copies X
// forward and Z back, making both words 33, and flips the phase.
std::vector<CellPreset> pages(std::vector<int32_t> xw, std::vector<int32_t> zw, std::vector<int32_t> r) {
    std::vector<CellPreset> c = {{PX, WX}, {PZ, WZ}, {PR, WR}};
    // Bit 31 is the sign bit, so INT32_MIN is a word with only qubit 31 set. In PackedScan the
    // word 8 puts qubit 3 in row 2: the range 0 to 3 finds it, while 0 to 2 gives -1 because the
    // end is exclusive.
    for (const auto& p : cells_from(WX, xw)) c.push_back(p);
    for (const auto& p : cells_from(WZ, zw)) c.push_back(p);
    // An empty list writes no words but the page addresses are still set, so rows that ignore
    // phases can pass {}.
    for (const auto& p : cells_from(WR, r)) c.push_back(p);
    return c;
}
// Takes the first list by value and appends to it, so calls can be nested to join several blocks.
// An address present in both keeps two entries, in order.
std::vector<CellPreset> plus(std::vector<CellPreset> a, const std::vector<CellPreset>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One fixture serves the unpacked, packed and qutrit tables; a row differs only in its data.
class QCellRows : public testing::TestWithParam<QRow> {};
TEST_P(QCellRows, Row) { expect_row(GetParam()); }

// A row gives name, program, final stack, presets and expected cells. In RowSumThreeQubits row 0
// is Z, X, Y and row 1 is X, Z, Y: exclusive or gives x = 1, 1, 0 and z = 1, 1, 0, and the powers
// of i, which are -1, +1 and 0, sum to the 0 on the stack. QCOLGATE takes two qubits, a row count
// and a gate number after the tables; H turns Y into -Y, hence the phase 1. ColScanFindsRow passes
// over the zero pointer of row 1 and answers 2.
INSTANTIATE_TEST_SUITE_P(
    Unpacked, QCellRows,
    testing::ValuesIn(std::vector<QRow>{
        {"RowSumXTimesZGivesY",
         {X0, Z0, X1, Z1, 1, "QROWSUM_G"},
         {"-1"},
         {{X0, 0}, {Z0, 1}, {X1, 1}, {Z1, 0}},
         {{X0, 1}, {Z0, 1}}},
        {"RowSumThreeQubits",
         {X0, Z0, X1, Z1, 3, "QROWSUM_G"},
         {"0"},
         plus(cells_from(X0, {0, 1, 1}),
              plus(cells_from(Z0, {1, 0, 1}), plus(cells_from(X1, {1, 0, 1}), cells_from(Z1, {0, 1, 1})))),
         {{X0, 1}, {X0 + 1, 1}, {X0 + 2, 0}, {Z0, 1}, {Z0 + 1, 1}, {Z0 + 2, 0}}},
        {"RowSumCountTooLarge", {X0, Z0, X1, Z1, 4096, "QROWSUM_G"}, {"0"}, {{X1, 1}}, {{X0, 0}}},
        {"ColGateHOnYFlipsPhase",
         {XT, ZT, RT, 0, 0, 1, 0, "QCOLGATE"},
         {"0"},
         tables({1}, {1}, 0),
         {{X0, 1}, {Z0, 1}, {RT, 1}}},
        {"ColGateHSwaps",
         {XT, ZT, RT, 0, 0, 1, 0, "QCOLGATE"},
         {"0"},
         tables({1}, {0}, 0),
         {{X0, 0}, {Z0, 1}, {RT, 0}}},
        {"ColGateCnot",
         {XT, ZT, RT, 0, 1, 1, 2, "QCOLGATE"},
         {"0"},
         tables({1, 0}, {0, 1}, 0),
         {{X0, 1}, {X0 + 1, 1}, {Z0, 1}, {Z0 + 1, 1}, {RT, 1}}},
        {"ColGateAbsentRowSkipped",
         {XT, ZT, RT, 0, 0, 2, 3, "QCOLGATE"},
         {"0"},
         plus(tables({0}, {1}, 0), {{XT + 1, 0}, {ZT + 1, Z1}, {RT + 1, 0}}),
         {{RT, 1}, {RT + 1, 0}}},
        {"RowMoveCopiesAndClears",
         {X1, Z1, X0, Z0, 2, "QROWMOVE"},
         {"0"},
         plus(cells_from(X0, {1, 0}), cells_from(Z0, {1, 1})),
         {{X1, 1}, {X1 + 1, 0}, {Z1, 1}, {Z1 + 1, 1}, {X0, 0}, {Z0, 0}, {Z0 + 1, 0}}},
        {"ColScanFindsRow",
         {XT, 1, 0, 3, "QCOLSCAN"},
         {"2"},
         {{XT, X0}, {XT + 1, 0}, {XT + 2, X1}, {X0 + 1, 0}, {X1 + 1, 1}}},
        {"ColScanEmptyRange", {XT, 1, 2, 2, "QCOLSCAN"}, {"-1"}, {{XT + 2, X1}, {X1 + 1, 1}}},
    }),
    row_name);

// Packed opcodes pop: 895 g, wpr, m, q2, q, rbase, zbase, xbase.
INSTANTIATE_TEST_SUITE_P(
    Packed, QCellRows,
    testing::ValuesIn(std::vector<QRow>{
        {"HOnYKeepsBitsWithOtherZBits",
         {PX, PZ, PR, 0, 0, 1, 1, 0, PackGate},
         {"0"},
         pages({1}, {5}, {0}),
         {{WX, 1}, {WZ, 5}, {WR, 1}}},
        {"XSeesOnlyItsOwnZBit",
         {PX, PZ, PR, 0, 0, 1, 1, 3, PackGate, PX, PZ, PR, 1, 0, 1, 1, 3, PackGate},
         {"0", "0"},
         pages({0}, {6}, {0}),
         {{WR, 1}}},
        {"PackedCnot",
         {PX, PZ, PR, 0, 5, 1, 1, 2, PackGate},
         {"0"},
         pages({1}, {32}, {0}),
         {{WX, 33}, {WZ, 33}, {WR, 1}}},
        {"PackedNegativeQubitRefused",
         {PX, PZ, PR, -1, 0, 1, 1, 0, PackGate},
         {"0"},
         pages({1}, {0}, {0}),
         {{WX, 1}, {WZ, 0}}},
        {"PackedRowSumBit31",
         {PX, PZ, 0, 1, 1, PackRowSum},
         {"-1"},
         pages({0, INT32_MIN}, {INT32_MIN, 0}, {}),
         {{WX, INT32_MIN}, {WZ, INT32_MIN}, {WX + 1, INT32_MIN}}},
        {"PackedScan", {PX, 3, 0, 3, 1, PackScan, PX, 3, 0, 2, 1, PackScan}, {"2", "-1"}, pages({1, 0, 8}, {}, {})},
        {"PackedBitReadSetClear",
         {PX, 0, 31, 1, -1, PackBit, PX, 0, 31, 1, 1, PackBit, PX, 0, 31, 1, -1, PackBit, PX, 0, 0, 1, 0, PackBit},
         {"0", "0", "1", "0"},
         pages({1}, {}, {}),
         {{WX, INT32_MIN}}},
        {"PackedBitMissingPage", {PX, 5000, 0, 1, -1, PackBit}, {"0"}, pages({1}, {}, {})},
        {"PackedRowMove",
         {PX, PZ, 0, 1, 1, PackRowMove},
         {"0"},
         pages({0, 7}, {0, 9}, {}),
         {{WX, 7}, {WZ, 9}, {WX + 1, 0}, {WZ + 1, 0}}},
        // Batch: H then S on qubit 0 of both rows.
        {"PackedBatch",
         {PX, PZ, PR, kBase + 50, 2, 2, 1, PackBatch},
         {"0"},
         plus(pages({1, 0}, {0, 1}, {0, 0}), cells_from(kBase + 50, {0, 0, 0, 1, 0, 0})),
         {{WX, 0}, {WZ, 1}, {WR, 0}, {WX + 1, 1}, {WZ + 1, 1}, {WR + 1, 0}}},
    }),
    row_name);

// Qutrit entries are kept modulo 3. FourierOnce maps x = 1, z = 2 to x = -2 = 1 and z = 1, and the
// phase goes from 1 to 1 - 1*2 = 2. RuleScanFieldEquals lists the four-bit numbers whose low two
// bits are 3, with their count on the stack and 4096 cells after the list. NegacyclicWraps
// multiplies 1 + x by x^3 modulo x^4 + 1: x^4 becomes -1, so the result is -1, 0, 0, 1, with -1
// stored instead of 6 for modulus 7.
INSTANTIATE_TEST_SUITE_P(
    Qutrit, QCellRows,
    testing::ValuesIn(std::vector<QRow>{
        {"PauliNegatesUnitTrits",
         {1, "PAULI", -1, "PAULI", 0, "PAULI", 2, "PAULI", -5, "PAULI"},
         {"-1", "1", "0", "0", "0"}},
        {"RuleScanFieldEquals",
         {kBase + 50, 1, 2, 4, kBase, RuleScan},
         {"4"},
         cells_from(kBase + 50, {0, 0, 3}),
         {{kBase, 3}, {kBase + 1, 7}, {kBase + 2, 11}, {kBase + 3, 15}, {kBase + 4096, 4}}},
        {"RuleScanTwoRules",
         {kBase + 50, 2, 1, 3, kBase, RuleScan},
         {"2"},
         cells_from(kBase + 50, {0, 0, 1, 2, 4, 0}),
         {{kBase, 5}, {kBase + 1, 7}, {kBase + 4096, 2}}},
        {"RuleScanTooWide",
         {kBase + 50, 1, 2, 25, kBase, RuleScan},
         {"0"},
         cells_from(kBase + 50, {0, 0, 3}),
         {{kBase + 4096, 0}}},
        {"FourierOnce", {XT, ZT, RT, 0, 0, 1, 0, QtGate}, {"0"}, tables({1}, {2}, 1), {{X0, 1}, {Z0, 1}, {RT, 2}}},
        {"FourierFourTimesRestores",
         {XT, ZT, RT, 0, 0, 1, 0, QtGate, XT, ZT, RT, 0, 0, 1, 0, QtGate,
          XT, ZT, RT, 0, 0, 1, 0, QtGate, XT, ZT, RT, 0, 0, 1, 0, QtGate},
         {"0", "0", "0", "0"},
         tables({1}, {2}, 1),
         {{X0, 1}, {Z0, 2}, {RT, 1}}},
        {"QutritPhaseGate", {XT, ZT, RT, 0, 0, 1, 3, QtGate}, {"0"}, tables({2}, {0}, 0), {{RT, 1}, {Z0, 2}}},
        {"SumOnOneQutrit", {XT, ZT, RT, 0, 0, 1, 4, QtGate}, {"0"}, tables({1}, {2}, 0), {{X0, 2}, {Z0, 0}}},
        {"SumTwoQutrits", {XT, ZT, RT, 0, 1, 1, 4, QtGate}, {"0"}, tables({1, 1}, {1, 2}, 0), {{X0 + 1, 2}, {Z0, 2}}},
        {"QutritRowProduct",
         {X0, Z0, X1, Z1, 1, QtRowMul},
         {"1"},
         {{X0, 1}, {Z0, 2}, {X1, 2}, {Z1, 1}},
         {{X0, 0}, {Z0, 0}}},
        {"QutritRowProductTooLong", {X0, Z0, X1, Z1, 4096, QtRowMul}, {"0"}, {{X0, 1}}, {{X0, 1}}},
        {"QutritScan",
         {XT, 0, 0, 2, QtScan, XT, 0, 0, 1, QtScan},
         {"1", "-1"},
         {{XT, X0}, {XT + 1, X1}, {X0, 0}, {X1, 2}}},
        {"QutritInner",
         {X0, Z0, X1, Z1, 1, QtInner, X0, Z0, X1, Z1, 4096, QtInner},
         {"2", "0"},
         {{X0, 1}, {Z0, 0}, {X1, 0}, {Z1, 1}}},
        {"NegacyclicWraps",
         {kBase, kBase + 10, kBase + 100, 4, 7, NegaCyclic},
         {"0"},
         plus(cells_from(kBase, {1, 1, 0, 0}), cells_from(kBase + 10, {0, 0, 0, 1})),
         {{kBase + 100, -1}, {kBase + 101, 0}, {kBase + 102, 0}, {kBase + 103, 1}, {kBase + 4196, 4}}},
        {"NegacyclicBadModulus",
         {kBase, kBase + 10, kBase + 100, 4, 1, NegaCyclic},
         {"0"},
         cells_from(kBase, {1, 1, 0, 0}),
         {{kBase + 100, 0}, {kBase + 4196, 0}}},
    }),
    row_name);

}  // namespace
