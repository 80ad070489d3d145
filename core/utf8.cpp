// UTF-8 stepping and decoding without validation beyond what keeps callers
// inside their strings.
#include "core/utf8.h"

int32_t utf8_charcount(const char* s, int32_t n) {
    if (s == nullptr || n < 1) return 0;
    int32_t count = 0;
    for (int32_t off = 0; off < n; off += utf8_step(static_cast<unsigned char>(s[off]))) ++count;
    return count;
}

int32_t utf8_char_offset(const char* s, int32_t n, int32_t k) {
    if (s == nullptr || n < 1 || k == 0) return 0;
    int32_t off = 0, passed = 0;
    do {
        off += utf8_step(static_cast<unsigned char>(s[off]));
        ++passed;
    } while (off < n && passed < k);
    // A character cut off at the end must not send the caller past the bytes.
    return off < n ? off : n;
}

int32_t vantel_utf8_decode(const char* s, int32_t* len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    int32_t bytes = 1;
    int32_t cp = 0xFFFD;
    const unsigned char b = p[0];
    int32_t need = 0;
    if (b < 0x80) {
        cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        need = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        need = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        need = 4;
        cp = b & 0x07;
    }
    for (int32_t k = 1; k < need; ++k) {
        if (p[k] == 0) {  // the string ends inside the character
            cp = 0xFFFD;
            need = k;
            break;
        }
        cp = cp << 6 | (p[k] & 0x3F);
    }
    if (need > 0) bytes = need;
    if (len != nullptr) *len = bytes;
    return cp;
}
