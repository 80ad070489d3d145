// The string pool: making strings, reading them back, rewinding. The
// collector is in strpool_collector.cpp; the mappings that hold the pool and
// their growth are in strpool_growth.cpp.
#include "core/strpool.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/decimal.h"
#include "core/reset_internal.h"
#include "core/strpool_internal.h"

using namespace strpool_detail;

char* str_pool = nullptr;
int32_t str_pool_size = 0;
int32_t str_pool_ptr = 0;
uint32_t* str_offsets = nullptr;
uint32_t* str_lengths = nullptr;
uint8_t* str_one_byte = nullptr;
uint8_t* str_marks = nullptr;
int32_t* str_gc_remap = nullptr;
int32_t str_cap = 0;
int32_t str_count = 0;
int32_t str_protect_count = 0;
int32_t str_fail_streak = 0;
int64_t gc_runs = 0;
int64_t gc_freed = 0;
bool str_warn90_fired = false;
uint32_t str_epoch = 0;

uint32_t* strpool_detail::counted_offsets = nullptr;
int32_t strpool_detail::phys_ptr = 0;
int32_t strpool_detail::first_moved = INT32_MAX;
bool strpool_detail::reference_road = false;
int32_t strpool_detail::fast_count_end = 0;

namespace {

// NUL-terminated copies of strings whose bytes run on into a longer string,
// made when someone asks for a C string. A collection renumbers the strings,
// so it retires the copies made since the last one (a caller may still read
// one as the source of the string being made) and frees those it retired
// the time before; a rewind frees them all.
struct Detached {
    std::unique_ptr<char[]> bytes;
    size_t size;  // with the NUL
};
std::unordered_map<int32_t, Detached> detached;
std::vector<Detached> retired;

bool in_copy(const char* s, const Detached& d) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    const uintptr_t b = reinterpret_cast<uintptr_t>(d.bytes.get());
    return p >= b && p < b + d.size;
}

// True when s points into a copy a collection may free.
bool in_detached(const char* s) {
    if (s == nullptr) return false;
    for (const auto& entry : detached)
        if (in_copy(s, entry.second)) return true;
    for (const Detached& d : retired)
        if (in_copy(s, d)) return true;
    return false;
}

constexpr int32_t kWarnCount = 432000;
constexpr int32_t kLiveAfterGcLimit = 475903;
constexpr int32_t kFailStreakExit = 50;

[[noreturn]] void exit_flushed(int code) {
    std::fflush(stderr);
    std::exit(code);
}

int32_t report_failure(int32_t len) {
    std::fprintf(stderr,
                 "[STR] 풀한계(성장 상한 도달)! count=%d/%d pool=%d/%d len=%d gc_runs=%" PRId64 " gc_freed=%" PRId64
                 " streak=%d\n",
                 str_count, str_cap, str_pool_ptr, str_pool_size, len, gc_runs, gc_freed, str_fail_streak + 1);
    std::fflush(stderr);
    ++str_fail_streak;
    refresh_fast_count_end();
    if (str_fail_streak < kFailStreakExit) return -1;
    if (std::getenv("VANTEL_NO_STREXIT") != nullptr) return -1;
    std::fprintf(stderr, "[STR] 풀고갈 지속(%d회) — wedge 방지 자가재기동 종료(코드 42)\n", str_fail_streak);
    exit_flushed(42);
}

bool in_pool(const char* s) {
    if (s == nullptr || str_pool == nullptr) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    const uintptr_t b = reinterpret_cast<uintptr_t>(str_pool);
    return p >= b && p < b + static_cast<uintptr_t>(str_pool_size);
}

}  // namespace

void strpool_detail::refresh_fast_count_end() {
    if (str_pool == nullptr || reference_road || str_fail_streak != 0) {
        fast_count_end = 0;
        return;
    }
    int32_t end = str_cap < STR_MAX_LIVE ? str_cap : STR_MAX_LIVE;
    if (!str_warn90_fired && kWarnCount < end) end = kWarnCount;
    const size_t entries = index_ahead.ready / sizeof(uint32_t);
    if (entries < static_cast<size_t>(end)) end = static_cast<int32_t>(entries);
    fast_count_end = end;
}

