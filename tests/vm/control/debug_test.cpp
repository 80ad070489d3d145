// Trace, timing, frames, the breakpoint prompt and marks, run as programs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/vm/program_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

using Ints = std::vector<int32_t>;

// MEM_MARK pushes the current mem_count and MAP_MARK the current heap pointer, so the tables below
// can read both in the middle of a program. The two restore opcodes take a target and push the
// value in force afterwards.
const ProgItem MEM_MARK = Op(OP_MEM_MARK);
const ProgItem MEM_RESTORE = Op(OP_MEM_RESTORE);
const ProgItem MAP_MARK = Op(OP_MAP_MARK);
const ProgItem MAP_RESTORE = Op(OP_MAP_RESTORE);

// Counts matches that do not overlap, because the search resumes after the whole match. part must
// not be empty: an empty string is found again at the same position and the loop would not end.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Shared by Frames, Marks and Lines. Marks compares the stack alone, so the err of its rows has no
// effect.
struct Row {
    const char* name;
    std::vector<ProgItem> items;
    Ints stack;
    std::string err;
};
// GoogleTest finds this by argument lookup and prints the row's name in failure messages in place
// of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The result becomes part of the test name, so row names must be unique within a table and consist
// of letters and digits.
std::string row_name(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

class Frames : public ::testing::TestWithParam<Row> {};

// Standard error is compared exactly, so an unexpected warning fails a row even when its stack is
// right.
TEST_P(Frames, GiveTheirCellsBack) {
    const ProgramResult r = run_program(GetParam().items);
    EXPECT_EQ(r.ints(), GetParam().stack);
    EXPECT_EQ(r.err, GetParam().err);
}

// Data cells start at 10000. Entering 3 and then 5 moves frame_ptr from 10000 to 10003 and
// mem_count from 10003 to 10008; one leave brings back 10000 and 10003. The oversized frame would
// end at 2000010000, which the warning reports, while mem_count is held at 143999999, one below
// the limit.
INSTANTIATE_TEST_SUITE_P(
    CtrlDebug, Frames,
    ::testing::Values(
        // An outer frame of 3 first, so the inner frame_ptr differs from the start value.
        Row{"EnterFiveThenLeaveRestoresBoth",
            {3, "FRAME_ENTER", "LOAD_FP", MEM_MARK, 5, "FRAME_ENTER", "LOAD_FP", MEM_MARK, "FRAME_LEAVE", "LOAD_FP",
             MEM_MARK},
            {10000, 10003, 10003, 10008, 10000, 10003},
            ""},
        // [0] 5 [1] FRAME_ENTER [2] 9 [3] TRY_V2 [4] 4 [5] FRAME_ENTER [6] 0 [7] THROW2 [8] HALT
        // handler [9] POP [10] FRAME_LEAVE ...: the inner frame is still reserved, so
        // the outer leave keeps mem_count.
        Row{"OuterLeaveKeepsMemCountOverAnOpenFrame",
            {5, "FRAME_ENTER", 9, "TRY_V2", 4, "FRAME_ENTER", 0, "THROW2", "HALT", "POP", "FRAME_LEAVE", "LOAD_FP",
             MEM_MARK},
            {10000, 10009},
            ""},
        Row{"NegativeSizeOpensAnEmptyFrame",
            {MEM_MARK, -5, "FRAME_ENTER", MEM_MARK, "LOAD_FP", "FRAME_LEAVE", MEM_MARK},
            {10000, 10000, 10000, 10000},
            ""},
        Row{"OversizedFrameIsClampedAndGivenBack",
            {2000000000, "FRAME_ENTER", MEM_MARK, "FRAME_LEAVE", MEM_MARK},
            {143999999, 10000},
            "[VM경고] mem_count(2000010000) >= MEM_MAX(144000000), frame_size=2000000000\n"},
        Row{"LeaveWithoutFrameDoesNothing", {"FRAME_LEAVE", "LOAD_FP", MEM_MARK}, {10000, 10000}, ""}),
    row_name);

class Marks : public ::testing::TestWithParam<Row> {};

TEST_P(Marks, RestoreOnlyWithinTheirBounds) { EXPECT_EQ(run_program(GetParam().items).ints(), GetParam().stack); }

// A refused target leaves the old value, which is pushed again. After the frame of 5, mem_count is
// 10005: 10002 is accepted, then 9999, below the start, and 20000, above the current count, both
// leave 10002. The heap pointer likewise goes back up to 143900000 but ignores 5 and 144000000.
INSTANTIATE_TEST_SUITE_P(CtrlDebug, Marks,
                         ::testing::Values(Row{"MemRestore",
                                               {5, "FRAME_ENTER", 10002, MEM_RESTORE, 9999, MEM_RESTORE, 20000,
                                                MEM_RESTORE},
                                               {10002, 10002, 10002},
                                               ""},
                                           Row{"MapRestore",
                                               {10, "ALLOC", "POP", MAP_MARK, 143900000, MAP_RESTORE, 5, MAP_RESTORE,
                                                144000000, MAP_RESTORE},
                                               {143899989, 143900000, 143900000, 143900000},
                                               ""}),
                         row_name);

class Lines : public ::testing::TestWithParam<Row> {};

TEST_P(Lines, GoToStandardError) {
    ProgramSpec s(GetParam().items);
    // The preset cell is there for the Watch row, which prints its value; the other rows do not
    // read it.
    s.cells = {{20000, 5}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), GetParam().stack);
    EXPECT_EQ(r.err, GetParam().err);
    // Diagnostics must not mix with the program's own output.
    EXPECT_EQ(r.out, "");
}

