// The process-wide string pool. A string is known to programs by its handle,
// STR_HANDLE_BASE + index, a plain integer in a cube. A compacting collector
// keeps the strings whose handles appear in a root: the registered ranges
// (data stack), cells 0..max(mem_count, 60000) - 1, cells heap_ptr..MEM_MAX - 1,
// every other cell the program has written (the record of core/memory.h),
// pinned locals (StrPin, core/memory.h) and native dictionary values.
#pragma once
#include <cstdint>
#include <type_traits>
#include "core/core_state.h"
#include "core/memory.h"
#include "core/utf8.h"

// Allocates the pool and its index arrays (exit 1 when that fails). Idempotent.
void str_init();
// New string of len bytes (copied, NUL added). -1 when len < 0 or when the pool
// stays full after a collection and growth (50 failures in a row end the
// process with code 42 unless VANTEL_NO_STREXIT is set). s may point into the
// pool itself. Invalidates every pointer from str_ptr.
int32_t str_new(const char* s, int32_t len);
// New string of the na bytes at a followed by the nb bytes at b, as str_new of
// the joined bytes would make it (either may point into the pool), without
// joining them first. -1 as str_new, and when the total does not fit 32 bits.
int32_t str_new_joined(const char* a, int32_t na, const char* b, int32_t nb);
// str_new of bytes the caller knows to have a character per byte (one_byte)
// or not, as utf8_one_byte_chars would find: they are not read again.
int32_t str_new_known(const char* s, int32_t len, bool one_byte);
// Any other integer length (size_t from strlen, 64-bit sizes): a length that
// does not fit 32 bits is refused instead of being truncated.
template <class L, std::enable_if_t<std::is_integral_v<L> && !std::is_same_v<L, int32_t>, int> = 0>
inline int32_t str_new(const char* s, L len) {
    if constexpr (std::is_signed_v<L>) {
        if (len < 0) return -1;
    }
    return static_cast<uint64_t>(len) > static_cast<uint64_t>(INT32_MAX) ? -1 : str_new(s, static_cast<int32_t>(len));
}
// Index of the string a handle names among the first `count` strings, or -1.
inline int32_t str_handle_index(int32_t handle, int32_t count) {
    const int64_t i = static_cast<int64_t>(handle) - STR_HANDLE_BASE;
    return i >= 0 && i < count ? static_cast<int32_t>(i) : -1;
}
// True when handle names a string now in the pool.
inline bool str_valid(int32_t handle) { return handle >= STR_HANDLE_BASE && handle - STR_HANDLE_BASE < str_count; }
// True when the pool holds a string of `bytes` more bytes without a
// collection or a growth.
inline bool str_pool_has_room(int32_t bytes) {
    return str_count < str_cap && static_cast<int64_t>(str_pool_ptr) + bytes < static_cast<int64_t>(str_pool_size);
}
// True when a str_new of at most `bytes` bytes made now takes its fast case:
// no collection (which reads and renumbers every stack entry and cell), no
// growth and no failure; str_new itself goes by it. Code holding stack
// values of its own may then make a string without writing them out first.
inline bool str_new_fits(int32_t bytes) { return str_pool_has_room(bytes) && str_count < STR_MAX_LIVE; }
// New string of the bytes of `handle` (a live string) followed by the nb
// bytes at b, with the handle, counters and collections str_new_joined of the
// two would give. When handle is the newest string its bytes are extended in
// place instead of copied; the older handle then reads its prefix of them.
// b may point into the pool. An invalid handle counts as no bytes.
int32_t str_new_extended(int32_t handle, const char* b, int32_t nb);
// str_new_extended of bytes the caller knows to have a character per byte
// (b_one_byte) or not: they are not read again.
int32_t str_new_extended_known(int32_t handle, const char* b, int32_t nb, bool b_one_byte);
// str_new_extended of `handle`, which names the string made just before the
// newest one, by the newest string's bytes; -1 for any other handle. When
// the newest string's bytes follow handle's in the pool they are not
// copied: the newest string reads its own inside the new one's.
int32_t str_new_extended_by_newest(int32_t handle);
// str_new_extended of `handle` by the one byte c (a character of its own
// below 0xC0), the join of a code onto a string: the newest string grows by
// it with no copy, no length to read back and no call on the common case.
int32_t str_new_extended_byte(int32_t handle, unsigned char c);
// str_new_extended of `handle` by the bytes of the string `other` (as
// str_new_extended(handle, str_data(other), str_len(other))): a short string
// joined onto the newest one is copied as two words, its one-byte mark
// taken from the pool.
int32_t str_new_extended_by(int32_t handle, int32_t other);
// str_new of no bytes: the empty string a text is grown from.
int32_t str_new_empty();
// The longest string str_new_small makes by its own road.
inline constexpr int32_t STR_SMALL_MAX = 16;
// str_new_known of 0..STR_SMALL_MAX bytes at s, which has STR_SMALL_MAX bytes
// to read (in the pool or beside it in a buffer): they are copied as two
// words. Any other length goes the way of str_new_known.
int32_t str_new_small(const char* s, int32_t len, bool one_byte);
// str_new of the decimal text of v ("-2147483648" to "2147483647"), its
// digits written once, straight into the pool, where no collection, growth
// or warning is due; -1 as str_new.
int32_t str_new_decimal(int32_t v);
// NUL-terminated bytes ("" for an invalid handle); valid until the next str_new/str_gc.
const char* str_ptr(int32_t handle);
// The str_len(handle) bytes of a string, not necessarily followed by a NUL
// (a string extended in place shares its bytes with the longer one). Same
// lifetime as str_ptr, and never a copy.
inline const char* str_data(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    return i < 0 ? "" : str_pool + str_offsets[i];
}
// Drops every string from index on (index 0..str_count; anything else does
// nothing). Handles of the dropped strings become stale.
void str_rewind(int32_t index);
// str_pool_ptr as it stood just before string index was made: where its bytes
// would lie if every string had its own copy.
uint32_t str_counted_offset(int32_t index);
// On: every join copies both operands and the collector rescans all roots to
// renumber them, the plain road the faster one is tested against.
void str_use_reference_road(bool on);
// 0 for an invalid handle.
inline int32_t str_len(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    return i < 0 ? 0 : static_cast<int32_t>(str_lengths[i]);
}
// True when a live string has as many characters as bytes (no byte is a
// lead byte of 0xC0 or more), as the pool found when it made the string;
// false for an invalid handle.
inline bool str_one_byte_chars(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    return i >= 0 && str_one_byte[i] != 0;
}
// Copies at most size - 1 bytes and a NUL; nothing when size < 1.
void str_to_cstr(int32_t handle, char* buf, int32_t size);
// Runs a collection (nothing before the pool exists).
void str_gc();
// Moves on whenever a handle may come to name another text than before (a
// collection, a rewind, a reset); while it stays, a valid handle keeps its text.
extern uint32_t str_epoch;
