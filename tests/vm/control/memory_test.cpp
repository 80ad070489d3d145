// Addresses, heap blocks, scatter/gather and reductions over cells.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/vm/program_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

using Ints = std::vector<int32_t>;

// The heap top before anything is allocated. Blocks are taken downwards from here, so later
// addresses are smaller.
constexpr int32_t HEAP_START = 143900000;
// Pushes the current heap top, which lets a row check how far an allocation or a FREE moved it.
const ProgItem MAP_MARK = Op(OP_MAP_MARK);

Cube cell_ref(int32_t address) {
    Cube c;
    cell_to_cube(&c, address);
    return c;
}

// One program with the stack it must leave, bottom first. cells has a default so that rows without
// preset memory can leave it out.
struct Row {
    const char* name;
    std::vector<ProgItem> items;
    Ints stack;
    std::vector<CellPreset> cells = {};
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string row_name(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

class Addresses : public ::testing::TestWithParam<Row> {};

TEST_P(Addresses, LeaveTheExpectedStack) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    EXPECT_EQ(run_program(s).ints(), GetParam().stack);
}

// The same 30 gives 28 as a cell reference and 30 as an integer, so ADDR goes by the kind of cube
// and not by its number alone. DerefOutsideIsZero takes one address on either side of memory,
// whose cells run from 0 to 143999999.
INSTANTIATE_TEST_SUITE_P(
    CtrlMemory, Addresses,
    ::testing::Values(Row{"AddrOfCell30", {Raw(cell_ref(30)), "ADDR"}, {28}},
                      Row{"AddrOfCellMinus30", {Raw(cell_ref(-30)), "ADDR"}, {-28}},
                      Row{"AddrOfInteger30", {30, "ADDR"}, {30}},
                      Row{"DerefInside", {20000, "DEREF"}, {9}, {{20000, 9}}},
                      Row{"DerefOutsideIsZero", {-1, "DEREF", 144000000, "DEREF"}, {0, 0}},
                      Row{"VolatileAndAtomicRead", {20000, "VOLATILE", 20000, "ATOMIC"}, {9, 9}, {{20000, 9}}},
                      Row{"Barrier", {5, "BARRIER"}, {1}}),
    row_name);

TEST(CtrlMemory, BorrowMarksTheCopyOnly) {
    ProgramSpec s(std::vector<ProgItem>{20000, "BORROW"});
    s.cells = {{20000, 9}};
    s.read_cells = {20000};
    const ProgramResult r = run_program(s);
    // Stops the test here if the stack is empty, since the next line indexes it.
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_EQ(r.stack[0].layer, 7);
    EXPECT_EQ(r.ints(), Ints{9});
    // The cell itself must keep layer 0: BORROW puts the mark on the stack's cube and does not
    // write it back.
    EXPECT_EQ(r.cells.at(0).layer, 0);
}

TEST(CtrlMemory, RawClearsTheTags) {
    const ProgramResult r = run_program({{5, "ERROR", "RAW"}});
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_EQ(r.stack[0].type, 0);
    EXPECT_EQ(r.stack[0].kind, 0);
    // Only the tags are cleared; the trits still read as 5.
    EXPECT_EQ(r.ints(), Ints{5});
}

class Heap : public ::testing::TestWithParam<Row> {};

TEST_P(Heap, HandsOutBlocksBelowAFreeTop) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    EXPECT_EQ(run_program(s).ints(), GetParam().stack);
}

// ALLOC of n returns top - n and leaves the top one cell lower, so 10 gives HEAP_START - 10 and a
// top of HEAP_START - 11. A refusal pushes -1 and leaves the top alone. FREE puts the top just
// below the address it gets: the second block, at HEAP_START - 16, is released, but the first one
// stays claimed.
INSTANTIATE_TEST_SUITE_P(
    CtrlMemory, Heap,
    ::testing::Values(
        Row{"AllocBelowMemCountRefused", {HEAP_START, "ALLOC", MAP_MARK}, {-1, HEAP_START}},
        Row{"AllocNegativeRefused", {-5, "ALLOC", MAP_MARK}, {-1, HEAP_START}},
        Row{"AllocTen", {10, "ALLOC", MAP_MARK}, {HEAP_START - 10, HEAP_START - 11}},
        // The block at 42's address keeps its value when a record is built next.
        Row{"RefSurvivesTheNextRecord", {42, "REF", 1, 2, "EXC_WRAP", "POP", "DEREF"}, {42}},
        Row{"RefAddress", {42, "REF", MAP_MARK}, {HEAP_START - 1, HEAP_START - 2}},
        Row{"FreeReleasesWhatCameAfter",
            {10, "ALLOC", "DUP", 5, "ALLOC", "POP", "FREE", MAP_MARK},
            {HEAP_START - 10, HEAP_START - 11}},
        Row{"FreeBelowTheTopIgnored", {5, "FREE", -5, "FREE", 144000000, "FREE", MAP_MARK}, {HEAP_START}}),
    row_name);

TEST(CtrlMemory, AllocRefusalPrintsOneMapLine) {
    const ProgramResult r = run_program({{-5, "ALLOC"}});
    // Comparing the whole text also proves that the line is printed once. mem=10000 is the lower
    // limit that the heap must stay above.
    EXPECT_EQ(r.err, "[MAP] 힙 부족! heap=143900000 mem=10000\n");
}

