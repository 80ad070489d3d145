// The byte rules of the opcodes the run loop also runs on binary values: the
// stack family, LOAD and STORE, the integer arithmetic, the comparisons and
// three-valued logic, the trit negations, sum and product, the jumps, CALL
// and RET. Their families register these same functions (through on_sp), and
// the run loop calls them for operands it does not hold in binary, so both
// do the same thing.
//
// Each works on the stack array in place when its operands are there and are
// plain integers (or whatever the opcode takes as they stand), and otherwise
// pops and pushes as the handler does, which also gives the empty-stack and
// full-stack behaviour. Each takes the stack depth as `d`: the run loop
// passes its register copy of sp, the handler table sp itself (through on_sp
// below). The calls into other code store d into sp first and read it back
// after.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cube.h"
#include "core/cube_inline.h"
#include "core/memory.h"
#include "core/store_window.h"
#include "core/strpool.h"
#include "vm/arith/arith.h"
#include "vm/engine/int_rules.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace hot {

// ---- the whole opcode, out of line in the families' sources ---------------

void add_general();  // vm/arith/arith.cpp
void sub_general();
void mul_general();
void div_general();
void mod_general();

using Rel = int_rule::Rel;
using int_rule::holds;

template <Rel R>
void compare_general();  // vm/math/cmp.cpp
void toflt_general();    // vm/control/type.cpp

// ---- stack family -----------------------------------------------------------

// Runs f, which works on the global sp, from a hot opcode holding the depth in d.
template <class F>
inline void with_sp(int32_t& d, F f) {
    sp = d;
    f();
    d = sp;
}

inline void op_pop(int32_t& d) {
    if (d > 0) --d;  // an empty stack stays empty
}

inline void op_dup(int32_t& d) {
    if (d > 0 && d < STACK_MAX) [[likely]] {
        cube_copy(&stack[d], &stack[d - 1]);
        ++d;
        return;
    }
    // An empty stack duplicates nothing into a zero cube (type 0), not integer 0.
    with_sp(d, [] {
        const Cube top = sp > 0 ? stack[sp - 1] : Cube{};
        push(&top);
    });
}

inline void op_swap(int32_t& d) {
    if (d >= 2) [[likely]] {
        Cube top;
        cube_copy(&top, &stack[d - 1]);
        cube_copy(&stack[d - 1], &stack[d - 2]);
        cube_copy(&stack[d - 2], &top);
        return;
    }
    with_sp(d, [] {
        Cube a, b;
        pop(&a);
        pop(&b);
        push(&a);
        push(&b);
    });
}

inline void op_over(int32_t& d) {
    if (d >= 2) [[likely]] {
        // Popping two and pushing three ends with the same two entries and a
        // refused third push when the stack is full.
        if (d < STACK_MAX) [[likely]] {
            cube_copy(&stack[d], &stack[d - 2]);
            ++d;
        } else {
            with_sp(d, note_stack_overflow);
        }
        return;
    }
    with_sp(d, [] {
        Cube a, b;
        pop(&a);
        pop(&b);
        push(&b);
        push(&a);
        push(&b);
    });
}

inline void op_rot(int32_t& d) {
    if (d >= 3) [[likely]] {
        Cube third;
        cube_copy(&third, &stack[d - 3]);
        cube_copy(&stack[d - 3], &stack[d - 2]);
        cube_copy(&stack[d - 2], &stack[d - 1]);
        cube_copy(&stack[d - 1], &third);
        return;
    }
    with_sp(d, [] {
        Cube x, y, z;
        pop(&x);
        pop(&y);
        pop(&z);
        push(&y);
        push(&x);
        push(&z);
    });
}

inline void op_nip(int32_t& d) {
    if (d >= 2) [[likely]] {
        cube_copy(&stack[d - 2], &stack[d - 1]);
        --d;
        return;
    }
    with_sp(d, [] {
        Cube a, b;
        pop(&a);
        pop(&b);
        push(&a);
    });
}

inline void op_clear(int32_t& d) { d = 0; }

// The depth before the push.
inline void op_depth(int32_t& d) {
    if (d < STACK_MAX) [[likely]] {
        cube_from_value(&stack[d], d);
        ++d;
        return;
    }
    with_sp(d, note_stack_overflow);
}

