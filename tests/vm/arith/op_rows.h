// One table row of an opcode test: program items, the expected final stack
// (as ProgramResult::shown writes it) and what standard error must or must
// not contain.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/vm/program_fixture.h"

struct OpRow {
    std::string name;  // test name: letters, digits and '_'
    std::vector<ProgItem> items;
    std::vector<std::string> stack;
    std::string err_has;    // "" when not checked
    std::string err_lacks;  // "" when not checked
    std::vector<std::pair<std::string, std::string>> env;

    OpRow(std::string n, std::vector<ProgItem> program, std::vector<std::string> expected, std::string has = "",
          std::string lacks = "", std::vector<std::pair<std::string, std::string>> environment = {})
        : name(std::move(n)),
          items(std::move(program)),
          stack(std::move(expected)),
          err_has(std::move(has)),
          err_lacks(std::move(lacks)),
          env(std::move(environment)) {}
};

inline void PrintTo(const OpRow& row, std::ostream* os) { *os << row.name; }

inline std::string row_name(const testing::TestParamInfo<OpRow>& info) { return info.param.name; }

inline void expect_row(const OpRow& row) {
    ProgramSpec spec(row.items);
    spec.env = row.env;
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, row.stack) << "stderr:\n" << r.err;
    if (!row.err_has.empty()) {
        EXPECT_NE(r.err.find(row.err_has), std::string::npos) << "stderr lacks: " << row.err_has << "\n" << r.err;
    }
    if (!row.err_lacks.empty()) {
        EXPECT_EQ(r.err.find(row.err_lacks), std::string::npos) << "stderr has: " << row.err_lacks << "\n" << r.err;
    }
}

// Parameterised suite over a row table.
class OpTable : public testing::TestWithParam<OpRow> {};
