/*
 * Draws into fb_rgb: single pixels, filled, blended and darkened rectangles, and rounded ones with
 * smooth corners. Rectangles are cut to writable_box() and then to the array's capacity, while
 * blended pixels go through pixel_index(), where a negative result means no write. The clip box is
 * kept per thread. Fills and the gamma blend set fb_dirty; the plain blends and the scaling leave
 * it as it was. The gamma tables are built by the first gamma blend that needs them.
 */
#include "gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/pixel_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// An 8-bit channel to linear light in 0..4095; lin2srgb is the way back.
uint16_t srgb2lin[256];
uint8_t lin2srgb[4096];
int32_t gamma_lut_ready = 0;

using gfx_detail::pixel_index;

void fb_set_pixel(int index, uint32_t rgb) {
    // As unsigned, a negative index becomes huge (-1 is 4294967295), so one comparison rejects
    // both ends. The clip box isn't consulted here.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(FB_CAPACITY)) return;
    fb_dirty = 1;
    fb_rgb[index] = rgb;
}

using gfx_detail::mix;

thread_local gfx_detail::ClipBox gfx_detail::clip{INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX};

void fb_set_clip(int x, int y, int w, int h) {
    const int64_t x0 = x, y0 = y;
    // Replaces the earlier box rather than intersecting with it. A negative size counts as 0 and
    // gives an empty box; the 64-bit edges keep x + w from wrapping.
    gfx_detail::clip = {x0, y0, x0 + std::max(w, 0), y0 + std::max(h, 0)};
}

void fb_clear_clip() { gfx_detail::clip = {INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX}; }

bool fb_get_clip(int* x, int* y, int* w, int* h) {
    const gfx_detail::ClipBox& c = gfx_detail::clip;
    // INT64_MIN marks "no clip": an int coordinate can never produce it. The outputs then stay
    // unwritten.
    if (c.x0 == INT64_MIN) return false;
    *x = static_cast<int>(c.x0), *y = static_cast<int>(c.y0);
    *w = static_cast<int>(c.x1 - c.x0), *h = static_cast<int>(c.y1 - c.y0);
    return true;
}

void gfx_detail::blend_at(int64_t x, int64_t y, uint32_t rgb, int alpha) {
    if (alpha < 1) return;
    const int64_t i = pixel_index(x, y);
    if (i < 0) return;
    // Full alpha stores rgb as given, top byte included, whereas mix() clears that byte.
    if (alpha >= 255) {
        fb_rgb[i] = rgb;
        return;
    }
    const uint32_t d = fb_rgb[i], a = static_cast<uint32_t>(alpha);
    fb_rgb[i] = mix(d, rgb, a);
}

void fb_blend_pixel(int x, int y, uint32_t rgb, int alpha) { gfx_detail::blend_at(x, y, rgb, alpha); }

namespace {

// mix() over a run of pixels; the result's top byte is 0, as mix() leaves it.
void blend_span(uint32_t* p, int64_t n, uint32_t rgb, uint32_t a) {
    // Both loops share i: with SSE2 a run of 10 takes two steps of four and leaves 2 pixels to
    // mix(); without it the last loop does them all.
    int64_t i = 0;
#if defined(__SSE2__)
    // Four pixels per step in 16-bit lanes: d * (255 - a) + s * a stays below
    // 65026, and (v + 1 + (v >> 8)) >> 8 below 65281, so nothing overflows.
    const __m128i zero = _mm_setzero_si128();
    const __m128i na = _mm_set1_epi16(static_cast<short>(255 - a));
    const __m128i src8 = _mm_set1_epi32(static_cast<int>(rgb & 0xFFFFFF));
    const __m128i sa = _mm_mullo_epi16(_mm_unpacklo_epi8(src8, zero), _mm_set1_epi16(static_cast<short>(a)));
    const __m128i one = _mm_set1_epi16(1), low24 = _mm_set1_epi32(0xFFFFFF);
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), na), sa);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), na), sa);
        // Divides by 255 without a division. For d 100, s 200, a 128 the sum is 38300; adding 1
        // and 149 gives 38450, and >> 8 gives 150.
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_and_si128(_mm_packus_epi16(lo, hi), low24));
    }
#endif
    for (; i < n; ++i) p[i] = mix(p[i], rgb, a);
}

// (v * k) >> 8 per channel over a run of pixels, top byte cleared.
void scale_span(uint32_t* p, int64_t n, uint32_t k) {
    int64_t i = 0;
#if defined(__SSE2__)
    // k may be at most 256: 255 * 256 = 65280 still fits a 16-bit lane.
    const __m128i zero = _mm_setzero_si128(), kk = _mm_set1_epi16(static_cast<short>(k));
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kk), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kk), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_and_si128(_mm_packus_epi16(lo, hi), low24));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t v = p[i];
        p[i] = ((((v >> 16) & 0xFF) * k) >> 8) << 16 | ((((v >> 8) & 0xFF) * k) >> 8) << 8 | (((v & 0xFF) * k) >> 8);
    }
}

