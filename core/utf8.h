// UTF-8 stepping for the string opcodes and text drawing. The step is decided
// by the lead byte; a NUL always ends a character early so nobody reads past
// the end of a C string.
#pragma once
#include <cstdint>
#include <cstring>

// Bytes a character with this lead byte takes: <0xC0 1, <0xE0 2, <0xF0 3, else 4.
inline int32_t utf8_step(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }
// Bit 7 of each byte of w (any bytes, any width) that is a lead byte of
// 0xC0 or more, both of its top bits set; the bits outside
// UTF8_LEAD_MASK mean nothing.
inline uint64_t utf8_lead_bits(uint64_t w) { return w & (w << 1); }
inline constexpr uint64_t UTF8_LEAD_MASK = 0x8080808080808080ull;
// The bytes of 1..3 at s as one word for utf8_lead_bits: the first, the
// middle and the last cover them all.
inline uint64_t utf8_short_word(const char* s, int32_t n) {
    return static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[n / 2]) << 8 |
           static_cast<unsigned char>(s[n - 1]) << 16;
}
// True when no byte of the n at s is a lead byte of 0xC0 or more: then every
// byte is one character as utf8_charcount and utf8_char_offset count them
// (bytes below 0xC0, continuation bytes too, step by one), so character k
// starts at byte k. Most texts are ASCII.
[[gnu::always_inline]] inline bool utf8_one_byte_chars(const char* s, int32_t n) {
    // A word at a time; the last word overlaps the one before rather than
    // going on byte by byte.
    auto word = [s](int32_t at) {
        uint64_t w;
        std::memcpy(&w, s + at, 8);
        return utf8_lead_bits(w);
    };
    uint64_t acc = 0;
    if (n >= 8) {
        for (int32_t i = 0; i + 8 < n; i += 8) acc |= word(i);
        acc |= word(n - 8);
    } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, s, 4);
        std::memcpy(&hi, s + n - 4, 4);
        acc = utf8_lead_bits(lo) | utf8_lead_bits(hi);
    } else if (n > 0) {
        acc = utf8_lead_bits(utf8_short_word(s, n));
    }
    return (acc & UTF8_LEAD_MASK) == 0;
}
// Characters in n bytes (a character cut off at the end counts as one); n < 1 gives 0.
int32_t utf8_charcount(const char* s, int32_t n);
// Byte offset after k characters, never beyond n; n < 1 or k < 1 gives 0.
int32_t utf8_char_offset(const char* s, int32_t n, int32_t k);
// One code point from s and its byte length in *len (may be null). A lead
// byte that is not UTF-8 gives U+FFFD, length 1; a NUL where a continuation
// byte belongs gives U+FFFD with the length up to that NUL. A NUL itself
// decodes as 0 with length 1.
int32_t vantel_utf8_decode(const char* s, int32_t* len);
inline int32_t vantel_utf8_decode(const unsigned char* s, int32_t* len) {
    return vantel_utf8_decode(reinterpret_cast<const char*>(s), len);
}
