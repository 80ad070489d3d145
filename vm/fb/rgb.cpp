// The RGB drawing opcodes: rectangles, rounded rectangles, lines, discs,
// triangles with depth, alpha rectangles and shadows, all into fb_rgb (mostly
// through the gfx primitives), plus the cell-block compose, present and redraw.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "gfx/draw.h"
#include "gfx/lines.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/fb/detail.h"
#include "vm/fb/fb.h"
#include "vm/isa/opcode_names.h"

using namespace fb_detail;

namespace {

uint32_t pop_rgb() {
    const int32_t b = pop_int();
    const int32_t g = pop_int();
    const int32_t r = pop_int();
    return (static_cast<uint32_t>(r) & 255u) << 16 | (static_cast<uint32_t>(g) & 255u) << 8 |
           (static_cast<uint32_t>(b) & 255u);
}

int32_t clamp_alpha(int32_t a) { return a < 0 ? 0 : a > 255 ? 255 : a; }

// Blends only where the pixel lies in the picture, so callers may pass 64-bit
// coordinates from any operands (fb_blend_pixel would skip the rest anyway).
void blend64(int64_t x, int64_t y, uint32_t rgb, int alpha) {
    if (x < 0 || y < 0 || x >= fb_width || y >= fb_height) return;
    fb_blend_pixel(static_cast<int>(x), static_cast<int>(y), rgb, alpha);
}

// [lo, hi] cut to the picture's columns or rows (count `n`); false when empty.
bool clip_to(int64_t& lo, int64_t& hi, int64_t n) {
    if (lo < 0) lo = 0;
    if (hi > n - 1) hi = n - 1;
    return lo <= hi;
}

void op_rgb_rect() {
    const uint32_t rgb = pop_rgb();
    const int32_t h = pop_int();
    const int32_t w = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    fb_fill_rect(x, y, w, h, rgb);
    // Only a rectangle that really covers the picture becomes its background.
    if (x <= 0 && y <= 0 && static_cast<int64_t>(x) + w >= fb_width && static_cast<int64_t>(y) + h >= fb_height) {
        fb_stat_bg = rgb;
        fb_stat_inited = 1;
    }
}

void op_rgb_round() {
    const uint32_t rgb = pop_rgb();
    const int32_t radius = pop_int();
    const int32_t h = pop_int();
    const int32_t w = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    fb_rounded_rect(x, y, w, h, radius, rgb);
}

void op_rgb_line() {
    const uint32_t rgb = pop_rgb();
    const int32_t t = pop_int();
    const int32_t y1 = pop_int();
    const int32_t x1 = pop_int();
    const int32_t y0 = pop_int();
    const int32_t x0 = pop_int();
    fb_line_thick(x0, y0, x1, y1, t, rgb);
}

int64_t isqrt64(int64_t v) {
    int64_t s = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(v)));
    while (s > 0 && s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

// A filled disc by linear index: a row's pixels past the width run on into the
// next row. Only rows that can reach the array are visited.
void op_rgb_circle() {
    const uint32_t rgb = pop_rgb();
    const int64_t r = pop_int();
    const int64_t cy = pop_int();
    const int64_t cx = pop_int();
    if (r < 0) return;
    const int64_t stride = fb_width;
    int64_t t0 = cy - r, t1 = cy + r;
    if (!rows_reaching(stride, cx - r, cx + r, FB_CAPACITY, t0, t1)) return;
    if (stride == 0) t0 = t1 = cy;  // every row is the same span: the widest one
    // Rows overlap once the disc is wider than a row; pixels already covered by
    // the run of rows before are not written again.
    bool drew = false, have = false;
    int64_t cov_lo = 0, cov_hi = -1;
    for (int64_t t = t0; t <= t1; ++t) {
        const int64_t dy = t - cy;
        const int64_t m = isqrt64(r * r - dy * dy);
        int64_t lo = t * stride + cx - m, hi = t * stride + cx + m;
        if (!clip_to(lo, hi, FB_CAPACITY)) continue;
        drew = true;
        if (have && lo <= cov_hi + 1 && hi >= cov_lo - 1) {
            for (int64_t i = lo; i < cov_lo; ++i) fb_rgb[i] = rgb;
            for (int64_t i = cov_hi + 1; i <= hi; ++i) fb_rgb[i] = rgb;
            cov_lo = std::min(cov_lo, lo);
            cov_hi = std::max(cov_hi, hi);
        } else {
            for (int64_t i = lo; i <= hi; ++i) fb_rgb[i] = rgb;
            cov_lo = lo;
            cov_hi = hi;
            have = true;
        }
        if (cov_lo == 0 && cov_hi == FB_CAPACITY - 1) break;  // the rest is covered
    }
    if (drew) fb_dirty = 1;
}

void op_compose() {
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t dy = pop_int();
    const int64_t dx = pop_int();
    const int64_t src = pop_int();
    const int64_t dst = pop_int();
    if (h > 0 && w > 0) {
        const int64_t rows = h < 1024 ? h : 1024, cols = w < 1024 ? w : 1024;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t k = 0; k < cols; ++k) {
                const int64_t s = src + r * w + k;
                const int64_t d = dst + (dy + r) * w + dx + k;
                if (!mem_valid(s) || !mem_valid(d) || cube_to_int(memory + s) == 0) continue;
                mem_note_written(d);
                memory[d] = memory[s];
            }
    }
    push_int(1);
}

