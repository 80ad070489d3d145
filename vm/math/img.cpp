// Image filters on cell memory.
//
// An image is w*h cells, row by row, one pixel per cell: the cell's 32-bit
// value holds red in bits 16..23, green in 8..15, blue in 0..7 and, for alpha
// compositing, alpha in 24..31. Filters that make a new image take it from the
// upward area (mem_count) and push its address; the others work in place.
//
// Sizes are formed in 64 bits. A negative width or height is an empty image;
// an image with more pixels than memory has cells cannot exist and is refused
// (allocating filters push the unchanged mem_count, in-place ones push 0). A
// new image never reaches the end of memory nor the heap records above
// heap_ptr. Source pixels are read through mem_at; writes reach only cells of
// memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/core_state.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// Pixel count of a w x h image: 0 for an empty one, -1 for one larger than
// memory.
int64_t image_cells(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return 0;
    const int64_t n = w * h;
    return n <= MEM_MAX ? n : -1;
}

// Takes n cells from the upward area; false (nothing changed) when they would
// reach the end of memory or the lowest heap record.
bool take_cells(int64_t n, int32_t* base) {
    *base = mem_count;
    const int64_t end = static_cast<int64_t>(mem_count) + n;
    if (n < 0 || end >= MEM_MAX || end > heap_ptr) return false;
    mem_count = static_cast<int32_t>(end);
    return true;
}

// Takes `cells` cells for a new image of n pixels (n as image_cells gives
// it). When the image cannot exist or the cells cannot be had, pushes the
// unchanged mem_count and returns false.
bool take_image(int64_t n, int64_t cells, int32_t* base) {
    if (n < 0 || !take_cells(cells, base)) {
        push_int(mem_count);
        return false;
    }
    return true;
}

uint32_t pixel(int64_t addr) { return static_cast<uint32_t>(cube_to_int(mem_at(addr))); }

void put_pixel(int64_t addr, uint32_t v) {
    Cube c;
    cell_store(addr, *int_to_cube(&c, static_cast<int32_t>(v)));
}

// Channel k of a pixel: 0 blue, 1 green, 2 red, 3 alpha.
int channel(uint32_t p, int k) { return static_cast<int>((p >> (8 * k)) & 0xFF); }

uint32_t pack(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) + (static_cast<uint32_t>(g) << 8) + static_cast<uint32_t>(b);
}

// Packs channels indexed as channel() numbers them: 0 blue, 1 green, 2 red.
uint32_t pack_channels(const int (&c)[3]) { return pack(c[2], c[1], c[0]); }

uint32_t luminance(uint32_t p) {
    return (299u * static_cast<uint32_t>(channel(p, 2)) + 587u * static_cast<uint32_t>(channel(p, 1)) +
            114u * static_cast<uint32_t>(channel(p, 0))) /
           1000u;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- IMG_BLUR ----------------------------------------------------------------

// Averages the window of 2r + 1 pixels around each pixel along one axis:
// from the source through mem_at into the scratch half, then from the
// scratch half into the result.
void blur_pass(int64_t from, int64_t to, int64_t w, int64_t h, int64_t r, bool horizontal) {
    const int64_t window = 2 * r + 1;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            int64_t sum[3] = {0, 0, 0};
            for (int64_t k = -r; k <= r; ++k) {
                const int64_t sx = horizontal ? clamp64(x + k, 0, w - 1) : x;
                const int64_t sy = horizontal ? y : clamp64(y + k, 0, h - 1);
                const uint32_t p = pixel(from + sy * w + sx);
                for (int c = 0; c < 3; ++c) sum[c] += channel(p, c);
            }
            put_pixel(to + y * w + x, pack(static_cast<int>(sum[2] / window), static_cast<int>(sum[1] / window),
                                           static_cast<int>(sum[0] / window)));
        }
    }
}

