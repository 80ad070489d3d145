// Shared helpers for the value-core tests: a fixture that starts every test
// from a fresh core, and exact (64/128-bit) readings of trits.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "core/cube.h"
#include "core/memory.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_init();
        core_test_reset();
    }
    void TearDown() override { core_test_reset(); }
};

inline Cube make_int(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

// Exact value of the 24 trits (no wrap).
inline int64_t exact_value(const Cube& c) {
    int64_t v = 0;
    for (int i = 23; i >= 0; --i) v = v * 3 + c.t[i];
    return v;
}

inline Cube random_cube(std::mt19937& rng) {
    Cube c;
    std::uniform_int_distribution<int> trit(-1, 1);
    for (int i = 0; i < 24; ++i) c.t[i] = static_cast<int8_t>(trit(rng));
    c.layer = 0;
    c.type = 1;
    c.kind = 1;
    return c;
}

inline bool same_bytes(const Cube& a, const Cube& b) { return std::memcmp(&a, &b, sizeof(Cube)) == 0; }
