// The string pool and its conservative mark-and-compact collector.
#include "core/strpool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/ndict.h"
#include "core/reset_internal.h"

char* str_pool = nullptr;
int32_t str_pool_size = 0;
int32_t str_pool_ptr = 0;
uint32_t* str_offsets = nullptr;
uint32_t* str_lengths = nullptr;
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

// Two measures of the pool. str_pool_ptr counts bytes as if every string had
// its own copy, and it alone decides when the collector runs and how the pool
// grows. A string extended in place shares its bytes with the string it grew
// from, so the bytes really written end at phys_ptr (<= str_pool_ptr), and
// str_offsets holds where each string's bytes really are. counted_offsets
// keeps the counted offset each string would have had.
namespace {

uint32_t* counted_offsets = nullptr;
int32_t phys_ptr = 0;
bool reference_road = false;

// NUL-terminated copies of strings whose bytes run on into a longer string,
// made when someone asks for a C string. A collection renumbers the strings,
// so it retires the copies made since the last one (a caller may still read
// one as the source of the string being made) and frees those it retired
// the time before; a rewind frees them all.
struct Detached {
    std::unique_ptr<char[]> bytes;
    size_t size;   // with the NUL
};
std::unordered_map<int32_t, Detached> detached;
std::vector<Detached> retired;

void retire_detached() {
    retired.clear();
    for (auto& entry : detached) retired.push_back(std::move(entry.second));
    detached.clear();
}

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

constexpr int32_t kPoolLimit = 1073741824;     // the pool never grows past 1 GiB
constexpr int32_t kIndexLimit = 67108864;
constexpr int32_t kScanLowCells = 60000;       // low cells always scanned for roots
constexpr int32_t kWarnCount = 432000;
constexpr int32_t kLiveAfterGcLimit = 475903;
constexpr int32_t kFailStreakExit = 50;
// Root cubes holding a handle, remembered while marking so that renumbering
// visits only them; a program with more falls back to a second full scan.
constexpr int32_t kRootLogCap = 16384;
Cube* root_log[kRootLogCap];

// The cell ranges scanned for roots: [0, low_end) and [high_begin, high_end).
// They never overlap, so a rewrite never meets the same cell twice.
void cell_root_ranges(int64_t* low_end, int64_t* high_begin, int64_t* high_end) {
    if (memory == nullptr) {
        *low_end = *high_begin = *high_end = 0;
        return;
    }
    const int64_t hi = MEM_MAX < MEM_CELLS ? MEM_MAX : MEM_CELLS;   // never past the mapping
    int64_t low = mem_count > kScanLowCells ? mem_count : kScanLowCells;
    if (low > hi) low = hi;
    int64_t high = heap_ptr;
    if (high < low) high = low;
    if (high > hi) high = hi;
    *low_end = low;
    *high_begin = high;
    *high_end = hi;
}

template <class F> void each_root_cube(F&& f) {
    int64_t low_end = 0, high_begin = 0, high_end = 0;
    cell_root_ranges(&low_end, &high_begin, &high_end);
    for (int64_t a = 0; a < low_end; ++a) f(memory + a);
    for (int64_t a = high_begin; a < high_end; ++a) f(memory + a);
    gc_root_each(f);
}

// True when the 8 cubes at c are all zero bytes (value 0, never a handle).
inline bool zero_group(const Cube* c) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(c);
    uint64_t acc = 0;
    for (size_t k = 0; k < 8 * sizeof(Cube); k += sizeof(uint64_t)) {
        uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        acc |= w;
    }
    return acc == 0;
}