// Calls span(row pointer, count) for each row of the rectangle cut to what
// the primitives may write.
template <typename Span>
void for_rows(int x, int y, int w, int h, Span span) {
    const int64_t fw = fb_width;
    const gfx_detail::ClipBox b = gfx_detail::writable_box();
    const int64_t x0 = std::max<int64_t>(x, b.x0), y0 = std::max<int64_t>(y, b.y0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, b.x1), y1 = std::min<int64_t>(int64_t{y} + h, b.y1);
    for (int64_t r = y0; r < y1 && x0 < x1; ++r) {
        const int64_t start = r * fw + x0;
        // A picture can be larger than the array, so the last row may be cut short; the rows after
        // it would start beyond the end.
        const int64_t n = std::min(x1 - x0, FB_CAPACITY - start);
        if (n <= 0) break;
        span(fb_rgb + start, n);
    }
}

}  // namespace

void fb_scale_rect(int x, int y, int w, int h, int k) {
    // 256 keeps the colours, 0 gives black, and 128 turns a channel of 201 into 100.
    const uint32_t kk = static_cast<uint32_t>(std::clamp(k, 0, 256));
    for_rows(x, y, w, h, [kk](uint32_t* p, int64_t n) { scale_span(p, n, kk); });
}

void fb_blend_rect(int x, int y, int w, int h, uint32_t rgb, int alpha) {
    if (alpha < 1) return;
    if (alpha >= 255) {
        // fb_blend_pixel stores the colour whole and leaves fb_dirty alone.
        const int32_t dirty = fb_dirty;
        gfx_detail::fill_rect64(x, y, w, h, rgb);
        fb_dirty = dirty;
        return;
    }
    const uint32_t a = static_cast<uint32_t>(alpha);
    for_rows(x, y, w, h, [rgb, a](uint32_t* p, int64_t n) { blend_span(p, n, rgb, a); });
}

static void build_gamma_tables() {
    for (int i = 0; i < 256; ++i) {
        // Adding 0.5 before trunc rounds to nearest: 128 becomes 899, and lin2srgb[899] is 128
        // again. The dark end is coarse: channels 1 to 4 all become 0.
        const double v = std::trunc(std::pow(i / 255.0, 2.2) * 4095.0 + 0.5);
        srgb2lin[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0));
    }
    for (int j = 0; j < 4096; ++j) {
        const double v = std::trunc(std::pow(j / 4095.0, 0.45454545454545453) * 255.0 + 0.5);
        lin2srgb[j] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    gamma_lut_ready = 1;
}

static inline uint32_t gamma_channel(uint32_t d, uint32_t s, uint32_t a, int shift) {
    // Mixes in linear light, then converts back and returns the channel in its own place. White
    // over black at alpha 128 gives L / 255 = 2055 and a channel of 186, where mix() gives 128. L
    // is at most 4095 * 255, well within 32 bits.
    const uint32_t L = srgb2lin[(s >> shift) & 0xFF] * a + srgb2lin[(d >> shift) & 0xFF] * (255 - a);
    const uint32_t k = std::min<uint32_t>(L / 255, 4095);
    return static_cast<uint32_t>(lin2srgb[k]) << shift;
}

void fb_blend_pixel_gamma(int x, int y, uint32_t rgb, int alpha) {
    if (alpha < 1) return;
    const int64_t i = pixel_index(x, y);
    if (i < 0) return;
    if (alpha >= 255) {
        fb_dirty = 1;
        fb_rgb[i] = rgb;
        return;
    }
    if (!gamma_lut_ready) build_gamma_tables();
    const uint32_t d = fb_rgb[i], a = static_cast<uint32_t>(alpha);
    fb_dirty = 1;
    fb_rgb[i] = gamma_channel(d, rgb, a, 16) | gamma_channel(d, rgb, a, 8) | gamma_channel(d, rgb, a, 0);
}

