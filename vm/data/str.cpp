// Strings, marks, lines, patterns and interpolation.
//
// Pool discipline: a pointer from str_ptr dies at the next str_new or str_gc,
// so every handler either copies what it needs before making a string or
// hands pool bytes straight to str_new (which copies a source inside the pool
// before it may move it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/decimal.h"
#include "core/strpool.h"
#include "core/utf8.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/engine/str_values.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kStrNewMaxCells = 65535;
constexpr int64_t kCatMaxBytes = 131071;
constexpr int32_t kInterpStop = 4089;  // copying stops once the output is longer
constexpr int32_t kInterpRoom = 4090;  // room a number may be written into

struct Text {
    const char* p;
    int32_t len;
};

// Bytes of a live string, or the empty text. Not NUL-terminated: a string
// extended in place runs on into the longer one.
// Bytes of the string at index i (a live string's): its handle is not
// looked up again.
Text text_at(int32_t i) { return {str_pool + str_offsets[i], static_cast<int32_t>(str_lengths[i])}; }

Text text_of(int32_t v) {
    const int32_t i = str_handle_index(v, str_count);
    if (i < 0) return {"", 0};
    return text_at(i);
}

void push_string(const char* s, int64_t len) { push_int(str_new(s, len)); }

// Writes the UTF-8 form of cp (256..0x10FFFF) to out; returns its length.
int32_t utf8_encode(int32_t cp, char* out) {
    int32_t n;
    if (cp <= 0x7FF) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        n = 2;
    } else if (cp <= 0xFFFF) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        n = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        n = 4;
    }
    out[n - 1] = static_cast<char>(0x80 | (cp & 0x3F));
    return n;
}

// What STR_LEN and STR_GETC learn of a string of characters longer than a
// byte, kept while its handle names the same text (str_epoch): its
// characters, and the last character reached in it with its byte offset.
// Counting such a string's characters reads all its bytes; a program walking
// it by STR_GETC asks for every character in turn, so without this a walk
// cost the square of the length: it goes on from the last character reached.
// A string of one-byte characters needs none of it (the pool knows it has
// character i at byte i).
struct CharWalk {
    int32_t handle = 0;  // never a string's: handles start at STR_HANDLE_BASE
    uint32_t epoch = 0;
    int32_t chars = 0;
    int32_t at = 0;   // a character reached
    int32_t off = 0;  // its byte offset
};
constexpr uint32_t kWalks = 64;  // by handle: strings walked together (edit distance: two) rarely share an entry
CharWalk walks[kWalks];

// The walk of live string s with bytes t.
CharWalk& walk_of(int32_t s, const Text& t) {
    CharWalk& w = walks[static_cast<uint32_t>(s) % kWalks];
    if (w.handle != s || w.epoch != str_epoch) w = CharWalk{s, str_epoch, utf8_charcount(t.p, t.len), 0, 0};
    return w;
}

// Byte offset of character k, never past the end (a string may end inside a
// character).
int32_t char_offset(const Text& t, int32_t k) {
    const int32_t off = utf8_char_offset(t.p, t.len, k);
    return off < t.len ? off : t.len;
}

// One STR_CAT operand as bytes: a live string's bytes (left in the pool), a
// raw byte 0..255, the UTF-8 of a code point up to 0x10FFFF (both written to
// `room`), else nothing.
[[gnu::always_inline]] inline Text operand_bytes(int32_t v, char (&room)[4]) {
    if (str_valid(v)) return text_of(v);
    if (v >= 0 && v <= 255) {
        room[0] = static_cast<char>(v);
        return {room, 1};
    }
    if (v >= 256 && v <= 0x10FFFF) return {room, utf8_encode(v, room)};
    return {room, 0};
}

}  // namespace

int32_t str_value::length(int32_t s) {
    const int32_t h = str_handle_index(s, str_count);
    if (h < 0) return 0;
    if (str_one_byte[h]) return static_cast<int32_t>(str_lengths[h]);
    return walk_of(s, text_of(s)).chars;
}

