// Type, cast and hardware-description opcodes.
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/memory.h"
#include "core/tfloat.h"
#include "tests/vm/arith/op_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

// The value 3^23 = 94143178827 fits in 24 trits but not in 32 bits, so the trit is set by hand
// rather than passed as an integer.
Cube top_trit_only() {
    Cube c = int_cube(0);
    c.t[23] = 1;
    return c;
}

// Suite type for the TypeBytes and Casts tables. Tests that need cells, the clock or a locale are
// written out separately below, since a row can only check the stack and standard error.
class TypeOps : public OpTable {};
TEST_P(TypeOps, Row) { expect_row(GetParam()); }

// Type numbers seen here are -1 for a cell, 0 for a string, 1 for an integer and 2 for a float.
// GENERIC keeps the low byte of its type operand, so 257 becomes 1. CONSTRAINT raises to the low
// bound and then lowers to the high one, so with crossed bounds 20 and 10 the value 15 ends at 10.
// UNIFY lets 0 match anything and gives -1 on conflict. HDL_GENFOR counts steps: 0, 3, 6, 9 makes
// 4, a zero step or wrong direction makes 0, and the whole-range row must not wrap while counting.
INSTANTIATE_TEST_SUITE_P(
    TypeBytes, TypeOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"GenericSetsType", {5, -1, Op(OP_GENERIC)}, {"5:cell"}},
        {"GenericTakesLowByte", {5, 257, Op(OP_GENERIC), Op(OP_TYPEOF)}, {"1"}},
        {"CoerceSetsType", {5, -1, Op(OP_COERCE), Op(OP_TYPEOF)}, {"-1"}},
        {"TypeVar", {Op(OP_TYPEVAR)}, {"0"}},
        {"ConstraintRaisesToLow", {5, 10, 20, Op(OP_CONSTRAINT)}, {"10"}},
        {"ConstraintLowersToHigh", {25, 10, 20, Op(OP_CONSTRAINT)}, {"20"}},
        {"ConstraintCrossedGivesHigh", {15, 20, 10, Op(OP_CONSTRAINT)}, {"10"}},
        {"InstanceOfCell", {Raw(cell_cube(3)), -1, Op(OP_INSTANCE_OF)}, {"1"}},
        {"InstanceOfMismatch", {7, 0, Op(OP_INSTANCE_OF)}, {"-1"}},
        {"NewTypeMarksLayer", {Raw(cell_cube(3)), Op(OP_NEWTYPE), 1, "ADD"}, {"4f"}},
        {"CastCheckSameType", {5, 1, Op(OP_CAST_CHECK)}, {"1"}},
        {"CastCheckIntegerAsString", {5, 0, Op(OP_CAST_CHECK)}, {"1"}},
        {"CastCheckStringAsInteger", {Raw(Cube{}), 1, Op(OP_CAST_CHECK)}, {"-1"}},
        {"CastCheckOther", {5, 2, Op(OP_CAST_CHECK)}, {"0"}},
        {"TypeEqByValue", {Raw(cell_cube(4)), 4, Op(OP_TYPE_EQ)}, {"1"}},
        {"TypeEqDifferent", {4, 5, Op(OP_TYPE_EQ)}, {"-1"}},
        {"TypeOfFloat", {Raw(float_cube(1.0)), Op(OP_TYPEOF)}, {"2"}},
        {"NarrowPushesValueAndVerdict", {Raw(cell_cube(5)), -1, Op(OP_NARROW)}, {"5:cell", "1"}},
        {"NarrowMismatch", {5, 2, Op(OP_NARROW)}, {"5", "-1"}},
        {"WidenDropsTop", {5, 6, Op(OP_WIDEN)}, {"5"}},
        {"UnifyWithZeroLeft", {0, 4, Op(OP_UNIFY)}, {"4"}},
        {"UnifyWithZeroRight", {4, 0, Op(OP_UNIFY)}, {"4"}},
        {"UnifyEqual", {4, 4, Op(OP_UNIFY)}, {"4"}},
        {"UnifyConflict", {4, 5, Op(OP_UNIFY)}, {"-1"}},
        {"SubtypeEqual", {3, 3, Op(OP_SUBTYPE)}, {"1"}},
        {"TcInstAdds", {2, 3, Op(OP_TC_INST)}, {"5"}},
        {"HktWraps", {2147483647, 1, Op(OP_HKT)}, {"-2147483648"}},
        {"GenForUp", {0, 10, 3, 99, Op(OP_HDL_GENFOR)}, {"4"}},
        {"GenForDown", {10, 0, -3, 99, Op(OP_HDL_GENFOR)}, {"4"}},
        {"GenForWrongWay", {0, 10, -3, 99, Op(OP_HDL_GENFOR)}, {"0"}},
        {"GenForZeroStep", {0, 10, 0, 99, Op(OP_HDL_GENFOR)}, {"0"}},
        {"GenForWholeRange", {-2147483647 - 1, 2147483647, 2147483647, 99, Op(OP_HDL_GENFOR)}, {"3"}},
        {"CasexZeroPatternMatchesAll", {5, Raw(Cube{}), Op(OP_HDL_CASEX)}, {"1"}},
        {"CasexEqual", {5, 5, Op(OP_HDL_CASEX)}, {"1"}},
        {"CasexTritDiffers", {4, 5, Op(OP_HDL_CASEX)}, {"-1"}},
        {"CasexTagDiffers", {Raw(cell_cube(1)), 1, Op(OP_HDL_CASEX)}, {"-1"}},
        {"SystaskTwo", {2, Op(OP_HDL_SYSTASK)}, {"1"}},
        {"SystaskOther", {5, Op(OP_HDL_SYSTASK)}, {"0"}},
    }),
    row_name);

