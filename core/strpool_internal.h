// What the three sources of the string pool share: strpool.cpp (making and
// reading strings), strpool_collector.cpp (the collector) and
// strpool_growth.cpp (the mappings that hold the pool, and their growth).
// Nothing else includes it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace strpool_detail {

// Two measures of the pool. str_pool_ptr counts bytes as if every string had
// its own copy, and it alone decides when the collector runs and how the pool
// grows. A string extended in place shares its bytes with the string it grew
// from, so the bytes really written end at phys_ptr (<= str_pool_ptr), and
// str_offsets holds where each string's bytes really are. counted_offsets
// keeps the counted offset each string would have had.
extern uint32_t* counted_offsets;
extern int32_t phys_ptr;
// A string whose bytes were moved into the middle of a longer string's (a
// string joined onto the one just before it) has this bit set in its
// counted offset, which never reaches it (the pool stays under 1 GiB);
// first_moved is the lowest index of such a string since the last
// collection (INT32_MAX: none). The collector gives a survivor among them
// its own bytes again.
inline constexpr uint32_t kMovedIntoLonger = uint32_t{1} << 31;
extern int32_t first_moved;
// The plain way, which the faster one is tested against (str_use_reference_road).
extern bool reference_road;

// What the makers' common case compares the string count against, once:
// the least of the index arrays' capacity, the live limit, the warning's
// count until the warning is given, and the entries whose pages are in.
// 0 while there is no pool, on the plain road and after a refusal, so that
// every string then goes the slow road, which counts refusals and warns.
// refresh_fast_count_end() recomputes it wherever one of those changes.
extern int32_t fast_count_end;
void refresh_fast_count_end();

// Retires the NUL-terminated copies str_ptr handed out (strpool.cpp).
void retire_detached();

// One collection (strpool_collector.cpp).
void collect();

// strpool_growth.cpp.
bool map_initial_arrays();  // the pool and its index arrays at their first sizes; false when one fails
void grow_index_arrays();
bool grow_pool(int32_t len);

// How far each mapping has been brought in ahead of the writes
// (strpool_growth.cpp says why).
struct Ahead {
    size_t ready = 0;  // bytes from the start already brought in
    size_t step = 16384;
};
extern Ahead pool_ahead, index_ahead;  // index_ahead counts bytes of one 4-byte array

// Brings in the collector's marks and remap entries of the first count
// strings ahead of a collection.
void bring_in_collector(int32_t count);

// Makes sure the pages a new string of index `index` ending (with its NUL)
// at byte pool_end will write are in.
void bring_in_slow(int32_t index, int64_t pool_end);

// True when those pages are in already.
[[gnu::always_inline]] inline bool brought_in(int32_t index, int64_t pool_end) {
    return static_cast<uint64_t>(pool_end) <= pool_ahead.ready &&
           (static_cast<uint64_t>(index) + 1) * sizeof(uint32_t) <= index_ahead.ready;
}

// brought_in's pool half, where the string count is known to be below
// fast_count_end, which covers the index half.
[[gnu::always_inline]] inline bool pool_brought_in(int64_t pool_end) {
    return static_cast<uint64_t>(pool_end) <= pool_ahead.ready;
}

[[gnu::always_inline]] inline void bring_in_for(int32_t index, int64_t pool_end) {
    if (!brought_in(index, pool_end)) [[unlikely]]
        bring_in_slow(index, pool_end);
}
}  // namespace strpool_detail
