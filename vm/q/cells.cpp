// Stabilizer tableaux that VM programs keep in their own cells: one bit per
// cell (rows reached through pointer tables) or 32 bits per cell in paged
// arrays. Column gates, row products with their phase sum, row moves, column
// scans and single-bit access; the measurement logic stays in the program.
// Nothing outside cell memory is ever read or written: rows and words whose
// cells do not exist are skipped.
#include <bit>
#include <utility>

#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/q/cell_rows.h"

namespace {

using q_cell_rows::set_int;

// Cell of element idx of a paged array, or -1 when its page is missing or the
// cell lies outside memory.
int64_t paged(int32_t base, int64_t idx) {
    // The index is checked as 64 bits because qpk_addr takes an int32_t: a row number times words
    // per row that exceeds INT32_MAX would otherwise wrap in the cast and name another element.
    if (idx < 0 || idx > INT32_MAX) return -1;
    const int64_t a = qpk_addr(base, static_cast<int32_t>(idx));
    return mem_valid(a) ? a : -1;
}

// Phase term of multiplying Pauli (x1, z1) into (x2, z2) on one qubit.
int32_t phase_term(bool x1, bool z1, int32_t x2, int32_t z2) {
    // The result is the power of i left by the product, and x2 and z2 must be 0 or 1 for it to
    // stay within -1 to 1. Y into Z (x2 = 0, z2 = 1) gives 1 - 0 = 1, Z into Y gives 1 * (1 - 2) =
    // -1.
    if (x1 && z1) return z2 - x2;
    if (z1) return x2 * (1 - 2 * z2);
    if (x1) return z2 * (2 * x2 - 1);
    return 0;
}

// Pushes the plain sum of phase_term over n columns while XORing row i into row h. Sign cells are
// not among the operands, so the program has to combine them with the sum itself. Refused operands
// also push 0.
void op_rowsum() {
    const q_cell_rows::RowPair p = q_cell_rows::pop_row_pair();
    if (!p.ok()) {
        push_int(0);
        return;
    }
    const auto [xh, zh, xi, zi, n] = p;
    // Unsigned, so negative terms wrap: two terms of -1 make 0xFFFFFFFE, which the final cast
    // turns back into -2.
    uint32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t x1 = cell_int(int64_t{xi} + j), z1 = cell_int(int64_t{zi} + j);
        const int32_t x2 = cell_int(int64_t{xh} + j), z2 = cell_int(int64_t{zh} + j);
        sum += static_cast<uint32_t>(phase_term(x1 != 0, z1 != 0, x2 != 0, z2 != 0));
        set_int(int64_t{xh} + j, (x1 ^ x2) & 1);
        set_int(int64_t{zh} + j, (z1 ^ z2) & 1);
    }
    push_int(static_cast<int32_t>(sum));
}

// One column gate on the bits of one row: x, z of qubit q, xb, zb of q2, r.
// Returns false for an unknown code.
bool column_gate(int32_t g, int32_t& x, int32_t& z, int32_t& xb, int32_t& zb, int32_t& r) {
    switch (g) {
        // Hadamard exchanges X and Z and turns Y into -Y, hence the sign flip when both bits are
        // set.
        case 0:
            r ^= x & z;
            std::swap(x, z);
            return true;
        // Phase gate: X becomes Y and Y becomes -X. The sign has to be taken before z changes; x =
        // 1, z = 1 flips r and then leaves z = 0.
        case 1:
            r ^= x & z;
            z ^= x;
            return true;
        // Controlled-NOT from q to q2. The sign needs the bits as they were before either XOR and
        // flips only for x = zb = 1 with xb equal to z: X on q with Z on q2 flips r and ends with
        // all four bits set.
        case 2:
            r ^= x & zb & (xb ^ z ^ 1);
            xb ^= x;
            z ^= zb;
            return true;
        // The Pauli gates leave the bits alone and flip the sign of rows that anticommute with
        // them: code 3 where z is set, code 4 where x is set, code 5 where exactly one is.
        case 3: r ^= z; return true;
        case 4: r ^= x; return true;
        case 5: r ^= x ^ z; return true;
        default: return false;
    }
}

