// The run loop. Both paths treat a cube alike: a text-layer cube never runs
// and is skipped before any fusion, and a data cube fuses only with a
// following LOAD or STORE that would itself run, so tracing a program never
// changes what it computes.
#include "toolchain/run_loop.h"

#include <cstdio>

#include "core/memory.h"
#include "core/strpool.h"
#include "toolchain/decode_cache.h"
#include "vm/hot_ops.h"
#include "vm/interp.h"
#include "vm/isa.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

constexpr int32_t OP_PUSH = 2;
constexpr int32_t OP_STORE = 7;
constexpr int32_t OP_LOAD = 8;
constexpr int32_t OP_BREAKPOINT = 594;

// Runs data cube value v fused with the LOAD or STORE after it, when that is
// possible. Returns false when no fusion took place (STORE on an empty stack).
inline bool fuse(int32_t op, int32_t v) {
    if (op == OP_LOAD) {
        push(mem_at(v));
        return true;
    }
    if (sp <= 0) return false;
    Cube* cell = mem_at(v);
    pop(cell);
    return true;
}

inline int32_t decode(const Cube& c) { return cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]); }

// Opcode of cube k when it is a live LOAD or STORE instruction, else -1.
inline int32_t fusable_next(int32_t k) {
    if (k >= prog_len) return -1;
    const Cube& c = program[k];
    if (c.kind != 0 || c.layer == 1) return -1;
    int32_t op = decode(c);
    return op == OP_LOAD || op == OP_STORE ? op : -1;
}

// The decode-cache loop through exec_opcode for every instruction: used
// while a profile counts opcodes or a handler has switched tracing on.
void run_counted() {
    const PrecompEntry* cache = precomp;
    const uint32_t len = static_cast<uint32_t>(prog_len);
    while (static_cast<uint32_t>(pc) < len) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        const PrecompEntry& e = cache[i];
        if (e.text) {
            // a text-layer cube never runs
        } else if (e.kind == 1) {
            const PrecompEntry& next = cache[i + 1];
            if (static_cast<uint32_t>(i) + 1 < len && next.kind == 0 && !next.text &&
                (next.opcode == OP_LOAD || next.opcode == OP_STORE) && fuse(next.opcode, e.value)) {
                pc = i + 2;
                ++total_ops_executed;
            } else {
                push(&program[i]);
            }
        } else if (e.kind == 0) {
            exec_opcode(e.opcode);
        }
        if (!running) break;
    }
}

// Pushes data cube i as the run loop does: a full stack refuses it.
inline void push_data(int32_t& d, int32_t i) {
    if (d < STACK_MAX) [[likely]] cube_copy(&stack[d++], &program[i]);
    else hot::with_sp(d, note_stack_overflow);
}

// A data cube fused with the instruction after it, where the data cube's
// value is used without reading it back from the stack. The cube is still
// copied into the slot it would have been pushed to, so the stack array ends
// up byte for byte as the two separate steps leave it.
inline bool room_for_data(int32_t d, int32_t i) {
    if (d >= STACK_MAX) [[unlikely]] return false;
    cube_copy(&stack[d], &program[i]);
    return true;
}

inline bool is_data_jump_if(uint8_t step) { return step == STEP_DATA_JMPIF || step == STEP_DATA_JMPIFN; }

// The answer of a fused compare of v with the constant k.
inline bool data_holds(uint8_t step, int32_t v, int32_t k) {
    return step == STEP_DATA_LT ? v < k : step == STEP_DATA_GT ? v > k : v == k;
}

