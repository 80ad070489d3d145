// A table row for the string, data-structure, table and packing opcodes: a
// program, preset cells, and what must hold afterwards (the final stack as
// ProgramResult::shown writes it, chosen cells as integers, the output
// streams).
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "tests/vm/program_fixture.h"

// Where rows keep their input ranges: far from arrays and the heap.
inline constexpr int32_t kBase = 20000;
// The first heap record of a fresh machine.
inline constexpr int32_t kHeap = HEAP_TOP;

struct DataRow {
    std::string name;  // letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, int32_t>> expect_cells = {};  // address, integer value
    std::string err_has = {};
    std::string out = {};        // text standard output must hold; unchecked when empty
    std::string err_lacks = {};  // unchecked when empty
};

inline void PrintTo(const DataRow& row, std::ostream* os) { *os << row.name; }
inline std::string data_row_name(const testing::TestParamInfo<DataRow>& info) { return info.param.name; }

// Integer preset cells base, base + 1, ... holding vs.
inline std::vector<CellPreset> cells_at(int32_t base, const std::vector<int32_t>& vs) {
    std::vector<CellPreset> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + static_cast<int32_t>(i), vs[i]);
    return out;
}

template <class T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Expected integer cells base, base + step, base + 2 step, ... holding vs.
inline std::vector<std::pair<int32_t, int32_t>> expect_at(int32_t base, const std::vector<int32_t>& vs,
                                                          int32_t step = 1) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + step * static_cast<int32_t>(i), vs[i]);
    return out;
}

inline void expect_data_row(const DataRow& row) {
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
    if (!row.err_lacks.empty()) {
        EXPECT_EQ(r.err.find(row.err_lacks), std::string::npos) << "stderr has: " << row.err_lacks << "\n" << r.err;
    }
    if (!row.out.empty()) {
        EXPECT_NE(r.out.find(row.out), std::string::npos) << "stdout lacks: " << row.out << "\n" << r.out;
    }
}

class DataOps : public testing::TestWithParam<DataRow> {};
