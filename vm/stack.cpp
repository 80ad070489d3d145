// Stack shuffling, HALT, LOAD/STORE, the four memory slots and the block load.
// The hot members (POP, DUP, SWAP, STORE, LOAD, ROT, OVER, INC, DEC, NIP) are
// in vm/hot_ops.h.
#include "core/memory.h"
#include "gfx/framebuffer.h"
#include "toolchain/runtime/stacks.h"
#include "vm/hot_ops.h"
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

void op_clear() { sp = 0; }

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
    family.add(3, hot::on_sp<hot::op_pop>);
    family.add(4, hot::on_sp<hot::op_dup>);
    family.add(5, hot::on_sp<hot::op_swap>);
    family.add(6, op_clear);
    family.add(7, hot::on_sp<hot::op_store>);
    family.add(8, hot::on_sp<hot::op_load>);
    family.add(9, hot::on_sp<hot::op_rot>);
    family.add(10, hot::on_sp<hot::op_over>);
    family.add(11, hot::on_sp<hot::op_step<1>>);
    family.add(12, op_depth);
    family.add(13, op_pick);
    family.add(14, op_dup2);  // PICK2
    family.add(15, op_dup2);
    family.add(16, hot::on_sp<hot::op_step<-1>>);
    family.add(17, hot::on_sp<hot::op_nip>);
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