void op_img_blur() {
    const int32_t radius = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t src = pop_int();
    const int64_t n = image_cells(w, h);
    int32_t base = mem_count;
    if (!take_image(n, 2 * n, &base)) return;
    const int64_t r = radius <= 0 ? 1 : std::min(radius, 50);
    if (n > 0) {
        blur_pass(src, int64_t{base} + n, w, h, r, true);
        blur_pass(int64_t{base} + n, base, w, h, r, false);
    }
    mem_count = static_cast<int32_t>(base + n);  // the scratch half goes back
    push_int(base);
}

// ---- IMG_COMPOSITE and IMG_BLEND ---------------------------------------------

int composite_channel(int mode, int a, int b) {
    switch (mode) {
        case 1: return a * b / 255;
        case 2: return a + b - a * b / 255;
        case 3: return (a & 0x80) == 0 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
        case 4: return std::min(a, b);
        case 5: return std::max(a, b);
        case 6: return std::abs(a - b);
        default: return b;
    }
}

void op_img_composite() {
    const int32_t opacity = pop_int();
    const int32_t mode = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t top = pop_int();
    const int64_t bottom = pop_int();
    const int64_t n = image_cells(w, h);
    int32_t base = mem_count;
    if (!take_image(n, n, &base)) return;
    const int alpha = static_cast<int>(clamp64(opacity, 0, 255));
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t pa = pixel(bottom + i), pb = pixel(top + i);
        int out[3];
        for (int c = 0; c < 3; ++c) {
            const int a = channel(pa, c);
            const int x = composite_channel(mode, a, channel(pb, c));
            out[c] = static_cast<int>(clamp64(a + (x - a) * alpha / 255, 0, 255));
        }
        put_pixel(base + i, pack_channels(out));
    }
    push_int(base);
}

int blend_channel(int32_t mode, int x, int y) {
    switch (mode) {
        case 0: return x * y / 255;
        case 1: return 255 - (255 - x) * (255 - y) / 255;
        case 2: return x < 128 ? 2 * x * y / 255 : 255 - 2 * (255 - x) * (255 - y) / 255;
        case 3: return std::abs(x - y);
        case 4: return std::min(x, y);
        case 5: return std::max(x, y);
        default: return x;
    }
}

void op_img_blend() {
    const int32_t mode = pop_int();
    const uint32_t b = static_cast<uint32_t>(pop_int());
    const uint32_t a = static_cast<uint32_t>(pop_int());
    int out[3];
    for (int c = 0; c < 3; ++c) out[c] = blend_channel(mode, channel(a, c), channel(b, c));
    push_int(static_cast<int32_t>(pack_channels(out)));
}

// ---- IMG_ROTATE and IMG_SCALE ------------------------------------------------

void op_img_rotate() {
    const int32_t q = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t src = pop_int();
    const bool quarter = q == 1 || q == 3;
    const int64_t out_w = quarter ? h : w, out_h = quarter ? w : h;
    const int64_t n = image_cells(w, h);
    int32_t base = mem_count;
    if (n < 0 || !take_cells(n, &base)) {
        push_int(0);
        push_int(0);
        push_int(mem_count);
        return;
    }
    for (int64_t yo = 0; yo < out_h; ++yo) {
        for (int64_t xo = 0; xo < out_w; ++xo) {
            int64_t sx = xo, sy = yo;
            if (q == 1) sx = yo, sy = h - 1 - xo;
            else if (q == 2) sx = w - 1 - xo, sy = h - 1 - yo;
            else if (q == 3) sx = w - 1 - yo, sy = xo;
            cell_store(base + yo * out_w + xo, *mem_at(src + sy * w + sx));
        }
    }
    push_int(base);
    push_int(static_cast<int32_t>(out_w));
    push_int(static_cast<int32_t>(out_h));
}

