// Integer and TFloat arithmetic opcodes, run as programs.
#include <cstdint>

#include "core/cube.h"
#include "core/tfloat.h"
#include "tests/vm/arith/op_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

// Dividing this by -1 gives 2147483648, one more than int32_t holds. The CEIL_DIV rows agree with
// (a + b - 1) / b in wrapping 32-bit arithmetic: for kMin and -1 the sum wraps to 2147483646, and
// the quotient is -2147483646.
constexpr int32_t kMin = INT32_MIN;
// Text expected in the report when DIV meets a zero divisor, with an integer or a float dividend.
const char* const kZeroDivision = "원인: 0으로 나누기";

// A cube whose trits are all +1 from trit `from` up (a value far outside 32 bits).
Cube high_trits(int from) {
    // Starting from integer 0 leaves the lower trits zero and the tags those of an integer. Trit i
    // weighs 3^i, so the value is (3^24 - 3^from) / 2. From 20 that is 139471376040; from 0 it is
    // 141214768240, the largest 24-trit value, to which adding 1 wraps round to the most negative
    // one. `from` must not be negative.
    Cube c = int_cube(0);
    for (int i = from; i < 24; ++i) c.t[i] = 1;
    return c;
}

// Every table below is instantiated on this one fixture, so a new row needs no test body of its
// own. A row gives its name, the program, and the expected stack from the bottom up: 8 3 DIVMOD
// leaves 3 and then -1 on top, because 8 = 3 * 3 - 1.
class ArithOps : public OpTable {};
// Integer results are shown by their low 32 bits, after any wrap in 24 trits. For 400000 * 400000
// the product 160000000000 passes 141214768240, so 3^24 = 282429536481 comes off and leaves
// -122429536481, which reads as 2124515103. POW with exponent 100 stops at 2^40 = 1099511627776,
// which wraps to -30206518148 and reads as -141747076.
TEST_P(ArithOps, Row) { expect_row(GetParam()); }

// Division family: balanced remainders, truncating variants, zero divisors.
INSTANTIATE_TEST_SUITE_P(Division, ArithOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"DivRoundsToNearest", {7, 2, "DIV"}, {"3"}},
                             {"ModIsBalanced", {7, 2, "MOD"}, {"1"}},
                             {"DivModPushesQuotientThenRemainder", {8, 3, "DIVMOD"}, {"3", "-1"}},
                             {"DivNearestNotTruncated", {8, 3, "DIV"}, {"3"}},
                             {"TruncDivTruncates", {8, 3, "TRUNC_DIV"}, {"2"}},
                             {"TruncModHasDividendSign", {-8, 3, "TRUNC_MOD"}, {"-2"}},
                             {"TruncModPositive", {8, 3, "TRUNC_MOD"}, {"2"}},
                             {"FloorDivIsBalancedQuotient", {-8, 3, "FLOOR_DIV"}, {"-3"}},
                             {"CeilDivPositive", {7, 2, Op(OP_CEIL_DIV)}, {"4"}},
                             {"CeilDivNotACeilingForNegatives", {-7, 2, Op(OP_CEIL_DIV)}, {"-3"}},
                             {"ExactDivIsQuotient", {9, 4, Op(OP_EXACT_DIV)}, {"2"}},
                             {"DivByZeroReportsAndPushesZero", {5, 0, "DIV"}, {"0"}, kZeroDivision},
                             {"FloatDivByZeroReports", {Raw(float_cube(5.0)), 0, "DIV"}, {"0"}, kZeroDivision},
                             {"ModByZeroPushesNothing", {1, 5, 0, "MOD"}, {"1"}, "", "0으로"},
                             {"DivModByZeroPushesNothing", {1, 5, 0, "DIVMOD"}, {"1"}},
                             {"FloorDivByZeroPushesNothing", {1, 5, 0, "FLOOR_DIV"}, {"1"}},
                             {"CeilDivByZeroPushesNothing", {1, 5, 0, Op(OP_CEIL_DIV)}, {"1"}},
                             {"ExactDivByZeroPushesZero", {5, 0, Op(OP_EXACT_DIV)}, {"0"}, "", "0으로"},
                             {"TruncDivByZeroPushesZero", {5, 0, "TRUNC_DIV"}, {"0"}},
                             {"TruncModByZeroPushesZero", {5, 0, "TRUNC_MOD"}, {"0"}},
                             {"FloatModByZeroPushesZero", {Raw(float_cube(5.0)), Raw(float_cube(0.0)), "MOD"}, {"0"}},
                             {"FloatModIsFmod", {Raw(float_cube(7.5)), 2, "MOD"}, {"1.5f"}},
                             // The one quotient that does not fit 32 bits never traps.
                             {"TruncDivMinByMinusOne", {kMin, -1, "TRUNC_DIV"}, {"-2147483648"}},
                             {"TruncModMinByMinusOne", {kMin, -1, "TRUNC_MOD"}, {"0"}},
                             {"CeilDivQuotientThatDoesNotFit", {-2147483646, -1, Op(OP_CEIL_DIV)}, {"-2147483648"}},
                             {"CeilDivSumWraps", {kMin, -1, Op(OP_CEIL_DIV)}, {"-2147483646"}},
                         }),
                         row_name);

