// Qutrit stabilizer rows kept in cells (column gates, row product, column
// scan, symplectic product), the rule-filtered enumeration of bit strings and
// the negacyclic polynomial product. Cells outside memory are never written.
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/q/cell_rows.h"

namespace {

using q_cell_rows::set_int;

// Remainder of truncated division by 3 (sign of the dividend), and the same
// brought into 0..2. Wide arguments: cell values may be anything.
int32_t rem3(__int128 v) { return static_cast<int32_t>(v % 3); }
// Adding 3 before the second remainder lifts negative results: -4 leaves -1, which becomes 2.
int32_t norm3(__int128 v) { return (rem3(v) + 3) % 3; }

void op_rule_scan() {
    const int32_t dst = pop_int();
    const int32_t n = pop_int();
    const int32_t k = pop_int();
    const int32_t R = pop_int();
    const int32_t rules = pop_int();
    // These limits keep the rules within the 16-entry arrays, the shifts below 32 bits and the
    // search at no more than 16777216 strings.
    if (rules <= 0 || dst <= 0 || R < 1 || R > 16 || k < 1 || k > 8 || n < 2 || n > 24) {
        push_int(0);
        return;
    }
    int32_t field[16], op[16], val[16];
    for (int32_t i = 0; i < R; ++i) {
        const int64_t at = int64_t{rules} + 3 * i;
        field[i] = cell_int(at);
        op[i] = cell_int(at + 1);
        val[i] = cell_int(at + 2);
    }
    const uint32_t mask = (uint32_t{1} << k) - 1;
    auto holds = [&](uint32_t s) {
        for (int32_t i = 0; i < R; ++i) {
            // A negative field number rejects the string before it could become a negative shift.
            // A field past bit 31 reads as 0. With k = 2, field 1 of s = 13 is (13 >> 2) & 3 = 3.
            if (field[i] < 0) return false;
            const int64_t shift = int64_t{field[i]} * k;
            const int32_t f = shift >= 32 ? 0 : static_cast<int32_t>((s >> shift) & mask);
            bool ok = false;
            switch (op[i]) {
                case 0: ok = f == val[i]; break;
                case 1: ok = f != val[i]; break;
                case 2: ok = f >= val[i]; break;
                case 3: ok = f <= val[i]; break;
                case 4: ok = f > val[i]; break;
                case 5: ok = f < val[i]; break;
                // An unknown comparison code fails for each string, so the whole scan finds
                // nothing.
                default: ok = false; break;
            }
            if (!ok) return false;
        }
        return true;
    };
    int32_t count = 0;
    const uint32_t states = uint32_t{1} << n;
    // Matches are stored in ascending order and stop at 4095, so they end at dst + 4094 and cannot
    // reach the count kept at dst + 4096.
    for (uint32_t s = 0; s < states && count < 4095; ++s)
        if (holds(s)) set_int(int64_t{dst} + count++, static_cast<int32_t>(s));
    set_int(int64_t{dst} + 4096, count);
    push_int(count);
}

void op_qutrit_gate() {
    const q_cell_rows::ColumnGate c = q_cell_rows::pop_column_gate();
    if (!c.ok(4)) {
        push_int(0);
        return;
    }
    const int32_t g = c.g, q = c.q, q2 = c.q2;
    q_cell_rows::for_each_row(c, [g, q, q2](int64_t ra, int32_t xrow, int32_t zrow) {
        const int64_t xa = int64_t{xrow} + q, za = int64_t{zrow} + q;
        const int64_t x2a = int64_t{xrow} + q2, z2a = int64_t{zrow} + q2;
        // The old values are all read before any cell is written, because the cases overwrite x or
        // z and still need the earlier value.
        const __int128 x = cell_int(xa), z = cell_int(za), r = cell_int(ra);
        switch (g) {
            case 0:
                // Maps (x, z) to (-z, x) and takes z * x off the phase. With x = 2, z = 1, r = 0
                // the phase becomes 1, x becomes 2 and z becomes 2. norm3 is used because the
                // difference can be negative.
                set_int(ra, norm3(r - z * x));
                set_int(xa, rem3(3 - z));
                set_int(za, static_cast<int32_t>(x));
                break;
            case 1: set_int(ra, norm3(r - z)); break;
            case 2: set_int(ra, rem3(r + x)); break;
            case 3:
                // For reduced x the added term is 0 unless x = 2, where 2 * 2 * 1 = 4 adds 1
                // modulo 3.
                set_int(ra, rem3(r + 2 * x * (x - 1)));
                set_int(za, rem3(z + x));
                break;
            // The two-qutrit gate adds x of q into q2 and subtracts z of q2 from q, leaving the
            // phase cell alone.
            default: {
                const __int128 x2 = cell_int(x2a), z2 = cell_int(z2a);
                set_int(x2a, rem3(x2 + x));
                set_int(za, norm3(z - z2));
                break;
            }
        }
    });
    push_int(0);
}

void op_qutrit_rowmul() {
    const q_cell_rows::RowPair p = q_cell_rows::pop_row_pair();
    if (!p.ok()) {
        push_int(0);
        return;
    }
    // Row h receives the sum of both rows while row i is only read.
    const auto [xh, zh, xi, zi, n] = p;
    __int128 sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        const __int128 x1 = cell_int(int64_t{xi} + j), z1 = cell_int(int64_t{zi} + j);
        const __int128 x2 = cell_int(int64_t{xh} + j), z2 = cell_int(int64_t{zh} + j);
        // Uses z of row h as it was before this step's update. The total is pushed as the phase
        // contribution modulo 3, and no phase cell is written here.
        sum += z2 * x1;
        set_int(int64_t{xh} + j, rem3(x2 + x1));
        set_int(int64_t{zh} + j, rem3(z1 + z2));
    }
    push_int(rem3(sum));
}

