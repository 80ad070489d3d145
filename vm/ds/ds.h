// Helpers shared by the string, data-structure and table families: the trit
// order the sorting opcodes use and result lists written downward from the
// heap. The operand helpers every family uses are in vm/engine/operands.h.
#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/memory.h"
#include "vm/engine/map_index.h"
#include "vm/engine/operands.h"
#include "vm/runtime/stacks.h"

// Numeric order of two cubes in balanced ternary: trits compared from the
// most significant down, tags ignored. True when a sorts before b.
inline bool trit_less(const Cube& a, const Cube& b) {
    for (int i = 23; i >= 0; --i)
        if (a.t[i] != b.t[i]) return a.t[i] < b.t[i];
    return false;
}

// A result list written downward from the heap pointer at its start: every
// cell is reserved on its own, so the list stops cleanly at the first cell
// that does not fit (one diagnostic) and what was written stays counted.
class HeapList {
public:
    HeapList() : top_(heap_ptr) {}
    // False (and nothing written) once the heap is exhausted.
    bool add(const Cube& c) {
        if (full_) return false;
        const int32_t at = heap_take(1);
        if (at == 0) {
            full_ = true;
            return false;
        }
        cell_store(at, c);
        ++count_;
        return true;
    }
    // Two cells, both or neither.
    bool add_pair(const Cube& first, const Cube& second) {
        if (full_) return false;
        const int32_t at = heap_take(2);
        if (at == 0) {
            full_ = true;
            return false;
        }
        cell_store(at, first);
        cell_store(static_cast<int64_t>(at) - 1, second);
        count_ += 2;
        return true;
    }
    int32_t top() const { return top_; }
    int32_t count() const { return count_; }
    // Pushes the list's address and then the given count.
    void push_result(int32_t shown_count) const {
        push_int(top_);
        push_int(shown_count);
    }

private:
    int32_t top_;
    int32_t count_ = 0;
    bool full_ = false;
};

// ---- fixed arrays ------------------------------------------------------------
// An array is ARRAY_ELEMS element cells at base and a length cell after them.
inline constexpr int32_t ARRAY_ELEMS = 4096;
inline constexpr int32_t ARRAY_CELLS = ARRAY_ELEMS + 1;

// Whether every cell of an array at base lies inside memory.
inline bool array_usable(int32_t base) { return base >= 0 && static_cast<int64_t>(base) + ARRAY_ELEMS < MEM_MAX; }
inline int32_t array_len(int32_t base) { return cube_to_int(memory + base + ARRAY_ELEMS); }
inline void array_set_len(int32_t base, int32_t len) {
    mem_note_written(int64_t{base} + ARRAY_ELEMS);
    int_to_cube(memory + base + ARRAY_ELEMS, len);
}

// ---- hash maps ----------------------------------------------------------------
// On: every lookup walks the chain's cells, the plain road the map's side
// index is tested against. Either way the index is dropped.
void map_use_reference_walk(bool on);
// HASH_GET's rule: the cell holding the value stored under key in the map at
// `map`, or null (the handler then pushes -1). Writes no cell.
Cube* map_value_cell(int32_t map, const Cube& key);
// HASH_SET's rule: value stored under key in the map at `map` (a new block
// chained on when its blocks are full). False when `map` names no cell: the
// handler then pushes its operand back, else the map.
bool map_store_value(int32_t map, const Cube& key, const Cube& value);
// The same for a key already read (map_key, map_key_of_value). pair, when
// given: the key cell of the one slot the store wrote (its value cell, below
// it, perhaps alone), or -1 when it wrote other cells too or none.
Cube* map_value_cell(int32_t map, const MapKey& key);
bool map_store_value(int32_t map, const MapKey& key, const Cube& value, int64_t* pair = nullptr);
// The same store, taken only when key (a number of plain trits, or a
// string's handle) is the key the last lookup of this map found and a lookup
// now would find it there again: the slot is not looked up twice when a
// program reads a key and then sets it. False, with nothing written, when
// that does not hold (then the caller stores as above).
bool map_store_found_again(int32_t map, int64_t key, const Cube& value, int64_t* pair);
// The handlers of the two rules above, for the run loop's table of the
// opcodes it runs itself.
namespace map_ops {
void op_hash_get();
void op_hash_set();
}  // namespace map_ops

// Takes a new empty array from the upward area; 0 (with the OOM line) when it
// would reach the end of memory or come within an array of the heap.
int32_t array_new();

// APPEND's warnings and INDEX's out-of-bounds count (which stops the machine
// at 100) as a fresh process has them. Part of vm_reset.
void ds_counters_reset();