// Products: the overflow warning, powers, factorials.
INSTANTIATE_TEST_SUITE_P(
    Products, ArithOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"MulPastTritRangeWarnsAndWraps",
         {400000, 400000, "MUL"},
         {"2124515103"},
         "[경고] 정수 곱셈 오버플로: 400000 * 400000 가 ±141214768240 범위를 넘어 결과가 손상됩니다(자연 래핑)\n"},
        {"MulInsideRangeIsSilent", {20000, 20000, "MUL"}, {"400000000"}, "", "[경고]"},
        {"MulNegativeWarns", {-400000, 400000, "MUL"}, {"-2124515103"}, "-400000 * 400000"},
        {"MulPastInt32ButInsideTrits", {65536, 65536, "MUL", 2, "CMP"}, {"1"}, "", "[경고]"},
        {"PowZeroExponent", {2, 0, "POW"}, {"1"}},
        {"PowNegativeExponent", {2, -3, "POW"}, {"1"}},
        {"PowStopsAtForty", {2, 100, "POW"}, {"-141747076"}},
        {"PowSmall", {3, 4, "POW"}, {"81"}},
        {"PowFloat", {Raw(float_cube(2.0)), 3, "POW"}, {"8f"}},
        {"FactStopsAtTwenty", {25, "FACT"}, {"-1766867535"}},
        {"FactTwenty", {20, "FACT"}, {"-1766867535"}},
        {"FactSmall", {5, "FACT"}, {"120"}},
        {"FactZero", {0, "FACT"}, {"1"}},
        {"FactNegative", {-5, "FACT"}, {"1"}},
    }),
    row_name);

// Number theory, signs and order.
INSTANTIATE_TEST_SUITE_P(
    NumberTheory, ArithOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"PrimeTwo", {2, "IS_PRIME"}, {"1"}},
        {"PrimeThree", {3, "IS_PRIME"}, {"1"}},
        {"PrimeLarge", {2147483647, "IS_PRIME"}, {"1"}},
        {"NotPrimeOne", {1, "IS_PRIME"}, {"-1"}},
        {"NotPrimeZero", {0, "IS_PRIME"}, {"-1"}},
        {"NotPrimeNegative", {-7, "IS_PRIME"}, {"-1"}},
        {"NotPrimeFour", {4, "IS_PRIME"}, {"-1"}},
        {"NotPrimeSquare", {49, "IS_PRIME"}, {"-1"}},
        // Above 375785^2 the wrapped 24-trit square used to run for hours.
        {"PrimeNearTopIsPrompt", {375785, "DUP", "MUL", 401866, "ADD", "IS_PRIME"}, {"1"}},
        {"GcdOfZeros", {0, 0, "GCD"}, {"0"}},
        {"GcdNegatives", {-12, 18, "GCD"}, {"6"}},
        {"GcdWithZero", {-7, 0, "GCD"}, {"7"}},
        // Both operands read 0 in 32 bits: Euclid must still end.
        {"GcdOfValuesThatWrapToZero", {65536, "DUP", "MUL", "DUP", 2, "MUL", "GCD", 2, "CMP"}, {"1"}},
        {"LcmWithZero", {0, 5, "LCM"}, {"0"}},
        {"LcmOfZeros", {0, 0, "LCM"}, {"0"}},
        {"Lcm", {4, -6, "LCM"}, {"12"}},
        {"SignNegative", {-5, "SIGN"}, {"-1"}},
        {"SignZero", {0, "SIGN"}, {"0"}},
        {"SignBeyond32Bits", {Raw(high_trits(20)), "SIGN"}, {"1"}},
        {"MinByFullWidth", {Raw(high_trits(20)), 5, "MIN"}, {"5"}},
        {"MaxByFullWidth", {Raw(high_trits(20)), 5, "MAX", 5, "CMP"}, {"1"}},
        {"MinTieKeepsLowerCube", {7, Raw(cell_cube(7)), "MIN"}, {"7"}},
        {"NegKeepsCellTag", {Raw(cell_cube(7)), "NEG"}, {"-7:cell"}},
        {"FibZero", {0, "FIB"}, {"0"}},
        {"FibNegative", {-3, "FIB"}, {"0"}},
        {"FibTen", {10, "FIB"}, {"55"}},
    }),
    row_name);