// TOTRIT writes T for 1, O for 0 and A for -1, highest trit first: 5 = 9 - 3 - 1 is TAA. TOINT
// clamps to 32 bits, with 2147483647 and 2147483648 on either side of the limit, stops at the
// first character that does not fit, and gives a float once it meets a decimal point. CAST has its
// own codes: 2 means string there, though TYPEOF uses 2 for float. TYPE judges a number by range,
// with 9999 a number and 10000 an array, unless it is a live string handle. Squaring 59049 gives
// 3^20, already beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(Casts, TypeOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"TotritFive", {5, "TOTRIT"}, {"'TAA'"}},
                             {"TotritMinusFive", {-5, "TOTRIT"}, {"'ATT'"}},
                             {"TotritZero", {0, "TOTRIT"}, {"'O'"}},
                             {"TotritThirteen", {13, "TOTRIT"}, {"'TTT'"}},
                             {"TotritMin", {-2147483647 - 1, "TOTRIT"}, {"'ATOTTOTOOOTTAAATATAAT'"}},
                             {"TostrHalf", {Raw(float_cube(2.5)), "TOSTR"}, {"'2.5'"}},
                             {"TostrWhole", {Raw(float_cube(3.0)), "TOSTR"}, {"'3'"}},
                             {"TostrHuge", {Raw(float_cube(1e20)), "TOSTR"}, {"'1e+20'"}},
                             {"TostrInteger", {-12, "TOSTR"}, {"'-12'"}},
                             {"TostrStringUnchanged", {Str("q"), "TOSTR"}, {"'q'"}},
                             {"ToIntClampsHigh", {Str("99999999999"), "TOINT"}, {"2147483647"}},
                             {"ToIntClampsLow", {Str("-99999999999"), "TOINT"}, {"-2147483648"}},
                             {"ToIntLeadingDigits", {Str("42abc"), "TOINT"}, {"42"}},
                             {"ToIntNoDigits", {Str("abc"), "TOINT"}, {"0"}},
                             {"ToIntDecimalIsFloat", {Str("2.5"), "TOINT"}, {"2.5f"}},
                             {"ToIntNineDigits", {Str("987654321"), "TOINT"}, {"987654321"}},
                             {"ToIntNegativeNineDigits", {Str("-987654321"), "TOINT"}, {"-987654321"}},
                             {"ToIntTenDigits", {Str("2147483647"), "TOINT"}, {"2147483647"}},
                             {"ToIntTenDigitsClamped", {Str("2147483648"), "TOINT"}, {"2147483647"}},
                             {"ToIntLeadingZeros", {Str("-007"), "TOINT"}, {"-7"}},
                             {"ToIntMinusAlone", {Str("-"), "TOINT"}, {"0"}},
                             {"ToIntMinusZero", {Str("-0"), "TOINT"}, {"0"}},
                             {"ToIntPlusSign", {Str("+5"), "TOINT"}, {"5"}},
                             {"ToIntLeadingSpace", {Str(" 7"), "TOINT"}, {"7"}},
                             {"ToIntDigitsThenSpace", {Str("12 3"), "TOINT"}, {"12"}},
                             {"ToIntPointAfterDigits", {Str("12."), "TOINT"}, {"12f"}},
                             {"ToIntEmptyText", {Str(""), "TOINT"}, {"0"}},
                             {"ToIntRetypesCell", {Raw(cell_cube(7)), "TOINT"}, {"7"}},
                             {"CastToString", {-7, 2, Op(OP_CAST)}, {"'-7'"}},
                             {"CastToInteger", {Raw(cell_cube(5)), 1, Op(OP_CAST)}, {"5"}},
                             {"CastOtherUnchanged", {Raw(cell_cube(5)), 9, Op(OP_CAST)}, {"5:cell"}},
                             {"ToFltSmall", {3, "TOFLT"}, {"3f"}},
                             {"ToFltKeepsTop18Trits", {59049, "DUP", "MUL", "TOFLT", "TOSTR"}, {"'3.48678e+09'"}},
                             {"ToFltTopTritSet", {Raw(top_trit_only()), "TOFLT", "TOSTR"}, {"'9.41432e+10'"}},
                             {"ToFltLeavesFloat", {Raw(float_cube(0.25)), "TOFLT"}, {"0.25f"}},
                             {"ToFltOnEmptyStack", {"TOFLT"}, {}},
                             {"TypeNumber", {42, "TYPE"}, {"'number'"}},
                             {"TypeNegativeNumber", {-5, "TYPE"}, {"'number'"}},
                             {"TypeBelowArrays", {9999, "TYPE"}, {"'number'"}},
                             {"TypeArray", {20000, "TYPE"}, {"'array'"}},
                             {"TypeArrayAtStart", {10000, "TYPE"}, {"'array'"}},
                             {"TypeAboveLiveStrings", {2147483647, "TYPE"}, {"'array'"}},
                             {"TypeString", {Str("s"), "TYPE"}, {"'string'"}},
                         }),
                         row_name);

