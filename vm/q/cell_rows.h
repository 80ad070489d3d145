// Stabilizer rows that programs keep in their own cells, for the qubit and the
// qutrit sources alike: operands of the row and column opcodes, the walk over
// the X, Z and R pointer tables and the scan of one column.
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "vm/engine/operands.h"
#include "vm/runtime/stacks.h"

namespace q_cell_rows {

inline void set_int(int64_t addr, int32_t v) {
    Cube c;
    cell_store(addr, *int_to_cube(&c, v));
}

// Operands of a row product: row i folded into row h over n columns.
struct RowPair {
    int32_t xh, zh, xi, zi, n;
    bool ok() const { return xh > 0 && zh > 0 && xi > 0 && zi > 0 && n >= 1 && n <= 4095; }
};

inline RowPair pop_row_pair() {
    RowPair p;
    p.n = pop_int();
    p.zi = pop_int();
    p.xi = pop_int();
    p.zh = pop_int();
    p.xh = pop_int();
    return p;
}

// Operands of a column gate: gate g on column q (and q2) of m rows.
struct ColumnGate {
    int32_t xtab, ztab, rtab, q, q2, m, g;
    bool ok(int32_t last_gate) const { return xtab > 0 && ztab > 0 && rtab > 0 && m > 0 && g >= 0 && g <= last_gate; }
};

inline ColumnGate pop_column_gate() {
    ColumnGate c;
    c.g = pop_int();
    c.m = pop_int();
    c.q2 = pop_int();
    c.q = pop_int();
    c.rtab = pop_int();
    c.ztab = pop_int();
    c.xtab = pop_int();
    return c;
}

// Calls row(r_cell, xrow, zrow) for each of the first m rows. The walk ends
// at the first row whose table cells lie outside memory; rows without both
// an X and a Z row are passed over.
template <class Row>
void for_each_row(const ColumnGate& c, Row row) {
    const int64_t rows = range_count(c.m);
    for (int64_t b = 0; b < rows; ++b) {
        if (!mem_valid(c.xtab + b) || !mem_valid(c.ztab + b) || !mem_valid(c.rtab + b)) break;
        const int32_t xrow = cell_int(c.xtab + b), zrow = cell_int(c.ztab + b);
        if (xrow <= 0 || zrow <= 0) continue;
        row(c.rtab + b, xrow, zrow);
    }
}

// Loop bounds [lo, hi) for b in [start, end) such that tab + b is a cell.
inline bool table_span(int32_t tab, int32_t start, int32_t end, int64_t& lo, int64_t& hi) {
    lo = start > -int64_t{tab} ? int64_t{start} : -int64_t{tab};
    const int64_t room = static_cast<int64_t>(MEM_MAX) - tab;
    hi = end < room ? int64_t{end} : room;
    return lo < hi;
}

// Pops end, start, q and the X table, and pushes the first row b in
// [start, end) whose column q holds a value hit accepts, or -1.
template <class Hit>
void scan_column(Hit hit) {
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    const int32_t q = pop_int();
    const int32_t xtab = pop_int();
    int64_t lo = 0, hi = 0;
    if (xtab > 0 && start < end && table_span(xtab, start, end, lo, hi)) {
        for (int64_t b = lo; b < hi; ++b) {
            const int32_t row = cell_int(xtab + b);
            const int64_t cell = int64_t{row} + q;
            if (row > 0 && mem_valid(cell) && hit(cell_int(cell))) {
                push_int(static_cast<int32_t>(b));
                return;
            }
        }
    }
    push_int(-1);
}

}  // namespace q_cell_rows
