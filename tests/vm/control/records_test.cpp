// Functions, modules, generators and iterators: calls without frames, heap
// records, module slots, and what every record opcode does on an exhausted
// heap.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/vm/program_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

using Ints = std::vector<int32_t>;

// The first cell a record uses on a fresh heap; its further cells follow at lower addresses.
constexpr int32_t HEAP_START = 143900000;

// One program with its expected stack, bottom first, and optional preset cells.
struct Row {
    const char* name;
    std::vector<ProgItem> items;
    Ints expected;
    std::vector<CellPreset> cells = {};
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string row_name(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

class Iterators : public ::testing::TestWithParam<Row> {};

TEST_P(Iterators, HandOutTheirElementsThenMinusOne) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), GetParam().expected);
    // Reading past the last element is a normal end and must not print a report.
    EXPECT_EQ(r.err, "");
}

// The iterator address is kept in slot 0 (cell 0) between the NEXTs.
std::vector<ProgItem> four_nexts(std::vector<ProgItem> make, const char* next = "NEXT") {
    // STORE_SLOT0 takes the address off the stack, so the final stack holds only what the NEXTs
    // pushed.
    make.push_back("STORE_SLOT0");
    for (int i = 0; i < 4; ++i) {
        // NEXT consumes the address, so it is loaded again before every step; the position has to
        // live in the iterator's record for the steps to advance.
        make.push_back("LOAD_SLOT0");
        make.push_back(next);
    }
    return make;
}

// A step that finds an element pushes the element and then 1; a finished iterator pushes a lone
// -1. Three elements and four steps therefore give seven values. In NegativeRange the first -1 is
// an element, as the 1 after it shows. The end of a RANGE is exclusive, and TAKE can shorten an
// iterator but not lengthen it: 2 of 10..19 leaves two steps that answer -1.
INSTANTIATE_TEST_SUITE_P(
    CtrlRecords, Iterators,
    ::testing::Values(
        Row{"IterOverThreeCells",
            four_nexts({20000, 3, "ITER"}),
            {5, 1, 6, 1, 7, 1, -1},
            {{20000, 5}, {20001, 6}, {20002, 7}}},
        Row{"GenNextIsTheSame",
            four_nexts({20000, 3, "ITER"}, "GEN_NEXT"),
            {5, 1, 6, 1, 7, 1, -1},
            {{20000, 5}, {20001, 6}, {20002, 7}}},
        Row{"RangeTenToThirteen", four_nexts({10, 13, "RANGE"}), {10, 1, 11, 1, 12, 1, -1}},
        Row{"EmptyRange", four_nexts({13, 10, "RANGE"}), {-1, -1, -1, -1}},
        Row{"NegativeRange", four_nexts({-2, 1, "RANGE"}), {-2, 1, -1, 1, 0, 1, -1}},
        Row{"TakeShortens", four_nexts({10, 20, "RANGE", 2, "TAKE"}), {10, 1, 11, 1, -1, -1}},
        Row{"TakeLongerChangesNothing", four_nexts({10, 13, "RANGE", 9, "TAKE"}), {10, 1, 11, 1, 12, 1, -1}}),
    row_name);

class Modules : public ::testing::TestWithParam<Row> {};

TEST_P(Modules, ReadAndWriteOnlyInsideMemory) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), GetParam().expected);
    EXPECT_EQ(r.err, "");  // no access reached mem_at's out-of-range report
}