// The instruction of a fused data step, run on its own.
void run_after_data(RunStep step, int32_t& d) {
    switch (step) {
        case STEP_DATA_JMP: hot::op_jmp(d); break;
        case STEP_DATA_JMPIF: hot::op_jump_if<1>(d); break;
        case STEP_DATA_JMPIFN: hot::op_jump_if<-1>(d); break;
        case STEP_DATA_CALL: hot::op_call(d); break;
        case STEP_DATA_ADD: hot::op_add(d); break;
        case STEP_DATA_SUB: hot::op_sub(d); break;
        case STEP_DATA_LT: hot::op_compare<hot::Rel::LT>(d); break;
        case STEP_DATA_GT: hot::op_compare<hot::Rel::GT>(d); break;
        case STEP_DATA_EQ: hot::op_compare<hot::Rel::EQ>(d); break;
        default: break;
    }
}

// Data cube i with the ADD or SUB after it on a small plain top: the top
// takes the sum or difference and the cube is left in the slot above, as the
// push and the instruction leave it. False, with nothing written, when the
// operands are not the common kind or the stack has no room.
inline bool data_add_sub(bool add, int32_t d, int32_t i, int32_t k) {
    if (d <= 0 || d >= STACK_MAX) [[unlikely]] return false;
    Cube* top = &stack[d - 1];
    // The operand rules of op_add and op_sub for a top against a small plain
    // integer.
    const bool takes = add ? !is_float_typed(top) : hot::quiet_int(top);
    int64_t x;
    if (!takes || !cube_plain_value(top, &x) || (add && str_valid(static_cast<int32_t>(x)))) [[unlikely]]
        return false;
    cube_copy(&stack[d], &program[i]);
    cube_from_value(top, cube_wrap_sum(add ? x + k : x - k));
    return true;
}

// The top minus the small constant k into out, when SUB would take the top
// as a plain integer.
inline bool top_minus(const Cube* top, int32_t k, Cube* out) {
    int64_t x;
    if (!hot::quiet_int(top) || !cube_plain_value(top, &x)) [[unlikely]] return false;
    cube_from_value(out, cube_wrap_sum(x - k));
    return true;
}

// a * b into out for two quiet integers, with MUL's warning; a and b may not
// alias out.
inline void product(Cube* out, const Cube* a, const Cube* b) {
    int64_t x, y;
    if (cube_plain_value(a, &x) && cube_plain_value(b, &y) && x == static_cast<int32_t>(x) &&
        y == static_cast<int32_t>(y)) [[likely]] {
        // The 32-bit readings are the values themselves, and the product fits.
        const int64_t p = x * y;
        if (p > CUBE_MAX || p < -CUBE_MAX) [[unlikely]] hot::warn_product_overflow(x, y);
        cube_from_product(out, p);
        return;
    }
    cube_copy(out, a);
    hot::check_product(out, b);
    cube_mul(out, out, b);
}

// The integer values of the top entries as the last fused step wrote them,
// so that the step right after it does not read them back from their trits.
// Good only while the step count and the depth are what they were then:
// any step in between changes the count. A value held here is always a plain
// cube with the integer tags in its slot.
struct Known {
    uint64_t at = ~0ull;
    int32_t d = -1;
    int64_t top = 0;
    int64_t second = 0;
    bool has_second = false;

    bool holds_top(int32_t depth) const { return at == total_ops_executed && d == depth; }
    bool holds_both(int32_t depth) const { return holds_top(depth) && has_second; }
    // Called at the end of a step: the next step has counted itself when it looks.
    void set(int32_t depth, int64_t t) {
        at = total_ops_executed + 1;
        d = depth;
        top = t;
        has_second = false;
    }
    void set(int32_t depth, int64_t t, int64_t s) {
        set(depth, t);
        second = s;
        has_second = true;
    }
};

// The value of a cube with the integer tags and plain trits.
inline bool int_value(const Cube* c, int64_t* x) {
    return cube_plain_value(c, x) && cube_detail::load_tags(c) == cube_detail::INT_TAGS;
}

inline bool no_string(int64_t x) { return !str_valid(static_cast<int32_t>(x)); }

