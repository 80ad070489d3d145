// The peephole pass: what it rewrites, and what it must leave alone because a
// jump could land inside the sequence or the cubes never run.
#include <cstdint>
#include <string>

#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/run_loop.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

struct PeepholeCase {
    const char* name;
    const char* before;
    const char* after;
};

class PeepholeCases : public ProgramFixture, public ::testing::WithParamInterface<PeepholeCase> {};

TEST_P(PeepholeCases, Rewrites) {
    std::vector<Cube> p = make_program(GetParam().before);
    int n = static_cast<int>(p.size());
    EXPECT_EQ(peephole_optimize(p.data(), n), n);
    EXPECT_EQ(describe(p.data(), n), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Rules, PeepholeCases,
                         ::testing::Values(PeepholeCase{"DupPop", "DUP POP", "NOP NOP"},
                                           PeepholeCase{"DupDupPop", "DUP DUP POP", "DUP NOP NOP"},
                                           PeepholeCase{"TimesZero", "7 0 MUL HALT", "NOP 0 NOP HALT"},
                                           PeepholeCase{"TimesOne", "9 1 MUL HALT", "9 NOP NOP HALT"},
                                           PeepholeCase{"DoubleNeg", "NEG NEG", "NOP NOP"},
                                           PeepholeCase{"DoubleSwap", "SWAP SWAP", "NOP NOP"},
                                           PeepholeCase{"LoadTwice", "5 LOAD 5 LOAD", "5 LOAD NOP DUP"},
                                           PeepholeCase{"LoadTwiceThenPop", "5 LOAD 5 LOAD POP", "5 LOAD NOP NOP NOP"},
                                           PeepholeCase{"LoadOfOtherAddress", "5 LOAD 6 LOAD", "5 LOAD 6 LOAD"},
                                           PeepholeCase{"RewriteTurnsSeparatorsToNop", "DUP POP | 9", "NOP NOP NOP 9"},
                                           PeepholeCase{"OneCube", "DUP", "DUP"},
                                           PeepholeCase{"LastCubeNeverStartsAPair", "7 1 MUL", "7 1 MUL"}),
                         [](const ::testing::TestParamInfo<PeepholeCase>& i) { return std::string(i.param.name); });

// Sequences that must survive untouched.
INSTANTIATE_TEST_SUITE_P(Kept, PeepholeCases,
                         ::testing::Values(
                             // "x" 0 ADD joins strings, so adding zero is not a no-op.
                             PeepholeCase{"ZeroAdd", "0 ADD HALT", "0 ADD HALT"},
                             // 5 LOAD .again 5 LOAD @again: the label makes cube 2 a jump target.
                             PeepholeCase{"JumpIntoLoadPair", "5 LOAD 5 LOAD 2", "5 LOAD 5 LOAD 2"},
                             PeepholeCase{"JumpOntoPop", "DUP POP 1 JMP", "DUP POP 1 JMP"},
                             PeepholeCase{"JumpOntoMul", "7 0 MUL 2 JMP", "7 0 MUL 2 JMP"},
                             PeepholeCase{"TextLayerDupPop", "T:DUP POP", "T:DUP POP"},
                             PeepholeCase{"DupTextLayerPop", "DUP T:POP", "DUP T:POP"},
                             PeepholeCase{"TextLayerFactor", "7 T:0 MUL HALT", "7 T:0 MUL HALT"},
                             PeepholeCase{"NoRewriteKeepsSeparators", "| 5 INC |", "| 5 INC |"}),
                         [](const ::testing::TestParamInfo<PeepholeCase>& i) { return std::string(i.param.name); });

TEST_F(ProgramFixture, PeepholeKeepsTagBytesOfUntouchedCubes) {
    std::vector<Cube> p = make_program("| 5 INC |");
    std::vector<Cube> before = p;
    peephole_optimize(p.data(), static_cast<int>(p.size()));
    for (size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(same_bytes(p[i], before[i])) << i;
}

// A factor whose 32-bit reading is 1 or 0 but whose 24 trits are another
// value, as a KELU file can hold it: MUL by it is no identity, so it must run.
struct WideFactorCase {
    const char* name;
    int64_t factor;  // the factor's whole value
    bool removed;    // the pass takes the MUL out
};

class WideFactorCases : public ProgramFixture, public ::testing::WithParamInterface<WideFactorCase> {};

TEST_P(WideFactorCases, RunsTheProductOfTheWholeCube) {
    Cube seven, factor, mul, halt;
    int_to_cube(&seven, 7);
    cube_from_value(&factor, GetParam().factor);
    opcode_to_cube(&mul, asm_lookup("MUL"));
    opcode_to_cube(&halt, asm_lookup("HALT"));
    std::string text;
    for (const Cube* c : {&seven, &factor, &mul, &halt}) {
        char l[28];
        kelu_cube_letters(c, l);
        text.append(l, 28);
    }
    const std::string path = dir_ / "wide.kelu";
    write_text(path, text);
    testing::internal::CaptureStderr();
    const int n = load_kelu(path.c_str());
    ASSERT_EQ(n, 4);
    prog_len = peephole_optimize(program, n);
    precompile_program();
    EXPECT_EQ(describe(program, 4).find("NOP") != std::string::npos, GetParam().removed);
    execute();
    testing::internal::GetCapturedStderr();
    Cube want;
    cube_mul(&want, &seven, &factor);
    ASSERT_EQ(sp, 1);
    EXPECT_TRUE(same_bytes(stack[0], want)) << cube_to_int(&stack[0]);
}

INSTANTIATE_TEST_SUITE_P(Factors, WideFactorCases,
                         ::testing::Values(WideFactorCase{"ReadsAsOne", -4294967295, false},
                                           WideFactorCase{"TwoToThe32ReadsAsZero", 4294967296, false},
                                           WideFactorCase{"MinusTwoToThe32ReadsAsZero", -4294967296, false},
                                           WideFactorCase{"One", 1, true}, WideFactorCase{"Zero", 0, true}),
                         [](const ::testing::TestParamInfo<WideFactorCase>& i) { return std::string(i.param.name); });

TEST_F(ProgramFixture, DecodeCacheEntries) {
    install(make_program("-7 T:HALT LOAD |"));
    ASSERT_EQ(precomp_ready, 1);
    EXPECT_EQ(precomp[0].kind, 1);
    EXPECT_EQ(precomp[0].value, -7);
    EXPECT_EQ(precomp[0].opcode, -1);
    EXPECT_EQ(precomp[1].step, STEP_SKIP);  // a text-layer instruction never runs
    EXPECT_EQ(precomp[1].opcode, OP_HALT);  // a text-layer instruction still gets its opcode
    EXPECT_EQ(precomp[2].opcode, OP_LOAD);
    EXPECT_EQ(precomp[2].value, 0);
    EXPECT_EQ(precomp[3].kind, -2);
    // The extra entry after the program is all zero.
    EXPECT_EQ(precomp[4].kind, 0);
    EXPECT_EQ(precomp[4].opcode, OP_NOP);
    EXPECT_EQ(precomp[4].value, 0);
}

}  // namespace
