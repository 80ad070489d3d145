// Stores outside the quiet window: memory is brought in ahead of a program
// writing its cells in order, never for one writing far apart, and every
// store to a watched cell is seen, however the window has grown.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cube.h"
#include "core/memory.h"
#include "core/store_window.h"

namespace {

constexpr uintptr_t kStretch = uintptr_t{2} << 20;
constexpr int64_t kCellsPerStretch = static_cast<int64_t>(kStretch / sizeof(Cube));

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

size_t page_bytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Pages of [lo, lo + bytes) the kernel holds memory for.
size_t resident_pages(uintptr_t lo, size_t bytes) {
    const size_t ps = page_bytes();
    const uintptr_t first = lo / ps * ps;
    const size_t n = (lo + bytes - first + ps - 1) / ps;
    std::vector<unsigned char> in(n);
    if (mincore(reinterpret_cast<void*>(first), n * ps, in.data()) != 0) return SIZE_MAX;
    size_t count = 0;
    for (unsigned char b : in) count += b & 1;
    return count;
}

// The first cell starting in a stretch, from cell `from` on.
int64_t first_cell_of_next_stretch(int64_t from) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(memory + from);
    const uintptr_t next = (a + kStretch - 1) & ~(kStretch - 1);
    return from + static_cast<int64_t>((next - a + sizeof(Cube) - 1) / sizeof(Cube));
}

