// Integers as decimal text. The string opcodes turn numbers into text on
// every join and TOSTR, often enough that printf's format parsing and locale
// lookups showed up as the largest part of such loops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace decimal_detail {
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs DIGIT_PAIRS{};
}  // namespace decimal_detail

// The decimal text of v written to the bytes just before end (at most 11:
// "-2147483648"); returns where it begins.
inline char* int32_decimal_before(char* end, int32_t v) {
    char* p = end;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    while (u >= 100) {
        const uint32_t pair = u % 100;
        u /= 100;
        p -= 2;
        std::memcpy(p, decimal_detail::DIGIT_PAIRS.text + 2 * pair, 2);
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, decimal_detail::DIGIT_PAIRS.text + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (v < 0) *--p = '-';
    return p;
}

// How many digits the decimal text of u has (1 for 0): from its bit width,
// which fixes the count up to one, and one compare against a power of ten.
inline int32_t uint32_decimal_digits(uint32_t u) {
    static constexpr uint32_t kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int32_t bits = 32 - __builtin_clz(u | 1);
    const int32_t d = (bits * 1233) >> 12;  // 1233 / 4096 a shade under log10(2)
    return d + ((u | 1) >= kPowers[d] ? 1 : 0);
}

// The decimal text of v left in buf as snprintf(buf, room, "%d", v) leaves
// it: at most room - 1 characters and a NUL (nothing at all for room 0).
// Returns the length of the whole text, which may exceed what was written.
inline int int32_to_decimal(char* buf, size_t room, int32_t v) {
    char digits[11];  // "-2147483648"
    char* const end = digits + sizeof digits;
    const char* p = int32_decimal_before(end, v);
    const size_t n = static_cast<size_t>(end - p);
    if (room > 0) {
        const size_t k = n < room ? n : room - 1;
        std::memcpy(buf, p, k);
        buf[k] = '\0';
    }
    return static_cast<int>(n);
}