// PERF_ENTER sits at index 0 and PERF_LEAVE at index 4, hence 4. LOG_EVENT leaves its value on the
// stack, whereas WATCH consumes the address and prints nothing for -1.
INSTANTIATE_TEST_SUITE_P(
    CtrlDebug, Lines,
    ::testing::Values(
        Row{"PerfCountsProgramIndices", {"PERF_ENTER", "NOP", "NOP", "NOP", "PERF_LEAVE"}, {}, "성능: 4 사이클\n"},
        Row{"MemSnap", {1, "MEM_SNAP"}, {1}, "메모리: 스택=1 리턴=0 힙=143900000 문자열=0\n"},
        Row{"LogEvent", {7, "LOG_EVENT"}, {7}, "기록: 7\n"}, Row{"LogEventEmpty", {"LOG_EVENT"}, {}, ""},
        Row{"Watch", {20000, "WATCH", -1, "WATCH"}, {}, "감시[20000]=5\n"},
        Row{"CallstackEmpty", {"CALLSTACK"}, {}, "RSTACK[0]:\n"}, Row{"LoadFp", {"LOAD_FP"}, {10000}, ""}),
    row_name);

TEST(CtrlDebug, StepSwitchesTracingOn) {
    const ProgramResult r = run_program({{5, "STEP", "TRACE_OFF"}});
    // rfind with position 0 can match only at the start, so this is a prefix test; trace text
    // follows the line. The pc shown is that of the next instruction: 5 and STEP occupy 0 and 1.
    EXPECT_EQ(r.err.rfind("[STEP] pc=2 sp=1 rsp=0 top=5\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("TRACE_OFF"), std::string::npos);  // traced: STEP left tracing on
    EXPECT_EQ(run_program({{"STEP", "TRACE_OFF"}}).err.rfind("[STEP] pc=1 sp=0 rsp=0 top=(empty)\n", 0), 0u);
}

// Here STEP_OUT is what ends the tracing. The 6 after it still reaches the stack, so it does not
// end the run.
TEST(CtrlDebug, TraceOnPrintsTheStackLineAtOnceAndTraceOffEndsIt) {
    const ProgramResult r = run_program({{"TRACE_ON", 5, "STEP_OUT", 6}});
    EXPECT_EQ(r.err.rfind("  stack[0]:", 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "stack["), 1u) << r.err;  // nothing traced after STEP_OUT
    EXPECT_EQ(r.ints(), (Ints{5, 6}));
}

// Each entry of shown must occur somewhere in standard error. An empty list therefore checks
// nothing about extra lines, which is why the mx input has a separate test at the end.
struct PromptRow {
    const char* name;
    std::string input;
    Ints stack;
    std::vector<std::string> shown;  // lines expected on standard error
    size_t prompts;
};
void PrintTo(const PromptRow& row, std::ostream* os) { *os << row.name; }

class Breakpoint : public ::testing::TestWithParam<PromptRow> {};

TEST_P(Breakpoint, AnswersThePrompt) {
    const PromptRow& row = GetParam();
    // The 99 after the breakpoint tells whether the run went on: it is on the stack after a
    // continue and absent after q. BREAKPOINT is at index 2, so the prompt reports PC=3.
    ProgramSpec s(std::vector<ProgItem>{5, 7, "BREAKPOINT", 99});
    s.stdin_text = row.input;
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), row.stack);
    EXPECT_NE(r.err.find("\n═ 중단점 @ PC=3 ═\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  원인: BREAKPOINT\n"), std::string::npos) << r.err;
    for (const std::string& line : row.shown) EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(count_of(r.err, "디버그> "), row.prompts) << r.err;
    EXPECT_EQ(r.out, "");
}

// prompts counts how often input was asked for. After x the help appears, the second prompt meets
// the end of input and the run continues, giving 2. An empty line continues at once, so the q
// behind it is not read and the count is 1. The stack is listed from the top, 7 before 5.
INSTANTIATE_TEST_SUITE_P(
    CtrlDebug, Breakpoint,
    ::testing::Values(PromptRow{"QuitStopsAfterTheStep", "q\n", {5, 7}, {}, 1},
                      PromptRow{"UnknownShowsHelpThenEndOfInputRunsOn",
                                "x\n",
                                {5, 7, 99},
                                {"  c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n"},
                                2},
                      PromptRow{
                          "StackAndMemory", "s\nm10000\nq\n", {5, 7}, {"  스택 (2): 7 5\n", "  mem[10000] = 0\n"}, 3},
                      PromptRow{"EndOfInputRunsOn", "", {5, 7, 99}, {}, 1},
                      PromptRow{"EmptyLineContinues", "\nq\n", {5, 7, 99}, {}, 1},
                      PromptRow{"Continue", "c\n", {5, 7, 99}, {}, 1},
                      PromptRow{"TraceToggle", "t\nq\n", {5, 7}, {"  trace=1\n"}, 2},
                      PromptRow{"MemoryWithoutANumber", "mx\nq\n", {5, 7}, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks for the absence of any memory line, which the table above cannot express.
TEST(CtrlDebug, BreakpointMemoryWithoutANumberPrintsNothing) {
    ProgramSpec s(std::vector<ProgItem>{"BREAKPOINT"});
    s.stdin_text = "mx\nq\n";
    EXPECT_EQ(run_program(s).err.find("mem["), std::string::npos);
}

}  // namespace
