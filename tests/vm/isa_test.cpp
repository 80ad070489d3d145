// Opcode numbering, names and the six-trit instruction encoding.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/param_names.h"
#include "vm/isa/isa.h"

namespace {

// Checks the opcode tables in two halves. The encoding tests send an opcode number through
// opcode_to_cube, inspect the trits it wrote and bring the number back with cube_to_opcode, first
// on worked values and then over the whole range below CUBE_OPCODE_LIMIT. The table tests compare
// name lookups with literal strings, then walk OPCODE_TABLE and tally names and families. Their
// expected totals depend on each other, so adding, naming or moving an opcode usually means
// updating several of them together.
struct EncodingCase {
    int32_t op;
    std::array<int, 6> trits;
};

class VmIsaEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(VmIsaEncoding, WritesSixTritsAndZeroesEverythingElse) {
    const EncodingCase& c = GetParam();
    Cube cube;
    std::memset(&cube, 0x55, sizeof cube);  // stale bytes must all be overwritten
    opcode_to_cube(&cube, c.op);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cube.t[i], c.trits[i]) << "trit " << i;
    for (int i = 6; i < 24; ++i) EXPECT_EQ(cube.t[i], 0) << "trit " << i;
    EXPECT_EQ(cube.layer, 0);
    EXPECT_EQ(cube.type, 0);
    EXPECT_EQ(cube.kind, 0);
    EXPECT_EQ(cube_to_opcode(cube.t[0], cube.t[1], cube.t[2], cube.t[3], cube.t[4], cube.t[5]), c.op);
}

// Each trit is a base-3 digit minus one, lowest digit first. Opcode 7 is 1 + 2*3, digits
// 1,2,0,0,0,0, hence trits 0,1,-1,-1,-1,-1. The ends are 0 (all -1) and 728 = 3^6 - 1 (all 1).
INSTANTIATE_TEST_SUITE_P(WorkedEncodings, VmIsaEncoding,
                         ::testing::Values(EncodingCase{0, {-1, -1, -1, -1, -1, -1}},
                                           EncodingCase{1, {0, -1, -1, -1, -1, -1}},
                                           EncodingCase{7, {0, 1, -1, -1, -1, -1}},
                                           EncodingCase{8, {1, 1, -1, -1, -1, -1}},
                                           EncodingCase{364, {0, 0, 0, 0, 0, 0}}, EncodingCase{727, {0, 1, 1, 1, 1, 1}},
                                           EncodingCase{728, {1, 1, 1, 1, 1, 1}}),
                         param_names::by(&EncodingCase::op));

TEST(VmIsa, EveryCubeOpcodeRoundTrips) {
    for (int32_t op = 0; op < CUBE_OPCODE_LIMIT; ++op) {
        Cube c;
        opcode_to_cube(&c, op);
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(c.t[i] >= -1 && c.t[i] <= 1) << op;
        ASSERT_EQ(cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]), op);
    }
}

// The flag picks the lookup function, so the same number can be tested in both languages with
// different results, as 738 is.
struct NameCase {
    bool korean;
    int32_t op;
    const char* expected;
};

class VmIsaNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(VmIsaNames, LooksUpOrGivesUnknown) {
    const NameCase& c = GetParam();
    EXPECT_STREQ(c.korean ? opcode_name_kr(c.op) : opcode_name(c.op), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VmIsaNames,
    ::testing::Values(NameCase{false, 946, "???"}, NameCase{false, -1, "???"}, NameCase{false, 738, "???"},
                      NameCase{true, 946, "???"}, NameCase{true, 738, "절단나눗셈"}, NameCase{true, 4, "복사"},
                      NameCase{true, 259, "복사"}, NameCase{false, 0, "NOP"}, NameCase{false, 945, "POLY_MUL_NTT"},
                      NameCase{true, 729, "???"}, NameCase{false, 586, "BUILD_MORUN"}, NameCase{true, 586, "빌드모룬"},
                      NameCase{false, INT32_MIN, "???"}),
    [](const auto& info) { return (info.param.korean ? "kr" : "en") + param_names::name_of(info.param.op); });

TEST(VmIsaTable, RowsAreInNumberOrder) {
    // Stops at the first mismatch, because one missing or extra row would shift all the rows after
    // it.
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) ASSERT_EQ(OPCODE_TABLE[op].op, op);
}

