// Trit logic, shifts and the trit <-> cells conversions.
#include <cstdint>

#include "core/core_state.h"
#include "tests/vm/arith/op_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

// A cube from its low trits (least significant first), integer tags.
Cube trits(std::initializer_list<int> low) {
    // Starting from an integer zero supplies the tags and leaves every trit not listed at 0.
    Cube c = int_cube(0);
    int i = 0;
    // Nothing checks the length here, so a list must have at most 24 entries. Index i weighs 3 to
    // the power i: {1, 0, -1} is 1 - 9 = -8.
    for (int t : low) c.t[i++] = static_cast<int8_t>(t);
    return c;
}

// Suite type shared by the Logic and Shifts tables, which run through the single test body below.
class TritOps : public OpTable {};
TEST_P(TritOps, Row) { expect_row(GetParam()); }

// XOR multiplies trit by trit: (1, -1, 1) with (1, 1, 0) gives (1, -1, 0), which is 1 - 3 = -2.
// Consensus keeps a trit where both sides agree and puts 0 elsewhere, so -5 and -11 give (1, 0,
// -1) = -8. The tag rows tell similar opcodes apart: AND and NOT give a plain integer, NEG keeps
// the cell tag, and AND2, OR2 and TRIT_CONS also work on the type. With cell type -1 against
// integer type 1, those give -1, 1 and 0.
INSTANTIATE_TEST_SUITE_P(
    Logic, TritOps,
    testing::ValuesIn(std::vector<OpRow>{
        // (1, 0, -1) against (0, 0, 0): AND (0, 0, -1) = -9, OR (1, 0, 0) = 1.
        {"AndIsMinimum", {Raw(trits({1, 0, -1})), 0, "TRIT_AND"}, {"-9"}},
        {"OrIsMaximum", {Raw(trits({1, 0, -1})), 0, "TRIT_OR"}, {"1"}},
        {"AndV2Same", {Raw(trits({1, 0, -1})), 0, Op(OP_TRIT_AND_V2)}, {"-9"}},
        {"OrV2Same", {Raw(trits({1, 0, -1})), 0, Op(OP_TRIT_OR_V2)}, {"1"}},
        {"AndGivesIntegerTags", {Raw(cell_cube(4)), Raw(cell_cube(4)), "TRIT_AND"}, {"4"}},
        {"XorIsProduct", {Raw(trits({1, -1, 1})), Raw(trits({1, 1, 0})), "TRIT_XOR"}, {"-2"}},
        {"XorV2Same", {Raw(trits({1, -1, 1})), Raw(trits({1, 1, 0})), Op(OP_TRIT_XOR_V2)}, {"-2"}},
        {"NotNegates", {Raw(cell_cube(5)), "TRIT_NOT"}, {"-5"}},
        {"NotV2Same", {5, Op(OP_TRIT_NOT_V2)}, {"-5"}},
        {"NegKeepsTags", {Raw(cell_cube(5)), "TRIT_NEG"}, {"-5:cell"}},
        {"And2OverTags", {Raw(cell_cube(4)), 4, Op(OP_TRIT_AND2)}, {"4:cell"}},
        {"Or2OverTags", {Raw(cell_cube(4)), 4, Op(OP_TRIT_OR2)}, {"4"}},
        {"ConsensusKeepsAgreement", {Raw(trits({1, 1, -1})), Raw(trits({1, -1, -1})), "TRIT_CONS"}, {"-8"}},
        {"ConsensusOverTags", {Raw(cell_cube(4)), 4, "TRIT_CONS", Op(OP_TYPEOF)}, {"0"}},
    }),
    row_name);

// Dropping a low balanced trit rounds to nearest: 5 is (-1, -1, 1), and TSHR by 1 leaves (-1, 1) =
// 2. USHR divides and truncates instead, so -5 / 3 gives -1. TSHL and TSHR counts of 0, 24 or
// below zero keep the trits but still turn a cell into a plain integer, whereas ROT_BITS by 0 or
// 24 keeps the cell tag. A top trit is lost by TSHL but comes back at the bottom under ROT_BITS.
// POPCOUNT counts binary bits of the 32-bit value, hence 32 for -1.
INSTANTIATE_TEST_SUITE_P(
    Shifts, TritOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"ShrFour", {4, 1, "TSHR"}, {"1"}},
        {"ShrFive", {5, 1, "TSHR"}, {"2"}},
        {"ShrV2Same", {5, 1, Op(OP_TSHR_V2)}, {"2"}},
        {"ShlMultipliesByThree", {5, 2, "TSHL"}, {"45"}},
        {"ShlV2Same", {5, 2, Op(OP_TSHL_V2)}, {"45"}},
        {"ShlByZeroKeepsTrits", {Raw(cell_cube(7)), 0, "TSHL"}, {"7"}},
        {"ShlBy24KeepsTrits", {Raw(cell_cube(7)), 24, "TSHL"}, {"7"}},
        {"ShlByNegativeKeepsTrits", {Raw(cell_cube(7)), -3, "TSHL"}, {"7"}},
        {"ShrByZeroKeepsTrits", {Raw(cell_cube(7)), 0, "TSHR"}, {"7"}},
        {"ShlDropsTopTrits",
         {Raw(trits({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), 1, "TSHL"},
         {"0"}},
        {"UshrTruncates", {-5, 1, "USHR"}, {"-1"}},
        {"UshrNoShift", {-5, 0, "USHR"}, {"-5"}},
        {"UshrCapsAt24", {2147483647, 100, "USHR"}, {"0"}},
        {"PopcountMinusOne", {-1, "POPCOUNT"}, {"32"}},
        {"PopcountZero", {0, "POPCOUNT"}, {"0"}},
        {"PopcountSeven", {7, "POPCOUNT"}, {"3"}},
        {"RotBy24Unchanged", {Raw(cell_cube(7)), 24, "ROT_BITS"}, {"7:cell"}},
        {"RotByZeroUnchanged", {Raw(cell_cube(7)), 0, "ROT_BITS"}, {"7:cell"}},
        {"RotUpOne", {5, 1, "ROT_BITS"}, {"15"}},
        {"RotDownOne", {3, -1, "ROT_BITS"}, {"1"}},
        {"RotWrapsTopToBottom",
         {Raw(trits({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), 1, "ROT_BITS"},
         {"1"}},
    }),
    row_name);

// TRIT_ENC writes one integer cell per trit; TRIT_DEC reads signs back.
TEST(TritCells, EncodeThenDecodeRoundTrip) {
    // TRIT_ENC takes value and address and pushes the count 24. That count stays under the decoded
    // value, so the final stack has two entries.
    ProgramSpec spec({-123456, 500, Op(OP_TRIT_ENC), 500, Op(OP_TRIT_DEC)});
    for (int32_t a = 500; a < 524; ++a) spec.read_cells.push_back(a);
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, (std::vector<std::string>{"24", "-123456"}));
    const Cube v = int_cube(-123456);
    for (int i = 0; i < 24; ++i) {
        // Cell 500 + i holds trit i, lowest first. Checking each cell catches an encoder and
        // decoder that share the same wrong order, which the round trip alone would hide.
        EXPECT_EQ(cube_to_int(&r.cells[i]), v.t[i]) << i;
        EXPECT_EQ(r.cells[i].type, 1) << i;
    }
}