// Pages of the cell memory that were never given memory read as zeros, so
// their cells hold no handle; yet the first read of each is a fault of its
// own (about 13 us on a virtual machine: a run's first collection spent
// 15 ms on a thousand of them). The scan asks the kernel which pages are in
// and passes over the others: only a page neither present, nor swapped out,
// nor backed by a file, and only when the kernel shows the page the scan has
// just read as present (one that hides the flags reads as all zeros). This
// holds for private memory (mem_map_cubes, the heap): a page of a shared
// mapping may hold bytes while no page of it is mapped here.
class PagesInUse {
public:
    // The flags of the pages under cells [lo, hi); false: unknown, scan all.
    bool load(int64_t lo, int64_t hi) {
        flags_.clear();
        if (lo >= hi || page_ == 0) return false;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(memory + lo);
        const uintptr_t end = reinterpret_cast<uintptr_t>(memory + hi);
        first_ = begin / page_;
        const size_t n = (end - 1) / page_ - first_ + 1;
        const volatile unsigned char* probe = reinterpret_cast<const volatile unsigned char*>(memory + lo);
        (void)*probe;   // now in, whatever it was
        const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        flags_.resize(n);
        char* out = reinterpret_cast<char*>(flags_.data());
        const size_t want = n * sizeof(uint64_t);
        size_t got = 0;
        while (got < want) {
            const ssize_t r = pread(fd, out + got, want - got, static_cast<off_t>(first_ * sizeof(uint64_t) + got));
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        close(fd);
        if (got != want || (flags_[0] & kInUse) == 0) {
            flags_.clear();
            return false;
        }
        return true;
    }
    // True when no page under the bytes [p, q) is in use.
    bool unused(const void* p, const void* q) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p) / page_ - first_;
        const uintptr_t b = (reinterpret_cast<uintptr_t>(q) - 1) / page_ - first_;
        if (b >= flags_.size()) return false;
        for (uintptr_t k = a; k <= b; ++k)
            if ((flags_[k] & kInUse) != 0) return false;
        return true;
    }

private:
    static constexpr uint64_t kInUse = uint64_t{7} << 61;   // present, swapped, file or shared
    uintptr_t page_ = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 0);
    uintptr_t first_ = 0;
    std::vector<uint64_t> flags_;
};
PagesInUse pages_in_use;

// Cells [lo, hi): most cells of a program are untouched zeros, so groups of
// 8 zero cubes are passed over without reading their values, and groups on
// pages never given memory without reading them at all.
template <class F> void each_nonzero_cell(int64_t lo, int64_t hi, F&& f) {
    const bool known = pages_in_use.load(lo, hi);
    int64_t a = lo;
    for (; a + 8 <= hi; a += 8) {
        if (known && pages_in_use.unused(memory + a, memory + a + 8)) continue;
        if (zero_group(memory + a)) continue;
        for (int k = 0; k < 8; ++k) f(memory + a + k);
    }
    for (; a < hi; ++a) f(memory + a);
}

// The roots of each_root_cube that may hold a handle, in the same order.
template <class F> void each_candidate_root(F&& f) {
    int64_t low_end = 0, high_begin = 0, high_end = 0;
    cell_root_ranges(&low_end, &high_begin, &high_end);
    each_nonzero_cell(0, low_end, f);
    each_nonzero_cell(high_begin, high_end, f);
    gc_root_each(f);
}

void mark_value(int32_t v, int32_t count) {
    const int32_t i = str_handle_index(v, count);
    if (i >= 0) str_marks[i] = 1;
}

// Renumbers a root. Floats only look like handles by accident of their trits,
// so they keep the string alive but are never rewritten.
void rewrite_cube(Cube* c, int32_t old_count) {
    if (c->type == 2 || c->layer == -1) return;
    const int32_t i = str_handle_index(cube_to_int(c), old_count);
    if (i < 0) return;
    const int32_t n = str_gc_remap[i];
    if (n >= 0 && n != i) int_to_cube(c, STR_HANDLE_BASE + n);
}

// Dictionary values that hold handles are roots too: a loaded pipe-separated
// file keeps its value strings nowhere else.
template <class F> void each_dict_value(F&& f) {
    for (int32_t d = 0; d < ndict_count; ++d) {
        NDict* dict = ndicts[d];
        if (dict == nullptr) continue;
        for (uint32_t k = 0; k < dict->capacity; ++k)
            if (dict->entries[k].used) f(dict->entries[k].value);
    }
}

void rewrite_dict_value(uint32_t& value, int32_t old_count) {
    const int32_t i = str_handle_index(static_cast<int32_t>(value), old_count);
    if (i < 0) return;
    const int32_t n = str_gc_remap[i];
    if (n >= 0 && n != i) value = static_cast<uint32_t>(STR_HANDLE_BASE + n);
}

[[noreturn]] void exit_flushed(int code) {
    std::fflush(stderr);
    std::exit(code);
}

