// The second look at a cell store: memory brought in ahead of writes made in
// order, and the watched range. See store_window.h.
#include "core/store_window.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>

#include "core/memory.h"

QuietWindow quiet_stores[kQuietWindows];

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come in as used
#endif

// Memory is brought in a stretch at a time, a stretch being what one large
// page of the processor maps. A fresh page costs a fault of microseconds on
// a virtual machine, and a loop striding through megabytes of cells spends
// most of its time missing the translation buffer: a stretch brought in as
// one large page costs neither. But a stretch is only brought in when the
// program has already written most pages of the stretch before it, so a
// program storing far apart never gets more memory than it writes (a large
// page for every scattered store would take hundreds of megabytes), and a
// program writing in order, upward or downward, gets at most one stretch it
// did not need.
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kStretch = uintptr_t{2} << 20;
constexpr int kPagesPerStretch = static_cast<int>(kStretch / kPage);
constexpr int kDensePages = kPagesPerStretch * 3 / 4;
constexpr uintptr_t kMemoryBytes = static_cast<uintptr_t>(MEM_CELLS) * sizeof(Cube);
constexpr size_t kStretches = kMemoryBytes / kStretch + 2;

enum : uint8_t { UNSEEN = 0, BROUGHT_IN = 1, DENSE = 2 };

// The pages written so far of a stretch not yet dense. Each stretch keeps
// its own: a program storing into two stretches by turns (a heap's rows,
// the two ends of a table) would otherwise count one afresh at every turn,
// and each count would cost the walk over all its pages.
struct PageCount {
    uint64_t pages[kPagesPerStretch / 64] = {};  // a bit per page written
    uint16_t written = 0;

    bool test(size_t page) const { return (pages[page / 64] >> (page % 64)) & 1; }
    void set(size_t page) { pages[page / 64] |= uint64_t{1} << (page % 64); }
    // The run of pages written around `page` (written itself): [*first, *end).
    void run_around(size_t page, size_t* first, size_t* end) const {
        size_t lo = page;
        while (lo > 0) {
            // The bits from page lo - 1 downward, at the top of the word.
            const size_t below = lo - 1;
            const size_t ones = static_cast<size_t>(std::countl_one(pages[below / 64] << (63 - below % 64)));
            lo -= ones;
            if (ones <= below % 64) break;
        }
        size_t hi = page + 1;
        while (hi < static_cast<size_t>(kPagesPerStretch)) {
            // The bits from page hi upward, at the bottom of the word.
            const size_t bit = hi % 64;
            const size_t ones = static_cast<size_t>(std::countr_one(pages[hi / 64] >> bit));
            hi += ones;
            if (ones < 64 - bit) break;
        }
        *first = lo;
        *end = hi;
    }
};

struct Learnt {
    const Cube* base = nullptr;   // the cell memory this was learnt of
    uint8_t stretch[kStretches];  // by stretch, counted from base's
    PageCount counts[kStretches];
    bool bring_in = true;  // false once the kernel refused
};
Learnt learnt;

int64_t watch_first = 1, watch_last = 0;
void (*watch_seen)(int64_t) = nullptr;

void forget_memory(const Cube* base) {
    learnt.base = base;
    std::memset(learnt.stretch, UNSEEN, sizeof learnt.stretch);
    for (PageCount& c : learnt.counts) c = PageCount{};
}

// The bytes of the cells in use: another mapping may stand in for the cell
// memory for a while (smaller, and with other mappings after it).
uintptr_t bytes_in_use() { return static_cast<uintptr_t>(MEM_MAX > 0 ? MEM_MAX : 0) * sizeof(Cube); }

// One stretch, wholly inside the cells in use, as one large page where the
// kernel has them.
void bring_in(uintptr_t lo) {
    const uintptr_t mem_lo = reinterpret_cast<uintptr_t>(memory);
    if (!learnt.bring_in || lo < mem_lo || lo + kStretch > mem_lo + bytes_in_use()) return;
    void* p = reinterpret_cast<void*>(lo);
    madvise(p, kStretch, MADV_HUGEPAGE);  // a hint: without it the pages come in small
    if (madvise(p, kStretch, MADV_POPULATE_WRITE) != 0) learnt.bring_in = false;
}