// Pops n, then pushes a copy of the entry n below the new top (0 = the top)
// when there is one. An empty stack pops the integer 0, which names nothing.
inline void op_pick(int32_t& d) {
    if (d <= 0) return;
    const int32_t n = cube_inline::cube_to_int(&stack[--d]);
    if (n < 0 || n >= d) return;
    cube_copy(&stack[d], &stack[d - 1 - n]);
    ++d;
}

// DUP2 and PICK2: the top pair again, in order, when there is a pair.
inline void op_dup2(int32_t& d) {
    if (d < 2) return;
    if (d + 2 <= STACK_MAX) [[likely]] {
        cube_copy(&stack[d], &stack[d - 2]);
        cube_copy(&stack[d + 1], &stack[d - 1]);
        d += 2;
        return;
    }
    with_sp(d, [] {
        const Cube second = stack[sp - 2];
        const Cube top = stack[sp - 1];
        push(&second);
        push(&top);
    });
}

// The four memory slots are cells 0..3.
template <int32_t Slot>
inline void op_load_slot(int32_t& d) {
    with_sp(d, [] {
        const Cube cell = *mem_at(Slot);
        push(&cell);
    });
}

template <int32_t Slot>
inline void op_store_slot(int32_t& d) {
    with_sp(d, [] {
        Cube value;
        pop(&value);
        *mem_at(Slot) = value;
    });
}

inline void op_load(int32_t& d) {
    if (d > 0) [[likely]] {
        Cube* top = &stack[d - 1];
        cube_copy(top, mem_at(cube_inline::cube_to_int(top)));
        return;
    }
    with_sp(d, [] {
        Cube address;
        pop(&address);
        const Cube cell = *mem_at(cube_inline::cube_to_int(&address));
        push(&cell);
    });
}

// Through cell_store_ahead, which tells the map index of a store into a cell
// it copied, so STORE never costs the index a second read of its maps.
inline void op_store(int32_t& d) {
    if (d >= 2) [[likely]] {
        Cube* cell = mem_at(cube_inline::cube_to_int(&stack[d - 1]));
        cell_store_ahead(cell);
        cube_copy(cell, &stack[d - 2]);
        d -= 2;
        return;
    }
    with_sp(d, [] {
        Cube address, value;
        pop(&address);
        pop(&value);
        Cube* cell = mem_at(cube_inline::cube_to_int(&address));
        cell_store_ahead(cell);
        *cell = value;
    });
}

// INC and DEC: the top plus delta as the integer addition computes it.
template <int Delta>
inline void op_step(int32_t& d) {
    int64_t x;
    if (d > 0 && cube_inline::cube_plain_value(&stack[d - 1], &x)) [[likely]] {
        cube_from_value(&stack[d - 1], int_rule::step(x, Delta));
        return;
    }
    with_sp(d, [] {
        Cube top, one, r;
        pop(&top);
        int_to_cube(&one, Delta);
        cube_inline::cube_add(&r, &top, &one);
        push(&r);
    });
}

// ---- arithmetic ---------------------------------------------------------------

// a + b into a when both are integers that are not live string handles
// (those concatenate); false, with nothing written, for any other pair.
inline bool add_in_place(Cube* a, const Cube* b) {
    if (is_float_typed(a) || is_float_typed(b)) [[unlikely]]
        return false;
    int64_t x, y, r;
    if (cube_inline::cube_plain_value(a, &x) && cube_inline::cube_plain_value(b, &y)) [[likely]] {
        if (!int_rule::add(x, y, &r)) [[unlikely]]
            return false;
        cube_from_value(a, r);
        return true;
    }
    if (!is_small_plain(a) || !is_small_plain(b)) return false;
    // Odd trit bytes in the low trits: a number whatever the 32-bit reading says.
    cube_inline::cube_add(a, a, b);
    return true;
}

inline void op_add(int32_t& d) {
    if (d >= 2 && add_in_place(&stack[d - 2], &stack[d - 1])) [[likely]] {
        --d;
        return;
    }
    with_sp(d, add_general);
}

// Operands for which the type warnings have nothing to say: integer-typed,
// not float-marked, not a separator.
inline bool quiet_int(const Cube* c) { return c->type == 1 && c->layer != -1 && c->kind != -2; }

