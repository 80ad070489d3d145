// The run loop, fast and slow path alike: data cubes, fusion with LOAD and
// STORE, text-layer cubes, the trace lines, the stop rules and breakpoints.
#include <cstdio>
#include <string>

#include "core/strpool.h"
#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/run_loop.h"
#include "vm/isa/opcode_names.h"

namespace {

// Fast leaves the state as install() made it. The two slow variants leave the fast path by
// different switches, tracing or a cleared precomp_ready, so each test has to give one result on
// all three.
enum class Path { Fast, SlowTraced, SlowUntraced };

class RunLoopPaths : public ProgramFixture, public ::testing::WithParamInterface<Path> {
protected:
    // Runs the program on the path under test; returns standard error.
    std::string run(const std::string& words) {
        install(make_program(words));
        if (GetParam() == Path::SlowTraced) trace_mode = 1;
        // Cleared only after install(), which calls precompile_program() for the new cubes.
        if (GetParam() == Path::SlowUntraced) precomp_ready = 0;
        testing::internal::CaptureStderr();
        execute();
        // trace_mode is a global that outlives this run, so it is put back before the captured
        // text is returned.
        trace_mode = 0;
        return testing::internal::GetCapturedStderr();
    }
    static void set_cell(int32_t addr, int32_t v) { int_to_cube(mem_at(addr), v); }
};

TEST_P(RunLoopPaths, DataThenInstruction) {
    run("5 INC");
    EXPECT_EQ(stack_ints(), std::vector<int32_t>{6});
    EXPECT_EQ(stack[0].type, 1);
}

// With nothing below the address, STORE writes an integer 0 and leaves sp at 0. The 77 put there
// first tells a written 0 from a cell that was never touched.
TEST_P(RunLoopPaths, StoreWithEmptyStackIsNotFused) {
    set_cell(100, 77);
    run("100 STORE");
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(cube_to_int(mem_at(100)), 0);
    EXPECT_EQ(mem_at(100)->type, 1);
    EXPECT_EQ(mem_at(100)->kind, 1);
}

// Seven cubes: 42 goes to cell 100 and leaves the stack empty, then each LOAD pushes it again. The
// pc check shows that a fused pair moves past both its cubes.
TEST_P(RunLoopPaths, FusedStoreAndLoad) {
    run("42 100 STORE 100 LOAD 100 LOAD");
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{42, 42}));
    EXPECT_EQ(cube_to_int(mem_at(100)), 42);
    EXPECT_EQ(pc, prog_len);
}

// Cells 100 and 0 hold different values, so the result names the address used: 42 would mean the
// pair had fused, 7 means it had not.
TEST_P(RunLoopPaths, TextLayerDataCubeNeverFuses) {
    set_cell(100, 42);
    set_cell(0, 7);
    // The text-layer 100 is skipped; LOAD runs alone on an empty stack (address 0).
    run("T:100 LOAD");
    EXPECT_EQ(stack_ints(), std::vector<int32_t>{7});
}

// The skipped LOAD leaves its operand behind as plain data, so 100 stays on the stack rather than
// the 42 in that cell.
TEST_P(RunLoopPaths, TextLayerInstructionIsNotFusedWith) {
    set_cell(100, 42);
    run("100 T:LOAD");
    EXPECT_EQ(stack_ints(), std::vector<int32_t>{100});
}

TEST_P(RunLoopPaths, SkipsSeparatorAndChainCubes) {
    std::vector<Cube> p = make_program("1 | 2 3");
    // The notation has no word for a chain cube, so the number 3 is turned into one by hand.
    p[3].kind = -1;
    install(p);
    // Both slow variants clear precomp_ready here, and neither traces.
    if (GetParam() != Path::Fast) precomp_ready = 0;
    execute();
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{1, 2}));
}

// Running off the end leaves running at the 1 set by reset(); only pc and the stack tell that
// nothing ran. HALT, by contrast, leaves it 0.
TEST_P(RunLoopPaths, EmptyProgramReturnsAtOnce) {
    run("");
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(pc, 0);
}

TEST_P(RunLoopPaths, HaltStops) {
    run("1 HALT 2");
    EXPECT_EQ(stack_ints(), std::vector<int32_t>{1});
    EXPECT_EQ(running, 0);
}

