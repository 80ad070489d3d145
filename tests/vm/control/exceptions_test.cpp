// Try frames, try records, raising and error records, run as programs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/vm/program_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

using Ints = std::vector<int32_t>;

// The heap pointer of a fresh machine; the record addresses expected below are counted down from
// it.
constexpr int32_t HEAP_START = 143900000;

TEST(CtrlExceptions, Throw2LandsInTheHandlerWithOneNewEntry) {
    // [0] 1 [1] 2 [2] 16 [3] TRY_V2 [4] 3 [5] 4 [6] 5 — three pushes
    // [7] 4 [8] FRAME_ENTER [9] 4 [10] FRAME_ENTER — two frames inside the try
    // [11] 14 [12] CALL [13] HALT — a call frame inside the try
    // [14] 7 [15] THROW2
    // handler [16] DEPTH [17] LOAD_FP [18] CALLSTACK
    const ProgramResult r = run_program({{1, 2, 16, "TRY_V2", 3, 4, 5, 4, "FRAME_ENTER", 4, "FRAME_ENTER", 14, "CALL",
                                          "HALT", 7, "THROW2", "DEPTH", "LOAD_FP", "CALLSTACK"}});
    // Depth at the try (2) + 1 with 7 on top; frame_ptr and the return stack as at the try.
    EXPECT_EQ(r.ints(), (Ints{1, 2, 7, 3, 10000}));
    // CALL had put a return index on the return stack before the throw, so the count of 0 shows
    // that the throw discarded it.
    EXPECT_EQ(r.err, "RSTACK[0]:\n");
}

TEST(CtrlExceptions, CatchDropsTheNewestTryRecord) {
    // [0] 9 [1] TRY_V2 [2] CATCH [3] 7 [4] THROW2 [5] 99 ... [9] 55
    const ProgramResult r = run_program({{9, "TRY_V2", "CATCH", 7, "THROW2", 99, "HALT", "NOP", "NOP", 55}});
    // Index 9, the handler of the dropped record, pushes 55. An empty stack therefore shows that
    // the throw did not land there.
    EXPECT_TRUE(r.ints().empty());
    EXPECT_EQ(r.err, "미처리 예외 (uncaught): 7\n");
}

// In these programs the 99 stands behind the stopping opcode, so it would appear on the stack if
// the run went on.
struct StopRow {
    const char* name;
    std::vector<ProgItem> items;
    Ints stack;
    std::string err;
};
void PrintTo(const StopRow& row, std::ostream* os) { *os << row.name; }

class Stops : public ::testing::TestWithParam<StopRow> {};

TEST_P(Stops, StopTheRunWithTheirMessage) {
    const StopRow& row = GetParam();
    const ProgramResult r = run_program(row.items);
    EXPECT_EQ(r.ints(), row.stack);
    EXPECT_EQ(r.err, row.err);
}

