// 729-lane vectors and matrices and phases.
//
// A run of cells is read through mem_at and written only where the
// destination lies inside memory: the loop starts at the first destination
// cell at or above 0 and stops at the first one at MEM_MAX. Lane products and
// sums are formed in 64 bits, so a large factor clamps instead of wrapping.
#include <algorithm>
#include <cstdint>

#include "core/lanes729.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Runs opcodes that mostly treat a cell as four lanes of six trits, each lane worth -364 to 364.
// Elementwise handlers pop their operands, walk the destination with each_dst, unpack sources
// through lanes_at, compute, and pack the result back. Reductions loop over range_count(n) cells
// and push one integer. Destination cells are written in ascending order while later sources are
// still unread, so a destination that overlaps sources further on feeds results into later steps.
void lanes_at(int64_t addr, int32_t l[4]) { cube729_unpack(mem_at(addr), l); }

// Calls f(i, dst + i) for the i < n whose destination is a cell of memory.
template <class F>
void each_dst(int32_t dst, int32_t n, F&& f) {
    // Skips the indexes that fall below cell 0: dst = -3 starts at i = 3. Negating in 64 bits
    // keeps the lowest int32 value defined.
    const int64_t first = dst < 0 ? -static_cast<int64_t>(dst) : 0;
    for (int64_t i = first; i < n; ++i) {
        const int64_t d = static_cast<int64_t>(dst) + i;
        if (d >= MEM_MAX) return;
        // The write is noted before f runs, so f is expected to store to cell d itself.
        mem_note_written(d);
        f(i, d);
    }
}

// Clamping comes before the narrowing to 32 bits, so an oversized lane saturates: 300 + 200 is
// stored as 364.
void store_clamped(int64_t d, const int64_t v[4]) {
    int32_t lanes[4];
    for (int l = 0; l < 4; ++l) lanes[l] = lane729_clamp(v[l]);
    cube729_pack(memory + d, lanes);
}

// Integer results that sum many lane products wrap in 32 bits.
void push_wrapped(int64_t v) { push_int(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// Sign is 1 or -1 and multiplies the lane of b, so one body serves both opcodes: lanes 100 and 300
// give 400, clamped to 364, or -200.
template <int Sign>
void op_add_sub() {
    const int32_t dst = pop_int(), n = pop_int(), b = pop_int(), a = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        int32_t la[4], lb[4];
        lanes_at(a + i, la);
        lanes_at(b + i, lb);
        int64_t v[4];
        for (int l = 0; l < 4; ++l) v[l] = static_cast<int64_t>(la[l]) + Sign * static_cast<int64_t>(lb[l]);
        store_clamped(d, v);
    });
}

void op_scale() {
    const int32_t dst = pop_int(), n = pop_int(), k = pop_int(), src = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        int32_t ls[4];
        lanes_at(src + i, ls);
        int64_t v[4];
        // k is a plain integer applied to every lane, not a lane value; its product with a lane
        // can exceed 32 bits but fits in 64.
        for (int l = 0; l < 4; ++l) v[l] = static_cast<int64_t>(ls[l]) * k;
        store_clamped(d, v);
    });
}

// Sum over n cell pairs and their four lanes of f(a-lane, b-lane).
template <class F>
int64_t lane_pair_sum(int32_t a, int32_t b, int32_t n, F&& f) {
    int64_t sum = 0;  // |f| <= 729^2, so 144M cells of four lanes stay far inside 64 bits
    const int64_t count = range_count(n);
    for (int64_t i = 0; i < count; ++i) {
        int32_t la[4], lb[4];
        lanes_at(a + i, la);
        lanes_at(b + i, lb);
        for (int l = 0; l < 4; ++l) sum += f(static_cast<int64_t>(la[l]), static_cast<int64_t>(lb[l]));
    }
    return sum;
}

void op_dot() {
    const int32_t n = pop_int(), a = pop_int(), b = pop_int();
    push_wrapped(lane_pair_sum(a, b, n, [](int64_t x, int64_t y) { return x * y; }));
}

void op_dist() {
    const int32_t n = pop_int(), a = pop_int(), b = pop_int();
    // The squared distance is pushed without a root: lanes 3 and -4 add 49.
    push_wrapped(lane_pair_sum(a, b, n, [](int64_t x, int64_t y) { return (x - y) * (x - y); }));
}