void strpool_detail::retire_detached() {
    retired.clear();
    for (auto& entry : detached) retired.push_back(std::move(entry.second));
    detached.clear();
}

void str_init() {
    if (str_pool != nullptr) return;
    if (!map_initial_arrays()) {
        std::fprintf(stderr, "[STR] 초기 풀 할당 실패\n");
        exit_flushed(1);
    }
    str_pool_size = STR_POOL_INITIAL;
    str_cap = STR_CAP_INITIAL;
    refresh_fast_count_end();
}

namespace {

// memmove of n bytes; most strings are short, and a call to the library's
// memmove for a handful of bytes cost more than the copy. Every byte is read
// before any is written, so overlapping ranges copy as memmove copies them.
// With Leads, returns the utf8_lead_bits of the bytes copied, read from the
// words the copy loads anyway.
template <bool Leads = false>
[[gnu::always_inline]] inline uint64_t move_bytes(char* dst, const char* src, int32_t n) {
    if (n > 16) {
        std::memmove(dst, src, static_cast<size_t>(n));
        if constexpr (Leads) return utf8_one_byte_chars(dst, n) ? 0 : UTF8_LEAD_MASK;
    } else if (n >= 8) {
        uint64_t lo, hi;
        std::memcpy(&lo, src, 8);
        std::memcpy(&hi, src + n - 8, 8);
        std::memcpy(dst, &lo, 8);
        std::memcpy(dst + n - 8, &hi, 8);
        if constexpr (Leads) return utf8_lead_bits(lo) | utf8_lead_bits(hi);
    } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, src, 4);
        std::memcpy(&hi, src + n - 4, 4);
        std::memcpy(dst, &lo, 4);
        std::memcpy(dst + n - 4, &hi, 4);
        if constexpr (Leads) return utf8_lead_bits(lo) | utf8_lead_bits(hi);
    } else if (n > 0) {
        const uint64_t word = utf8_short_word(src, n);
        dst[0] = static_cast<char>(word);
        dst[n / 2] = static_cast<char>(word >> 8);
        dst[n - 1] = static_cast<char>(word >> 16);
        if constexpr (Leads) return utf8_lead_bits(word);
    }
    return 0;
}

// What a maker knows of the bytes it hands over: whether they have a
// character per byte (1), do not (0), or are still to be read (-1).
using Known = int8_t;
constexpr Known kUnread = -1;

// Copies n bytes to dst, returning the utf8_lead_bits of bytes known to
// hold a lead byte (read from them when that is not known).
[[gnu::always_inline]] inline uint64_t move_known(char* dst, const char* src, int32_t n, Known one_byte) {
    if (one_byte == kUnread) return move_bytes<true>(dst, src, n);
    move_bytes(dst, src, n);
    return one_byte != 0 ? 0 : UTF8_LEAD_MASK;
}

// Appends a new string at the end of the bytes in use.
[[gnu::always_inline]] inline int32_t append_string(const char* a, int32_t na, const char* b, int32_t nb,
                                                    Known a_one_byte, Known b_one_byte) {
    const int32_t len = na + nb;
    const int32_t index = str_count;
    bring_in_for(index, static_cast<int64_t>(phys_ptr) + len + 1);
    str_offsets[index] = static_cast<uint32_t>(phys_ptr);
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    char* made = str_pool + phys_ptr;
    const uint64_t leads = move_known(made, a, na, a_one_byte) | move_known(made + na, b, nb, b_one_byte);
    str_one_byte[index] = (leads & UTF8_LEAD_MASK) == 0;
    str_pool[phys_ptr + len] = '\0';
    phys_ptr += len + 1;
    str_pool_ptr += len + 1;
    str_count += 1;
    return STR_HANDLE_BASE + index;
}

