// The loader: the KELU text grammar, the KELUB binary form, the three-layer
// filter and the limits.
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/program_array.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

// Builds a whole KELUB image: a 12-byte header (four mark bytes, two zeros, flags, a zero, then
// count with its lowest byte first) and 7 bytes for each cube. count is passed apart from cubes so
// that a damage case can promise more cubes than the body holds.
std::string kelub(uint8_t flags, uint32_t count, const std::vector<Cube>& cubes) {
    // Split into two literals because C, B and 1 are hex digits and would otherwise be read as
    // part of the \x1b escape.
    std::string b =
        "\x1b"
        "CB1";
    b += '\0';
    b += '\0';
    b += static_cast<char>(flags);
    b += '\0';
    for (int k = 0; k < 4; ++k) b += static_cast<char>((count >> (8 * k)) & 0xFF);
    for (const Cube& c : cubes) {
        // Two bits per trit, four trits to a byte from the low bits up: 1, -1, 0, -2 pack to 1 + 8
        // + 0 + 192 = 201. The 27 trits need 54 bits, so the top two bits of the seventh byte stay
        // 0.
        uint8_t raw[7] = {};
        const int8_t* bytes = reinterpret_cast<const int8_t*>(&c);
        for (int i = 0; i < 27; ++i) {
            uint8_t code = bytes[i] == 1 ? 1 : bytes[i] == -1 ? 2 : bytes[i] == -2 ? 3 : 0;
            raw[i / 4] |= static_cast<uint8_t>(code << (2 * (i % 4)));
        }
        b.append(reinterpret_cast<const char*>(raw), 7);
    }
    return b;
}

// The length is given outright, so no terminating null is needed; results can be joined to make
// the text of several cubes.
std::string letters(const Cube& c) {
    char l[28];
    kelu_cube_letters(&c, l);
    return std::string(l, 28);
}

class LoaderTest : public ProgramFixture {
protected:
    // Stderr is captured even when err is null, which keeps loader messages out of the test
    // output. The return value is the loader's cube count.
    int load_text(const std::string& text, std::string* err = nullptr) {
        std::string path = dir_ / "p.kelu";
        write_text(path, text);
        testing::internal::CaptureStderr();
        int n = load_kelu(path.c_str());
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return n;
    }
};

struct TextCase {
    const char* name;
    std::string text;
    std::string program;  // test notation of the loaded cubes
};

class LoaderTextCases : public LoaderTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(LoaderTextCases, Loads) {
    std::string err;
    int n = load_text(GetParam().text, &err);
    EXPECT_EQ(n, prog_len);
    EXPECT_EQ(describe(program, n), GetParam().program);
    EXPECT_EQ(err, "");
}

// Trits come lowest first, with T as 1, A as -1 and O as 0: AAT is -1 - 3 + 9 = 5, and +-1 is 1 -
// 3 + 9 = 7. A cube closes at its 27th trit or at an earlier U, which leaves the remaining trits
// 0. Instruction numbers sit 364 above the trit value, so T gives 365 and TAT (7) gives 371.
// Surplus end marks add no empty cubes.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoaderTextCases,
    ::testing::Values(TextCase{"IntegerZeroDataCube", std::string(25, 'O') + "TTU", "0"},
                      TextCase{"ShortCubeIsInstruction365", "TU", opcode_name(365)},
                      TextCase{"TwoCubesWithoutEndMark",
                               std::string(24, 'O') + "OTT" + "AAT" + std::string(21, 'O') + "OTT", "0 5"},
                      TextCase{"EndMarkAfterFullCubeIgnored", std::string(25, 'O') + "TTUUU", "0"},
                      TextCase{"AlternativeLettersAndNoise", "+-1" + std::string(21, '0') + "ott|", "7"},
                      TextCase{"CommentsAndCrLf", "; a comment TTTT\r\n" + std::string(25, 'o') + "tt\r\nu\r\n", "0"},
                      TextCase{"UnfinishedLastCubeKept", "TAT", opcode_name(371)},
                      TextCase{"NoTritsNoCubes", "xyz;TTT\n", ""}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// The program array is placed above the loaded libraries when there is room:
// wherever it lands, the stack must still be able to grow to its whole limit
// below its current depth, and the array's last cube must be usable.
TEST_F(LoaderTest, ProgramArrayLeavesTheStackItsLimit) {
    ASSERT_EQ(program_map(), 1);
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &rl), 0);
    int here = 0;
    // The address of a local stands in for the current stack depth.
    const auto sp = reinterpret_cast<uintptr_t>(&here);
    const auto lo = reinterpret_cast<uintptr_t>(program);
    const auto hi = reinterpret_cast<uintptr_t>(program + PROGRAM_MAX);
    // The stack grows down, so an array below it must leave a gap of at least the soft limit: the
    // bytes from the array's end up to here. An unlimited stack has no figure to compare with.
    if (hi <= sp && rl.rlim_cur != RLIM_INFINITY) {
        EXPECT_GE(sp - hi, rl.rlim_cur);
    }
    EXPECT_TRUE(hi <= sp || lo > sp);
    // Writing to the far end shows that the mapping covers the full PROGRAM_MAX cubes; the byte is
    // set back to 0 afterwards.
    program[PROGRAM_MAX - 1].t[0] = 1;
    EXPECT_EQ(program[PROGRAM_MAX - 1].t[0], 1);
    program[PROGRAM_MAX - 1].t[0] = 0;
}

