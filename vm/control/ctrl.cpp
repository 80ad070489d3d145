// Jumps, loops, switch, call and return.
//
// Targets are plain program indices; no jump checks its target, the run loop
// stops a program that leaves 0..prog_len-1. Conditions are read by the sign
// of the most significant non-zero trit, which is exact where the 32-bit
// reading of a large value would wrap.
#include "core/memory.h"
#include "vm/arith/arith.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// SWITCH and TABLE_JMP: pops n, base, index; jumps through cell base + index.
void op_switch() {
    const int32_t n = pop_int();
    const int32_t base = pop_int();
    const int32_t index = pop_int();
    const int64_t cell = static_cast<int64_t>(base) + index;
    if (index < 0 || index >= n || cell >= MEM_MAX) return;
    pc = cube_to_int(mem_at(cell));
}

void op_dispatch() {
    const int32_t address = pop_int();
    if (mem_valid(address)) pc = cube_to_int(mem_at(address));
}

}  // namespace

VANTEL_FAMILY(ctrl) {
    family.add(OP_JMPIFN2, hot::on_sp<hot::op_jump_if<OP_JMPIFN2>>);
    family.add(OP_JMPREL, hot::on_sp<hot::op_jmprel>);
    family.add(OP_FOR_ITER, hot::on_sp<hot::op_count_loop>);
    family.add(OP_LOOP_HEAD, op_noop);
    family.add(OP_SWITCH, op_switch);
    family.add(OP_TABLE_JMP, op_switch);
    family.add(OP_JMPREL_IF, hot::on_sp<hot::op_jmprel_if<OP_JMPREL_IF>>);
    family.add(OP_JMPREL_IFN, hot::on_sp<hot::op_jmprel_if<OP_JMPREL_IFN>>);
    family.add(OP_DISPATCH, op_dispatch);
    family.add(OP_JMP, hot::on_sp<hot::op_jmp>);
    family.add(OP_JMPIF, hot::on_sp<hot::op_jump_if<OP_JMPIF>>);
    family.add(OP_JMPIFN, hot::on_sp<hot::op_jump_if<OP_JMPIFN>>);
    family.add(OP_LOOP_CNT, hot::on_sp<hot::op_count_loop>);
    family.add(OP_CALL, hot::on_sp<hot::op_call>);
    family.add(OP_RET, hot::on_sp<hot::op_ret>);
    family.add(OP_JMPIF3, hot::on_sp<hot::op_jmpif3>);
}