// t counts in 729ths: 0 gives a, 729 gives b, and values outside that range extrapolate until the
// lane limit. Lanes 100 and 200 with t = 243 give 97200 / 729, which truncates to 133.
void op_lerp() {
    const int32_t dst = pop_int(), n = pop_int(), t = pop_int(), a = pop_int(), b = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        int32_t la[4], lb[4], out[4];
        lanes_at(a + i, la);
        lanes_at(b + i, lb);
        for (int l = 0; l < 4; ++l) {
            const int64_t v =
                static_cast<int64_t>(la[l]) * (729 - static_cast<int64_t>(t)) + static_cast<int64_t>(lb[l]) * t;
            // 266084 is 364 * 729 + 728, the largest v whose quotient is still 364. Testing before
            // the division also keeps the cast to 32 bits in range.
            out[l] = v > 266084 ? 364 : v < -266084 ? -364 : static_cast<int32_t>(v / 729);
        }
        cube729_pack(memory + d, out);
    });
}

void op_proj() {
    const int32_t dst = pop_int(), n = pop_int(), b = pop_int(), a = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        // Copies both sources before the call, so the result may be written over either of them.
        const Cube ca = *mem_at(a + i), cb = *mem_at(b + i);
        vec729_proj_cube(memory + d, &ca, &cb);
    });
}

void op_mat_mul() {
    const int32_t k = pop_int(), n = pop_int(), m = pop_int(), dst = pop_int(), b = pop_int(), a = pop_int();
    mat729_multiply(dst, a, b, m, n, k);
}

void op_mat_trans() {
    const int32_t cols = pop_int(), rows = pop_int(), dst = pop_int(), src = pop_int();
    if (rows <= 0 || cols <= 0) return;
    // Destination cell dst + k (k = c*R + r) visits each (r, c) once; only the
    // ks whose destination lies inside memory are walked.
    const int64_t total = static_cast<int64_t>(rows) * cols;
    // As in each_dst, k begins at the first destination cell inside memory; the skipped entries
    // keep their place in the layout.
    int64_t k = dst < 0 ? -static_cast<int64_t>(dst) : 0;
    const int64_t end = std::min<int64_t>(total, static_cast<int64_t>(MEM_MAX) - dst);
    mem_note_written_range(dst + k, dst + end);
    for (; k < end; ++k) {
        const int64_t c = k / rows, r = k % rows;
        // Reads row-major and writes column by column: with 2 rows and 3 columns, k = 3 gives c =
        // 1, r = 1 and copies src + 4. The two areas must not overlap: in place, k = 1 would
        // overwrite src + 1 before k = 2 reads it.
        memory[dst + k] = *mem_at(src + r * cols + c);
    }
}

void op_mat_det() {
    const int32_t n = pop_int(), base = pop_int();
    push_int(mat729_determinant(base, n));
}

// A phase beyond any trit byte matches nothing; bounding it keeps -p defined.
int phase_of(int32_t p) { return p < -1000 ? -1000 : p > 1000 ? 1000 : p; }

void op_phase_split() {
    const int p = phase_of(pop_int());
    const int32_t addr = pop_int();
    Cube r;
    phase_extract(&r, mem_at(addr), p);
    push(&r);
}

void op_phase_merge() {
    const int32_t x = pop_int(), y = pop_int(), z = pop_int();
    const Cube cx = *mem_at(x), cy = *mem_at(y), cz = *mem_at(z);
    Cube r;
    int_to_cube(&r, 0);
    // Zero counts as absent, and the first nonzero trit in the order z, x, y wins: z = 0, x = -1,
    // y = 1 gives -1.
    for (int i = 0; i < 24; ++i) r.t[i] = cz.t[i] != 0 ? cz.t[i] : cx.t[i] != 0 ? cx.t[i] : cy.t[i];
    push(&r);
}

// Stores one phase of each source cell: negated for mode 1, doubled for mode 2, and as extracted
// for any other mode. Doubling works on the whole number, not trit by trit, so it can carry: a
// lone 1 in trit 0 becomes 2, which is -1 there and 1 in trit 1.
void op_phase_vec() {
    const int32_t dst = pop_int(), mode = pop_int();
    const int p = phase_of(pop_int());
    const int32_t n = pop_int(), src = pop_int();
    Cube two;
    int_to_cube(&two, 2);
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        Cube r;
        phase_extract(&r, mem_at(src + i), p);
        if (mode == 1) cube_neg(&r, &r);
        else if (mode == 2) cube_mul(&r, &r, &two);
        memory[d] = r;
    });
}

void op_encode() {
    int32_t l[4];
    // Lane 0 was pushed first and lane 3 lies on top, the order in which op_decode leaves them, so
    // the two can be chained.
    for (int k = 3; k >= 0; --k) l[k] = pop_int();
    Cube r;
    cube729_pack(&r, l);
    push(&r);
}

