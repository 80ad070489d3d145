// Ternary multiply-accumulate, convolution, pooling and sparse operations.
//
// Cells are whole cubes added and multiplied modulo 3^24. A run of cells that
// reaches outside memory has those cells skipped: they are neither read,
// written, summed nor counted. Loops walk only the part of a run that lies
// inside memory, so a huge or negative operand costs nothing.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

struct Span {
    int64_t lo, hi;  // i in [lo, hi)
};

// The indexes i < n for which every base + i is a cell of memory.
Span run_span(int64_t n, std::initializer_list<int64_t> bases) {
    Span s{0, n < 0 ? 0 : n};
    for (int64_t b : bases) {
        s.lo = std::max(s.lo, -b);
        s.hi = std::min(s.hi, static_cast<int64_t>(MEM_MAX) - b);
    }
    return s;
}

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

Cube int_zero() {
    Cube z;
    return *int_to_cube(&z, 0);
}

// sign(x) * w added to acc; returns false (nothing added) when x is zero.
bool add_signed(Cube& acc, const Cube& x, const Cube& w) {
    const int s = trit_sign(&x);
    if (s == 0) return false;
    if (s > 0) {
        cube_add(&acc, &acc, &w);
    } else {
        Cube neg;
        cube_neg(&neg, &w);
        cube_add(&acc, &acc, &neg);
    }
    return true;
}

// The sign-weighted sum of n pairs into acc; returns the zero x cells.
int32_t signed_sum(Cube& acc, int32_t x, int32_t w, int32_t n) {
    int32_t zeros = 0;
    const Span s = run_span(n, {x, w});
    for (int64_t i = s.lo; i < s.hi; ++i)
        if (!add_signed(acc, memory[x + i], memory[w + i])) ++zeros;
    return zeros;
}

void op_tmac() {
    const int32_t dst = pop_int(), n = pop_int(), w = pop_int(), x = pop_int();
    if (n <= 0) {
        push_int(0);
        return;
    }
    Cube acc = mem_valid(dst) ? memory[dst] : int_zero();
    const int32_t zeros = signed_sum(acc, x, w, n);
    cell_store(dst, acc);
    push_int(zeros);
}

void op_tvec() {
    const int32_t n = pop_int(), x = pop_int(), w = pop_int();
    Cube acc = int_zero();
    signed_sum(acc, x, w, n);
    push(&acc);
}

void op_zskp() {
    const int32_t n = pop_int(), addr = pop_int();
    Cube sum = int_zero();
    int32_t zeros = 0;
    const Span s = run_span(n, {addr});
    for (int64_t i = s.lo; i < s.hi; ++i) {
        const Cube& c = memory[addr + i];
        if (trits_all_zero(&c)) ++zeros;
        else cube_add(&sum, &sum, &c);
    }
    push(&sum);
    push_int(zeros);
}

void op_smat() {
    const int32_t kk = pop_int(), nn = pop_int(), mm = pop_int(), dst = pop_int(), b = pop_int(), a = pop_int();
    if (mm <= 0 || nn <= 0) {
        push_int(0);
        return;
    }
    uint32_t skipped = 0;
    const Span out = run_span(static_cast<int64_t>(mm) * nn, {dst});
    for (int64_t o = out.lo; o < out.hi; ++o) {
        const int64_t i = o / nn, j = o % nn;
        const int64_t row = a + i * kk;  // A[i][k] = cell row + k
        const int64_t col = b + j;       // B[k][j] = cell col + k*N
        Span s = run_span(kk, {row});
        s.lo = std::max(s.lo, floor_div(-col + nn - 1, nn));
        s.hi = std::min(s.hi, floor_div(static_cast<int64_t>(MEM_MAX) - 1 - col, nn) + 1);
        Cube acc = int_zero();
        for (int64_t k = s.lo; k < s.hi; ++k) {
            const Cube& x = memory[row + k];
            const Cube& y = memory[col + k * nn];
            if (trits_all_zero(&x) || trits_all_zero(&y)) {
                ++skipped;
                continue;
            }
            Cube p;
            cube_mul(&p, &x, &y);
            cube_add(&acc, &acc, &p);
        }
        mem_note_written(dst + o);
        memory[dst + o] = acc;
    }
    push_int(static_cast<int32_t>(skipped));
}

