// Limits that a program cannot easily reach: an exhausted heap, a full return
// stack under SQL_SELECT, and the hundredth out-of-range INDEX.
#include <string>
#include <vector>

#include "core/core_state.h"
#include "tests/vm/vm_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kBase = 20000;
constexpr int32_t kSentinel = 12345;

struct HeapRow {
    std::string name;
    int32_t op;
    std::vector<int32_t> operands;  // pushed in this order
    std::vector<int32_t> expected;  // kTop stands for the heap pointer at the start
    std::string err_has;
};
constexpr int32_t kTop = -999999;

void PrintTo(const HeapRow& row, std::ostream* os) { *os << row.name; }

class VmDataHeap : public VmFixture, public testing::WithParamInterface<HeapRow> {};

// Sentinels on both sides of the boundary between the upward area and the heap.
void set_sentinels(int32_t around) {
    for (int32_t a = around - 3; a <= around + 3; ++a) int_to_cube(mem_at(a), kSentinel);
}

TEST_P(VmDataHeap, RefusedWithoutStrayWrites) {
    const HeapRow& row = GetParam();
    mem_count = 50000 + 4097;  // above the fixed cells, like a program with one array
    heap_ptr = mem_count;      // not one cell left
    const int32_t top = heap_ptr;
    set_sentinels(mem_count);
    for (int32_t a = kBase; a < kBase + 4; ++a) int_to_cube(mem_at(a), a - kBase + 1);
    push_ints(row.operands);
    const std::string err = run_captured(row.op);

    std::vector<int32_t> expected = row.expected;
    for (int32_t& v : expected)
        if (v == kTop) v = top;
    EXPECT_EQ(stack_ints(), expected);
    EXPECT_NE(err.find(row.err_has), std::string::npos) << err;
    EXPECT_EQ(heap_ptr, top);
    for (int32_t a = mem_count - 3; a < mem_count; ++a) EXPECT_EQ(cube_to_int(mem_at(a)), kSentinel) << a;
}

const char* const kHeapOut = "[MAP] 힙 부족!";

INSTANTIATE_TEST_SUITE_P(Exhausted, VmDataHeap,
                         testing::ValuesIn(std::vector<HeapRow>{
                             {"StackNew", OP_STACK_NEW, {}, {0}, kHeapOut},
                             {"Node", OP_NODE, {5}, {0}, kHeapOut},
                             {"Hashmap", OP_HASHMAP, {}, {0}, kHeapOut},
                             {"Bloom", OP_BLOOM, {27}, {0}, kHeapOut},
                             {"HashNew", OP_HASH_NEW, {}, {0}, kHeapOut},
                             {"JsProxy", OP_JS_PROXY, {1, 2}, {0}, kHeapOut},
                             {"Table", OP_TABLE, {0, 1}, {0}, kHeapOut},
                             {"GroupBy", OP_GROUP_BY, {kBase, 2, 0}, {0, 0}, kHeapOut},
                             {"IndexCreate", OP_INDEX_CREATE, {kBase, 2, 0}, {0}, kHeapOut},
                             {"SqlCreate", OP_SQL_CREATE, {0, 5}, {-1}, kHeapOut},
                             {"Union", OP_SQL_UNION, {kBase, 2, kBase, 2}, {kTop, 0}, kHeapOut},
                             {"Intersect", OP_SQL_INTERSECT, {kBase, 2, kBase, 2}, {kTop, 0}, kHeapOut},
                             {"Where", OP_SQL_WHERE, {kBase, 2, 0, 1}, {kTop, 0}, kHeapOut},
                             {"SqlJoin", OP_SQL_JOIN, {kBase, 2, kBase, 2, 0}, {kTop, 0}, kHeapOut},
                             {"Select", OP_SQL_SELECT, {kBase, 2, 0}, {kTop, 0}, kHeapOut},
                             {"Slice", OP_SLICE, {kBase, 0, 2}, {kTop, 0}, kHeapOut},
                             {"Array", OP_ARRAY, {}, {0}, "[ARRAY] OOM!"},
                             {"HashKeys", OP_HASH_KEYS, {0}, {0}, "[ARRAY] OOM!"},
                         }),
                         [](const testing::TestParamInfo<HeapRow>& info) { return info.param.name; });