// The decode-cache loop with one dispatch per cube on its step: the hot
// opcodes run in place, any other goes through exec_opcode. Only those others
// can switch the profile or the trace on, or stop the run, so the loop checks
// after them alone. The stack depth lives in a register here and is stored
// into sp around every call that may look at it.
void run_fast() {
    const PrecompEntry* cache = precomp;
    const uint32_t len = static_cast<uint32_t>(prog_len);
    int32_t d = sp;
    Known kn;
    while (static_cast<uint32_t>(pc) < len) {
        const int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        const PrecompEntry& e = cache[i];
        switch (e.step) {
            case STEP_SKIP:
            case STEP_NOP: continue;
            case STEP_COLD: break;
            case STEP_DATA: push_data(d, i); continue;
            case STEP_DATA_LOAD: {
                const Cube* cell = mem_at(e.value);
                if (d < STACK_MAX) [[likely]] cube_copy(&stack[d++], cell);
                else hot::with_sp(d, note_stack_overflow);
                pc = i + 2;
                ++total_ops_executed;
                continue;
            }
            case STEP_DATA_STORE:
                if (d > 0) {
                    cube_copy(mem_at(e.value), &stack[--d]);
                    pc = i + 2;
                    ++total_ops_executed;
                } else {
                    push_data(d, i);
                }
                continue;
            case STEP_DATA_JMP:
                if (room_for_data(d, i)) {
                    ++total_ops_executed;
                    pc = e.value;
                    continue;
                }
                break;
            case STEP_DATA_JMPIF:
            case STEP_DATA_JMPIFN: {
                if (!room_for_data(d, i)) break;
                pc = i + 2;
                ++total_ops_executed;
                const int s = d > 0 ? trit_sign(&stack[--d]) : 0;
                if (e.step == STEP_DATA_JMPIF ? s > 0 : s <= 0) pc = e.value;
                continue;
            }
            case STEP_DATA_CALL:
                // The target is the cube's value, known here: the copy placed
                // above the top is popped again at once.
                if (!room_for_data(d, i)) break;
                pc = i + 2;
                ++total_ops_executed;
                hot::call_to(e.value);
                continue;
            case STEP_DATA_ADD:
            case STEP_DATA_SUB:
                if (!data_add_sub(e.step == STEP_DATA_ADD, d, i, e.value)) break;
                pc = i + 2;
                ++total_ops_executed;
                continue;
            case STEP_DATA_ADD_CALL:
            case STEP_DATA_SUB_CALL:
                // The call's target takes the constant's slot above the top.
                if (!data_add_sub(e.step == STEP_DATA_ADD_CALL, d, i, e.value)) break;
                cube_copy(&stack[d], &program[i + 2]);
                pc = i + 4;
                total_ops_executed += 3;
                hot::call_to(cache[i + 2].value);
                continue;
            case STEP_DATA_LT:
            case STEP_DATA_GT:
            case STEP_DATA_EQ: {
                if (d <= 0 || d >= STACK_MAX || is_float_typed(&stack[d - 1])) [[unlikely]] break;
                Cube* top = &stack[d - 1];
                const int32_t v = cube_to_int(top);
                const bool r = data_holds(e.step, v, e.value);
                cube_copy(top, r ? &hot::TRUE_CUBE : &hot::FALSE_CUBE);
                const PrecompEntry& j = cache[i + 2];
                if (is_data_jump_if(j.step)) {
                    // A conditional jump on the answer at once: its target
                    // takes the constant's slot and the answer is popped.
                    cube_copy(&stack[d], &program[i + 2]);
                    --d;
                    total_ops_executed += 3;
                    pc = (j.step == STEP_DATA_JMPIF) == r ? j.value : i + 4;
                    continue;
                }
                cube_copy(&stack[d], &program[i]);
                pc = i + 2;
                ++total_ops_executed;
                continue;
            }
            case STEP_POP: hot::op_pop(d); continue;
            case STEP_DUP: {
                // DUP before a conditional jump, or before a compare with a
                // constant and a conditional jump, tests the top in place;
                // the slots above it are left as the separate steps leave them.
                const PrecompEntry& next = cache[i + 1];
                if (d > 0 && d + 1 < STACK_MAX) [[likely]] {
                    const Cube* top = &stack[d - 1];
                    if (is_data_jump_if(next.step)) {
                        const int s = trit_sign(top);
                        cube_copy(&stack[d], top);
                        cube_copy(&stack[d + 1], &program[i + 1]);
                        total_ops_executed += 2;
                        pc = (next.step == STEP_DATA_JMPIF ? s > 0 : s <= 0) ? next.value : i + 3;
                        continue;
                    }
                    // A fused compare has its instruction at i + 2, so i + 3
                    // is at most the closing entry of the cache.
                    if (next.step >= STEP_DATA_LT && next.step <= STEP_DATA_EQ && is_data_jump_if(cache[i + 3].step) &&
                        !is_float_typed(top)) {
                        const PrecompEntry& j = cache[i + 3];
                        const bool r = data_holds(next.step, cube_to_int(top), next.value);
                        cube_copy(&stack[d], r ? &hot::TRUE_CUBE : &hot::FALSE_CUBE);
                        cube_copy(&stack[d + 1], &program[i + 3]);
                        total_ops_executed += 4;
                        pc = (j.step == STEP_DATA_JMPIF) == r ? j.value : i + 5;
                        continue;
                    }
                }
                hot::op_dup(d);
                continue;
            }
            case STEP_SWAP: hot::op_swap(d); continue;
            case STEP_STORE: hot::op_store(d); continue;
            case STEP_LOAD: hot::op_load(d); continue;
            case STEP_ROT: hot::op_rot(d); continue;
            case STEP_OVER:
                // OVER then ADD adds the second entry to the top in place; the
                // slot above keeps the copy OVER put there.
                if (cache[i + 1].step == STEP_ADD && d >= 2 && d < STACK_MAX) {
                    cube_copy(&stack[d], &stack[d - 2]);
                    if (hot::add_in_place(&stack[d - 1], &stack[d])) {
                        pc = i + 2;
                        ++total_ops_executed;
                    } else {
                        ++d;  // the OVER alone; the ADD runs as the next step
                    }
                    continue;
                }
                hot::op_over(d);
                continue;
            case STEP_INC: hot::op_step<1>(d); continue;
            case STEP_DEC: hot::op_step<-1>(d); continue;
            case STEP_NIP: hot::op_nip(d); continue;
            case STEP_ADD: hot::op_add(d); continue;
            case STEP_SUB: hot::op_sub(d); continue;
            case STEP_MUL: hot::op_mul(d); continue;
            case STEP_EQ: hot::op_compare<hot::Rel::EQ>(d); continue;
            case STEP_NEQ: hot::op_compare<hot::Rel::NEQ>(d); continue;
            case STEP_GT: hot::op_compare<hot::Rel::GT>(d); continue;
            case STEP_LT: hot::op_compare<hot::Rel::LT>(d); continue;
            case STEP_GTE: hot::op_compare<hot::Rel::GTE>(d); continue;
            case STEP_LTE: hot::op_compare<hot::Rel::LTE>(d); continue;
            case STEP_JMP: hot::op_jmp(d); continue;
            case STEP_JMPIF: hot::op_jump_if<1>(d); continue;
            case STEP_JMPIFN: hot::op_jump_if<-1>(d); continue;
            case STEP_CALL: hot::op_call(d); continue;
            case STEP_RET: hot::op_ret(d); continue;
            case STEP_SWAP_OVER_ADD_SWAP:
                // [a b] becomes [a+b b], with the copy of b OVER left above.
                if (d >= 2 && d < STACK_MAX) [[likely]] {
                    if (kn.holds_both(d) && no_string(kn.second) && no_string(kn.top)) [[likely]] {
                        const int64_t sum = cube_wrap_sum(kn.second + kn.top), b = kn.top;
                        cube_from_value(&stack[d - 2], sum);
                        cube_copy(&stack[d], &stack[d - 1]);
                        pc = i + 4;
                        total_ops_executed += 3;
                        kn.set(d, b, sum);
                        continue;
                    }
                    if (hot::add_in_place(&stack[d - 2], &stack[d - 1])) {
                        cube_copy(&stack[d], &stack[d - 1]);
                        pc = i + 4;
                        total_ops_executed += 3;
                        int64_t sum, b;
                        if (int_value(&stack[d - 2], &sum) && int_value(&stack[d - 1], &b)) kn.set(d, b, sum);
                        continue;
                    }
                }
                hot::op_swap(d);
                continue;
            case STEP_OVER_OVER_MUL: {
                // [a b] becomes [a b a*b], with the copy of b above.
                if (d >= 2 && d + 1 < STACK_MAX) [[likely]] {
                    const Cube* a = &stack[d - 2];
                    const Cube* b = &stack[d - 1];
                    if (kn.holds_both(d) && kn.top == static_cast<int32_t>(kn.top) &&
                        kn.second == static_cast<int32_t>(kn.second)) [[likely]] {
                        const int64_t x = kn.second, y = kn.top, p = x * y;
                        if (p > CUBE_MAX || p < -CUBE_MAX) [[unlikely]] hot::warn_product_overflow(x, y);
                        const int64_t r = cube_wrap_sum(p % CUBE_MOD);
                        cube_copy(&stack[d + 1], b);
                        cube_from_value(&stack[d], r);
                        ++d;
                        pc = i + 3;
                        total_ops_executed += 2;
                        kn.set(d, r, y);
                        continue;
                    }
                    if (hot::quiet_int(a) && hot::quiet_int(b)) [[likely]] {
                        cube_copy(&stack[d + 1], b);
                        product(&stack[d], a, b);
                        ++d;
                        pc = i + 3;
                        total_ops_executed += 2;
                        int64_t r, y;
                        if (int_value(&stack[d - 1], &r) && int_value(&stack[d - 2], &y)) kn.set(d, r, y);
                        continue;
                    }
                }
                hot::op_over(d);
                continue;
            }
            case STEP_LOAD_ADD_STORE: {
                // [x] becomes [] with the cell read left above; the cell
                // written takes x + the cell read. When the ADD is not the
                // common kind, the load alone has run.
                if (d <= 0 || d >= STACK_MAX) [[unlikely]] {
                    const Cube* cell = mem_at(e.value);
                    if (d < STACK_MAX) cube_copy(&stack[d++], cell);
                    else hot::with_sp(d, note_stack_overflow);
                    pc = i + 2;
                    ++total_ops_executed;
                    continue;
                }
                const Cube* cell = mem_at(e.value);
                int64_t y;
                if (kn.holds_top(d) && no_string(kn.top) && !is_float_typed(cell) && cube_plain_value(cell, &y) &&
                    no_string(y)) [[likely]] {
                    // The top's value is known: the sum needs only the cell's.
                    const bool below = kn.has_second;
                    const int64_t next = kn.second;
                    cube_copy(&stack[d], cell);
                    cube_from_value(&stack[d - 1], cube_wrap_sum(kn.top + y));
                    cube_copy(mem_at(cache[i + 3].value), &stack[d - 1]);
                    --d;
                    pc = i + 5;
                    total_ops_executed += 4;
                    if (below) kn.set(d, next);
                    continue;
                }
                cube_copy(&stack[d], cell);
                if (hot::add_in_place(&stack[d - 1], &stack[d])) [[likely]] {
                    cube_copy(mem_at(cache[i + 3].value), &stack[d - 1]);
                    --d;
                    pc = i + 5;
                    total_ops_executed += 4;
                } else {
                    ++d;
                    pc = i + 2;
                    ++total_ops_executed;
                }
                continue;
            }
            case STEP_DUP_LOAD_ADD_STORE:
                // The same on a copy of the top: [x] stays, the cell takes
                // x + the cell read.
                if (d > 0 && d + 1 < STACK_MAX) [[likely]] {
                    const Cube* cell = mem_at(cache[i + 1].value);
                    int64_t y;
                    if (kn.holds_top(d) && no_string(kn.top) && !is_float_typed(cell) && cube_plain_value(cell, &y) &&
                        no_string(y)) [[likely]] {
                        // The top's value is known: the sum needs only the cell's.
                        cube_copy(&stack[d + 1], cell);
                        cube_from_value(&stack[d], cube_wrap_sum(kn.top + y));
                        cube_copy(mem_at(cache[i + 4].value), &stack[d]);
                        pc = i + 6;
                        total_ops_executed += 5;
                        if (kn.has_second) kn.set(d, kn.top, kn.second);
                        else kn.set(d, kn.top);
                        continue;
                    }
                    cube_copy(&stack[d], &stack[d - 1]);
                    cube_copy(&stack[d + 1], cell);
                    if (hot::add_in_place(&stack[d], &stack[d + 1])) [[likely]] {
                        cube_copy(mem_at(cache[i + 4].value), &stack[d]);
                        pc = i + 6;
                        total_ops_executed += 5;
                    } else {
                        d += 2;
                        pc = i + 3;
                        total_ops_executed += 2;
                    }
                    continue;
                }
                hot::op_dup(d);
                continue;
            case STEP_INC_DUP_JUMP:
            case STEP_DEC_DUP_JUMP: {
                // The counter stepped, copied and tested in place; the slots
                // above hold the copy and the jump target.
                int64_t x;
                const bool inc = e.step == STEP_INC_DUP_JUMP;
                const bool known = kn.holds_top(d);
                if (known) x = kn.top;
                if (d > 0 && d + 1 < STACK_MAX && (known || cube_plain_value(&stack[d - 1], &x))) [[likely]] {
                    Cube* top = &stack[d - 1];
                    const int64_t v = cube_wrap_sum(inc ? x + 1 : x - 1);
                    cube_from_value(top, v);
                    cube_copy(&stack[d], top);
                    cube_copy(&stack[d + 1], &program[i + 2]);
                    const PrecompEntry& j = cache[i + 2];
                    total_ops_executed += 3;
                    pc = (j.step == STEP_DATA_JMPIF ? v > 0 : v <= 0) ? j.value : i + 4;
                    // The entry below is untouched: still known when it was.
                    if (known && kn.has_second) kn.set(d, v, kn.second);
                    else kn.set(d, v);
                    continue;
                }
                if (inc) hot::op_step<1>(d);
                else hot::op_step<-1>(d);
                continue;
            }
            case STEP_DUP_SUB_CALL:
                // [n] becomes [n n-k], the call's target above.
                if (d > 0 && d + 1 < STACK_MAX && top_minus(&stack[d - 1], cache[i + 1].value, &stack[d])) [[likely]] {
                    cube_copy(&stack[d + 1], &program[i + 3]);
                    ++d;
                    pc = i + 5;
                    total_ops_executed += 4;
                    hot::call_to(cache[i + 3].value);
                    continue;
                }
                hot::op_dup(d);
                continue;
            case STEP_SWAP_SUB_CALL:
                // [a b] becomes [b a-k], the call's target above.
                if (d >= 2 && d < STACK_MAX) [[likely]] {
                    Cube diff;
                    if (top_minus(&stack[d - 2], cache[i + 1].value, &diff)) [[likely]] {
                        cube_copy(&stack[d - 2], &stack[d - 1]);
                        cube_copy(&stack[d - 1], &diff);
                        cube_copy(&stack[d], &program[i + 3]);
                        pc = i + 5;
                        total_ops_executed += 4;
                        hot::call_to(cache[i + 3].value);
                        continue;
                    }
                }
                hot::op_swap(d);
                continue;
            case STEP_ADD_RET:
                if (d >= 2 && hot::add_in_place(&stack[d - 2], &stack[d - 1])) [[likely]] {
                    --d;
                    pc = i + 2;
                    ++total_ops_executed;
                    hot::op_ret(d);
                    continue;
                }
                hot::op_add(d);
                continue;
            default: break;
        }
        if (e.step == STEP_DATA_ADD_CALL || e.step == STEP_DATA_SUB_CALL) {
            // The pair whose operands are not the common kind: as two steps,
            // the CALL pair after it on its own.
            push_data(d, i);
            pc = i + 2;
            ++total_ops_executed;
            if (e.step == STEP_DATA_ADD_CALL) hot::op_add(d);
            else hot::op_sub(d);
            continue;
        }
        if (e.step >= STEP_DATA_JMP && e.step <= STEP_DATA_EQ) {
            // A fused pair whose operands are not the common kind: the push
            // and the instruction as two steps.
            push_data(d, i);
            pc = i + 2;
            ++total_ops_executed;
            run_after_data(static_cast<RunStep>(e.step), d);
            continue;
        }
        sp = d;
        exec_opcode(e.opcode);
        d = sp;
        if (!running) break;
        if (profile_mode || trace_mode) [[unlikely]] {
            run_counted();
            return;
        }
    }
    sp = d;
}

