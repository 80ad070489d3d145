// Shared set-up for interpreter tests: a clean run state and cell memory, and
// helpers to build and read the data stack as integers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "vm/engine/interp.h"
#include "vm/runtime/stacks.h"

inline void reset_run_state() {
    vm_reset();
    running = 1;  // as the run loop has it when a handler runs
}

class VmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core_test_reset();
        mem_init();
        reset_run_state();
    }
    void TearDown() override { reset_run_state(); }

    static void push_int(int32_t v) {
        Cube c;
        int_to_cube(&c, v);
        push(&c);
    }
    static void push_ints(const std::vector<int32_t>& vs) {
        for (int32_t v : vs) push_int(v);
    }
    // Stack values from the bottom up.
    static std::vector<int32_t> stack_ints() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < sp; ++i) out.push_back(cube_to_int(&stack[i]));
        return out;
    }
    // Runs op and returns what it printed on standard error.
    static std::string run_captured(int32_t op) {
        testing::internal::CaptureStderr();
        exec_opcode(op);
        return testing::internal::GetCapturedStderr();
    }
};

inline int count_occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}