// Edge-function rasteriser with a depth test. The edge values and the
// interpolated depth are formed in 128 bits, so no operands can overflow them.
void op_rgb_tri() {
    const uint32_t rgb = pop_rgb();
    int64_t z[3], y[3], x[3];
    for (int v = 2; v >= 0; --v) {
        z[v] = pop_int();
        y[v] = pop_int();
        x[v] = pop_int();
    }
    const int64_t W = fb_width > 0 ? static_cast<int64_t>(fb_width) : 640;
    const int64_t H = fb_height > 0 ? static_cast<int64_t>(fb_height) : 480;
    int64_t maxx = std::max({x[0], x[1], x[2]}), maxy = std::max({y[0], y[1], y[2]});
    int64_t minx = std::min({x[0], x[1], x[2]}), miny = std::min({y[0], y[1], y[2]});
    if (maxx > W - 1) maxx = W - 1;
    if (maxy > H - 1) maxy = H - 1;
    if (minx < 0) minx = 0;
    if (miny < 0) miny = 0;
    // Pixels past the array cannot be written: stop at its last row and column.
    if (maxx > FB_CAPACITY - 1) maxx = FB_CAPACITY - 1;
    if (maxy > (FB_CAPACITY - 1) / W) maxy = (FB_CAPACITY - 1) / W;
    using i128 = __int128;
    const i128 area = i128(y[1] - y[0]) * (x[2] - x[0]) - i128(y[2] - y[0]) * (x[1] - x[0]);
    if (area == 0 || maxy < miny || maxx < minx) return;
    for (int64_t py = miny; py <= maxy; ++py) {
        for (int64_t px = minx; px <= maxx; ++px) {
            const i128 e0 = i128(px - x[1]) * (y[2] - y[1]) - i128(py - y[1]) * (x[2] - x[1]);
            const i128 e1 = i128(px - x[2]) * (y[0] - y[2]) - i128(py - y[2]) * (x[0] - x[2]);
            const i128 e2 = i128(px - x[0]) * (y[1] - y[0]) - i128(py - y[0]) * (x[1] - x[0]);
            const bool inside = area > 0 ? (e0 >= 0 && e1 >= 0 && e2 >= 0) : (e0 <= 0 && e1 <= 0 && e2 <= 0);
            if (!inside) continue;
            const int64_t i = py * W + px;
            if (i > FB_CAPACITY - 1) continue;
            const i128 depth = (z[0] * e0 + z[1] * e1 + z[2] * e2) / area;
            if (depth < fb_zbuf[i]) {
                fb_zbuf[i] = depth < INT32_MIN ? INT32_MIN : static_cast<int32_t>(depth);
                fb_rgb[i] = rgb;
            }
        }
    }
}

void op_rect_alpha() {
    int32_t a = pop_int();
    const uint32_t rgb = pop_rgb();
    const int32_t h = pop_int();
    const int32_t w = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    if (a < 0) a = 0;
    if (a > 254) {
        fb_fill_rect(x, y, w, h, rgb);
    } else if (h > 0 && w > 0) {
        int64_t x0 = x, x1 = static_cast<int64_t>(x) + w - 1, y0 = y, y1 = static_cast<int64_t>(y) + h - 1;
        if (clip_to(x0, x1, fb_width) && clip_to(y0, y1, fb_height))
            for (int64_t py = y0; py <= y1; ++py)
                for (int64_t px = x0; px <= x1; ++px) blend64(px, py, rgb, a);
    }
    fb_dirty = 1;
}

// One shadow ring: top edge at half strength, bottom at full, sides at two
// thirds, each clipped to the picture (the blends outside would be skipped).
void shadow_ring(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t ra) {
    if (left <= right) {
        int64_t lo = left, hi = right;
        if (clip_to(lo, hi, fb_width))
            for (int64_t px = lo; px <= hi; ++px) {
                blend64(px, top, 0, ra / 2);
                blend64(px, bottom, 0, ra);
            }
    }
    if (top <= bottom) {
        int64_t lo = top, hi = bottom;
        if (clip_to(lo, hi, fb_height))
            for (int64_t py = lo; py <= hi; ++py) {
                blend64(left, py, 0, 2 * ra / 3);
                blend64(right, py, 0, 2 * ra / 3);
            }
    }
}

