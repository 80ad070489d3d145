// Jumps, loops, switch, call and return.
//
// Targets are plain program indices; no jump checks its target, the run loop
// stops a program that leaves 0..prog_len-1. Conditions are read by the sign
// of the most significant non-zero trit, which is exact where the 32-bit
// reading of a large value would wrap.
#include "core/memory.h"
#include "toolchain/runtime/stacks.h"
#include "vm/arith.h"
#include "vm/hot_ops.h"
#include "vm/interp.h"
#include "vm/opcode_names.h"
#include "vm/operands.h"

namespace {

int pop_sign() {
    Cube c;
    return trit_sign(pop(&c));
}

// pc + offset wraps like the 32-bit machine word instead of overflowing.
int32_t relative(int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(pc) + static_cast<uint32_t>(offset));
}

// counter - 1 as the integer subtraction computes it (integer tags, wrap
// modulo 3^24). Loops count down by one on every pass, and a low trit of 0 or
// +1 needs no borrow, so that case is done in place (the other trits stay as
// they are, as the subtraction leaves them); a borrow goes through the
// subtraction itself.
void decrement(Cube* c) {
    if (c->t[0] == 0 || c->t[0] == 1) {
        --c->t[0];
        c->layer = 0;
        c->type = 1;
        c->kind = 1;
        return;
    }
    Cube one;
    cube_sub(c, c, int_to_cube(&one, 1));
}

// Pops target, then cond, and jumps when the sign of cond passes.
template <bool (*Passes)(int)>
void op_jump_if() {
    const int32_t target = pop_int();
    if (Passes(pop_sign())) pc = target;
}

template <bool (*Passes)(int)>
void op_jump_rel_if() {
    const int32_t offset = pop_int();
    if (Passes(pop_sign())) pc = relative(offset);
}

bool positive(int s) { return s > 0; }
bool negative(int s) { return s < 0; }

void op_jmprel() {
    const int32_t offset = pop_int();
    pc = relative(offset);
}

// The counter stays in place on the stack while it counts down.
void op_for_iter() {
    const int32_t target = pop_int();
    if (sp < 1) return;
    Cube& counter = stack[sp - 1];
    if (trit_sign(&counter) > 0) {
        decrement(&counter);
        pc = target;
    } else {
        --sp;
    }
}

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

void op_loop_cnt() {
    const int32_t target = pop_int();
    Cube counter;
    pop(&counter);
    if (trit_sign(&counter) <= 0) return;
    decrement(&counter);
    push(&counter);
    pc = target;
}

void op_jmpif3() {
    const int32_t target_neg = pop_int();
    const int32_t target_pos = pop_int();
    const int s = pop_sign();
    if (s > 0) pc = target_pos;
    else if (s < 0) pc = target_neg;
}

}  // namespace

VANTEL_FAMILY(ctrl) {
    family.add(OP_JMPIFN2, op_jump_if<negative>);
    family.add(OP_JMPREL, op_jmprel);
    family.add(OP_FOR_ITER, op_for_iter);
    family.add(OP_LOOP_HEAD, op_noop);
    family.add(OP_SWITCH, op_switch);
    family.add(OP_TABLE_JMP, op_switch);
    family.add(OP_JMPREL_IF, op_jump_rel_if<positive>);
    family.add(OP_JMPREL_IFN, op_jump_rel_if<negative>);
    family.add(OP_DISPATCH, op_dispatch);
    family.add(OP_JMP, hot::on_sp<hot::op_jmp>);
    family.add(OP_JMPIF, hot::on_sp<hot::op_jump_if<1>>);
    family.add(OP_JMPIFN, hot::on_sp<hot::op_jump_if<-1>>);
    family.add(OP_LOOP_CNT, op_loop_cnt);
    family.add(OP_CALL, hot::on_sp<hot::op_call>);
    family.add(OP_RET, hot::on_sp<hot::op_ret>);
    family.add(OP_JMPIF3, op_jmpif3);
}
