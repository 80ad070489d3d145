// A table row for the statistics, vector and image opcodes: a program, preset
// cells, and what must hold afterwards (the final stack as ProgramResult::shown
// writes it, chosen cells as integers, text standard error must hold).
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "tests/vm/program_fixture.h"

// Input arrays and images live here, far from the upward area and the heap.
inline constexpr int32_t kArr = 20000;
inline constexpr int32_t kArr2 = 20100;
inline constexpr int32_t kOut = 20200;
// The first cell a fresh machine hands out upward, and its first heap record.
inline constexpr int32_t kUp = MEM_LOW_CELLS;
inline constexpr int32_t kHeap = HEAP_TOP;

struct OpRow {
    std::string name;  // letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, int32_t>> expect_cells = {};  // address, integer value
    std::string err_has = {};
};

inline void PrintTo(const OpRow& row, std::ostream* os) { *os << row.name; }
inline std::string op_row_name(const testing::TestParamInfo<OpRow>& info) { return info.param.name; }

inline std::string s(int64_t v) { return std::to_string(static_cast<int32_t>(v)); }

// Integer preset cells base, base + 1, ... holding vs.
inline std::vector<CellPreset> cells_at(int32_t base, const std::vector<int32_t>& vs) { return int_presets(base, vs); }

// Expected integer cells base, base + 1, ... holding vs.
inline std::vector<std::pair<int32_t, int32_t>> expect_at(int32_t base, const std::vector<int32_t>& vs) {
    return int_expectations(base, vs);
}

// Runs the row's program and reads back every cell the row names.
inline ProgramResult run_row(const OpRow& row) {
    ProgramSpec spec(row.items);
    spec.cells = row.cells;
    for (const auto& [address, value] : row.expect_cells) spec.read_cells.push_back(address);
    return run_program(spec);
}

inline void expect_row(const OpRow& row) {
    const ProgramResult r = run_row(row);
    EXPECT_EQ(r.shown, row.stack) << "stderr:\n" << r.err;
    ASSERT_EQ(r.cells.size(), row.expect_cells.size());
    for (size_t i = 0; i < row.expect_cells.size(); ++i)
        EXPECT_EQ(cube_to_int(&r.cells[i]), row.expect_cells[i].second) << "cell " << row.expect_cells[i].first;
    if (!row.err_has.empty()) {
        EXPECT_NE(r.err.find(row.err_has), std::string::npos) << "stderr lacks: " << row.err_has << "\n" << r.err;
    }
}

class OpRows : public testing::TestWithParam<OpRow> {};