// The address is base + offset, so 5 and -6 give -1 and 143999999 and 1 give 144000000, both
// outside: a read yields 0 and a write is dropped. MOD_EXISTS answers -1 for a cell holding 0 as
// well as for an address outside memory. MOD_META hands back a valid address unchanged.
INSTANTIATE_TEST_SUITE_P(
    CtrlRecords, Modules,
    ::testing::Values(
        Row{"GetAtMinusOne", {5, -6, "MOD_GET"}, {0}}, Row{"GetInside", {20000, 5, "MOD_GET"}, {42}, {{20005, 42}}},
        Row{"GetPastTheEnd", {143999999, 1, "MOD_GET"}, {0}}, Row{"SetAtMinusOne", {5, -6, 77, "MOD_SET"}, {}},
        Row{"SetThenGet", {20000, 5, 77, "MOD_SET", 20000, 5, "MOD_GET"}, {77}},
        Row{"ExistsNonZero", {20005, "MOD_EXISTS", 20006, "MOD_EXISTS", -1, "MOD_EXISTS"}, {1, -1, -1}, {{20005, 3}}},
        Row{"Meta", {20005, "MOD_META", -1, "MOD_META"}, {20005, -1}}, Row{"LoadWithANonString", {5, "MOD_LOAD"}, {-1}},
        Row{"PathAddAndReload", {5, "MOD_PATH_ADD", 6, "MOD_RELOAD"}, {0, 0}},
        Row{"UnloadDiscards", {1, 2, "MOD_UNLOAD"}, {1}}),
    row_name);

// No block is allocated before MOD_LOAD, so the heap top it pushes is still the starting one.
TEST(CtrlRecords, ModLoadOfALiveStringGivesTheHeapTop) {
    EXPECT_EQ(run_program({{Str("m"), "MOD_LOAD"}}).ints(), Ints{HEAP_START});
}

class CallsAndGenerators : public ::testing::TestWithParam<Row> {};

TEST_P(CallsAndGenerators, FollowTheReturnStack) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    EXPECT_EQ(run_program(s).ints(), GetParam().expected);
}

// Programs that begin with DEPTH expect to pass cube 0 twice: depth 0 does not jump, and on the
// second pass the value left behind makes the condition positive and leads to the HALT.
// CORO_STATUS gives 1 when its operand is on the return stack and -1 when it is not, which is how
// the GEN_CLOSE rows see whether the entry was removed. GEN_SEND without a return entry must not
// jump to 6, where a 1 would be pushed.
INSTANTIATE_TEST_SUITE_P(
    CtrlRecords, CallsAndGenerators,
    ::testing::Values(
        // [0] DEPTH [1] 6 [2] JMPIF [3] 7 [4] TAIL_CALL [5] 77 [6] HALT [7] 9 [8] RET: with nothing
        // saved, RET goes to cube 0 and the second pass halts; a saved index would push 77.
        Row{"TailCallSavesNothing", {"DEPTH", 6, "JMPIF", 7, "TAIL_CALL", 77, "HALT", 9, "RET"}, {9}},
        // [0] 4 [1] CALL_KW [2] 8 [3] HALT [4] 7 [5] RET
        Row{"CallKwReturns", {4, "CALL_KW", 8, "HALT", 7, "RET"}, {7, 8}},
        Row{"RetNoneAtTopLevel", {"DEPTH", 4, "JMPIF", "RET_NONE", "HALT"}, {0}},
        // Generator: [0] 4 [1] CALL_METHOD [2] 30 [3] HALT [4] 5 [5] GEN_YIELD [6] 6
        // GEN_YIELD leaves its resume index 6 and returns to the consumer at 2.
        Row{"GenYieldGoesBackToTheConsumer", {4, "CALL_METHOD", 30, "HALT", 5, "GEN_YIELD", 6}, {5, 30}},
        // [0] 8 [1] CALL_METHOD [2] 10 [3] CORO_STATUS [4] 7 [5] CORO_STATUS [6] HALT [7] NOP
        // [8] 5 [9] GEN_YIELD [10] HALT: the resume index 10 stays on the return stack.
        Row{"CoroStatusFindsTheResumeIndex",
            {8, "CALL_METHOD", 10, "CORO_STATUS", 7, "CORO_STATUS", "HALT", "NOP", 5, "GEN_YIELD", "HALT"},
            {5, 1, -1}},
        // GEN_CLOSE removes the top return entry (2, from the call) only when it equals v.
        Row{"GenCloseMatching", {3, "CALL_METHOD", "HALT", 2, "GEN_CLOSE", 2, "CORO_STATUS", "HALT"}, {-1}},
        Row{"GenCloseOther", {3, "CALL_METHOD", "HALT", 3, "GEN_CLOSE", 2, "CORO_STATUS", "HALT"}, {1}},
        // CORO_NEW then CORO_RESUME: runs the entry with a return index pushed.
        Row{"CoroResumeRunsTheEntry", {8, "CORO_NEW", "CORO_RESUME", 1, "HALT", "NOP", "NOP", "NOP", 3, "RET"}, {3, 1}},
        Row{"YieldFromInsideAndOutside", {20000, "YIELD_FROM", -7, "YIELD_FROM"}, {9, -7}, {{20000, 9}}},
        Row{"GenSendWithoutAReturnEntry", {6, 5, "GEN_SEND", "HALT", "NOP", "NOP", 1}, {5}},
        Row{"GenThrowKeepsTheTop", {1, 2, "GEN_THROW"}, {2}}, Row{"SkipAdds", {40, 2, "SKIP"}, {42}},
        Row{"InfiniteIsTheNextIndex", {"NOP", "INFINITE"}, {2}}),
    row_name);

