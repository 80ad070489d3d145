// Integer to decimal text against the C library's "%d", including what is
// left in a buffer too small for the whole text.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_seed.h"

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
    const TestSeed seed(32);
    std::mt19937 rng(seed.value);
    for (int k = 0; k < 20000; ++k) {
        const int32_t v = static_cast<int32_t>(rng()) >> (rng() % 31);
        expect_like_printf(v, 16);
    }
}

// The digit count, read from the bit width, on both sides of every power
// of ten and of two, where a count one off would first show.
TEST(Decimal, DigitCountsAtEveryPowerOfTenAndTwo) {
    std::vector<uint32_t> values = {0, UINT32_MAX};
    for (uint64_t p = 1; p <= UINT32_MAX; p *= 10)
        for (const uint64_t v : {p - 1, p, p + 1})
            if (v <= UINT32_MAX) values.push_back(static_cast<uint32_t>(v));
    for (int b = 0; b < 32; ++b)
        for (const uint64_t v : {(uint64_t{1} << b) - 1, uint64_t{1} << b, (uint64_t{1} << b) + 1})
            values.push_back(static_cast<uint32_t>(v));
    for (const uint32_t v : values) EXPECT_EQ(uint32_decimal_digits(v), std::to_string(v).size()) << v;
}

}  // namespace
