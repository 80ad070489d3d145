// A clean machine for in-process tests of loading and running programs: cell memory, run
// state and the program array, plus a small notation for programs:
// a number is a data cube, a mnemonic an instruction, "op:" and an opcode's
// number an instruction too (for opcodes the assembler names otherwise), "T:"
// before either marks a text-layer cube, "|" is a separator cube.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/toolchain/support/tool_test_support.h"
#include "toolchain/assembler.h"
#include "toolchain/decode_cache.h"
#include "toolchain/loader.h"
#include "toolchain/program_array.h"
#include "vm/engine/interp.h"
#include "vm/runtime/stacks.h"

inline Cube make_cube(const std::string& word) {
    std::string w = word;
    bool text = w.rfind("T:", 0) == 0;
    if (text) w = w.substr(2);
    Cube c{};
    if (w == "|") {
        c.kind = -2;
    } else if (w.rfind("op:", 0) == 0) {
        opcode_to_cube(&c, std::stoi(w.substr(3)));
    } else if (!w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) ||
                              (w[0] == '-' && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1]))))) {
        int_to_cube(&c, std::stoi(w));
    } else {
        int op = asm_lookup(w.c_str());
        EXPECT_GE(op, 0) << w;
        opcode_to_cube(&c, op);
    }
    if (text) c.layer = 1;
    return c;
}

inline std::vector<Cube> make_program(const std::string& words) {
    std::istringstream in(words);
    std::vector<Cube> out;
    for (std::string w; in >> w;) out.push_back(make_cube(w));
    return out;
}

// Back to the notation (instructions by English mnemonic).
inline std::string describe(const Cube* p, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const Cube& c = p[i];
        if (!out.empty()) out += ' ';
        if (c.layer == 1) out += "T:";
        if (c.kind == 1) {
            out += std::to_string(cube_to_int(&c));
        } else if (c.kind == 0) {
            out += opcode_name(cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]));
        } else if (c.kind == -2) {
            out += "|";
        } else {
            out += "kind" + std::to_string(c.kind);
        }
    }
    return out;
}

inline bool same_bytes(const Cube& a, const Cube& b) { return std::memcmp(&a, &b, sizeof(Cube)) == 0; }

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core_test_reset();
        mem_init();
        ASSERT_EQ(program_map(), 1);
        reset();
    }
    void TearDown() override { reset(); }

    static void reset() {
        vm_reset();
        running = 1;  // as the run loop has it when a handler runs
    }

    // Puts cubes into the program array as the loader would, with a fresh cache.
    static void install(const std::vector<Cube>& cubes) {
        for (size_t i = 0; i < cubes.size(); ++i) program[i] = cubes[i];
        prog_len = static_cast<int32_t>(cubes.size());
        precompile_program();
    }

    static std::vector<int32_t> stack_ints() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < sp; ++i) out.push_back(cube_to_int(&stack[i]));
        return out;
    }

    ScratchDir dir_;
};
