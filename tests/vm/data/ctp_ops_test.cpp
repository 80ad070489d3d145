// Trit packing, opcode cubes, Hangul codes, slot values, UTF-8 of a code
// point, symbol hashes, proxy records and annotations as programs.
#include <string>

#include "tests/vm/data/data_rows.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"

namespace {

std::string s(int32_t v) { return std::to_string(v); }

// Every trit is set to its lowest value, the one cube whose packed form is 0 when each trit counts
// as t + 1 in base 3.
Cube all_minus_one() {
    Cube c = int_cube(0);
    for (int8_t& t : c.t) t = -1;
    return c;
}

// A subclass of its own gives these rows their own suite name, while the checking stays in
// expect_data_row.
class VmDataCtp : public DataOps {};
TEST_P(VmDataCtp, Row) { expect_data_row(GetParam()); }

// Packing adds (t + 1) * 3^i over 24 trits and wraps to 32 bits: integer 0 gives (3^24 - 1) / 2 =
// 141214768240, which wraps to -519152528, and 1 gives one more. SLOT81 takes the non-negative
// remainder by 81 and subtracts 40: -100 leaves 62, so 22. SYMBOL multiplies by 31 and adds each
// signed byte: 97 * 31 + 98 = 3105. For UTF-8, -191 keeps its low byte 65, 'A'. STACK_NEW after
// JS_PROXY reveals the next free heap address, here two cells lower.
INSTANTIATE_TEST_SUITE_P(
    Packing, VmDataCtp,
    testing::ValuesIn(std::vector<DataRow>{
        {"PackZero", {0, "CTP_PACK"}, {"-519152528"}},
        {"PackAllMinusOne", {Raw(all_minus_one()), "CTP_PACK"}, {"0"}},
        {"PackOne", {1, "CTP_PACK"}, {"-519152527"}},
        {"UnpackMakesAnInteger", {Raw(cell_cube(5)), "CTP_UNPACK"}, {"5"}},
        {"IsaEncodePastTheCubeOpcodes", {729, "ISA_ENCODE"}, {"-1"}},
        {"IsaEncodeNegative", {-1, "ISA_ENCODE"}, {"-1"}},
        {"Slot81Forty", {40, "SLOT81"}, {"0"}},
        {"Slot81Zero", {0, "SLOT81"}, {"-40"}},
        {"Slot81Wraps", {81, "SLOT81"}, {"-40"}},
        {"Slot81Negative", {-100, "SLOT81"}, {"22"}},
        {"HangulRoundTripFirst", {0xAC00, "HANGUL_ENC", "HANGUL_DEC"}, {s(0xAC00)}},
        {"HangulRoundTripWithFinal", {0xD55C, "HANGUL_ENC", "HANGUL_DEC"}, {s(0xD55C)}},
        {"HangulRoundTripLast", {0xD7A3, "HANGUL_ENC", "HANGUL_DEC"}, {s(0xD7A3)}},
        {"HangulEncodeNonSyllable", {65, "HANGUL_ENC"}, {"-1"}},
        {"HangulDecodeNoInitial", {0, "HANGUL_DEC"}, {"-1"}},
        {"Utf8ThreeBytes", {0xD55C, "HANGUL_UTF8"}, {"'\xED\x95\x9C'"}},
        {"Utf8PastUnicodeIsEmpty", {0x110000, "HANGUL_UTF8"}, {"''"}},
        {"Utf8ZeroIsOneNul", {0, "HANGUL_UTF8", "LEN"}, {"1"}},
        {"Utf8NegativeKeepsLowBits", {-191, "HANGUL_UTF8"}, {"'A'"}},
        {"Utf8FourBytes", {0x1F600, "HANGUL_UTF8", "LEN"}, {"4"}},
        {"SymbolTwoLetters", {Str("ab"), "SYMBOL"}, {"3105"}},
        {"SymbolSignedBytes", {Str("\xC3"), "SYMBOL"}, {"-61"}},
        {"SymbolEmpty", {Str(""), "SYMBOL"}, {"0"}},
        {"SymbolNonString", {5, "SYMBOL"}, {"-1"}},
        {"ProxyRecord", {1, 2, "JS_PROXY", "STACK_NEW"}, {s(kHeap), s(kHeap - 2)}, {}, {{kHeap, 1}, {kHeap - 1, 2}}},
        // Zero hashes to 364; the cell's trits above the sixth stay.
        {"AnnotationStampsTheLowTrits",
         {kBase, 0, "ANNOTATION"},
         {"1"},
         {CellPreset(kBase, 729 * 5 + 100)},
         {{kBase, 729 * 5 + 364}}},
        {"AnnotationOutsideMemory", {144000000, 0, "ANNOTATION"}, {"1"}},
    }),
    data_row_name);

// The two cubes are compared byte by byte over their whole size, so the tags have to match as well
// as the trits. An integer cube with the same trits would not pass.
TEST(VmDataCtpCubes, IsaEncodeGivesTheInstructionCube) {
    const ProgramResult r = run_program(std::vector<ProgItem>{1, "ISA_ENCODE"});
    ASSERT_EQ(r.stack.size(), 1u);
    Cube expected;
    opcode_to_cube(&expected, OP_HALT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.stack[0]), sizeof(Cube)),
              std::string(reinterpret_cast<const char*>(&expected), sizeof(Cube)));
}

// The round-trip rows cannot see how the code is stored, so this looks at the cube itself: kind is
// 1, and trits 12 to 23 stay zero, leaving the code to the first twelve.
TEST(VmDataCtpCubes, HangulCodeCarriesItsTags) {
    const ProgramResult r = run_program(std::vector<ProgItem>{0xAC00, "HANGUL_ENC"});
    ASSERT_EQ(r.stack.size(), 1u);
    const Cube& c = r.stack[0];
    EXPECT_EQ(c.layer, 0);
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.kind, 1);
    for (int i = 12; i < 24; ++i) EXPECT_EQ(c.t[i], 0) << i;
}

}  // namespace
