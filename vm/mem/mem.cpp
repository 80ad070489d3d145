// Pointers, allocation and the collective operations over cells. The
// triple-redundancy opcodes live in tmr.cpp.
//
// Every computed address is formed in 64 bits and a cell outside 0..MEM_MAX-1
// is never written; reads outside get mem_at's answer. Heap blocks come from
// heap_take, which refuses (one "[MAP]" line) rather than walking the heap down
// into program data. heap_ptr always names a free cell: a block handed out by
// REF or ALLOC starts one cell below it, so the next heap record can never
// share the block's first cell.
#include <algorithm>

#include "core/memory.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// A cell reference counts in whole 14-cell records: its address is rounded
// toward zero to a multiple of 14. Any other value is the address itself.
void op_addr() {
    Cube v;
    pop(&v);
    const int32_t a = cube_to_int(&v);
    push_int(v.type == -1 ? a - a % 14 : a);
}

Cube read_or_zero(int32_t a) {
    Cube c;
    if (mem_valid(a)) return *mem_at(a);
    return *int_to_cube(&c, 0);
}

// DEREF, VOLATILE, ATOMIC.
void op_deref() {
    const Cube v = read_or_zero(pop_int());
    push(&v);
}

void op_borrow() {
    Cube v = read_or_zero(pop_int());
    v.layer = 7;
    push(&v);
}

// REF: one cell below the free heap top; heap_ptr ends below the block.
void op_ref() {
    Cube v;
    pop(&v);
    const int32_t h = heap_take(2);
    if (h == 0) {
        push_int(-1);
        return;
    }
    *mem_at(h - 1) = v;
    push_int(h - 1);
}

// ALLOC n: cells a .. a + n - 1 with a = heap top - n.
void op_alloc() {
    const int32_t n = pop_int();
    const int64_t cells = static_cast<int64_t>(n) + 1;
    const int32_t h = n < 0 ? heap_take(-1) : heap_take(static_cast<int32_t>(std::min<int64_t>(cells, INT32_MAX)));
    push_int(h == 0 ? -1 : h - n);
}

// FREE a: gives back everything taken after the block at a.
void op_free() {
    const int32_t a = pop_int();
    if (a > heap_ptr && a < MEM_MAX) heap_ptr = a - 1;
}

void op_raw() {
    Cube v;
    pop(&v);
    v.layer = 0;
    v.type = 0;
    v.kind = 0;
    push(&v);
}

// SCATTER (src idx base n -> n): cell (value of cell idx + k) + base = cell src + k.
void op_scatter() {
    const int32_t n = pop_int();
    const int64_t base = pop_int();
    const int64_t idx = pop_int();
    const int64_t src = pop_int();
    for (int64_t k = 0; k < n; ++k) {
        const int64_t to = cube_to_int(mem_at(idx + k)) + base;
        if (mem_valid(to)) *mem_at(to) = *mem_at(src + k);
    }
    push_int(n);
}

// GATHER (idx base dst n -> n): cell dst + k = cell (value of cell idx + k) + base.
void op_gather() {
    const int32_t n = pop_int();
    const int64_t dst = pop_int();
    const int64_t base = pop_int();
    const int64_t idx = pop_int();
    for (int64_t k = 0; k < n; ++k) {
        const int64_t from = cube_to_int(mem_at(idx + k)) + base;
        if (mem_valid(from) && mem_valid(dst + k)) *mem_at(dst + k) = *mem_at(from);
    }
    push_int(n);
}

// Per-trit minimum or maximum; the result carries no tags.
template <bool Max>
Cube* trit_extreme(Cube* acc, const Cube* x) {
    for (int i = 0; i < 24; ++i) acc->t[i] = Max ? std::max(acc->t[i], x->t[i]) : std::min(acc->t[i], x->t[i]);
    acc->layer = 0;
    acc->type = 0;
    acc->kind = 0;
    return acc;
}

// Folds the cells start .. start + n - 1 that lie inside the memory. Returns
// false when none does (n <= 0 included).
bool fold(int64_t start, int32_t n, int32_t op, bool multiply_on_84, Cube* acc) {
    const int64_t lo = std::max<int64_t>(start, 0);
    const int64_t hi = std::min<int64_t>(start + n, MEM_MAX);
    if (n <= 0 || lo >= hi) return false;
    *acc = *mem_at(lo);
    for (int64_t a = lo + 1; a < hi; ++a) {
        const Cube* x = mem_at(a);
        if (op == OP_SUB) cube_sub(acc, acc, x);
        else if (op == OP_TRIT_AND) trit_extreme<false>(acc, x);
        else if (op == OP_TRIT_OR) trit_extreme<true>(acc, x);
        else if (op == OP_DIV && multiply_on_84) cube_mul(acc, acc, x);
        else cube_add(acc, acc, x);
    }
    return true;
}

// REDUCE (start n op -> r). Selector 82 subtracts, 90/91 take the per-trit
// minimum/maximum, 84 multiplies, anything else adds.
void op_reduce() {
    const int32_t op = pop_int();
    const int32_t n = pop_int();
    const int32_t start = pop_int();
    Cube acc;
    if (!fold(start, n, op, true, &acc)) int_to_cube(&acc, 0);
    push(&acc);
}

void op_barrier() {
    Cube v;
    pop(&v);
    push_int(1);
}

// ALLREDUCE (src n op dst -> r): only TRIT_AND and TRIT_OR differ from addition here.
void op_allreduce() {
    const int32_t dst = pop_int();
    int32_t op = pop_int();
    const int32_t n = pop_int();
    const int32_t src = pop_int();
    if (n <= 0) return;
    if (op != OP_TRIT_AND && op != OP_TRIT_OR) op = OP_ADD;
    Cube acc;
    if (!fold(src, n, op, false, &acc)) int_to_cube(&acc, 0);
    const int64_t lo = std::max<int64_t>(dst, 0);
    const int64_t hi = std::min<int64_t>(static_cast<int64_t>(dst) + n, MEM_MAX);
    for (int64_t a = lo; a < hi; ++a) *mem_at(a) = acc;
    push(&acc);
}

}  // namespace

VANTEL_FAMILY(mem) {
    family.add(OP_ADDR, op_addr);
    family.add(OP_DEREF, op_deref);
    family.add(OP_REF, op_ref);
    family.add(OP_ALLOC, op_alloc);
    family.add(OP_FREE, op_free);
    family.add(OP_BORROW, op_borrow);
    family.add(OP_RAW, op_raw);
    family.add(OP_VOLATILE, op_deref);
    family.add(OP_ATOMIC, op_deref);
    family.add(OP_SCATTER, op_scatter);
    family.add(OP_GATHER, op_gather);
    family.add(OP_REDUCE, op_reduce);
    family.add(OP_BARRIER, op_barrier);
    family.add(OP_ALLREDUCE, op_allreduce);
}