// The named variants wrap in 24 trits.
INSTANTIATE_TEST_SUITE_P(Variants, ArithOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"SaddWraps", {Raw(high_trits(0)), 1, Op(OP_SADD), 0, "CMP"}, {"-1"}},
                             {"SsubNegatesAndAdds", {5, 7, Op(OP_SSUB)}, {"-2"}},
                             {"SmulMultiplies", {-6, 7, Op(OP_SMUL)}, {"-42"}},
                             {"AddovPushesZeroFlag", {2, 3, Op(OP_ADDOV)}, {"5", "0"}},
                             {"MulovPushesZeroFlag", {2, 3, Op(OP_MULOV)}, {"6", "0"}},
                             {"WrapAdd", {2, 3, Op(OP_WRAP_ADD)}, {"5"}},
                             {"WrapMul", {2, 3, Op(OP_WRAP_MUL)}, {"6"}},
                             {"WideMulSmall", {6, 7, Op(OP_WIDE_MUL)}, {"0", "42"}},
                             {"WideMulWithOneValueEmptiesStack", {6, Op(OP_WIDE_MUL)}, {}},
                             {"TritAddAndMul", {2, 3, "TRIT_ADD", 4, "TRIT_MUL"}, {"20"}},
                         }),
                         row_name);

// ADD and SUB over strings and TFloats.
INSTANTIATE_TEST_SUITE_P(
    Mixed, ArithOps,
    testing::ValuesIn(std::vector<OpRow>{
        {"IntegerThenString", {5, Str("x"), "ADD"}, {"'5x'"}},
        {"StringThenInteger", {Str("x"), -5, "ADD"}, {"'x-5'"}},
        {"TwoStrings", {Str("ab"), Str("cd"), "ADD"}, {"'abcd'"}},
        {"WholeFloatWritesInteger", {Raw(float_cube(3.0)), Str("x"), "ADD"}, {"'3x'"}},
        {"ThirdWritesSixDigits", {Raw(float_cube(1.0 / 3.0)), Str("x"), "ADD"}, {"'0.333333x'"}},
        {"HugeFloatWritesG", {Raw(float_cube(1e20)), Str("x"), "ADD"}, {"'1e+20x'"}},
        {"IntegerPlusFloat", {2, Raw(float_cube(0.5)), "ADD"}, {"2.5f"}},
        {"FloatMinusInteger", {Raw(float_cube(2.5)), 1, "SUB"}, {"1.5f"}},
        {"IntegerMinusFloat", {1, Raw(float_cube(2.5)), "SUB"}, {"-1.5f"}},
        {"FloatTimesInteger", {Raw(float_cube(1.5)), 4, "MUL"}, {"6f"}},
        {"ThreeOverTwo", {3, "TOFLT", 2, "DIV"}, {"1.5f"}},
        {"ThreeOverTwoPrints", {3, "TOFLT", 2, "DIV", "TOSTR"}, {"'1.5'"}},
        {"ThreeOverTwoAboveOne", {3, "TOFLT", 2, "DIV", 1, "GT"}, {"1"}},
        // An integer past the 18-trit mantissa joins a float rounded, not cut.
        {"LargeIntegerPromotedWhole", {300000000, Raw(float_cube(0.0)), "ADD", 300000000, "EQ"}, {"1"}},
        {"SubOfIntegersWarnsOnCellOperand", {Raw(cell_cube(9)), 2, "SUB"}, {"7"}, "SUB 좌항"},
    }),
    row_name);