TEST(VmIsaTable, NameCountsAndSharedNames) {
    std::set<std::string> english;
    int english_count = 0, korean_count = 0;
    std::map<std::string, int> korean_uses;
    std::set<int32_t> nameless;
    for (const OpcodeInfo& row : OPCODE_TABLE) {
        // A missing name is an empty string, not a null pointer, so the first character decides.
        if (row.en[0]) {
            ++english_count;
            english.insert(row.en);
        }
        if (row.kr[0]) {
            ++korean_count;
            ++korean_uses[row.kr];
        }
        if (!row.en[0] && !row.kr[0]) nameless.insert(row.op);
    }
    EXPECT_EQ(english_count, 883);
    EXPECT_EQ(english.size(), 883u) << "English mnemonics must be distinct";
    EXPECT_EQ(korean_count, 935);
    std::set<std::string> shared;
    for (const auto& [name, uses] : korean_uses)
        if (uses > 1) {
            shared.insert(name);
            EXPECT_EQ(uses, 2) << name;
        }
    // Korean names may repeat, but only these three do, each on exactly two rows; 4 and 259 both
    // give "복사", for example.
    EXPECT_EQ(shared, (std::set<std::string>{"복사", "주파수", "확장"}));
    EXPECT_EQ(nameless, (std::set<int32_t>{729, 808, 809, 816, 817, 818, 819, 846, 847, 848, 849}));
    // A number without any name must still have a family, and that family is noop.
    for (int32_t op : nameless) EXPECT_EQ(opcode_family(op), OpFamily::noop) << op;
    EXPECT_STREQ(opcode_name_kr(184), "PWM");
    EXPECT_STREQ(opcode_name_kr(207), "LED");
    EXPECT_STREQ(opcode_name_kr(291), "SHA256");
}

TEST(VmIsaTable, OpcodesWithoutEnglishName) {
    // These 12 numbers and the 40 from 904 to 943 make 52 rows with only a Korean name. With 883
    // English names and 11 nameless rows that gives 946 rows, and 883 + 52 is the Korean count of
    // 935.
    std::set<int32_t> expected{291, 736, 737, 738, 739, 788, 806, 895, 896, 897, 898, 899};
    for (int32_t op = 904; op <= 943; ++op) expected.insert(op);
    std::set<int32_t> found;
    for (const OpcodeInfo& row : OPCODE_TABLE)
        if (!row.en[0] && row.kr[0]) found.insert(row.op);
    EXPECT_EQ(found, expected);
}

// The family index, range by range; a transcription slip moves a number.
TEST(VmIsaTable, FamilyMembership) {
    struct Span {
        OpFamily family;
        int32_t first, last;
    };
    // Both ends are inclusive. The spans are samples with gaps between them, and a family whose
    // numbers are scattered, such as ctrl, takes several entries.
    const Span spans[] = {
        {OpFamily::stack, 0, 26},   {OpFamily::ctrl, 243, 248},  {OpFamily::ctrl, 707, 707}, {OpFamily::exc, 558, 569},
        {OpFamily::dbg, 594, 599},  {OpFamily::arith, 738, 739}, {OpFamily::trit, 712, 719}, {OpFamily::hw, 175, 224},
        {OpFamily::fb, 900, 903},   {OpFamily::sys, 760, 779},   {OpFamily::tls, 780, 787},  {OpFamily::ctp, 720, 728},
        {OpFamily::dom, 790, 799},  {OpFamily::v729, 820, 845},  {OpFamily::q, 904, 943},    {OpFamily::ntt, 944, 945},
        {OpFamily::noop, 740, 749}, {OpFamily::ds, 893, 893},
    };
    for (const Span& s : spans)
        for (int32_t op = s.first; op <= s.last; ++op)
            EXPECT_EQ(opcode_family(op), s.family) << op << " should be " << family_tag(s.family);
    int per_family[FAMILY_COUNT] = {};
    for (const OpcodeInfo& row : OPCODE_TABLE) ++per_family[static_cast<int>(row.family)];
    for (int f = 0; f < FAMILY_COUNT; ++f) EXPECT_GT(per_family[f], 0) << family_tag(static_cast<OpFamily>(f));
    // The 21 are the ten numbers 740 to 749 plus the 11 nameless ones.
    EXPECT_EQ(per_family[static_cast<int>(OpFamily::noop)], 21);
}

}  // namespace
