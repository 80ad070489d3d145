// Generators, coroutines and iterators.
//
// Iterators, ranges, coroutines, enumerations and chains are records of whole
// cubes taken from the top of the heap: field i of the record at h is the cell
// h - i. Every record goes through heap_take, whose sizes are formed in 64
// bits; an exhausted heap prints one "[MAP]" line and the opcode pushes 0 as
// the address. Iterator fields are read through mem_at and written only
// inside the cell memory, whatever address a program hands in.
#include <algorithm>

#include "core/memory.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// A record of n cells; sizes past int32 cannot fit any heap, so they reach
// heap_take as the largest int32 and are refused there like any other.
int32_t take_cells(int64_t n) { return heap_take(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX))); }

void write_cell(int64_t a, const Cube& v) {
    if (mem_valid(a)) *mem_at(a) = v;
}

void write_int(int64_t a, int32_t v) {
    Cube c;
    write_cell(a, *int_to_cube(&c, v));
}

int32_t cell_int(int64_t a) { return cube_to_int(mem_at(a)); }

// GEN_YIELD and YIELD_IT: leave the resume index on the return stack and go
// back to the consumer, whose return index lies just below it.
void op_gen_yield() {
    Cube v;
    pop(&v);
    rpush(pc);
    if (rsp >= 2) pc = rstack[rsp - 2];
    push(&v);
}

void op_yield_from() {
    Cube operand;
    pop(&operand);
    const int32_t a = cube_to_int(&operand);
    if (mem_valid(a)) {
        const Cube cell = *mem_at(a);
        push(&cell);
    } else {
        push(&operand);
    }
}

// GEN_NEXT and NEXT: {base, length, index} at it, it - 1, it - 2.
void op_gen_next() {
    const int64_t it = pop_int();
    const int32_t base = cell_int(it);
    const int32_t length = cell_int(it - 1);
    const int32_t index = cell_int(it - 2);
    if (index >= length) {
        push_int(-1);
        return;
    }
    const Cube element = *mem_at(static_cast<int64_t>(base) + index);
    push(&element);
    write_int(it - 2, index + 1);  // index < length, so index + 1 cannot overflow
    push_int(1);
}

void op_gen_send() {
    Cube v;
    pop(&v);
    const int32_t g = pop_int();
    push(&v);
    if (rsp > 0 && mem_valid(g)) {
        rpush(pc);
        pc = g;
    }
}

void op_gen_throw() {
    Cube a, b;
    pop(&a);
    pop(&b);
    push(&a);
}

void op_gen_close() {
    const int32_t v = pop_int();
    if (rsp > 0 && rstack[rsp - 1] == v) --rsp;
}

// CORO_NEW: {entry, 0, 0}.
void op_coro_new() {
    const int32_t entry = pop_int();
    const int32_t h = take_cells(3);
    if (h != 0) {
        write_int(h, entry);
        write_int(static_cast<int64_t>(h) - 1, 0);
        write_int(static_cast<int64_t>(h) - 2, 0);
    }
    push_int(h);
}

void op_coro_resume() {
    const int32_t co = pop_int();
    rpush(pc);
    pc = cell_int(co);
}

void op_coro_status() {
    const int32_t v = pop_int();
    int32_t found = -1;
    for (int32_t i = 0; i < rsp; ++i)
        if (rstack[i] == v) found = 1;
    push_int(found);
}

// An iterator record {base, length, 0} at h.
void write_iterator(int32_t h, int32_t base, int32_t length) {
    write_int(h, base);
    write_int(static_cast<int64_t>(h) - 1, length);
    write_int(static_cast<int64_t>(h) - 2, 0);
}

void op_iter() {
    const int32_t n = pop_int();
    const int32_t base = pop_int();
    const int32_t h = take_cells(3);
    if (h != 0) write_iterator(h, base, n);
    push_int(h);
}

// RANGE: the record, then the values start .. end - 1 in the cells below it,
// lowest cell first, so NEXT hands them out in increasing order.
void op_range() {
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    const int64_t length = std::max<int64_t>(static_cast<int64_t>(end) - start, 0);
    const int32_t h = take_cells(3 + length);
    if (h == 0) {
        push_int(0);
        return;
    }
    const int64_t base = static_cast<int64_t>(h) - 2 - length;
    for (int64_t i = 0; i < length; ++i) write_int(base + i, static_cast<int32_t>(start + i));
    write_iterator(h, static_cast<int32_t>(base), static_cast<int32_t>(length));
    push_int(h);
}

void op_infinite() { push_int(pc); }

// ENUMERATE: n pairs {i, element i} going down from h; pushes h and n.
void op_enumerate() {
    const int32_t n = pop_int();
    const int32_t base = pop_int();
    if (n <= 0) {
        push_int(heap_ptr);
        push_int(n);
        return;
    }
    const int32_t h = take_cells(2 * static_cast<int64_t>(n));
    if (h == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        write_int(h - 2 * i, static_cast<int32_t>(i));
        write_cell(h - 2 * i - 1, *mem_at(base + i));
    }
    push_int(h);
    push_int(n);
}

void op_skip() {
    const int32_t k = pop_int();
    const int32_t x = pop_int();
    push_int(static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(k)));
}

void op_take() {
    const int32_t n = pop_int();
    const int32_t it = pop_int();
    const int64_t length_cell = static_cast<int64_t>(it) - 1;
    if (mem_valid(length_cell) && cell_int(length_cell) > n) write_int(length_cell, n);
    push_int(it);
}

// CHAIN: the first list, then the second, copied going down from h. A list
// whose count is 0 or less is skipped and adds nothing to the size.
void op_chain() {
    const int32_t count2 = std::max(pop_int(), 0);
    const int32_t base2 = pop_int();
    const int32_t count1 = std::max(pop_int(), 0);
    const int32_t base1 = pop_int();
    const int64_t total = static_cast<int64_t>(count1) + count2;
    const int32_t h = take_cells(total);
    if (h == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    for (int64_t i = 0; i < count1; ++i) write_cell(h - i, *mem_at(base1 + i));
    for (int64_t j = 0; j < count2; ++j) write_cell(h - count1 - j, *mem_at(base2 + j));
    push_int(h);
    push_int(static_cast<int32_t>(total));
}

}  // namespace

VANTEL_FAMILY(gen) {
    family.add(OP_GEN_YIELD, op_gen_yield);
    family.add(OP_YIELD_FROM, op_yield_from);
    family.add(OP_GEN_NEXT, op_gen_next);
    family.add(OP_GEN_SEND, op_gen_send);
    family.add(OP_GEN_THROW, op_gen_throw);
    family.add(OP_GEN_CLOSE, op_gen_close);
    family.add(OP_CORO_NEW, op_coro_new);
    family.add(OP_CORO_RESUME, op_coro_resume);
    family.add(OP_CORO_STATUS, op_coro_status);
    family.add(OP_ITER, op_iter);
    family.add(OP_NEXT, op_gen_next);
    family.add(OP_YIELD_IT, op_gen_yield);
    family.add(OP_RANGE, op_range);
    family.add(OP_INFINITE, op_infinite);
    family.add(OP_ENUMERATE, op_enumerate);
    family.add(OP_SKIP, op_skip);
    family.add(OP_TAKE, op_take);
    family.add(OP_CHAIN, op_chain);
}
