// The memory that holds the string pool and its index arrays: mappings of
// their own that grow in place or move without copying, and the pages ahead
// of the writes brought in before they are written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "core/strpool.h"
#include "core/strpool_internal.h"

using namespace strpool_detail;

namespace {

constexpr int32_t kPoolLimit = 1073741824;  // the pool never grows past 1 GiB
constexpr int32_t kIndexLimit = 67108864;

// The pool and the index arrays are mappings of their own rather than
// malloc blocks: malloc writes a header into the first page of each, six
// page faults at every start for arrays a program may never touch. A
// mapping grows in place or moves without copying (mremap).
struct Mapped {
    size_t bytes = 0;
};
Mapped pool_bytes, offsets_bytes, lengths_bytes, one_byte_bytes, marks_bytes, gc_remap_bytes, counted_bytes;

// A fresh page of a mapping comes in through a fault of its own, which
// costs microseconds on a virtual machine; a loop making many short strings
// spent a tenth of its time there. The pool and the index arrays are written
// front to back, so the stretch ahead of the writes is brought in with one
// call, in steps that double from a few pages (a small program touches
// little more than it did) up to 256 KiB, so the zeroed lines are still
// in cache when the strings are written.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come in as used
#endif
constexpr size_t kMaxAheadStep = size_t{256} << 10;

// Brings in bytes [a.ready, a.ready + step) of each of the n mappings (all
// of `size` bytes); false when the kernel refuses, after which it is not asked again.
[[maybe_unused]] bool bring_in(Ahead& a, void* const* bases, int n, size_t size) {
    if (a.ready >= size) return true;
    const size_t len = a.step < size - a.ready ? a.step : size - a.ready;
    for (int k = 0; k < n; ++k) {
        if (madvise(static_cast<char*>(bases[k]) + a.ready, len, MADV_POPULATE_WRITE) != 0) {
            a.ready = SIZE_MAX;
            return false;
        }
    }
    a.ready += len;
    if (a.step < kMaxAheadStep) a.step *= 2;
    return true;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer watches the edges of malloc blocks, not of mappings.
void* map_bytes(size_t bytes) { return std::malloc(bytes); }
void* remap_bytes(void* p, size_t, size_t bytes) { return std::realloc(p, bytes); }
#else
void* map_bytes(size_t bytes) {
    void* q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return q == MAP_FAILED ? nullptr : q;
}
void* remap_bytes(void* p, size_t old_bytes, size_t bytes) {
    void* q = mremap(p, old_bytes, bytes, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
}
#endif

template <class T>
bool map_array(T*& p, Mapped& m, size_t bytes) {
    void* q = map_bytes(bytes);
    if (q == nullptr) return false;
    p = static_cast<T*>(q);
    m.bytes = bytes;
    return true;
}

template <class T>
bool grow_array(T*& p, Mapped& m, size_t bytes) {
    if (bytes <= m.bytes) return true;
    void* q = remap_bytes(p, m.bytes, bytes);
    if (q == nullptr) return false;
    p = static_cast<T*>(q);
    m.bytes = bytes;
    return true;
}

}  // namespace

Ahead strpool_detail::pool_ahead, strpool_detail::index_ahead;

bool strpool_detail::map_initial_arrays() {
    const size_t cap = STR_CAP_INITIAL;
    bool ok = map_array(str_pool, pool_bytes, STR_POOL_INITIAL);
    ok = map_array(str_offsets, offsets_bytes, cap * sizeof(uint32_t)) && ok;
    ok = map_array(str_lengths, lengths_bytes, cap * sizeof(uint32_t)) && ok;
    ok = map_array(str_one_byte, one_byte_bytes, cap) && ok;
    ok = map_array(str_marks, marks_bytes, cap) && ok;
    ok = map_array(str_gc_remap, gc_remap_bytes, cap * sizeof(int32_t)) && ok;
    ok = map_array(counted_offsets, counted_bytes, cap * sizeof(uint32_t)) && ok;
    return ok;
}

// Grows the index arrays; str_cap changes only when all of them grew.
void strpool_detail::grow_index_arrays() {
    const int32_t limit = str_count < kIndexLimit - 1 ? str_count : kIndexLimit - 1;
    if (str_cap > limit) return;
    const int64_t newcap =
        2 * static_cast<int64_t>(str_cap) < kIndexLimit ? 2 * static_cast<int64_t>(str_cap) : kIndexLimit;
    const size_t n = static_cast<size_t>(newcap);
    bool ok = grow_array(str_offsets, offsets_bytes, n * sizeof(uint32_t));
    ok = grow_array(str_lengths, lengths_bytes, n * sizeof(uint32_t)) && ok;
    ok = grow_array(str_one_byte, one_byte_bytes, n) && ok;
    ok = grow_array(str_marks, marks_bytes, n) && ok;
    ok = grow_array(str_gc_remap, gc_remap_bytes, n * sizeof(int32_t)) && ok;
    ok = grow_array(counted_offsets, counted_bytes, n * sizeof(uint32_t)) && ok;
    if (ok) str_cap = static_cast<int32_t>(newcap);
    refresh_fast_count_end();
}

// Makes room for len more bytes and a NUL; false when the pool cannot.
bool strpool_detail::grow_pool(int32_t len) {
    if (static_cast<int64_t>(str_pool_ptr) + len < str_pool_size) return true;
    if (str_pool_size > kPoolLimit - 1) return false;
    const int64_t need = static_cast<int64_t>(str_pool_ptr) + len + 1;
    int64_t size = 2 * static_cast<int64_t>(str_pool_size);
    while (size < need && size < kPoolLimit) size *= 2;
    if (size > kPoolLimit) size = kPoolLimit;
    if (need > size) return false;
    if (!grow_array(str_pool, pool_bytes, static_cast<size_t>(size))) return false;
    str_pool_size = static_cast<int32_t>(size);
    return true;
}

// The collector's marks and remap are written only by a collection, an
// entry per string there is: the first collection of a program making many
// strings faulted their pages in one by one (a tenth of a loop's time on a
// virtual machine). The entries up to the count are brought in before it,
// in one call per array.
void strpool_detail::bring_in_collector(int32_t count) {
#if !defined(__SANITIZE_ADDRESS__)
    static size_t ready = 0;  // entries brought in; SIZE_MAX once the kernel refused
    const size_t want = count > 0 ? static_cast<size_t>(count) : 0;
    if (want <= ready || ready == SIZE_MAX) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto populate = [&](void* base, size_t from, size_t to) {
        const size_t start = from / page * page;
        return madvise(static_cast<char*>(base) + start, to - start, MADV_POPULATE_WRITE) == 0;
    };
    const bool ok =
        populate(str_marks, ready, want) && populate(str_gc_remap, ready * sizeof(int32_t), want * sizeof(int32_t));
    ready = ok ? want : SIZE_MAX;
#else
    (void)count;
#endif
}

void strpool_detail::bring_in_slow(int32_t index, int64_t pool_end) {
#if !defined(__SANITIZE_ADDRESS__)
    while (static_cast<uint64_t>(pool_end) > pool_ahead.ready) {
        void* base = str_pool;
        if (!bring_in(pool_ahead, &base, 1, pool_bytes.bytes)) break;
        if (pool_ahead.ready >= pool_bytes.bytes) break;
    }
    const uint64_t index_end = (static_cast<uint64_t>(index) + 1) * sizeof(uint32_t);
    while (index_end > index_ahead.ready) {
        void* bases[3] = {str_offsets, str_lengths, counted_offsets};
        size_t size = offsets_bytes.bytes < lengths_bytes.bytes ? offsets_bytes.bytes : lengths_bytes.bytes;
        if (counted_bytes.bytes < size) size = counted_bytes.bytes;
        if (!bring_in(index_ahead, bases, 3, size)) break;
        if (index_ahead.ready >= size) break;
    }
    // The one-byte marks, a byte per string, as far as the others.
    static size_t one_byte_ready = 0;  // SIZE_MAX once the kernel refused
    const size_t want = index_ahead.ready == SIZE_MAX ? 0 : index_ahead.ready / sizeof(uint32_t);
    const size_t upto = want < one_byte_bytes.bytes ? want : one_byte_bytes.bytes;
    if (one_byte_ready != SIZE_MAX && upto > one_byte_ready) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t start = one_byte_ready / page * page;
        const bool ok = madvise(str_one_byte + start, upto - start, MADV_POPULATE_WRITE) == 0;
        one_byte_ready = ok ? upto : SIZE_MAX;
    }
#else
    (void)index;
    (void)pool_end;
    pool_ahead.ready = index_ahead.ready = SIZE_MAX;
#endif
    refresh_fast_count_end();
}