// Writes exactly the pixels of the clipped rectangle whose index lies inside
// fb_rgb, even when FB_INIT gave a picture larger than the array.
void gfx_detail::fill_rect64(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t rgb) {
    const int64_t fw = fb_width;
    const gfx_detail::ClipBox b = gfx_detail::writable_box();
    const int64_t x0 = std::max<int64_t>(x, b.x0), y0 = std::max<int64_t>(y, b.y0);
    const int64_t x1 = std::min(x + w, b.x1), y1 = std::min(y + h, b.y1);
    const int64_t n = x1 - x0;
    if (n <= 0 || y0 >= y1) return;
    uint32_t* first = nullptr;
    int64_t first_n = 0;
    bool wrote = false;
    for (int64_t row = y0; row < y1; ++row) {
        const int64_t start = row * fw + x0;
        if (start >= FB_CAPACITY) break;
        const int64_t run = std::min(n, FB_CAPACITY - start);
        uint32_t* dst = fb_rgb + start;
        if (!first) {
            std::fill(dst, dst + run, rgb);
            first = dst;
            first_n = run;
        } else {
            // Later rows are never longer than the first: copy the filled run.
            std::memcpy(dst, first, static_cast<size_t>(std::min(run, first_n)) * sizeof(uint32_t));
        }
        wrote = true;
    }
    // A rectangle that is clipped away entirely doesn't mark the picture as changed.
    if (wrote) fb_dirty = 1;
}

void fb_fill_rect(int x, int y, int w, int h, uint32_t rgb) { gfx_detail::fill_rect64(x, y, w, h, rgb); }

namespace {

// One quarter-circle corner: pixel (i, j), 1 <= i, j <= r, lands on
// (bx + sx * j, by + sy * i). Only the i and j whose pixel can be in the
// picture are visited, so a huge radius costs no more than the picture.
void corner(int64_t bx, int64_t by, int sx, int sy, int64_t r, uint32_t rgb) {
    const int64_t cols = gfx_detail::usable_cols(), rows = gfx_detail::usable_rows();
    if (cols <= 0 || rows <= 0) return;
    // Solve 0 <= b + s * k <= limit - 1 for k in 1..r.
    auto range = [r](int64_t b, int s, int64_t limit, int64_t& lo, int64_t& hi) {
        // With s = -1, b = 10 and limit = 100, k may run from -89 to 10; the cut to 1..r then
        // leaves 1 to 10 for any r of 10 or more.
        if (s > 0) {
            lo = -b;
            hi = limit - 1 - b;
        } else {
            lo = b - (limit - 1);
            hi = b;
        }
        lo = std::max<int64_t>(lo, 1);
        hi = std::min<int64_t>(hi, r);
    };
    int64_t ilo, ihi, jlo, jhi;
    range(by, sy, rows, ilo, ihi);
    range(bx, sx, cols, jlo, jhi);
    const float R = static_cast<float>(r);
    for (int64_t i = ilo; i <= ihi; ++i) {
        for (int64_t j = jlo; j <= jhi; ++j) {
            const float D = static_cast<float>((j - 1) * (j - 1) + (i - 1) * (i - 1));
            if (D > R * R) continue;
            // e is how far the pixel lies beyond radius r - 1, and alpha falls from 255 to 0
            // across that one-pixel rim. For r = 8, i = 1, j = 8 gives e = 0 and full colour; i =
            // 4, j = 8 gives e = 0.616 and alpha 97.
            const float e = std::sqrt(D) - (R - 1.0f);
            int alpha = 255;
            if (e > 0.0f) alpha = static_cast<int>(std::clamp((1.0f - e) * 255.0f, 0.0f, 255.0f));
            gfx_detail::blend_at(bx + sx * j, by + sy * i, rgb, alpha);
        }
    }
}

}  // namespace

void fb_rounded_rect(int x, int y, int w, int h, int radius, uint32_t rgb) {
    if (radius < 1) {
        fb_fill_rect(x, y, w, h, rgb);
        return;
    }
    const int64_t X = x, Y = y, W = w, H = h;
    // Half of each side is the limit, so the corners can't overlap: 20 x 10 with radius 8 gets r =
    // 5. A negative size makes r zero or less and the fills below empty.
    const int64_t r = std::min<int64_t>({radius, W / 2, H / 2});
    // A full-height middle and two side strips leave just the four r x r corner squares open. No
    // pixel is covered twice, so a partly transparent rim pixel blends with the background and not
    // with the fill.
    gfx_detail::fill_rect64(X + r, Y, W - 2 * r, H, rgb);
    gfx_detail::fill_rect64(X, Y + r, r, H - 2 * r, rgb);
    gfx_detail::fill_rect64(X + W - r, Y + r, r, H - 2 * r, rgb);
    if (r < 1) return;
    corner(X + r, Y + r, -1, -1, r, rgb);                  // top-left
    corner(X + W - r - 1, Y + r, +1, -1, r, rgb);          // top-right
    corner(X + r, Y + H - r - 1, -1, +1, r, rgb);          // bottom-left
    corner(X + W - r - 1, Y + H - r - 1, +1, +1, r, rgb);  // bottom-right
}
