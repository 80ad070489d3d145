// The string pool and its conservative mark-and-compact collector.
#include "core/strpool.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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

namespace {

constexpr int32_t kPoolLimit = 1073741824;     // the pool never grows past 1 GiB
constexpr int32_t kIndexLimit = 67108864;
constexpr int32_t kScanLowCells = 60000;       // low cells always scanned for roots
constexpr int32_t kWarnCount = 432000;
constexpr int32_t kLiveAfterGcLimit = 475903;
constexpr int32_t kFailStreakExit = 50;

// Index of the handle held by v among the first `count` strings, or -1.
inline int32_t handle_index(int32_t v, int32_t count) {
    const int64_t i = static_cast<int64_t>(v) - STR_HANDLE_BASE;
    return i >= 0 && i < count ? static_cast<int32_t>(i) : -1;
}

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

void mark_value(int32_t v, int32_t count) {
    const int32_t i = handle_index(v, count);
    if (i >= 0) str_marks[i] = 1;
}

// Renumbers a root. Floats only look like handles by accident of their trits,
// so they keep the string alive but are never rewritten.
void rewrite_cube(Cube* c, int32_t old_count) {
    if (c->type == 2 || c->layer == -1) return;
    const int32_t i = handle_index(cube_to_int(c), old_count);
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
    const int32_t i = handle_index(static_cast<int32_t>(value), old_count);
    if (i < 0) return;
    const int32_t n = str_gc_remap[i];
    if (n >= 0 && n != i) value = static_cast<uint32_t>(STR_HANDLE_BASE + n);
}

[[noreturn]] void exit_flushed(int code) {
    std::fflush(stderr);
    std::exit(code);
}

// Grows the four index arrays; str_cap changes only when all four grew.
void grow_index_arrays() {
    const int32_t limit = str_count < kIndexLimit - 1 ? str_count : kIndexLimit - 1;
    if (str_cap > limit) return;
    const int64_t newcap = 2 * static_cast<int64_t>(str_cap) < kIndexLimit ? 2 * static_cast<int64_t>(str_cap) : kIndexLimit;
    const size_t n = static_cast<size_t>(newcap);
    bool ok = true;
    if (void* p = std::realloc(str_offsets, n * sizeof(uint32_t))) str_offsets = static_cast<uint32_t*>(p); else ok = false;
    if (void* p = std::realloc(str_lengths, n * sizeof(uint32_t))) str_lengths = static_cast<uint32_t*>(p); else ok = false;
    if (void* p = std::realloc(str_marks, n)) str_marks = static_cast<uint8_t*>(p); else ok = false;
    if (void* p = std::realloc(str_gc_remap, n * sizeof(int32_t))) str_gc_remap = static_cast<int32_t*>(p); else ok = false;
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
    void* p = std::realloc(str_pool, static_cast<size_t>(size));
    if (p == nullptr) return false;
    str_pool = static_cast<char*>(p);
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
    str_pool = static_cast<char*>(std::malloc(STR_POOL_INITIAL));
    str_offsets = static_cast<uint32_t*>(std::malloc(cap * sizeof(uint32_t)));
    str_lengths = static_cast<uint32_t*>(std::malloc(cap * sizeof(uint32_t)));
    str_marks = static_cast<uint8_t*>(std::malloc(cap));
    str_gc_remap = static_cast<int32_t*>(std::malloc(cap * sizeof(int32_t)));
    if (!str_pool || !str_offsets || !str_lengths || !str_marks || !str_gc_remap) {
        std::fprintf(stderr, "[STR] 초기 풀 할당 실패\n");
        exit_flushed(1);
    }
    str_pool_size = STR_POOL_INITIAL;
    str_cap = STR_CAP_INITIAL;
}

int32_t str_new(const char* s, int32_t len) { return str_new_joined(s, len, nullptr, 0); }

int32_t str_new_joined(const char* a, int32_t na, const char* b, int32_t nb) {
    if (na < 0 || nb < 0 || (a == nullptr && na > 0) || (b == nullptr && nb > 0)) return -1;
    if (static_cast<int64_t>(na) + nb > INT32_MAX) return -1;
    const int32_t len = na + nb;
    if (str_pool == nullptr) str_init();

    const bool fits = str_count < str_cap && static_cast<int64_t>(str_pool_ptr) + len < str_pool_size;
    // A collection or a growth may move or free the pool under a source inside it.
    std::unique_ptr<char[]> aside;
    if ((!fits || str_count > STR_MAX_LIVE - 1) && (in_pool(a) || in_pool(b)) && len > 0) {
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
        str_gc();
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
        str_gc();
        if (str_count > kLiveAfterGcLimit) {
            std::fprintf(stderr, "[VM] 문자열 핸들 상한(%d) 초과 — GC 후에도 %d 생존, 풀 누수 의심\n", STR_MAX_LIVE,
                         str_count);
            exit_flushed(43);
        }
    }

    const int32_t index = str_count;
    str_offsets[index] = static_cast<uint32_t>(str_pool_ptr);
    str_lengths[index] = static_cast<uint32_t>(len);
    if (na > 0) std::memmove(str_pool + str_pool_ptr, a, static_cast<size_t>(na));
    if (nb > 0) std::memmove(str_pool + str_pool_ptr + na, b, static_cast<size_t>(nb));
    str_pool[str_pool_ptr + len] = '\0';
    str_pool_ptr += len + 1;
    str_count += 1;
    return STR_HANDLE_BASE + index;
}

void str_gc() {
    if (str_pool == nullptr) return;
    ++gc_runs;
    const int32_t old_count = str_count;
    std::memset(str_marks, 0, static_cast<size_t>(old_count));
    const int32_t kept = str_protect_count < old_count ? str_protect_count : old_count;
    for (int32_t i = 0; i < kept; ++i) str_marks[i] = 1;

    each_root_cube([&](Cube* c) { mark_value(cube_to_int(c), old_count); });
    each_dict_value([&](uint32_t& v) { mark_value(static_cast<int32_t>(v), old_count); });
    const int32_t npins = str_pin_count();
    int32_t* const* pins = str_pin_list();
    for (int32_t p = 0; p < npins; ++p) mark_value(*pins[p], old_count);

    int32_t n = 0;
    uint32_t w = 0;
    for (int32_t i = 0; i < old_count; ++i) {
        str_gc_remap[i] = -1;
        if (!str_marks[i]) {
            ++gc_freed;
            continue;
        }
        const uint32_t len = str_lengths[i];
        if (n != i) std::memmove(str_pool + w, str_pool + str_offsets[i], static_cast<size_t>(len) + 1);
        str_gc_remap[i] = n;
        str_offsets[n] = w;
        str_lengths[n] = len;
        w += len + 1;
        ++n;
    }

    if (n < old_count) {
        each_root_cube([&](Cube* c) { rewrite_cube(c, old_count); });
        each_dict_value([&](uint32_t& v) { rewrite_dict_value(v, old_count); });
        // The same local may be pinned twice: renumber each variable once.
        for (int32_t p = 0; p < npins; ++p) {
            bool seen = false;
            for (int32_t q = 0; q < p && !seen; ++q) seen = pins[q] == pins[p];
            if (seen) continue;
            const int32_t i = handle_index(*pins[p], old_count);
            if (i >= 0 && str_gc_remap[i] >= 0) *pins[p] = STR_HANDLE_BASE + str_gc_remap[i];
        }
    }
    str_count = n;
    str_pool_ptr = static_cast<int32_t>(w);
    if (str_protect_count > n) str_protect_count = n;
}

const char* str_ptr(int32_t handle) {
    const int32_t i = handle_index(handle, str_count);
    return i < 0 ? "" : str_pool + str_offsets[i];
}

int32_t str_len(int32_t handle) {
    const int32_t i = handle_index(handle, str_count);
    return i < 0 ? 0 : static_cast<int32_t>(str_lengths[i]);
}

void str_to_cstr(int32_t handle, char* buf, int32_t size) {
    if (buf == nullptr || size < 1) return;
    const int32_t len = str_len(handle);
    const int32_t n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memcpy(buf, str_ptr(handle), static_cast<size_t>(n));
    buf[n] = '\0';
}

void str_reset_for_tests() {
    str_count = 0;
    str_pool_ptr = 0;
    str_protect_count = 0;
    str_fail_streak = 0;
    gc_runs = 0;
    gc_freed = 0;
    str_warn90_fired = false;
}