void op_colgate() {
    const q_cell_rows::ColumnGate c = q_cell_rows::pop_column_gate();
    // The limit of 5 matches the last case in column_gate, so its false return cannot occur below;
    // a new gate code needs both places changed.
    if (!c.ok(5)) {
        push_int(0);
        return;
    }
    const int32_t g = c.g, q = c.q, q2 = c.q2;
    q_cell_rows::for_each_row(c, [g, q, q2](int64_t ra, int32_t xrow, int32_t zrow) {
        const int64_t xa = int64_t{xrow} + q, za = int64_t{zrow} + q;
        const int64_t xb_at = int64_t{xrow} + q2, zb_at = int64_t{zrow} + q2;
        if (!mem_valid(xa) || !mem_valid(za)) return;
        // q2 matters to code 2 alone, so other codes accept any value there. The checks precede
        // all writes, so a row is updated in full or left as it was.
        if (g == 2 && (!mem_valid(xb_at) || !mem_valid(zb_at))) return;
        int32_t x = cell_int(xa), z = cell_int(za), r = cell_int(ra);
        int32_t xb = g == 2 ? cell_int(xb_at) : 0, zb = g == 2 ? cell_int(zb_at) : 0;
        column_gate(g, x, z, xb, zb, r);
        set_int(ra, r);
        if (g == 2) set_int(xb_at, xb);
        set_int(xa, x);
        set_int(za, z);
    });
    push_int(0);
}

// Copies both halves of a row and zeroes the source column by column, so a row moved onto itself
// ends up zero. Pushes 0 whether or not the operands were accepted.
void op_rowmove() {
    const int32_t n = pop_int();
    const int32_t zsrc = pop_int();
    const int32_t xsrc = pop_int();
    const int32_t zdst = pop_int();
    const int32_t xdst = pop_int();
    if (xdst > 0 && zdst > 0 && xsrc > 0 && zsrc > 0 && n >= 1 && n <= 4095) {
        for (int32_t j = 0; j < n; ++j) {
            cell_store(int64_t{xdst} + j, *mem_at(int64_t{xsrc} + j));
            cell_store(int64_t{zdst} + j, *mem_at(int64_t{zsrc} + j));
            set_int(int64_t{xsrc} + j, 0);
            set_int(int64_t{zsrc} + j, 0);
        }
    }
    push_int(0);
}

void op_colscan() {
    q_cell_rows::scan_column([](int32_t v) { return v == 1; });
}

// ---- packed rows -----------------------------------------------------------

uint32_t word_at(int64_t addr) { return static_cast<uint32_t>(cell_int(addr)); }
void word_put(int64_t addr, uint32_t w) { set_int(addr, static_cast<int32_t>(w)); }

// What a packed gate does with one row: done, skip this row, or give up on
// the rows that follow (a missing page of q's words in a batch).
enum class RowStep { Done, Skip, StopRows };

RowStep packed_row_gate(int32_t g, int32_t q, int32_t q2, int32_t b, int32_t wpr, int32_t xbase, int32_t zbase,
                        int32_t rbase, bool batch) {
    // Row b owns wpr consecutive words, and qubit q sits in word q / 32 of them: b = 2, wpr = 3, q
    // = 40 gives word 7, bit 8.
    const int64_t idx = int64_t{b} * wpr + q / 32;
    const int64_t xa = paged(xbase, idx), za = paged(zbase, idx);
    if (xa < 0 || za < 0) return batch ? RowStep::StopRows : RowStep::Skip;
    const int64_t ra = paged(rbase, b);
    if (ra < 0) return RowStep::Skip;
    const uint32_t qbit = uint32_t{1} << (q % 32);
    const uint32_t x = (word_at(xa) & qbit) ? 1 : 0;
    const uint32_t z = (word_at(za) & qbit) ? 1 : 0;
    uint32_t r = static_cast<uint32_t>(cell_int(ra));
    switch (g) {
        case 0:
            r ^= x & z;
            // Swapping two bits that differ is the same as flipping both; equal bits need no
            // write.
            if (x != z) {
                word_put(xa, word_at(xa) ^ qbit);
                word_put(za, word_at(za) ^ qbit);
            }
            break;
        case 1:
            r ^= x & z;
            if (x) word_put(za, word_at(za) ^ qbit);
            break;
        case 2: {
            const int64_t idx2 = int64_t{b} * wpr + q2 / 32;
            const int64_t xb_at = paged(xbase, idx2), zb_at = paged(zbase, idx2);
            if (xb_at < 0 || zb_at < 0) return RowStep::Skip;
            const uint32_t bit2 = uint32_t{1} << (q2 % 32);
            const uint32_t xb = (word_at(xb_at) & bit2) ? 1 : 0;
            const uint32_t zb = (word_at(zb_at) & bit2) ? 1 : 0;
            // Same sign rule as code 2 of column_gate: ~(z ^ xb) & 1 is 1 when the two bits are
            // equal.
            r ^= x & zb & ~(z ^ xb) & 1u;
            if (x) word_put(xb_at, word_at(xb_at) ^ bit2);
            if (zb) word_put(za, word_at(za) ^ qbit);
            break;
        }
        case 3: r ^= z; break;
        case 4: r ^= x; break;
        case 5: r ^= x ^ z; break;
        default: return RowStep::Done;
    }
    set_int(ra, static_cast<int32_t>(r));
    return RowStep::Done;
}

