// The procedural wallpaper: four soft colour blobs over the theme's
// background, a vertical fade, a darkened rim and, on dark backgrounds, star
// dots and crosses. Computed once into a cache and redone only when the
// screen size or the background colour changes.
#include <cstdlib>

#include "shell/comp_draw.h"

// The pixels are a malloc block of bg_cache_w times bg_cache_h values, row by row, each 0xRRGGBB.
// bg_generate frees the old block before making the new one, so a pointer held from before a call
// is dead after it. It is left null when a size is not positive or memory runs out; the size and
// colour then still describe an earlier picture, so the pointer has to be tested first.
uint32_t* bg_cache;
int32_t bg_cache_w, bg_cache_h;
uint32_t bg_last_theme_bg;

namespace {

struct Blob {
    // Centre and radius are fractions of the screen, across and down alike, so a blob stretches
    // with the screen's shape.
    float cx, cy, r;
    int dr, dg, db;  // dark: added to the background channels
    int lr, lg, lb;  // light: fixed colour
    float lcx, lcy;
};
// The count 4 is repeated in the arrays and loops of bg_generate; another blob needs those changed
// too.
constexpr Blob kBlobs[4] = {
    {0.2f, 0.2f, 0.7f, 30, 10, 50, 220, 230, 255, 0.25f, 0.2f},
    {0.8f, 0.15f, 0.6f, 10, 20, 70, 255, 220, 235, 0.8f, 0.15f},
    {0.3f, 0.85f, 0.65f, 50, 5, 30, 220, 245, 230, 0.2f, 0.85f},
    {0.75f, 0.7f, 0.55f, 5, 30, 55, 240, 225, 255, 0.7f, 0.75f},
};

int cap255(int v) { return v > 255 ? 255 : v; }
int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

void bg_generate(int width, int height, uint32_t bg) {
    std::free(bg_cache);
    bg_cache = nullptr;
    if (width <= 0 || height <= 0) return;
    auto* cache = static_cast<uint32_t*>(
        std::malloc(sizeof(uint32_t) * static_cast<size_t>(width) * static_cast<size_t>(height)));
    if (!cache) return;
    bg_cache = cache;
    bg_cache_w = width;
    bg_cache_h = height;
    bg_last_theme_bg = bg;
    const int R = (bg >> 16) & 0xFF, G = (bg >> 8) & 0xFF, B = bg & 0xFF;
    // The channel sum decides: 0x202020 gives 96 and is dark, 0x505050 gives 240 and is light.
    const bool dark = R + G + B < 200;
    float bx[4], by[4], br[4], cr[4], cg[4], cb[4];
    for (int i = 0; i < 4; ++i) {
        const Blob& b = kBlobs[i];
        bx[i] = dark ? b.cx : b.lcx;
        by[i] = dark ? b.cy : b.lcy;
        br[i] = b.r;
        cr[i] = static_cast<float>(cap255(dark ? R + b.dr : b.lr));
        cg[i] = static_cast<float>(cap255(dark ? G + b.dg : b.lg));
        cb[i] = static_cast<float>(cap255(dark ? B + b.db : b.lb));
    }
    // No bounds check here: the loops and conditions around each use keep x and y inside.
    auto at = [&](int x, int y) -> uint32_t& {
        return cache[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    };
    // One colour is computed per 2x2 block, a quarter of the work; an odd width or height cuts the
    // last block, hence the checks before its other pixels.
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float v = static_cast<float>(y) / static_cast<float>(height);
            float r = static_cast<float>(R), g = static_cast<float>(G), b = static_cast<float>(B);
            for (int i = 0; i < 4; ++i) {
                const float du = u - bx[i], dv = v - by[i];
                // Falloff is 1 at the centre, 0.5 at half the radius and 0.2 at the full radius.
                // It never reaches 0, so the blobs blend without an edge.
                const float f = 1.0f / ((du * du + dv * dv) / (br[i] * br[i]) * 4.0f + 1.0f);
                r += (cr[i] - static_cast<float>(R)) * f * 0.6f;
                g += (cg[i] - static_cast<float>(G)) * f * 0.6f;
                b += (cb[i] - static_cast<float>(B)) * f * 0.6f;
            }
            const float fade = 1.0f - 0.08f * v;
            const uint32_t c = static_cast<uint32_t>(clamp255(static_cast<int>(r * fade))) << 16 |
                               static_cast<uint32_t>(clamp255(static_cast<int>(g * fade))) << 8 |
                               static_cast<uint32_t>(clamp255(static_cast<int>(b * fade)));
            at(x, y) = c;
            if (x + 1 < width) at(x + 1, y) = c;
            if (y + 1 < height) {
                at(x, y + 1) = c;
                if (x + 1 < width) at(x + 1, y + 1) = c;
            }
        }
    // Both axes are divided by the same length, so the rim is round in pixels. At 1920 wide sc is
    // 1248, and the left edge at centre height gives d = 0.59, still undimmed.
    const float hw = static_cast<float>(width) * 0.5f, sc = 1.3f * hw;
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 3) {
            const float nx = (static_cast<float>(x) - hw) / sc;
            const float ny = (static_cast<float>(y) - 0.45f * static_cast<float>(height)) / sc;
            const float d = nx * nx + ny * ny;
            if (d < 0.6f) continue;
            const int k = static_cast<int>((d - 0.6f) * 20.0f);
            if (k <= 0) continue;
            // Percentage of brightness kept, from 99 down to 82. The bottom corners of 1920x1080
            // have d near 0.82, so k is 4 and 96 remains.
            const uint32_t f = static_cast<uint32_t>(100 - (k < 18 ? k : 18));
            for (int yy = y; yy < y + 3 && yy < height; ++yy)
                for (int xx = x; xx < x + 3 && xx < width; ++xx) {
                    const uint32_t p = at(xx, yy);
                    at(xx, yy) = (((p >> 16) & 0xFF) * f / 100) << 16 | (((p >> 8) & 0xFF) * f / 100) << 8 |
                                 ((p & 0xFF) * f / 100);
                }
        }
    if (R + G + B > 199) return;
    // Screens too short for the star band keep a plain rim (no rows to place
    // stars in without dividing by zero).
    if (height > 120) {
        for (int k = 0; k < 60; ++k) {
            // Fixed steps wrapped by the screen size scatter the dots yet repeat exactly for the
            // same size. With k = 1 at 1920x1080 the dot lands at 1540, 578 with L = 37, colour
            // 0x4D4D65.
            const int p = 1301 + 7919 * k, q = 997 + 6271 * k, L = (37 * k) % 64;
            const int x = p % width, y = q % (height - 120) + 30;
            if (y < height && x < width)
                at(x, y) = static_cast<uint32_t>(L + 40) << 16 | static_cast<uint32_t>(L + 40) << 8 |
                           static_cast<uint32_t>(L + 64);
        }
    }
    if (height > 200) {
        for (int k = 0; k < 3; ++k) {
            const int p = 577 + 3571 * k, q = 331 + 4219 * k;
            // y stays between 60 and height - 141, so the arms above and below fit; x can be 0 or
            // width - 1, so the side arms need their checks.
            const int x = p % width, y = q % (height - 200) + 60;
            at(x, y) = 0x505070;
            if (x > 0) at(x - 1, y) = 0x383850;
            if (x < width - 1) at(x + 1, y) = 0x383850;
            at(x, y - 1) = 0x383850;
            if (y < height - 1) at(x, y + 1) = 0x383850;
        }
    }
}
