// The VM's flat cell memory: lazy mapping, the bounds-checked accessor,
// map blocks and heap records carved from the top, paged addressing, and the
// registries through which other components hand the string collector roots.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/core_state.h"

// ---- lazily mapped cube arrays ------------------------------------------
// Reserves `count` cubes of zero pages (MAP_NORESERVE): nothing is touched or
// committed until written. Null when the mapping fails. Never use vectors or
// calloc for the big arrays: they would commit or poison gigabytes.
Cube* mem_map_cubes(int64_t count);
void mem_unmap_cubes(Cube* base, int64_t count);
// Returns cubes [first, first + n) of a mapped array to zero; whole pages are
// handed back to the kernel (their memory is released), partial pages cleared.
void mem_zero_cubes(Cube* base, int64_t first, int64_t n);

// ---- cell memory ----------------------------------------------------------
// Maps `memory` once (exit 1 when that fails), sets MEM_MAX and creates the
// string pool. Touches no cell. Idempotent.
void mem_init();

// ---- the record of cells written --------------------------------------------
// Every cell a program has written is a root of the string collector, however
// far above mem_count it lies: a handle kept in a table at cell 1,000,000
// must keep its string. The record is kept by region of 65,536 cells, one
// byte each, so a collection looks only at the regions a program has used
// (the scan stays linear in them) and a store costs one byte written. A
// region once recorded stays so: the roots only grow. mem_at records every
// cell it hands out, read or written (a read region holds nothing but what
// was written there, so it costs the scan only its zeros); the run loop's
// stores are recorded by the store windows (core/store_window.h); code that
// writes through `memory` itself records the cells it writes.
inline void mem_note_written(int64_t addr) {
    mem_written[static_cast<uint64_t>(addr) >> MEM_REGION_SHIFT & static_cast<uint64_t>(MEM_REGIONS - 1)] = 1;
}
// Cells [first, end) (clipped to 0..INT32_MAX).
void mem_note_written_range(int64_t first, int64_t end);

Cube* mem_at_slow(int64_t addr);
// The cell at addr. Never fails: an address outside 0..MEM_MAX-1 (any 64-bit
// value) yields a scratch cell and, for the first three, a message.
inline Cube* mem_at(int64_t addr) {
    Cube* const cells = memory;  // read before the record's byte store, which may alias it
    if (cells != nullptr && addr >= 0 && addr < MEM_MAX) [[likely]] {
        mem_note_written(addr);
        return cells + addr;
    }
    return mem_at_slow(addr);
}
// True when addr is a cell of memory (0 <= addr < MEM_MAX).
inline bool mem_valid(int64_t addr) { return addr >= 0 && addr < MEM_MAX; }

// New map block of MAP_BLOCK_CELLS integer-zero cells; returns its top cell T
// (link cell at T - 1458), or 0 with "[MAP] 힙 부족!" when the heap meets mem_count.
int32_t map_block_new();
// The next block of a chain (value of the link cell when it is a valid cell), or 0.
int32_t map_chain_next(int32_t top);
// A heap record of n cells: returns the old heap_ptr (field i at address - i)
// and lowers heap_ptr by n. n < 0 or a heap that would fall below mem_count:
// "[MAP] 힙 부족!", returns 0 and changes nothing.
int32_t heap_take(int32_t n);
// n cells of the upward static area: returns the old mem_count and raises it
// by n. When mem_count would reach heap_ptr (the two areas would share cells)
// or n < 0: "[MAP] 힙 부족!", returns -1 and changes nothing.
int32_t static_take(int32_t n);
// Cell of element idx of the paged array at base: page address from cell
// base + idx / 4095 (read through mem_at), plus idx mod 4095, in 64 bits;
// -1 when idx < 0 or the page cell holds less than 1. Not checked against
// MEM_MAX: access the result through mem_at.
int64_t qpk_addr(int32_t base, int32_t idx);

// ---- collector roots beyond the cell memory --------------------------------
// A range of cubes (e.g. the data stack) whose first *live entries are scanned
// and rewritten by the string collector. Registering the same base twice
// updates its count pointer.
void gc_root_add(Cube* base, const int32_t* live);
void gc_root_remove(Cube* base);
int32_t gc_root_count();
// Visits every registered live root cube.
template <class F>
void gc_root_each(F&& f);

// A string handle held in a local variable across a call that may collect:
// while the pin lives, the handle keeps its string alive and is renumbered
// with it. Pins nest (scoped, LIFO).
class StrPin {
public:
    explicit StrPin(int32_t& handle);
    ~StrPin();
    StrPin(const StrPin&) = delete;
    StrPin& operator=(const StrPin&) = delete;

private:
    int32_t* handle_;
};
int32_t str_pin_count();
int32_t* const* str_pin_list();  // str_pin_count() pointers to pinned handles

// ---- tests ----------------------------------------------------------------
// Puts the whole core back to its start state for a test: memory cells are
// released to the kernel (madvise MADV_DONTNEED), pointers and counters reset,
// the string pool emptied, buffers and dictionaries freed, scratch cells
// cleared. Registered roots and pins stay as they are.
void core_test_reset();

// ---- implementation of the template above ---------------------------------
struct GcRootRange {
    Cube* base;
    const int32_t* live;
};
int32_t gc_root_ranges(const GcRootRange** out);
template <class F>
void gc_root_each(F&& f) {
    const GcRootRange* r = nullptr;
    int32_t n = gc_root_ranges(&r);
    for (int32_t i = 0; i < n; ++i) {
        int32_t live = r[i].live ? *r[i].live : 0;
        for (int32_t k = 0; k < live; ++k) f(r[i].base + k);
    }
}