// Negative qubit numbers would name words before the row: refused.
bool packed_qubits_ok(int32_t g, int32_t q, int32_t q2) { return q >= 0 && (g != 2 || q2 >= 0); }

void op_pack_gate() {
    const int32_t g = pop_int();
    const int32_t wpr = pop_int();
    const int32_t m = pop_int();
    const int32_t q2 = pop_int();
    const int32_t q = pop_int();
    const int32_t rbase = pop_int();
    const int32_t zbase = pop_int();
    const int32_t xbase = pop_int();
    if (xbase > 0 && zbase > 0 && rbase > 0 && m > 0 && wpr > 0 && g >= 0 && g <= 5 && packed_qubits_ok(g, q, q2)) {
        // Without the batch flag a missing page costs only its own row, and the loop goes on to
        // later rows that may exist.
        for (int32_t b = 0; b < m; ++b) packed_row_gate(g, q, q2, b, wpr, xbase, zbase, rbase, false);
    }
    push_int(0);
}

// Runs k gates, stored as consecutive (g, q, q2) triples, in list order over the same tableau. A
// triple with an unknown code or a refused qubit is passed over and the list goes on.
void op_pack_batch() {
    const int32_t wpr = pop_int();
    const int32_t m = pop_int();
    const int32_t k = pop_int();
    const int32_t gates = pop_int();
    const int32_t rbase = pop_int();
    const int32_t zbase = pop_int();
    const int32_t xbase = pop_int();
    if (xbase > 0 && zbase > 0 && rbase > 0 && gates > 0 && k > 0 && wpr > 0) {
        const int64_t triples = range_count(k);
        for (int64_t t = 0; t < triples; ++t) {
            const int64_t at = int64_t{gates} + 3 * t;
            if (!mem_valid(at + 2)) break;
            const int32_t g = cell_int(at), q = cell_int(at + 1), q2 = cell_int(at + 2);
            if (g < 0 || g > 5 || !packed_qubits_ok(g, q, q2)) continue;
            // StopRows ends the rows of this gate only; the next triple starts again from row 0.
            for (int32_t b = 0; b < m; ++b)
                if (packed_row_gate(g, q, q2, b, wpr, xbase, zbase, rbase, true) == RowStep::StopRows) break;
        }
    }
    push_int(0);
}

// Word-wide form of op_rowsum, 32 qubits per step. Negative row numbers give negative indexes,
// which paged refuses. A word missing in either row is left out of both the product and the sum.
void op_pack_rowsum() {
    const int32_t wpr = pop_int();
    const int32_t i = pop_int();
    const int32_t h = pop_int();
    const int32_t zbase = pop_int();
    const int32_t xbase = pop_int();
    if (zbase <= 0 || wpr <= 0 || xbase <= 0) {
        push_int(0);
        return;
    }
    uint32_t sum = 0;
    for (int32_t w = 0; w < wpr; ++w) {
        const int64_t ii = int64_t{i} * wpr + w, hh = int64_t{h} * wpr + w;
        const int64_t xi = paged(xbase, ii), zi = paged(zbase, ii), xh = paged(xbase, hh), zh = paged(zbase, hh);
        if (xi < 0 || zi < 0 || xh < 0 || zh < 0) continue;
        const uint32_t a = word_at(xi), bz = word_at(zi), c = word_at(xh), d = word_at(zh);
        // The masks mark the columns where phase_term would give 1 or -1, with (a, bz) from row i
        // and (c, d) from row h. The plus groups are Y into Z, Z into X and X into Y; the minus
        // groups are the same pairs with the roles reversed.
        const uint32_t plus = (a & bz & ~c & d) | (~a & bz & c & ~d) | (a & ~bz & c & d);
        const uint32_t minus = (a & ~bz & ~c & d) | (a & bz & c & ~d) | (~a & bz & c & d);
        sum += static_cast<uint32_t>(std::popcount(plus)) - static_cast<uint32_t>(std::popcount(minus));
        word_put(xh, c ^ a);
        word_put(zh, d ^ bz);
    }
    push_int(static_cast<int32_t>(sum));
}

