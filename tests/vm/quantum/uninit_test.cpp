// Before any simulator exists every quantum opcode only pops its operands
// and pushes its failure value. Nothing in this binary creates a simulator.
#include "tests/vm/quantum/q_rows.h"

namespace {
using namespace qt;

// The rows run opcodes with no simulator present and compare the whole stack, so an operand left
// unpopped would show up as an extra value. Simulator state lasts across runs within the process,
// so a row that managed to create one would spoil the rows after it.
class QUninitRows : public testing::TestWithParam<QRow> {};
TEST_P(QUninitRows, Row) { expect_row(GetParam()); }

// Failure values differ by opcode: most push 0, Export an empty string, ExtT and ExtP1 -1, and
// ExtMeasure -9. ExtInit may appear here because it needs a tableau and answers -1 without one.
// The Mps row also checks that its preset cell still holds 4.
INSTANTIATE_TEST_SUITE_P(NothingYet, QUninitRows,
                         testing::ValuesIn(std::vector<QRow>{
                             {"StateVector",
                              {0,     0,     0, SvGate,   0, SvMeasure, 0,     SvProb, 0,     0,     1, 2,
                               SvExt, kBase, 1, SvOracle, 0, SvDiffuse, kBase, 3,      SvTop, kBase, 1, SvBatch},
                              {"0", "0", "0", "0", "0", "0", "0", "0"},
                              cells_from(kBase, {0, 0, 0, 9})},
                             {"Tableau",
                              {0, 0,          0, TabGate, kBase, 1,      TabBatch, 0,        0, TabMeasure, 0,
                               1, TabMeasure, 0, 0,       0,     TabBit, 0,        TabPhase, 0, Export},
                              {"0", "0", "0", "0", "0", "0", "''"}},
                             {"SlicedSyncWithoutSliced", {kBase, 1, SlBatch, 0, SlSync, 0, Export}, {"0", "0", "''"}},
                             {"PauliSum",
                              {0, ExtInit, 0, 0, 0, ExtGate, 0, 0, ExtT, 0, ExtP1, 0, ExtMeasure, 1, ExtStats},
                              {"-1", "0", "-1", "-1", "-9", "0"}},
                             {"Mps",
                              {0, 0, MpsGate, 0, MpsCanon, kBase, MpsSample, 0, MpsBond, 1, MpsBond},
                              {"0", "0", "0", "0", "0"},
                              {CellPreset(kBase, 4)},
                              {{kBase, 4}}},
                         }),
                         row_name);

}  // namespace
