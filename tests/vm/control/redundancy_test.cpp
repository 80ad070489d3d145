// Triple modular redundancy: votes, checks, scrubbing three copies of a
// region, and running a subroutine three times.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/vm/program_fixture.h"
#include "vm/engine/interp.h"

namespace {

using Ints = std::vector<int32_t>;

Cube all_trits(int8_t t) {
    Cube c{};
    for (int i = 0; i < 24; ++i) c.t[i] = t;
    c.type = 1;
    c.kind = 1;
    return c;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

struct Row {
    const char* name;
    std::vector<ProgItem> items;
    Ints stack;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Votes : public ::testing::TestWithParam<Row> {};

TEST_P(Votes, PushTheVoteAndItsStatus) { EXPECT_EQ(run_program(GetParam().items).ints(), GetParam().stack); }

INSTANTIATE_TEST_SUITE_P(
    CtrlRedundancy, Votes,
    ::testing::Values(Row{"TwoOfThree", {1, 1, 2, "TMR_VOTE"}, {1, 0}}, Row{"AllAgree", {3, 3, 3, "TMR_VOTE"}, {3, 1}},
                      Row{"NoMajorityFirstWins", {1, 0, -1, "TMR_VOTE"}, {1, -1}},
                      Row{"CheckAllEqual", {5, 5, 5, "TMR_CHECK"}, {1}},
                      Row{"CheckMostlyEqual", {1, -1, 0, "TMR_CHECK"}, {0}},
                      Row{"CheckFarApart", {0, Raw(all_trits(1)), Raw(all_trits(-1)), "TMR_CHECK"}, {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScrubRow {
    const char* name;
    int32_t length_cell;           // value of cell A (and of B and C)
    std::vector<int32_t> damaged;  // offsets where copy B differs
    int32_t repaired;
    int32_t checked;  // cells compared afterwards
};
void PrintTo(const ScrubRow& row, std::ostream* os) { *os << row.name; }

class Scrub : public ::testing::TestWithParam<ScrubRow> {};

// Copies A = 20000, B = 20100, C = 20200; cell k holds 100 + k (cell 0 holds
// the length value).
TEST_P(Scrub, RepairsTheDifferingCopy) {
    const ScrubRow& row = GetParam();
    ProgramSpec s(std::vector<ProgItem>{20000, 20100, 20200, "TMR_SCRUB"});
    for (int32_t base : {20000, 20100, 20200}) {
        s.cells.emplace_back(base, row.length_cell);
        for (int32_t k = 1; k < 12; ++k) s.cells.emplace_back(base + k, 100 + k);
    }
    for (int32_t k : row.damaged) s.cells.emplace_back(20100 + k, -77);
    for (int32_t k = 0; k < row.checked; ++k)
        for (int32_t base : {20000, 20100, 20200}) s.read_cells.push_back(base + k);
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), Ints{row.repaired});
    for (int32_t k = 0; k < row.checked; ++k) {
        const std::string a = show_cube(r.cells[static_cast<size_t>(3 * k)]);
        EXPECT_EQ(show_cube(r.cells[static_cast<size_t>(3 * k + 1)]), a) << "cell " << k;
        EXPECT_EQ(show_cube(r.cells[static_cast<size_t>(3 * k + 2)]), a) << "cell " << k;
        if (k > 0) {
            EXPECT_EQ(a, std::to_string(100 + k));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CtrlRedundancy, Scrub,
                         ::testing::Values(ScrubRow{"SixCellsTwoDamaged", 6, {2, 4}, 2, 6},
                                           ScrubRow{"LengthOutOfRangeMeansSix", 1000, {1, 5}, 2, 6},
                                           ScrubRow{"CleanRegion", 6, {}, 0, 6},
                                           ScrubRow{"LengthFromCellA", 3, {1, 8}, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CtrlRedundancy, ScrubKeepsTheTagsOfCopyA) {
    // Three equal string-typed cells (type 0) are not damaged.
    Cube text{};
    text.t[0] = 1;
    ProgramSpec s(std::vector<ProgItem>{20000, 20100, 20200, "TMR_SCRUB"});
    for (int32_t base : {20000, 20100, 20200})
        for (int32_t k = 0; k < 6; ++k) s.cells.emplace_back(base + k, text);
    EXPECT_EQ(run_program(s).ints(), Ints{0});
}

TEST(CtrlRedundancy, TmrExecRunsTheTargetThreeTimes) {
    // [0] 11 [1] 22 [2] 6 [3] TMR_EXEC [4] CALLSTACK [5] HALT [6] TRUE [7] RET
    const ProgramResult r = run_program({{11, 22, 6, "TMR_EXEC", "CALLSTACK", "HALT", "TRUE", "RET"}});
    EXPECT_EQ(r.ints(), (Ints{11, 22, 1, 1}));
    EXPECT_EQ(r.err, "RSTACK[0]:\n");
}

TEST(CtrlRedundancy, TmrExecVotesOnDifferingRuns) {
    // The target counts in slot 0: the runs return 1, 2 and 3; cell memory is
    // not undone between them. Per trit 1, -1, 0 has no majority (the first
    // run wins: 1), and 0, 1, 1 gives 1: the vote is 1 + 3.
    const ProgramResult r =
        run_program({{5, "TMR_EXEC", "HALT", "NOP", "NOP", "LOAD_SLOT0", "INC", "DUP", "STORE_SLOT0", "RET"}});
    EXPECT_EQ(r.ints(), (Ints{4, -1}));
}

TEST(CtrlRedundancy, TmrExecRestoresTheStackBetweenRuns) {
    // [0] 30 [1] 5 [2] TMR_EXEC [3] HALT [4] NOP; target [5] DUP [6] INC [7] SWAP
    // [8] POP [9] RET replaces the 30 it finds by 31: every run must find 30 again.
    const ProgramResult r = run_program({{30, 5, "TMR_EXEC", "HALT", "NOP", "DUP", "INC", "SWAP", "POP", "RET"}});
    EXPECT_EQ(r.ints(), (Ints{30, 31, 1}));
}

TEST(CtrlRedundancy, HaltInsideTheTargetStopsTheRunsAndTheProgram) {
    // [0] 4 [1] TMR_EXEC [2] 99 [3] HALT [4] TRUE [5] HALT: the first run
    // returns 1 and stops the machine; the other two do not step and find an
    // empty stack (0). The vote of 1, 0, 0 is 0 with a two-of-three status.
    const ProgramResult r = run_program({{4, "TMR_EXEC", 99, "HALT", "TRUE", "HALT"}});
    EXPECT_EQ(r.ints(), (Ints{0, 0}));
}

TEST(CtrlRedundancy, TmrExecOfItsOwnAddressReturns) {
    // [0] 3 [1] TMR_EXEC [2] HALT; target [3] INFINITE [4] DEC [5] TMR_EXEC [6] RET:
    // INFINITE DEC gives 3, so the target runs TMR_EXEC on itself.
    const ProgramResult r = run_program({{3, "TMR_EXEC", "HALT", "INFINITE", "DEC", "TMR_EXEC", "RET"}});
    EXPECT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(count_of(r.err, "중첩 실행 한계 초과"), 1u) << r.err.substr(0, 2000);
}

TEST(CtrlRedundancy, TmrExecStopsARunawayTargetAfterItsSteps) {
    // [0] 3 [1] TMR_EXEC [2] HALT; target [3] NOP [4] INFINITE [5] DEC [6] JMP loops
    // forever (INFINITE at 4 pushes 5, DEC gives 4). Data cubes would run as
    // instructions, so the loop finds its target without one.
    const ProgramResult r = run_program({{3, "TMR_EXEC", "HALT", "NOP", "INFINITE", "DEC", "JMP"}});
    EXPECT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(r.err, "");
}

TEST(CtrlRedundancy, NestedRunsShareTheEnclosingStepBudget) {
    // [0] 12 [1] TMR_EXEC [2] HALT
    // runaway loop L at 3 (9 steps a pass, counting passes in slot 0):
    //   [3] LOAD_SLOT0 [4] INC [5] STORE_SLOT0 [6] INFINITE [7..10] DEC x4 [11] JMP
    // outer target [12] INFINITE [13..22] DEC x10 (gives 3) [23] TMR_EXEC [24] RET
    // Each outer run ends when its 100,000 steps are used, inner steps
    // included, so about 3 * 100,000 steps run in all (not 9 * 100,000).
    std::vector<ProgItem> items = {12, "TMR_EXEC", "HALT", "LOAD_SLOT0", "INC", "STORE_SLOT0", "INFINITE"};
    for (int i = 0; i < 4; ++i) items.push_back("DEC");
    items.push_back("JMP");
    items.push_back("INFINITE");
    for (int i = 0; i < 10; ++i) items.push_back("DEC");
    items.push_back("TMR_EXEC");
    items.push_back("RET");
    ProgramSpec s(items);
    s.read_cells = {0};
    const ProgramResult r = run_program(s);
    const int32_t passes = std::stoi(show_cube(r.cells.at(0)));
    EXPECT_GT(passes, 33000);
    EXPECT_LT(passes, 33400);
    EXPECT_EQ(r.stack.size(), 2u);
}

TEST(CtrlRedundancy, SavedStackStringsSurviveACollectionDuringTheRuns) {
    // [0] 1 [1] TOSTR [2] POP — garbage below; [3] 12345 [4] TOSTR — kept on the stack
    // [5] 11 [6] TMR_EXEC [7] POP [8] POP [9] HALT [10] NOP
    // target [11] CLEAR [12] STR_GC [13] TRUE [14] RET: while the target runs,
    // the string is held only by the saved copy.
    const ProgramResult r = run_program({{1, "TOSTR", "POP", 12345, "TOSTR", 11, "TMR_EXEC", "POP", "POP", "HALT",
                                          "NOP", "CLEAR", "STR_GC", "TRUE", "RET"}});
    EXPECT_EQ(r.shown, std::vector<std::string>{"'12345'"});
}

}  // namespace
