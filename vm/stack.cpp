// Stack shuffling, HALT, LOAD/STORE, the four memory slots and the block load.
#include "core/memory.h"
#include "gfx/framebuffer.h"
#include "toolchain/runtime/stacks.h"
#include "vm/interp.h"

namespace {

Cube int_cube(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

void op_halt() {
    running = 0;
    print_profile();
    vantel_fb_stat();
}

void op_pop() {
    Cube a;
    pop(&a);
}

void op_dup() {
    // An empty stack duplicates nothing into a zero cube (type 0), not integer 0.
    const Cube top = sp > 0 ? stack[sp - 1] : Cube{};
    push(&top);
}

void op_swap() {
    Cube a, b;
    pop(&a);
    pop(&b);
    push(&a);
    push(&b);
}

void op_clear() { sp = 0; }

void op_store() {
    Cube address, value;
    pop(&address);
    pop(&value);
    *mem_at(cube_to_int(&address)) = value;
}

void op_load() {
    Cube address;
    pop(&address);
    const Cube cell = *mem_at(cube_to_int(&address));
    push(&cell);
}

void op_rot() {
    Cube x, y, z;
    pop(&x);
    pop(&y);
    pop(&z);
    push(&y);
    push(&x);
    push(&z);
}

void op_over() {
    Cube a, b;
    pop(&a);
    pop(&b);
    push(&b);
    push(&a);
    push(&b);
}

void add_integer(int32_t delta) {
    Cube x, r;
    pop(&x);
    const Cube d = int_cube(delta);
    cube_add(&r, &x, &d);
    push(&r);
}

void op_inc() { add_integer(1); }
void op_dec() { add_integer(-1); }

void op_depth() {
    const Cube d = int_cube(sp);
    push(&d);
}

void op_pick() {
    Cube nc;
    pop(&nc);
    const int32_t n = cube_to_int(&nc);
    if (n < 0 || n >= sp) return;
    const Cube copy = stack[sp - 1 - n];
    push(&copy);
}

void op_dup2() {
    if (sp < 2) return;
    const Cube second = stack[sp - 2];
    const Cube top = stack[sp - 1];
    push(&second);
    push(&top);
}

void op_nip() {
    Cube a, b;
    pop(&a);
    pop(&b);
    push(&a);
}

template <int32_t Slot>
void op_load_slot() {
    const Cube cell = *mem_at(Slot);
    push(&cell);
}

template <int32_t Slot>
void op_store_slot() {
    Cube value;
    pop(&value);
    *mem_at(Slot) = value;
}

void op_multi_load() {
    Cube sc, cc;
    pop(&sc);
    pop(&cc);
    const int64_t start = cube_to_int(&sc);
    const int64_t count = cube_to_int(&cc);
    if (count <= 0) return;
    // 64-bit addresses: start + count must not wrap around int32.
    for (int64_t a = start; a < start + count; ++a) {
        if (a >= MEM_MAX) break;
        const Cube cell = *mem_at(a);
        push(&cell);
    }
}

}  // namespace

VANTEL_FAMILY(stack) {
    family.add(0, op_noop);   // NOP
    family.add(1, op_halt);
    family.add(2, op_noop);   // PUSH: the run loop pushes data cubes itself
    family.add(3, op_pop);
    family.add(4, op_dup);
    family.add(5, op_swap);
    family.add(6, op_clear);
    family.add(7, op_store);
    family.add(8, op_load);
    family.add(9, op_rot);
    family.add(10, op_over);
    family.add(11, op_inc);
    family.add(12, op_depth);
    family.add(13, op_pick);
    family.add(14, op_dup2);  // PICK2
    family.add(15, op_dup2);
    family.add(16, op_dec);
    family.add(17, op_nip);
    family.add(18, op_load_slot<0>);
    family.add(19, op_load_slot<1>);
    family.add(20, op_load_slot<2>);
    family.add(21, op_load_slot<3>);
    family.add(22, op_store_slot<0>);
    family.add(23, op_store_slot<1>);
    family.add(24, op_store_slot<2>);
    family.add(25, op_store_slot<3>);
    family.add(26, op_multi_load);
}
