/*
 * Turns monitors into text keys, finds a monitor again by key or by point, and fits note
 * rectangles to it. place_note looks its key up with monitor_find_key, then either clamps the note
 * into that monitor or centres it on the primary one, while fit_note goes by the rectangle's
 * centre and changes the size alone. monitor_list_build fills the shared g_monitor_list; the
 * lookups build their keys afresh from the monitors passed in and do not read it.
 */
#include "sticky/placement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

char g_monitor_list[2048];

std::string monitor_key(const wl::Monitor& m) {
    const char* name = m.name.size() < 64 ? m.name.c_str() : "";
    // Large enough for any key: a 63-byte name, four separators and four numbers of up to 20
    // characters make 147 bytes.
    char key[160];
    std::snprintf(key, sizeof key, "%s:%ldx%ld@%ld,%ld", name, static_cast<long>(m.geometry.w),
                  static_cast<long>(m.geometry.h), static_cast<long>(m.geometry.x), static_cast<long>(m.geometry.y));
    return key;
}

void monitor_list_build(const std::vector<wl::Monitor>& monitors) {
    g_monitor_list[0] = '\0';
    size_t len = 0;
    const size_t cap = sizeof g_monitor_list - 1;
    for (const wl::Monitor& m : monitors) {
        std::string piece = (len ? "|" : "") + monitor_key(m);
        // Once the list is full, cap - len is 0 and further keys add nothing; the key that reaches
        // the limit is cut there.
        size_t n = std::min(piece.size(), cap - len);
        std::memcpy(g_monitor_list + len, piece.data(), n);
        len += n;
        g_monitor_list[len] = '\0';
    }
}

int monitor_find_key(const std::vector<wl::Monitor>& monitors, const char* key) {
    // An empty string is found in every key, so without this test it would match the first
    // monitor.
    if (!key || !key[0]) return -1;
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitor_key(monitors[i]).find(key) != std::string::npos) return static_cast<int>(i);
    return -1;
}

int monitor_at(const std::vector<wl::Monitor>& monitors, int x, int y) {
    for (size_t i = 0; i < monitors.size(); ++i) {
        const wl::Rect& g = monitors[i].geometry;
        // The right and bottom edges are exclusive: with x 0 and w 1920, 1919 is inside and 1920
        // is not, so adjoining monitors never both claim a point.
        if (x >= g.x && y >= g.y && x - g.x < g.w && y - g.y < g.h) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// Keeps [pos, pos + size) inside [lo, lo + span), the start winning when the
// note is larger than the span.
int clamp_into(int pos, int size, int lo, int span) {
    long p = std::max<long>(pos, lo);
    // A 240 wide note at 1800 on a span of 0..1920 would end at 2040, so it moves back to 1680.
    // The outer max keeps an oversized note at lo.
    if (p + size > static_cast<long>(lo) + span) p = std::max<long>(static_cast<long>(lo) + span - size, lo);
    return static_cast<int>(p);
}

// A note larger than its monitor is made as large as the monitor; a monitor
// of no size shrinks nothing.
int shrink_to(int size, int span) { return span > 0 && size > span ? span : size; }

// A size of 240 in a span of 1920 starts 840 after lo; a size beyond the span starts at lo itself,
// not before it.
int centre_in(int size, int lo, int span) {
    long p = (static_cast<long>(span) - size) / 2;
    return static_cast<int>(lo + std::max<long>(p, 0));
}

}  // namespace

wl::Rect place_note(const std::vector<wl::Monitor>& monitors, int primary, const char* displayKey, int x, int y, int w,
                    int h) {
    wl::Rect screen{0, 0, 0, 0};
    if (primary >= 0 && primary < static_cast<int>(monitors.size())) screen = monitors[primary].geometry;
    int found = monitor_find_key(monitors, displayKey);
    if (found >= 0) {
        const wl::Rect& m = monitors[found].geometry;
        // Shrinking comes before clamping, which needs the final size to work out the last
        // position that fits.
        w = shrink_to(w, m.w);
        h = shrink_to(h, m.h);
        return {clamp_into(x, w, m.x, m.w), clamp_into(y, h, m.y, m.h), w, h};
    }
    w = shrink_to(w, screen.w);
    h = shrink_to(h, screen.h);
    return {centre_in(w, screen.x, screen.w), centre_in(h, screen.y, screen.h), w, h};
}

wl::Rect fit_note(const std::vector<wl::Monitor>& monitors, int primary, const wl::Rect& rect) {
    // The centre decides for a note lying across two monitors: x 1800 with width 400 is judged at
    // 2000.
    int m = monitor_at(monitors, rect.x + rect.w / 2, rect.y + rect.h / 2);
    if (m < 0) m = primary;
    if (m < 0 || m >= static_cast<int>(monitors.size())) return rect;
    const wl::Rect& g = monitors[m].geometry;
    return {rect.x, rect.y, shrink_to(rect.w, g.w), shrink_to(rect.h, g.h)};
}
