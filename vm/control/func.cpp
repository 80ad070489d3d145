// Functions, closures and modules.
//
// Call variants that use only the return stack, small records from the top
// of the heap (partial application, composition), and module slots addressed
// as base + key. Computed addresses are formed in 64 bits and used only
// inside the cell memory.
#include "core/memory.h"
#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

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
    family.add(OP_MAKE_FUNC, op_noop);
    family.add(OP_MAKE_CLOSURE, op_noop);
    family.add(OP_TAIL_CALL, op_tail_call);
    family.add(OP_CALL_METHOD, op_call_light);
    family.add(OP_CALL_KW, op_call_light);
    family.add(OP_CALL_VAR, op_call_light);
    family.add(OP_PARTIAL_APPLY, op_partial_apply);
    family.add(OP_COMPOSE, op_compose);
    family.add(OP_RET_NONE, op_ret_none);
    family.add(OP_MOD_LOAD, op_mod_load);
    family.add(OP_MOD_UNLOAD, op_drop);  // pop and discard, like POP
    family.add(OP_MOD_GET, op_mod_get);
    family.add(OP_MOD_SET, op_mod_set);
    family.add(OP_MOD_EXISTS, op_mod_exists);
    family.add(OP_MOD_ALL, op_noop);
    family.add(OP_MOD_META, op_mod_meta);
    family.add(OP_MOD_PATH_ADD, op_mod_accept);
    family.add(OP_MOD_RELOAD, op_mod_accept);
}
