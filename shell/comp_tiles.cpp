// The dirty-tile grid (it decides whether a frame is drawn, and what of it) and
// the tiling of visible windows between the menu bar and the dock.
#include "shell/comp_state.h"

namespace {
int usable_cols(const CompState* s) { return s->screen_w <= 1631 ? s->screen_w / 32 : 50; }
int usable_rows(const CompState* s) { return s->screen_h <= 991 ? s->screen_h / 32 : 30; }
}  // namespace

void dirty_mark_rect(CompState* s, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int cols = usable_cols(s), rows = usable_rows(s);
    // 64-bit ends: a huge rectangle must not wrap around.
    const int c0 = x < -31 ? 0 : x / 32;
    const int r0 = y < -31 ? 0 : y / 32;
    const long long r1l = (static_cast<long long>(y) + h + 31) / 32;
    const long long c1l = (static_cast<long long>(x) + w + 31) / 32;
    const int r1 = static_cast<int>(r1l < rows ? r1l : rows);
    const int c1 = static_cast<int>(c1l < cols ? c1l : cols);
    if (r0 >= r1 || c0 >= c1) return;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) s->dirty[r][c] = 1;
}

void comp_tile_windows(CompState* s) {
    int n = 0;
    for (int i = 0; i < s->window_count; ++i)
        if (s->windows[i].visible) ++n;
    if (n == 0) return;
    int cols, rows;
    if (n == 1) cols = 1, rows = 1;
    else if (n == 2) cols = 2, rows = 1;
    else if (n <= 4) cols = 2, rows = 2;
    else cols = 3, rows = 2;
    const int cw = s->screen_w / cols;
    const int ch = (s->screen_h - 89) / rows;
    int k = 0;
    for (int i = 0; i < s->window_count && k < n; ++i) {
        CompWindow& w = s->windows[i];
        if (!w.visible) continue;
        w.maximized = 0;
        w.x = static_cast<float>((k % cols) * cw);
        w.y = static_cast<float>((k / cols) * ch + 29);
        w.w = static_cast<float>(cw);
        w.h = static_cast<float>(ch);
        ++k;
    }
}
