#include "toolchain/audio/cell_scope.h"

#include "core/core_state.h"
#include "core/memory.h"

#include <sys/mman.h>

bool CellScope::take(int64_t count) {
    if (cells_ != nullptr || count < 1 || count > INT32_MAX) return false;
    Cube* cells = mem_map_cubes(count);
    if (cells == nullptr) return false;
    // The converters fill these cells front to back at once: huge pages
    // spare them a fault per 4 KiB (a hint; refused, nothing changes).
    madvise(cells, static_cast<size_t>(count) * sizeof(Cube), MADV_HUGEPAGE);
    cells_ = cells;
    count_ = count;
    saved_memory_ = memory;
    saved_max_ = MEM_MAX;
    memory = cells_;
    MEM_MAX = static_cast<int32_t>(count);
    return true;
}

CellScope::~CellScope() {
    if (cells_ == nullptr) return;
    memory = saved_memory_;
    MEM_MAX = saved_max_;
    mem_unmap_cubes(cells_, count_);
}
