// Internal: what the framebuffer opcode sources share.
#pragma once
#include <cstdint>

#include "core/cube.h"

namespace fb_detail {

inline Cube int_cube_of(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

// Pixel indices the screen mirror can hold: below MEM_MAX - FB_MIRROR_BASE
// and below FB_CAPACITY.
int64_t mirror_limit();
// The screen write of the ternary opcodes: cell, trit byte and picture pixel of
// index i (row stride fb_width, no clipping to the rows); skipped outside.
void screen_write_index(int64_t i, int32_t c);
void screen_write(int64_t x, int64_t y, int32_t c);

int64_t floor_div(int64_t a, int64_t b);
int64_t ceil_div(int64_t a, int64_t b);

// Rows t of stride `stride` whose span t*stride + [a, b] can reach
// 0..limit-1, narrowed within [t0, t1]; false when none can.
bool rows_reaching(int64_t stride, int64_t a, int64_t b, int64_t limit, int64_t& t0, int64_t& t1);

}  // namespace fb_detail
