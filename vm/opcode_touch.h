// What each opcode's handler can see of the stack and the cells, from the
// rows of vm/opcode_touch.def. The run loop writes out no more than this of
// the values it holds in binary before it runs the handler.
#pragma once
#include <cstdint>

#include "vm/isa.h"
#include "vm/opcode_names.h"

struct OpcodeTouch {
    // Entries from the top of the stack the handler may read or overwrite,
    // the three under its operands included when it may print the error
    // report; TOUCH_WHOLE_STACK when it may see any of them.
    int16_t top;
    bool cells;  // may read or write cells
};
inline constexpr int16_t TOUCH_WHOLE_STACK = INT16_MAX;

namespace touch_detail {
enum Report : bool { QUIET = false, REPORTS = true };
enum Cells : bool { NO_CELLS = false, CELLS = true };
// The three entries the error report shows under what was popped.
inline constexpr int16_t REPORT_ENTRIES = 3;

struct Table {
    OpcodeTouch row[OPCODE_COUNT];
    bool declared[OPCODE_COUNT];
};
constexpr Table make_table() {
    Table t{};
    for (int32_t k = 0; k < OPCODE_COUNT; ++k) t.row[k] = {TOUCH_WHOLE_STACK, true};
        // A second row for one opcode does not build (a throw is no constant).
#define TOUCH(op, top, report, cells)                                                                      \
    if (t.declared[op]) throw "an opcode with two rows";                                                   \
    t.row[op] = {static_cast<int16_t>((top) + ((report) ? REPORT_ENTRIES : 0)), static_cast<bool>(cells)}; \
    t.declared[op] = true;
#include "vm/opcode_touch.def"
#undef TOUCH
    return t;
}
}  // namespace touch_detail

inline constexpr touch_detail::Table OPCODE_TOUCH = touch_detail::make_table();

// The row of op, or the whole stack and the cells for an opcode without one
// (and for a number outside 0..945).
inline OpcodeTouch opcode_touch(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) ? OPCODE_TOUCH.row[u] : OpcodeTouch{TOUCH_WHOLE_STACK, true};
}
// Whether op has a row of its own.
inline bool opcode_touch_declared(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) && OPCODE_TOUCH.declared[u];
}