// The pool and the index arrays are mappings of their own rather than
// malloc blocks: malloc writes a header into the first page of each, six
// page faults at every start for arrays a program may never touch. A
// mapping grows in place or moves without copying (mremap).
struct Mapped {
    size_t bytes = 0;
};
Mapped pool_bytes, offsets_bytes, lengths_bytes, marks_bytes, gc_remap_bytes, counted_bytes;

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
struct Ahead {
    size_t ready = 0;    // bytes from the start already brought in
    size_t step = 16384;
};
Ahead pool_ahead, index_ahead;   // index_ahead counts bytes of one 4-byte array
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

// Grows the four index arrays; str_cap changes only when all four grew.
void grow_index_arrays() {
    const int32_t limit = str_count < kIndexLimit - 1 ? str_count : kIndexLimit - 1;
    if (str_cap > limit) return;
    const int64_t newcap = 2 * static_cast<int64_t>(str_cap) < kIndexLimit ? 2 * static_cast<int64_t>(str_cap) : kIndexLimit;
    const size_t n = static_cast<size_t>(newcap);
    bool ok = grow_array(str_offsets, offsets_bytes, n * sizeof(uint32_t));
    ok = grow_array(str_lengths, lengths_bytes, n * sizeof(uint32_t)) && ok;
    ok = grow_array(str_marks, marks_bytes, n) && ok;
    ok = grow_array(str_gc_remap, gc_remap_bytes, n * sizeof(int32_t)) && ok;
    ok = grow_array(counted_offsets, counted_bytes, n * sizeof(uint32_t)) && ok;
    if (ok) str_cap = static_cast<int32_t>(newcap);
}