// new_joined when the pool may have to collect, grow, refuse or warn.
[[gnu::noinline]] int32_t new_joined_slow(const char* a, int32_t na, const char* b, int32_t nb, Known a_one_byte,
                                          Known b_one_byte) {
    const int32_t len = na + nb;
    if (str_pool == nullptr) str_init();

    // A collection or a growth may move or free the pool under a source inside it.
    std::unique_ptr<char[]> aside;
    if (!str_new_fits(len) && (in_pool(a) || in_pool(b) || in_detached(a) || in_detached(b)) && len > 0) {
        aside.reset(new (std::nothrow) char[static_cast<size_t>(len)]);
        if (!aside) return -1;
        if (na > 0) std::memcpy(aside.get(), a, static_cast<size_t>(na));
        if (nb > 0) std::memcpy(aside.get() + na, b, static_cast<size_t>(nb));
        a = aside.get();
        // What was known of the bytes is known of them in the copy: a long
        // string joined to a few bytes is not read again.
        if (a_one_byte != kUnread)
            a_one_byte = a_one_byte != 0 && (b_one_byte == kUnread ? utf8_one_byte_chars(a + na, nb) : b_one_byte != 0);
        na = len;
        b = nullptr;
        nb = 0;
    }
    if (!str_pool_has_room(len)) {
        collect();
        grow_index_arrays();
        const bool grown = grow_pool(len);
        if (!grown || str_count >= str_cap) return report_failure(len);
    }
    str_fail_streak = 0;

    if (!str_warn90_fired && str_count >= kWarnCount && std::getenv("VANTEL_NO_STRWARN") == nullptr) {
        str_warn90_fired = true;
        std::fprintf(stderr,
                     "[STR] 조기경고: 문자열 핸들 %d/%d (90%% 도달) — 곧 상한(exit43) 위험, 누수/대용량 생존셋 점검\n",
                     str_count, STR_MAX_LIVE);
        std::fflush(stderr);
    }
    if (str_count > STR_MAX_LIVE - 1) {
        collect();
        if (str_count > kLiveAfterGcLimit) {
            std::fprintf(stderr, "[VM] 문자열 핸들 상한(%d) 초과 — GC 후에도 %d 생존, 풀 누수 의심\n", STR_MAX_LIVE,
                         str_count);
            exit_flushed(43);
        }
    }
    refresh_fast_count_end();
    return append_string(a, na, b, nb, a_one_byte, b_one_byte);
}

// A string of len (>= 0) bytes made now takes the makers' fast case: the
// pool has room for it, no limit is near (or its warning was given), the
// entry's pages are in, and no refusal is to be counted down.
[[gnu::always_inline]] inline bool fast_case(int32_t len) {
    return str_count < fast_count_end && static_cast<int64_t>(str_pool_ptr) + len < static_cast<int64_t>(str_pool_size);
}

// str_new_joined, knowing what a_one_byte and b_one_byte say of the bytes. Most strings
// are made while the pool has room and no limit is near (or its warning was
// given): those go straight to the append, as the slow road would after
// finding nothing to do.
[[gnu::always_inline]] inline int32_t new_joined(const char* a, int32_t na, const char* b, int32_t nb, Known a_one_byte,
                                                 Known b_one_byte) {
    if (na < 0 || nb < 0 || (a == nullptr && na > 0) || (b == nullptr && nb > 0)) return -1;
    if (static_cast<int64_t>(na) + nb > INT32_MAX) return -1;
    if (fast_case(na + nb)) [[likely]]
        return append_string(a, na, b, nb, a_one_byte, b_one_byte);
    return new_joined_slow(a, na, b, nb, a_one_byte, b_one_byte);
}

}  // namespace

int32_t str_new(const char* s, int32_t len) { return new_joined(s, len, nullptr, 0, kUnread, kUnread); }

int32_t str_new_known(const char* s, int32_t len, bool one_byte) {
    return new_joined(s, len, nullptr, 0, one_byte ? 1 : 0, 1);
}

int32_t str_new_joined(const char* a, int32_t na, const char* b, int32_t nb) {
    return new_joined(a, na, b, nb, kUnread, kUnread);
}

