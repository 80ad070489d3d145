// Statistics, combinatorics and hashed random choice.
//
// Stack-sourced aggregates stop when the data stack runs dry, so they never
// count the integer 0 an empty-stack pop would invent. Array-sourced ones read
// cells through mem_at and write only cells of memory; counts beyond the
// memory size are cut to it (no array can be longer). The "random" choices
// draw nothing from a generator: they hash the program position and stack
// depth, so the same instruction at the same depth chooses alike on every run
// and every platform, whatever the seed.
#include <algorithm>
#include <array>

#include "core/trits.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"
#include "vm/stat/stat.h"

using namespace cubemath;

Cube cube_isqrt(const Cube& v) {
    Cube x = num(1);
    for (int step = 0; step < 30; ++step) {
        if (trits_all_zero(&x)) break;
        const Cube y = quot(add(x, quot(v, x)), 2);
        if (trit_compare(&y, &x) == 0) break;
        x = y;
    }
    return x;
}

namespace {

constexpr int32_t MEDIAN_MAX = 256;

Cube cell_at(int64_t addr) { return *mem_at(addr); }

bool less(const Cube& a, const Cube& b) { return trit_compare(&a, &b) < 0; }

// Pops up to n values (stopping on an empty stack) into out; returns how many.
int32_t pop_values(int32_t n, Cube* out) {
    int32_t k = 0;
    while (k < n && sp > 0) pop(&out[k++]);
    return k;
}

// ---- stack-sourced aggregates ----------------------------------------------

Cube pop_sum(int32_t n) {
    Cube s = num(0);
    for (int32_t i = 0; i < n && sp > 0; ++i) {
        Cube v;
        pop(&v);
        s = add(s, v);
    }
    return s;
}

void op_stat_sum() {
    const int32_t n = pop_int();
    const Cube s = pop_sum(n);
    push(&s);
}

// Divides by n even when fewer values were on the stack.
void op_stat_avg() {
    const int32_t n = pop_int();
    const Cube s = pop_sum(n);
    const Cube mean = n <= 0 ? num(0) : quot(s, n);
    push(&mean);
}

template <bool Larger>
void op_stat_extreme() {
    const int32_t n = pop_int();
    Cube m;
    pop(&m);  // always one, so n <= 0 still consumes a value
    for (int32_t i = 1; i < n && sp > 0; ++i) {
        Cube v;
        pop(&v);
        if (Larger ? less(m, v) : less(v, m)) m = v;
    }
    push(&m);
}

// The median and variance take as many values as were actually popped: the
// stack may hold fewer than n.
void op_stat_med() {
    const int32_t n = pop_int();
    if (n <= 0) {
        push_int(0);
        return;
    }
    std::array<Cube, MEDIAN_MAX> v;
    const int32_t k = pop_values(std::min(n, MEDIAN_MAX), v.data());
    if (k == 0) {
        push_int(0);
        return;
    }
    for (int32_t i = 1; i < k; ++i) {  // insertion sort: stable
        const Cube x = v[i];
        int32_t j = i - 1;
        for (; j >= 0 && less(x, v[j]); --j) v[j + 1] = v[j];
        v[j + 1] = x;
    }
    push(&v[k / 2]);
}

void op_stat_var() {
    const int32_t n = pop_int();
    if (n <= 0) {
        push_int(0);
        return;
    }
    std::array<Cube, MEDIAN_MAX> v;
    const int32_t k = pop_values(std::min(n, MEDIAN_MAX), v.data());
    if (k == 0) {
        push_int(0);
        return;
    }
    Cube sum = num(0);
    for (int32_t i = 0; i < k; ++i) sum = add(sum, v[i]);
    const Cube mean = quot(sum, k);
    Cube acc = num(0);
    for (int32_t i = 0; i < k; ++i) {
        const Cube d = sub(v[i], mean);
        acc = add(acc, mul(d, d));
    }
    const Cube var = quot(acc, k);
    push(&var);
}

// ---- array-sourced statistics --------------------------------------------

void op_stat_std() {
    const int64_t n = range_count(pop_int());
    const int64_t addr = pop_int();
    Cube var = num(0);
    if (n > 0) {
        const int32_t count = static_cast<int32_t>(n);
        Cube sum = num(0);
        for (int64_t i = 0; i < n; ++i) sum = add(sum, cell_at(addr + i));
        const Cube mean = quot(sum, count);
        Cube acc = num(0);
        for (int64_t i = 0; i < n; ++i) {
            const Cube d = sub(cell_at(addr + i), mean);
            acc = add(acc, mul(d, d));
        }
        var = quot(acc, count);
    }
    const Cube s = trits_all_zero(&var) ? num(0) : cube_isqrt(var);
    const Cube std_dev = mul(s, num(1000));
    push(&std_dev);
}

void op_stat_norm() {
    const int32_t n_raw = pop_int();
    const int64_t n = range_count(n_raw);
    const int64_t addr = pop_int();
    Cube lo = cell_at(addr), hi = lo;
    for (int64_t i = 1; i < n; ++i) {
        const Cube c = cell_at(addr + i);
        if (less(c, lo)) lo = c;
        if (less(hi, c)) hi = c;
    }
    const Cube range = sub(hi, lo);
    if (n > 0 && !trits_all_zero(&range)) {
        const Cube thousand = num(1000);
        for (int64_t i = 0; i < n; ++i) cell_store(addr + i, quot(mul(sub(cell_at(addr + i), lo), thousand), range));
    }
    push_int(n_raw);
}

void op_stat_dot() {
    const int64_t n = range_count(pop_int());
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    Cube acc = num(0);
    for (int64_t i = 0; i < n; ++i) acc = add(acc, mul(cell_at(a + i), cell_at(b + i)));
    push(&acc);
}

// ---- combinatorics ------------------------------------------------------
//
// Once the running product is zero it stays zero (24-trit products of many
// consecutive integers all end there), so the loops stop early instead of
// running for a huge k.

void op_perm() {
    const int32_t k = pop_int();
    Cube n;
    pop(&n);
    Cube r = num(1);
    for (int32_t i = 0; i < k && !trits_all_zero(&r); ++i) r = mul(r, sub(n, num(i)));
    push(&r);
}

// A value inside the 24-trit range as an integer cube.
Cube cube_from_exact(int64_t v) {
    Cube c = num(0);
    for (int i = 0; i < 24 && v != 0; ++i) c.t[i] = static_cast<int8_t>(balanced_digit(v));
    return c;
}

// The rounding quotient of cube_divmod (an exact half keeps the truncated
// value) taken on the exact 24-trit value of x, for a positive divisor.
Cube quot_exact(const Cube& x, int64_t y) {
    const int64_t a = cube_exact_value(&x);
    int64_t q = a / y;
    const int64_t r = a % y;
    if (2 * (r < 0 ? -r : r) > y) q += r > 0 ? 1 : -1;
    return cube_from_exact(q);
}

// The running product r * (n - i) outgrows 32 bits long before the count
// does (C(30, 15) passes 2^31 on its way), so each division takes the
// product's exact 24-trit value: every step divides exactly and the count is
// right wherever the products fit in 24 trits.
void op_comb() {
    const int32_t k = pop_int();
    Cube n;
    pop(&n);
    Cube r = num(1);
    for (int32_t i = 0; i < k && !trits_all_zero(&r); ++i) r = quot_exact(mul(r, sub(n, num(i))), int64_t{i} + 1);
    push(&r);
}

void swap_cells(int64_t x, int64_t y) {
    const Cube cx = cell_at(x), cy = cell_at(y);
    cell_store(x, cy);
    cell_store(y, cx);
}

void reverse_cells(int64_t first, int64_t last) {
    for (; first < last; ++first, --last) swap_cells(first, last);
}

// Next (Ascending) or previous permutation of the n cells at addr, in place.
template <bool Ascending>
void op_step_perm() {
    const int64_t n = range_count(pop_int());
    const int64_t addr = pop_int();
    // Ascending: the step is at a cell smaller than its right neighbour.
    const auto out_of_order = [](const Cube& left, const Cube& right) {
        return Ascending ? less(left, right) : less(right, left);
    };
    int64_t i = n - 2;
    while (i >= 0 && !out_of_order(cell_at(addr + i), cell_at(addr + i + 1))) --i;
    if (n < 2 || i < 0) {
        push_int(-1);
        return;
    }
    const Cube pivot = cell_at(addr + i);
    int64_t j = n - 1;
    while (!out_of_order(pivot, cell_at(addr + j))) --j;
    swap_cells(addr + i, addr + j);
    reverse_cells(addr + i + 1, addr + n - 1);
    push_int(1);
}

// ---- deterministic choice ------------------------------------------------

Cube mix_seed(uint32_t pc_factor, uint32_t sp_factor, uint32_t offset) {
    const uint32_t v = pc_factor * static_cast<uint32_t>(pc) + sp_factor * static_cast<uint32_t>(sp) + offset;
    return num(static_cast<int32_t>(v));
}

int32_t next_hash(Cube& seed, int64_t i) {
    const Cube ic = num(static_cast<int32_t>(i));
    trit_xor(&seed, &seed, &ic);
    return trit_hash_cube(&seed);
}

void op_shuffle() {
    const int64_t n = range_count(pop_int());
    const int64_t addr = pop_int();
    Cube seed = mix_seed(7, 13, 5381);
    for (int64_t i = n - 1; i >= 1; --i) {
        const int64_t j = next_hash(seed, i) % (i + 1);
        swap_cells(addr + i, addr + j);
    }
}

// The samples go to a heap record of k cells (base, base - 1, ...); a k the
// heap cannot hold, negative ones included, is refused: base 0, count 0.
void op_sample() {
    const int32_t k = pop_int();
    const int32_t n = pop_int();
    const int64_t addr = pop_int();
    const int32_t base = heap_take(k);
    if (base == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    Cube seed = mix_seed(11, 17, 2187);
    const int32_t m = std::min(n, k);
    for (int32_t b = 0; b < m; ++b) {
        const int64_t j = addr + b + next_hash(seed, b) % (static_cast<int64_t>(n) - b);
        cell_store(static_cast<int64_t>(base) - b, cell_at(j));
        cell_store(j, cell_at(addr + b));  // the source keeps only undrawn elements ahead
    }
    push_int(base);
    push_int(k);
}

void op_choice() {
    const int32_t n = pop_int();
    const int64_t addr = pop_int();
    const Cube seed = mix_seed(13, 1, 0);
    const int64_t h = trit_hash_cube(&seed);
    const Cube pick = cell_at(addr + h % (n <= 0 ? 1 : n));
    push(&pick);
}

void op_weighted() {
    const int64_t n = range_count(pop_int());
    const int64_t w = pop_int();
    const int64_t v = pop_int();
    Cube total = num(0);
    for (int64_t i = 0; i < n; ++i) total = add(total, cell_at(w + i));
    const int32_t t = cube_to_int(&total);
    const uint32_t r = t <= 0 ? 0u : (static_cast<uint32_t>(pc) * 1284865837u + 1u) % static_cast<uint32_t>(t);
    const Cube rc = num(static_cast<int32_t>(r));
    int64_t chosen = 0;
    Cube running_total = num(0);
    for (int64_t i = 0; i < n; ++i) {
        running_total = add(running_total, cell_at(w + i));
        if (less(rc, running_total)) {
            chosen = i;
            break;
        }
    }
    const Cube pick = cell_at(v + chosen);
    push(&pick);
}

// ---- ZIPWITH ---------------------------------------------------------------

constexpr int64_t ZIP_STEP_LIMIT = 5000000;

// Runs the subroutine at fn until it returns below the return-stack depth it
// was entered at, stops, or uses its step budget; the caller's pc, return
// stack and call-frame record come back as they were.
void run_subroutine(int32_t fn) {
    const int32_t saved_pc = pc;
    const int32_t saved_frames = callstack_depth;
    const int32_t d = rsp;
    rpush(pc);  // reports a full return stack; the subroutine then does not run
    if (rsp > d && callstack_depth < CALLSTACK_MAX) callstack[callstack_depth++] = CallFrame{pc, fn, frame_ptr};
    pc = fn;
    for (int64_t steps = 0; running && rsp > d && steps < ZIP_STEP_LIMIT && !NestedRun::stopped(); ++steps) {
        if (pc < 0 || pc >= prog_len) break;
        const Cube& c = program[pc];
        ++pc;
        if (c.layer == 1) continue;  // a text-layer word never runs, as in the run loop
        if (c.kind == 1) {
            push(&c);
        } else if (c.kind == 0) {
            exec_nested(cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]));
        }
    }
    if (rsp > d) rsp = d;
    if (callstack_depth > saved_frames) callstack_depth = saved_frames;
    pc = saved_pc;
}

