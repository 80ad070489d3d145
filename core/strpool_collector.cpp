// The string pool's collector, conservative mark and compact: every root
// cube (strpool.h lists the roots) whose value is a handle keeps its string,
// whatever its tags; the survivors move down in index order and the roots
// that held a moved handle are renumbered.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cube.h"
#include "core/cube_inline.h"
#include "core/memory.h"
#include "core/ndict.h"
#include "core/strpool.h"
#include "core/strpool_internal.h"

using namespace strpool_detail;

namespace {

constexpr int32_t kScanLowCells = 60000;  // low cells always scanned for roots
// Root cubes holding a handle, remembered while marking so that renumbering
// visits only them; a program with more falls back to a second full scan.
constexpr int32_t kRootLogCap = 16384;
Cube* root_log[kRootLogCap];

// The cell ranges always scanned for roots: [0, low_end) and
// [high_begin, high_end). They never overlap, so a rewrite never meets the
// same cell twice.
void cell_root_ranges(int64_t* low_end, int64_t* high_begin, int64_t* high_end) {
    if (memory == nullptr) {
        *low_end = *high_begin = *high_end = 0;
        return;
    }
    const int64_t hi = MEM_MAX < MEM_CELLS ? MEM_MAX : MEM_CELLS;  // never past the mapping
    int64_t low = mem_count > kScanLowCells ? mem_count : kScanLowCells;
    if (low > hi) low = hi;
    int64_t high = heap_ptr;
    if (high < low) high = low;
    if (high > hi) high = hi;
    *low_end = low;
    *high_begin = high;
    *high_end = hi;
}

// The cells between the two ranges that the program has written
// (mem_written), as runs of whole recorded regions clipped to [lo, hi),
// ascending: f(first, end) for each run.
template <class F>
void each_written_run(int64_t lo, int64_t hi, F&& f) {
    int64_t r = lo >> MEM_REGION_SHIFT;
    while (r < MEM_REGIONS && (r << MEM_REGION_SHIFT) < hi) {
        if (!mem_written[r]) {
            ++r;
            continue;
        }
        int64_t end_r = r + 1;
        while (end_r < MEM_REGIONS && (end_r << MEM_REGION_SHIFT) < hi && mem_written[end_r]) ++end_r;
        const int64_t first = std::max(lo, r << MEM_REGION_SHIFT);
        const int64_t end = std::min(hi, end_r << MEM_REGION_SHIFT);
        if (first < end) f(first, end);
        r = end_r;
    }
}

template <class F>
void each_root_cube(F&& f) {
    int64_t low_end = 0, high_begin = 0, high_end = 0;
    cell_root_ranges(&low_end, &high_begin, &high_end);
    for (int64_t a = 0; a < low_end; ++a) f(memory + a);
    each_written_run(low_end, high_begin, [&](int64_t first, int64_t end) {
        for (int64_t a = first; a < end; ++a) f(memory + a);
    });
    for (int64_t a = high_begin; a < high_end; ++a) f(memory + a);
    gc_root_each(f);
}

// True when the 8 cubes at c are all zero bytes (value 0, never a handle).
inline bool zero_group(const Cube* c) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(c);
#if defined(__SSE2__)
    // Sixteen bytes a load: most of a collection's time goes here. The last
    // load overlaps the one before it (the group is 216 bytes).
    constexpr size_t kBytes = 8 * sizeof(Cube);
    static_assert(kBytes % 8 == 0 && kBytes > 16, "the group is read in whole 16-byte loads");
    auto load = [p](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    __m128i acc = load(0);
    for (size_t k = 16; k + 16 <= kBytes; k += 16) acc = _mm_or_si128(acc, load(k));
    acc = _mm_or_si128(acc, load(kBytes - 16));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF;
#else
    uint64_t acc = 0;
    for (size_t k = 0; k < 8 * sizeof(Cube); k += sizeof(uint64_t)) {
        uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        acc |= w;
    }
    return acc == 0;
#endif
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
        (void)*probe;  // now in, whatever it was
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
    // The first group of 8 cells at or after cell a (a = lo + 8m, groups
    // counted from lo, as load was given) that lies on a page in use; hi
    // when none before it does. A group passed over lies on unused pages
    // alone. Runs of unused pages are passed over whole: a run's first
    // collection met tens of thousands of groups there, a division each.
    int64_t next_in_use(int64_t lo, int64_t a, int64_t hi) const {
        const uintptr_t base = reinterpret_cast<uintptr_t>(memory + lo);
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory + a);
        size_t k = start / page_ - first_;
        if (k >= flags_.size() || (flags_[k] & kInUse) != 0) return a;
        while (k < flags_.size() && (flags_[k] & kInUse) == 0) ++k;
        if (k >= flags_.size()) return hi;
        // The group holding the in-use page's first byte; an earlier one
        // ending on that page is the one a began, or one after it.
        constexpr uintptr_t kGroupBytes = 8 * sizeof(Cube);
        const uintptr_t first_byte = (first_ + k) * page_;
        const int64_t g = lo + 8 * static_cast<int64_t>((first_byte - base) / kGroupBytes);
        return g > a ? g : a;
    }

    // The byte after the page holding p: groups starting before it lie on
    // the same page as p.
    uintptr_t page_end(const Cube* p) const {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return (at / page_ + 1) * page_;
    }

private:
    static constexpr uint64_t kInUse = uint64_t{7} << 61;  // present, swapped, file or shared
    uintptr_t page_ = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 0);
    uintptr_t first_ = 0;
    std::vector<uint64_t> flags_;
};
PagesInUse pages_in_use;

