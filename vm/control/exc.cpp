// Try, catch, raise and error reports.
//
// Three styles live side by side: try frames on the return stack (ENTER_TRY,
// TRY), try records on their own stack (TRY_V2 / THROW2), and values marked
// through their tag bytes (ERROR, RESULT). Error records come from the top of
// the heap through heap_take, so an exhausted heap refuses them (one "[MAP]"
// line) instead of running down into program data.
#include <cstdio>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/engine/records.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// ENTER_TRY: the handler, then the data-stack depth, on the return stack.
void op_enter_try() {
    const int32_t handler = pop_int();
    rpush(handler);
    rpush(sp);
}

// TRY: like ENTER_TRY with a third, zero entry.
void op_try_v1() {
    const int32_t handler = pop_int();
    rpush(handler);
    rpush(sp);
    rpush(0);
}

// LEAVE_TRY and FINALLY drop one ENTER_TRY frame.
void op_leave_try() {
    if (rsp >= 2) rsp -= 2;
}

// The return-stack entries are taken as a resume index and a stack depth
// wherever they came from. Under a plain CALL the "depth" is a program index
// (thousands), so it is used only when it is a depth the data stack can have.
void op_reraise() {
    if (rsp < 3) return;
    pc = rstack[rsp - 3];
    const int32_t depth = rstack[rsp - 2];
    if (depth >= 0 && depth <= STACK_MAX) sp = depth;
}

void op_exc_msg() {
    Cube v;
    push(pop(&v));
}

void op_exc_type() { push_int(sp > 0 ? stack[sp - 1].type : 0); }

// EXC_WRAP: record {a, b} at the old heap top; its address is pushed (0 when
// the heap is exhausted).
void op_exc_wrap() {
    Cube a, b;
    pop(&a);
    pop(&b);
    const int32_t h = heap_take(2);
    if (h != 0) {
        *mem_at(h) = a;
        *mem_at(static_cast<int64_t>(h) - 1) = b;
    }
    push_int(h);
}

// CHAIN_EXC: the second value of an error-wrap record.
void op_chain_exc() {
    const int32_t address = pop_int();
    if (address > 0 && address < MEM_MAX) {
        const Cube cell = *mem_at(address - 1);
        push(&cell);
    } else {
        push_int(0);
    }
}

void op_try_v2() {
    const int32_t handler = pop_int();
    if (tsp > TRYSTACK_MAX - 1) return;
    trystack[tsp++] = TryRecord{handler, sp, rsp, callstack_depth, fsp, frame_ptr};
}

void op_catch() {
    if (tsp > 0) --tsp;
}

void op_throw2() {
    Cube v;
    pop(&v);
    if (tsp < 1) {
        std::fprintf(stderr, "미처리 예외 (uncaught): %d\n", cube_to_int(&v));
        running = 0;
        return;
    }
    const TryRecord& r = trystack[--tsp];
    sp = r.saved_sp;
    rsp = r.saved_rsp;
    callstack_depth = r.saved_callstack_depth;
    fsp = r.saved_fsp;
    frame_ptr = r.saved_frame_ptr;
    push(&v);
    pc = r.handler;
}

void op_finally2() {
    if (rsp < 1) return;
    const int32_t block = rstack[--rsp];
    if (block > 0 && block < MEM_MAX) {
        rpush(pc);
        pc = block;
    }
}

void op_error() {
    Cube v;
    pop(&v);
    v.type = -1;
    push(&v);
}

void op_result() {
    if (sp < 1) return;
    Cube v;
    int8_t layer = 1;
    if (sp >= 2) {
        layer = static_cast<int8_t>(static_cast<uint32_t>(pop_int()) & 0xFFu);
    }
    pop(&v);
    v.layer = layer;
    push(&v);
}

// ERROR_CHAIN: fourteen cells r..r+13 below the old heap top h (r = h - 14),
// heap_ptr left at h - 15 so it keeps naming a free cell.
void op_error_chain() {
    Cube a, b;
    pop(&a);
    pop(&b);
    if (static_cast<int64_t>(mem_count) + 28 >= MEM_MAX) {
        push(&a);
        return;
    }
    const int32_t h = heap_take(15);
    if (h == 0) {
        push_int(0);
        return;
    }
    const int64_t r = static_cast<int64_t>(h) - 14;
    Cube zero;
    *mem_at(r) = a;
    *mem_at(r + 1) = *int_to_cube(&zero, 0);
    *mem_at(r + 4) = b;
    push_int(static_cast<int32_t>(r));
}

void op_panic() {
    const int32_t v = pop_int();
    std::fprintf(stderr, "치명적 오류 (fatal error): %d\n", v);
    running = 0;
}

void op_yield() {
    Cube v;
    pop(&v);
    if (rsp > 0) pc = rstack[--rsp];
    push(&v);
}

void op_gc_hint() { push_int(str_count); }

void op_throw() { running = 0; }

}  // namespace

VANTEL_FAMILY(exc) {
    family.add(OP_ENTER_TRY, op_enter_try);
    family.add(OP_LEAVE_TRY, op_leave_try);
    family.add(OP_RERAISE, op_reraise);
    family.add(OP_EXC_MSG, op_exc_msg);
    family.add(OP_EXC_TYPE, op_exc_type);
    family.add(OP_MULTI_CATCH, op_noop);
    family.add(OP_FINALLY, op_leave_try);
    family.add(OP_EXC_WRAP, op_exc_wrap);
    family.add(OP_CHAIN_EXC, op_chain_exc);
    family.add(OP_TRY_V2, op_try_v2);
    family.add(OP_CATCH, op_catch);
    family.add(OP_THROW2, op_throw2);
    family.add(OP_FINALLY2, op_finally2);
    family.add(OP_ERROR, op_error);
    family.add(OP_RESULT, op_result);
    family.add(OP_ERROR_CHAIN, op_error_chain);
    family.add(OP_PANIC, op_panic);
    family.add(OP_YIELD, op_yield);
    family.add(OP_TRY, op_try_v1);
    family.add(OP_GC_HINT, op_gc_hint);
    family.add(OP_THROW, op_throw);
}
