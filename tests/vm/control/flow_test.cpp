// Jumps, loops, switch, call and return, run as programs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/param_names.h"
#include "tests/vm/program_fixture.h"

namespace {

using Ints = std::vector<int32_t>;

// Program cubes an item occupies (a raw cube is "address LOAD").
int32_t cubes(const std::vector<ProgItem>& items) {
    int32_t n = 0;
    // A Raw item takes two cubes, so the indexes after it move by one more: 222 ends up at cube 6
    // in the wrapped-negative rows, at cube 5 in the rows with a plain integer and at cube 4 in
    // the rows without a condition.
    for (const ProgItem& it : items) n += it.kind == ProgItem::Kind::Raw ? 2 : 1;
    return n;
}

// A condition whose trit 23 is -1 and trits 0..22 are +1: negative, although
// its 32-bit reading wraps to a positive number.
Cube wrapped_negative() {
    Cube c{};
    for (int i = 0; i < 23; ++i) c.t[i] = 1;
    // The value is -3^23 + (3^23 - 1) / 2 = -47071589414; adding 11 * 2^32 gives 173050842, the
    // positive number that a 32-bit reading would see.
    c.t[23] = -1;
    c.type = 1;
    c.kind = 1;
    return c;
}

// One jump opcode with one condition. cond stays empty for the unconditional jumps, and relative
// says that the op takes an offset in place of a cube index.
struct CondRow {
    const char* name;
    const char* op;
    bool relative;
    std::vector<ProgItem> cond;
    bool jumps;
};
void PrintTo(const CondRow& row, std::ostream* os) { *os << row.name; }

class Conditions : public ::testing::TestWithParam<CondRow> {};

// cond, target, OP, 111, HALT, 222: a jump lands on 222.
TEST_P(Conditions, JumpOnTheSignOfTheCondition) {
    const CondRow& row = GetParam();
    std::vector<ProgItem> items = row.cond;
    const int32_t n = cubes(items);
    // After the n condition cubes come the target at n, the op at n + 1, 111 at n + 2, HALT at n +
    // 3 and 222 at n + 4.
    const int32_t landing = n + 4;
    // A relative jump counts from the cube after the op, n + 2, so the offset is 2 whatever the
    // length of the condition.
    items.push_back(row.relative ? ProgItem(landing - (n + 2)) : ProgItem(landing));
    items.push_back(row.op);
    items.push_back(111);
    // Without this HALT a run that does not jump would go on and push 222 as well.
    items.push_back("HALT");
    items.push_back(222);
    const ProgramResult r = run_program(items);
    EXPECT_EQ(r.ints(), row.jumps ? Ints{222} : Ints{111});
    EXPECT_EQ(r.err, "");
}

// Zero tells the opcodes apart: JMPIFN jumps on it, while JMPIF, JMPIFN2, JMPREL_IF and JMPREL_IFN
// do not. The two wrapped rows would both come out the other way if the op tested the 32-bit value
// instead of the sign of the trits.
INSTANTIATE_TEST_SUITE_P(
    CtrlFlow, Conditions,
    ::testing::Values(
        CondRow{"JmpifZero", "JMPIF", false, {0}, false}, CondRow{"JmpifPositive", "JMPIF", false, {5}, true},
        CondRow{"JmpifNegative", "JMPIF", false, {-5}, false}, CondRow{"JmpifnZero", "JMPIFN", false, {0}, true},
        CondRow{"JmpifnNegative", "JMPIFN", false, {-1}, true}, CondRow{"JmpifnPositive", "JMPIFN", false, {1}, false},
        CondRow{"Jmpifn2Zero", "JMPIFN2", false, {0}, false}, CondRow{"Jmpifn2Negative", "JMPIFN2", false, {-3}, true},
        CondRow{"JmprelIfnZero", "JMPREL_IFN", true, {0}, false},
        CondRow{"JmprelIfnNegative", "JMPREL_IFN", true, {-1}, true},
        CondRow{"JmprelIfPositive", "JMPREL_IF", true, {1}, true},
        CondRow{"JmprelIfZero", "JMPREL_IF", true, {0}, false},
        CondRow{"Jmpifn2WrappedNegative", "JMPIFN2", false, {Raw(wrapped_negative())}, true},
        CondRow{"JmpifWrappedNegative", "JMPIF", false, {Raw(wrapped_negative())}, false},
        CondRow{"JmpUnconditional", "JMP", false, {}, true}, CondRow{"JmprelUnconditional", "JMPREL", true, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThreeWayRow {
    const char* name;
    int32_t cond;
    Ints expected;
};
void PrintTo(const ThreeWayRow& row, std::ostream* os) { *os << row.name; }

class ThreeWay : public ::testing::TestWithParam<ThreeWayRow> {};

TEST_P(ThreeWay, PositiveNegativeOrStay) {
    // [0] cond [1] 6 (positive) [2] 8 (negative) [3] JMPIF3 [4] 111 [5] HALT [6] 222 [7] HALT [8] 333
    const ThreeWayRow& row = GetParam();
    // The target for a positive condition is pushed before the one for a negative condition. The
    // HALTs keep the 111 and 222 branches from running on into the next one.
    const ProgramResult r = run_program({{row.cond, 6, 8, "JMPIF3", 111, "HALT", 222, "HALT", 333}});
    EXPECT_EQ(r.ints(), row.expected);
}

// 4 goes to cube 6, -4 goes to cube 8, and 0 takes neither target and falls through to cube 4.
INSTANTIATE_TEST_SUITE_P(CtrlFlow, ThreeWay,
                         ::testing::Values(ThreeWayRow{"Positive", 4, {222}}, ThreeWayRow{"Negative", -4, {333}},
                                           ThreeWayRow{"Zero", 0, {111}}),
                         [](const auto& info) { return std::string(info.param.name); });

class LoopCounters : public ::testing::TestWithParam<const char*> {};

// [0] 3 [1] 5 [2] OP [3] 99 [4] HALT [5] DUP [6] 1 [7] JMP: each pass leaves a
// copy of the counter it saw.
TEST_P(LoopCounters, PassesSeeTwoOneZeroAndTheZeroIsConsumed) {
    // The op lowers 3 to 2 and jumps to 5, where DUP leaves a 2 behind. JMP goes back to cube 1,
    // not 0, so the target 5 is pushed again but a fresh 3 is not. When the op meets 0 it drops it
    // and falls through to 99.
    const ProgramResult r = run_program({{3, 5, GetParam(), 99, "HALT", "DUP", 1, "JMP"}});
    EXPECT_EQ(r.ints(), (Ints{2, 1, 0, 99}));
}

INSTANTIATE_TEST_SUITE_P(CtrlFlow, LoopCounters, ::testing::Values("LOOP_CNT", "FOR_ITER"), param_names::RowName());

// The 4 is taken as the target and no counter lies below it. A jump would skip cube 2, so the 7
// shows that the run fell through.
TEST(CtrlFlow, ForIterOnAnEmptyStackDoesNothing) { EXPECT_EQ(run_program({{4, "FOR_ITER", 7}}).ints(), Ints{7}); }

struct SwitchRow {
    const char* name;
    const char* op;
    int32_t index, n;
    Ints expected;
};
void PrintTo(const SwitchRow& row, std::ostream* os) { *os << row.name; }

class Switches : public ::testing::TestWithParam<SwitchRow> {};

// Jump table in cell 20000 (value 7). [0] 55 [1] index [2] 20000 [3] n [4] OP
// [5] 111 [6] HALT [7] 222
TEST_P(Switches, JumpThroughTheTableOnlyForAnIndexBelowN) {
    const SwitchRow& row = GetParam();
    // 55 lies under the three operands and has to survive, which shows that the op pops nothing
    // below the index.
    ProgramSpec s(std::vector<ProgItem>{55, row.index, 20000, row.n, row.op, 111, "HALT", 222});
    s.cells = {{20000, 7}};
    EXPECT_EQ(run_program(s).ints(), row.expected);
}

// n is an exclusive bound: with n = 1, index 0 reads cell 20000 and goes to cube 7, while index 1
// falls through to 111. Index -1 would read cell 19999, below the table.
INSTANTIATE_TEST_SUITE_P(CtrlFlow, Switches,
                         ::testing::Values(SwitchRow{"IndexEqualsN", "SWITCH", 1, 1, {55, 111}},
                                           SwitchRow{"IndexInside", "SWITCH", 0, 1, {55, 222}},
                                           SwitchRow{"NegativeIndex", "SWITCH", -1, 3, {55, 111}},
                                           SwitchRow{"TableJmpInside", "TABLE_JMP", 0, 2, {55, 222}},
                                           SwitchRow{"TableJmpIndexEqualsN", "TABLE_JMP", 2, 2, {55, 111}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Index 1 is below n = 5, so the bound check lets it pass; only the check of the address 143999999
// + 1 = 144000000 can stop the jump.
TEST(CtrlFlow, SwitchPastTheEndOfMemoryDoesNotJump) {
    // base + index lies past the last cell.
    const ProgramResult r = run_program({{1, 143999999, 5, "SWITCH", 111, "HALT", 222}});
    EXPECT_EQ(r.ints(), Ints{111});
}

TEST(CtrlFlow, DispatchJumpsThroughACellInsideMemoryOnly) {
    ProgramSpec s(std::vector<ProgItem>{20000, "DISPATCH", 111, "HALT", 222});
    // 4 is the cube that pushes 222.
    s.cells = {{20000, 4}};
    EXPECT_EQ(run_program(s).ints(), Ints{222});
    EXPECT_EQ(run_program({{-1, "DISPATCH", 111, "HALT", 222}}).ints(), (Ints{111}));
}

// Calls have no frames, so each level leaves its own n on the data stack for the MUL after its
// CALL. At n = 1 the test value 1 - 1 = 0 does not jump and the base case replaces n by 1; the
// returns then give 2, 6, 24 and 120.
TEST(CtrlFlow, RecursiveFactorialByCallAndRet) {
    // [0] 5 [1] 4 [2] CALL [3] HALT
    // fact: [4] DUP [5] 1 [6] SUB [7] 12 [8] JMPIF [9] POP [10] 1 [11] RET
    //       [12] DUP [13] DEC [14] 4 [15] CALL [16] MUL [17] RET
    const ProgramResult r = run_program(
        {{5, 4, "CALL", "HALT", "DUP", 1, "SUB", 12, "JMPIF", "POP", 1, "RET", "DUP", "DEC", 4, "CALL", "MUL", "RET"}});
    EXPECT_EQ(r.ints(), Ints{120});
    EXPECT_EQ(r.err, "");
}

TEST(CtrlFlow, RetOnAnEmptyReturnStackContinuesAtCubeZero) {
    // First pass: depth 0, no jump, push 7 and RET to cube 0; second pass: depth 1, HALT.
    EXPECT_EQ(run_program({{"DEPTH", 5, "JMPIF", 7, "RET", "HALT"}}).ints(), Ints{7});
}

TEST(CtrlFlow, CallLeavesItsReturnIndexForCallstack) {
    // [0] 4 [1] CALL [2] HALT [3] NOP [4] CALLSTACK [5] RET
    const ProgramResult r = run_program({{4, "CALL", "HALT", "NOP", "CALLSTACK", "RET"}});
    // The bracket holds the number of entries, and the entry is 2, the cube after CALL.
    EXPECT_EQ(r.err, "RSTACK[1]: 2\n");
    EXPECT_TRUE(r.ints().empty());
}

}  // namespace