void op_decode() {
    Cube c;
    pop(&c);
    int32_t l[4];
    cube729_unpack(&c, l);
    for (int k = 0; k < 4; ++k) push_int(l[k]);
}

void op_lane_get() {
    const int32_t k = pop_int();
    Cube c;
    pop(&c);
    // The cube is consumed even when k is outside 0..3, so the stack depth after the call does not
    // depend on k.
    push_int(k >= 0 && k <= 3 ? lane729_get(&c, k) : 0);
}

void op_lane_set() {
    const int32_t v = pop_int(), k = pop_int();
    Cube c;
    pop(&c);
    // Lane k begins at trit 6k, so k = 2 rewrites trits 12 to 17. For an index outside 0..3 the
    // cube goes back unchanged.
    if (k >= 0 && k <= 3) digit729_encode(v, c.t + 6 * k);
    push(&c);
}

void op_batch() {
    const int32_t dst = pop_int(), param = pop_int(), op = pop_int(), n = pop_int(), src = pop_int();
    vec729_batch_op(dst, src, n, op, param);
}

void op_trit6_pack() {
    int32_t t[6];
    // Keeps the low byte as a signed number, so 255 counts as -1. The byte is not limited to
    // -1..1; a 5 enters the sum as 5.
    for (int k = 5; k >= 0; --k) t[k] = static_cast<int8_t>(static_cast<uint8_t>(pop_int() & 0xFF));
    int32_t sum = 0, w = 1;
    // The value pushed first has weight 1 and the top one 243: 1, -1, 0, 0, 0, 1 give 1 - 3 + 243
    // = 241.
    for (int k = 0; k < 6; ++k, w *= 3) sum += t[k] * w;
    push_int(sum);
}

void op_trit6_unpack() {
    const int32_t x = pop_int();
    int8_t d[6];
    digit729_encode(x, d);
    // Trit 0 goes first and trit 5 ends on top, matching what op_trit6_pack pops.
    for (int k = 0; k < 6; ++k) push_int(d[k]);
}

void op_norm() {
    const int32_t n = pop_int(), addr = pop_int();
    int64_t sum = 0;
    const int64_t count = range_count(n);
    for (int64_t i = 0; i < count; ++i) {
        int32_t l[4];
        lanes_at(static_cast<int64_t>(addr) + i, l);
        // This is a sum of squares, with no root taken. A cell adds at most 4 * 364^2 = 529984, so
        // from 4052 full cells on the pushed result can wrap, though the 64-bit sum does not.
        for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>(l[k]) * l[k];
    }
    push_wrapped(sum);
}

void op_clamp() {
    const int32_t dst = pop_int(), hi = pop_int(), lo = pop_int(), n = pop_int(), src = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        int32_t l[4];
        lanes_at(src + i, l);
        // The lower bound is tested first. If lo exceeds hi, lanes below lo become lo and the rest
        // hi: with lo = 10 and hi = 5, 7 gives 10 and 12 gives 5.
        for (int k = 0; k < 4; ++k) l[k] = l[k] < lo ? lo : (l[k] < hi ? l[k] : hi);
        cube729_pack(memory + d, l);
    });
}

void op_map() {
    const int32_t dst = pop_int(), b = pop_int(), a = pop_int(), n = pop_int(), src = pop_int();
    each_dst(dst, n, [&](int64_t i, int64_t d) {
        int32_t l[4];
        lanes_at(src + i, l);
        int64_t v[4];
        // a and b are plain integers, and the clamp comes after both steps: a = 2, b = -300 maps
        // lane 350 to 400, stored as 364.
        for (int k = 0; k < 4; ++k) v[k] = static_cast<int64_t>(a) * l[k] + b;
        store_clamped(d, v);
    });
}

void op_reduce() {
    const int32_t mode = pop_int(), n = pop_int(), addr = pop_int();
    // Besides refusing unknown modes, this keeps the index into kStart within its four entries.
    if (mode < 0 || mode > 3) {
        push_int(0);
        return;
    }
    // Neutral start values for sum, product, maximum and minimum. They are also the answer when no
    // cell is visited, so an empty maximum gives the lowest lane value.
    static constexpr int32_t kStart[4] = {0, 1, -LANE729_MAX, LANE729_MAX};
    uint32_t acc = static_cast<uint32_t>(kStart[mode]);  // sum and product wrap in 32 bits
    int32_t best = kStart[mode];
    const int64_t count = range_count(n);
    for (int64_t i = 0; i < count; ++i) {
        int32_t l[4];
        lanes_at(static_cast<int64_t>(addr) + i, l);
        for (int k = 0; k < 4; ++k) {
            switch (mode) {
                case 0: acc += static_cast<uint32_t>(l[k]); break;
                case 1: acc *= static_cast<uint32_t>(l[k]); break;
                case 2: best = l[k] > best ? l[k] : best; break;
                default: best = l[k] < best ? l[k] : best; break;
            }
        }
    }
    push_int(mode <= 1 ? static_cast<int32_t>(acc) : best);
}