int32_t str_value::char_at(int32_t s, int32_t i) {
    const int32_t h = str_handle_index(s, str_count);
    if (h < 0) return -1;
    if (str_one_byte[h]) {
        // Character i is byte i, a code point of its own.
        if (static_cast<uint32_t>(i) >= str_lengths[h]) return -1;
        return static_cast<unsigned char>(str_pool[static_cast<size_t>(str_offsets[h]) + static_cast<uint32_t>(i)]);
    }
    const Text t = text_of(s);
    CharWalk& w = walk_of(s, t);
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(w.chars)) return -1;
    int32_t off = i;
    if (w.chars != t.len) {
        // Character i < chars starts inside the bytes, as char_offset finds it.
        if (i < w.at) w.at = w.off = 0;
        for (; w.at < i; ++w.at) w.off += utf8_step(static_cast<unsigned char>(t.p[w.off]));
        off = w.off;
    }
    // Bytes past the end of a string cut inside a character read as 0.
    auto byte = [&](int32_t k) -> int32_t { return off + k < t.len ? static_cast<unsigned char>(t.p[off + k]) : 0; };
    const int32_t b0 = byte(0);
    if (b0 < 0xC0) return b0;
    if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

namespace {

// STR_CAT of any operands but a live string and a code below 256.
[[gnu::noinline]] int32_t cat_any(int32_t a, int32_t b) {
    // The two operands go into the pool in one copy, and a string joined to
    // the newest string grows it in place: growing a string a few bytes at a
    // time no longer copies it on every step.
    //
    // What a code's bytes are is known without reading them: a lead byte is
    // a raw byte of 0xC0 or more, or begins the UTF-8 of a code point past
    // 255. So is what a live string's bytes are, from the pool.
    auto one_byte = [](int32_t v) { return v < 0xC0 || v > 0x10FFFF; };
    char room_a[4], room_b[4];
    const int32_t ia = str_handle_index(a, str_count);
    if (ia >= 0) {
        const int32_t ib = str_handle_index(b, str_count);
        const Text tb = ib >= 0 ? text_at(ib) : operand_bytes(b, room_b);
        if (static_cast<int64_t>(str_lengths[ia]) + tb.len > kCatMaxBytes) return -1;
        // A line joined to the part made for it last.
        if (ib == str_count - 1 && ia == ib - 1) return str_new_extended_by_newest(a);
        // What a string's bytes are is known without reading them again; a
        // short one is copied as two words.
        if (ib >= 0)
            return tb.len > STR_SMALL_MAX ? str_new_extended_known(a, tb.p, tb.len, str_one_byte[ib] != 0)
                                          : str_new_extended_by(a, b);
        return str_new_extended(a, tb.p, tb.len);
    }
    const Text ta = operand_bytes(a, room_a);
    const Text tb = operand_bytes(b, room_b);
    const int64_t total = static_cast<int64_t>(ta.len) + tb.len;
    if (str_valid(b) && total > kCatMaxBytes) return -1;
    if (tb.p != room_b) return str_new_joined(ta.p, ta.len, tb.p, tb.len);
    // Two codes, read from a buffer the pool may read STR_SMALL_MAX bytes of.
    char codes[STR_SMALL_MAX] = {};
    std::memcpy(codes, room_a, 4);
    std::memcpy(codes + ta.len, room_b, 4);
    return str_new_small(codes, ta.len + tb.len, one_byte(a) && one_byte(b));
}

}  // namespace

int32_t str_value::cat(int32_t a, int32_t b) {
    // A letter onto a word, the most common join: a code below 256 is one
    // raw byte (never a handle), and the pool grows the newest string by it
    // without a call. Any other second operand costs one test here.
    if (static_cast<uint32_t>(b) <= 255) {
        const int32_t ia = str_handle_index(a, str_count);
        if (ia >= 0) [[likely]] {
            if (str_lengths[ia] + 1 > static_cast<uint32_t>(kCatMaxBytes)) return -1;
            return str_new_extended_byte(a, static_cast<unsigned char>(b));
        }
        // Two such codes: a string of two bytes, from a buffer the pool may
        // read STR_SMALL_MAX bytes of.
        if (static_cast<uint32_t>(a) <= 255) {
            const uint64_t pair[2] = {static_cast<uint64_t>(a) | static_cast<uint64_t>(b) << 8, 0};
            static_assert(sizeof pair == STR_SMALL_MAX);
            char codes[STR_SMALL_MAX];
            std::memcpy(codes, pair, sizeof pair);
            return str_new_small(codes, 2, a < 0xC0 && b < 0xC0);
        }
    }
    return cat_any(a, b);
}

static_assert(str_value::CAT_MAX_BYTES == kCatMaxBytes, "the bound the run loop checks is the rule's");

