// What each opcode's handler does to the machine, from the rows of
// vm/engine/opcode_touch.def, and what the run loop and the map index take from
// them: the loop writes out no more than opcode_touch() names of the values
// it holds in binary before it runs the handler; the map index trusts its
// copy across the opcodes opcode_keeps_map_cells() names.
#pragma once
#include <cstdint>

#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

// A count of a row that depends on the operands: any depth (pops, reads) or
// any number of entries (pushes).
inline constexpr int16_t ROW_UNBOUNDED = INT16_MAX;

enum class CellWrites : uint8_t { none, named, any };
enum class RowKind : uint8_t { missing, handler, loop, nested };

struct OpcodeRow {
    RowKind kind = RowKind::missing;
    int16_t pops = ROW_UNBOUNDED;
    int16_t reads = ROW_UNBOUNDED;
    int16_t pushes = ROW_UNBOUNDED;
    bool reads_cells = true;
    CellWrites writes = CellWrites::any;
    bool makes_strings = true;
    bool reports = true;
};

namespace row_detail {
inline constexpr int16_t ALL = ROW_UNBOUNDED;
inline constexpr int16_t ANY = ROW_UNBOUNDED;
inline constexpr bool CELLS_UNREAD = false;
inline constexpr bool READS_CELLS = true;
inline constexpr CellWrites NO_WRITES = CellWrites::none;
inline constexpr CellWrites WRITES_NAMED = CellWrites::named;
inline constexpr CellWrites WRITES_ANY = CellWrites::any;
inline constexpr bool NO_STRINGS = false;
inline constexpr bool MAKES_STRINGS = true;
inline constexpr bool QUIET = false;
inline constexpr bool REPORTS = true;

struct Table {
    OpcodeRow row[OPCODE_COUNT];
};
constexpr void add(Table& t, int32_t op, OpcodeRow r) {
    // A second row for one opcode, or reads short of pops, does not build
    // (a throw is no constant).
    if (t.row[op].kind != RowKind::missing) throw "an opcode with two rows";
    if (r.reads < r.pops) throw "a row reading less deep than it pops";
    t.row[op] = r;
}
constexpr Table make_table() {
    Table t{};
#define VANTEL_ROW(kind_, op, pops_, reads_, pushes_, cell_reads, cell_writes, strings, report) \
    add(t, op, OpcodeRow{kind_, pops_, reads_, pushes_, cell_reads, cell_writes, strings, report});
#define ROW(...) VANTEL_ROW(RowKind::handler, __VA_ARGS__)
#define LOOP_ROW(...) VANTEL_ROW(RowKind::loop, __VA_ARGS__)
#define NESTED(op) t.row[op].kind = RowKind::nested;
#include "vm/engine/opcode_touch.def"
#undef NESTED
#undef LOOP_ROW
#undef ROW
#undef VANTEL_ROW
    return t;
}
}  // namespace row_detail

inline constexpr row_detail::Table OPCODE_ROWS = row_detail::make_table();

// The row of op; an opcode without one (or a number outside 0..945) gets the
// row that claims everything.
constexpr OpcodeRow opcode_row(int32_t op) {
    return static_cast<uint32_t>(op) < static_cast<uint32_t>(OPCODE_COUNT) ? OPCODE_ROWS.row[op] : OpcodeRow{};
}
// Whether op has a row of its own with counts (ROW or LOOP_ROW).
constexpr bool opcode_row_declared(int32_t op) {
    const RowKind k = opcode_row(op).kind;
    return k == RowKind::handler || k == RowKind::loop;
}

// What the run loop writes out before op's handler.
struct OpcodeTouch {
    // Entries from the top of the stack the handler may read or overwrite,
    // the three under its operands included when it may print the error
    // report; TOUCH_WHOLE_STACK when it may see any of them (an opcode that
    // makes strings may start a collection, which reads them all).
    int16_t top;
    bool cells;  // may read or write cells
};
inline constexpr int16_t TOUCH_WHOLE_STACK = INT16_MAX;

constexpr OpcodeTouch opcode_touch(int32_t op) {
    const OpcodeRow r = opcode_row(op);
    if (!opcode_row_declared(op) || r.makes_strings || r.reads == ROW_UNBOUNDED) return {TOUCH_WHOLE_STACK, true};
    return {static_cast<int16_t>(r.reads + (r.reports ? REPORT_ENTRIES : 0)),
            r.reads_cells || r.writes != CellWrites::none};
}

// Whether the map index may trust its copy of a map across op: op writes no
// cell, or tells the index of every cell it writes, or runs an opcode that
// answers for itself.
constexpr bool opcode_keeps_map_cells(int32_t op) {
    const OpcodeRow r = opcode_row(op);
    return r.kind == RowKind::nested || (opcode_row_declared(op) && r.writes != CellWrites::any);
}
// Whether op tells the map index of the cells it writes (or runs one that does).
constexpr bool opcode_tells_map_writes(int32_t op) {
    const OpcodeRow r = opcode_row(op);
    return r.kind == RowKind::nested || (opcode_row_declared(op) && r.writes == CellWrites::named);
}

// Whether the run loop may run op's rule in place while it holds values
// that are not written out: the rule reads its operands only, no cell, and
// prints no report; a string it makes is made only after
// str_new_fits (see strings_fit below).
constexpr bool opcode_runs_in_place(int32_t op) {
    const OpcodeRow r = opcode_row(op);
    return opcode_row_declared(op) && r.reads != ROW_UNBOUNDED && !r.reads_cells && r.writes == CellWrites::none &&
           !r.reports;
}
