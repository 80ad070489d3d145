// Cell memory: a lazily mapped array of cubes, the checked accessor, map
// blocks and heap records taken from the top, paged addressing.
#include "core/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reset_internal.h"
#include "core/store_window.h"
#include "core/strpool.h"

Cube* memory = nullptr;
int32_t MEM_MAX = MEM_CELLS;
int32_t mem_count = MEM_LOW_CELLS;
int32_t frame_ptr = MEM_LOW_CELLS;
int32_t heap_ptr = HEAP_TOP;
int64_t mem_oob_count = 0;
uint8_t mem_written[MEM_REGIONS];

namespace {

// What a bad access reads and writes: kept between bad accesses, never memory.
Cube oob_scratch;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t cube_bytes(int64_t count) { return static_cast<size_t>(count) * sizeof(Cube); }

Cube int_zero() {
    Cube c;
    int_to_cube(&c, 0);
    return c;
}

int32_t heap_exhausted() {
    std::fprintf(stderr, "[MAP] 힙 부족! heap=%d mem=%d\n", heap_ptr, mem_count);
    return 0;
}

// Zero pages for `bytes`, at `at` when given (replacing what was there).
// The big arrays are used sparsely: a program storing to a few cells far
// apart must not get a 2 MiB page for each, whatever the system's default
// for large pages. (Stretches a program writes densely get large pages back
// from the store window.)
void* map_sparse(void* at, size_t bytes) {
    void* p = mmap(at, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (at != nullptr ? MAP_FIXED : 0), -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_NOHUGEPAGE);
    return p;
}

}  // namespace

Cube* mem_map_cubes(int64_t count) {
    if (count <= 0) return nullptr;
    return static_cast<Cube*>(map_sparse(nullptr, cube_bytes(count)));
}

void mem_unmap_cubes(Cube* base, int64_t count) {
    if (base != nullptr && count > 0) munmap(base, cube_bytes(count));
}

void mem_zero_cubes(Cube* base, int64_t first, int64_t n) {
    if (base == nullptr || first < 0 || n <= 0) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base) + cube_bytes(first);
    const uintptr_t end = begin + cube_bytes(n);
    const uintptr_t ps = page_size();
    const uintptr_t page_begin = (begin + ps - 1) / ps * ps;
    const uintptr_t page_end = end / ps * ps;
    if (page_begin >= page_end) {  // within one or two partial pages
        std::memset(reinterpret_cast<void*>(begin), 0, end - begin);
        return;
    }
    std::memset(reinterpret_cast<void*>(begin), 0, page_begin - begin);
    std::memset(reinterpret_cast<void*>(page_end), 0, end - page_end);
    // Private anonymous pages read back as zero once dropped.
    madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_DONTNEED);
}

void mem_init() {
    if (memory == nullptr) {
        memory = mem_map_cubes(MEM_CELLS);
        if (memory == nullptr) {
            std::fprintf(stderr, "[3진VM/TritVM] 메모리 할당 실패 (memory allocation failed)\n");
            std::exit(1);
        }
    }
    MEM_MAX = MEM_CELLS;
    str_init();
}

void mem_note_written_range(int64_t first, int64_t end) {
    if (first < 0) first = 0;
    if (end > int64_t{INT32_MAX} + 1) end = int64_t{INT32_MAX} + 1;
    if (first >= end) return;
    const int64_t last_region = (end - 1) >> MEM_REGION_SHIFT;
    for (int64_t r = first >> MEM_REGION_SHIFT; r <= last_region; ++r) mem_written[r] = 1;
}

Cube* mem_at_slow(int64_t addr) {
    if (memory == nullptr) mem_init();
    if (addr >= 0 && addr < MEM_MAX) {
        mem_note_written(addr);
        return memory + addr;
    }
    if (addr >= 0 && addr < MEM_CELLS && MEM_MAX >= 0 && MEM_MAX < MEM_CELLS) {
        // MEM_MAX was lowered by someone: the mapping still covers every cell,
        // so growing back only has to clear the cells that come into use.
        const int64_t grown = addr + 10000 < MEM_CELLS ? addr + 10000 : MEM_CELLS;
        mem_zero_cubes(memory, MEM_MAX, grown - MEM_MAX);
        MEM_MAX = static_cast<int32_t>(grown);
        mem_note_written(addr);
        return memory + addr;
    }
    ++mem_oob_count;
    if (mem_oob_count <= 3)
        std::fprintf(stderr, "[3진VM/TritVM] 메모리 범위 벗어남 (out of memory range): %" PRId64 " (최대/max %d)\n",
                     addr, MEM_MAX);
    return &oob_scratch;
}

