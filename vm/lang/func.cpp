// Layout queries, extension properties, functional forms and argument forms.
//
// Records come from the top of the heap through heap_take (slot i at the
// address minus i; an exhausted heap pushes 0, or the opcode's own failure
// value). The functional forms call a target by pushing the return address
// on the return stack and jumping; COMPREHENSION runs opcode numbers through
// the shared nesting guard instead.
#include <algorithm>
#include <cstdint>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int32_t kPropSlots = 14;  // slots an EXT_PROP key can select
constexpr int32_t kThunkCells = 14;

void call(int32_t target) {
    rpush(pc);
    pc = target;
}

void op_sizeof() {
    const int32_t t = pop_int();
    push_int(t == 1 ? 24 : t == 0 ? 0 : t == -1 ? 162 : 27);
}

void op_alignof() { push_int(pop_int() == -1 ? 14 : 1); }

void op_offsetof() {
    const int32_t f = pop_int();
    const int32_t base = pop_int();
    push_int(f < 14 ? static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(f)) : base);
}

// EXTENSION, NESTED_T, NAMED_ARG: the top stays, the value below goes.
void op_drop_second() {
    Cube b, a;
    pop(&b);
    pop(&a);
    push(&b);
}

// EXT_PROP: a string key selects slot key mod 14, any other key slot 0.
void op_ext_prop() {
    Cube v;
    pop(&v);
    const int32_t key = pop_int();
    const int64_t obj = pop_int();
    const int64_t slot = str_valid(key) ? key % kPropSlots : 0;
    cell_store(obj - slot, v);
    push_int(1);
}

// Two-cell records: slot 0 the first cube given, slot 1 the second.
void make_pair(const Cube& slot0, const Cube& slot1) {
    const int32_t rec = heap_take(2);
    if (rec != 0) {
        cell_store(rec, slot0);
        cell_store(int64_t{rec} - 1, slot1);
    }
    push_int(rec);
}

void op_delegate() {
    Cube b, a;
    pop(&b);
    pop(&a);
    make_pair(b, a);
}

// CURRY, COMPOSE_V2.
void op_curry() {
    Cube b, a;
    pop(&b);
    pop(&a);
    make_pair(a, b);
}

// OPERATOR, OBSERVE_P: x, y, z in the three cells below the old heap_ptr;
// heap_ptr ends one lower so it names a free cell. False when refused.
bool store_triple() {
    const int32_t z = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    const int32_t top = heap_take(4);
    if (top == 0) return false;
    Cube c;
    cell_store(int64_t{top} - 3, *int_to_cube(&c, x));
    cell_store(int64_t{top} - 2, *int_to_cube(&c, y));
    cell_store(int64_t{top} - 1, *int_to_cube(&c, z));
    return true;
}

void op_operator() { push_int(store_triple() ? 1 : -1); }

void op_observe_p() {
    store_triple();
    push_int(1);
}

void op_subscript() {
    const int64_t i = pop_int();
    const int64_t base = pop_int();
    int64_t addr = base - i;
    if (addr < 0) addr = base;
    const Cube v = *mem_at(addr);
    push(&v);
}

// LAZY_INIT: the cached value, or a call of the initialiser (which stores it).
void op_lazy_init() {
    const int32_t f = pop_int();
    const int64_t addr = pop_int();
    const Cube cached = *mem_at(addr);
    if (cube_to_int(&cached) != 0) push(&cached);
    else call(f);
}

void op_multi_impl() {
    const int32_t n = pop_int();
    const int32_t base = heap_take(n);
    for (int32_t k = 0; k < n && sp > 0; ++k) {
        Cube v;
        pop(&v);
        if (base != 0) cell_store(int64_t{base} - k, v);
    }
    push_int(base);
}

void op_monad() {
    const int32_t f = pop_int();
    Cube v;
    pop(&v);
    push(&v);
    if (cube_to_int(&v) != -1) call(f);
}

void op_functor() {
    const int32_t f = pop_int();
    Cube v;
    pop(&v);
    push(&v);
    call(f);
}

void op_applicative() {
    Cube v;
    pop(&v);
    const int32_t f = pop_int();
    push(&v);
    call(f);
}

void op_pipe() {
    const int32_t f = pop_int();
    Cube v;
    pop(&v);
    push(&v);
    if (f > 0 && f < MEM_MAX) call(f);
}

