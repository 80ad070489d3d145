// Clean run state for tests of the stacks and the report printers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/runtime/stacks.h"

// Resets the machine state before and after each test, and gives the tests helpers to push
// integers and to collect what a call prints on standard error.
class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        core_test_reset();
        reset();
    }
    void TearDown() override { reset(); }

    static void reset() { run_state_reset(); }
    static void push_int(int32_t v) {
        Cube c;
        int_to_cube(&c, v);
        push(&c);
    }
    template <class F>
    static std::string captured(F&& f) {
        // Googletest allows one capture of standard error at a time, so captured must not be
        // nested.
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
};
