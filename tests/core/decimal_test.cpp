// Integer to decimal text against the C library's "%d", including what is
// left in a buffer too small for the whole text.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

void expect_like_printf(int32_t v, size_t room) {
    char ours[16], theirs[16];
    std::memset(ours, 'x', sizeof ours);
    std::memset(theirs, 'x', sizeof theirs);
    const int n = int32_to_decimal(ours, room, v);
    const int m = std::snprintf(theirs, room, "%d", v);
    EXPECT_EQ(n, m) << v << " room " << room;
    EXPECT_EQ(std::string(ours, sizeof ours), std::string(theirs, sizeof theirs)) << v << " room " << room;
}

TEST(Decimal, EdgesAndEveryRoom) {
    const int32_t values[] = {
        0,     1,      -1,         9,         10,        -10,           99,   100,        101,       999, 1000,
        12345, -12345, 2147000000, INT32_MAX, INT32_MIN, INT32_MIN + 1, -100, 1000000000, -999999999};
    for (int32_t v : values)
        for (size_t room = 0; room <= 12; ++room) expect_like_printf(v, room);
}

TEST(Decimal, RandomValues) {
    std::mt19937 rng(32);
    for (int k = 0; k < 20000; ++k) {
        const int32_t v = static_cast<int32_t>(rng()) >> (rng() % 31);
        expect_like_printf(v, 16);
    }
}

}  // namespace
