#include "services/quantum/qmem.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace qmem {

namespace {

// Blocks from one huge page up are mapped directly; below it they stay on the heap.
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come in as used
#endif

// Blocks from this size up are cleared by handing their pages back.
constexpr std::size_t kDropThreshold = std::size_t{32} << 20;

bool mapped(std::size_t bytes) { return bytes >= kMapThreshold; }

}  // namespace

void* alloc_zeroed(std::size_t bytes, Touch touch) {
    if (bytes == 0) bytes = 1;
    // Heap blocks start on a 64-byte line: the simulators' vector loops and
    // bit transposes then never split a line at a row's start (the tableau's
    // gates and conversions take about a quarter less time at 1,000 qubits).
    if (!mapped(bytes)) {
        const std::size_t rounded = (bytes + 63) & ~std::size_t{63};
        void* p = std::aligned_alloc(64, rounded);
        if (p != nullptr) std::memset(p, 0, rounded);
        return p;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // States and tableaux are swept end to end: huge pages spare a fault per
    // 4 KiB on first touch and most TLB misses after (a hint; may be refused).
    madvise(p, bytes, MADV_HUGEPAGE);
    if (touch == Touch::Now) madvise(p, bytes, MADV_POPULATE_WRITE);
    return p;
}

void release(void* p, std::size_t bytes) {
    if (p == nullptr) return;
    if (bytes == 0) bytes = 1;
    if (mapped(bytes)) {
        munmap(p, bytes);
    } else {
        std::free(p);
    }
}

void zero(void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return;
    // Dropping private anonymous pages makes them read back as zeros, without
    // the cost of writing a gigabyte; fall back to writing when that is refused.
    // Below 32 MiB writing is cheaper than faulting the pages back in.
    if (bytes >= kDropThreshold && mapped(bytes) && madvise(p, bytes, MADV_DONTNEED) == 0) return;
    std::memset(p, 0, bytes);
}

}  // namespace qmem
