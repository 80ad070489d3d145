/*
 * Checks the VM's cell memory: its lazy mapping, the scratch cell that answers bad addresses, the
 * heap carved downward from heap_ptr towards mem_count, and paged addressing. The tests share
 * global state (memory, MEM_MAX, mem_count, heap_ptr and mem_oob_count) and change it directly to
 * reach the limits, so the fixture tests count on starting from the initial values. Process size
 * is read from /proc, which ties the mapping tests to Linux.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/memory.h"
#include "core/strpool.h"
#include "tests/core/core_fixture.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The second number in statm is the resident size in pages. A failed open or parse gives -1.
int64_t resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    const int got = std::fscanf(f, "%ld %ld", &pages_total, &pages_resident);
    std::fclose(f);
    return got == 2 ? static_cast<int64_t>(pages_resident) * sysconf(_SC_PAGESIZE) : -1;
}

using CoreMemory = CoreTest;

TEST(CoreMemoryInit, MapsLazilyAndTouchesNoCell) {
    const int64_t before = resident_bytes();
    mem_init();
    mem_init();  // idempotent
    const int64_t after = resident_bytes();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(MEM_MAX, 144000000);
    EXPECT_EQ(mem_count, 10000);
    EXPECT_EQ(frame_ptr, 10000);
    EXPECT_EQ(heap_ptr, 143900000);
    // 3.9 GB are mapped; the process grows by the string pool's bookkeeping at most.
    EXPECT_LT(after - before, 64ll << 20);
    // Cells read as zero without having been written.
    EXPECT_EQ(cube_to_int(mem_at(143999999)), 0);
    EXPECT_EQ(mem_at(0)->type, 0);
}

TEST_F(CoreMemory, OutOfRangeGivesScratchAndThreeMessages) {
    // INT64_MIN and 2^40 both have zero low 32 bits, so a check made after narrowing would take
    // them for cell 0.
    const int64_t bad[] = {-1, 144000000, -1, 144000000, INT64_MIN, int64_t{1} << 40};
    testing::internal::CaptureStderr();
    Cube* first = mem_at(bad[0]);
    int_to_cube(first, 777);
    for (int i = 1; i < 6; ++i) {
        Cube* c = mem_at(bad[i]);
        EXPECT_EQ(c, first);
        EXPECT_EQ(cube_to_int(c), 777) << i;  // what went through the scratch cell is read back
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[3진VM/TritVM] 메모리 범위 벗어남 (out of memory range): "), 3);
    EXPECT_NE(err.find("범위 벗어남 (out of memory range): -1 (최대/max 144000000)\n"), std::string::npos);
    EXPECT_NE(err.find("(out of memory range): 144000000 (최대/max 144000000)"), std::string::npos);
    // The counter goes on after the messages stop: six bad accesses, three messages.
    EXPECT_EQ(mem_oob_count, 6);
    // In-range cells are never the scratch cell.
    EXPECT_EQ(mem_at(0), memory);
    EXPECT_EQ(mem_at(143999999), memory + 143999999);
    EXPECT_EQ(mem_oob_count, 6);
}

TEST_F(CoreMemory, LoweredLimitGrowsBackWithZeroCells) {
    // The 5 must be gone once the limit has grown back, although the cell keeps its address.
    int_to_cube(mem_at(60000), 5);
    MEM_MAX = 50000;
    Cube* c = mem_at(60000);
    EXPECT_EQ(c, memory + 60000);
    EXPECT_EQ(cube_to_int(c), 0);  // cells coming back into use are cleared
    EXPECT_EQ(MEM_MAX, 70000);
    EXPECT_EQ(mem_oob_count, 0);
}

TEST_F(CoreMemory, MapBlocksAreCarvedDownward) {
    const int32_t first = map_block_new();
    EXPECT_EQ(first, 143900000);
    // A block takes 1459 cells, from the returned address down to 143898542, and heap_ptr is left
    // on the next free cell below.
    EXPECT_EQ(heap_ptr, 143898541);
    EXPECT_EQ(map_block_new(), 143898541);
    for (int32_t a : {143900000, 143899000, 143898542}) EXPECT_TRUE(same_bytes(*mem_at(a), make_int(0))) << a;
    EXPECT_EQ(map_chain_next(first), 0);

    struct {
        int32_t link;
        int32_t next;
    } links[] = {
        {0, 0}, {-5, 0}, {144000000, 0}, {143898541, 143898541}, {1, 1},
    };
    for (const auto& l : links) {
        // The lowest cell of a block, 1458 below its address, links to the next block. A link of
        // 0, a negative one or one at MEM_MAX ends the chain.
        int_to_cube(mem_at(first - 1458), l.link);
        EXPECT_EQ(map_chain_next(first), l.next) << l.link;
    }
    EXPECT_EQ(map_chain_next(1000), 0);  // link cell below memory
}

TEST_F(CoreMemory, ExhaustedHeapRefusesAndChangesNothing) {
    // One cell too little: the block would leave heap_ptr at 143898541, below mem_count at
    // 143898542. With mem_count one lower they meet exactly, which is allowed.
    mem_count = heap_ptr - 1458;
    const int32_t heap = heap_ptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(map_block_new(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[MAP] 힙 부족! heap=143900000 mem=143898542\n");
    EXPECT_EQ(heap_ptr, heap);
    mem_count = heap_ptr - 1459;
    EXPECT_EQ(map_block_new(), 143900000);
}

TEST_F(CoreMemory, HeapRecords) {
    EXPECT_EQ(heap_take(3), 143900000);
    EXPECT_EQ(heap_ptr, 143899997);
    // Taking no cells returns the current heap_ptr and leaves it in place.
    EXPECT_EQ(heap_take(0), 143899997);
    struct {
        int32_t n;
        int32_t mem;
    } refused[] = {{-1, 10000}, {INT32_MIN, 10000}, {11, 143899987}};
    // Taking 11 from 143899997 would end at 143899986, one below mem_count. Negative sizes are
    // refused whatever the room.
    for (const auto& r : refused) {
        mem_count = r.mem;
        testing::internal::CaptureStderr();
        EXPECT_EQ(heap_take(r.n), 0) << r.n;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[MAP] 힙 부족! heap=143899997"), std::string::npos);
        EXPECT_EQ(heap_ptr, 143899997);
    }
    mem_count = 143899987;
    EXPECT_EQ(heap_take(10), 143899997);  // may come down to mem_count exactly
    EXPECT_EQ(heap_ptr, 143899987);
}

TEST_F(CoreMemory, PagedAddressing) {
    const int32_t base = 20000;
    // Cells from base on hold the start of each page of 4095 cells. Index 4096 is entry 1 of page
    // 1, so it gives 40000 + 1, and a page start of 0 or less gives -1.
    int_to_cube(mem_at(base), 30000);
    int_to_cube(mem_at(base + 1), 40000);
    int_to_cube(mem_at(base + 2), INT32_MAX);
    struct {
        int32_t idx;
        int64_t addr;
    } cases[] = {
        {0, 30000},
        {4094, 34094},
        {4095, 40000},
        {4096, 40001},
        {2 * 4095 + 7, int64_t{INT32_MAX} + 7},  // added in 64 bits
        {3 * 4095, -1},                          // page cell holds 0
        {-1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(qpk_addr(base, c.idx), c.addr) << c.idx;
    int_to_cube(mem_at(base + 1), -3);
    EXPECT_EQ(qpk_addr(base, 4095), -1);
    // The page cell itself may be outside memory: the scratch cell answers.
    EXPECT_EQ(qpk_addr(INT32_MAX, 4095 * 2), -1);
}

TEST_F(CoreMemory, ResetReleasesTouchedCells) {
    int_to_cube(mem_at(12345), 99);
    int_to_cube(mem_at(143999999), 98);
    heap_ptr = 5;
    core_test_reset();
    EXPECT_EQ(cube_to_int(mem_at(12345)), 0);
    EXPECT_EQ(mem_at(143999999)->type, 0);
    EXPECT_EQ(heap_ptr, 143900000);
}

#if !defined(__SANITIZE_ADDRESS__)
// Unlike resident_bytes, this reads the first number in statm, the whole address space, which is
// what RLIMIT_AS limits.
int64_t virtual_bytes() {
    long pages_total = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    const int got = std::fscanf(f, "%ld", &pages_total);
    std::fclose(f);
    return got == 1 ? static_cast<int64_t>(pages_total) * sysconf(_SC_PAGESIZE) : -1;
}

// Unmaps the cells and limits the address space to what the process has
// plus 512 MiB: room for everything but 3.9 GB of cells.
void init_without_address_space() {
    // Unmapped before measuring, since an existing mapping would count towards the limit and leave
    // room for a new one. The null pointer makes mem_init map again.
    if (memory != nullptr) mem_unmap_cubes(memory, MEM_CELLS);
    memory = nullptr;
    rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(virtual_bytes() + (512 << 20));
    setrlimit(RLIMIT_AS, &rl);
    mem_init();
    // Reached only if the mapping succeeds; status 0 then fails the test, which wants 1.
    std::exit(0);
}
#endif

TEST(CoreMemoryDeathTest, FailedMappingExits1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit starves the sanitizer's own mappings";
#else
    // The statement runs in a child process, so the lowered limit and the lost mapping do not
    // reach the other tests.
    EXPECT_EXIT(init_without_address_space(), testing::ExitedWithCode(1),
                "\\[3진VM/TritVM\\] 메모리 할당 실패 \\(memory allocation failed\\)");
#endif
}

TEST(CoreMemoryMap, ZeroingRangesKeepsNeighbours) {
    const int64_t n = 100000;
    Cube* a = mem_map_cubes(n);
    ASSERT_NE(a, nullptr);
    // Values start at 1 so that every cell is nonzero before the clearing.
    for (int64_t i = 0; i < n; ++i) int_to_cube(&a[i], static_cast<int32_t>(i + 1));
    mem_zero_cubes(a, 1000, 50000);
    mem_zero_cubes(a, 70000, 3);  // inside one page
    for (int64_t i = 0; i < n; ++i) {
        // The second argument is the first cell and the third a count, so the first range ends
        // before 51000. Its edges need not fall on page boundaries, and cells sharing a page with
        // them must keep their values.
        const bool zeroed = (i >= 1000 && i < 51000) || (i >= 70000 && i < 70003);
        ASSERT_EQ(cube_to_int(&a[i]), zeroed ? 0 : i + 1) << i;
    }
    mem_unmap_cubes(a, n);
    EXPECT_EQ(mem_map_cubes(0), nullptr);
}

}  // namespace