void close_windows() {
    for (QuietWindow& w : quiet_stores) w = QuietWindow{};
}

}  // namespace

void cell_store_seen(Cube* cell) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(cell);
    for (int w = 2; w < kQuietWindows; ++w)
        if (a - quiet_stores[w].lo < quiet_stores[w].span) {
            // The third window stays: three places stored to by turns (a
            // loop's variables and two arrays) would each be moved up in
            // turn and each miss the two looked at first. A window further
            // back is moved to the front, where the next store there needs
            // no call: a loop storing to one array over and over, then to
            // another.
            if (w == 2) return;
            const QuietWindow found = quiet_stores[w];
            for (int k = w; k > 0; --k) quiet_stores[k] = quiet_stores[k - 1];
            quiet_stores[0] = found;
            return;
        }
    const uintptr_t mem_lo = reinterpret_cast<uintptr_t>(memory);
    if (memory == nullptr || a < mem_lo || a - mem_lo >= bytes_in_use()) return;  // the scratch cell
    const int64_t at = static_cast<int64_t>((a - mem_lo) / sizeof(Cube));
    mem_note_written(at);
    if (at >= watch_first && at <= watch_last) {
        watch_seen(at);
        return;  // a watched cell stays out of the windows
    }
    if (learnt.base != memory) forget_memory(memory);

    const uintptr_t stretch_lo = a & ~(kStretch - 1);
    const size_t k = (stretch_lo - (mem_lo & ~(kStretch - 1))) / kStretch;
    if (k >= kStretches) return;
    uintptr_t lo = stretch_lo, hi = stretch_lo + kStretch;
    if (learnt.stretch[k] != DENSE) {
        // Upward or downward: a loop counting down writes from the top.
        const bool next_to_dense =
            (k > 0 && learnt.stretch[k - 1] == DENSE) || (k + 1 < kStretches && learnt.stretch[k + 1] == DENSE);
        if (learnt.stretch[k] == UNSEEN && next_to_dense) {
            bring_in(stretch_lo);
            learnt.stretch[k] = BROUGHT_IN;
        }
        const size_t page = (a - stretch_lo) / kPage;
        PageCount& count = learnt.counts[k];
        if (!count.test(page)) {
            count.set(page);
            ++count.written;
        }
        if (count.written >= kDensePages) {
            learnt.stretch[k] = DENSE;
            count = PageCount{};
        } else {
            // Pages still being counted: the window is the run of pages
            // already counted around this one. A table filled in order
            // (a heap growing at its end) is one window then, not a page
            // each, which several such tables would take turns pushing out.
            size_t first = 0, end = 0;
            count.run_around(page, &first, &end);
            lo = stretch_lo + first * kPage;
            hi = stretch_lo + end * kPage;
        }
    }
    // Never over the watched cells.
    if (watch_first <= watch_last) {
        const uintptr_t w_lo = reinterpret_cast<uintptr_t>(memory + watch_first);
        const uintptr_t w_hi = reinterpret_cast<uintptr_t>(memory + watch_last + 1);
        if (a < w_lo && hi > w_lo) hi = w_lo;
        if (a >= w_hi && lo < w_hi) lo = w_hi;
    }
    // A store in a window is not looked at again: the record of cells
    // written takes the whole window now.
    const uintptr_t first_byte = lo > mem_lo ? lo - mem_lo : 0;
    mem_note_written_range(static_cast<int64_t>(first_byte / sizeof(Cube)),
                           static_cast<int64_t>((hi - mem_lo + sizeof(Cube) - 1) / sizeof(Cube)));
    for (int w = kQuietWindows - 1; w > 0; --w) quiet_stores[w] = quiet_stores[w - 1];
    quiet_stores[0] = QuietWindow{lo, hi - lo};
}

void cell_watch(int64_t first, int64_t last, void (*seen)(int64_t at)) {
    watch_first = first;
    watch_last = seen != nullptr ? last : first - 1;
    watch_seen = seen;
    close_windows();
}

void store_window_reset() {
    forget_memory(nullptr);
    close_windows();
}