void op_phase_weight() {
    const int32_t w_neg = pop_int(), w_zero = pop_int(), w_pos = pop_int(), n = pop_int(), addr = pop_int();
    // Unsigned addition makes wrapping defined, and negative weights still come out right after
    // the cast back. Three trits of 1, one of -1 and twenty zeros with w_pos = 5, w_neg = -2,
    // w_zero = 0 give 13.
    uint32_t sum = 0;
    const int64_t count = range_count(n);
    for (int64_t i = 0; i < count; ++i) {
        const Cube* c = mem_at(static_cast<int64_t>(addr) + i);
        for (int k = 0; k < 24; ++k) {
            const int8_t t = c->t[k];
            if (t == 1) sum += static_cast<uint32_t>(w_pos);
            else if (t == 0) sum += static_cast<uint32_t>(w_zero);
            else if (t == -1) sum += static_cast<uint32_t>(w_neg);
        }
    }
    push_int(static_cast<int32_t>(sum));
}

void op_conv() {
    const int32_t dst = pop_int(), k = pop_int(), len = pop_int(), kern = pop_int(), src = pop_int();
    // Counts the positions where the kernel fits entirely: len 5 and k 3 give 3 outputs. The
    // kernel is applied in stored order, without reversal.
    const int64_t m = static_cast<int64_t>(len) - k + 1;
    if (m > 0) {
        // m can exceed 32 bits when k is negative, while each_dst takes a 32-bit count; a plain
        // cast could turn it negative.
        const int32_t outputs = static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
        each_dst(dst, outputs, [&](int64_t i, int64_t d) {
            int64_t acc[4] = {0, 0, 0, 0};
            for (int64_t j = 0; j < k; ++j) {
                int32_t ls[4], lk[4];
                lanes_at(src + i + j, ls);
                lanes_at(kern + j, lk);
                for (int l = 0; l < 4; ++l) acc[l] += static_cast<int64_t>(ls[l]) * lk[l];
            }
            // Clamps once, after the full sum, so partial sums may leave the lane range and come
            // back.
            store_clamped(d, acc);
        });
    }
    // The count is pushed even when nothing was written: len 2 with k 5 pushes -2. It also
    // includes outputs skipped for lying outside memory.
    push_wrapped(m);
}

}  // namespace

VANTEL_FAMILY(v729) {
    family.add(OP_VEC729_ADD, op_add_sub<1>);
    family.add(OP_VEC729_SUB, op_add_sub<-1>);
    family.add(OP_VEC729_SCALE, op_scale);
    family.add(OP_VEC729_DOT, op_dot);
    family.add(OP_VEC729_DIST, op_dist);
    family.add(OP_VEC729_LERP, op_lerp);
    family.add(OP_VEC729_PROJ, op_proj);
    family.add(OP_MAT729_MUL, op_mat_mul);
    family.add(OP_MAT729_TRANS, op_mat_trans);
    family.add(OP_MAT729_DET, op_mat_det);
    family.add(OP_PHASE_SPLIT, op_phase_split);
    family.add(OP_PHASE_MERGE, op_phase_merge);
    family.add(OP_PHASE_VEC, op_phase_vec);
    family.add(OP_CUBE729_ENCODE, op_encode);
    family.add(OP_CUBE729_DECODE, op_decode);
    family.add(OP_CUBE729_GET, op_lane_get);
    family.add(OP_CUBE729_SET, op_lane_set);
    family.add(OP_VEC729_BATCH, op_batch);
    family.add(OP_TRIT6_PACK, op_trit6_pack);
    family.add(OP_TRIT6_UNPACK, op_trit6_unpack);
    family.add(OP_VEC729_NORM, op_norm);
    family.add(OP_VEC729_CLAMP, op_clamp);
    family.add(OP_VEC729_MAP, op_map);
    family.add(OP_VEC729_REDUCE, op_reduce);
    family.add(OP_PHASE_WEIGHT, op_phase_weight);
    family.add(OP_VEC729_CONV, op_conv);
}