// With room for some of a list, the list stops at the first cell that does not
// fit and counts what it wrote.
TEST_F(VmDataHeap, ListStopsWhereTheHeapEnds) {
    mem_count = 60000;
    heap_ptr = mem_count + 2;
    for (int32_t a = kBase; a < kBase + 4; ++a) int_to_cube(mem_at(a), a - kBase + 1);
    push_ints({kBase, 4, kBase, 0});
    const std::string err = run_captured(OP_SQL_UNION);
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{60002, 2}));
    EXPECT_EQ(heap_ptr, 60000);
    EXPECT_EQ(count_occurrences(err, "[MAP] 힙 부족!"), 1) << err;
}

// A full map block that cannot grow drops the key with its own line.
TEST_F(VmDataHeap, FullMapThatCannotGrowDropsTheKey) {
    const int32_t map = kBase + MAP_BLOCK_CELLS - 1;
    for (int32_t j = 0; j < 729; ++j) int_to_cube(mem_at(map - 2 * j), 1000 + j);
    heap_ptr = mem_count;
    push_ints({map, 99999, 5});
    const std::string err = run_captured(OP_HASH_SET);
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{map}));
    EXPECT_NE(err.find("[MAP] grow 실패(힙부족) — 키 drop (맵핸들=" + std::to_string(map) + ")"), std::string::npos)
        << err;
    EXPECT_EQ(cube_to_int(mem_at(kBase)), 0);  // no link was written
}

// ---- SQL_SELECT and the return stack ------------------------------------------

class VmDataSelect : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        for (int32_t a = 0; a < 3; ++a) int_to_cube(mem_at(kBase + a), a == 1 ? -4 : 3);
    }
};

TEST_F(VmDataSelect, FullReturnStackKeepsTheCallersEntries) {
    rsp = RSTACK_MAX;
    rstack[RSTACK_MAX - 2] = 4141;
    rstack[RSTACK_MAX - 1] = 4242;
    pc = 77;
    push_ints({kBase, 3, 86});  // NEG: selects the negative element
    const std::string err = run_captured(OP_SQL_SELECT);
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{HEAP_TOP, 1}));
    EXPECT_EQ(rsp, RSTACK_MAX);
    EXPECT_EQ(rstack[RSTACK_MAX - 2], 4141);
    EXPECT_EQ(rstack[RSTACK_MAX - 1], 4242);
    EXPECT_EQ(pc, 77);
    EXPECT_NE(err.find("[3진VM/TritVM] 리턴스택 넘침 (return stack overflow) (16384)"), std::string::npos) << err;
}

TEST_F(VmDataSelect, ReturnStackAndPcComeBackAsTheyWere) {
    rsp = 2;
    rstack[0] = 7;
    rstack[1] = 8;
    pc = 55;
    push_ints({kBase, 3, 86});
    run_captured(OP_SQL_SELECT);
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{HEAP_TOP, 1}));
    EXPECT_EQ(rsp, 2);
    EXPECT_EQ(rstack[0], 7);
    EXPECT_EQ(rstack[1], 8);
    EXPECT_EQ(pc, 55);
}

// ---- INDEX errors end the process at the hundredth ----------------------------

using VmDataIndexDeathTest = VmFixture;

TEST_F(VmDataIndexDeathTest, HundredthOutOfRangeIndexExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            exec_opcode(OP_ARRAY);
            const int32_t base = stack_ints().back();
            for (int i = 0; i < 100; ++i) {
                push_ints({base, 0});
                exec_opcode(OP_INDEX);  // past the empty array's end
            }
        },
        testing::ExitedWithCode(1), "배열 범위 초과 100회 누적 — VM 즉시 중단 \\(무한루프 방지\\)");
}

}  // namespace