// PARTIAL_APPLY fills HEAP_START and the cell below it, so COMPOSE starts at HEAP_START - 2. Each
// address pushed is the highest cell of its record.
TEST(CtrlRecords, PartialApplyAndComposeBuildTwoCellRecords) {
    ProgramSpec s(std::vector<ProgItem>{7, 8, "PARTIAL_APPLY", 3, 4, "COMPOSE"});
    s.read_cells = {HEAP_START, HEAP_START - 1, HEAP_START - 2, HEAP_START - 3};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (Ints{HEAP_START, HEAP_START - 2}));
    ASSERT_EQ(r.cells.size(), 4u);
    EXPECT_EQ(show_cube(r.cells[0]), "7");  // f
    EXPECT_EQ(show_cube(r.cells[1]), "8");  // arg
    EXPECT_EQ(show_cube(r.cells[2]), "3");  // second popped
    EXPECT_EQ(show_cube(r.cells[3]), "4");  // first popped
}

TEST(CtrlRecords, EnumerateAndChainCopyTheirLists) {
    ProgramSpec s(std::vector<ProgItem>{20000, 2, "ENUMERATE", 20000, 2, 20010, 1, "CHAIN"});
    s.cells = {{20000, 5}, {20001, 6}, {20010, 9}};
    // The first four cells are ENUMERATE's, the last three CHAIN's; the order of this list is the
    // order of r.cells.
    s.read_cells = {HEAP_START,     HEAP_START - 1, HEAP_START - 2, HEAP_START - 3,
                    HEAP_START - 4, HEAP_START - 5, HEAP_START - 6};
    const ProgramResult r = run_program(s);
    // ENUMERATE pushes its address and the number of pairs, 2, although it filled four cells.
    // CHAIN pushes its address and the joined length, 2 + 1 = 3.
    EXPECT_EQ(r.ints(), (Ints{HEAP_START, 2, HEAP_START - 4, 3}));
    Ints cells;
    for (const Cube& c : r.cells) cells.push_back(std::stoi(show_cube(c)));
    // Index and value alternate in the first list, 0 5 1 6; the chained list is a plain copy, 5 6
    // 9.
    EXPECT_EQ(cells, (Ints{0, 5, 1, 6, 5, 6, 9}));
}

// A count of -3 must count as 0: added as it is, it would give a length of -2, and the 9 would not
// have to land in the first cell.
TEST(CtrlRecords, ChainSkipsANegativeCount) {
    ProgramSpec s(std::vector<ProgItem>{20000, -3, 20010, 1, "CHAIN"});
    s.cells = {{20010, 9}};
    s.read_cells = {HEAP_START};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (Ints{HEAP_START, 1}));
    EXPECT_EQ(show_cube(r.cells.at(0)), "9");
}

