// Cell stores that need a second look. The run loop stores into cells after
// a test or two: a cube starting inside one of the two newest quiet windows
// needs nothing more (two, as a loop commonly stores both to its variables
// and to an array far from them). Any other store goes through
// cell_store_seen(), which looks at the older windows before anything else
// (a loop storing to several places apart: its variables and rows of
// arrays, a table spread over a few stretches) and moves the one it finds
// to the front, and otherwise
//  - brings memory in ahead of a program that writes its cells in order (a
//    page fault per page of 27-byte cells is most of such a loop's time), and
//  - tells the watcher of a range of cells (the map index, which keeps a copy
//    of its maps' key cells) that one of them is about to change.
// A window is only ever a part of one 2 MiB stretch, outside the watched
// range, so a program storing far apart keeps taking the second look.
#pragma once
#include <cstdint>

#include "core/core_state.h"

struct QuietWindow {
    uintptr_t lo = 0;    // address of the first cube that needs no look
    uintptr_t span = 0;  // bytes of cube starts after lo that need none
};
inline constexpr int kQuietWindows = 8;
extern QuietWindow quiet_stores[kQuietWindows];  // the newest first

// Out of line: a store to cell `cell` outside the two newest windows is
// about to be made.
void cell_store_seen(Cube* cell);

[[gnu::always_inline]] inline void cell_store_ahead(Cube* cell) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(cell);
    if (a - quiet_stores[0].lo >= quiet_stores[0].span) [[unlikely]]
        if (a - quiet_stores[1].lo >= quiet_stores[1].span) cell_store_seen(cell);
}

// Cells first..last of `memory` are watched (none when first > last): a store
// through cell_store_ahead to one of them calls seen(address) before it is
// made. One watcher; setting it again replaces the range.
void cell_watch(int64_t first, int64_t last, void (*seen)(int64_t at));

// Forgets what was learnt of the cell memory (after its pages were handed
// back) and closes the windows. The watch stays.
void store_window_reset();