// A value rule of vm/engine/int_rules.h on cubes a and b of plain trits, the result
// into a with the integer tags (as the cube routines write it); false, with
// nothing written, for other trits or where the rule answers false.
template <bool (*Rule)(int64_t, int64_t, int64_t*)>
inline bool value_rule_in_place(Cube* a, const Cube* b) {
    int64_t x, y, r;
    if (!cube_inline::cube_plain_value(a, &x) || !cube_inline::cube_plain_value(b, &y) || !Rule(x, y, &r)) return false;
    cube_from_value(a, r);
    return true;
}

inline void op_sub(int32_t& d) {
    if (d >= 2 && quiet_int(&stack[d - 1]) && quiet_int(&stack[d - 2])) [[likely]] {
        if (!value_rule_in_place<int_rule::sub>(&stack[d - 2], &stack[d - 1]))
            cube_inline::cube_sub(&stack[d - 2], &stack[d - 2], &stack[d - 1]);
        --d;
        return;
    }
    with_sp(d, sub_general);
}

inline void op_mul(int32_t& d) {
    if (d >= 2 && quiet_int(&stack[d - 1]) && quiet_int(&stack[d - 2])) [[likely]] {
        if (!value_rule_in_place<int_rule::mul>(&stack[d - 2], &stack[d - 1])) {
            int_rule::check_product(cube_inline::cube_to_int(&stack[d - 2]), cube_inline::cube_to_int(&stack[d - 1]));
            cube_inline::cube_mul(&stack[d - 2], &stack[d - 2], &stack[d - 1]);
        }
        --d;
        return;
    }
    with_sp(d, mul_general);
}

// DIV and MOD of two integers whose divisor has a non-zero trit: the
// quotient or the remainder of cube_divmod in place, as the handler pushes
// it after its pops (a divisor reading 0 gives quotient 0 and the dividend
// whole). A divisor of all-zero trits has its own report and pushes, and any
// other operand its warnings: the whole opcode.
template <bool Quotient>
inline void op_divide(int32_t& d) {
    if (d >= 2 && quiet_int(&stack[d - 1]) && quiet_int(&stack[d - 2]) && !trits_all_zero(&stack[d - 1])) [[likely]] {
        if (!value_rule_in_place < Quotient ? int_rule::div : int_rule::mod > (&stack[d - 2], &stack[d - 1])) {
            Cube q, r;
            cube_divmod(&stack[d - 2], &stack[d - 1], &q, &r);
            cube_copy(&stack[d - 2], Quotient ? &q : &r);
        }
        --d;
        return;
    }
    with_sp(d, Quotient ? div_general : mod_general);
}

inline void op_div(int32_t& d) { op_divide<true>(d); }
inline void op_mod(int32_t& d) { op_divide<false>(d); }

// NEG and TRIT_NEG: all 24 trits negated, the tags kept.
inline void op_neg(int32_t& d) {
    if (d > 0) [[likely]] {
        cube_inline::cube_neg(&stack[d - 1], &stack[d - 1]);
        return;
    }
    with_sp(d, [] {
        Cube a, r;
        pop(&a);
        push(cube_inline::cube_neg(&r, &a));
    });
}

// MIN (Side -1) and MAX (Side 1): the whole cube that sorts first or last by
// its trits, the lower one on a tie.
template <int Side>
inline void op_min_max(int32_t& d) {
    const auto keeps_first = [](const Cube* a, const Cube* b) {
        return int_rule::keeps_first<Side>(trit_compare(a, b));
    };
    if (d >= 2) [[likely]] {
        if (!keeps_first(&stack[d - 2], &stack[d - 1])) cube_copy(&stack[d - 2], &stack[d - 1]);
        --d;
        return;
    }
    with_sp(d, [keeps_first] {
        Cube b, a;
        pop(&b);
        pop(&a);
        push(keeps_first(&a, &b) ? &a : &b);
    });
}

// Replaces the top n entries (popped as integer 0 where missing) by integer r.
inline void replace_with_int(int32_t& d, int n, int64_t r) {
    d = d >= n ? d - n : 0;
    if (d < STACK_MAX) [[likely]] {
        cube_from_value(&stack[d], r);
        ++d;
        return;
    }
    with_sp(d, note_stack_overflow);
}

