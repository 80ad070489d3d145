// Comparison and three-valued logic opcodes.
#include <random>

#include "tests/support/test_seed.h"
#include "tests/vm/arith/op_rows.h"
#include "vm/arith/arith.h"

namespace {

class CmpOps : public OpTable {};
TEST_P(CmpOps, Row) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Ordering, CmpOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"IntegersEqual", {4, 4, "EQ"}, {"1"}},
                             {"IntegersDiffer", {4, 5, "NEQ"}, {"1"}},
                             {"GreaterPopsRightFirst", {5, 4, "GT"}, {"1"}},
                             {"LessFalse", {5, 4, "LT"}, {"-1"}},
                             {"GreaterOrEqualTie", {4, 4, "GTE"}, {"1"}},
                             {"LessOrEqualFalse", {5, 4, "LTE"}, {"-1"}},
                             {"NegativeLess", {-5, 4, "LT"}, {"1"}},
                             {"EmptyStackComparesZeros", {"EQ"}, {"1"}},
                             // Strings compare by text, not by handle.
                             {"PrefixIsSmaller", {Str("ab"), Str("abc"), "LT"}, {"1"}},
                             {"ByteOrder", {Str("abc"), Str("abd"), "LT"}, {"1"}},
                             {"BytesUnsigned", {Str("\xEA\xB0\x80"), Str("z"), "GT"}, {"1"}},
                             {"TwoHandlesSameText", {Str("ab"), Str("ab"), "EQ"}, {"1"}},
                             {"SameTextNotDifferent", {Str("ab"), Str("ab"), "NEQ"}, {"-1"}},
                             {"LaterHandleLesserText", {Str("b"), Str("a"), "GTE"}, {"1"}},
                             {"StringAgainstIntegerByValue", {Str("a"), 5, "GT"}, {"1"}},
                             // Reals: either float-typed operand makes both real numbers.
                             {"FloatAboveInteger", {Raw(float_cube(1.5)), 1, "GT"}, {"1"}},
                             {"IntegerEqualsWholeFloat", {3, Raw(float_cube(3.0)), "EQ"}, {"1"}},
                             {"FloatBelowInteger", {Raw(float_cube(-0.5)), 0, "LT"}, {"1"}},
                             // The integer path reads 32 bits: 4294967297 reads as 1.
                             {"GreaterReads32Bits", {65536, "DUP", "MUL", "INC", 2, "GT"}, {"-1"}},
                         }),
                         row_name);

INSTANTIATE_TEST_SUITE_P(Logic, CmpOps,
                         testing::ValuesIn(std::vector<OpRow>{
                             {"NotUnknown", {0, "NOT"}, {"0"}},
                             {"NotTrue", {7, "NOT"}, {"-1"}},
                             {"NotFalse", {-3, "NOT"}, {"1"}},
                             {"AndTrueUnknown", {1, 0, "AND"}, {"0"}},
                             {"AndFalseWins", {0, -1, "AND"}, {"-1"}},
                             {"OrFalseUnknown", {-1, 0, "OR"}, {"0"}},
                             {"OrTrueWins", {-1, 1, "OR"}, {"1"}},
                             {"AndOnlySignsCount", {5, 7, "AND"}, {"1"}},
                             // Truth reads trits only: 2.0 has a negative exponent in its top trits.
                             {"FloatTruthFromTopTrits", {Raw(float_cube(2.0)), "NOT"}, {"1"}},
                             {"Constants", {"TRUE", "FALSE", "UNKNOWN"}, {"1", "-1", "0"}},
                             // CMP orders by all 24 trits, beyond the 32-bit reading.
                             {"CmpFullWidth", {65536, "DUP", "MUL", "INC", 2, "CMP"}, {"1"}},
                             {"CmpEqualIgnoresTags", {Raw(cell_cube(9)), 9, "CMP"}, {"0"}},
                             {"CmpLess", {-9, 9, "CMP"}, {"-1"}},
                         }),
                         row_name);

}  // namespace

// The sign of a cube, read a word at a time, against the trit-by-trit walk
// from the top: any byte values, the deciding byte at every place.
TEST(TritSign, MatchesTheWalkFromTheTop) {
    auto walk = [](const Cube& c) {
        for (int i = 23; i >= 0; --i)
            if (c.t[i] != 0) return c.t[i] > 0 ? 1 : -1;
        return 0;
    };
    const TestSeed seed(5);
    std::mt19937 rng(seed.value);
    std::uniform_int_distribution<int> byte(-128, 127), place(0, 24);
    int bad = 0;
    for (int n = 0; n < 100000; ++n) {
        Cube c{};
        const int top = place(rng);  // trits above `top` stay 0; 24 leaves all zero
        for (int i = 0; i < top; ++i) c.t[i] = static_cast<int8_t>(n % 2 ? byte(rng) : byte(rng) % 2);
        c.layer = static_cast<int8_t>(byte(rng));  // tags never count
        c.type = static_cast<int8_t>(byte(rng));
        bad += trit_sign(&c) != walk(c);
    }
    EXPECT_EQ(bad, 0);
}