// Cells [lo, hi): most cells of a program are untouched zeros, so groups of
// 8 zero cubes are passed over without reading their values, and groups on
// pages never given memory without reading them at all.
template <class F>
void each_nonzero_cell(int64_t lo, int64_t hi, F&& f) {
    const bool known = pages_in_use.load(lo, hi);
    const int64_t groups_end = lo + (hi - lo) / 8 * 8;
    int64_t a = lo;
    // Groups starting on the page of the last group found on a page in use
    // are on it too: the pages are asked for once a page, not once a group
    // (a division each).
    uintptr_t same_page_until = 0;
    while (a < groups_end) {
        if (known && reinterpret_cast<uintptr_t>(memory + a) >= same_page_until) {
            a = pages_in_use.next_in_use(lo, a, groups_end);
            if (a >= groups_end) break;
            same_page_until = pages_in_use.page_end(memory + a);
        }
        if (!zero_group(memory + a))
            for (int k = 0; k < 8; ++k) f(memory + a + k);
        a += 8;
    }
    for (a = groups_end; a < hi; ++a) f(memory + a);
}

// The roots of each_root_cube that may hold a handle, in the same order.
template <class F>
void each_candidate_root(F&& f) {
    int64_t low_end = 0, high_begin = 0, high_end = 0;
    cell_root_ranges(&low_end, &high_begin, &high_end);
    each_nonzero_cell(0, low_end, f);
    each_written_run(low_end, high_begin, [&](int64_t first, int64_t end) { each_nonzero_cell(first, end, f); });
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
    const int32_t i = str_handle_index(cube_inline::cube_to_int(c), old_count);
    if (i < 0) return;
    const int32_t n = str_gc_remap[i];
    if (n >= 0 && n != i) int_to_cube(c, STR_HANDLE_BASE + n);
}

// Dictionary values that hold handles are roots too: a loaded pipe-separated
// file keeps its value strings nowhere else.
template <class F>
void each_dict_value(F&& f) {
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

}  // namespace

// The collector. Survivors move down in index order; strings that share one
// block of bytes (a string and those extended from it) stay sharing it, so
// after a collection the bytes in use are never more than the counted ones.
void strpool_detail::collect() {
    if (str_pool == nullptr) return;
    ++gc_runs;
    ++str_epoch;
    const int32_t old_count = str_count;
    bring_in_collector(old_count);
    std::memset(str_marks, 0, static_cast<size_t>(old_count));
    const int32_t kept = str_protect_count < old_count ? str_protect_count : old_count;
    for (int32_t i = 0; i < kept; ++i) str_marks[i] = 1;

    int32_t logged = 0;
    bool log_full = reference_road;
    // Every cell of the roots that is not zero comes through here, so the
    // value is read by the inline form.
    auto mark_root = [&](Cube* c) {
        const int32_t i = str_handle_index(cube_inline::cube_to_int(c), old_count);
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
    // Survivors move down in place, in index order, unless one of them reads
    // its bytes inside a longer string's, not at its start: it has to have
    // its own bytes again, where the longer string's still lie. Then the survivors
    // are laid out in a copy and the copy written back: the bytes in use
    // never pass the counted ones, so the pool holds them.
    bool moved_suffix = false;
    for (int32_t i = first_moved; i < old_count && !moved_suffix; ++i)
        moved_suffix = str_marks[i] != 0 && (counted_offsets[i] & kMovedIntoLonger) != 0;
    std::unique_ptr<char[]> laid_out;
    if (moved_suffix) {
        laid_out.reset(new (std::nothrow) char[static_cast<size_t>(str_pool_ptr) + 1]);
        if (!laid_out) {
            std::fprintf(stderr, "[STR] GC 작업 메모리 할당 실패\n");
            std::fflush(stderr);
            std::exit(1);
        }
    }
    char* const dst = moved_suffix ? laid_out.get() : str_pool;
    // Most strings die: every remap entry starts as -1 in one pass, and the
    // marks are read eight at a time to reach the survivors in order.
    if (old_count > 0) std::memset(str_gc_remap, 0xFF, sizeof(int32_t) * static_cast<size_t>(old_count));
    auto keep = [&](int32_t i) {
        const uint32_t len = str_lengths[i];
        const uint32_t off = str_offsets[i];
        if (open && off == block_old) {
            // A longer survivor of the same block: move the rest of its bytes.
            if (len > block_len) {
                std::memmove(dst + block_new + block_len, str_pool + off + block_len, len - block_len);
                block_len = len;
            }
        } else {
            const uint32_t w = open ? block_new + block_len + 1 : 0;
            if (open) dst[block_new + block_len] = '\0';
            if (w != off || dst != str_pool) std::memmove(dst + w, str_pool + off, len);
            open = true;
            block_old = off;
            block_new = w;
            block_len = len;
        }
        str_gc_remap[i] = n;
        str_offsets[n] = block_new;
        str_lengths[n] = len;
        str_one_byte[n] = str_one_byte[i];
        counted_offsets[n] = counted;
        counted += len + 1;
        ++n;
    };
    int32_t at = 0;
    for (; at + 8 <= old_count; at += 8) {
        uint64_t marks;
        std::memcpy(&marks, str_marks + at, 8);
        for (; marks != 0; marks &= marks - 1) {
            // A mark is 1: its byte holds one bit, the lowest left.
            keep(at + (__builtin_ctzll(marks) >> 3));
        }
    }
    for (; at < old_count; ++at)
        if (str_marks[at]) keep(at);
    gc_freed += old_count - n;
    if (open) dst[block_new + block_len] = '\0';
    if (moved_suffix && open) std::memcpy(str_pool, dst, block_new + block_len + 1);
    first_moved = INT32_MAX;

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
