// The shared program fixture itself: what a row puts in is what the program
// sees, and nothing of one run leaks into the next or into the process.
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <cstring>

#include "core/strpool.h"
#include "tests/vm/arith/op_rows.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

TEST(ProgramFixture, RawCubesReachTheStackWithAllBytes) {
    Cube odd = int_cube(-77);
    odd.layer = -1;
    odd.type = 2;
    odd.kind = -1;
    const ProgramResult r = run_program({{Raw(odd), Raw(cell_cube(3))}});
    ASSERT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(std::memcmp(&r.stack[0], &odd, sizeof(Cube)), 0);
    EXPECT_EQ(r.shown[1], "3:cell");
}

TEST(ProgramFixture, StringsAreInternedAndShownByText) {
    const ProgramResult r = run_program({{Str("하나"), Str(""), 7}});
    EXPECT_EQ(r.shown, (std::vector<std::string>{"'하나'", "''", "7"}));
    EXPECT_EQ(r.ints()[0], STR_HANDLE_BASE);  // a fresh pool for every run
}

TEST(ProgramFixture, MnemonicsInEveryForm) {
    // English, assembler alias, Korean, a number, and a number past 728 (MACRO form).
    const ProgramResult r =
        run_program({{1, 2, "ADD", 3, "*", 4, "교환", 10, Op(OP_SUB), 9, 4, Op(OP_ARITH_TRUNC_DIV)}});
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{4, -1, 2}));
}

TEST(ProgramFixture, CellsArePresetAndReadBack) {
    ProgramSpec spec({300, "LOAD", 1, "ADD", 301, "STORE"});
    spec.cells = {{300, 41}};
    spec.read_cells = {300, 301};
    const ProgramResult r = run_program(spec);
    ASSERT_EQ(r.cells.size(), 2u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 41);
    EXPECT_EQ(cube_to_int(&r.cells[1]), 42);
    EXPECT_TRUE(r.stack.empty());
}

TEST(ProgramFixture, StateDoesNotLeakBetweenRuns) {
    run_program({{1, 2, 3, 500, "STORE"}});
    ProgramSpec spec({"DEPTH"});
    spec.read_cells = {500};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0}));
    EXPECT_EQ(cube_to_int(&r.cells[0]), 0);
}

TEST(ProgramFixture, StreamsAreCaptured) {
    const ProgramResult r = run_program({{5, 0, "DIV"}});
    EXPECT_NE(r.err.find("0으로 나누기"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

TEST(ProgramFixture, EnvironmentIsRestored) {
    unsetenv("VANTEL_FIXTURE_PROBE");
    ProgramSpec spec({0, 100, "RANDOM"});
    spec.env = {{"VANTEL_SEED", "1"}, {"VANTEL_FIXTURE_PROBE", "x"}};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{41}));
    EXPECT_EQ(std::getenv("VANTEL_FIXTURE_PROBE"), nullptr);
}

TEST(ProgramFixture, StandardInputIsTheRowsText) {
    ProgramSpec spec({"GETC", "GETC", "GETC"});
    spec.stdin_text = "ab";
    EXPECT_EQ(run_program(spec).ints(), (std::vector<int32_t>{'a', 'b', -1}));
    // The next run starts at end of input: nothing of the last text lingers.
    EXPECT_EQ(run_program({{"GETC"}}).ints(), (std::vector<int32_t>{-1}));
}

TEST(ProgramFixture, UnknownMnemonicFailsTheRow) {
    EXPECT_NONFATAL_FAILURE(run_program({{"NO_SUCH_OPCODE"}}), "unknown mnemonic 'NO_SUCH_OPCODE'");
}

}  // namespace
