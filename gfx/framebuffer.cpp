/*
 * Defines the shared picture and its state, and on request reports how many pixels differ from the
 * background colour.
 */
#include "gfx/framebuffer.h"

#include <cstdio>
#include <cstdlib>

#include "core/large_data.h"

VANTEL_LARGE_ZERO uint32_t fb_rgb[FB_CAPACITY];
RelaxedAtomic<int32_t> fb_width{0};
RelaxedAtomic<int32_t> fb_height{0};
RelaxedAtomic<int32_t> fb_dirty{0};
RelaxedAtomic<uint32_t> fb_stat_bg{0};
RelaxedAtomic<int32_t> fb_stat_inited{0};

void vantel_fb_stat() {
    if (!std::getenv("VANTEL_FB_STAT")) return;
    const int32_t w = fb_width, h = fb_height;
    if (fb_stat_inited == 0 || w <= 0 || h <= 0) {
        std::fputs("[FB_STAT] 프레임버퍼 미초기화 (FB_INIT 없음)\n", stderr);
        return;
    }
    // The product in 64 bits: a 65536 x 65536 screen must not wrap to 0.
    const int64_t area = static_cast<int64_t>(w) * h;
    // The cap keeps the loop inside fb_rgb; the size test above makes total at least 1, so the
    // division below is defined.
    const int64_t total = area < FB_CAPACITY ? area : FB_CAPACITY;
    const uint32_t bg = fb_stat_bg;
    int64_t count = 0;
    // Compares all 32 bits, although the printed colour shows only 24.
    for (int64_t i = 0; i < total; ++i) count += fb_rgb[i] != bg;
    // Tenths of a percent in integers: 12345 of 1024000 gives 12, printed as 1.2%.
    const int64_t permille = count * 1000 / total;
    std::fprintf(stderr, "[FB_STAT] %dx%d  비배경픽셀=%lld / %lld  (%lld.%lld%%)  배경=0x%06X\n", w, h,
                 static_cast<long long>(count), static_cast<long long>(total), static_cast<long long>(permille / 10),
                 static_cast<long long>(permille % 10), static_cast<unsigned>(bg & 0xFFFFFF));
}