// Makes room for len more bytes and a NUL; false when the pool cannot.
bool grow_pool(int32_t len) {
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

int32_t report_failure(int32_t len) {
    std::fprintf(stderr,
                 "[STR] 풀한계(성장 상한 도달)! count=%d/%d pool=%d/%d len=%d gc_runs=%" PRId64
                 " gc_freed=%" PRId64 " streak=%d\n",
                 str_count, str_cap, str_pool_ptr, str_pool_size, len, gc_runs, gc_freed, str_fail_streak + 1);
    std::fflush(stderr);
    ++str_fail_streak;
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

void str_init() {
    if (str_pool != nullptr) return;
    const size_t cap = STR_CAP_INITIAL;
    bool ok = map_array(str_pool, pool_bytes, STR_POOL_INITIAL);
    ok = map_array(str_offsets, offsets_bytes, cap * sizeof(uint32_t)) && ok;
    ok = map_array(str_lengths, lengths_bytes, cap * sizeof(uint32_t)) && ok;
    ok = map_array(str_marks, marks_bytes, cap) && ok;
    ok = map_array(str_gc_remap, gc_remap_bytes, cap * sizeof(int32_t)) && ok;
    ok = map_array(counted_offsets, counted_bytes, cap * sizeof(uint32_t)) && ok;
    if (!ok) {
        std::fprintf(stderr, "[STR] 초기 풀 할당 실패\n");
        exit_flushed(1);
    }
    str_pool_size = STR_POOL_INITIAL;
    str_cap = STR_CAP_INITIAL;
}

namespace {

// The collector. Survivors move down in index order; strings that share one
// block of bytes (a string and those extended from it) stay sharing it, so
// after a collection the bytes in use are never more than the counted ones.
void collect() {
    if (str_pool == nullptr) return;
    ++gc_runs;
    ++str_epoch;
    const int32_t old_count = str_count;
    std::memset(str_marks, 0, static_cast<size_t>(old_count));
    const int32_t kept = str_protect_count < old_count ? str_protect_count : old_count;
    for (int32_t i = 0; i < kept; ++i) str_marks[i] = 1;

    int32_t logged = 0;
    bool log_full = reference_road;
    auto mark_root = [&](Cube* c) {
        const int32_t i = str_handle_index(cube_to_int(c), old_count);
        if (i < 0) return;
        str_marks[i] = 1;
        if (logged < kRootLogCap) root_log[logged++] = c;
        else log_full = true;
    };
    if (reference_road) each_root_cube(mark_root);
    else each_candidate_root(mark_root);
    each_dict_value([&](uint32_t& v) { mark_value(static_cast<int32_t>(v), old_count); });
    const int32_t npins = str_pin_count();
    int32_t* const* pins = str_pin_list();
    for (int32_t p = 0; p < npins; ++p) mark_value(*pins[p], old_count);

    int32_t n = 0;
    uint32_t counted = 0;
    // The block being written: its old and new offset and the bytes of it
    // moved so far (the longest survivor sharing it).
    bool open = false;
    uint32_t block_old = 0, block_new = 0, block_len = 0;
    for (int32_t i = 0; i < old_count; ++i) {
        str_gc_remap[i] = -1;
        if (!str_marks[i]) {
            ++gc_freed;
            continue;
        }
        const uint32_t len = str_lengths[i];
        const uint32_t off = str_offsets[i];
        if (open && off == block_old) {
            // A longer survivor of the same block: move the rest of its bytes.
            if (len > block_len) {
                std::memmove(str_pool + block_new + block_len, str_pool + off + block_len, len - block_len);
                block_len = len;
            }
        } else {
            const uint32_t w = open ? block_new + block_len + 1 : 0;
            if (open) str_pool[block_new + block_len] = '\0';
            if (w != off) std::memmove(str_pool + w, str_pool + off, len);
            open = true;
            block_old = off;
            block_new = w;
            block_len = len;
        }
        str_gc_remap[i] = n;
        str_offsets[n] = block_new;
        str_lengths[n] = len;
        counted_offsets[n] = counted;
        counted += len + 1;
        ++n;
    }
    if (open) str_pool[block_new + block_len] = '\0';

    if (n < old_count) {
        if (log_full) {
            each_root_cube([&](Cube* c) { rewrite_cube(c, old_count); });
        } else {
            for (int32_t k = 0; k < logged; ++k) rewrite_cube(root_log[k], old_count);
        }
        each_dict_value([&](uint32_t& v) { rewrite_dict_value(v, old_count); });
        // The same local may be pinned twice: renumber each variable once.
        for (int32_t p = 0; p < npins; ++p) {
            bool seen = false;
            for (int32_t q = 0; q < p && !seen; ++q) seen = pins[q] == pins[p];
            if (seen) continue;
            const int32_t i = str_handle_index(*pins[p], old_count);
            if (i >= 0 && str_gc_remap[i] >= 0) *pins[p] = STR_HANDLE_BASE + str_gc_remap[i];
        }
    }
    retire_detached();
    str_count = n;
    str_pool_ptr = static_cast<int32_t>(counted);
    phys_ptr = open ? static_cast<int32_t>(block_new + block_len + 1) : 0;
    if (str_protect_count > n) str_protect_count = n;
}

// memmove of n bytes; most strings are short, and a call to the library's
// memmove for a handful of bytes cost more than the copy. Every byte is read
// before any is written, so overlapping ranges copy as memmove copies them.
inline void move_bytes(char* dst, const char* src, int32_t n) {
    if (n > 16) {
        std::memmove(dst, src, static_cast<size_t>(n));
    } else if (n >= 8) {
        uint64_t lo, hi;
        std::memcpy(&lo, src, 8);
        std::memcpy(&hi, src + n - 8, 8);
        std::memcpy(dst, &lo, 8);
        std::memcpy(dst + n - 8, &hi, 8);
    } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, src, 4);
        std::memcpy(&hi, src + n - 4, 4);
        std::memcpy(dst, &lo, 4);
        std::memcpy(dst + n - 4, &hi, 4);
    } else if (n > 0) {
        const char first = src[0], middle = src[n / 2], last = src[n - 1];
        dst[0] = first;
        dst[n / 2] = middle;
        dst[n - 1] = last;
    }
}

// Makes sure the pages a new string of index `index` ending (with its NUL)
// at byte pool_end will write are in.
[[gnu::noinline]] void bring_in_slow(int32_t index, int64_t pool_end) {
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
#else
    (void)index;
    (void)pool_end;
    pool_ahead.ready = index_ahead.ready = SIZE_MAX;
#endif
}

inline void bring_in_for(int32_t index, int64_t pool_end) {
    if (static_cast<uint64_t>(pool_end) > pool_ahead.ready ||
        (static_cast<uint64_t>(index) + 1) * sizeof(uint32_t) > index_ahead.ready) [[unlikely]]
        bring_in_slow(index, pool_end);
}

// Appends a new string at the end of the bytes in use.
int32_t append_string(const char* a, int32_t na, const char* b, int32_t nb) {
    const int32_t len = na + nb;
    const int32_t index = str_count;
    bring_in_for(index, static_cast<int64_t>(phys_ptr) + len + 1);
    str_offsets[index] = static_cast<uint32_t>(phys_ptr);
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    move_bytes(str_pool + phys_ptr, a, na);
    move_bytes(str_pool + phys_ptr + na, b, nb);
    str_pool[phys_ptr + len] = '\0';
    phys_ptr += len + 1;
    str_pool_ptr += len + 1;
    str_count += 1;
    return STR_HANDLE_BASE + index;
}

}  // namespace

