/*
 * Finds which tiles of a picture differ from a stored copy of the last one and joins them into a
 * short list of rectangles. Both updates end in compare(), which refreshes the copy while it
 * compares, so a change is reported once and then counts as shown. The list returned is a member
 * that the next update overwrites. Apart from the tracker, each thread gathers declared rectangles
 * in a fixed array until damage_take_declared() hands them over and empties it.
 */
#include "gfx/damage.h"

#include <algorithm>
#include <cstring>

const std::vector<DamageRect>& DamageTracker::update(const uint32_t* pixels, int w, int h, int64_t stride) {
    return compare(pixels, w, h, stride, nullptr);
}

const std::vector<DamageRect>& DamageTracker::update_within(const uint32_t* pixels, int w, int h, int64_t stride,
                                                            const DamageRect* areas, int n) {
    if (w <= 0 || h <= 0) return compare(pixels, w, h, stride, nullptr);
    const int cols = (w + TILE - 1) / TILE, rows = (h + TILE - 1) / TILE;
    look_.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0);
    for (int i = 0; i < n; ++i) {
        const DamageRect& a = areas[i];
        const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
        const int x1 = static_cast<int>(std::min<int64_t>(int64_t{a.x} + a.w, w));
        const int y1 = static_cast<int>(std::min<int64_t>(int64_t{a.y} + a.h, h));
        if (x0 >= x1 || y0 >= y1) continue;
        // The far edges are exclusive, hence the - 1: an area with x 30 and w 2 ends at 32 and
        // marks column 0 alone, while w 3 marks columns 0 and 1.
        for (int ty = y0 / TILE; ty <= (y1 - 1) / TILE; ++ty)
            for (int tx = x0 / TILE; tx <= (x1 - 1) / TILE; ++tx) look_[static_cast<size_t>(ty) * cols + tx] = 1;
    }
    return compare(pixels, w, h, stride, look_.data());
}

const std::vector<DamageRect>& DamageTracker::compare(const uint32_t* pixels, int w, int h, int64_t stride,
                                                      const uint8_t* look) {
    rects_.clear();
    if (w <= 0 || h <= 0) return rects_;
    const size_t row_bytes = static_cast<size_t>(w) * sizeof(uint32_t);
    // With no copy of this size there is nothing to compare against, so the flags in look are
    // ignored and the whole picture is copied. forget() leads here too, as its zero size can't
    // equal a positive one.
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        shown_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) std::memcpy(&shown_[static_cast<size_t>(y) * w], pixels + y * stride, row_bytes);
        rects_.push_back({0, 0, w, h});
        return rects_;
    }

    const int cols = (w + TILE - 1) / TILE;
    row_tiles_.assign(static_cast<size_t>(cols), 0);
    bool overflow = false;
    int bx0 = w, by0 = h, bx1 = 0, by1 = 0;  // bounding box, for the overflow case
    for (int ty = 0; ty * TILE < h; ++ty) {
        const int y0 = ty * TILE, y1 = std::min(h, y0 + TILE);
        for (int tx = 0; tx < cols; ++tx) {
            if (look && !look[static_cast<size_t>(ty) * cols + tx]) {
                // The flags are reused from band to band, so a skipped tile must be cleared or a
                // change from the band above would show up here.
                row_tiles_[static_cast<size_t>(tx)] = 0;
                continue;
            }
            const int x0 = tx * TILE, n = std::min(w, x0 + TILE) - x0;
            const size_t bytes = static_cast<size_t>(n) * sizeof(uint32_t);
            bool changed = false;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* src = pixels + y * stride + x0;
                uint32_t* dst = &shown_[static_cast<size_t>(y) * w + x0];
                if (changed || std::memcmp(src, dst, bytes) != 0) {
                    changed = true;
                    std::memcpy(dst, src, bytes);
                }
            }
            // A change in an earlier row of the tile was copied from there on;
            // the rows above it were equal already.
            row_tiles_[static_cast<size_t>(tx)] = changed ? 1 : 0;
        }
        // Runs of changed tiles in this band; a run with the same span as one
        // ending in the band above grows that rectangle downwards.
        for (int tx = 0; tx < cols;) {
            if (!row_tiles_[static_cast<size_t>(tx)]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols && row_tiles_[static_cast<size_t>(end)]) ++end;
            const int x0 = tx * TILE, x1 = std::min(w, end * TILE);
            // The box takes in each run, stored or not, so it is complete if the list overflows
            // later.
            bx0 = std::min(bx0, x0), bx1 = std::max(bx1, x1);
            by0 = std::min(by0, y0), by1 = std::max(by1, y1);
            bool merged = false;
            // A rectangle already grown in this band ends at y1 and can't match again. Columns 1
            // and 2 changed in the first two bands give {32, 0, 64, 32}, then {32, 0, 64, 64}.
            for (DamageRect& r : rects_)
                if (r.x == x0 && r.w == x1 - x0 && r.y + r.h == y0) {
                    r.h += y1 - y0;
                    merged = true;
                    break;
                }
            if (!merged) {
                // A full list doesn't stop the scan: the remaining tiles still have to be copied
                // and counted into the box.
                if (static_cast<int>(rects_.size()) < MAX_RECTS) rects_.push_back({x0, y0, x1 - x0, y1 - y0});
                else overflow = true;
            }
            tx = end;
        }
    }
    if (overflow) {
        rects_.clear();
        rects_.push_back({bx0, by0, bx1 - bx0, by1 - by0});
    }
    return rects_;
}

namespace {
// Per thread: the window paints on the thread that drew (the desktop's tick
// runs as the window's frame hook), and windows of other threads keep apart.
thread_local DamageRect g_declared[DamageTracker::MAX_RECTS];
thread_local int g_declared_count;
// While set, entry 0 is the bounding box and the count stays 1.
thread_local bool g_declared_overflow;
}  // namespace

void damage_declare(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    if (!g_declared_overflow && g_declared_count < DamageTracker::MAX_RECTS) {
        g_declared[g_declared_count++] = {x, y, w, h};
        return;
    }
    // Too many: one box around them all.
    DamageRect& b = g_declared[0];
    if (!g_declared_overflow) {
        for (int i = 1; i < g_declared_count; ++i) {
            const DamageRect& r = g_declared[i];
            const int x1 = std::max(b.x + b.w, r.x + r.w), y1 = std::max(b.y + b.h, r.y + r.h);
            b.x = std::min(b.x, r.x), b.y = std::min(b.y, r.y);
            b.w = x1 - b.x, b.h = y1 - b.y;
        }
        g_declared_count = 1;
        g_declared_overflow = true;
    }
    // The far edges come first, as they need b.x and b.y before these move: {10, 10, 20, 20}
    // joined with {0, 0, 5, 5} has its edges at 30 and becomes {0, 0, 30, 30}.
    const int x1 = std::max(b.x + b.w, x + w), y1 = std::max(b.y + b.h, y + h);
    b.x = std::min(b.x, x), b.y = std::min(b.y, y);
    b.w = x1 - b.x, b.h = y1 - b.y;
}

int damage_take_declared(DamageRect* out) {
    const int n = g_declared_count;
    std::copy(g_declared, g_declared + n, out);
    g_declared_count = 0;
    // Left set, it would merge the next declaration into entry 0, a rectangle already handed over.
    g_declared_overflow = false;
    return n;
}