TEST_P(RunLoopPaths, JumpBelowZeroStopsWithMessage) {
    std::string err = run("-1 JMP 5");
    EXPECT_EQ(pc, -1);
    EXPECT_EQ(sp, 0);
    EXPECT_NE(err.find("[3진VM/TritVM] pc 음수 이탈 감지 — 정지 (pc=-1)\n"), std::string::npos) << err;
}

// The target 3 equals prog_len, one past the last cube, which is an ordinary end: the 5 is not
// pushed and no message appears.
TEST_P(RunLoopPaths, JumpToEndStopsSilently) {
    std::string err = run("3 JMP 5");
    EXPECT_EQ(pc, 3);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(err.find("pc 음수"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, RunLoopPaths, ::testing::Values(Path::Fast, Path::SlowTraced, Path::SlowUntraced),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             // The suffix names the path in each test's name, as in
                             // Paths/RunLoopPaths.HaltStops/Fast.
                             return std::string(i.param == Path::Fast         ? "Fast"
                                                : i.param == Path::SlowTraced ? "SlowTraced"
                                                                              : "SlowUntraced");
                         });

class RunLoopTrace : public ProgramFixture {
protected:
    std::string traced(const std::string& words) {
        install(make_program(words));
        trace_mode = 1;
        testing::internal::CaptureStderr();
        execute();
        trace_mode = 0;
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(RunLoopTrace, FusedLoadPrintsNoLine) {
    std::string err = traced("100 LOAD");
    EXPECT_EQ(err.find("[000]"), std::string::npos) << err;
    EXPECT_EQ(err.find("[001]"), std::string::npos) << err;
    EXPECT_EQ(sp, 1);
}

// INC stands between the number and LOAD, so nothing fuses: LOAD at index 2 takes 99 + 1 = 100
// from the stack and its line shows that address.
TEST_F(RunLoopTrace, ComputedLoadShowsItsAddress) {
    std::string err = traced("99 INC LOAD");
    EXPECT_NE(err.find("[002] LOAD         [100]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[000] DATA  99\n"), std::string::npos) << err;
}

TEST_F(RunLoopTrace, LinesForSkippedAndStringCubes) {
    int32_t h = str_new("hello", 5);
    std::vector<Cube> p = make_program("T:1 2 0");
    p[2].kind = -1;
    p.push_back(make_cube("1"));
    // The cube now carries the string's handle, which the trace prints as the quoted text.
    int_to_cube(&p[3], h);
    Cube cell;
    cell_to_cube(&cell, 12);
    // Kind 1 makes the loop take the cell cube as data; its line still marks it as a cell.
    cell.kind = 1;
    p.push_back(cell);
    install(p);
    trace_mode = 1;
    testing::internal::CaptureStderr();
    execute();
    trace_mode = 0;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[000] T-LAYER   (자연어, skip)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[001] DATA  2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[002] CHAIN     (확장 데이터)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[003] DATA  \"hello\"\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[004] DATA  12 :셀\n"), std::string::npos) << err;
}

// A fused pair still counts as two operations, one PUSH and one LOAD, although it prints no trace
// line.
TEST_F(RunLoopTrace, ProfileCountsFusedPairInSlowPath) {
    profile_mode = 1;
    traced("100 LOAD");
    EXPECT_EQ(opcode_counts[OP_PUSH], 1u);
    EXPECT_EQ(opcode_counts[OP_LOAD], 1u);
    EXPECT_EQ(total_ops_executed, 2u);
    profile_mode = 0;
}

TEST_F(ProgramFixture, BreakpointRunsOnceBeforeItsCube) {
    // A real breakpoint prompt must find no console input here.
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
    install(make_program("1 2 3 4 5"));
    debug_mode = 1;
    trace_mode = 1;
    profile_mode = 1;
    // Breakpoints hold cube indices from 0, so 3 stops before the cube that pushes 4. The trace
    // lines for indices 2 and 3 must therefore fall on either side of the message.
    breakpoints[0] = 3;
    bp_count = 1;
    testing::internal::CaptureStderr();
    execute();
    std::string err = testing::internal::GetCapturedStderr();
    trace_mode = 0;
    EXPECT_EQ(opcode_counts[OP_BREAKPOINT], 1u);
    size_t bp = err.find("BREAKPOINT");
    ASSERT_NE(bp, std::string::npos) << err;
    EXPECT_LT(err.find("[002] DATA  3"), bp);
    EXPECT_GT(err.find("[003] DATA  4"), bp);
}

}  // namespace