TEST(CtrlMemory, ScatterWritesOnlyInsideMemory) {
    // src 20000.. = 7 8 9, idx 21000.. = 0 2 (outside), base 22000.
    ProgramSpec s(std::vector<ProgItem>{20000, 21000, 22000, 3, "SCATTER"});
    // Value k goes to base + index k: 7 to 22000 and 8 to 22002. The third index points far below
    // cell 0, so 9 is dropped, and the 5 preset in 22001 shows that the cell between is not
    // touched.
    s.cells = {{20000, 7}, {20001, 8}, {20002, 9}, {21000, 0}, {21001, 2}, {21002, -999999999}, {22001, 5}};
    s.read_cells = {22000, 22001, 22002};
    const ProgramResult r = run_program(s);
    // The op pushes the count it was given, not the two cells it wrote.
    EXPECT_EQ(r.ints(), Ints{3});
    EXPECT_EQ(show_cube(r.cells[0]), "7");
    EXPECT_EQ(show_cube(r.cells[1]), "5");
    EXPECT_EQ(show_cube(r.cells[2]), "8");
}

TEST(CtrlMemory, GatherLeavesCellsForOutsideIndicesAsTheyWere) {
    // idx 21000.. = 0 1 (outside), base 20000, dst 23000.
    ProgramSpec s(std::vector<ProgItem>{21000, 20000, 23000, 3, "GATHER"});
    // Here the index selects the source: 20000 + 0 and 20000 + 1 are read, but 20000 - 50000 =
    // -30000 is outside. The preset 5 in 23002 would turn into 0 if the op stored a zero for it.
    s.cells = {{20000, 7}, {20001, 8}, {21000, 0}, {21001, 1}, {21002, -50000}, {23002, 5}};
    s.read_cells = {23000, 23001, 23002};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), Ints{3});
    EXPECT_EQ(show_cube(r.cells[0]), "7");
    EXPECT_EQ(show_cube(r.cells[1]), "8");
    EXPECT_EQ(show_cube(r.cells[2]), "5");
}

// Both sources are valid, but the second destination would be 144000000, one past the last cell.
// The first copy must still be made.
TEST(CtrlMemory, GatherAtTheEndOfMemoryDoesNotWritePastIt) {
    ProgramSpec s(std::vector<ProgItem>{21000, 20000, 143999999, 2, "GATHER"});
    s.cells = {{20000, 7}, {20001, 8}, {21000, 0}, {21001, 1}};
    s.read_cells = {143999999};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(show_cube(r.cells.at(0)), "7");
}

class Reduce : public ::testing::TestWithParam<Row> {};

// Cells 20000.. hold 1, -1, 0; cells 20010.. hold 2, 3, 4.
TEST_P(Reduce, FoldsTheCellsInsideMemory) {
    ProgramSpec s(GetParam().items);
    // The 6 in the last cell of memory is there for RangePastTheEnd, which adds the empty cell
    // 143999998 and this one and skips the three addresses beyond.
    s.cells = {{20000, 1}, {20001, -1}, {20002, 0}, {20010, 2}, {20011, 3}, {20012, 4}, {143999999, 6}};
    EXPECT_EQ(run_program(s).ints(), GetParam().stack);
}

// The fold starts from the first cell, so selector 82 gives 2 - 3 - 4 = -5. ALLREDUCE does not
// follow REDUCE on selector 84: it adds and gives 9, not 24. It also writes the result to as many
// cells as it read, which the DEREF of 30002 confirms, and for a count of 0 it pushes nothing
// where REDUCE pushes 0.
INSTANTIATE_TEST_SUITE_P(
    CtrlMemory, Reduce,
    ::testing::Values(
        Row{"MinimumPerTrit", {20000, 3, 90, "REDUCE"}, {-1}}, Row{"MaximumPerTrit", {20000, 3, 91, "REDUCE"}, {1}},
        Row{"SubtractSelector82", {20010, 3, 82, "REDUCE"}, {-5}},
        Row{"MultiplySelector84", {20010, 3, 84, "REDUCE"}, {24}}, Row{"Selector83Adds", {20010, 3, 83, "REDUCE"}, {9}},
        Row{"OneCellIsItself", {20011, 1, 81, "REDUCE"}, {3}}, Row{"NoCells", {20010, 0, 81, "REDUCE"}, {0}},
        Row{"RangePastTheEnd", {143999998, 5, 81, "REDUCE"}, {6}},
        Row{"RangeBeforeTheStart", {-3, 4, 81, "REDUCE"}, {0}},
        Row{"AllreduceAdds", {20010, 3, 84, 30000, "ALLREDUCE", 30002, "DEREF"}, {9, 9}},
        Row{"AllreduceNothing", {20010, 0, 81, 30000, "ALLREDUCE"}, {}},
        Row{"AllreduceMinimum", {20000, 3, 90, 30000, "ALLREDUCE"}, {-1}}),
    row_name);

// Three results are due from 143999998 on, but the third would land on 144000000; the two cells
// that exist get 9 and the sum is still pushed.
TEST(CtrlMemory, AllreduceWritesOnlyInsideMemory) {
    ProgramSpec s(std::vector<ProgItem>{20010, 3, 81, 143999998, "ALLREDUCE"});
    s.cells = {{20010, 2}, {20011, 3}, {20012, 4}};
    s.read_cells = {143999998, 143999999};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), Ints{9});
    EXPECT_EQ(show_cube(r.cells.at(0)), "9");
    EXPECT_EQ(show_cube(r.cells.at(1)), "9");
}

}  // namespace
