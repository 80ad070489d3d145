// A table row for the buffer and packing opcodes: a program, preset cells,
// and what must hold afterwards (the final stack as ProgramResult::shown
// writes it, chosen cells as integers, a piece of standard error).
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "tests/vm/program_fixture.h"

// Where rows keep their cell ranges: far from the arrays and the heap.
inline constexpr int32_t kBase = 20000;
// The first buffer handle of a fresh machine, and handles that never name one.
inline constexpr int32_t kBuf0 = BUF_HANDLE_BASE;
inline constexpr int32_t kBelowBuffers = BUF_HANDLE_BASE - 1;
inline constexpr int32_t kAboveBuffers = BUF_HANDLE_BASE + BUF_SLOTS;

struct BufRow {
    std::string name;  // letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, int32_t>> expect_cells = {};  // address, integer value
    std::string err_has = {};
};

inline void PrintTo(const BufRow& row, std::ostream* os) { *os << row.name; }
inline std::string buf_row_name(const testing::TestParamInfo<BufRow>& info) { return info.param.name; }

// Integer preset cells base, base + 1, ... holding vs.
inline std::vector<CellPreset> cells_at(int32_t base, const std::vector<int32_t>& vs) {
    std::vector<CellPreset> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + static_cast<int32_t>(i), vs[i]);
    return out;
}

// Expected integer cells base, base + step, ... holding vs.
inline std::vector<std::pair<int32_t, int32_t>> expect_at(int32_t base, const std::vector<int32_t>& vs,
                                                          int32_t step = 1) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + step * static_cast<int32_t>(i), vs[i]);
    return out;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

inline void expect_buf_row(const BufRow& row) {
    ProgramSpec spec(row.items);
    spec.cells = row.cells;
    for (const auto& [address, value] : row.expect_cells) spec.read_cells.push_back(address);
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, row.stack) << "stderr:\n" << r.err;
    for (size_t i = 0; i < row.expect_cells.size() && i < r.cells.size(); ++i)
        EXPECT_EQ(cube_to_int(&r.cells[i]), row.expect_cells[i].second) << "cell " << row.expect_cells[i].first;
    if (!row.err_has.empty()) {
        EXPECT_NE(r.err.find(row.err_has), std::string::npos) << "stderr lacks: " << row.err_has << "\n" << r.err;
    }
}