// Whether the kernel brings pages in when asked (Linux 5.14 on).
bool kernel_brings_in() {
    void* probe = mmap(nullptr, page_bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool brings_in = madvise(probe, page_bytes(), MADV_POPULATE_WRITE) == 0;
    munmap(probe, page_bytes());
    return brings_in;
}

void store(int64_t at) {
    Cube* c = memory + at;
    cell_store_ahead(c);
    int_to_cube(c, 1);
}

// The VmFlags line of the mapping holding address a, from /proc/self/smaps.
std::string mapping_flags(uintptr_t a) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') inside = a >= lo && a < hi;
        else if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

std::vector<int64_t> seen;
void note_seen(int64_t at) { seen.push_back(at); }

class StoreWindow : public ::testing::Test {
protected:
    void SetUp() override {
        core_test_reset();
        mem_init();
        cell_watch(1, 0, nullptr);
        seen.clear();
        base_ = first_cell_of_next_stretch(50000000);
    }
    void TearDown() override {
        cell_watch(1, 0, nullptr);
        core_test_reset();
    }
    uintptr_t address(int64_t at) const { return reinterpret_cast<uintptr_t>(memory + at); }
    int64_t base_ = 0;
};

TEST_F(StoreWindow, WritesInOrderBringTheNextStretchIn) {
    if (!kernel_brings_in()) GTEST_SKIP() << "this kernel cannot bring pages in ahead (before Linux 5.14)";

    // Stretch s1 written densely, upward or downward; then one store into
    // the stretch after it in that direction.
    const uintptr_t s0 = address(base_) & ~(kStretch - 1), s1 = s0 + kStretch, s2 = s1 + kStretch;
    const int64_t first_of_s1 = first_cell_of_next_stretch(base_ + 1);
    const int64_t first_of_s2 = first_cell_of_next_stretch(first_of_s1 + 1);
    for (bool upward : {true, false}) {
        SetUp();
        if (upward) {
            for (int64_t at = first_of_s1; address(at) < s2; ++at) store(at);
        } else {
            for (int64_t at = first_of_s2 - 2; at >= first_of_s1; --at) store(at);
        }
        const uintptr_t next = upward ? s2 : s0, after = upward ? s2 + kStretch : s0 - kStretch;
        EXPECT_LE(resident_pages(next, kStretch), 1u) << upward;  // a cube may end in its first page
        store(upward ? first_of_s2 : first_of_s1 - 2);
        // The whole next stretch is there before the program writes it; the
        // one after it is not.
        EXPECT_EQ(resident_pages(next, kStretch), kStretch / page_bytes()) << upward;
        EXPECT_EQ(resident_pages(after, kStretch), 0u) << upward;
    }
}

// Two stretches written by turns, as a heap's rows or the two ends of a
// table are: each is found dense all the same, and the stretch after the
// upper one comes in whole at its first store.
TEST_F(StoreWindow, StretchesWrittenByTurnsAreFoundDense) {
    if (!kernel_brings_in()) GTEST_SKIP() << "this kernel cannot bring pages in ahead (before Linux 5.14)";

    const int64_t first_of_s1 = first_cell_of_next_stretch(base_ + 1);
    const int64_t first_of_s2 = first_cell_of_next_stretch(first_of_s1 + 1);
    const int64_t first_of_s3 = first_cell_of_next_stretch(first_of_s2 + 1);
    const int64_t first_of_s4 = first_cell_of_next_stretch(first_of_s3 + 1);
    const uintptr_t s4 = address(first_of_s4) & ~(kStretch - 1);
    // A page of one, then a page of the other.
    const int64_t cells_per_page = static_cast<int64_t>(page_bytes() / sizeof(Cube)) + 1;
    for (int64_t from = 0; first_of_s1 + from < first_of_s2 - 1; from += cells_per_page) {
        for (int64_t at = first_of_s1 + from; at < first_of_s1 + from + cells_per_page && at < first_of_s2 - 1; ++at)
            store(at);
        for (int64_t at = first_of_s3 + from; at < first_of_s3 + from + cells_per_page && at < first_of_s4 - 1; ++at)
            store(at);
    }
    EXPECT_LE(resident_pages(s4, kStretch), 1u);  // a cube may end in its first page
    store(first_of_s4);
    EXPECT_EQ(resident_pages(s4, kStretch), kStretch / page_bytes());
}

// A stretch written in runs of pages, the gaps between them filled later
// (runs crossing the 64-page words of the count): every page is counted
// once, however long the runs already written around it, so the stretch is
// found dense at its three-quarter mark and the next one comes in whole at
// its first store.
TEST_F(StoreWindow, PagesWrittenInRunsAreEachCounted) {
    if (!kernel_brings_in()) GTEST_SKIP() << "this kernel cannot bring pages in ahead (before Linux 5.14)";

    const int64_t first_of_s1 = first_cell_of_next_stretch(base_ + 1);
    const int64_t first_of_s2 = first_cell_of_next_stretch(first_of_s1 + 1);
    const uintptr_t s1 = address(first_of_s1) & ~(kStretch - 1), s2 = s1 + kStretch;
    const uintptr_t ps = page_bytes();
    // The first cell starting in page p of s1.
    auto cell_of_page = [&](uintptr_t p) {
        return first_of_s1 + static_cast<int64_t>((p * ps + sizeof(Cube) - 1) / sizeof(Cube));
    };
    const struct {
        uintptr_t first, end;  // pages, in the order written
    } runs[] = {{0, 90}, {150, 250}, {300, 301}, {90, 150}, {250, 300}, {301, 383}};
    for (const auto& run : runs)
        for (uintptr_t p = run.first; p < run.end; ++p) store(cell_of_page(p));
    // 383 pages counted: one short of three quarters.
    store(cell_of_page(120));
    store(first_of_s2);
    EXPECT_LE(resident_pages(s2 + ps, kStretch - ps), 1u);
    store(cell_of_page(400));                                          // the 384th
    store(first_of_s2 + static_cast<int64_t>(2 * ps / sizeof(Cube)));  // past the first page's window
    EXPECT_EQ(resident_pages(s2, kStretch), kStretch / ps);
}

// Whatever the system's default, the cell memory takes large pages only where
// a program wrote densely: on a system that gives every mapping large pages,
// each store far from the others would hold 2 MiB.
TEST_F(StoreWindow, CellMemoryTakesNoLargePagesUnasked) {
    const std::string flags = mapping_flags(address(base_));
    ASSERT_NE(flags, "");
    EXPECT_NE(flags.find(" nh"), std::string::npos) << flags;
}

// However a program spaces its stores, it never holds much more memory than
// the pages it wrote: no stretch is brought in for stores that leave most
// of a stretch untouched.
TEST_F(StoreWindow, StoresFarApartBringNothingIn) {
    const struct {
        const char* how;
        int64_t stride;  // in cells
    } rows[] = {
        {"a megabyte apart", (int64_t{1} << 20) / 27 + 1},
        {"64 KiB apart, stretch after stretch", (int64_t{64} << 10) / 27 + 1},
        {"every other page, stretch after stretch", 8192 / 27 + 1},
    };
    for (const auto& row : rows) {
        SetUp();
        const int64_t stores = 8 * kCellsPerStretch / row.stride;
        for (int64_t k = 0; k < stores; ++k) store(base_ + k * row.stride);
        const size_t held = resident_pages(address(base_), static_cast<size_t>(10 * kStretch));
        // A cube may end in the page after its own.
        EXPECT_LE(held, static_cast<size_t>(2 * stores)) << row.how;
    }
}

TEST_F(StoreWindow, EveryStoreToAWatchedCellIsSeen) {
    const int64_t first = base_ + 1000, last = base_ + 1020;
    cell_watch(first, last, note_seen);
    std::vector<int64_t> expected;
    // Twice through the whole stretch: the second pass finds it written
    // densely, where stores elsewhere in it need no second look.
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t at = base_; at < base_ + kCellsPerStretch - 1; ++at) {
            store(at);
            if (at >= first && at <= last) expected.push_back(at);
        }
        for (int64_t at = last + 1; at >= first - 1; --at) {  // downward, and around the edges
            store(at);
            if (at >= first && at <= last) expected.push_back(at);
        }
    }
    // Stores taking turns among places pages apart, as a loop stores to its
    // variables and to rows of arrays, with the watched cells among them.
    for (int round = 0; round < 3; ++round) {
        for (int64_t at = first - 2; at <= last + 2; ++at) {
            for (const int64_t apart : {base_ + 5, base_ + 400, base_ + 9000, base_ + 30000}) store(apart + round);
            store(at);
            if (at >= first && at <= last) expected.push_back(at);
        }
    }
    EXPECT_EQ(seen, expected);
    cell_watch(1, 0, nullptr);
    store(first);
    EXPECT_EQ(seen.size(), expected.size());
}

}  // namespace
