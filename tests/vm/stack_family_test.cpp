// The stack family: shuffling, slots, LOAD/STORE, MULTI_LOAD and HALT.
#include <cstdlib>

#include "gfx/framebuffer.h"
#include "tests/vm/vm_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

// Runs single opcodes on a small prepared stack and compares the stack, the cells or the printed
// text afterwards. Operands are pushed in order, so the lists in the tables run from the bottom of
// the stack to the top. The shuffle and MULTI_LOAD tests are driven by tables, while tag bytes,
// slots and HALT have tests of their own. Values are often compared as whole cubes, because an
// opcode can keep the number right and still lose the tags.
struct ShuffleCase {
    const char* name;
    std::vector<int32_t> before;
    int32_t op;
    std::vector<int32_t> after;
};

class VmStackShuffle : public VmFixture, public ::testing::WithParamInterface<ShuffleCase> {};

TEST_P(VmStackShuffle, Rearranges) {
    push_ints(GetParam().before);
    // No case may print anything, so PICK with a bad index and POP on an empty stack have to be
    // silent.
    EXPECT_EQ(run_captured(GetParam().op), "");
    EXPECT_EQ(stack_ints(), GetParam().after);
}

// PICK takes its index off first and counts from the new top: with 7 8 9 left, index 0 copies 9
// and index 2 copies 7. Index 3 equals the depth and is out of range, as is -1; the index is then
// consumed and nothing is pushed. DUP2 and PICK2 leave a stack of one entry as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, VmStackShuffle,
    ::testing::Values(ShuffleCase{"Rot", {1, 2, 3}, OP_ROT, {2, 3, 1}}, ShuffleCase{"Over", {1, 2}, OP_OVER, {1, 2, 1}},
                      ShuffleCase{"Swap", {1, 2}, OP_SWAP, {2, 1}}, ShuffleCase{"Nip", {1, 2}, OP_NIP, {2}},
                      ShuffleCase{"Dup2", {1, 2}, OP_DUP2, {1, 2, 1, 2}},
                      ShuffleCase{"Pick2", {1, 2}, OP_PICK2, {1, 2, 1, 2}},
                      ShuffleCase{"Dup", {1, 2}, OP_DUP, {1, 2, 2}}, ShuffleCase{"Pop", {1, 2}, OP_POP, {1}},
                      ShuffleCase{"Clear", {1, 2}, OP_CLEAR, {}}, ShuffleCase{"Depth", {1, 2}, OP_DEPTH, {1, 2, 2}},
                      ShuffleCase{"PickTop", {7, 8, 9, 0}, OP_PICK, {7, 8, 9, 9}},
                      ShuffleCase{"PickDeepest", {7, 8, 9, 2}, OP_PICK, {7, 8, 9, 7}},
                      ShuffleCase{"PickDepth", {7, 8, 9, 3}, OP_PICK, {7, 8, 9}},
                      ShuffleCase{"PickNegative", {7, 8, 9, -1}, OP_PICK, {7, 8, 9}},
                      ShuffleCase{"Dup2OnOne", {7}, OP_DUP2, {7}}, ShuffleCase{"Pick2OnOne", {7}, OP_PICK2, {7}},
                      ShuffleCase{"Inc", {41}, OP_INC, {42}}, ShuffleCase{"Dec", {-41}, OP_DEC, {-42}},
                      ShuffleCase{"IncWrapsIn32Bits", {INT32_MAX}, OP_INC, {INT32_MIN}},
                      ShuffleCase{"PopEmpty", {}, OP_POP, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// This differs from pop, which gives an integer zero with type 1 and kind 1 when the stack is
// empty.
TEST_F(VmStackShuffle, DupOnEmptyPushesZeroCubeNotInteger) {
    exec_opcode(OP_DUP);
    ASSERT_EQ(sp, 1);
    const Cube zero{};
    EXPECT_EQ(std::memcmp(&stack[0], &zero, sizeof(Cube)), 0) << "27 zero bytes, type 0";
}

TEST_F(VmStackShuffle, CopiesKeepAllTagBytes) {
    Cube odd;
    int_to_cube(&odd, 5);
    odd.layer = 3;
    odd.type = 2;
    odd.kind = -1;
    push(&odd);
    exec_opcode(OP_DUP);
    // The index goes on top and is consumed, so PICK 0 copies the entry DUP made and three cubes
    // remain. Entry 0 is the original, and the loop below compares the two copies with it.
    push_int(0);
    exec_opcode(OP_PICK);  // PICK 0
    ASSERT_EQ(sp, 3);
    for (int32_t i = 1; i < 3; ++i) EXPECT_EQ(std::memcmp(&stack[i], &odd, sizeof(Cube)), 0) << i;
}

// INC builds a new integer from the value, so the reference to 100 becomes the plain number 101
// and its layer 5 is lost.
TEST_F(VmStackShuffle, IncOfCellReferenceGivesIntegerTags) {
    Cube ref;
    cell_to_cube(&ref, 100);
    ref.layer = 5;
    push(&ref);
    exec_opcode(OP_INC);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(cube_to_int(&stack[0]), 101);
    EXPECT_EQ(stack[0].layer, 0);
    EXPECT_EQ(stack[0].type, 1);
    EXPECT_EQ(stack[0].kind, 1);
}

class VmMemorySlots : public VmFixture {};

TEST_F(VmMemorySlots, StoreThenLoadKeepsTheWholeCube) {
    Cube v;
    int_to_cube(&v, -77);
    v.layer = 4;
    v.type = -1;
    push(&v);
    push_int(12345);
    exec_opcode(OP_STORE);  // address on top, then the value
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(std::memcmp(mem_at(12345), &v, sizeof(Cube)), 0);
    push_int(12345);
    exec_opcode(OP_LOAD);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(std::memcmp(&stack[0], &v, sizeof(Cube)), 0);
}

TEST_F(VmMemorySlots, StoreWithOnlyAnAddressWritesIntegerZero) {
    // The old 99 makes the store visible: the value popped from the empty stack is an integer
    // zero, and it must replace what the cell held.
    int_to_cube(mem_at(20000), 99);
    push_int(20000);
    exec_opcode(OP_STORE);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(cube_to_int(mem_at(20000)), 0);
    EXPECT_EQ(mem_at(20000)->type, 1);
    EXPECT_EQ(mem_at(20000)->kind, 1);
}

TEST_F(VmMemorySlots, EachSlotIsItsOwnCell) {
    for (int32_t k = 0; k < 4; ++k) {
        push_int(100 + k);
        // The slot number is added to the first opcode, so the four STORE_SLOT opcodes must stay
        // consecutive, and so must the four LOAD_SLOT ones below.
        exec_opcode(OP_STORE_SLOT0 + k);
    }
    EXPECT_EQ(sp, 0);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(cube_to_int(mem_at(k)), 100 + k);
    // Loading from slot 3 down to slot 0 leaves 103 at the bottom and 100 on top, so a mix-up
    // between slots shows in the order.
    for (int32_t k = 3; k >= 0; --k) exec_opcode(OP_LOAD_SLOT0 + k);
    EXPECT_EQ(stack_ints(), (std::vector<int32_t>{103, 102, 101, 100}));
}

// Here pushed is the number of entries expected on the stack afterwards, which is below count when
// the range runs past the end of memory: from MEM_MAX - 2 a count of 5 gives 2.
struct MultiLoadCase {
    const char* name;
    int64_t start_from_top;  // start = MEM_MAX - this, or an absolute address when absolute
    bool absolute;
    int32_t count;
    int32_t pushed;
};

class VmMultiLoad : public VmFixture, public ::testing::WithParamInterface<MultiLoadCase> {};

TEST_P(VmMultiLoad, PushesCellsUpToTheEndOfMemory) {
    const MultiLoadCase& c = GetParam();
    const int32_t start =
        c.absolute ? static_cast<int32_t>(c.start_from_top) : static_cast<int32_t>(MEM_MAX - c.start_from_top);
    for (int32_t i = 0; i < c.pushed; ++i) {
        // Each valid cell gets 500 plus its offset, which is also its expected stack index.
        // Starting at -2, the first two addresses are not valid, so nothing is stored for them and
        // only their being pushed is checked.
        if (mem_valid(static_cast<int64_t>(start) + i)) int_to_cube(mem_at(static_cast<int64_t>(start) + i), 500 + i);
    }
    // MULTI_LOAD expects the start address on top with the count under it.
    push_int(c.count);
    push_int(start);
    // Any text printed is captured and dropped, since these cases judge only the stack.
    testing::internal::CaptureStderr();
    exec_opcode(OP_MULTI_LOAD);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(sp, c.pushed);
    for (int32_t i = 0; i < c.pushed; ++i) {
        if (mem_valid(static_cast<int64_t>(start) + i)) {
            EXPECT_EQ(cube_to_int(&stack[i]), 500 + i) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VmMultiLoad,
                         ::testing::Values(MultiLoadCase{"NearTheTop", 2, false, 5, 2},
                                           MultiLoadCase{"Inside", 30000, true, 3, 3},
                                           MultiLoadCase{"ZeroCount", 30000, true, 0, 0},
                                           MultiLoadCase{"NegativeCount", 30000, true, -4, 0},
                                           // start + count would wrap in 32 bits
                                           MultiLoadCase{"HugeCountNearTheTop", 1, false, INT32_MAX, 1},
                                           MultiLoadCase{"BelowZeroGivesScratchCells", -2, true, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

class VmHalt : public VmFixture {
protected:
    void TearDown() override {
        // The variable and the framebuffer globals belong to the process, so they would outlast
        // the test and make a later HALT print its framebuffer line.
        unsetenv("VANTEL_FB_STAT");
        std::fill(fb_rgb, fb_rgb + 10000, 0u);
        fb_width = 0;
        fb_height = 0;
        fb_stat_bg = 0u;
        fb_stat_inited = 0;
        VmFixture::TearDown();
    }
};

TEST_F(VmHalt, StopsThenPrintsProfileAndFramebufferLine) {
    profile_mode = 1;
    total_ops_executed = 4;
    opcode_counts[OP_HALT] = 4;
    fb_width = 100;
    fb_height = 100;
    fb_stat_bg = 0x000060u;
    fb_stat_inited = 1;
    // 2500 of the 100 x 100 pixels differ from the background colour, which gives the 25.0% in the
    // expected line.
    for (int i = 0; i < 10000; ++i) fb_rgb[i] = i < 2500 ? 0x123456u : 0x000060u;
    setenv("VANTEL_FB_STAT", "1", 1);
    const std::string err = run_captured(OP_HALT);
    EXPECT_EQ(running, 0);
    const std::size_t profile = err.find("══ 3진VM 프로파일 ══");
    const std::size_t stat = err.find("[FB_STAT] 100x100  비배경픽셀=2500 / 10000  (25.0%)  배경=0x000060\n");
    ASSERT_NE(profile, std::string::npos) << err;
    ASSERT_NE(stat, std::string::npos) << err;
    EXPECT_LT(profile, stat);
    // Comparing everything from the line's start to the end shows that nothing is printed after
    // it.
    EXPECT_EQ(err.substr(stat), "[FB_STAT] 100x100  비배경픽셀=2500 / 10000  (25.0%)  배경=0x000060\n");
}

// HALT stops the machine in this case too; the two reports are extras that its output does not
// contain by default.
TEST_F(VmHalt, QuietWithoutProfilingOrVariable) {
    EXPECT_EQ(run_captured(OP_HALT), "");
    EXPECT_EQ(running, 0);
}

}  // namespace
