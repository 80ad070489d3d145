// One row of an opcode table of the I/O, system, concurrency and language
// families: a program, what it starts with (standard input, cells,
// environment) and what it must leave (stack as ProgramResult::shown writes
// it, standard output, cells, words that standard error must or must not
// hold).
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/vm/program_fixture.h"

struct SysRow {
    std::string name;  // test name: letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::optional<std::string> out = std::nullopt;  // exact standard output
    std::string err_has = "";
    std::string err_lacks = "";
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, int32_t>> cell_ints = {};  // cell, expected integer
    std::string stdin_text = "";
    std::vector<std::pair<std::string, std::string>> env = {};
};

inline void PrintTo(const SysRow& row, std::ostream* os) { *os << row.name; }

inline std::string sys_row_name(const testing::TestParamInfo<SysRow>& info) { return info.param.name; }

inline ProgramResult run_row(const SysRow& row) {
    ProgramSpec spec(row.items);
    spec.stdin_text = row.stdin_text;
    spec.cells = row.cells;
    spec.env = row.env;
    for (const auto& [cell, value] : row.cell_ints) spec.read_cells.push_back(cell);
    return run_program(spec);
}

inline void expect_row(const SysRow& row) {
    const ProgramResult r = run_row(row);
    EXPECT_EQ(r.shown, row.stack) << "stderr:\n" << r.err;
    if (row.out) {
        EXPECT_EQ(r.out, *row.out);
    }
    if (!row.err_has.empty()) {
        EXPECT_NE(r.err.find(row.err_has), std::string::npos) << "stderr lacks: " << row.err_has << "\n" << r.err;
    }
    if (!row.err_lacks.empty()) {
        EXPECT_EQ(r.err.find(row.err_lacks), std::string::npos) << "stderr has: " << row.err_lacks << "\n" << r.err;
    }
    for (size_t i = 0; i < row.cell_ints.size() && i < r.cells.size(); ++i)
        EXPECT_EQ(cube_to_int(&r.cells[i]), row.cell_ints[i].second) << "cell " << row.cell_ints[i].first;
}

// Cells holding text one byte per cell from address, then a 0.
inline std::vector<CellPreset> text_cells(int32_t address, const std::string& text) {
    std::vector<CellPreset> cells;
    for (unsigned char ch : text) cells.emplace_back(address++, static_cast<int32_t>(ch));
    cells.emplace_back(address, 0);
    return cells;
}

// The heap pointer and the first cell of the upward area at the start of a run.
inline constexpr int32_t HEAP_START = 143900000;
inline constexpr int32_t MEM_COUNT_START = 10000;