void op_zipwith() {
    const int32_t dst = pop_int();
    const int32_t fn = pop_int();
    const int64_t n = range_count(pop_int());
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    const NestedRun nesting;
    for (int64_t i = 0; i < n && !NestedRun::stopped(); ++i) {
        const Cube x = cell_at(a + i), y = cell_at(b + i);
        push(&x);
        push(&y);
        run_subroutine(fn);
        if (NestedRun::stopped()) break;  // an abandoned run has no result to store
        if (sp > 0) {
            Cube result;
            pop(&result);
            cell_store(dst + i, result);
        }
    }
    push_int(dst);
}

}  // namespace

VANTEL_FAMILY(stat) {
    family.add(OP_STAT_SUM, op_stat_sum);
    family.add(OP_STAT_AVG, op_stat_avg);
    family.add(OP_STAT_MAX, op_stat_extreme<true>);
    family.add(OP_STAT_MIN, op_stat_extreme<false>);
    family.add(OP_STAT_MED, op_stat_med);
    family.add(OP_STAT_VAR, op_stat_var);
    family.add(OP_STAT_STD, op_stat_std);
    family.add(OP_STAT_NORM, op_stat_norm);
    family.add(OP_STAT_DOT, op_stat_dot);
    family.add(OP_PERM, op_perm);
    family.add(OP_COMB, op_comb);
    family.add(OP_NEXT_PERM, op_step_perm<true>);
    family.add(OP_PREV_PERM, op_step_perm<false>);
    family.add(OP_SHUFFLE, op_shuffle);
    family.add(OP_SAMPLE, op_sample);
    family.add(OP_CHOICE, op_choice);
    family.add(OP_WEIGHTED, op_weighted);
    family.add(OP_ZIPWITH, op_zipwith);
}