// LAZY_EVAL: a 14-cell thunk just below the old heap_ptr, cell 0 "not yet
// evaluated", cell 1 the function; heap_ptr ends one lower so it names a free
// cell. A refused thunk gives f back.
void op_lazy_eval() {
    Cube f;
    pop(&f);
    const int32_t top = heap_take(kThunkCells + 1);
    if (top == 0) {
        push(&f);
        return;
    }
    const int32_t thunk = top - kThunkCells;
    Cube c;
    cell_store(thunk, *int_to_cube(&c, 0));
    cell_store(int64_t{thunk} + 1, *int_to_cube(&c, cube_to_int(&f)));
    push(cell_to_cube(&c, thunk));
}

// Runs one filter or map opcode with pc set to its number, as the run loop
// would see a call of it. pc is kept here and restored, and only the return
// stack entries made during the step are removed, so the caller's entries
// survive even when the return stack was full.
void run_step(int32_t op) {
    const int32_t saved_pc = pc;
    const int32_t saved_rsp = rsp;
    rpush(pc);
    pc = op;
    exec_nested(op);
    pc = saved_pc;
    if (rsp > saved_rsp) rsp = saved_rsp;
}

// COMPREHENSION: cells start .. start+n-1, each kept when the filter opcode
// leaves a positive verdict (or no verdict), passed through the map opcode
// and stored downward from the heap pointer. Without a filter each element
// is stored once and the data stack ends as it began, plus base and count.
// The list stops at the first element the heap cannot take, and when the
// nesting guard refused a run below a filter or map.
void op_comprehension() {
    const int32_t map = pop_int();
    const int32_t filter = pop_int();
    const int32_t n = pop_int();
    const int64_t start = pop_int();
    const int32_t base = heap_ptr;
    int32_t count = 0;
    const NestedRun nesting;
    for (int64_t e = start; e < start + n; ++e) {
        const Cube element = *mem_at(e);
        push(&element);
        if (filter > 0) {
            run_step(filter);
            if (NestedRun::stopped()) break;
            if (sp > 0) {
                Cube verdict;
                pop(&verdict);
                if (cube_to_int(&verdict) <= 0) continue;
            }
            push(&element);
        }
        if (map > 0) run_step(map);
        if (NestedRun::stopped()) break;
        if (sp < 1) continue;
        Cube result;
        pop(&result);
        const int32_t cell = heap_take(1);
        if (cell == 0) break;
        cell_store(cell, result);
        ++count;
    }
    push_int(base);
    push_int(count);
}

void op_scope_fn() { call(pop_int()); }

void op_default_v() {
    Cube d, v;
    pop(&d);
    pop(&v);
    push(cube_to_int(&v) == -1 ? &d : &v);
}

// SPREAD: cells addr, addr-1, ..., addr-n+1, the valid ones only, the last
// ending on top. A stack that fills up stops it after the one refused push
// that reports.
void op_spread() {
    const int64_t addr = pop_int();
    const int64_t n = pop_int();
    if (n <= 0) return;
    const int64_t first = std::min<int64_t>(addr, MEM_MAX - 1);
    const int64_t last = std::max<int64_t>(addr - n + 1, 0);
    for (int64_t a = first; a >= last; --a) {
        const bool full = sp >= STACK_MAX;
        push(&memory[a]);
        if (full) break;
    }
}

}  // namespace

VANTEL_FAMILY_PART(lang, func) {
    family.add(OP_SIZEOF, op_sizeof);
    family.add(OP_ALIGNOF, op_alignof);
    family.add(OP_OFFSETOF, op_offsetof);
    family.add(OP_EXTENSION, op_drop_second);
    family.add(OP_EXT_PROP, op_ext_prop);
    family.add(OP_DELEGATE, op_delegate);
    family.add(OP_OPERATOR, op_operator);
    family.add(OP_SUBSCRIPT, op_subscript);
    family.add(OP_OBSERVE_P, op_observe_p);
    family.add(OP_LAZY_INIT, op_lazy_init);
    family.add(OP_MULTI_IMPL, op_multi_impl);
    family.add(OP_NESTED_T, op_drop_second);
    family.add(OP_MONAD, op_monad);
    family.add(OP_FUNCTOR, op_functor);
    family.add(OP_APPLICATIVE, op_applicative);
    family.add(OP_CURRY, op_curry);
    family.add(OP_COMPOSE_V2, op_curry);
    family.add(OP_PIPE, op_pipe);
    family.add(OP_LAZY_EVAL, op_lazy_eval);
    family.add(OP_COMPREHENSION, op_comprehension);
    family.add(OP_SCOPE_FN, op_scope_fn);
    family.add(OP_VARARGS, op_noop);
    family.add(OP_KWARGS, op_noop);
    family.add(OP_DEFAULT_V, op_default_v);
    family.add(OP_NAMED_ARG, op_drop_second);
    family.add(OP_SPREAD, op_spread);
}
