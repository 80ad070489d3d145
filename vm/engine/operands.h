// Operand helpers every opcode family shares: integer operands and results,
// heap reservations sized in 64 bits, and cell access that never strays
// outside memory.
#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/memory.h"
#include "vm/runtime/stacks.h"

inline void push_int(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    push(&c);
}

inline int32_t pop_int() {
    Cube c;
    pop(&c);
    return cube_to_int(&c);
}

// heap_take for sizes computed in 64 bits: a size that does not fit is refused
// with the same diagnostic as a negative one. Returns the block's top cell or 0.
inline int32_t heap_take64(int64_t n) { return heap_take(n < 0 || n > INT32_MAX ? -1 : static_cast<int32_t>(n)); }

// Stores c when addr is a cell of memory; any other address is skipped, so a
// bad operand never lands in the shared scratch cell.
inline void cell_store(int64_t addr, const Cube& c) {
    if (!mem_valid(addr)) return;
    memory[addr] = c;
    mem_note_written(addr);
}

inline int32_t cell_int(int64_t addr) { return cube_to_int(mem_at(addr)); }

// A cell count that is safe to loop over: negative counts are empty and no
// range needs more steps than there are cells.
inline int64_t range_count(int64_t n) {
    if (n < 0) return 0;
    return n < MEM_MAX ? n : MEM_MAX;
}
