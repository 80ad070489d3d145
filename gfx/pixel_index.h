// Internal: pixel addressing shared by the primitives. Index math is 64-bit so
// a huge fb_width or coordinate can never wrap into the array.
#pragma once
#include <cstdint>

#include "gfx/framebuffer.h"

namespace gfx_detail {

// Linear index of (x, y), or -1 when the pixel lies outside the picture or
// past the end of fb_rgb.
inline int64_t pixel_index(int64_t x, int64_t y) {
    const int64_t w = fb_width, h = fb_height;
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    const int64_t i = w * y + x;  // w < 2^31 and y < 2^31: no overflow
    return i < FB_CAPACITY ? i : -1;
}

// Rows that can hold a pixel of the array: min(fb_height, ceil(capacity / fb_width)).
inline int64_t usable_rows() {
    const int64_t w = fb_width, h = fb_height;
    if (w <= 0 || h <= 0) return 0;
    const int64_t rows = (FB_CAPACITY + w - 1) / w;
    return h < rows ? h : rows;
}

// Columns that can hold a pixel of the array: min(fb_width, capacity).
inline int64_t usable_cols() {
    const int64_t w = fb_width;
    if (w <= 0) return 0;
    return w < FB_CAPACITY ? w : FB_CAPACITY;
}

void blend_at(int64_t x, int64_t y, uint32_t rgb, int alpha);
void fill_rect64(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t rgb);

}  // namespace gfx_detail