// The sign of a missing operand: the integer 0 an empty stack pops.
inline int sign_at(int32_t d, int32_t k) { return k >= 0 && k < d ? trit_sign(&stack[k]) : 0; }

inline void op_sign(int32_t& d) { replace_with_int(d, 1, sign_at(d, d - 1)); }

// TRIT_NOT: every trit negated, with the integer tags.
inline void op_trit_not(int32_t& d) {
    if (d > 0) [[likely]] {
        Cube* top = &stack[d - 1];
        cube_inline::cube_neg(top, top);
        top->layer = 0;
        top->type = 1;
        top->kind = 1;
        return;
    }
    replace_with_int(d, 1, 0);
}

// TRIT_ADD and TRIT_MUL: the cube sum and product, no type in the way.
template <bool (*Rule)(int64_t, int64_t, int64_t*), Cube* (*CubeOp)(Cube*, const Cube*, const Cube*)>
inline void op_trit_pair(int32_t& d) {
    if (d >= 2) [[likely]] {
        if (!value_rule_in_place<Rule>(&stack[d - 2], &stack[d - 1]))
            CubeOp(&stack[d - 2], &stack[d - 2], &stack[d - 1]);
        --d;
        return;
    }
    with_sp(d, [] {
        Cube b, a, r;
        pop(&b);
        pop(&a);
        push(CubeOp(&r, &a, &b));
    });
}

inline void op_trit_add(int32_t& d) { op_trit_pair<int_rule::trit_sum, cube_inline::cube_add>(d); }
inline void op_trit_mul(int32_t& d) { op_trit_pair<int_rule::trit_product, cube_inline::cube_mul>(d); }

// TOFLT: a TFloat (type byte 2) stays; an integer of plain trits becomes the
// TFloat of its top 18 trits with its own tags; other trit bytes take the
// trit routine.
inline void op_toflt(int32_t& d) {
    if (d <= 0) return;
    Cube* top = &stack[d - 1];
    if (top->type == 2) return;
    int64_t v;
    if (cube_inline::cube_plain_value(top, &v)) [[likely]] {
        tfloat_value_write(top, tfloat_value_of_integer(v, top->layer, top->kind));
        return;
    }
    with_sp(d, toflt_general);
}

// ---- comparisons --------------------------------------------------------------

inline constexpr Cube TRUE_CUBE = {{1}, 0, 1, 1};
inline constexpr Cube FALSE_CUBE = {{-1}, 0, 1, 1};

// The 32-bit readings compared, unless a float is involved or both are live
// strings.
template <Rel R>
inline void op_compare(int32_t& d) {
    if (d >= 2) [[likely]] {
        Cube* a = &stack[d - 2];
        const Cube* b = &stack[d - 1];
        int64_t r;
        if (!is_float_typed(a) && !is_float_typed(b) &&
            int_rule::compare<R>(cube_inline::cube_to_int(a), cube_inline::cube_to_int(b), &r)) [[likely]] {
            cube_copy(a, r > 0 ? &TRUE_CUBE : &FALSE_CUBE);
            --d;
            return;
        }
    }
    with_sp(d, compare_general<R>);
}

// CMP: -1, 0 or 1 by the trits, most significant first.
inline void op_cmp(int32_t& d) {
    static constexpr Cube zero = {{0}, 0, 1, 1};  // what an empty stack pops
    const Cube* b = d >= 1 ? &stack[d - 1] : &zero;
    const Cube* a = d >= 2 ? &stack[d - 2] : &zero;
    int64_t x, y;
    replace_with_int(d, 2,
                     cube_inline::cube_plain_value(a, &x) && cube_inline::cube_plain_value(b, &y)
                         ? int_rule::order(x, y)
                         : trit_compare(a, b));
}

// Three-valued logic on the signs of the trits.
inline void op_not(int32_t& d) { replace_with_int(d, 1, -sign_at(d, d - 1)); }

// AND (Side -1, the smaller sign) and OR (Side 1, the larger).
template <int Side>
inline void op_and_or(int32_t& d) {
    replace_with_int(d, 2, int_rule::and_or<Side>(sign_at(d, d - 2), sign_at(d, d - 1)));
}