// One address below memory and one far above it; both answer -1, the same as a finished iterator.
TEST(CtrlRecords, NextOnAnIteratorOutsideMemoryDoesNotCrash) {
    const ProgramResult r = run_program({{-5, "NEXT", 2000000000, "NEXT"}});
    EXPECT_EQ(r.ints(), (Ints{-1, -1}));
}

// heap_ptr is lowered to mem_count + 1 first: 143889999 FRAME_ENTER raises
// mem_count to 143899999 just below the heap top.
struct ExhaustRow {
    // failure is what the opcode alone must push; the test adds the heap top to it.
    const char* name;
    std::vector<ProgItem> items;
    Ints failure;
};
void PrintTo(const ExhaustRow& row, std::ostream* os) { *os << row.name; }

class Exhaustion : public ::testing::TestWithParam<ExhaustRow> {};

TEST_P(Exhaustion, PrintsOneLinePushesTheFailureValueWritesNothing) {
    // mem_count starts at 10000, and 10000 + 143889999 = 143899999. That is HEAP_START - 1, the
    // address a one-cell block would get, so even ALLOC of 1 is refused.
    std::vector<ProgItem> items = {143889999, "FRAME_ENTER"};
    for (const ProgItem& it : GetParam().items) items.push_back(it);
    // Runs after the failed opcode and shows that the refusal did not move the heap top.
    items.push_back(Op(OP_MAP_MARK));
    ProgramSpec s(items);
    // A non-zero source for ITER, ENUMERATE and CHAIN, so that a copy made in spite of the refusal
    // would show up in the cells read below.
    s.cells = {{20000, 5}};
    s.read_cells = {HEAP_START, HEAP_START - 1, HEAP_START - 2};
    const ProgramResult r = run_program(s);
    Ints expected = GetParam().failure;
    expected.push_back(HEAP_START);
    EXPECT_EQ(r.ints(), expected);
    // The comparison covers the whole error text, so a second report from the same opcode would
    // fail here.
    EXPECT_EQ(r.err, "[MAP] 힙 부족! heap=143900000 mem=143899999\n");
    // The three cells from the heap top down must still be empty, which rules out a record written
    // before the limit was checked.
    for (const Cube& c : r.cells) EXPECT_EQ(show_cube(c), "0");
}

// The failure value depends on the opcode: record builders push 0, ENUMERATE and CHAIN push two
// zeros because they normally give an address and a count, and REF and ALLOC push -1. HugeRange
// spans 4000000000 numbers, more than an int32_t can hold, and must fail in the same way as the
// short range.
INSTANTIATE_TEST_SUITE_P(
    CtrlRecords, Exhaustion,
    ::testing::Values(ExhaustRow{"ExcWrap", {1, 2, "EXC_WRAP"}, {0}},
                      ExhaustRow{"ErrorChain", {1, 2, "ERROR_CHAIN"}, {0}},
                      ExhaustRow{"PartialApply", {1, 2, "PARTIAL_APPLY"}, {0}},
                      ExhaustRow{"Compose", {1, 2, "COMPOSE"}, {0}}, ExhaustRow{"CoroNew", {1, "CORO_NEW"}, {0}},
                      ExhaustRow{"Iter", {20000, 1, "ITER"}, {0}}, ExhaustRow{"Range", {10, 13, "RANGE"}, {0}},
                      ExhaustRow{"HugeRange", {-2000000000, 2000000000, "RANGE"}, {0}},
                      ExhaustRow{"Enumerate", {20000, 1, "ENUMERATE"}, {0, 0}},
                      ExhaustRow{"Chain", {20000, 1, 20000, 1, "CHAIN"}, {0, 0}}, ExhaustRow{"Ref", {42, "REF"}, {-1}},
                      ExhaustRow{"Alloc", {1, "ALLOC"}, {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