// U ends the cube after one trit, and the byte comparison shows that the other trits and the tags
// are zero, not left over from elsewhere. The decode cache is read straight after the load, with
// no separate precompile step.
TEST_F(LoaderTest, ShortCubeHasExactBytes) {
    ASSERT_EQ(load_text("TU"), 1);
    Cube want{};
    want.t[0] = 1;
    EXPECT_TRUE(same_bytes(program[0], want));
    EXPECT_EQ(precomp[0].opcode, OP_STR_STATS);
}

// The value and a layer of -1 survive the text form, while a type of 2 and the separator kind -2
// both come back as 0.
TEST_F(LoaderTest, LettersRoundTripEveryByteValue) {
    Cube c{};
    int_to_cube(&c, -123456);
    c.layer = -1;
    c.type = 2;  // written as 'O': the text form cannot hold a type of 2
    c.kind = -2;
    ASSERT_EQ(load_text(letters(c)), 1);
    EXPECT_EQ(cube_to_int(&program[0]), -123456);
    EXPECT_EQ(program[0].layer, -1);
    EXPECT_EQ(program[0].type, 0);
    EXPECT_EQ(program[0].kind, 0);
}

// Unlike the text form, the binary form has a code of its own for -2, so the separator must return
// byte for byte.
TEST_F(LoaderTest, KelubReadsCubesAndSeparators) {
    std::vector<Cube> cubes = make_program("7 HALT |");
    std::string err;
    write_text(dir_ / "p.kelub", kelub(0, 3, cubes));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_kelu((dir_ / "p.kelub").c_str()), 3);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bytes(program[i], cubes[i])) << i;
}

struct DamageCase {
    const char* name;
    std::string bytes;
    const char* message;
    int status;
};

class LoaderDamageCases : public LoaderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(LoaderDamageCases, RefusesWithMessage) {
    write_text(dir_ / "p.kelub", GetParam().bytes);
    testing::internal::CaptureStderr();
    // A count of 0 also results from a text without trits, so the cause of a refusal has to be
    // read from kelu_last_status.
    EXPECT_EQ(load_kelu((dir_ / "p.kelub").c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    EXPECT_EQ(kelu_last_status, GetParam().status);
}

// BodyShort promises three cubes but carries 14 body bytes instead of 21, hence 2/3 in the
// message. HeaderShort stops after 6 of the 12 header bytes; its length is explicit because the
// string constructor would otherwise end at the first null. CountBeyondProgramArray has no body at
// all, yet must be reported as too large and not as damaged.
INSTANTIATE_TEST_SUITE_P(Kelub, LoaderDamageCases,
                         ::testing::Values(DamageCase{"BodyShort", kelub(0, 3, make_program("1 2")),
                                                      ".kelub 본문 손상 (cube 2/3)\n", KELU_DAMAGED},
                                           DamageCase{"HeaderShort",
                                                      std::string("\x1b"
                                                                  "CB1\0\0",
                                                                  6),
                                                      ".kelub 헤더 손상 (truncated header)\n", KELU_DAMAGED},
                                           DamageCase{"CountBeyondProgramArray", kelub(0, 144000001u, {}),
                                                      "program too large", KELU_TOO_LARGE}),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

TEST_F(LoaderTest, MissingFile) {
    std::string path = dir_ / "missing.kelu";
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_kelu(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "파일 열기 실패 (cannot open file): " + path + "\n");
    EXPECT_EQ(kelu_last_status, KELU_OPEN_FAILED);
}

// The mode is set by hand before loading. The returned count is the one after filtering: the kept
// cube moves down to index 0 and its layer changes from -1 to 0.
TEST_F(LoaderTest, ThreeLayerFilterOnText) {
    three_layer_mode = 1;
    Cube text = make_cube("T:5");
    Cube a = make_cube("7");
    a.layer = -1;
    std::string err;
    ASSERT_EQ(load_text(letters(text) + letters(a), &err), 1);
    EXPECT_EQ(err, " (3레이어: 1 T/O큐브 제거, 1 A큐브만 로드)");
    EXPECT_EQ(program[0].layer, 0);
    EXPECT_EQ(cube_to_int(&program[0]), 7);
}

// Here the header's flags byte of 1 turns the mode on, as the check of three_layer_mode after the
// load confirms. For a cube of kind -1 the text mark is taken from its last trit, t[23].
TEST_F(LoaderTest, ThreeLayerFlagFromKelubHeaderDropsChainCubes) {
    Cube chain = make_cube("1");
    chain.kind = -1;
    chain.t[23] = 1;  // extension data marked for the text layer
    Cube kept = make_cube("HALT");
    write_text(dir_ / "p.kelub", kelub(1, 2, {chain, kept}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_kelu((dir_ / "p.kelub").c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " (3레이어: 1 T/O큐브 제거, 1 A큐브만 로드)");
    EXPECT_EQ(three_layer_mode, 1);
    EXPECT_EQ(describe(program, 1), "HALT");
}

TEST_F(LoaderTest, WithoutThreeLayerModeTextCubesStay) {
    std::string err;
    ASSERT_EQ(load_text(letters(make_cube("T:5")), &err), 1);
    EXPECT_EQ(program[0].layer, 1);
    EXPECT_EQ(err, "");
}

}  // namespace
