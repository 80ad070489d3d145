// Functions, closures and modules.
//
// Call variants that use only the return stack, small records from the top
// of the heap (partial application, composition), and module slots addressed
// as base + key. Computed addresses are formed in 64 bits and used only
// inside the cell memory.
#include "core/memory.h"
#include "core/strpool.h"
#include "toolchain/runtime/stacks.h"
#include "vm/interp.h"
#include "vm/operands.h"

namespace {

void op_drop() {
    Cube v;
    pop(&v);
}

void op_tail_call() { pc = pop_int(); }

// CALL_METHOD, CALL_KW, CALL_VAR: a call without a call-frame record.
void op_call_light() {
    const int32_t target = pop_int();
    rpush(pc);
    pc = target;
}

// PARTIAL_APPLY: {f as an integer, arg}; 0 when the heap is exhausted.
void op_partial_apply() {
    Cube arg, f;
    pop(&arg);
    pop(&f);
    const int32_t h = heap_take(2);
    if (h != 0) {
        Cube fn;
        *mem_at(h) = *int_to_cube(&fn, cube_to_int(&f));
        *mem_at(static_cast<int64_t>(h) - 1) = arg;
    }
    push_int(h);
}

// COMPOSE: {second popped, first popped}.
void op_compose() {
    Cube a, b;
    pop(&a);
    pop(&b);
    const int32_t h = heap_take(2);
    if (h != 0) {
        *mem_at(h) = b;
        *mem_at(static_cast<int64_t>(h) - 1) = a;
    }
    push_int(h);
}

void op_ret_none() {
    push_int(0);
    pc = rsp > 0 ? rstack[--rsp] : 0;
}

void op_mod_load() {
    const int32_t name = pop_int();
    push_int(str_valid(name) ? heap_ptr : -1);
}

void op_mod_get() {
    const int32_t key = pop_int();
    const int32_t base = pop_int();
    const int64_t a = static_cast<int64_t>(base) + key;
    if (mem_valid(a)) {
        const Cube cell = *mem_at(a);
        push(&cell);
    } else {
        push_int(0);
    }
}

void op_mod_set() {
    Cube v;
    pop(&v);
    const int32_t key = pop_int();
    const int32_t base = pop_int();
    const int64_t a = static_cast<int64_t>(base) + key;
    if (mem_valid(a)) *mem_at(a) = v;
}

void op_mod_exists() {
    const int32_t a = pop_int();
    push_int(mem_valid(a) && cube_to_int(mem_at(a)) != 0 ? 1 : -1);
}

void op_mod_meta() {
    const int32_t a = pop_int();
    push_int(mem_valid(a) ? a : -1);
}

// MOD_PATH_ADD, MOD_RELOAD: accepted and answered with 0.
void op_mod_accept() {
    op_drop();
    push_int(0);
}

}  // namespace

VANTEL_FAMILY(func) {
    family.add(45, op_noop);  // MAKE_FUNC
    family.add(46, op_noop);  // MAKE_CLOSURE
    family.add(47, op_tail_call);
    family.add(48, op_call_light);  // CALL_METHOD
    family.add(49, op_call_light);  // CALL_KW
    family.add(50, op_call_light);  // CALL_VAR
    family.add(51, op_partial_apply);
    family.add(52, op_compose);
    family.add(53, op_ret_none);
    family.add(54, op_mod_load);
    family.add(55, op_drop);  // MOD_UNLOAD: pop and discard, like POP
    family.add(56, op_mod_get);
    family.add(57, op_mod_set);
    family.add(58, op_mod_exists);
    family.add(59, op_noop);  // MOD_ALL
    family.add(60, op_mod_meta);
    family.add(61, op_mod_accept);  // MOD_PATH_ADD
    family.add(62, op_mod_accept);  // MOD_RELOAD
}