namespace {

// The newest string (index i) grown by the nb bytes at b into a new string
// with its own handle, where its bytes end the bytes in use and the pool has
// room for them, their pages in. b lies before the newest string's end or
// outside the pool, so it never overlaps the bytes written here.
[[gnu::always_inline]] inline int32_t grow_in_place(int32_t i, const char* b, int32_t nb, Known b_one_byte) {
    const int32_t na = static_cast<int32_t>(str_lengths[i]);
    const uint32_t off = str_offsets[i];
    const int64_t len = static_cast<int64_t>(na) + nb;
    const int32_t index = str_count;
    char* block = str_pool + off;
    // What the older string's bytes are is known: only the new ones may need
    // reading (growing a string byte by byte stays linear).
    const uint64_t leads = move_known(block + na, b, nb, b_one_byte);
    str_one_byte[index] = str_one_byte[i] != 0 && (leads & UTF8_LEAD_MASK) == 0;
    block[len] = '\0';
    str_offsets[index] = off;
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += static_cast<int32_t>(len) + 1;
    phys_ptr = static_cast<int32_t>(off + len + 1);
    str_count += 1;
    return STR_HANDLE_BASE + index;
}

// The string at index i, made just before the newest one, joined to the
// newest, without copying i's bytes where the newest's follow them (i's
// end is the newest's start, the newest's end the end of the bytes in use,
// so no other string shares the newest's bytes) and the pool makes the
// string in its fast case: the newest string's bytes move one byte down
// over i's NUL, and the new string begins where i begins, as when i grows
// in place. The newest keeps its handle and reads its own bytes where they
// now lie, inside the new string's. -1 where it cannot. The entry of the
// new string is brought in first and every array is read before the first
// byte is written: nothing then has to be kept across a call, or read twice.
[[gnu::always_inline]] inline int32_t join_newest(int32_t i) {
    const int32_t index = str_count;
    bring_in_for(index, phys_ptr);
    const int32_t last = index - 1;
    uint32_t* const offsets = str_offsets;
    uint32_t* const lengths = str_lengths;
    const uint32_t off = offsets[i];
    const uint32_t na = lengths[i];
    const uint32_t at = offsets[last];
    const uint32_t nb = lengths[last];
    const uint32_t len = na + nb;
    if (off + na + 1 != at || static_cast<int64_t>(at) + nb + 1 != phys_ptr || !fast_case(static_cast<int32_t>(len)))
        return -1;
    uint32_t* const counted = counted_offsets;
    uint8_t* const one_byte = str_one_byte;
    const uint32_t counted_end = static_cast<uint32_t>(str_pool_ptr);
    const uint32_t last_counted = counted[last];
    const bool both_one_byte = one_byte[i] != 0 && one_byte[last] != 0;
    char* const block = str_pool + off;
    move_bytes(block + na, block + at - off, static_cast<int32_t>(nb));
    block[len] = '\0';
    offsets[last] = off + na;
    counted[last] = last_counted | kMovedIntoLonger;
    one_byte[index] = both_one_byte;
    offsets[index] = off;
    lengths[index] = len;
    counted[index] = counted_end;
    str_pool_ptr = static_cast<int32_t>(counted_end + len + 1);
    phys_ptr = static_cast<int32_t>(off + len + 1);
    str_count = index + 1;
    if (last < first_moved) first_moved = last;
    return STR_HANDLE_BASE + index;
}

// fast_case, once the next string's entry is brought in where that alone
// kept the count from it: a string grows in place then as before.
[[gnu::noinline]] bool fast_case_brought_in(int32_t len) {
    bring_in_for(str_count, phys_ptr);
    return fast_case(len);
}

// str_new_extended, knowing what b_one_byte says of the nb bytes at b.
[[gnu::always_inline]] inline int32_t extend(int32_t handle, const char* b, int32_t nb, Known b_one_byte) {
    const int32_t i = str_handle_index(handle, str_count);
    if (i < 0) return new_joined("", 0, b, nb, 1, b_one_byte);
    const int32_t na = static_cast<int32_t>(str_lengths[i]);
    const uint32_t off = str_offsets[i];
    const int64_t len = static_cast<int64_t>(na) + nb;
    // Bad arguments, or a string the pool makes only after a collection, a
    // growth or a warning: new_joined's own checks and slow road.
    if (nb < 0 || (b == nullptr && nb > 0) || len > INT32_MAX ||
        (!fast_case(static_cast<int32_t>(len)) && !fast_case_brought_in(static_cast<int32_t>(len)))) [[unlikely]]
        return new_joined(str_pool + off, na, b, nb, str_one_byte[i], b_one_byte);
    // Now new_joined would take its fast case (which the plain road never
    // takes): a string that is not the newest one is copied as it would.
    if (i != str_count - 1 || static_cast<int64_t>(off) + na + 1 != phys_ptr)
        return append_string(str_pool + off, na, b, nb, str_one_byte[i], b_one_byte);
    bring_in_for(str_count, static_cast<int64_t>(off) + len + 1);
    return grow_in_place(i, b, nb, b_one_byte);
}

// extend, out of line: what the common case below leaves to it.
[[gnu::noinline]] int32_t extend_slow(int32_t handle, const char* b, int32_t nb, Known b_one_byte) {
    return extend(handle, b, nb, b_one_byte);
}

}  // namespace