int32_t str_value::made_empty() { return str_new_empty(); }

void str_ops::op_str_new() {
    Cube addr_c, len_c;
    pop(&addr_c);
    pop(&len_c);
    const int32_t addr = cube_to_int(&addr_c);
    const int32_t len = cube_to_int(&len_c);
    const bool addr_str = str_valid(addr), len_str = str_valid(len);
    if (addr_str || len_str) {
        if (len_str) push(&len_c);
        if (addr_str) push(&addr_c);
        push_string("", 0);
        return;
    }
    if (len < 1) {
        push_int(str_value::made_empty());
        return;
    }
    const int32_t n = len > kStrNewMaxCells ? kStrNewMaxCells : len;
    std::string bytes(static_cast<size_t>(n), '\0');
    for (int32_t i = 0; i < n; ++i) {
        const int64_t a = static_cast<int64_t>(addr) + i;
        bytes[static_cast<size_t>(i)] = mem_valid(a) ? static_cast<char>(cube_to_int(memory + a) & 0xFF) : '\0';
    }
    push_string(bytes.data(), n);
}

void str_ops::op_str_len() { push_int(str_value::length(pop_int())); }

void str_ops::op_str_getc() {
    const int32_t i = pop_int();
    push_int(str_value::char_at(pop_int(), i));
}

void str_ops::op_str_cat() {
    const int32_t b = pop_int();
    push_int(str_value::cat(pop_int(), b));
}

namespace {

// The first of the n bytes at p that is c or a NUL, or nullptr.
const char* byte_or_nul(const char* p, int32_t n, char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t cs = kOnes * static_cast<unsigned char>(c);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // A byte of x is zero where w holds c; the lowest byte flagged is
        // the first such (a flag above a zero byte may be false).
        const uint64_t x = w ^ cs;
        const uint64_t hits = ((x - kOnes) & ~x & kHighs) | ((w - kOnes) & ~w & kHighs);
        if (hits != 0) return p + i + (__builtin_ctzll(hits) >> 3);
    }
    for (; i < n; ++i)
        if (p[i] == c || p[i] == 0) return p + i;
    return nullptr;
}

// Position of needle in the haystack, both read as NUL-terminated text;
// -1 when either is not a live string or there is no match.
//
// Searched in the bytes as they lie, with their lengths, rather than in C
// strings: a string extended in place has no NUL of its own, and str_ptr
// would copy it first. A needle's text ends at its first NUL; the first
// place of such a needle in the bytes lies past a NUL of the haystack only
// when no place lies before that NUL, where the C string ends.
//
// A needle of one byte (a separator, mostly) is looked for eight bytes at a
// time in the first bytes of the haystack, where a split finds it: the
// library's calls cost more than such a search.
const char* find_in(int32_t hay, int32_t needle) {
    const int32_t ih = str_handle_index(hay, str_count), in = str_handle_index(needle, str_count);
    if (ih < 0 || in < 0) return nullptr;
    const Text h = text_at(ih), n = text_at(in);
    constexpr int32_t kNear = 64;
    if (n.len == 1 && n.p[0] != 0) {
        const int32_t near = h.len < kNear ? h.len : kNear;
        const char* at = byte_or_nul(h.p, near, n.p[0]);
        if (at != nullptr) return *at != 0 ? at : nullptr;
        if (near == h.len) return nullptr;
    }
    const size_t n_len = n.len > 0 ? strnlen(n.p, static_cast<size_t>(n.len)) : 0;
    const void* at = memmem(h.p, static_cast<size_t>(h.len), n.p, n_len);
    if (at == nullptr) return nullptr;
    const char* found = static_cast<const char*>(at);
    return std::memchr(h.p, 0, static_cast<size_t>(found - h.p)) == nullptr ? found : nullptr;
}

}  // namespace