void op_qutrit_scan() {
    // Both nonzero residues, 1 and 2, count as a hit.
    q_cell_rows::scan_column([](int32_t v) { return v != 0; });
}

void op_qutrit_inner() {
    const int32_t n = pop_int();
    const int32_t z2 = pop_int();
    const int32_t x2 = pop_int();
    const int32_t z1 = pop_int();
    const int32_t x1 = pop_int();
    // Unsigned arithmetic lets arbitrary cell values wrap without undefined behaviour. With cells
    // in 0..2 the sum stays within 16380 either way, so the result is exact.
    uint32_t sum = 0;
    if (x1 > 0 && z1 > 0 && x2 > 0 && z2 > 0 && n >= 1 && n <= 4095) {
        for (int32_t j = 0; j < n; ++j) {
            const uint32_t a = static_cast<uint32_t>(cell_int(int64_t{x2} + j));
            const uint32_t b = static_cast<uint32_t>(cell_int(int64_t{z1} + j));
            const uint32_t c = static_cast<uint32_t>(cell_int(int64_t{z2} + j));
            const uint32_t d = static_cast<uint32_t>(cell_int(int64_t{x1} + j));
            sum += a * b - c * d;
        }
    }
    // A result of 0 means the two operators commute. For x1 = 1, z2 = 1 and the rest 0, the sum is
    // -1, which is pushed as 2.
    push_int(norm3(static_cast<int32_t>(sum)));
}

// Products of the schoolbook multiplication, wrapping in 32 bits.
uint32_t acc[4094];

void op_negacyclic() {
    const int32_t m = pop_int();
    const int32_t n = pop_int();
    const int32_t dst = pop_int();
    const int32_t B = pop_int();
    const int32_t A = pop_int();
    if (A <= 0 || B <= 0 || dst <= 0 || n < 1 || n > 2047 || m < 2) {
        push_int(0);
        return;
    }
    // With n at most 2047 the products need at most 4094 entries, the size of acc. They must be
    // cleared because acc keeps the previous call's values.
    for (int32_t i = 0; i < 2 * n; ++i) acc[i] = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = static_cast<uint32_t>(cell_int(int64_t{A} + i));
        if (a == 0) continue;
        for (int32_t j = 0; j < n; ++j) acc[i + j] += a * static_cast<uint32_t>(cell_int(int64_t{B} + j));
    }
    for (int32_t k = 0; k < n; ++k) {
        // Since x^n counts as -1, the upper half is subtracted from the lower. For n = 2 and m =
        // 7, (1 + 2x)(3 + 4x) gives 3, 10, 8, 0, then -5 and 10, and finally 2 and 3.
        int32_t v = static_cast<int32_t>(acc[k] - acc[k + n]) % m;
        if (v < 0) v += m;
        // Centres the residue around zero: m = 7 gives -3..3, so 4 becomes -3.
        if (v > m / 2) v -= m;
        // Both inputs have been read completely by now, so dst may overlap A or B.
        set_int(int64_t{dst} + k, v);
    }
    set_int(int64_t{dst} + 4096, n);
    push_int(0);
}

}  // namespace

VANTEL_FAMILY_PART(q, qutrit) {
    family.add(OP_Q_RULE_SCAN, op_rule_scan);
    family.add(OP_Q_QUTRIT_GATE, op_qutrit_gate);
    family.add(OP_Q_QUTRIT_ROWMUL, op_qutrit_rowmul);
    family.add(OP_Q_QUTRIT_SCAN, op_qutrit_scan);
    family.add(OP_Q_QUTRIT_INNER, op_qutrit_inner);
    family.add(OP_Q_POLY_MUL_NEGACYCLIC, op_negacyclic);
}