int32_t str_new_extended(int32_t handle, const char* b, int32_t nb) {
    // A few bytes added to the newest string where the pool has room and its
    // pages are in: grown here, with no call, so no register is saved for one.
    const int32_t i = str_handle_index(handle, str_count);
    if (i >= 0 && i == str_count - 1 && nb >= 0 && nb <= STR_SMALL_MAX && (b != nullptr || nb == 0)) {
        const int64_t na = str_lengths[i], end = static_cast<int64_t>(str_offsets[i]) + na + 1;
        if (end == phys_ptr && na + nb <= INT32_MAX && fast_case(static_cast<int32_t>(na + nb)) &&
            pool_brought_in(end + nb))
            return grow_in_place(i, b, nb, kUnread);
    }
    return extend_slow(handle, b, nb, kUnread);
}

int32_t str_new_extended_known(int32_t handle, const char* b, int32_t nb, bool b_one_byte) {
    return extend_slow(handle, b, nb, b_one_byte ? 1 : 0);
}

int32_t str_new_extended_by_newest(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    if (i < 0 || i != str_count - 2) return -1;
    if (!reference_road) {
        const int32_t joined = join_newest(i);
        if (joined >= 0) return joined;
    }
    const int32_t last = str_count - 1;
    return extend_slow(handle, str_pool + str_offsets[last], static_cast<int32_t>(str_lengths[last]),
                       str_one_byte[last]);
}

namespace {

// The two makers below on any other case, out of line: their common case
// then saves no register for a call.
[[gnu::noinline]] int32_t extend_byte_slow(int32_t handle, unsigned char c) {
    const char byte = static_cast<char>(c);
    return extend(handle, &byte, 1, c < 0xC0 ? 1 : 0);
}

[[gnu::noinline]] int32_t new_empty_slow() { return new_joined("", 0, nullptr, 0, 1, 1); }

}  // namespace

int32_t str_new_extended_byte(int32_t handle, unsigned char c) {
    // grow_in_place of one byte, written out: the byte lands on the newest
    // string's NUL and a NUL follows it, and nothing is read twice.
    const int32_t index = str_count;
    const int64_t i = static_cast<int64_t>(handle) - STR_HANDLE_BASE;
    if (i != index - 1 || index <= 0) [[unlikely]]
        return extend_byte_slow(handle, c);
    const uint32_t off = str_offsets[i];
    const uint32_t len = str_lengths[i] + 1;
    const int32_t end = phys_ptr;
    if (static_cast<int64_t>(off) + len != end || !fast_case(static_cast<int32_t>(len)) ||
        !pool_brought_in(static_cast<int64_t>(end) + 1)) [[unlikely]]
        return extend_byte_slow(handle, c);
    str_pool[end - 1] = static_cast<char>(c);
    str_pool[end] = '\0';
    str_one_byte[index] = str_one_byte[i] != 0 && c < 0xC0;
    str_offsets[index] = off;
    str_lengths[index] = len;
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += static_cast<int32_t>(len) + 1;
    phys_ptr = end + 1;
    str_count = index + 1;
    return STR_HANDLE_BASE + index;
}