// Source index and weight (thousandths) of the 1000-scaled position for
// result index i of out_n along an axis of src_n pixels.
struct Sample {
    int64_t i0, i1, weight;
};
Sample sample_axis(int64_t i, int64_t src_n, int64_t out_n) {
    // f = i * (src_n - 1) * 1000 / d, truncated, without forming the
    // thousandfold product (it could pass 64 bits for absurd sizes): the
    // quotient and the remainder part truncate the same way.
    const int64_t d = std::max<int64_t>(out_n - 1, 1);
    const int64_t span = i * (src_n - 1);
    const int64_t f = span / d * 1000 + span % d * 1000 / d;
    const int64_t i0 = f / 1000;
    return {i0, std::min(i0 + 1, src_n - 1), f - 1000 * i0};
}

void op_img_scale() {
    const int64_t out_h = pop_int();
    const int64_t out_w = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t src = pop_int();
    const int64_t n = image_cells(out_w, out_h);
    int32_t base = mem_count;
    if (!take_image(n, n, &base)) return;
    for (int64_t y = 0; y < out_h && n > 0; ++y) {
        const Sample sy = sample_axis(y, h, out_h);
        for (int64_t x = 0; x < out_w; ++x) {
            const Sample sx = sample_axis(x, w, out_w);
            const uint32_t p00 = pixel(src + sy.i0 * w + sx.i0), p01 = pixel(src + sy.i0 * w + sx.i1);
            const uint32_t p10 = pixel(src + sy.i1 * w + sx.i0), p11 = pixel(src + sy.i1 * w + sx.i1);
            int out[3];
            for (int c = 0; c < 3; ++c) {
                const int64_t upper = channel(p00, c) * (1000 - sx.weight) + channel(p01, c) * sx.weight;
                const int64_t lower = channel(p10, c) * (1000 - sx.weight) + channel(p11, c) * sx.weight;
                const int64_t v = upper * (1000 - sy.weight) + lower * sy.weight;
                // Only a source without pixels gives negative weights; its
                // channels still stay within a byte.
                out[c] = v > 255999999 ? 255 : static_cast<int>(std::max<int64_t>(v / 1000000, 0));
            }
            put_pixel(base + y * out_w + x, pack_channels(out));
        }
    }
    push_int(base);
}

// ---- IMG_FILL ----------------------------------------------------------------

int colour_distance(uint32_t p, uint32_t seed) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(channel(p, c) - channel(seed, c));
    return d;
}

void op_img_fill() {
    const int32_t tol = pop_int();
    const int32_t color = pop_int();
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t img = pop_int();
    const int64_t n = image_cells(w, h);
    if (x < 0 || y < 0 || x >= w || y >= h || n <= 0) {
        push_int(0);
        return;
    }
    // The working memory lives outside the VM: one visited flag and one
    // queue entry (a pixel index) per pixel.
    std::unique_ptr<uint8_t[]> visited(new (std::nothrow) uint8_t[n]());
    std::unique_ptr<uint32_t[]> queue(new (std::nothrow) uint32_t[n]);
    if (!visited || !queue) {
        push_int(0);
        return;
    }
    const uint32_t seed = pixel(img + y * w + x);
    Cube paint;
    int_to_cube(&paint, color);
    int64_t head = 0, count = 0;
    const auto enqueue = [&](int64_t px, int64_t py) {
        const int64_t idx = py * w + px;
        visited[idx] = 1;
        queue[count++] = static_cast<uint32_t>(idx);
    };
    enqueue(x, y);
    while (head < count) {
        const int64_t idx = queue[head++];
        const int64_t cx = idx % w, cy = idx / w;
        cell_store(img + idx, paint);
        const int64_t nx[4] = {cx + 1, cx - 1, cx, cx};
        const int64_t ny[4] = {cy, cy, cy + 1, cy - 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h || visited[ny[k] * w + nx[k]]) continue;
            if (colour_distance(pixel(img + ny[k] * w + nx[k]), seed) <= tol) enqueue(nx[k], ny[k]);
        }
    }
    push_int(static_cast<int32_t>(count));
}

// ---- IMG_HISTOGRAM -----------------------------------------------------------

constexpr int32_t HISTOGRAM_CELLS = 768;

