// Every row of vm/engine/opcode_touch.def held to its handler: each opcode with a
// row runs through exec_opcode, in a fresh machine each time, on operands of
// every kind (plain integers, floats, live strings, a map, values that make
// it report), with the entries under what its row lets it read, and the
// cells when its row reads or writes none, made protected pages. A handler
// that reaches past its row (an entry deeper than its row's reads, a cell,
// a pop or push more than declared, a string made, the error report, a cell
// its operands do not name when it writes only named ones) fails here,
// whatever ran before it; so does one that writes a cell in a region the
// string collector was not told of.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "tests/support/test_seed.h"
#include "tests/vm/program_fixture.h"
#include "tests/vm/runtime/opcode_probe.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/engine/machine_reset.h"
#include "vm/engine/opcode_touch.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// A fresh machine, as a run starts, holding three live strings and a map
// with 6 under the key 5; the operand pool of each kind over it.
struct Pools {
    std::vector<std::vector<Cube>> kinds;
};
Pools fresh_machine() {
    machine_reset();
    running = 1;
    const int32_t text = str_new("ab c", 4), digits = str_new("42", 2), empty = str_new("", 0);
    exec_opcode(OP_HASH_NEW);
    const int32_t map = pop_int();
    push_int(map);
    push_int(5);
    push_int(6);
    exec_opcode(OP_HASH_SET);
    sp = 0;
    Pools p;
    p.kinds = {
        {int_cube(0), int_cube(1), int_cube(2), int_cube(3), int_cube(-1), int_cube(7), int_cube(12), int_cube(1000)},
        {float_cube(2.5), float_cube(-0.5), float_cube(0.0), float_cube(1e10)},
        {int_cube(text), int_cube(digits), int_cube(empty)},
        {int_cube(map), int_cube(5), int_cube(6)},
        {int_cube(0), int_cube(-2147483647), int_cube(2147483647)},  // zero divisors, extremes
    };
    return p;
}

// The areas a run took cells from: heap records are taken downward from
// heap_ptr, the upward area from mem_count.
struct Taken {
    int32_t heap_before, heap_after, count_before, count_after;
};

// Whether the operands name cell c, or the run took it: the cell at an
// operand, the array at it (elements and length cell), the record or map
// block under it, every block of the map chained from it, pairs of cells
// from it for a count among the operands (ZIP), and the heap records and
// upward cells the run took.
bool named(int64_t c, const std::vector<Cube>& operands, const Taken& t) {
    if (c > t.heap_after && c <= t.heap_before) return true;
    if (c >= t.count_before && c < t.count_after) return true;
    for (const Cube& op : operands) {
        const int64_t a = cube_to_int(&op);
        if (c >= a && c <= a + ARRAY_ELEMS) return true;
        if (c > a - MAP_BLOCK_CELLS && c <= a) return true;
        for (const Cube& count : operands)
            if (c >= a && c < a + 2 * range_count(cube_to_int(&count))) return true;
        int64_t block = a;
        for (int hops = 0; hops < 1000 && block >= MAP_BLOCK_CELLS && mem_valid(block); ++hops) {
            if (c > block - MAP_BLOCK_CELLS && c <= block) return true;
            block = map_chain_next(static_cast<int32_t>(block));
        }
    }
    return false;
}

// What went past the row in one run, or "".
std::string past_row(const OpcodeRow& row, const std::vector<Cube>& operands, const Taken& taken,
                     const ProbeResult& r) {
    std::string out;
    if (row.reads != ROW_UNBOUNDED && r.deepest > 0)
        out += " reads entry " + std::to_string(r.deepest) + " under the top";
    if (row.pops != ROW_UNBOUNDED && r.sp_after < r.sp_before - row.pops) out += " pops more";
    if (row.pops != ROW_UNBOUNDED && row.pushes != ROW_UNBOUNDED && r.sp_after > r.sp_before - row.pops + row.pushes)
        out += " pushes more";
    if (!row.reads_cells && r.cell_read) out += " reads a cell";
    if (row.writes == CellWrites::none && r.cell_written) out += " writes a cell";
    if (r.written_overflow) out += " writes more pages than the probe follows";
    for (const CellRun& run : r.written) {
        for (int64_t c = run.first; c <= run.last && row.writes == CellWrites::named; ++c) {
            if (!named(c, operands, taken)) {
                out += " writes cell " + std::to_string(c) + ", which its operands do not name";
                break;
            }
        }
        for (int64_t region = run.first >> MEM_REGION_SHIFT; region <= run.last >> MEM_REGION_SHIFT; ++region) {
            if (!r.regions_noted[static_cast<size_t>(region)]) {
                out += " writes cells " + std::to_string(std::max(run.first, region << MEM_REGION_SHIFT)) +
                       ".. in a region it does not record as written";
                break;
            }
        }
    }
    if (!row.makes_strings && r.strings_made > 0) out += " makes a string";
    // A push refused on a full stack prints the report for any opcode.
    if (!row.reports && r.reported && r.printed.find("원인: 스택 넘침") == std::string::npos) out += " reports";
    return out;
}

