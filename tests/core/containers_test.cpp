/*
 * Pins down the sizes, growth, reuse and limits of the value core's byte buffers and dictionaries.
 * The fixture resets the core around each of its tests, so numbering starts at 0 and the expected
 * slots and handles depend on that. Buffers go by two numbers: buf_alloc, buf_ensure and the
 * arrays use the slot, while buf_free takes a handle, which is the slot plus 30000.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/bytebuf.h"
#include "core/ndict.h"
#include "tests/core/core_fixture.h"

namespace {

using CoreBuffers = CoreTest;
using CoreDicts = CoreTest;

TEST_F(CoreBuffers, AllocationSizesAndSlots) {
    struct {
        int32_t size, cap;
    } sizes[] = {{0, 4096}, {-7, 4096}, {1, 1}, {100, 100}};
    for (const auto& s : sizes) {
        const int32_t slot = buf_alloc(s.size);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(buf_cap[slot], s.cap) << s.size;
        EXPECT_EQ(buf_len[slot], 0);
        for (int32_t i = 0; i < s.cap; ++i) ASSERT_EQ(buf_data[slot][i], 0) << s.size;
    }
    // Drops the four buffers made above, so that the next 128 allocations fill slots 0 to 127 in
    // order.
    core_test_reset();
    for (int32_t i = 0; i < 128; ++i) ASSERT_EQ(buf_alloc(8), i);
    EXPECT_EQ(buf_alloc(8), -1);  // the 129th
    buf_free(30005);
    EXPECT_EQ(buf_data[5], nullptr);
    EXPECT_EQ(buf_cap[5], 0);
    // Slot 5 is the only free one, so it must be handed out again.
    EXPECT_EQ(buf_alloc(8), 5);
    // Handles outside 30000..30127 and free slots change nothing.
    buf_free(30007);
    // 30007 was freed just above, so this is a second free; 7 is a bare slot number, not a handle,
    // and must not touch slot 7 or any other.
    for (int32_t h : {29999, 30128, 7, 30007, -1}) buf_free(h);
    EXPECT_EQ(buf_data[7], nullptr);
    EXPECT_NE(buf_data[6], nullptr);
    EXPECT_NE(buf_data[0], nullptr);
}

TEST_F(CoreBuffers, EnsureDoublesAndZeroesTheTail) {
    const int32_t slot = buf_alloc(0);
    for (int i = 0; i < 4096; ++i) buf_data[slot][i] = static_cast<uint8_t>(i * 3 + 1);
    // The length is set by hand because the bytes were written straight into the array.
    buf_len[slot] = 4096;
    buf_ensure(slot, 4097);
    ASSERT_EQ(buf_cap[slot], 8192);
    EXPECT_EQ(buf_len[slot], 4096);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(buf_data[slot][i], static_cast<uint8_t>(i * 3 + 1));
    for (int i = 4096; i < 8192; ++i) ASSERT_EQ(buf_data[slot][i], 0) << i;
    buf_ensure(slot, 100);  // already enough
    EXPECT_EQ(buf_cap[slot], 8192);
    // Doubling goes 8192, 16384, 32768 and stops at the first size that holds 30000.
    buf_ensure(slot, 30000);
    EXPECT_EQ(buf_cap[slot], 32768);
    // A free or invalid slot is left alone.
    for (int32_t s : {-1, 128, 5}) buf_ensure(s, 10);
    EXPECT_EQ(buf_data[5], nullptr);
    EXPECT_EQ(buf_cap[5], 0);
}

TEST(CoreBufferCapacity, DoublingStopsAtInt32Max) {
    // From 4096, doubling reaches 2^30, one short of the need in the fourth case; the next step,
    // 2^31, does not fit an int32, so the result is INT32_MAX. Capacity 0 must not stay stuck at 0
    // when doubled.
    struct {
        int32_t cap, need, want;
    } cases[] = {
        {4096, 4097, 8192},        {4096, 4096, 4096}, {1, 1 << 30, 1 << 30}, {4096, (1 << 30) + 1, INT32_MAX},
        {3, INT32_MAX, INT32_MAX}, {0, 5, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(buf_next_capacity(c.cap, c.need), c.want) << c.cap << "->" << c.need;
}

TEST_F(CoreDicts, GrowthKeepsEveryKey) {
    const int32_t h = nd_new();
    ASSERT_EQ(h, 0);
    NDict* d = nd_get(h);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->capacity, 2048u);
    // The last key here still fits without growth: 1433 * 10 = 14330 is below 2048 * 7 = 14336.
    for (uint32_t i = 0; i < 1433; ++i) {
        const std::string k = "key" + std::to_string(i);
        ASSERT_EQ(nd_set(d, k.data(), static_cast<int32_t>(k.size()), i * 10), 1);
    }
    EXPECT_EQ(d->capacity, 2048u);
    nd_set(d, "key1433", 7, 14330);  // (1433 + 1) * 10 >= 2048 * 7
    EXPECT_EQ(d->capacity, 4096u);
    EXPECT_EQ(d->count, 1434u);
    // Looks up each key after the growth, since a new capacity can change where an entry belongs.
    for (uint32_t i = 0; i < 1434; ++i) {
        const std::string k = "key" + std::to_string(i);
        uint32_t v = 0;
        ASSERT_EQ(nd_find(d, k.data(), static_cast<int32_t>(k.size()), &v), 1) << k;
        EXPECT_EQ(v, i * 10);
    }
    EXPECT_EQ(nd_find(d, "key1434", 7, nullptr), 0);
}

TEST_F(CoreDicts, ReplaceEmptyKeyAndPresence) {
    NDict* d = nd_get(nd_new());
    nd_set(d, "a", 1, 1);
    nd_set(d, "a", 1, 2);
    EXPECT_EQ(d->count, 1u);
    uint32_t v = 0;
    EXPECT_EQ(nd_find(d, "a", 1, &v), 1);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(nd_find(d, "", 0, &v), 0);
    nd_set(d, "", 0, 77);
    // The length decides, not a terminator, so this key and the empty one need separate entries.
    nd_set(d, "\0", 1, 88);  // one NUL byte is not the empty key
    EXPECT_EQ(d->count, 3u);
    EXPECT_EQ(nd_find(d, "", 0, &v), 1);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(nd_find(d, "\0", 1, &v), 1);
    EXPECT_EQ(v, 88u);
    EXPECT_EQ(nd_find(d, "a", 1, nullptr), 1);  // presence only
    EXPECT_EQ(nd_find(d, "b", 1, nullptr), 0);
    // These are the 64-bit FNV-1a values; an empty key leaves the offset basis unchanged.
    EXPECT_EQ(nd_hash("", 0), 0xCBF29CE484222325ull);
    EXPECT_EQ(nd_hash("a", 1), 0xAF63DC4C8601EC8Cull);
}

TEST_F(CoreDicts, FullTableEndsWithoutInserting) {
    // A table whose every entry is used and that does not want to grow: a new
    // key must end the probe instead of looping.
    NDictEntry entries[4];
    uint8_t keys[4] = {'w', 'x', 'y', 'z'};
    for (int i = 0; i < 4; ++i) entries[i] = NDictEntry{&keys[i], 1, static_cast<uint32_t>(i), 1};
    // The count is given as 0 although all four entries are used: (0 + 1) * 10 is below 4 * 7, so
    // nd_set does not try to grow this array, which lives on the stack.
    NDict d{entries, 4, 0};
    EXPECT_EQ(nd_set(&d, "q", 1, 9), 0);
    EXPECT_EQ(nd_find(&d, "q", 1, nullptr), 0);
    uint32_t v = 0;
    EXPECT_EQ(nd_find(&d, "y", 1, &v), 1);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(nd_set(&d, "y", 1, 20), 1);  // an existing key is still replaced
    // Neither the refused key nor the replacement may change the count.
    EXPECT_EQ(d.count, 0u);
}

TEST_F(CoreDicts, TableHoldsAtMost512) {
    for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(nd_new(), i);
    // The 513th is refused and must leave the count at 512.
    EXPECT_EQ(nd_new(), -1);
    EXPECT_EQ(ndict_count, 512);
    EXPECT_EQ(nd_get(512), nullptr);
    EXPECT_EQ(nd_get(-1), nullptr);
}

}  // namespace