void op_img_histogram() {
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t img = pop_int();
    const int64_t n = image_cells(w, h);
    int32_t base = mem_count;
    if (!take_image(n, HISTOGRAM_CELLS, &base)) return;
    int32_t counts[HISTOGRAM_CELLS] = {};
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t p = pixel(img + i);
        ++counts[channel(p, 2)];
        ++counts[256 + channel(p, 1)];
        ++counts[512 + channel(p, 0)];
    }
    Cube c;
    for (int32_t k = 0; k < HISTOGRAM_CELLS; ++k) cell_store(int64_t{base} + k, *int_to_cube(&c, counts[k]));
    push_int(base);
}

// ---- in-place filters --------------------------------------------------------

// Applies f to every pixel of the image that lies in memory; the cells
// outside could not be written anyway, so they are only reported once.
template <class F>
void each_pixel_in_place(int64_t img, int64_t n, F f) {
    const int64_t first = std::max<int64_t>(img, 0);
    const int64_t end = std::min<int64_t>(img + n, MEM_MAX);
    if (n > 0 && (first != img || end != img + n)) mem_at(first != img ? img : end);  // the out-of-range report
    for (int64_t a = first; a < end; ++a) put_pixel(a, f(pixel(a)));
}

// Pops the height, width and address of the image and filters it in place.
template <class MakeF>
void in_place_filter(MakeF f) {
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t img = pop_int();
    const int64_t n = image_cells(w, h);
    if (n < 0) {
        push_int(0);
        return;
    }
    each_pixel_in_place(img, n, f);
    push_int(1);
}

void op_img_threshold() {
    const int32_t thr = pop_int();
    in_place_filter(
        [thr](uint32_t p) -> uint32_t { return static_cast<int64_t>(luminance(p)) < thr ? 0u : 0xFFFFFFu; });
}

void op_img_invert() {
    in_place_filter([](uint32_t p) { return ~p & 0xFFFFFFu; });
}

void op_img_grayscale() {
    in_place_filter([](uint32_t p) { return luminance(p) * 0x010101u; });
}

// ---- IMG_ALPHA_OVER ----------------------------------------------------------

uint32_t alpha_over(uint32_t bottom, uint32_t top) {
    const uint32_t da = static_cast<uint32_t>(channel(top, 3)), sa = static_cast<uint32_t>(channel(bottom, 3));
    const uint32_t out_a = da + sa * (255 - da) / 255;
    if (out_a == 0) return 0;
    uint32_t out = out_a << 24;
    for (int c = 0; c < 3; ++c) {
        const uint32_t s = static_cast<uint32_t>(channel(bottom, c)), d = static_cast<uint32_t>(channel(top, c));
        const uint32_t v = (s * sa * (255 - da) / 255 + d * da) / out_a;
        out += std::min(v, 255u) << (8 * c);
    }
    return out;
}

void op_img_alpha_over() {
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t top = pop_int();
    const int64_t bottom = pop_int();
    const int64_t n = image_cells(w, h);
    int32_t base = mem_count;
    if (!take_image(n, n, &base)) return;
    for (int64_t i = 0; i < n; ++i) put_pixel(base + i, alpha_over(pixel(bottom + i), pixel(top + i)));
    push_int(base);
}

}  // namespace

VANTEL_FAMILY(img) {
    family.add(OP_IMG_BLUR, op_img_blur);
    family.add(OP_IMG_COMPOSITE, op_img_composite);
    family.add(OP_IMG_BLEND, op_img_blend);
    family.add(OP_IMG_ROTATE, op_img_rotate);
    family.add(OP_IMG_SCALE, op_img_scale);
    family.add(OP_IMG_FILL, op_img_fill);
    family.add(OP_IMG_HISTOGRAM, op_img_histogram);
    family.add(OP_IMG_THRESHOLD, op_img_threshold);
    family.add(OP_IMG_INVERT, op_img_invert);
    family.add(OP_IMG_GRAYSCALE, op_img_grayscale);
    family.add(OP_IMG_ALPHA_OVER, op_img_alpha_over);
}
