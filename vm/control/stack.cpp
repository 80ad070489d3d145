// Stack shuffling, HALT, LOAD/STORE, the four memory slots and the block load.
// All but HALT and MULTI_LOAD are in vm/engine/hot_ops.h, which the run loop's own
// steps share.
#include "core/memory.h"
#include "gfx/framebuffer.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

void op_halt() {
    running = 0;
    print_profile();
    vantel_fb_stat();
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
    family.add(OP_NOP, op_noop);
    family.add(OP_HALT, op_halt);
    family.add(OP_PUSH, op_noop);  // the run loop pushes data cubes itself
    family.add(OP_POP, hot::on_sp<hot::op_pop>);
    family.add(OP_DUP, hot::on_sp<hot::op_dup>);
    family.add(OP_SWAP, hot::on_sp<hot::op_swap>);
    family.add(OP_CLEAR, hot::on_sp<hot::op_clear>);
    family.add(OP_STORE, hot::on_sp<hot::op_store>);
    family.add(OP_LOAD, hot::on_sp<hot::op_load>);
    family.add(OP_ROT, hot::on_sp<hot::op_rot>);
    family.add(OP_OVER, hot::on_sp<hot::op_over>);
    family.add(OP_INC, hot::on_sp<hot::op_step<1>>);
    family.add(OP_DEPTH, hot::on_sp<hot::op_depth>);
    family.add(OP_PICK, hot::on_sp<hot::op_pick>);
    family.add(OP_PICK2, hot::on_sp<hot::op_dup2>);
    family.add(OP_DUP2, hot::on_sp<hot::op_dup2>);
    family.add(OP_DEC, hot::on_sp<hot::op_step<-1>>);
    family.add(OP_NIP, hot::on_sp<hot::op_nip>);
    family.add(OP_LOAD_SLOT0, hot::on_sp<hot::op_load_slot<0>>);
    family.add(OP_LOAD_SLOT1, hot::on_sp<hot::op_load_slot<1>>);
    family.add(OP_LOAD_SLOT2, hot::on_sp<hot::op_load_slot<2>>);
    family.add(OP_LOAD_SLOT3, hot::on_sp<hot::op_load_slot<3>>);
    family.add(OP_STORE_SLOT0, hot::on_sp<hot::op_store_slot<0>>);
    family.add(OP_STORE_SLOT1, hot::on_sp<hot::op_store_slot<1>>);
    family.add(OP_STORE_SLOT2, hot::on_sp<hot::op_store_slot<2>>);
    family.add(OP_STORE_SLOT3, hot::on_sp<hot::op_store_slot<3>>);
    family.add(OP_MULTI_LOAD, op_multi_load);
}