void op_tconv() {
    const int32_t dst = pop_int(), k = pop_int(), len = pop_int(), kern = pop_int(), src = pop_int();
    const int64_t m = static_cast<int64_t>(len) - k + 1;
    const Span out = run_span(m, {dst});
    for (int64_t i = out.lo; i < out.hi; ++i) {
        Cube acc = int_zero();
        const Span s = run_span(k, {kern, src + i});
        for (int64_t j = s.lo; j < s.hi; ++j) {
            const Cube& kc = memory[kern + j];
            if (trits_all_zero(&kc)) continue;
            Cube p;
            cube_mul(&p, &kc, &memory[src + i + j]);
            cube_add(&acc, &acc, &p);
        }
        mem_note_written(dst + i);
        memory[dst + i] = acc;
    }
    push_int(static_cast<int32_t>(static_cast<uint32_t>(m)));
}

// Whether c beats the current winner w of a pooling window: larger
// magnitude, or the same magnitude with c positive and w not.
bool pool_beats(const Cube& c, const Cube& w) {
    Cube ac = c, aw = w;
    if (trit_sign(&c) < 0) cube_neg(&ac, &c);
    if (trit_sign(&w) < 0) cube_neg(&aw, &w);
    const int order = trit_compare(&ac, &aw);
    return order > 0 || (order == 0 && trit_sign(&c) > 0 && trit_sign(&w) <= 0);
}

void op_tpool() {
    const int32_t dst = pop_int(), w = pop_int(), n = pop_int(), src = pop_int();
    // A window needs at least one cell: w <= 0 gives no windows (and no
    // division by zero).
    const int64_t m = w > 0 ? n / w : 0;
    const Span out = run_span(m, {dst});
    for (int64_t j = out.lo; j < out.hi; ++j) {
        const int64_t first = src + j * w;
        const Span s = run_span(w, {first});
        if (s.lo >= s.hi) continue;
        Cube winner = memory[first + s.lo];
        for (int64_t t = s.lo + 1; t < s.hi; ++t)
            if (pool_beats(memory[first + t], winner)) winner = memory[first + t];
        mem_note_written(dst + j);
        memory[dst + j] = winner;
    }
    push_int(static_cast<int32_t>(m));
}

// A knowledge-cell record at a: cells a..a+13 (header, three links, ten slots).
bool record_ok(int64_t a) { return a >= 0 && a + 13 < MEM_MAX; }

void op_rbcs() {
    int32_t depth = pop_int();
    Cube signal;
    pop(&signal);
    const int32_t start = pop_int();
    if (depth <= 0) depth = 3;
    if (depth > 27) depth = 27;

    constexpr int64_t kLevelEnd = INT64_MIN;
    std::vector<int64_t> visited{start};
    std::vector<int64_t> queue{start, kLevelEnd};
    size_t head = 0;
    int32_t levels = 0, reached = 0;
    while (head < queue.size() && queue.size() - head <= 249) {
        const int64_t x = queue[head++];
        if (x == kLevelEnd) {
            if (++levels >= depth || head == queue.size()) break;
            queue.push_back(kLevelEnd);
            continue;
        }
        if (!record_ok(x)) continue;
        ++reached;
        mem_note_written(x + 4);
        memory[x + 4] = signal;
        for (int l = 1; l <= 3; ++l) {
            const int64_t v = cube_to_int(memory + x + l);
            if (v <= 0 || v + 13 >= MEM_MAX || visited.size() >= 255) continue;
            if (std::find(visited.begin(), visited.end(), v) != visited.end()) continue;
            visited.push_back(v);
            queue.push_back(v);
        }
    }
    push_int(reached);
}

}  // namespace

VANTEL_FAMILY(tml) {
    family.add(OP_TMAC, op_tmac);
    family.add(OP_ZSKP, op_zskp);
    family.add(OP_RBCS, op_rbcs);
    family.add(OP_TVEC, op_tvec);
    family.add(OP_SMAT, op_smat);
    family.add(OP_TCONV, op_tconv);
    family.add(OP_TPOOL, op_tpool);
}
