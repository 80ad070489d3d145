// Runs one opcode's handler and records what it reached of the machine: the
// deepest stack entry it read or wrote under the top, whether it read or
// wrote a cell, whether it made a string and whether it printed the error
// report. The entries under a chosen depth and the cell memory are protected
// pages while the handler runs: its first access to one is recorded by the
// fault it takes, the page is opened and the handler goes on as it would
// have. Where cells may be written, a page's bytes are kept as the first
// write finds them, so the cells it changed are known after the handler.
// Nothing of this is in the product.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cube.h"

// What the cell memory is while the handler runs: writable (every cell
// changed is recorded), readable, or neither.
enum class CellGuard { open, read_only, closed };

// Cells first..last, written by the handler.
struct CellRun {
    int64_t first, last;
};

struct ProbeSetup {
    std::vector<Cube> operands;  // bottom first; they end at the top
    int32_t open_depth = 0;      // entries under the top left readable
    CellGuard cells = CellGuard::closed;
};

struct ProbeResult {
    // The deepest entry under the top (1 the top) at which a protected page
    // was first touched, 0 when none was (a fault opens its page, so later
    // accesses to that page go unseen).
    int32_t deepest = 0;
    bool cell_read = false;
    bool cell_written = false;
    int32_t strings_made = 0;
    bool reported = false;
    // With CellGuard::open: the cells whose contents the handler changed,
    // lowest first, and the record of written regions (mem_written) as the
    // handler left it.
    std::vector<CellRun> written;
    std::vector<uint8_t> regions_noted;
    bool written_overflow = false;  // too many pages written to keep them all
    int32_t sp_before = 0, sp_after = 0;
    std::string printed;  // standard error
};

// The stack index below which whole pages can be protected: the first
// 4 KiB boundary at least `floor` entries up the data stack.
int32_t probe_boundary(int32_t floor);

// Runs op with the operands on top of filler entries, in the machine as it
// is (the caller resets it and makes what the operands name).
ProbeResult probe_opcode(int32_t op, const ProbeSetup& setup);
