// Framebuffer effects for panels and windows: soft drop shadow, in-place box
// blur and darkening. All clip to the framebuffer and never allocate.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "shell/comp_draw.h"

// The shadow is a stack of one-pixel frames, all outside the rectangle, from spread pixels out at
// k = 1 to the ring that touches it at k = spread. A second loop then adds a rounded falloff at
// the four corners. A spread below 1 returns before it can be used as a divisor.
void fb_soft_shadow(int x, int y, int w, int h, int spread, int max_alpha) {
    if (spread < 1) return;
    const int s = spread, m = max_alpha;
    for (int k = 1; k <= s; ++k) {
        // Strength grows toward the rectangle. With spread 8 and max_alpha 30, the outer ring gets
        // 3 and the inner one 30. The top edge takes half of it, the sides two thirds and the
        // bottom all, so light seems to fall from above.
        const int a = (k * m) / s;
        const int left = x - s + k - 1, right = x + w + s - k;
        const int top = y - s + k - 1, bottom = y + h + s - k;
        // Whole rows and columns at once; the side columns never meet (w >= 1).
        fb_blend_rect(left, top, right - left + 1, 1, 0, a / 2);
        fb_blend_rect(left, bottom, right - left + 1, 1, 0, a);
        fb_blend_rect(left, top, 1, bottom - top + 1, 0, (2 * a) / 3);
        fb_blend_rect(right, top, 1, bottom - top + 1, 0, (2 * a) / 3);
    }
    const float S = static_cast<float>(s);
    for (int dy = 1; dy <= s; ++dy)
        for (int dx = 1; dx <= s; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            // Skipping distances beyond the spread makes each corner a quarter disc instead of a
            // square.
            if (d > S) continue;
            const int b = static_cast<int>(static_cast<float>(m) * (1.0f - d / S));
            if (b <= 0) continue;
            fb_blend_pixel(x - dx, y - dy, 0, b / 3);
            fb_blend_pixel(x + w - 1 + dx, y - dy, 0, b / 3);
            fb_blend_pixel(x - dx, y + h - 1 + dy, 0, b);
            fb_blend_pixel(x + w - 1 + dx, y + h - 1 + dy, 0, b);
        }
}

namespace {
// Weighted 1-2-1 average of three pixels, channel by channel. The largest sum is 4 * 255 = 1020,
// which shifts down to 255, so no channel spills into the next. The top byte of the result is
// zero.
inline uint32_t mix121(uint32_t l, uint32_t m, uint32_t r) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const uint32_t v = (((l >> sh) & 0xFF) + 2 * ((m >> sh) & 0xFF) + ((r >> sh) & 0xFF)) >> 2;
        out |= v << sh;
    }
    return out;
}
// row[i] = mix121(up[i], row[i], down[i]) for n pixels, four at a time.
void blend_rows121(uint32_t* row, const uint32_t* up, const uint32_t* down, int n) {
    // The index is shared: the vector loop leaves it at the first pixel it did not handle, and the
    // scalar loop goes on from there.
    int i = 0;
#if defined(__SSE2__)
    // Interleaving with zero widens bytes to 16 bits, and low24 clears the top byte so that both
    // paths give the same pixels as mix121.
    const __m128i zero = _mm_setzero_si128(), low24 = _mm_set1_epi32(0xFFFFFF);
    auto half = [&](__m128i u, __m128i m, __m128i d, bool high) {
        const __m128i U = high ? _mm_unpackhi_epi8(u, zero) : _mm_unpacklo_epi8(u, zero);
        const __m128i M = high ? _mm_unpackhi_epi8(m, zero) : _mm_unpacklo_epi8(m, zero);
        const __m128i D = high ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(U, D), _mm_add_epi16(M, M)), 2);
    };
    // Unaligned loads and stores are needed because a row may start at any x. Ten pixels take two
    // rounds here and leave two for the scalar loop.
    for (; i + 4 <= n; i += 4) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(down + i));
        // Every lane is at most 255 after the shift, so the saturating pack changes no value.
        const __m128i out = _mm_packus_epi16(half(u, m, d, false), half(u, m, d, true));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_and_si128(out, low24));
    }
#endif
    for (; i < n; ++i) row[i] = mix121(up[i], row[i], down[i]);
}

}  // namespace

// Blurs in place, each pass going first along the rows and then down the columns. The left and
// upper neighbours are already blurred when they are read, so no second buffer is needed.
void fb_area_blur(int x, int y, int w, int h, int passes) {
    const int fw = fb_width;
    if (fw <= 0) return;
    // A clip cuts the rectangle: the blur reads and writes only inside it.
    int cx, cy, cw, ch;
    if (fb_get_clip(&cx, &cy, &cw, &ch)) {
        // The far edges are summed in 64 bits and taken before x and y move, because they depend
        // on the original origin.
        const long long x1 = std::min<long long>(static_cast<long long>(x) + w, static_cast<long long>(cx) + cw);
        const long long y1 = std::min<long long>(static_cast<long long>(y) + h, static_cast<long long>(cy) + ch);
        x = std::max(x, cx), y = std::max(y, cy);
        if (x1 <= x || y1 <= y) return;
        w = static_cast<int>(x1 - x), h = static_cast<int>(y1 - y);
    }
    const int x0 = x > 0 ? x : 0;
    // A negative x shortens the width by the part off screen: x = -10 and w = 100 leave 90 columns
    // from column 0.
    const int W = static_cast<long long>(x) + w > fw ? fw - x0 : w + (x < 0 ? x : 0);
    // The lower limit is the number of full rows the buffer can hold, not the height of the
    // screen.
    const int hmax = FB_CAPACITY / fw;
    const int y0 = y > 0 ? y : 0;
    const int H = static_cast<long long>(y) + h > hmax ? hmax - y0 : h + (y < 0 ? y : 0);
    // A pixel needs a neighbour on both sides, so anything under three pixels either way is left
    // alone.
    if (W < 3 || H < 3) return;
    for (int p = 0; p < passes; ++p) {
        for (int r = y0; r < y0 + H; ++r) {
            uint32_t* row = fb_rgb + static_cast<long long>(r) * fw;
            uint32_t prev = row[x0];
            for (int i = x0 + 1; i <= x0 + W - 2; ++i) {
                const uint32_t mid = row[i];
                row[i] = mix121(prev, mid, row[i + 1]);
                prev = row[i];
            }
        }
        // Down each column, each pixel from the blurred one above and the
        // unblurred one below; walked row by row, which reads the same values
        // and stays in the cache.
        for (int r = y0 + 1; r <= y0 + H - 2; ++r) {
            uint32_t* row = fb_rgb + static_cast<long long>(r) * fw;
            const uint32_t *up = row - fw, *down = row + fw;
            blend_rows121(row + x0, up + x0, down + x0, W);
        }
    }
}

void fb_darken_area(int x, int y, int w, int h, int alpha) { fb_blend_rect(x, y, w, h, 0, alpha); }