// The result of a float path carries TFloat tags; a layer byte of -1 makes an
// integer-typed cube a float operand.
TEST(ArithFloatPaths, IntegerPlusFloatIsTypedFloat) {
    const ProgramResult r = run_program({{2, Raw(float_cube(0.5)), "ADD"}});
    // The stack is indexed next, so a wrong depth has to end the test here.
    ASSERT_EQ(r.stack.size(), 1u);
    // Type 2 is the TFloat tag; plain integers carry 1.
    EXPECT_EQ(r.stack[0].type, 2);
    // One half has no finite ternary expansion, so 2.5 is only approximated. With an 18-trit
    // mantissa one step near 2.5 is 3^-16, about 2.3e-8, which the tolerance covers.
    EXPECT_NEAR(tfloat_to_double(&r.stack[0]), 2.5, 1e-7);
}

TEST(ArithFloatPaths, LayerMinusOneIsAddedAsFloat) {
    Cube marked = int_cube(5);  // mantissa 5, exponent 0: the value 5
    // Only the tag changes, not the trits. The integer and float readings agree on 5 because it
    // fits in the low 18 trits and leaves the six exponent trits zero.
    marked.layer = -1;
    // The type must still say integer, or the test would no longer show that the layer alone
    // selects the float path.
    ASSERT_EQ(marked.type, 1);
    const ProgramResult r = run_program({{Raw(marked), 1, "ADD"}});
    ASSERT_EQ(r.stack.size(), 1u);
    // The tag is the telling check: integer addition would also give 6, but with type 1.
    EXPECT_EQ(r.stack[0].type, 2);
    EXPECT_NEAR(tfloat_to_double(&r.stack[0]), 6.0, 1e-7);
}

TEST(ArithStrings, ConcatenationLeavesOperandsAndMakesNewString) {
    // The stack goes from 'x' 'x' through 'x' 'x' 5 to 'x' 5 'x' after SWAP, so ADD joins 5 and
    // the copy while the first handle stays below as a witness.
    const ProgramResult r = run_program({{Str("x"), "DUP", 5, "SWAP", "ADD"}});
    EXPECT_EQ(r.shown, (std::vector<std::string>{"'x'", "'5x'"}));
    // For strings the integer reading is the handle. The two must differ, since a result written
    // into the operand's own string would change the lower entry as well.
    EXPECT_NE(r.ints()[0], r.ints()[1]);
}

// FIB by fast doubling gives what n steps of 24-trit additions give.
TEST(ArithFib, MatchesStepwiseTritAdditions) {
    // F(55) = 139583862445 is the last Fibonacci number within 24 trits, so 57 and the larger
    // counts check wrapped results, while 1, 2 and 3 check the start of the sequence.
    for (int32_t n : {1, 2, 3, 57, 58, 100, 1000, 12345}) {
        // Before step i, x holds F(i) and y holds F(i + 1), both wrapped to 24 trits. For n = 3
        // the pair goes (0, 1), (1, 1), (1, 2), (2, 3), and x ends as 2. The sum goes to s first
        // because both old values are still needed when the pair moves on.
        Cube x = int_cube(0), y = int_cube(1), s;
        for (int32_t i = 0; i < n; ++i) {
            cube_add(&s, &x, &y);
            x = y;
            y = s;
        }
        const ProgramResult r = run_program({{n, "FIB"}});
        ASSERT_EQ(r.stack.size(), 1u) << n;
        // Compared trit by trit because a 32-bit reading would miss an error that is a multiple of
        // 2^32.
        for (int t = 0; t < 24; ++t) ASSERT_EQ(r.stack[0].t[t], x.t[t]) << "n " << n << " trit " << t;
        EXPECT_EQ(r.stack[0].type, 1);
    }
}

// The first operand is built on the stack because 3^20 = 3486784401 does not fit int32_t, though
// it fits 24 trits. An opcode that read its operands as 32 bits would see -808182895 and fail
// here.
TEST(ArithWideMul, ExactProductInTwoCubes) {
    // 3^20 * 3^10 = 3^30: low cube 0, high cube 3^6.
    const ProgramResult r = run_program({{59049, "DUP", "MUL", 59049, Op(OP_WIDE_MUL)}});
    // Both halves must be present before either is read.
    ASSERT_EQ(r.stack.size(), 2u);
    // The low half lies on top and the high half below it, so the product is stack[0] * 3^24 +
    // stack[1]. Here that is 729 * 3^24 + 0 = 3^30.
    EXPECT_EQ(cube_to_int(&r.stack[1]), 0);
    EXPECT_EQ(cube_to_int(&r.stack[0]), 729);
}

}  // namespace
