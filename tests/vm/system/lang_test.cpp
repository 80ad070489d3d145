// Objects, modifiers, assertions and algebraic records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vm/system/system_rows.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"

namespace {

// Records are taken downward from this address, and slot i of a record lies at its base minus i.
// In these rows the first record is at H. CLASS and COMPANION take 27 cells each, so a record made
// after one of them starts at H - 27, and slot 3 of that record is cell H - 30.
constexpr int32_t H = HEAP_START;
// Rows give the expected stack as text, so computed addresses pass through here. For a cell
// reference the row itself appends ":cell".
std::string num(int64_t v) { return std::to_string(v); }

// Program prefix that lowers heap_ptr to mem_count + 1, touching no cell.
std::vector<ProgItem> nearly_full_heap(std::vector<ProgItem> rest) {
    // This count takes heap_ptr from H down to H - (H - MEM_COUNT_START - 1) = MEM_COUNT_START +
    // 1, and the POP drops what MULTI_IMPL pushes, so rest starts with an empty stack. The prefix
    // is three cubes long: code addresses used inside rest would have to be shifted by 3.
    std::vector<ProgItem> items{H - MEM_COUNT_START - 1, "MULTI_IMPL", "POP"};
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
}

Cube opcode_cube(int32_t op) {
    Cube c;
    // The dereference copies the cube into the return value while the local c is still alive, so
    // no pointer to it leaves the function.
    return *opcode_to_cube(&c, op);
}
// Expected cells are written as integers, so an instruction cube that INHERIT copied is compared
// through the integer reading of its trits.
int32_t opcode_value(int32_t op) {
    const Cube c = opcode_cube(op);
    return cube_to_int(&c);
}

class SystemObjects : public testing::TestWithParam<SysRow> {};
TEST_P(SystemObjects, UseRecordSlots) { expect_row(GetParam()); }

// Code addresses in these rows are cube indexes counted from 0. In SuperCallsParentSlot, slot 26
// of 20300 holds the parent 20500, whose slot 2 (cell 20498) holds 5; cube 5 is the 7 after HALT,
// and RET goes back to push 99. HALT keeps the program from running into that body a second time.
// SuperSlotOutsideMemory looks for the parent at 10 - 26 = -16, and SuperParentCellOutsideMemory
// for the slot at 1 - 5 = -4; both skip the call but keep the object. MixinCopiesSetSlots leaves
// 99 in place because cell 20087 is slot 13, one past the range.
INSTANTIATE_TEST_SUITE_P(
    System, SystemObjects,
    testing::Values(
        // The instance copies the class; changing it leaves the class alone.
        SysRow{"NewMethodOverride",
               {"CLASS", "NEW", "STORE_SLOT0", "LOAD_SLOT0", 3, "METHOD", "LOAD_SLOT0", 3, 7, "OVERRIDE", "LOAD_SLOT0",
                3, "METHOD"},
               {"42", "1", "7"},
               std::nullopt,
               "",
               "",
               {{H - 3, 42}},
               {{H - 3, 42}, {H - 27 - 3, 7}}},
        SysRow{"ClassAndInterfaceAddresses", {"CLASS", "CLASS", 0, "INTERFACE"}, {num(H), num(H - 27), num(H - 54)}},
        SysRow{"OverrideOutsideMemorySkipped", {5, 10, 77, "OVERRIDE", -5, "AWAIT"}, {"1", "0"}},
        // INHERIT copies a's kind-0 cells (here an instruction cube), not data.
        SysRow{"InheritCopiesKindZero",
               {20100, 20200, "INHERIT"},
               {"20100"},
               std::nullopt,
               "",
               "",
               {{20100, 5}, {20099, opcode_cube(OP_SWAP)}, {20200, 77}, {20199, 88}},
               {{20200, 77}, {20199, opcode_value(OP_SWAP)}}},
        // MIXIN copies the set slots 0..12 of src.
        SysRow{"MixinCopiesSetSlots",
               {20200, 20100, "MIXIN"},
               {"20200"},
               std::nullopt,
               "",
               "",
               {{20100, 5}, {20088, 6}, {20087, 7}, {20200, 77}, {20199, 88}, {20187, 99}},
               {{20200, 5}, {20199, 88}, {20188, 6}, {20187, 99}}},
        // SUPER calls the parent's slot i (cell P - i), obj going back.
        SysRow{"SuperCallsParentSlot",
               {20300, 2, "SUPER", 99, "HALT", 7, "RET"},
               {"20300", "7", "99"},
               std::nullopt,
               "",
               "",
               {{20300 - 26, 20500}, {20498, 5}}},
        SysRow{"SuperWithoutParent", {20300, 2, "SUPER", 99}, {"20300", "99"}},
        SysRow{"SuperSlotOutsideMemory", {10, 2, "SUPER", 99}, {"10", "99"}, std::nullopt, "", "메모리 범위"},
        SysRow{"SuperParentCellOutsideMemory",
               {20300, 5, "SUPER", 99},
               {"20300", "99"},
               std::nullopt,
               "",
               "",
               {{20300 - 26, 1}}},
        SysRow{"ScheduleCalls", {5, 0, "SCHEDULE", 99, "HALT", 7, "RET"}, {"1", "7", "99"}}),
    sys_row_name);

class SystemModifiers : public testing::TestWithParam<SysRow> {};
// REFLECT replaces a value with three numbers, and the last is the layer byte that the modifiers
// set. PROPERTY with index 24 reads that same byte from a cell in memory.
TEST_P(SystemModifiers, MarkTheLayerByte) { expect_row(GetParam()); }

// STATIC also stores its value in the cell numbered by the value modulo 256: 300 goes to cell 44,
// whose layer byte then reads 5. ADT keeps only the low byte of its tag, so 300 shows as 44. In
// PropertyBytes, 5 is 9 - 3 - 1 in balanced ternary, so index 0 gives the lowest trit, -1; indexes
// 27 and -1 and the negative address all give 0. SEALED pushes 1 even for address -1, so its
// result does not tell whether a cell was marked.
INSTANTIATE_TEST_SUITE_P(
    System, SystemModifiers,
    testing::Values(
        SysRow{"PublicShowsLayerOne", {5, "PUBLIC", "REFLECT"}, {"1", "1", "1"}},
        SysRow{"EachMarker",
               {5, "PRIVATE", "REFLECT", 5, "PROTECTED", "REFLECT", 5, "INTERNAL", "REFLECT", 5, "FINAL", "REFLECT", 5,
                "READONLY", "REFLECT"},
               {"1", "1", "2", "1", "1", "3", "1", "1", "4", "1", "1", "6", "1", "1", "7"}},
        SysRow{"ReflectCellReference", {Raw(cell_cube(4)), "REFLECT"}, {"-1", "1", "0"}},
        SysRow{"StaticKeepsTheValue",
               {300, "STATIC", 300 % 256, 24, "PROPERTY"},
               {"300", "5"},
               std::nullopt,
               "",
               "",
               {},
               {{300 % 256, 300}}},
        SysRow{"StaticNegativeOnlyMarks", {-3, "STATIC", "REFLECT"}, {"1", "1", "5"}, std::nullopt, "", "메모리 범위"},
        SysRow{"AdtLowByte", {5, 300, "ADT", "REFLECT"}, {"1", "1", "44"}},
        SysRow{"SealedCell", {20000, "SEALED", 20000, 24, "PROPERTY", -1, "SEALED"}, {"1", "6", "1"}},
        SysRow{"PropertyBytes",
               {20000, 25, "PROPERTY", 20000, 0, "PROPERTY", 20000, 27, "PROPERTY", 20000, -1, "PROPERTY", -20, 25,
                "PROPERTY"},
               {"1", "-1", "0", "0", "0"},
               std::nullopt,
               "",
               "",
               {{20000, 5}}},
        SysRow{"Typecheck",
               {5, 1, "TYPECHECK", 5, -1, "TYPECHECK", Raw(cell_cube(3)), -1, "ISINSTANCE"},
               {"1", "-1", "1"}},
        SysRow{"NullsafeEmptyStack", {"NULLSAFE"}, {}}, SysRow{"NullsafeKeepsValue", {5, "NULLSAFE"}, {"5", "1"}}),
    sys_row_name);

TEST(SystemModifiersRemoved, NullsafeOfARemovedCube) {
    Cube removed = int_cube(4);
    // A row of plain numbers cannot express this kind, so the cube is built by hand and pushed
    // with Raw. NULLSAFE leaves the value 4 where it is and adds -1 instead of the 1 it adds for a
    // live value.
    removed.kind = -2;
    EXPECT_EQ(run_program({{Raw(removed), "NULLSAFE"}}).ints(), (std::vector<int32_t>{4, -1}));
}

// ---- ASSERT -----------------------------------------------------------------

TEST(SystemAssert, TrueDoesNothing) {
    const ProgramResult r = run_program({{1, "ASSERT", 7}});
    // Only 7 is left, which shows that ASSERT pops its condition as well as letting the program go
    // on.
    EXPECT_EQ(r.ints(), std::vector<int32_t>{7});
    EXPECT_EQ(r.err, "");
}

TEST(SystemAssert, FalseReportsAndStops) {
    // The ASSERT is cube 4; pc already points past it.
    const ProgramResult r = run_program({{1, "ASSERT", 7, 0, "ASSERT", 8}});
    // The cubes are 0: 1, 1: ASSERT, 2: 7, 3: 0, 4: ASSERT, 5: 8. The 7 pushed earlier survives
    // the stop, while the 8 at cube 5 is not reached.
    EXPECT_EQ(r.ints(), std::vector<int32_t>{7});
    EXPECT_NE(r.err.find("단언 실패 (assertion failed): pc=5\n"), std::string::npos) << r.err;
}

// Being nonzero is not enough to pass: -2 stops the program just as 0 does.
TEST(SystemAssert, NegativeStops) {
    const ProgramResult r = run_program({{-2, "ASSERT", 8}});
    EXPECT_TRUE(r.stack.empty());
    EXPECT_NE(r.err.find("단언 실패"), std::string::npos);
}

// ---- records ----------------------------------------------------------------

class SystemRecords : public testing::TestWithParam<SysRow> {};
// A row often makes a second record after the one under test, because the address of that second
// record shows how far heap_ptr moved.
TEST_P(SystemRecords, TakeCellsFromTheHeap) { expect_row(GetParam()); }

// Values are stored in the order they were pushed: 1, 2, 3 land in H, H - 1 and H - 2. TUPLE gives
// only the address, while PRODUCT_T and MULTI_RET add the count. A count of 0 takes no cells, so
// the INTERFACE after it gets H again. NegativeCount pops no values, which is why 7 stays below
// the 0. DECORATOR stores its top operand first, so H holds 2 and H - 1 holds 1. STRUCT works from
// the other end: its handles rise from 10000 to 10001 towards the heap, so the two areas can meet.
INSTANTIATE_TEST_SUITE_P(
    System, SystemRecords,
    testing::Values(
        SysRow{"ProductOfNothing", {7, 0, "PRODUCT_T", 0, "INTERFACE"}, {"7", num(H), "0", num(H)}},
        SysRow{"ProductOfThree",
               {1, 2, 3, 3, "PRODUCT_T"},
               {num(H), "3"},
               std::nullopt,
               "",
               "",
               {},
               {{H, 1}, {H - 1, 2}, {H - 2, 3}}},
        SysRow{"TupleOfThree",
               {7, 1, 2, 3, 3, "TUPLE", 0, "INTERFACE"},
               {"7", num(H), num(H - 3)},
               std::nullopt,
               "",
               "",
               {},
               {{H, 1}, {H - 2, 3}}},
        SysRow{"MultiRetLikeProduct",
               {1, 2, 2, "MULTI_RET"},
               {num(H), "2"},
               std::nullopt,
               "",
               "",
               {},
               {{H, 1}, {H - 1, 2}}},
        // An exhausted heap: one "[MAP]" line, the values still popped, 0.
        SysRow{"TupleOnExhaustedHeap",
               nearly_full_heap({7, 4, 5, 6, 3, "TUPLE"}),
               {"7", "0"},
               std::nullopt,
               "[MAP] 힙 부족!"},
        SysRow{"ProductOnExhaustedHeap",
               nearly_full_heap({7, 4, 5, 2, "PRODUCT_T"}),
               {"7", "0", "0"},
               std::nullopt,
               "[MAP]"},
        SysRow{"NegativeCount", {7, -2, "TUPLE"}, {"7", "0"}, std::nullopt, "[MAP]"},
        SysRow{"ClassOnExhaustedHeap",
               nearly_full_heap({"CLASS", 5, "COMPANION", "ENUM"}),
               {"0", "0", "0"},
               std::nullopt,
               "[MAP]"},
        SysRow{"SumType", {1, 2, "SUM_TYPE"}, {num(H), "2"}, std::nullopt, "", "", {}, {{H, 1}, {H - 1, 2}}},
        SysRow{"SumTypeOnExhaustedHeap", nearly_full_heap({1, 2, "SUM_TYPE"}), {"0", "0"}, std::nullopt, "[MAP]"},
        SysRow{"Decorator", {1, 2, "DECORATOR"}, {num(H)}, std::nullopt, "", "", {}, {{H, 2}, {H - 1, 1}}},
        SysRow{
            "Companion", {9, "COMPANION", 0, "INTERFACE"}, {num(H), num(H - 27)}, std::nullopt, "", "", {}, {{H, 9}}},
        SysRow{"EnumValues",
               {"ENUM", "STORE_SLOT0", "LOAD_SLOT0", 2, 55, "ENUM_VAL", "LOAD_SLOT0", 2, "ENUM_DATA"},
               {"55"},
               std::nullopt,
               "",
               "",
               {},
               {{H - 2, 55}}},
        SysRow{"EnumValBelowZeroSkipped", {1, 5, 55, "ENUM_VAL", 7}, {"7"}, std::nullopt, "", "메모리 범위"},
        SysRow{"StructCellHandles", {"STRUCT", "STRUCT"}, {"10000:cell", "10001:cell"}},
        // The heap ends two cells above the static area: one STRUCT fits, the
        // next would reach the heap record and is refused.
        SysRow{"StructStopsAtTheHeap",
               {H - MEM_COUNT_START - 2, "MULTI_IMPL", "POP", "STRUCT", "STRUCT"},
               {"10000:cell", "0"},
               std::nullopt,
               "[MAP] 힙 부족!"},
        SysRow{"UnionDropsTop", {1, 2, "UNION_T"}, {"1"}}),
    sys_row_name);

// DI_REGISTER, OPERATOR, OBSERVE_P and LAZY_EVAL keep their cells just below
// the old heap_ptr and leave heap_ptr one lower: a record made next does not
// land on them.
class SystemOverlap : public testing::TestWithParam<SysRow> {};
// The COMPANION after each opcode writes 9 into its own first cell, so a heap_ptr left too high
// would overwrite one of the cells the row checks.
TEST_P(SystemOverlap, NextRecordLeavesThemIntact) { expect_row(GetParam()); }

// DI_REGISTER puts 5 and 6 in H - 2 and H - 1, and the next record starts at H - 3; H itself is
// not used. OPERATOR and OBSERVE_P keep three cells, so theirs starts at H - 4. LAZY_EVAL returns
// a reference to H - 14, with 0 there and the value 77 one cell above, and the next record is at H
// - 15. On a full heap the answers differ: DI_REGISTER and OPERATOR push -1, OBSERVE_P still
// pushes 1, and LAZY_EVAL hands back the plain 77.
INSTANTIATE_TEST_SUITE_P(
    System, SystemOverlap,
    testing::Values(SysRow{"DiRegister",
                           {5, 6, "DI_REGISTER", 9, "COMPANION"},
                           {"1", num(H - 3)},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{H - 2, 5}, {H - 1, 6}, {H - 3, 9}}},
                    SysRow{"Operator",
                           {1, 2, 3, "OPERATOR", 9, "COMPANION"},
                           {"1", num(H - 4)},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{H - 3, 1}, {H - 2, 2}, {H - 1, 3}, {H - 4, 9}}},
                    SysRow{"ObserveP",
                           {1, 2, 3, "OBSERVE_P", 9, "COMPANION"},
                           {"1", num(H - 4)},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{H - 3, 1}, {H - 2, 2}, {H - 1, 3}}},
                    SysRow{"LazyEval",
                           {77, "LAZY_EVAL", 9, "COMPANION"},
                           {num(H - 14) + ":cell", num(H - 15)},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{H - 14, 0}, {H - 13, 77}, {H - 15, 9}}},
                    SysRow{"DiRegisterRefused", nearly_full_heap({5, 6, "DI_REGISTER"}), {"-1"}, std::nullopt, "[MAP]"},
                    SysRow{"OperatorRefused", nearly_full_heap({1, 2, 3, "OPERATOR"}), {"-1"}, std::nullopt, "[MAP]"},
                    SysRow{"ObservePRefused", nearly_full_heap({1, 2, 3, "OBSERVE_P"}), {"1"}, std::nullopt, "[MAP]"},
                    SysRow{"LazyEvalRefused", nearly_full_heap({77, "LAZY_EVAL"}), {"77"}, std::nullopt, "[MAP]"}),
    sys_row_name);

}  // namespace