// THROW2 and PANIC consume the code they report, which leaves the 1 below it. THROW leaves its
// operand in place and prints nothing.
INSTANTIATE_TEST_SUITE_P(
    CtrlExceptions, Stops,
    ::testing::Values(StopRow{"UncaughtThrow2", {1, 7, "THROW2", 99}, {1}, "미처리 예외 (uncaught): 7\n"},
                      StopRow{"UncaughtNegative", {-3, "THROW2", 99}, {}, "미처리 예외 (uncaught): -3\n"},
                      StopRow{"Panic", {1, 5, "PANIC", 99}, {1}, "치명적 오류 (fatal error): 5\n"},
                      StopRow{"ThrowIsSilent", {1, "THROW", 99}, {1}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReturnStackRow {
    const char* name;
    std::vector<ProgItem> items;
    std::string callstack;
};
void PrintTo(const ReturnStackRow& row, std::ostream* os) { *os << row.name; }

class TryFrames : public ::testing::TestWithParam<ReturnStackRow> {};

// CALLSTACK is appended as the last instruction, so a row has to run off its own end to reach it;
// one that halts earlier prints no return stack.
TEST_P(TryFrames, LeaveTheirEntriesOnTheReturnStack) {
    std::vector<ProgItem> items = GetParam().items;
    items.push_back("CALLSTACK");
    EXPECT_EQ(run_program(items).err, GetParam().callstack);
}

// ENTER_TRY pushes the handler index and then the stack depth without it: with 5 below the handler
// 9 that is 9 and 1. TRY pushes three entries. In the last row CALL_METHOD at index 1 leaves the
// single entry 2 and jumps to LEAVE_TRY at index 9, which finds fewer than two entries and removes
// nothing.
INSTANTIATE_TEST_SUITE_P(CtrlExceptions, TryFrames,
                         ::testing::Values(ReturnStackRow{"EnterTry", {5, 9, "ENTER_TRY"}, "RSTACK[2]: 9 1\n"},
                                           ReturnStackRow{"TryV1", {9, "TRY"}, "RSTACK[3]: 9 0 0\n"},
                                           ReturnStackRow{"LeaveTry", {9, "ENTER_TRY", "LEAVE_TRY"}, "RSTACK[0]:\n"},
                                           ReturnStackRow{"Finally", {9, "ENTER_TRY", "FINALLY"}, "RSTACK[0]:\n"},
                                           ReturnStackRow{"LeaveTryNeedsTwoEntries",
                                                          {9, "CALL_METHOD", "LEAVE_TRY", "HALT", "NOP", "NOP", "NOP",
                                                           "NOP", "NOP", "LEAVE_TRY"},
                                                          "RSTACK[1]: 2\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The return stack holds 3 from CALL, then 50000 and 1 from ENTER_TRY, and RERAISE treats the
// three as one TRY record. Only one value is on the stack, so accepting 50000 as its depth would
// expose cells that were not pushed.
TEST(CtrlExceptions, ReraiseUnderACallKeepsTheStackDepth) {
    // [0] 7 [1] 5 [2] CALL [3] 99 [4] HALT [5] 50000 [6] ENTER_TRY [7] RERAISE
    // The entry RERAISE reads as a depth is the handler index 50000.
    const ProgramResult r = run_program({{7, 5, "CALL", 99, "HALT", 50000, "ENTER_TRY", "RERAISE"}});
    EXPECT_EQ(r.ints(), (Ints{7, 99}));  // pc = the return index 3, sp unchanged
}

TEST(CtrlExceptions, ReraiseUnderTryResumesAtTheHandlerWithItsDepth) {
    // [0] 1 [1] 2 [2] 9 [3] TRY [4] 3 [5] 4 [6] RERAISE [7] 99 [8] HALT [9] DEPTH
    const ProgramResult r = run_program({{1, 2, 9, "TRY", 3, 4, "RERAISE", 99, "HALT", "DEPTH"}});
    // TRY recorded a depth of 2, so the 3 and 4 pushed later are gone and DEPTH adds a 2.
    EXPECT_EQ(r.ints(), (Ints{1, 2, 2}));
}

// FINALLY2 at index 5 resumes at 2, the index left by CALL_METHOD, so 42 is pushed and 77 is not
// reached.
TEST(CtrlExceptions, Finally2RunsTheBlockNamedOnTheReturnStack) {
    // [0] 5 [1] CALL_METHOD [2] 42 [3] HALT [4] NOP [5] FINALLY2 [6] 77
    EXPECT_EQ(run_program({{5, "CALL_METHOD", 42, "HALT", "NOP", "FINALLY2", 77}}).ints(), Ints{42});
    // With an empty return stack there is nowhere to go and the program runs on to the next item.
    EXPECT_EQ(run_program({{"FINALLY2", 1}}).ints(), Ints{1});
}

// The jump to index 4 pushes 5, and YIELD returns to index 2 with that 5 kept, so 8 lands above
// it. The 6 is not reached.
TEST(CtrlExceptions, YieldReturnsWithTheValueOnTop) {
    // [0] 4 [1] CALL_METHOD [2] 8 [3] HALT [4] 5 [5] YIELD [6] 6
    EXPECT_EQ(run_program({{4, "CALL_METHOD", 8, "HALT", 5, "YIELD", 6}}).ints(), (Ints{5, 8}));
}

// Results are compared as text because the kind of a value matters here: 5 and 5:cell have the
// same number.
struct ValueRow {
    const char* name;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
};
void PrintTo(const ValueRow& row, std::ostream* os) { *os << row.name; }

class ValueMarks : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ValueMarks, LeaveTheExpectedStack) { EXPECT_EQ(run_program(GetParam().items).shown, GetParam().shown); }

// EXC_TYPE adds its answer above the value it inspects: 1 for an integer, -1 for a cell marked by
// ERROR, and a lone 0 for an empty stack. EXC_WRAP stores 2 at 143900000 and 1 in the cell below,
// and CHAIN_EXC on that address yields the 1. Addresses 0 and -4 yield 0.
INSTANTIATE_TEST_SUITE_P(
    CtrlExceptions, ValueMarks,
    ::testing::Values(ValueRow{"ExcMsgKeepsTop", {5, "EXC_MSG"}, {"5"}}, ValueRow{"ExcMsgEmpty", {"EXC_MSG"}, {"0"}},
                      ValueRow{"ExcTypeInteger", {5, "EXC_TYPE"}, {"5", "1"}},
                      ValueRow{"ExcTypeEmpty", {"EXC_TYPE"}, {"0"}},
                      ValueRow{"ErrorMarksACell", {5, "ERROR", "EXC_TYPE"}, {"5:cell", "-1"}},
                      ValueRow{"WrapThenChain", {1, 2, "EXC_WRAP", "DUP", "CHAIN_EXC"}, {"143900000", "1"}},
                      ValueRow{"ChainExcOutside", {0, "CHAIN_EXC", -4, "CHAIN_EXC"}, {"0", "0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With two values the top one is consumed as the layer; with one value the layer is 1; on an empty
// stack nothing is pushed.
TEST(CtrlExceptions, ResultSetsTheLayerByte) {
    const ProgramResult tagged = run_program({{5, 2, "RESULT"}});
    ASSERT_EQ(tagged.stack.size(), 1u);
    EXPECT_EQ(tagged.stack[0].layer, 2);
    EXPECT_EQ(tagged.ints(), Ints{5});
    const ProgramResult single = run_program({{5, "RESULT"}});
    ASSERT_EQ(single.stack.size(), 1u);
    EXPECT_EQ(single.stack[0].layer, 1);
    EXPECT_TRUE(run_program({{"RESULT"}}).stack.empty());
}

TEST(CtrlExceptions, ErrorRecordsComeFromTheHeapTop) {
    // EXC_WRAP: {a, b} at the old heap top; ERROR_CHAIN: 14 cells r..r+13
    // below the top, heap_ptr left below them.
    ProgramSpec s(std::vector<ProgItem>{1, 2, "EXC_WRAP", 3, 4, "ERROR_CHAIN", Op(OP_MAP_MARK)});  // 734 MAP_MARK
    // The last three addresses are r, r + 1 and r + 4 of the chain record, whose start r is
    // HEAP_START - 16.
    s.read_cells = {HEAP_START, HEAP_START - 1, HEAP_START - 16, HEAP_START - 15, HEAP_START - 12};
    const ProgramResult r = run_program(s);
    // EXC_WRAP takes 2 cells and the chain record 14. The mark read last is one below the record's
    // start.
    const int32_t chain = HEAP_START - 2 - 14;
    EXPECT_EQ(r.ints(), (Ints{HEAP_START, chain, chain - 1}));
    ASSERT_EQ(r.cells.size(), 5u);
    EXPECT_EQ(show_cube(r.cells[0]), "2");  // a, the top operand
    EXPECT_EQ(show_cube(r.cells[1]), "1");
    EXPECT_EQ(show_cube(r.cells[2]), "4");  // r + 0: the first popped value
    EXPECT_EQ(show_cube(r.cells[3]), "0");  // r + 1
    EXPECT_EQ(show_cube(r.cells[4]), "3");  // r + 4: the second popped value
}

// Popping b does not lower the count, so the hint reports strings created, not strings still on
// the stack.
TEST(CtrlExceptions, GcHintCountsStrings) {
    EXPECT_EQ(run_program({{Str("a"), Str("b"), "POP", "GC_HINT"}}).ints().back(), 2);
}

}  // namespace
