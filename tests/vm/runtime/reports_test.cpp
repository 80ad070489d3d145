// The error report, the profile report, the trace stack line and the operand
// warnings, byte for byte where the format matters.
#include "tests/vm/runtime/runtime_fixture.h"

namespace {

// Prints machine state to standard error and compares the text. Most tests set the shared globals
// by hand (stacks, call frames, opcode counters, mode flags), run one printer through captured,
// and then match either the whole output or chosen fragments. Whole matches pin the spacing and
// line order, so a change of format has to be made here too. Some tests also look at the globals
// after printing, because the error report must leave them alone while the profile report clears
// some of its counters.
class RuntimeErrorReport : public RuntimeFixture {};

// With nothing on the stacks the report leaves out the top-of-stack line and the call stack
// section, so the full text can be compared.
TEST_F(RuntimeErrorReport, EmptyStacksPrintOnlyTheFixedLines) {
    pc = 7;
    total_ops_executed = 3;
    EXPECT_EQ(captured([] { print_stacktrace("0으로 나누기"); }),
              "\n══ 3진VM 에러 ══\n"
              "  원인: 0으로 나누기\n"
              "  PC: 7 (실행된 명령: 3)\n"
              "  스택 깊이: 0, 리턴스택: 0\n"
              "══════════════\n\n");
}

// Of the four values pushed the report shows -4 3 2, and the oldest, 1, is left out. Frame i holds
// PC 100+i, so with twelve frames #1 is index 11 (PC 111) and #10 is index 2 (PC 102); indexes 1
// and 0 are not printed.
TEST_F(RuntimeErrorReport, TopThreeNewestFirstAndTenFrames) {
    for (int32_t v : {1, 2, 3, -4}) push_int(v);
    // Setting the count is enough, since the report is checked for the return stack's depth and
    // not for its entries.
    rsp = 2;
    for (int32_t i = 0; i < 12; ++i) callstack[i] = CallFrame{100 + i, 200 + i, 0};
    callstack_depth = 12;
    const std::string out = captured([] { print_stacktrace("BREAKPOINT"); });
    EXPECT_NE(out.find("  스택 깊이: 4, 리턴스택: 2\n  스택 top: -4 3 2 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  콜스택 (12단계):\n    #1  PC=111 → @211\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    #10  PC=102 → @202\n══════════════\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("#11"), std::string::npos) << out;
}

// The handle is pushed with plain integer tags, so the report has only its value to recognise a
// string by, and 5 must still print as a number. The text has 25 bytes and is cut after the 20th,
// the letter t.
TEST_F(RuntimeErrorReport, StringOnTopShowsItsFirstTwentyBytes) {
    str_init();
    const int32_t h = str_new("abcdefghijklmnopqrstuvwxy", 25);
    ASSERT_GE(h, STR_HANDLE_BASE);
    push_int(5);
    push_int(h);
    const std::string out = captured([] { print_stacktrace("x"); });
    EXPECT_NE(out.find("  스택 top: \"abcdefghijklmnopqrst\" 5 \n"), std::string::npos) << out;
}

// The report must neither pop what it shows nor stop the machine; stopping is left to the caller.
TEST_F(RuntimeErrorReport, ReportChangesNoState) {
    push_int(1);
    running = 1;
    captured([] { print_stacktrace("x"); });
    EXPECT_EQ(sp, 1);
    EXPECT_EQ(running, 1);
}

struct TraceCase {
    const char* name;
    int entries;  // integers 1..n pushed
    int special;  // 0 none, 1 a cell reference 42 on top, 2 a zero cube on top
    const char* expected;
};

class RuntimeTraceStack : public RuntimeFixture, public ::testing::WithParamInterface<TraceCase> {};

// This line starts at the bottom of the stack, unlike the error report, which starts at the top.
// With nine entries it prints 1 to 8 and then "...", so the newest value is the one not shown.
TEST_P(RuntimeTraceStack, PrintsBottomEight) {
    const TraceCase& c = GetParam();
    for (int i = 1; i <= c.entries; ++i) push_int(i);
    Cube extra{};
    if (c.special == 1) cell_to_cube(&extra, 42);
    // For special 2 the zeroed cube goes in unchanged. Its type 0 makes it print as 0:문자, where an
    // integer zero would print without a tag.
    if (c.special != 0) push(&extra);
    EXPECT_EQ(captured([] { trace_stack(); }), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RuntimeTraceStack,
                         ::testing::Values(TraceCase{"Empty", 0, 0, "  stack[0]: []\n"},
                                           TraceCase{"Eight", 8, 0, "  stack[8]: [1, 2, 3, 4, 5, 6, 7, 8]\n"},
                                           TraceCase{"Nine", 9, 0, "  stack[9]: [1, 2, 3, 4, 5, 6, 7, 8, ...]\n"},
                                           TraceCase{"CellReference", 1, 1, "  stack[2]: [1, 42:셀]\n"},
                                           TraceCase{"ZeroCube", 1, 2, "  stack[2]: [1, 0:문자]\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

class RuntimeProfile : public RuntimeFixture {};

// Both opcodes have 3 of the 6 executions, 50.0% each, so only the tie rule decides their order: 4
// comes before 5.
TEST_F(RuntimeProfile, TiesListLowerOpcodeFirstAndReportedCountersReset) {
    profile_mode = 1;
    total_ops_executed = 6;
    opcode_counts[5] = 3;
    opcode_counts[4] = 3;
    const std::string out = captured([] { print_profile(); });
    EXPECT_EQ(out,
              "\n══ 3진VM 프로파일 ══\n"
              "총 실행: 6 ops\n"
              "    4 DUP        복사          3 (50.0%)\n"
              "    5 SWAP       교환          3 (50.0%)\n"
              "  스택 최대깊이: 0\n"
              "  문자열 GC: 0회, 해제 0개\n"
              "══════════════════\n");
    // Printing has a side effect: the counters of the listed opcodes go back to zero, so the
    // figures can't be read from them afterwards.
    EXPECT_EQ(opcode_counts[4], 0u);
    EXPECT_EQ(opcode_counts[5], 0u);
}

// Opcodes 0 to 11 get counts 100 to 111, so the ten largest are opcodes 11 down to 2.
TEST_F(RuntimeProfile, TenLinesAtMostAndNothingWhenOff) {
    profile_mode = 1;
    total_ops_executed = 0;  // a zero total gives 0.0 rather than a division by zero
    for (int op = 0; op < 12; ++op) opcode_counts[op] = 100 + op;
    const std::string out = captured([] { print_profile(); });
    EXPECT_NE(out.find("   11 INC        증가        111 (0.0%)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 1 HALT"), std::string::npos) << "only the ten largest";
    // Opcodes 0 and 1 missed the list and keep their counts, while opcode 2, the tenth line, was
    // cleared.
    EXPECT_EQ(opcode_counts[0], 100u);
    EXPECT_EQ(opcode_counts[1], 101u);
    EXPECT_EQ(opcode_counts[2], 0u);
    // Two counters are still above zero here, so the empty output comes from the mode being off
    // and not from a lack of data.
    profile_mode = 0;
    EXPECT_EQ(captured([] { print_profile(); }), "");
}

// 5000000000 is above 2^32 (4294967296); cut to 32 bits it would print as 705032704. The total and
// the per-opcode count are both checked, since either could be narrowed on its own.
TEST_F(RuntimeProfile, CountsBeyondThirtyTwoBits) {
    profile_mode = 1;
    total_ops_executed = 5000000000ull;
    opcode_counts[4] = 5000000000ull;
    const std::string out = captured([] { print_profile(); });
    EXPECT_NE(out.find("총 실행: 5000000000 ops\n"), std::string::npos) << out;
    EXPECT_NE(out.find("5000000000 (100.0%)"), std::string::npos) << out;
}

class RuntimeCheckArith : public RuntimeFixture {};

// A type other than 1 draws a warning on either side, left operand first. Type 0 is named 문자, and
// type 2 has no name here and prints as '?'.
TEST_F(RuntimeCheckArith, TypeWarningsForBothOperands) {
    Cube left{};  // type 0: a string or empty value
    Cube right;
    int_to_cube(&right, 3);
    right.type = 2;  // TFloat
    EXPECT_EQ(captured([&] { check_arith(&left, &right, "SUB"); }),
              "타입 경고 (type warning): SUB 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) '문자'\n"
              "타입 경고 (type warning): SUB 우항 (right operand) — 기대(expected) '수/number', 실제(actual) '?'\n");
}

TEST_F(RuntimeCheckArith, SeparatorWarningsOnlyInTraceMode) {
    Cube left, right;
    int_to_cube(&left, 1);
    int_to_cube(&right, 2);
    // A kind of -2 marks a separator. With tracing off it passes silently, so the first call warns
    // only about the right operand's type.
    left.kind = -2;
    right.type = -1;
    EXPECT_EQ(captured([&] { check_arith(&left, &right, "MUL"); }),
              "타입 경고 (type warning): MUL 우항 (right operand) — 기대(expected) '수/number', 실제(actual) '셀'\n");
    trace_mode = 1;
    right.kind = -2;
    // The type goes back to 1 so that no type warning mixes with the two separator warnings
    // expected now.
    right.type = 1;
    EXPECT_EQ(captured([&] { check_arith(&left, &right, "DIV"); }),
              "U상 경고: DIV 좌항 — 구분자(U)는 연산 불가\nU상 경고: DIV 우항 — 구분자(U)는 연산 불가\n");
}

}  // namespace