int32_t str_new_extended_by(int32_t handle, int32_t other) {
    // As str_new_small, the pool has room for STR_SMALL_MAX bytes past the counted
    // end, so both words lie inside it: those of the source are read before
    // any byte is written (the source may be the newest string itself).
    const int32_t count = str_count;
    const int64_t i = static_cast<int64_t>(handle) - STR_HANDLE_BASE;
    const int64_t j = static_cast<int64_t>(other) - STR_HANDLE_BASE;
    if (i == count - 1 && count > 0 && j >= 0 && j < count) [[likely]] {
        const uint32_t nb = str_lengths[j];
        const uint32_t na = str_lengths[i], off = str_offsets[i];
        const uint32_t len = na + nb;
        const int32_t end = phys_ptr;
        if (nb <= static_cast<uint32_t>(STR_SMALL_MAX) && static_cast<int64_t>(off) + na + 1 == end &&
            fast_case(static_cast<int32_t>(len > static_cast<uint32_t>(STR_SMALL_MAX) ? len : STR_SMALL_MAX)) &&
            pool_brought_in(static_cast<int64_t>(end) + STR_SMALL_MAX)) [[likely]] {
            const char* src = str_pool + str_offsets[j];
            uint64_t lo, hi;
            std::memcpy(&lo, src, 8);
            std::memcpy(&hi, src + 8, 8);
            char* dst = str_pool + end - 1;
            std::memcpy(dst, &lo, 8);
            std::memcpy(dst + 8, &hi, 8);
            dst[nb] = '\0';
            str_one_byte[count] = str_one_byte[i] != 0 && str_one_byte[j] != 0;
            str_offsets[count] = off;
            str_lengths[count] = len;
            counted_offsets[count] = static_cast<uint32_t>(str_pool_ptr);
            str_pool_ptr += static_cast<int32_t>(len) + 1;
            phys_ptr = end + static_cast<int32_t>(nb);
            str_count = count + 1;
            return STR_HANDLE_BASE + count;
        }
    }
    return str_new_extended(handle, str_data(other), str_len(other));
}

int32_t str_new_empty() {
    if (!fast_case(0) || !pool_brought_in(phys_ptr + int64_t{1})) [[unlikely]]
        return new_empty_slow();
    const int32_t index = str_count;
    str_pool[phys_ptr] = '\0';
    str_one_byte[index] = 1;
    str_offsets[index] = static_cast<uint32_t>(phys_ptr);
    str_lengths[index] = 0;
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += 1;
    phys_ptr += 1;
    str_count = index + 1;
    return STR_HANDLE_BASE + index;
}

namespace {

constexpr int32_t kSmall = STR_SMALL_MAX;

// str_new_small's writes, once the pool has room for kSmall bytes past the
// counted end, which the bytes in use never pass, and their pages are in:
// all 16 are written, then the NUL after the len that count. The source
// words are read before any byte is written, as s may lie just below the
// end of the bytes in use.
[[gnu::always_inline]] inline int32_t write_small(const char* s, int32_t len, bool one_byte) {
    const int32_t index = str_count;
    char* made = str_pool + phys_ptr;
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + 8, 8);
    std::memcpy(made, &lo, 8);
    std::memcpy(made + 8, &hi, 8);
    made[len] = '\0';
    str_one_byte[index] = one_byte;
    str_offsets[index] = static_cast<uint32_t>(phys_ptr);
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += len + 1;
    phys_ptr += len + 1;
    str_count = index + 1;
    return STR_HANDLE_BASE + index;
}

// A small string's own road, or it made as any other: out of line, so the
// common case saves no registers for the calls it makes.
[[gnu::noinline]] int32_t new_small_slow(const char* s, int32_t len, bool one_byte) {
    if (len < 0 || len > kSmall || reference_road || !fast_case(kSmall))
        return new_joined(s, len, nullptr, 0, one_byte ? 1 : 0, 1);
    bring_in_for(str_count, static_cast<int64_t>(phys_ptr) + kSmall + 1);
    return write_small(s, len, one_byte);
}

}  // namespace

int32_t str_new_small(const char* s, int32_t len, bool one_byte) {
    if (len < 0 || len > kSmall || !fast_case(kSmall) || !pool_brought_in(static_cast<int64_t>(phys_ptr) + kSmall + 1))
        [[unlikely]]
        return new_small_slow(s, len, one_byte);
    return write_small(s, len, one_byte);
}

