// The assembler's name table against the instruction set, and the seed rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/rng.h"
#include "toolchain/assembler.h"
#include "toolchain/launcher.h"
#include "vm/isa/isa.h"

namespace {

// The first ASM_SAME_NAME_COUNT entries of ASM_NAMES must be those spelled as in the instruction
// set. Further names follow them, so a new entry has to go on the right side of that boundary.
TEST(AsmNames, SameNameMnemonicsMatchTheInstructionSet) {
    ASSERT_EQ(ASM_SAME_NAME_COUNT, 308);
    for (int i = 0; i < ASM_SAME_NAME_COUNT; ++i)
        EXPECT_STREQ(opcode_name(ASM_NAMES[i].opcode), ASM_NAMES[i].name) << ASM_NAMES[i].opcode;
}

TEST(AsmNames, TableShape) {
    EXPECT_EQ(ASM_NAME_COUNT, 342);
    std::set<std::string> names;
    std::set<int> opcodes;
    // A name listed twice with different opcodes fails the lookup check; listed twice with the
    // same opcode, it shows only in the size of the name set.
    for (int i = 0; i < ASM_NAME_COUNT; ++i) {
        names.insert(ASM_NAMES[i].name);
        opcodes.insert(ASM_NAMES[i].opcode);
        EXPECT_EQ(asm_lookup(ASM_NAMES[i].name), ASM_NAMES[i].opcode) << ASM_NAMES[i].name;
    }
    EXPECT_EQ(names.size(), 342u);
    // FILE_WRITE, FILE_EXISTS and FILE_APPEND name 620-622 and NUM_TOSTR names
    // TOSTR (488, named already), so the 342 names cover 320 opcodes.
    EXPECT_EQ(opcodes.size(), 320u);
    EXPECT_EQ(opcodes.count(727), 0u);  // MACRO cannot be written in source
}

struct NameCase {
    const char* name;
    int opcode;
};

// Test names may not contain punctuation such as + or a dot, so these two are spelled out.
std::string name_case_name(const ::testing::TestParamInfo<NameCase>& i) {
    std::string n = i.param.name;
    return n == "+" ? "Plus" : n == "." ? "Dot" : n;
}

class FurtherNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FurtherNames, Assemble) { EXPECT_EQ(asm_lookup(GetParam().name), GetParam().opcode); }

// An opcode of -1 means that the lookup finds nothing; lower-case nop shows that letter case
// counts.
INSTANTIATE_TEST_SUITE_P(Names, FurtherNames,
                         ::testing::Values(NameCase{"FILE_WRITE", 620}, NameCase{"FILE_EXISTS", 621},
                                           NameCase{"FILE_APPEND", 622}, NameCase{"NUM_TOSTR", 488},
                                           NameCase{"STR_MARK", 736}, NameCase{"TRUNC_SQRT", 739}, NameCase{"+", 81},
                                           NameCase{".", 324}, NameCase{"AUD_RATE", 888}, NameCase{"MACRO", -1},
                                           NameCase{"EVAL", -1}, NameCase{"nop", -1}),
                         name_case_name);

// The way back from opcode to name: 488 answers TOSTR, although the assembler accepts NUM_TOSTR
// for it as well.
TEST(FurtherNamesInSet, FileOpcodesCarryTheirNames) {
    EXPECT_STREQ(opcode_name(620), "FILE_WRITE");
    EXPECT_STREQ(opcode_name(621), "FILE_EXISTS");
    EXPECT_STREQ(opcode_name(622), "FILE_APPEND");
    EXPECT_STREQ(opcode_name(488), "TOSTR");
}

struct SeedCase {
    const char* value;
    int taken;
    uint32_t seed;
};

// Names go by position, so kNames must keep the order of the Values list below and grow with it; a
// case without an entry would index past the array.
std::string seed_case_name(const ::testing::TestParamInfo<SeedCase>& i) {
    static const char* const kNames[] = {"Zero", "DigitsThenLetter", "Max", "NoDigits", "Empty", "Unset"};
    return kNames[i.index];
}

class SeedRule : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedRule, FromEnvironmentValue) {
    // A marker value: it must still be there when the variable is empty or unset, since nothing
    // may be written then.
    uint32_t s = 777;
    EXPECT_EQ(seed_from_env(GetParam().value, &s), GetParam().taken);
    EXPECT_EQ(s, GetParam().seed);
}

// A seed of 0 is replaced by 1, and text without digits gives 1 too. Reading stops at the first
// non-digit, so 12x gives 12.
INSTANTIATE_TEST_SUITE_P(Values, SeedRule,
                         ::testing::Values(SeedCase{"0", 1, 1}, SeedCase{"12x", 1, 12},
                                           SeedCase{"4294967295", 1, 4294967295u}, SeedCase{"x", 1, 1},
                                           SeedCase{"", 0, 777}, SeedCase{nullptr, 0, 777}),
                         seed_case_name);

TEST(Seed, ZeroSeedDrawsTheKnownSequence) {
    setenv("VANTEL_SEED", "0", 1);
    uint32_t s = launcher_seed();
    // Removed before any check, so the variable cannot leak into later tests.
    unsetenv("VANTEL_SEED");
    EXPECT_EQ(s, 1u);
    vantel_srand(s);
    EXPECT_EQ(vantel_rand(), 41);
    EXPECT_EQ(vantel_rand(), 18467);
    EXPECT_EQ(vantel_rand(), 6334);
}

// An empty value counts as not given, so both calls go on to the random source; the variable must
// stay set until the second call is done.
TEST(Seed, EmptyValueFallsToNextSource) {
    setenv("VANTEL_SEED", "", 1);
    uint32_t a = launcher_seed();
    uint32_t b = launcher_seed();
    unsetenv("VANTEL_SEED");
    EXPECT_NE(a, 0u);
    // Two draws from the system's random source: equal only by a 2^-32 chance.
    EXPECT_NE(a, b);
}

}  // namespace