TEST(OpcodeRows, EveryHandlerStaysWithinItsRow) {
    const TestSeed seed(2024);
    std::mt19937 rng(seed.value);
    int rows = 0;
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
        if (!opcode_row_declared(op)) continue;
        ASSERT_TRUE(opcode_is_built(op)) << opcode_name(op);
        ++rows;
        const OpcodeRow row = opcode_row(op);
        const int32_t operands = row.reads == ROW_UNBOUNDED ? 4 : row.reads;
        for (int round = 0; round < 16; ++round) {
            const Pools p = fresh_machine();
            // Rounds of one kind each, then mixed ones.
            ProbeSetup s;
            for (int32_t k = 0; k < operands; ++k) {
                const auto& kind = p.kinds[static_cast<size_t>(round < 5 ? round : rng() % 5)];
                s.operands.push_back(kind[rng() % kind.size()]);
            }
            s.open_depth = row.reads == ROW_UNBOUNDED ? operands : row.reads + (row.reports ? REPORT_ENTRIES : 0);
            s.cells = row.writes != CellWrites::none ? CellGuard::open
                      : row.reads_cells              ? CellGuard::read_only
                                                     : CellGuard::closed;
            Taken taken{heap_ptr, 0, mem_count, 0};
            const ProbeResult r = probe_opcode(op, s);
            taken.heap_after = heap_ptr;
            taken.count_after = mem_count;
            const std::string past = past_row(row, s.operands, taken, r);
            EXPECT_EQ(past, "") << opcode_name(op) << " round " << round << ":" << past;
            if (!past.empty()) break;  // one failing run per opcode is enough
        }
    }
    EXPECT_GT(rows, 150);
}

// The cells of an array may lie in two regions of the record of written
// cells, with only the later one recorded (every value written so far is
// there); SORT and REVERSE, which move values down into the earlier one,
// must record it, or a string handle moved there could be collected.
TEST(OpcodeRows, MovingAnArrayRecordsWhereValuesLand) {
    const int32_t base = (1 << MEM_REGION_SHIFT) - 10;  // element 10 starts the second region
    struct Case {
        int32_t op;
        int32_t len;
    };
    for (const Case& c : {Case{OP_REVERSE, 21}, Case{OP_SORT, 21}, Case{OP_REVERSE, 11}}) {
        fresh_machine();
        const int32_t handle = str_new("kept", 4);
        const Cube value = int_cube(c.op == OP_SORT ? -5 : handle);
        cell_store(int64_t{base} + c.len - 1, value);
        cell_store(int64_t{base} + ARRAY_ELEMS, int_cube(c.len));
        ASSERT_EQ(mem_written[0], 0);
        ProbeSetup s;
        s.operands = {int_cube(base)};
        s.open_depth = 1;
        s.cells = CellGuard::open;
        const ProbeResult r = probe_opcode(c.op, s);
        ASSERT_FALSE(r.written.empty()) << opcode_name(c.op);
        EXPECT_EQ(r.written.front().first, base) << opcode_name(c.op);
        EXPECT_EQ(r.regions_noted[0], 1) << opcode_name(c.op) << " len " << c.len;
    }
}

// The probe itself: a handler reading one entry past the open ones, and one
// touching a closed cell, are seen.
TEST(OpcodeRows, TheProbeSeesWhatItGuards) {
    fresh_machine();
    ProbeSetup s;
    s.operands = {int_cube(4), int_cube(5), int_cube(6)};
    s.open_depth = 1;
    ProbeResult r = probe_opcode(OP_ROT, s);
    EXPECT_GT(r.deepest, 1);  // its first read under the open entry
    s.open_depth = 3;
    r = probe_opcode(OP_ROT, s);
    EXPECT_EQ(r.deepest, 0);
    EXPECT_EQ(r.sp_after, r.sp_before);

    fresh_machine();
    s.operands = {int_cube(7), int_cube(100)};
    s.open_depth = 2;
    s.cells = CellGuard::read_only;
    r = probe_opcode(OP_STORE, s);
    EXPECT_TRUE(r.cell_written);
    EXPECT_EQ(cube_to_int(mem_at(100)), 7);  // the store went on after the fault
    s.operands = {int_cube(100)};
    s.open_depth = 1;
    s.cells = CellGuard::closed;
    r = probe_opcode(OP_LOAD, s);
    EXPECT_TRUE(r.cell_read);
    EXPECT_FALSE(r.cell_written);

    // Open cells: the cells changed are known, one across a page boundary
    // (a cube is 27 bytes) included, and so is the record the store left.
    const int64_t across = 4096 * 100 / static_cast<int64_t>(sizeof(Cube));
    for (const int64_t at : {int64_t{100}, across, int64_t{70000}}) {
        fresh_machine();
        ASSERT_EQ(mem_written[at >> MEM_REGION_SHIFT], 0) << at;
        s.operands = {int_cube(7), int_cube(static_cast<int32_t>(at))};
        s.open_depth = 2;
        s.cells = CellGuard::open;
        r = probe_opcode(OP_STORE, s);
        ASSERT_EQ(r.written.size(), 1u) << at;
        EXPECT_EQ(r.written[0].first, at);
        EXPECT_EQ(r.written[0].last, at);
        EXPECT_EQ(r.regions_noted[static_cast<size_t>(at >> MEM_REGION_SHIFT)], 1) << at;
    }
}

}  // namespace