namespace {

// str_new_decimal on any other case, and on the plain road: the digits
// made in a buffer, then copied as a small string.
[[gnu::noinline]] int32_t new_decimal_slow(int32_t v) {
    char text[11 + kSmall];  // "-2147483648", and room for the small string's second word
    char* const end = text + 11;
    const char* begin = int32_decimal_before(end, v);
    return str_new_small(begin, static_cast<int32_t>(end - begin), true);
}

}  // namespace

int32_t str_new_decimal(int32_t v) {
    const uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    const int32_t len = uint32_decimal_digits(u) + (v < 0 ? 1 : 0);
    const int32_t index = str_count;
    const int32_t at = phys_ptr;
    if (!fast_case(len) || !pool_brought_in(static_cast<int64_t>(at) + len + 1)) [[unlikely]]
        return new_decimal_slow(v);
    char* const end = str_pool + at + len;
    int32_decimal_before(end, v);
    *end = '\0';
    str_one_byte[index] = 1;
    str_offsets[index] = static_cast<uint32_t>(at);
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += len + 1;
    phys_ptr = at + len + 1;
    str_count = index + 1;
    return STR_HANDLE_BASE + index;
}

void str_gc() { collect(); }

const char* str_ptr(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    if (i < 0) return "";
    char* p = str_pool + str_offsets[i];
    const uint32_t len = str_lengths[i];
    if (p[len] == '\0') [[likely]]
        return p;
    // A prefix of a longer string: its bytes run on, so hand out a copy.
    auto found = detached.find(i);
    if (found != detached.end()) return found->second.bytes.get();
    Detached copy{std::unique_ptr<char[]>(new char[static_cast<size_t>(len) + 1]), static_cast<size_t>(len) + 1};
    std::memcpy(copy.bytes.get(), p, len);
    copy.bytes[len] = '\0';
    const char* out = copy.bytes.get();
    detached.emplace(i, std::move(copy));
    return out;
}

void str_to_cstr(int32_t handle, char* buf, int32_t size) {
    if (buf == nullptr || size < 1) return;
    const int32_t len = str_len(handle);
    const int32_t n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memcpy(buf, str_data(handle), static_cast<size_t>(n));
    buf[n] = '\0';
}

void str_rewind(int32_t index) {
    if (index < 0 || index > str_count) return;
    ++str_epoch;
    str_count = index;
    if (index == 0) {
        str_pool_ptr = 0;
        phys_ptr = 0;
    } else {
        const int32_t last = index - 1;
        if ((counted_offsets[last] & kMovedIntoLonger) != 0) {
            // Its bytes lay inside the string just dropped, right after the
            // string before it: they move back up past that string's NUL,
            // where they were made, so that growing it in place writes
            // nothing that another string reads.
            counted_offsets[last] &= ~kMovedIntoLonger;
            const uint32_t at = str_offsets[last];
            std::memmove(str_pool + at + 1, str_pool + at, str_lengths[last]);
            str_pool[at] = '\0';
            str_offsets[last] = at + 1;
        }
        str_pool_ptr = static_cast<int32_t>(counted_offsets[last] + str_lengths[last] + 1);
        phys_ptr = static_cast<int32_t>(str_offsets[last] + str_lengths[last] + 1);
        // The last kept string may have been extended: end it again.
        str_pool[phys_ptr - 1] = '\0';
    }
    if (first_moved >= index) first_moved = INT32_MAX;
    detached.clear();
    retired.clear();
}

uint32_t str_counted_offset(int32_t index) {
    return index >= 0 && index < str_count ? counted_offsets[index] & ~kMovedIntoLonger : 0;
}

void str_use_reference_road(bool on) {
    reference_road = on;
    refresh_fast_count_end();
}

void str_reset_for_tests() {
    ++str_epoch;
    str_count = 0;
    str_pool_ptr = 0;
    phys_ptr = 0;
    str_protect_count = 0;
    str_fail_streak = 0;
    gc_runs = 0;
    gc_freed = 0;
    str_warn90_fired = false;
    first_moved = INT32_MAX;
    refresh_fast_count_end();
    detached.clear();
    retired.clear();
}
