// Runs a short program through the real road of `vantelc run`: the items are
// written as KELU text, loaded by load_kelu, passed through the peephole pass
// and the decode cache, and executed by the run loop. Opcode tests describe a
// row as program items and compare the final stack, chosen cells and the two
// output streams.
//
//     ProgramResult r = run_program({{8, 3, "DIVMOD"}});
//     EXPECT_EQ(r.shown, (std::vector<std::string>{"3", "-1"}));
//
//     ProgramSpec s;
//     s.items = {Str("ab"), Str("abc"), "LT"};
//     EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{1});
//
// Every call starts from a clean machine (cell memory, string pool, stacks,
// records, file table), so rows never see each other's state.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cube.h"

// One program item.
struct ProgItem {
    enum class Kind { Int, Op, Str, Raw };
    Kind kind = Kind::Int;
    int32_t value = 0;  // Int: the number; Op: the opcode (after name lookup)
    std::string text;   // Op: the mnemonic as written; Str: the string's bytes
    Cube cube{};        // Raw: the cube, all 27 bytes

    // An integer data cube.
    ProgItem(int32_t v) : kind(Kind::Int), value(v) {}  // NOLINT: rows read like programs
    // A mnemonic: English name, assembler name (TRUNC_DIV, "+", ...) or Korean
    // name. An unknown name fails the test that runs the row (rows may be built
    // before any test starts).
    ProgItem(const char* mnemonic);  // NOLINT
};

// The opcode of that number: one instruction cube below 729; from 729 on the
// number as a data cube followed by MACRO, as the assembler writes it.
ProgItem Op(int32_t opcode);
// A string literal: interned (and protected from the collector) before the
// run; the program holds its handle as an integer data cube.
ProgItem Str(const std::string& text);
// A cube placed on the stack with all 27 bytes as given (a program data cube
// cannot carry TFloat tags). It is stored in a scratch cell from
// RAW_CELL_BASE up and the program reads it with "address LOAD".
ProgItem Raw(const Cube& cube);
inline constexpr int32_t RAW_CELL_BASE = 9000;

// Cube builders for rows.
Cube int_cube(int32_t v);
Cube float_cube(double x);        // tfloat_from_double
Cube cell_cube(int32_t address);  // a cell reference (type -1)

struct CellPreset {
    int32_t address;
    Cube cube;
    CellPreset(int32_t a, int32_t v) : address(a), cube(int_cube(v)) {}
    CellPreset(int32_t a, const Cube& c) : address(a), cube(c) {}
};

struct ProgramSpec {
    std::vector<ProgItem> items;
    // Standard input of the run (empty: input at end of file at once).
    std::string stdin_text;
    // Cells written after the reset, before the run.
    std::vector<CellPreset> cells;
    // Environment variables set for the run and restored afterwards. The VM's
    // generator is seeded as the launcher seeds it, after these are set, so
    // {"VANTEL_SEED", "1"} gives a reproducible RANDOM.
    std::vector<std::pair<std::string, std::string>> env;
    // Cells whose final contents are returned, in this order.
    std::vector<int32_t> read_cells;

    ProgramSpec() = default;
    ProgramSpec(std::vector<ProgItem> program) : items(std::move(program)) {}  // NOLINT
};

struct ProgramResult {
    std::vector<Cube> stack;  // final data stack, bottom first
    // Each stack entry as text: a live string as 'text' in single quotes; a
    // float-typed cube (type 2 or layer -1) as its double in "%.7g" followed
    // by "f" ("1.5f"; seven digits hide the last-trit rounding of a TFloat);
    // a cell reference as "N:cell"; anything else as its integer value ("-1").
    std::vector<std::string> shown;
    std::vector<Cube> cells;  // the read_cells, in order
    std::string out;          // standard output of the run
    std::string err;          // standard error of the run

    // Integer values of the stack entries, bottom first.
    std::vector<int32_t> ints() const;
};

ProgramResult run_program(const ProgramSpec& spec);

// Integer preset cells base, base + 1, ... holding vs.
std::vector<CellPreset> int_presets(int32_t base, const std::vector<int32_t>& vs);
// Expected integer cells base, base + 1, ... holding vs, as (address, value).
std::vector<std::pair<int32_t, int32_t>> int_expectations(int32_t base, const std::vector<int32_t>& vs);

// Rows join presets and expectations of several blocks with a + b.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "1.5f", "'ab'", "7:cell", "42": the form used in ProgramResult::shown.
// Strings are looked up in the current string pool.
std::string show_cube(const Cube& c);
