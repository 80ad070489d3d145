// Seeds of the randomised tests. With VANTEL_TEST_SEED unset (or empty)
// test_seed(fixed) is the fixed seed written in the test, so every run tries
// the same inputs; set to a number n, it is a mix of n and the fixed seed, so
// that one variable gives every seeded test other inputs of its own, and a
// soak runs the tests with n = 1, 2, 3, ...:
//
//   VANTEL_TEST_SEED=17 build/tests/vm/data/vm_data_test --gtest_filter='StrGrow.Random*'
//
// A test holds its seed in a TestSeed, which names it in every failure of its
// scope together with the setting that replays it:
//
//   const TestSeed seed(2024);
//   std::mt19937 rng(seed.value);
#pragma once
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace test_seed_detail {

inline uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline const char* setting() { return std::getenv("VANTEL_TEST_SEED"); }

// The number VANTEL_TEST_SEED holds, or nothing when it is unset or empty.
// Any other text fails the test that asked (once), rather than leaving a soak
// to run the fixed seeds over and over without a word.
inline std::optional<uint64_t> variable() {
    const char* text = setting();
    if (text == nullptr || *text == '\0') return std::nullopt;
    uint64_t n = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, n);
    if (error == std::errc() && stop == end) return n;
    static const testing::TestInfo* told = nullptr;
    const testing::TestInfo* now = testing::UnitTest::GetInstance()->current_test_info();
    if (now != told) {
        told = now;
        ADD_FAILURE() << "VANTEL_TEST_SEED=\"" << text << "\" is not a number from 0 to 2^64-1";
    }
    return std::nullopt;
}

}  // namespace test_seed_detail

// The seed a randomised test draws its inputs from: `fixed` itself, bit for
// bit, unless VANTEL_TEST_SEED is set. Both halves of the mix go through
// splitmix64, a bijection, so for one n distinct fixed seeds stay distinct,
// and for one fixed seed every n gives another.
inline uint64_t test_seed(uint64_t fixed) {
    const std::optional<uint64_t> n = test_seed_detail::variable();
    if (!n) return fixed;
    return test_seed_detail::splitmix64(fixed ^ test_seed_detail::splitmix64(*n));
}

// How a failure names the seed: the seed drawn from, and how to draw it again.
inline std::string seed_note(uint64_t fixed) {
    const std::string seed = std::to_string(test_seed(fixed));
    const char* text = test_seed_detail::setting();
    if (text == nullptr || *text == '\0') return "seed " + seed + " (VANTEL_TEST_SEED unset)";
    return "seed " + seed + " (" + std::to_string(fixed) + " mixed with VANTEL_TEST_SEED=" + text +
           "; run again with VANTEL_TEST_SEED=" + text + ")";
}

// A test's seed, named in every failure while it is in scope.
class TestSeed {
public:
    explicit TestSeed(uint64_t fixed, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : value(test_seed(fixed)), trace_(file, line, seed_note(fixed)) {}
    TestSeed(const TestSeed&) = delete;
    TestSeed& operator=(const TestSeed&) = delete;

    const uint64_t value;

private:
    testing::ScopedTrace trace_;
};