int32_t map_block_new() {
    const int32_t top = heap_ptr;
    if (static_cast<int64_t>(top) - (MAP_BLOCK_CELLS - 1) <= mem_count) return heap_exhausted();
    heap_ptr = top - MAP_BLOCK_CELLS;
    const Cube zero = int_zero();
    for (int64_t a = top; a > static_cast<int64_t>(top) - MAP_BLOCK_CELLS; --a) *mem_at(a) = zero;
    return top;
}

int32_t map_chain_next(int32_t top) {
    const int64_t link = static_cast<int64_t>(top) - (MAP_BLOCK_CELLS - 1);
    if (link < 0 || link >= MEM_MAX) return 0;
    const int32_t v = cube_to_int(mem_at(link));
    return v > 0 && v < MEM_MAX ? v : 0;
}

int32_t heap_take(int32_t n) {
    if (n < 0 || static_cast<int64_t>(heap_ptr) - n < mem_count) return heap_exhausted();
    const int32_t addr = heap_ptr;
    heap_ptr = addr - n;
    return addr;
}

int32_t static_take(int32_t n) {
    if (n < 0 || static_cast<int64_t>(mem_count) + n >= heap_ptr) {
        heap_exhausted();
        return -1;
    }
    const int32_t addr = mem_count;
    mem_count = addr + n;
    return addr;
}

int64_t qpk_addr(int32_t base, int32_t idx) {
    if (idx < 0) return -1;
    const int32_t page = cube_to_int(mem_at(static_cast<int64_t>(base) + idx / QPK_PAGE_CELLS));
    if (page < 1) return -1;
    return static_cast<int64_t>(page) + idx % QPK_PAGE_CELLS;
}

// ---- roots and pins ---------------------------------------------------------

namespace {
constexpr int32_t kMaxRootRanges = 64;
GcRootRange root_ranges[kMaxRootRanges];
int32_t root_range_count = 0;

constexpr int32_t kMaxPins = 4096;
int32_t* pins[kMaxPins];
int32_t pin_count = 0;
}  // namespace

void gc_root_add(Cube* base, const int32_t* live) {
    for (int32_t i = 0; i < root_range_count; ++i)
        if (root_ranges[i].base == base) {
            root_ranges[i].live = live;
            return;
        }
    if (root_range_count == kMaxRootRanges) {
        std::fprintf(stderr, "[STR] 루트 표 가득 참 (root table full)\n");
        return;
    }
    root_ranges[root_range_count++] = GcRootRange{base, live};
}

void gc_root_remove(Cube* base) {
    for (int32_t i = 0; i < root_range_count; ++i)
        if (root_ranges[i].base == base) {
            root_ranges[i] = root_ranges[--root_range_count];
            return;
        }
}

int32_t gc_root_count() { return root_range_count; }

int32_t gc_root_ranges(const GcRootRange** out) {
    *out = root_ranges;
    return root_range_count;
}

StrPin::StrPin(int32_t& handle) : handle_(&handle) {
    if (pin_count == kMaxPins) {
        // Nesting this deep is a runaway recursion, not a program.
        std::fprintf(stderr, "[STR] 고정 표 가득 참 (pin table full)\n");
        std::abort();
    }
    pins[pin_count++] = handle_;
}

StrPin::~StrPin() {
    for (int32_t i = pin_count - 1; i >= 0; --i)
        if (pins[i] == handle_) {
            for (int32_t k = i; k + 1 < pin_count; ++k) pins[k] = pins[k + 1];
            --pin_count;
            return;
        }
}

int32_t str_pin_count() { return pin_count; }
int32_t* const* str_pin_list() { return pins; }

// ---- tests -----------------------------------------------------------------

void core_test_reset() {
    if (memory != nullptr) {
        // A fresh mapping in place: the pages go, and so does any hint or
        // protection a test left on them.
        if (map_sparse(memory, cube_bytes(MEM_CELLS)) == nullptr) mem_zero_cubes(memory, 0, MEM_CELLS);
    }
    MEM_MAX = MEM_CELLS;
    mem_count = MEM_LOW_CELLS;
    frame_ptr = MEM_LOW_CELLS;
    heap_ptr = HEAP_TOP;
    mem_oob_count = 0;
    std::memset(mem_written, 0, sizeof mem_written);
    std::memset(&oob_scratch, 0, sizeof oob_scratch);
    str_reset_for_tests();
    buf_reset_for_tests();
    nd_reset_for_tests();
    store_window_reset();
}