namespace {

// The order of texts of na and nb bytes whose first k bytes are the same
// and whose shorter one has n bytes: out of line, so the common case keeps
// no register across the library's call.
[[gnu::noinline]] int32_t order_after(const char* a, int32_t na, const char* b, int32_t nb, int32_t k, int32_t n) {
    const int r = n > k ? std::memcmp(a + k, b + k, static_cast<size_t>(n - k)) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

}  // namespace

int32_t str_value::compare(int32_t a_handle, int32_t b_handle) {
    const Text a = text_of(a_handle);
    const Text b = text_of(b_handle);
    const int32_t n = a.len < b.len ? a.len : b.len;
    // Short texts differ within their first bytes: the library's call costs
    // more than the bytes it compares.
    int32_t k = 0;
    const int32_t first = n < 16 ? n : 16;
    while (k < first && a.p[k] == b.p[k]) ++k;
    if (k < first) return static_cast<unsigned char>(a.p[k]) < static_cast<unsigned char>(b.p[k]) ? -1 : 1;
    return order_after(a.p, a.len, b.p, b.len, k, n);
}

int32_t str_value::find(int32_t hay, int32_t needle) {
    const char* at = find_in(hay, needle);
    if (at == nullptr) return -1;
    const int32_t i = hay - STR_HANDLE_BASE;  // a live string's: find_in found it
    const char* start = text_at(i).p;
    const int32_t bytes = static_cast<int32_t>(at - start);
    return str_one_byte[i] != 0 ? bytes : utf8_charcount(start, bytes);
}

int32_t str_value::contains(int32_t hay, int32_t needle) { return find_in(hay, needle) != nullptr ? 1 : -1; }

int32_t str_value::slice(int32_t s, int32_t start, int32_t end) {
    const int32_t i = str_handle_index(s, str_count);
    if (i < 0) return -1;
    const Text t = text_at(i);
    // Text of one-byte characters has character k at byte k.
    const bool plain = str_one_byte[i] != 0;
    const int32_t n = plain ? t.len : utf8_charcount(t.p, t.len);
    if (start < 0) start = 0;
    if (end > n) end = n;
    if (start >= end) return str_new("", 0);
    // Part of one-byte text is one-byte text. A short part is read as the
    // words it lies in: the pool's bytes go on past every string's end.
    if (plain) {
        const int32_t n_part = end - start;
        return n_part <= STR_SMALL_MAX ? str_new_small(t.p + start, n_part, true)
                                       : str_new_known(t.p + start, n_part, true);
    }
    const int32_t from = char_offset(t, start);
    return str_new(t.p + from, char_offset(t, end) - from);
}

bool str_value::integer(int32_t s, int32_t* n) {
    // Most texts read are a number alone, of at most nine digits: those
    // read as they stand, with no '.' to look for and nothing to clamp.
    const Text t = text_of(s);
    const bool negative = t.len > 1 && t.p[0] == '-';
    const int32_t digits = t.len - (negative ? 1 : 0);
    if (digits >= 1 && digits <= 9) {
        int32_t v = 0;
        int32_t k = negative ? 1 : 0;
        for (; k < t.len && t.p[k] >= '0' && t.p[k] <= '9'; ++k) v = 10 * v + (t.p[k] - '0');
        if (k == t.len) {
            *n = negative ? -v : v;
            return true;
        }
    }
    const char* text = str_ptr(s);
    if (std::strchr(text, '.') != nullptr) return false;
    // The leading decimal integer, held at the limits of the 32-bit range.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *n = static_cast<int32_t>(v);
    return true;
}

void str_ops::op_str_cmp() {
    const int32_t b = pop_int();
    push_int(str_value::compare(pop_int(), b));
}

void str_ops::op_str_find() {
    const int32_t needle = pop_int();
    push_int(str_value::find(pop_int(), needle));
}

void str_ops::op_str_contains() {
    const int32_t needle = pop_int();
    push_int(str_value::contains(pop_int(), needle));
}

void str_ops::op_str_slice() {
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    push_int(str_value::slice(pop_int(), start, end));
}

namespace {

void op_str_print() {
    const int32_t s = pop_int();
    if (!str_valid(s)) return;
    const Text t = text_of(s);
    std::fwrite(t.p, 1, static_cast<size_t>(t.len), stdout);
    std::fputc('\n', stdout);
}

void op_str_gc() { str_gc(); }

void op_str_protect() { str_protect_count = str_count; }

void op_str_stats() {
    std::fprintf(stderr, "[STR] count=%d/%d pool=%d/%d protect=%d\n", str_count, str_cap, str_pool_ptr, str_pool_size,
                 str_protect_count);
    std::fflush(stderr);
}

void op_str_line() {
    const int32_t k = pop_int();
    const int32_t s = pop_int();
    const Text t = text_of(s);
    if (!str_valid(s) || t.len == 0 || k < 0) {
        push_int(-1);
        return;
    }
    int32_t line = 0, begin = 0;
    while (line < k) {
        const void* nl = std::memchr(t.p + begin, '\n', static_cast<size_t>(t.len - begin));
        if (nl == nullptr) {
            push_int(-1);
            return;
        }
        begin = static_cast<int32_t>(static_cast<const char*>(nl) - t.p) + 1;
        ++line;
    }
    // A newline at the very end opens no further line.
    if (begin >= t.len) {
        push_int(-1);
        return;
    }
    const void* nl = std::memchr(t.p + begin, '\n', static_cast<size_t>(t.len - begin));
    const int32_t end = nl ? static_cast<int32_t>(static_cast<const char*>(nl) - t.p) : t.len;
    push_string(t.p + begin, end - begin);
}

void op_str_lines() {
    const Text t = text_of(pop_int());
    int32_t n = 0;
    for (int32_t i = 0; i < t.len; ++i) n += t.p[i] == '\n';
    if (t.len > 0 && t.p[t.len - 1] != '\n') ++n;
    push_int(n);
}

// Cells [base+start, base+end) copied into a new heap list; end < start is
// an empty range.
void op_slice() {
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    const int32_t base = pop_int();
    const int64_t count = range_count(static_cast<int64_t>(end) - start);
    HeapList list;
    const int64_t from = static_cast<int64_t>(base) + start;
    for (int64_t k = 0; k < count; ++k)
        if (!list.add(*mem_at(from + k))) break;
    list.push_result(list.count());
}

void op_interpolate() {
    const int32_t count = pop_int();
    const int32_t base = pop_int();
    const int32_t tmpl = pop_int();
    if (!str_valid(tmpl)) {
        push_int(-1);
        return;
    }
    const Text t = text_of(tmpl);
    char out[kInterpRoom + 1];
    int32_t o = 0;
    int32_t i = 0;
    while (i < t.len && o <= kInterpStop) {
        const char ch = t.p[i];
        if (ch == '{' && t.len - i - 1 >= 2) {
            // The index saturates, so an oversized place can never wrap into range.
            int64_t index = 0;
            int32_t j = i + 1;
            while (j < t.len && t.p[j] >= '0' && t.p[j] <= '9') {
                if (index <= INT32_MAX) index = index * 10 + (t.p[j] - '0');
                ++j;
            }
            if (j < t.len && t.p[j] == '}' && index < count) {
                const int32_t v = cell_int(static_cast<int64_t>(base) + index);
                const int room = kInterpRoom - o;
                const int w = int32_to_decimal(out + o, static_cast<size_t>(room), v);
                if (w > 0) o += w < room ? w : room - 1;
                i = j + 1;
                continue;
            }
        }
        out[o++] = ch;
        ++i;
    }
    push_string(out, o);
}

void op_regex() {
    Cube c;
    pop(&c);
    pop(&c);
    push_int(-1);
}

void op_str_mark() { push_int(str_count + STR_HANDLE_BASE); }

void op_str_rewind() {
    const int32_t mark = pop_int();
    int32_t index = mark >= STR_HANDLE_BASE ? mark - STR_HANDLE_BASE : mark;
    if (index < 0) return;
    if (index < str_protect_count) index = str_protect_count;
    str_rewind(index);
}

}  // namespace

VANTEL_FAMILY(str) {
    family.add(OP_STR_NEW, str_ops::op_str_new);
    family.add(OP_STR_LEN, str_ops::op_str_len);
    family.add(OP_STR_CAT, str_ops::op_str_cat);
    family.add(OP_STR_CMP, str_ops::op_str_cmp);
    family.add(OP_STR_FIND, str_ops::op_str_find);
    family.add(OP_STR_GETC, str_ops::op_str_getc);
    family.add(OP_STR_SLICE, str_ops::op_str_slice);
    family.add(OP_STR_PRINT, op_str_print);
    family.add(OP_STR_GC, op_str_gc);
    family.add(OP_STR_PROTECT, op_str_protect);
    family.add(OP_STR_STATS, op_str_stats);
    family.add(OP_STR_LINE, op_str_line);
    family.add(OP_STR_LINES, op_str_lines);
    family.add(OP_SLICE, op_slice);
    family.add(OP_INTERPOLATE, op_interpolate);
    family.add(OP_REGEX, op_regex);
    family.add(OP_STR_MARK, op_str_mark);
    family.add(OP_STR_REWIND, op_str_rewind);
    family.add(OP_STR_CONTAINS, str_ops::op_str_contains);
}
