// Internal: pixel addressing shared by the primitives. Index math is 64-bit so
// a huge fb_width or coordinate can never wrap into the array.
#pragma once
#include <cstdint>

#include "gfx/framebuffer.h"

namespace gfx_detail {

// The drawing thread's clip rectangle [x0, x1) x [y0, y1) (see fb_set_clip);
// the whole plane when none is set.
struct ClipBox {
    int64_t x0, y0, x1, y1;
};
extern thread_local ClipBox clip;

// Linear index of (x, y), or -1 when the pixel lies outside the picture, the
// clip rectangle or past the end of fb_rgb.
inline int64_t pixel_index(int64_t x, int64_t y) {
    const int64_t w = fb_width, h = fb_height;
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    if (x < clip.x0 || y < clip.y0 || x >= clip.x1 || y >= clip.y1) return -1;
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

// (d * (255 - a) + s * a) / 255 per channel, truncating; the top byte comes
// out 0. Red and blue share one 32-bit word (16 bits each, no carries: every
// sum stays below 65281), and v / 255 == (v + 1 + (v >> 8)) >> 8 holds exactly
// for 0 <= v <= 65025.
inline uint32_t mix(uint32_t d, uint32_t s, uint32_t a) {
    const uint32_t na = 255 - a;
    uint32_t rb = (d & 0xFF00FF) * na + (s & 0xFF00FF) * a;
    uint32_t g = (d & 0x00FF00) * na + (s & 0x00FF00) * a;  // green at bits 8..23
    rb = ((rb + 0x010001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    g >>= 8;
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFF;
    return rb | (g << 8);
}

// The pixels a primitive may write, [x0, x1) x [y0, y1): the picture, cut to
// the rows the array holds and to the clip rectangle. Empty when x0 >= x1 or
// y0 >= y1.
inline ClipBox writable_box() {
    ClipBox b{0, 0, usable_cols(), usable_rows()};
    if (clip.x0 > b.x0) b.x0 = clip.x0;
    if (clip.y0 > b.y0) b.y0 = clip.y0;
    if (clip.x1 < b.x1) b.x1 = clip.x1;
    if (clip.y1 < b.y1) b.y1 = clip.y1;
    return b;
}

void blend_at(int64_t x, int64_t y, uint32_t rgb, int alpha);
void fill_rect64(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t rgb);

}  // namespace gfx_detail