TEST(TritCells, EncodeStopsAtTheEndOfMemory) {
    // Only the 10 lowest trits have a cell to go to; the other 14 would land past the end of
    // memory.
    ProgramSpec spec({5, MEM_CELLS - 10, Op(OP_TRIT_ENC)});
    spec.cells = {{MEM_CELLS - 11, 99}};
    for (int32_t a = MEM_CELLS - 11; a < MEM_CELLS; ++a) spec.read_cells.push_back(a);
    const ProgramResult r = run_program(spec);
    // The pushed count is 24 even though only ten cells were written, so a program cannot use it
    // to detect the cut.
    EXPECT_EQ(r.shown, (std::vector<std::string>{"24"}));
    ASSERT_EQ(r.cells.size(), 11u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 99);                    // the cell before stays
    const int expected[10] = {-1, -1, 1, 0, 0, 0, 0, 0, 0, 0};  // 5 = 9 - 3 - 1
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(cube_to_int(&r.cells[i + 1]), expected[i]) << i;
        EXPECT_EQ(r.cells[i + 1].type, 1) << i;
    }
    EXPECT_EQ(r.err, "");  // no out-of-range access reported
}

TEST(TritCells, EncodeSkipsAddressesBelowZero) {
    // With every trit 1, each written cell differs from the 0 of fresh memory, so a skipped write
    // shows up.
    Cube ones = int_cube(0);
    for (int i = 0; i < 24; ++i) ones.t[i] = 1;
    ProgramSpec spec({Raw(ones), -5, Op(OP_TRIT_ENC)});
    // A marker just past the last cell that should be written: trits 0 to 4 fall on -5 .. -1 and
    // are dropped, and trits 5 to 23 fill cells 0 to 18.
    spec.cells = {{19, 77}};
    for (int32_t a = 0; a <= 19; ++a) spec.read_cells.push_back(a);
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, (std::vector<std::string>{"24"}));
    for (int a = 0; a <= 18; ++a) EXPECT_EQ(cube_to_int(&r.cells[a]), 1) << a;
    EXPECT_EQ(cube_to_int(&r.cells[19]), 77);
    EXPECT_EQ(r.err, "");
}

TEST(TritCells, DecodeTakesSignsOfCells) {
    ProgramSpec spec({100, Op(OP_TRIT_DEC)});
    // Magnitudes above 1 show that only the sign counts: 5 becomes 1 and -7 becomes -1.
    spec.cells = {{100, 5}, {101, -7}, {102, 0}, {103, 1}};
    const ProgramResult r = run_program(spec);
    // A fatal check, because the next line indexes the stack.
    ASSERT_EQ(r.stack.size(), 1u);
    const Cube& d = r.stack[0];
    EXPECT_EQ(d.t[0], 1);
    EXPECT_EQ(d.t[1], -1);
    EXPECT_EQ(d.t[2], 0);
    EXPECT_EQ(d.t[3], 1);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.kind, 1);
}

TEST(TritCells, DecodeNearBothEnds) {
    // Below zero and past the end the trits stay 0; inside they are read.
    ProgramSpec spec({-2, Op(OP_TRIT_DEC), MEM_CELLS - 1, Op(OP_TRIT_DEC)});
    // From address -2, trits 0 and 1 lie below memory, trit 2 takes the sign of cell 0 (weight 9)
    // and trit 3 that of cell 1 (weight -27), giving -18. From the last cell only trit 0 is read,
    // giving -1.
    spec.cells = {{0, 4}, {1, -4}, {MEM_CELLS - 1, -9}};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{9 - 27, -1}));
    // The addresses above are built from MEM_CELLS, so both constants have to name the same end of
    // memory.
    EXPECT_EQ(MEM_MAX, MEM_CELLS);
    EXPECT_EQ(r.err, "");
}

}  // namespace