// The hardware-description opcodes read and write cells.
TEST(TypeCells, ForceDefparamAndClassWrite) {
    // Each opcode leaves one result: HDL_FORCE and HDL_DEFPARAM push 1, and SV_CLASS pushes the
    // address it wrote. The last HDL_FORCE pushes 1 too, although address -1 is outside memory.
    ProgramSpec spec({100, 77, Op(OP_HDL_FORCE),                   // HDL_FORCE: cell 100 = 77
                      200, 5, 9, Op(OP_HDL_DEFPARAM),              // HDL_DEFPARAM: cell 205 = 9
                      300, Raw(float_cube(2.0)), Op(OP_SV_CLASS),  // SV_CLASS: cell 300 = integer of trits
                      -1, 5, Op(OP_HDL_FORCE)});                   // outside memory: nothing written
    spec.read_cells = {100, 205, 300};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1", "1", "300", "1"}));
    ASSERT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 77);
    EXPECT_EQ(cube_to_int(&r.cells[1]), 9);
    EXPECT_EQ(r.cells[2].type, 1);
    const Cube two = float_cube(2.0);
    // The cell holds the float's trits read as one integer, mantissa and exponent together, so the
    // expected value is computed the same way and is not simply 2.
    EXPECT_EQ(cube_to_int(&r.cells[2]), cube_to_int(&two));
}