void op_pack_scan() {
    const int32_t wpr = pop_int();
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    const int32_t q = pop_int();
    const int32_t xbase = pop_int();
    if (xbase > 0 && wpr > 0 && start < end && q >= 0) {
        for (int64_t b = start < 0 ? 0 : start; b < end; ++b) {
            const int64_t idx = b * wpr + q / 32;
            // The index grows with b, so once it passes INT32_MAX no later row can fit. A missing
            // page, by contrast, only skips its own row.
            if (idx > INT32_MAX) break;
            const int64_t a = paged(xbase, idx);
            if (a >= 0 && (word_at(a) >> (q % 32)) & 1u) {
                push_int(static_cast<int32_t>(b));
                return;
            }
        }
    }
    push_int(-1);
}

// One opcode reads and writes: v < 0 pushes the bit, v = 0 clears it and v > 0 sets it, both
// writes pushing 0. Refused operands and a missing word also give 0.
void op_pack_bit() {
    const int32_t v = pop_int();
    const int32_t wpr = pop_int();
    const int32_t q = pop_int();
    const int32_t row = pop_int();
    const int32_t base = pop_int();
    if (base <= 0 || wpr <= 0 || q < 0) {
        push_int(0);
        return;
    }
    const int64_t a = paged(base, int64_t{row} * wpr + q / 32);
    if (a < 0) {
        push_int(0);
        return;
    }
    const uint32_t bit = uint32_t{1} << (q % 32);
    const uint32_t w = word_at(a);
    if (v < 0) {
        push_int((w & bit) ? 1 : 0);
        return;
    }
    word_put(a, v == 0 ? (w & ~bit) : (w | bit));
    push_int(0);
}

void op_pack_rowmove() {
    const int32_t wpr = pop_int();
    const int32_t src = pop_int();
    const int32_t dst = pop_int();
    const int32_t zbase = pop_int();
    const int32_t xbase = pop_int();
    if (zbase > 0 && wpr > 0 && xbase > 0) {
        for (int32_t w = 0; w < wpr; ++w) {
            const int64_t s = int64_t{src} * wpr + w, d = int64_t{dst} * wpr + w;
            const int64_t xs = paged(xbase, s), zs = paged(zbase, s), xd = paged(xbase, d), zd = paged(zbase, d);
            // If any of the four words is missing the source word is kept too, so bits are not
            // cleared without having been copied.
            if (xs < 0 || zs < 0 || xd < 0 || zd < 0) continue;
            const uint32_t xv = word_at(xs), zv = word_at(zs);
            word_put(xd, xv);
            word_put(zd, zv);
            word_put(xs, 0);
            word_put(zs, 0);
        }
    }
    push_int(0);
}

}  // namespace

// Each handler pops its full operand list before checking it and pushes one result on every path,
// so the stack depth is the same after a refusal.
VANTEL_FAMILY_PART(q, cells) {
    family.add(OP_QROWSUM_G, op_rowsum);
    family.add(OP_QCOLGATE, op_colgate);
    family.add(OP_QROWMOVE, op_rowmove);
    family.add(OP_QCOLSCAN, op_colscan);
    family.add(OP_Q_PACK_GATE, op_pack_gate);
    family.add(OP_Q_PACK_ROWSUM, op_pack_rowsum);
    family.add(OP_Q_PACK_SCAN, op_pack_scan);
    family.add(OP_Q_PACK_BIT, op_pack_bit);
    family.add(OP_Q_PACK_ROWMOVE, op_pack_rowmove);
    family.add(OP_Q_PACK_BATCH, op_pack_batch);
}
