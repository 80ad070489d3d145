/*
 * Reads and writes JSON string values and integers by searching the text for a quoted key, without
 * parsing its structure. Both string readers find the raw value with find_str_value and then
 * unescape it, one into a fixed buffer and one into a growing string. Since the search ignores
 * nesting, a key inside an inner object matches too if it comes first.
 */
#include "sticky/json_text.h"

#include <cstring>

namespace {

// The escape piece of one byte: its length and bytes.
int escape_piece(unsigned char c, char piece[2]) {
    switch (c) {
        case '"':
            piece[0] = '\\';
            piece[1] = '"';
            return 2;
        case '\\':
            piece[0] = '\\';
            piece[1] = '\\';
            return 2;
        case '\n':
            piece[0] = '\\';
            piece[1] = 'n';
            return 2;
        case '\r':
            piece[0] = '\\';
            piece[1] = 'r';
            return 2;
        case '\t':
            piece[0] = '\\';
            piece[1] = 't';
            return 2;
        // Bytes of 0x80 and above pass unchanged, so UTF-8 text survives; this relies on c being
        // unsigned.
        default: piece[0] = c < 0x20 ? ' ' : static_cast<char>(c); return 1;
    }
}

char unescape_byte(char c) {
    switch (c) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return c;
    }
}

// Finds the raw value behind `"key":"`; sets [begin, end) to it and gives
// the offset behind its closing quote, or -1.
long find_str_value(const char* json, const char* key, const char** begin, const char** end) {
    if (!json || !key) return -1;
    // The opening quote is part of the pattern, so a key followed by a number or null does not
    // match here and the search goes on to a later one.
    std::string pattern = std::string("\"") + key + "\":\"";
    const char* at = std::strstr(json, pattern.c_str());
    if (!at) return -1;
    const char* v = at + pattern.size();
    if (*v == '\0') return -1;
    const char* p = v;
    while (*p && *p != '"') {
        // A backslash and the byte behind it are skipped as a pair, so an escaped quote does not
        // end the value. The check for the terminator keeps the step of two inside the text.
        if (*p == '\\') {
            if (p[1] == '\0') return -1;
            p += 2;
        } else {
            ++p;
        }
    }
    if (*p != '"') return -1;
    *begin = v;
    *end = p;
    // For {"a":"x"} the value is at 6, its closing quote at 7 and the result is 8, from where a
    // caller can go on reading.
    return static_cast<long>(p + 1 - json);
}

}  // namespace

void sync_json_escape(const char* src, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t j = 0;
    if (src) {
        for (const unsigned char* s = reinterpret_cast<const unsigned char*>(src); *s; ++s) {
            char piece[2];
            int len = escape_piece(*s, piece);
            // An escape is written whole or not at all. With size 8 at most 6 bytes of text fit;
            // with size 1 the limit is 0 and the result is empty.
            if (j + len >= size - 1) break;
            std::memcpy(out + j, piece, len);
            j += len;
        }
    }
    out[j] = '\0';
}

std::string sync_json_escape_str(std::string_view src) {
    std::string out;
    out.reserve(src.size() + src.size() / 8 + 2);
    for (char ch : src) {
        char piece[2];
        int len = escape_piece(static_cast<unsigned char>(ch), piece);
        out.append(piece, len);
    }
    return out;
}

void sync_json_unescape(const char* src, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t j = 0;
    if (src) {
        for (const char* s = src; *s && j + 1 < size; ++s) {
            // A lone backslash at the very end has no partner and is copied as it is.
            if (*s == '\\' && s[1] != '\0') {
                ++s;
                out[j++] = unescape_byte(*s);
            } else {
                out[j++] = *s;
            }
        }
    }
    out[j] = '\0';
}

int64_t sync_json_num(const char* json, const char* key, int64_t def) {
    if (!json || !key) return def;
    std::string pattern = std::string("\"") + key + "\":";
    const char* at = std::strstr(json, pattern.c_str());
    if (!at) return def;
    const char* p = at + pattern.size();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return def;
    // Magnitude kept in 64 unsigned bits and capped, so a huge number saturates
    // instead of overflowing.
    const uint64_t cap = static_cast<uint64_t>(INT64_MAX) + 1;  // 2^63
    uint64_t mag = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // The test comes before the multiplication, so mag cannot wrap. Once at the cap it stays
        // there, because the cap exceeds (cap - d) / 10 for every digit.
        mag = mag > (cap - d) / 10 ? cap : mag * 10 + d;
    }
    // The cap itself, 2^63, does not fit a positive int64_t, so it is mapped to INT64_MIN before
    // the negation.
    if (negative) return mag >= cap ? INT64_MIN : -static_cast<int64_t>(mag);
    return mag >= cap ? INT64_MAX : static_cast<int64_t>(mag);
}

int sync_json_str(const char* json, const char* key, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    const char *b = nullptr, *e = nullptr;
    long off = find_str_value(json, key, &b, &e);
    if (off < 0) return -1;
    // The copy supplies the terminator sync_json_unescape needs; in json the value runs on into
    // the rest of the text.
    std::string raw(b, e);
    sync_json_unescape(raw.c_str(), out, size);
    return static_cast<int>(off);
}

long sync_json_str_alloc(const char* json, const char* key, std::string* out) {
    out->clear();
    const char *b = nullptr, *e = nullptr;
    long off = find_str_value(json, key, &b, &e);
    if (off < 0) return -1;
    out->reserve(static_cast<size_t>(e - b));
    for (const char* s = b; s < e; ++s) {
        if (*s == '\\' && s + 1 < e) {
            ++s;
            out->push_back(unescape_byte(*s));
        } else {
            out->push_back(*s);
        }
    }
    return off;
}
