// Bounded text helpers of the desktop: every field has a fixed size and
// longer texts are cut to the size less one byte.
#pragma once
#include <cstddef>
#include <cstring>

// Copies at most size - 1 bytes of src and terminates; size 0 does nothing.
inline void comp_copy_text(char *dst, size_t size, const char *src) {
    if (size == 0) return;
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Appends src while the text stays below size bytes; returns the new length.
inline int comp_append_text(char *dst, size_t size, const char *src) {
    size_t len = std::strlen(dst);
    size_t n = std::strlen(src);
    if (len + n > size - 1) n = size - 1 - len;
    std::memmove(dst + len, src, n);
    dst[len + n] = 0;
    return static_cast<int>(len + n);
}
