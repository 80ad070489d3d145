#include "gfx/damage.h"

#include <algorithm>
#include <cstring>

const std::vector<DamageRect>& DamageTracker::update(const uint32_t* pixels, int w, int h, int64_t stride) {
    rects_.clear();
    if (w <= 0 || h <= 0) return rects_;
    const size_t row_bytes = static_cast<size_t>(w) * sizeof(uint32_t);
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        shown_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(&shown_[static_cast<size_t>(y) * w], pixels + y * stride, row_bytes);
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
            bx0 = std::min(bx0, x0), bx1 = std::max(bx1, x1);
            by0 = std::min(by0, y0), by1 = std::max(by1, y1);
            bool merged = false;
            for (DamageRect& r : rects_)
                if (r.x == x0 && r.w == x1 - x0 && r.y + r.h == y0) {
                    r.h += y1 - y0;
                    merged = true;
                    break;
                }
            if (!merged) {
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