int32_t str_new(const char* s, int32_t len) { return str_new_joined(s, len, nullptr, 0); }

int32_t str_new_joined(const char* a, int32_t na, const char* b, int32_t nb) {
    if (na < 0 || nb < 0 || (a == nullptr && na > 0) || (b == nullptr && nb > 0)) return -1;
    if (static_cast<int64_t>(na) + nb > INT32_MAX) return -1;
    const int32_t len = na + nb;
    if (str_pool == nullptr) str_init();

    const bool fits = str_count < str_cap && static_cast<int64_t>(str_pool_ptr) + len < str_pool_size;
    // A collection or a growth may move or free the pool under a source inside it.
    std::unique_ptr<char[]> aside;
    if ((!fits || str_count > STR_MAX_LIVE - 1) && (in_pool(a) || in_pool(b) || in_detached(a) || in_detached(b)) &&
        len > 0) {
        aside.reset(new (std::nothrow) char[static_cast<size_t>(len)]);
        if (!aside) return -1;
        if (na > 0) std::memcpy(aside.get(), a, static_cast<size_t>(na));
        if (nb > 0) std::memcpy(aside.get() + na, b, static_cast<size_t>(nb));
        a = aside.get();
        na = len;
        b = nullptr;
        nb = 0;
    }
    if (!fits) {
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
    return append_string(a, na, b, nb);
}

int32_t str_new_extended(int32_t handle, const char* b, int32_t nb) {
    const int32_t i = str_handle_index(handle, str_count);
    if (i < 0) return str_new_joined("", 0, b, nb);
    const int32_t na = static_cast<int32_t>(str_lengths[i]);
    const uint32_t off = str_offsets[i];
    const int64_t len = static_cast<int64_t>(na) + nb;
    // In place only where str_new would take its fast case with nothing
    // to report: the pool has room by count and no limit is near.
    const bool in_place = !reference_road && i == str_count - 1 && nb >= 0 && (b != nullptr || nb == 0) &&
                          str_count < str_cap && str_count < kWarnCount &&
                          static_cast<int64_t>(str_pool_ptr) + len < str_pool_size &&
                          static_cast<int64_t>(off) + na + 1 == phys_ptr;
    if (!in_place) return str_new_joined(str_pool + off, na, b, nb);
    // b lies before the newest string's end or outside the pool, so it
    // never overlaps the bytes written here.
    const int32_t index = str_count;
    bring_in_for(index, static_cast<int64_t>(off) + len + 1);
    char* block = str_pool + off;
    if (nb > 0) std::memmove(block + na, b, static_cast<size_t>(nb));
    block[len] = '\0';
    str_offsets[index] = off;
    str_lengths[index] = static_cast<uint32_t>(len);
    counted_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_pool_ptr += static_cast<int32_t>(len) + 1;
    phys_ptr = static_cast<int32_t>(off + len + 1);
    str_count += 1;
    str_fail_streak = 0;
    return STR_HANDLE_BASE + index;
}

void str_gc() { collect(); }

const char* str_ptr(int32_t handle) {
    const int32_t i = str_handle_index(handle, str_count);
    if (i < 0) return "";
    char* p = str_pool + str_offsets[i];
    const uint32_t len = str_lengths[i];
    if (p[len] == '\0') [[likely]] return p;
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
        str_pool_ptr = static_cast<int32_t>(counted_offsets[last] + str_lengths[last] + 1);
        phys_ptr = static_cast<int32_t>(str_offsets[last] + str_lengths[last] + 1);
        // The last kept string may have been extended: end it again.
        str_pool[phys_ptr - 1] = '\0';
    }
    detached.clear();
    retired.clear();
}

uint32_t str_counted_offset(int32_t index) {
    return index >= 0 && index < str_count ? counted_offsets[index] : 0;
}

void str_use_reference_road(bool on) { reference_road = on; }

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
    detached.clear();
    retired.clear();
}