TEST(TypeCells, InoutAndTypeFamilyRead) {
    ProgramSpec spec({100, Op(OP_HDL_INOUT), 90, 10, Op(OP_TYPE_FAM),       // TYPE_FAM: cell 100
                      -5, Op(OP_HDL_INOUT),                                 // outside: 0
                      -2147483647 - 1, -2147483647 - 1, Op(OP_TYPE_FAM)});  // sum formed in 64 bits: outside
    // Cell 0 is a trap for the last TYPE_FAM: its operands add up to -4294967296, which would wrap
    // to 0 in 32 bits and read 55 instead of giving 0. The tagged cell at 100 shows that a read
    // keeps the cell tag.
    spec.cells = {{100, cell_cube(42)}, {0, 55}};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, (std::vector<std::string>{"42:cell", "42:cell", "0", "0"}));
}

TEST(TypeCells, SystaskThreeIsCalendarTime) {
    // Taken before the run so that it is a lower bound for the time the opcode reports.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const ProgramResult r = run_program({{3, Op(OP_HDL_SYSTASK)}});
    ASSERT_EQ(r.stack.size(), 1u);
    // The result carries only 32 bits of the time. Reading it as unsigned keeps times past
    // 2147483647 from turning negative, and the bounds below are cut the same way.
    const int64_t now = static_cast<uint32_t>(cube_to_int(&r.stack[0]));
    EXPECT_GE(now, static_cast<int64_t>(static_cast<uint32_t>(before)));
    // The minute of slack allows for a slow run, so the test does not depend on speed.
    EXPECT_LE(now, static_cast<int64_t>(static_cast<uint32_t>(before)) + 60);
}

// A comma-decimal locale built for the test (localedef into a temporary
// LOCPATH), so the check does not depend on what the machine has installed.
class CommaLocale : public testing::Test {
protected:
    // The steps depend on each other: make the directory, compile the locale into it, point
    // LOCPATH there, and only then load it. A failed step skips the test instead of failing it,
    // since the machine may lack the tools. TearDown still runs after a skip and so has to cope
    // with a partly finished setup.
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char dir[] = "/tmp/vm_arith_locale_XXXXXX";
        if (mkdtemp(dir) == nullptr) GTEST_SKIP() << "no temporary directory";
        // Stored as soon as the directory exists, so TearDown removes it even when a later step
        // skips.
        dir_ = dir;
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
        // Set before setlocale, which looks up the locale files through this variable.
        setenv("LOCPATH", dir_.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not loadable";
        char probe[16];
        // printf formatting follows LC_NUMERIC, so this shows which decimal sign the process now
        // uses.
        std::snprintf(probe, sizeof probe, "%g", 2.5);
        ASSERT_STREQ(probe, "2,5");  // the locale really writes commas
    }
    void TearDown() override {
        // The locale and LOCPATH belong to the whole process, so both are reset or later tests
        // would format numbers with commas.
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        // The name stays empty when mkdtemp failed, and then there is nothing to delete.
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Path of the temporary locale directory, or empty if none was made; the fixture owns it and
    // deletes it in TearDown.
    std::string dir_;
};

// Runs decimal text both ways under the comma locale. The text 2.5 becomes a float and is
// duplicated, one copy turns back into text, and SWAP brings the other copy to the top, where ADD
// joins it with x. That covers both TOSTR and the number formatting inside ADD. A reader that
// followed the locale would stop at the point and turn 7.25 into 7.
TEST_F(CommaLocale, DecimalsAreReadAndWrittenWithAPoint) {
    const ProgramResult r =
        run_program({{Str("2.5"), "TOINT", "DUP", "TOSTR", "SWAP", Str("x"), "ADD", Str("7.25"), "TOINT"}});
    // The run is over, so the point comes back before the checks, and failure messages print
    // numbers in the usual form.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(r.stack.size(), 3u);
    EXPECT_EQ(r.stack[2].type, 2);
    // Compared with a tolerance because a quarter has no finite expansion in base 3, so the
    // 18-trit mantissa holds 7.25 only approximately.
    EXPECT_NEAR(tfloat_to_double(&r.stack[2]), 7.25, 1e-6);
    EXPECT_EQ(r.shown[0], "'2.5'");
    EXPECT_EQ(r.shown[1], "'2.5x'");
}

}  // namespace