void op_shadow() {
    const int32_t a = clamp_alpha(pop_int());
    int64_t spread = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    if (spread <= 0) spread = 1;
    // A ring i touches the picture only through its top or bottom row or its
    // left or right column; only the rings where one of those lies inside the
    // picture are drawn (a huge spread then costs no more than the picture).
    const int64_t W = fb_width, H = fb_height;
    if (W > 0 && H > 0) {
        std::vector<std::pair<int64_t, int64_t>> ranges = {
            {spread - y + 1, spread - y + H},          // top = y - spread + i - 1
            {y + h + spread - H + 1, y + h + spread},  // bottom = y + h + spread - i
            {spread - x + 1, spread - x + W},          // left = x - spread + i - 1
            {x + w + spread - W + 1, x + w + spread},  // right = x + w + spread - i
        };
        for (auto& [lo, hi] : ranges) {
            if (lo < 1) lo = 1;
            if (hi > spread) hi = spread;
        }
        std::sort(ranges.begin(), ranges.end());
        int64_t next = 1;  // rings below this were drawn
        for (const auto& [lo0, hi] : ranges) {
            for (int64_t i = lo0 > next ? lo0 : next; i <= hi; ++i) {
                const int64_t ra64 = i * a / spread;
                const int32_t ra = static_cast<int32_t>(ra64 < 255 ? ra64 : 255);
                shadow_ring(x - spread + (i - 1), x + w + spread - i, y - spread + (i - 1), y + h + spread - i, ra);
            }
            if (hi + 1 > next) next = hi + 1;
        }
    }
    fb_dirty = 1;
}

// Box filter of window 2r + 1 along rows (step 1) or columns (step pw), edges
// repeated, sums truncated.
void box_pass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int64_t lines, int64_t len, int64_t line_step,
              int64_t step, int64_t r) {
    const int64_t win = 2 * r + 1;
    for (int64_t l = 0; l < lines; ++l) {
        const uint8_t* src = in.data() + l * line_step;
        uint8_t* dst = out.data() + l * line_step;
        auto at = [&](int64_t k) { return static_cast<int64_t>(src[(k < 0 ? 0 : k > len - 1 ? len - 1 : k) * step]); };
        int64_t sum = 0;
        for (int64_t k = -r; k <= r; ++k) sum += at(k);
        for (int64_t k = 0; k < len; ++k) {
            dst[k * step] = static_cast<uint8_t>(sum / win);
            sum += at(k + r + 1) - at(k - r);
        }
    }
}

void op_boxblur_shadow() {
    const int32_t a = clamp_alpha(pop_int());
    int64_t r = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    fb_dirty = 1;
    if (w <= 0 || h <= 0) return;
    if (r > 64) r = 64;
    if (r <= 0) r = 1;
    const int64_t pw = w + 4 * r, ph = h + 4 * r;
    if (pw > 8388607 || ph > 8388607 || pw * ph < 1 || pw * ph > 8388607) return;
    std::vector<uint8_t> A(static_cast<size_t>(pw * ph), 0), B(static_cast<size_t>(pw * ph), 0);
    for (int64_t row = 2 * r; row < 2 * r + h; ++row)
        std::memset(A.data() + row * pw + 2 * r, a, static_cast<size_t>(w));
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(A, B, ph, pw, pw, 1, r);
        box_pass(B, A, pw, ph, 1, pw, r);
    }
    for (int64_t row = 0; row < ph; ++row)
        for (int64_t col = 0; col < pw; ++col) {
            const uint8_t m = A[row * pw + col];
            if (m != 0) blend64(x - 2 * r + col, y - 2 * r + row, 0, m);
        }
}

void op_present() {
    std::memcpy(fb_present, fb_rgb, sizeof fb_present);
    fb_double_buffered = 1;
    fb_dirty = 1;
    push_int(1);
}

void op_redraw() {
    vm_wants_redraw = 1;
    push_int(1);
}

}  // namespace

VANTEL_FAMILY_PART(fb, rgb) {
    family.add(OP_FB_RGB_RECT, op_rgb_rect);
    family.add(OP_FB_RGB_ROUND, op_rgb_round);
    family.add(OP_FB_RGB_LINE, op_rgb_line);
    family.add(OP_FB_RGB_CIRCLE, op_rgb_circle);
    family.add(OP_FB_COMPOSE, op_compose);
    family.add(OP_FB_RGB_TRI, op_rgb_tri);
    family.add(OP_FB_RGB_RECT_ALPHA, op_rect_alpha);
    family.add(OP_FB_RGB_SHADOW, op_shadow);
    family.add(OP_FB_RGB_BOXBLUR_SHADOW, op_boxblur_shadow);
    family.add(OP_REDRAW, op_redraw);
    family.add(OP_FB_PRESENT, op_present);
}
