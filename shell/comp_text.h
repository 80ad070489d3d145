// Bounded text helpers of the desktop: every field has a fixed size and
// longer texts are cut to the size less one byte.
#pragma once
#include <cstddef>
#include <cstring>

// Copies at most size - 1 bytes of src and terminates; size 0 does nothing.
inline void comp_copy_text(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Appends src while the text stays below size bytes; returns the new length.
inline int comp_append_text(char* dst, size_t size, const char* src) {
    size_t len = std::strlen(dst);
    size_t n = std::strlen(src);
    if (len + n > size - 1) n = size - 1 - len;
    std::memmove(dst + len, src, n);
    dst[len + n] = 0;
    return static_cast<int>(len + n);
}

// ---- UTF-8 ---------------------------------------------------------------------------
// Text fields hold bytes, and a caret or a cut must never land inside a
// character: a byte removed or inserted there leaves text no reader accepts.
// A byte that does not start a well-formed sequence counts as one character
// of its own, so invalid input still moves and deletes one byte at a time.

// Length of the well-formed sequence that starts at s[k] within s[0..len), or
// 1 when none does (ASCII, a stray continuation byte, a cut sequence).
inline int utf8_seq_len(const char* s, int k, int len) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    int n = 1;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (n == 1 || k + n > len) return 1;
    for (int i = 1; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[k + i]);
        if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 1;
    }
    return n;
}

// Start of the character that ends at byte k (k > 0).
inline int utf8_prev(const char* s, int k) {
    for (int back = 4; back >= 2; --back)
        if (k - back >= 0 && utf8_seq_len(s, k - back, k) == back) return k - back;
    return k - 1;
}

// k moved back to the start of the character it falls in (k itself when it
// is already a boundary), for a caret that arrives from another line.
inline int utf8_floor(const char* s, int k, int len) {
    for (int back = 1; back <= 3 && k - back >= 0; ++back)
        if (utf8_seq_len(s, k - back, len) > back) return k - back;
    return k;
}

// Bytes of the longest start of s[0..n) that is well-formed text without
// control bytes other than Tab: what may be pasted into one line.
inline int utf8_text_prefix(const char* s, int n) {
    int k = 0;
    while (k < n) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) break;
            ++k;
            continue;
        }
        const int m = utf8_seq_len(s, k, n);
        if (m == 1) break;
        k += m;
    }
    return k;
}

// Copies src into dst (size bytes) like comp_copy_text, but a cut never
// splits a character.
inline void comp_copy_text_utf8(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    const int n = static_cast<int>(std::strlen(src));
    int keep = n < static_cast<int>(size) - 1 ? n : static_cast<int>(size) - 1;
    if (keep < n) keep = utf8_floor(src, keep, n);
    std::memmove(dst, src, static_cast<size_t>(keep));
    dst[keep] = 0;
}