bool at_breakpoint(int32_t i) {
    for (int32_t k = 0; k < bp_count && k < BREAKPOINT_MAX; ++k)
        if (breakpoints[k] == i) return true;
    return false;
}

void trace_data(int32_t i, const Cube& c) {
    int32_t v = cube_to_int(&c);
    if (value_is_live_string(v)) {
        int32_t n = str_len(v);
        fprintf(stderr, "[%03d] DATA  \"%.*s\"\n", i, n < 30 ? n : 30, str_ptr(v));
    } else {
        fprintf(stderr, "[%03d] DATA  %d%s\n", i, v, c.type == -1 ? " :셀" : "");
    }
}

void trace_instruction(int32_t i, int32_t op) {
    fprintf(stderr, "[%03d] %-12s", i, opcode_name(op));
    bool shows_target = op == 7 || op == 8 || op == 243 || op == 244 || op == 245 || op == 247;
    if (shows_target && sp > 0) fprintf(stderr, " [%d]", cube_to_int(&stack[sp - 1]));
    fputc('\n', stderr);
}

void run_slow() {
    while (static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len)) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        if (debug_mode && bp_count > 0 && at_breakpoint(i)) exec_opcode(OP_BREAKPOINT);
        const Cube& c = program[i];
        if (c.layer == 1) {
            if (trace_mode) fprintf(stderr, "[%03d] T-LAYER   (자연어, skip)\n", i);
        } else if (c.kind == 1) {
            int32_t next = fusable_next(i + 1);
            if (next >= 0 && fuse(next, cube_to_int(&c))) {
                pc = i + 2;
                ++total_ops_executed;
                if (profile_mode) {
                    ++opcode_counts[OP_PUSH];
                    ++opcode_counts[next];
                }
            } else {
                if (trace_mode) trace_data(i, c);
                push(&c);
            }
        } else if (c.kind == -1) {
            if (trace_mode) fprintf(stderr, "[%03d] CHAIN     (확장 데이터)\n", i);
        } else if (c.kind == 0) {
            int32_t op = decode(c);
            if (trace_mode) trace_instruction(i, op);
            exec_opcode(op);
        }
        if (!running) break;
    }
}

}  // namespace

void execute() {
    pc = 0;
    running = 1;
    if (precomp_ready && precomp != nullptr && !trace_mode && !debug_mode) {
        if (profile_mode) run_counted();
        else run_fast();
    } else {
        run_slow();
    }
    if (pc < 0) fprintf(stderr, "[3진VM/TritVM] pc 음수 이탈 감지 — 정지 (pc=%d)\n", pc);
}
