// The interpreter entry: dispatch bounds, trace and profile, MACRO and its
// nesting guard, the unbuilt handler.
#include "tests/vm/vm_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

// Drives the interpreter with single opcode numbers and compares the text it prints and the stack
// it leaves. Most tests push operands, call run_captured and then read the stack back, with
// trace_mode, profile_mode and pc set by hand where they matter. MACRO takes its opcode number
// from the stack, which makes nesting possible and calls for the depth guard tested here. The
// registry tests stand apart: they make a faulty registration and expect the process to die with a
// given message.
class VmEntry : public VmFixture {};

TEST_F(VmEntry, NumbersOutsideTheTableDoNothing) {
    push_ints({1, 2});
    // The values lie on both sides of the table and include both 32-bit extremes, so a check of
    // the upper bound alone would not be enough.
    for (int32_t op : {946, 10000, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(run_captured(op), "") << op;
        EXPECT_EQ(stack_ints(), (std::vector<int32_t>{1, 2})) << op;
    }
}

TEST_F(VmEntry, TraceOfAnOutOfRangeNumberHasNoKoreanPart) {
    trace_mode = 1;
    for (int32_t op : {946, 10000, -1}) {
        // The trace prints pc - 1, the position of the instruction just fetched: pc = 1 appears as
        // [000].
        pc = 1;
        EXPECT_EQ(run_captured(op), "[000] ???         stack[0]: []\n") << op;
    }
}

TEST_F(VmEntry, TraceLineOfNopWithStackLine) {
    trace_mode = 1;
    pc = 5;
    EXPECT_EQ(run_captured(OP_NOP), "[004] NOP        (끝)  stack[0]: []\n");
}

TEST_F(VmEntry, TraceLineShowsTheStateAfterTheHandler) {
    trace_mode = 1;
    // The stack holds 1, 2 before the swap and the line shows [2, 1], so it is printed only once
    // the handler has finished.
    push_ints({1, 2});
    pc = 11;
    EXPECT_EQ(run_captured(OP_SWAP), "[010] SWAP       (교환)  stack[2]: [2, 1]\n");
}

TEST_F(VmEntry, ProfileCountsOnlyCubeOpcodes) {
    profile_mode = 1;
    // MACRO pops 900 and runs it as an opcode number. Only MACRO itself may be counted, which the
    // sum over all counters confirms.
    push_int(900);
    run_captured(OP_MACRO);
    EXPECT_EQ(opcode_counts[OP_MACRO], 1u);
    uint64_t total = 0;
    for (uint64_t c : opcode_counts) total += c;
    EXPECT_EQ(total, 1u) << "900 must not be counted anywhere";
    profile_mode = 0;
    run_captured(OP_NOP);
    EXPECT_EQ(opcode_counts[OP_NOP], 0u) << "no counting with profiling off";
}

struct MacroCase {
    const char* name;
    std::vector<int32_t> before;  // the last one is the opcode number MACRO pops
    std::vector<int32_t> after;
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VmMacro : public VmFixture, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(VmMacro, RunsTheOpcodeOnTop) {
    push_ints(GetParam().before);
    EXPECT_EQ(run_captured(OP_MACRO), "");
    EXPECT_EQ(stack_ints(), GetParam().after);
}

// In the first row MACRO pops 5, the number of SWAP, and 7, 8 become 8, 7. For numbers that do
// nothing MACRO still consumes its operand, and on an empty stack it must leave the stack empty.
INSTANTIATE_TEST_SUITE_P(Cases, VmMacro,
                         ::testing::Values(MacroCase{"SwapRuns", {7, 8, 5}, {8, 7}},
                                           MacroCase{"NoopNumber", {7, 8, 729}, {7, 8}},
                                           MacroCase{"PastTheTable", {7, 8, 946}, {7, 8}},
                                           MacroCase{"Negative", {7, 8, -5}, {7, 8}},
                                           MacroCase{"EmptyStackRunsNop", {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VmMacro, SelfFeedingMacroStopsWithOneDiagnostic) {
    // Each MACRO pops the next one and runs it, so the nesting feeds itself. With 16000 copies the
    // depth guard stops it long before the stack runs out.
    for (int i = 0; i < 16000; ++i) push_int(OP_MACRO);
    const std::string err = run_captured(OP_MACRO);
    EXPECT_EQ(count_occurrences(err, "[3진VM/TritVM]"), 1) << err;
    EXPECT_NE(err.find("256"), std::string::npos) << err;
    // With a limit of 256, 257 numbers are popped and 16000 - 257 = 15743 remain. The levels
    // unwinding above the refused one must not print again, hence the single diagnostic.
    EXPECT_EQ(sp, 16000 - (NESTED_EXEC_LIMIT + 1)) << "each level pops one number, the refused one included";
    // The guard unwinds completely: a later MACRO nests again from the top.
    sp = 0;
    push_ints({3, 4, 5});
    EXPECT_EQ(run_captured(OP_MACRO), "");
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{4, 3}));
}

// Every opcode has a handler of its own (registration_test.cpp), so the slot
// a family leaves empty is run through its handler directly.
TEST_F(VmEntry, UnbuiltSlotReportsOnceAndLeavesTheStack) {
    const OpHandler unbuilt = opcode_unbuilt_handler(OP_ROT);
    ASSERT_NE(unbuilt, nullptr);
    EXPECT_NE(unbuilt, opcode_handler(OP_ROT));
    EXPECT_NE(unbuilt, opcode_unbuilt_handler(OP_SWAP)) << "each slot names its own opcode";
    push_ints({1, 2, 3});
    testing::internal::CaptureStderr();
    // The handler is called directly, because running OP_ROT through the interpreter would reach
    // its real handler.
    unbuilt();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[3진VM/TritVM] 미구현 명령 (unbuilt opcode): 9 ROT (회전)\n");
    testing::internal::CaptureStderr();
    unbuilt();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the second run of the same slot stays quiet";
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{1, 2, 3}));
    // Lookups just past the end and below zero return null, so callers must check the result
    // before calling it.
    EXPECT_EQ(opcode_unbuilt_handler(OPCODE_COUNT), nullptr);
    EXPECT_EQ(opcode_unbuilt_handler(-1), nullptr);
}

TEST_F(VmEntry, HandlerGetsIntegerZeroForMissingOperands) {
    push_int(42);
    // The operands count as 0, 0, 42 from the bottom, and the rotation moves the lowest to the
    // top, giving 0, 42, 0.
    exec_opcode(OP_ROT);  // pops three: 42, then integer 0 twice
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{0, 42, 0}));
    for (int32_t i = 0; i < sp; ++i) {
        // The zeros filled in must carry the same type and kind marks as the pushed 42.
        EXPECT_EQ(stack[i].type, 1);
        EXPECT_EQ(stack[i].kind, 1);
    }
}

struct RegistrationCase {
    const char* name;
    OpFamily family;
    int32_t op;
    // EXPECT_DEATH treats this as a regular expression matched against the error output, so
    // literal parentheses are escaped.
    const char* message;
};

class VmRegistry : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(VmRegistry, MistakeAbortsAtRegistration) {
    const RegistrationCase& c = GetParam();
    // The statement runs in a child process, so the abort does not end the test run and the
    // parent's opcode table is not changed.
    EXPECT_DEATH(
        {
            FamilyRegistry family(c.family);
            family.add(c.op, op_noop);
        },
        c.message);
}

// Opcode 4 is added only once here and still reported as registered twice, since the real stack
// family already holds it.
INSTANTIATE_TEST_SUITE_P(Cases, VmRegistry,
                         ::testing::Values(RegistrationCase{"OtherFamily", OpFamily::stack, 727, "stack, opcode 727"},
                                           RegistrationCase{"Twice", OpFamily::stack, 4,
                                                            "opcode 4 \\(registered twice\\)"},
                                           RegistrationCase{"OutOfRange", OpFamily::noop, 946, "opcode 946"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
