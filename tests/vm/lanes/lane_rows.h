// A table row for the lane, transform, ternary-accumulate and knowledge-cell
// opcodes: a program, preset cells, the final stack (as ProgramResult::shown
// writes it) and the cells that must hold given lanes or integers afterwards.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "core/lanes729.h"
#include "tests/vm/program_fixture.h"

// Where rows keep their runs: above the records CELL_NEW hands out and far
// below the heap.
inline constexpr int32_t kA = 20000;
inline constexpr int32_t kB = 20100;
inline constexpr int32_t kD = 20200;
// The last cell of memory.
inline constexpr int32_t kLast = MEM_CELLS - 1;

using Lanes = std::array<int32_t, 4>;

inline Cube lane_cube(const Lanes& l) {
    Cube c;
    cube729_pack(&c, l.data());
    return c;
}

struct LaneRow {
    std::string name;  // letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, Lanes>> lanes = {};   // cell, expected lanes
    std::vector<std::pair<int32_t, int32_t>> ints = {};  // cell, expected integer value
};

inline void PrintTo(const LaneRow& row, std::ostream* os) { *os << row.name; }
inline std::string lane_row_name(const testing::TestParamInfo<LaneRow>& info) { return info.param.name; }

// Preset cells base, base + 1, ... holding the given lanes.
inline std::vector<CellPreset> lanes_at(int32_t base, const std::vector<Lanes>& ls) {
    std::vector<CellPreset> out;
    for (size_t i = 0; i < ls.size(); ++i) out.emplace_back(base + static_cast<int32_t>(i), lane_cube(ls[i]));
    return out;
}

// Integer preset cells base, base + 1, ... holding vs.
inline std::vector<CellPreset> ints_at(int32_t base, const std::vector<int32_t>& vs) { return int_presets(base, vs); }

// Expected integer cells base, base + 1, ... holding vs.
inline std::vector<std::pair<int32_t, int32_t>> expect_ints(int32_t base, const std::vector<int32_t>& vs) {
    return int_expectations(base, vs);
}

inline void expect_lane_row(const LaneRow& row) {
    ProgramSpec spec(row.items);
    spec.cells = row.cells;
    for (const auto& [address, lanes] : row.lanes) spec.read_cells.push_back(address);
    for (const auto& [address, value] : row.ints) spec.read_cells.push_back(address);
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, row.stack) << "stderr:\n" << r.err;
    ASSERT_EQ(r.cells.size(), row.lanes.size() + row.ints.size());
    for (size_t i = 0; i < row.lanes.size(); ++i) {
        Lanes got;
        cube729_unpack(&r.cells[i], got.data());
        EXPECT_EQ(got, row.lanes[i].second) << "lanes of cell " << row.lanes[i].first;
    }
    for (size_t i = 0; i < row.ints.size(); ++i) {
        const Cube& c = r.cells[row.lanes.size() + i];
        EXPECT_EQ(cube_to_int(&c), row.ints[i].second) << "cell " << row.ints[i].first;
    }
}