// TRUE, FALSE, UNKNOWN.
template <int V>
inline void op_truth(int32_t& d) {
    replace_with_int(d, 0, V);
}

// ---- control --------------------------------------------------------------

// The top as a number, popped; an empty stack gives 0.
inline int32_t pop_value(int32_t& d) {
    if (d <= 0) return 0;
    --d;
    return cube_inline::cube_to_int(&stack[d]);
}

inline void op_jmp(int32_t& d) { pc = pop_value(d); }

// The sign of the popped top (0 on an empty stack).
inline int pop_sign(int32_t& d) { return d > 0 ? trit_sign(&stack[--d]) : 0; }

using int_rule::When;
// The condition of a conditional jump, by its opcode.
constexpr When jump_when(int32_t op) {
    return op == OP_JMPIF || op == OP_JMPREL_IF ? When::POSITIVE
           : op == OP_JMPIFN                    ? When::NOT_POSITIVE
                                                : When::NEGATIVE;
}

// JMPIF, JMPIFN and JMPIFN2: pop the target, then the condition, and jump
// when the condition passes.
template <int32_t Op>
inline void op_jump_if(int32_t& d) {
    const int32_t target = pop_value(d);
    if (int_rule::passes(jump_when(Op), pop_sign(d))) pc = target;
}

// pc + offset, wrapping like the 32-bit machine word.
inline int32_t relative(int32_t at, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(at) + static_cast<uint32_t>(offset));
}

inline void op_jmprel(int32_t& d) { pc = relative(pc, pop_value(d)); }

// JMPREL_IF and JMPREL_IFN.
template <int32_t Op>
inline void op_jmprel_if(int32_t& d) {
    const int32_t offset = pop_value(d);
    if (int_rule::passes(jump_when(Op), pop_sign(d))) pc = relative(pc, offset);
}

// A loop counter less one, as the integer subtraction computes it (integer
// tags, wrap modulo 3^24). A low trit of 0 or +1 needs no borrow, so that
// case is done in place (the other trits stay as they are, as the
// subtraction leaves them); a borrow goes through the subtraction itself.
inline void count_down(Cube* c) {
    if (c->t[0] == 0 || c->t[0] == 1) {
        --c->t[0];
        c->layer = 0;
        c->type = 1;
        c->kind = 1;
        return;
    }
    Cube one;
    cube_inline::cube_sub(c, c, int_to_cube(&one, 1));
}

// LOOP_CNT and FOR_ITER: pop the target, then look at the counter (an
// empty stack pops it as integer 0); one that counts on is left one less in
// its slot and the jump taken (LOOP_CNT pops it and pushes it back, FOR_ITER
// leaves it: the same slot either way), any other is popped.
inline void op_count_loop(int32_t& d) {
    const int32_t target = pop_value(d);
    if (d <= 0) return;
    if (!int_rule::counts_on(trit_sign(&stack[d - 1]))) {
        --d;
        return;
    }
    count_down(&stack[d - 1]);
    pc = target;
}

// JMPIF3: pops the target for a negative condition, the one for a positive
// condition, then the condition; zero goes on.
inline void op_jmpif3(int32_t& d) {
    const int32_t target_neg = pop_value(d);
    const int32_t target_pos = pop_value(d);
    pc = int_rule::jmpif3_target(pop_sign(d), target_pos, target_neg, pc);
}

// A call to target from `at` (pc, or the run loop's register copy of it).
inline void call_to(int32_t& at, int32_t target) {
    if (rsp < RSTACK_MAX) [[likely]]
        rstack[rsp++] = at;
    else rpush(at);  // reports the overflow
    if (callstack_depth <= CALLSTACK_MAX - 1) callstack[callstack_depth++] = CallFrame{at, target, frame_ptr};
    at = target;
}

inline void op_call(int32_t& d) { call_to(pc, pop_value(d)); }

// A return, into `at` as call_to.
inline void ret_to(int32_t& at) {
    at = rsp > 0 ? rstack[--rsp] : 0;
    if (callstack_depth > 0) --callstack_depth;
}

inline void op_ret(int32_t&) { ret_to(pc); }

// The handler-table form of a hot opcode: on the global sp.
template <void (*Op)(int32_t&)>
void on_sp() {
    Op(sp);
}

}  // namespace hot
