/*
 * Tests blending, filling, rounded rectangles and the statistics line on the global picture: the
 * fb_rgb array, its fb_width and fb_height, and the fb_dirty flag. Since this state is shared, the
 * drawing tests call reset before they draw, and the statistics test sets the globals itself.
 * Results are held against tables, against a formula worked out in the test, or against the same
 * picture drawn by a simpler call. Many cases sit where the picture is larger than the array or
 * where 32-bit sums would overflow.
 */
#include <cstdlib>

#include "tests/gfx/fb_fixture.h"

namespace {

using GfxDraw = FbTest;

// dst fills the picture beforehand, and want is compared as a whole 32-bit word, top byte
// included.
struct BlendCase {
    const char* name;
    uint32_t dst, src;
    int alpha;
    uint32_t want;
};

TEST_F(GfxDraw, BlendMixesInSrgbAndLeavesDirtyAlone) {
    // Alpha weighs the source out of 255. In the last case red keeps 255 * 204 / 255 = 204 (CC)
    // and blue gains 255 * 51 / 255 = 51 (33).
    const BlendCase cases[] = {
        {"white over black, half", 0x000000, 0xFFFFFF, 128, 0x808080},
        {"full alpha stores whole value", 0x000000, 0xFF123456, 255, 0xFF123456},
        {"alpha above 255 counts as 255", 0x101010, 0x00ABCDEF, 1000, 0x00ABCDEF},
        {"alpha 0 draws nothing", 0x445566, 0xFFFFFF, 0, 0x445566},
        {"negative alpha draws nothing", 0x445566, 0xFFFFFF, -7, 0x445566},
        {"channels mix separately", 0x00FF0000, 0x000000FF, 51, 0x00CC0033},
    };
    for (const auto& c : cases) {
        // Starting from both values shows that the blend neither sets nor clears the flag.
        for (int dirty : {0, 1}) {
            reset(10, 10, c.dst);
            fb_dirty = dirty;
            fb_blend_pixel(3, 4, c.src, c.alpha);
            EXPECT_EQ(px(3, 4), c.want) << c.name;
            EXPECT_EQ(fb_dirty, dirty) << c.name;
            EXPECT_EQ(px(4, 4), c.dst) << c.name;
        }
    }
}

TEST_F(GfxDraw, BlendMatchesTheChannelFormulaAtEveryAlpha) {
    // Values at both ends and around the middle, where truncation and carries between channels are
    // most likely to show.
    const uint32_t levels[] = {0, 1, 2, 127, 128, 200, 254, 255};
    reset(1, 1);
    for (int a = 1; a < 255; ++a)
        for (uint32_t dv : levels)
            for (uint32_t sv : levels) {
                // Each channel gets a different pair, so a carry between channels shows.
                const uint32_t d = (dv << 16) | (sv << 8) | (255 - dv), s = (sv << 16) | (dv << 8) | (255 - sv);
                uint32_t want = 0;
                for (int shift : {16, 8, 0}) {
                    const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
                    // The division truncates: 1 blended towards 0 at alpha 1 is 254 / 255 = 0,
                    // where rounding would give 1. The kernel must match this exactly.
                    want |= ((dc * (255 - a) + sc * a) / 255) << shift;
                }
                fb_rgb[0] = d;
                fb_blend_pixel(0, 0, s, a);
                ASSERT_EQ(fb_rgb[0], want) << "alpha " << a << " d " << d << " s " << s;
            }
}

// The span kernel must give exactly the per-pixel blend: random pictures and
// colours, every alpha, rectangles cut by the picture's edges at odd widths
// (so the four-pixel steps and the scalar tail both run).
TEST_F(GfxDraw, BlendRectEqualsPixelByPixelBlend) {
    struct Rect {
        int x, y, w, h;
    } rects[] = {{0, 0, 37, 21}, {-5, -3, 9, 7}, {30, 15, 40, 40}, {3, 4, 1, 1}, {5, 5, 0, 3}, {0, 0, 37, 21}};
    srand(7);
    for (int a = -1; a <= 256; ++a) {
        // Alphas not divisible by 4 take rectangles 1 to 3. Multiples of 8 take the empty one at
        // index 4, and the other multiples of 4 take the full picture at index 5. The mask also
        // works for -1, which gives 3.
        const Rect& r = rects[a & 3 ? (a & 3) : 4 + (a & 4) / 4];
        // rand() need not fill 32 bits; multiplying by a large odd constant spreads its value into
        // the upper bits, so the top byte varies too.
        const uint32_t src = static_cast<uint32_t>(rand()) * 2654435761u;
        reset(37, 21);
        for (int i = 0; i < 37 * 21; ++i) fb_rgb[i] = static_cast<uint32_t>(rand()) * 2246822519u;
        const auto before = snapshot();
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) fb_blend_pixel(x, y, src, a);
        const auto want = snapshot();
        // Both ways of drawing must start from the same picture, so the random one is put back
        // before the rectangle call.
        std::copy(before.begin(), before.end(), fb_rgb);
        fb_dirty = 0;
        fb_blend_rect(r.x, r.y, r.w, r.h, src, a);
        ASSERT_EQ(snapshot(), want) << "alpha " << a;
        EXPECT_EQ(fb_dirty, 0);
    }
}

TEST_F(GfxDraw, GammaBlendUsesLinearLightAndSetsDirty) {
    reset(10, 10);
    fb_blend_pixel_gamma(1, 1, 0xFFFFFF, 128);
    // Equal shares of light look brighter than equal shares of stored values: the result is BA
    // (186), where the plain blend gives 80 (128).
    EXPECT_EQ(px(1, 1), 0xBABABAu);
    EXPECT_EQ(fb_dirty, 1);
    // The tables are looked at only after a gamma blend has run, by which time they must be ready.
    // Linear values go up to 4095, stored ones up to 255.
    EXPECT_EQ(gamma_lut_ready, 1);
    EXPECT_EQ(srgb2lin[255], 4095);
    EXPECT_EQ(lin2srgb[4095], 255);

    reset(10, 10);
    // Full alpha stores the source word unchanged, top byte included, but unlike the plain blend
    // it still sets the flag.
    fb_blend_pixel_gamma(2, 2, 0xFF010203, 255);
    EXPECT_EQ(px(2, 2), 0xFF010203u);
    EXPECT_EQ(fb_dirty, 1);

    reset(10, 10);
    fb_blend_pixel_gamma(10, 2, 0xFFFFFF, 128);  // outside: nothing, not even the flag
    EXPECT_EQ(fb_dirty, 0);
}

TEST_F(GfxDraw, SetPixelChecksOnlyTheArray) {
    reset(10, 10);
    const auto before = snapshot();
    // The argument is an index into the array, not a position, so -1 and FB_CAPACITY are the
    // nearest values that must be refused.
    fb_set_pixel(-1, 0xFFFFFF);
    fb_set_pixel(FB_CAPACITY, 0xFFFFFF);
    EXPECT_TRUE(changed_since(before).empty());
    EXPECT_EQ(fb_dirty, 0);

    fb_set_pixel(1023999, 0x123456);  // far outside a 10 x 10 picture, inside the array
    EXPECT_EQ(fb_rgb[1023999], 0x123456u);
    EXPECT_EQ(fb_dirty, 1);
}

struct FillCase {
    const char* name;
    int fw, fh;
    int x, y, w, h;
    int64_t want_count;  // pixels written
    int want_dirty;
};

TEST_F(GfxDraw, FillRectClipsToPictureAndArray) {
    // The array holds 1024000 pixels, or 800 rows of 1280. Row 799 is therefore the last to fit,
    // and a fill from row 800 writes nothing and leaves the flag at 0. A corner at -5 with size 10
    // keeps 5 columns and 5 rows, 25 pixels.
    const FillCase cases[] = {
        {"zero width", 10, 10, 2, 2, 0, 5, 0, 0},
        {"negative height", 10, 10, 2, 2, 5, -1, 0, 0},
        {"wholly right of picture", 10, 10, 10, 0, 5, 5, 0, 0},
        {"starts at negative corner", 10, 10, -5, -5, 10, 10, 25, 1},
        {"x + w would overflow int", 10, 10, 5, 0, 2147483647, 1, 5, 1},
        {"picture larger than the array", 2000, 1000, 0, 0, 2000, 1000, FB_CAPACITY, 1},
        {"rows past the array", 1280, 1000, 0, 799, 1280, 201, 1280, 1},
        {"row beginning past the array", 1280, 1000, 0, 800, 1280, 200, 0, 0},
    };
    for (const auto& c : cases) {
        reset(c.fw, c.fh);
        fb_fill_rect(c.x, c.y, c.w, c.h, 0x00FF00);
        int64_t count = 0;
        // The whole array is scanned, so pixels written outside the picture count too. This relies
        // on reset leaving no green from the case before.
        for (int64_t i = 0; i < FB_CAPACITY; ++i) count += fb_rgb[i] == 0x00FF00;
        EXPECT_EQ(count, c.want_count) << c.name;
        EXPECT_EQ(fb_dirty, c.want_dirty) << c.name;
    }
}

TEST_F(GfxDraw, FillRectAtNegativeOriginCoversRowsAndColumnsZeroToFour) {
    reset(10, 10);
    fb_fill_rect(-5, -5, 10, 10, 0xABCDEF);
    // The count of 25 alone would not show where the pixels went. Clipping must shorten the
    // rectangle, not move it to 0,0 at full size.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, y), (x < 5 && y < 5) ? 0xABCDEFu : 0u) << x << "," << y;
}

TEST_F(GfxDraw, HugeWidthNeverWrapsTheIndex) {
    // 2^30 * 4 wraps to 0 in 32 bits; the blend must not land on pixel 0.
    reset(1, 1);
    // The size is set by hand to claim far more pixels than the array holds; only the checks
    // inside the drawing calls keep them within it.
    fb_width = 1 << 30;
    fb_height = 8;
    fb_rgb[0] = 0x111111;
    fb_blend_pixel(0, 4, 0xFFFFFF, 128);
    fb_blend_pixel(0, 4, 0xFFFFFF, 255);
    fb_blend_pixel_gamma(0, 4, 0xFFFFFF, 128);
    EXPECT_EQ(fb_rgb[0], 0x111111u);
    // A fill of that picture writes only what the array holds.
    fb_fill_rect(0, 0, 2147483647, 8, 0x222222);
    // The first row alone is longer than the array, so the fill must reach both its first and its
    // last element.
    EXPECT_EQ(fb_rgb[0], 0x222222u);
    EXPECT_EQ(fb_rgb[FB_CAPACITY - 1], 0x222222u);
}

TEST_F(GfxDraw, RoundedCornersGradeOnlyTheOuterRing) {
    reset(20, 20);
    fb_rounded_rect(0, 0, 10, 10, 2, 0xFFFFFF);
    // Each corner: the outermost pixel at alpha 149, its three neighbours full.
    const int corners[4][2] = {{0, 0}, {9, 0}, {0, 9}, {9, 9}};
    for (const auto& c : corners) {
        EXPECT_EQ(px(c[0], c[1]), 0x959595u) << c[0] << "," << c[1];
        // One step inwards from the corner: from 0 to 1, or from 9 to 8.
        const int ix = c[0] == 0 ? 1 : 8, iy = c[1] == 0 ? 1 : 8;
        EXPECT_EQ(px(ix, c[1]), 0xFFFFFFu);
        EXPECT_EQ(px(c[0], iy), 0xFFFFFFu);
        EXPECT_EQ(px(ix, iy), 0xFFFFFFu);
    }
    // Column 10 and row 10 are the first ones outside a rectangle of size 10.
    EXPECT_EQ(px(10, 5), 0u);
    EXPECT_EQ(px(5, 10), 0u);
}

TEST_F(GfxDraw, RoundedRectSpecialRadii) {
    struct Case {
        const char* name;
        int w, h, radius;
        int plain_radius;  // the same picture drawn with this radius, or -1 for a plain fill
    };
    // The radius is limited to half the shorter side: 50 on 20 x 10 becomes 5, and a side of one
    // pixel leaves 0, a plain fill.
    const Case cases[] = {
        {"radius 1 is a full rectangle", 8, 6, 1, -1},
        {"radius 0 is a fill", 8, 6, 0, -1},
        {"radius cut to half the height", 20, 10, 50, 5},
        {"one pixel wide", 1, 10, 4, -1},
        {"one pixel high", 10, 1, 4, -1},
    };
    for (const auto& c : cases) {
        reset(30, 30);
        fb_rounded_rect(3, 4, c.w, c.h, c.radius, 0xFFFFFF);
        const auto got = snapshot();
        reset(30, 30);
        if (c.plain_radius < 0) fb_fill_rect(3, 4, c.w, c.h, 0xFFFFFF);
        else fb_rounded_rect(3, 4, c.w, c.h, c.plain_radius, 0xFFFFFF);
        EXPECT_TRUE(changed_since(got).empty()) << c.name;
    }
    // The comparison above would also hold if both radii drew square corners, so the corner itself
    // is checked here.
    reset(30, 30);
    fb_rounded_rect(0, 0, 20, 10, 50, 0xFFFFFF);
    EXPECT_NE(px(0, 0), 0xFFFFFFu);  // really rounded
}

TEST_F(GfxDraw, RoundedRectWithHugeGeometryStaysInThePicture) {
    reset(1280, 800);
    // The right edge is at -1000000000 + 2147483647 = 1147483647, so this shape covers the
    // picture, and its middle must be filled.
    fb_rounded_rect(-1000000000, -1000000000, 2147483647, 2147483647, 1073741823, 0x336699);
    // This one starts far beyond the picture, and its x + w does not fit in an int.
    fb_rounded_rect(2147483000, 2147483000, 2147483647, 2147483647, 2147483647, 0x336699);
    EXPECT_EQ(px(640, 400), 0x336699u);
}

TEST(GfxFbStat, PrintsOnlyWhenAskedAndCountsInSixtyFourBits) {
    struct Case {
        const char* name;
        const char* env;  // nullptr: unset
        int inited, w, h;
        int differing;
        const char* want;
    };
    // A missing FB_INIT and a zero height give the same message. The total stops at the array
    // size: 65536 * 65536 would be 0 in 32 bits, but 1024000 is printed. One pixel of that many is
    // about 0.0001 percent, shown as 0.0.
    const Case cases[] = {
        {"variable unset", nullptr, 1, 100, 100, 2500, ""},
        {"not initialised", "1", 0, 100, 100, 0, "[FB_STAT] 프레임버퍼 미초기화 (FB_INIT 없음)\n"},
        {"zero height", "", 1, 100, 0, 0, "[FB_STAT] 프레임버퍼 미초기화 (FB_INIT 없음)\n"},
        {"quarter differs", "1", 1, 100, 100, 2500,
         "[FB_STAT] 100x100  비배경픽셀=2500 / 10000  (25.0%)  배경=0x000060\n"},
        {"one of the whole array truncates", "1", 1, 1280, 800, 1,
         "[FB_STAT] 1280x800  비배경픽셀=1 / 1024000  (0.0%)  배경=0x000060\n"},
        {"65536 squared does not wrap", "1", 1, 65536, 65536, 0,
         "[FB_STAT] 65536x65536  비배경픽셀=0 / 1024000  (0.0%)  배경=0x000060\n"},
    };
    for (const auto& c : cases) {
        // With the whole array set to the background, only the pixels changed next can be counted.
        std::fill(fb_rgb, fb_rgb + FB_CAPACITY, 0x000060u);
        // The largest index is 2499 * 3 = 7497, still inside the 100 x 100 picture.
        for (int i = 0; i < c.differing; ++i) fb_rgb[i * 3] = 0xFF000060u;  // top byte counts too
        fb_width = c.w;
        fb_height = c.h;
        fb_stat_bg = 0x000060;
        fb_stat_inited = c.inited;
        if (c.env) setenv("VANTEL_FB_STAT", c.env, 1);
        else unsetenv("VANTEL_FB_STAT");
        // Capturing has to begin before the call, or the line would go to the real stderr.
        testing::internal::CaptureStderr();
        vantel_fb_stat();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << c.name;
    }
    // The environment belongs to the whole process, so the variable is removed for tests that run
    // later.
    unsetenv("VANTEL_FB_STAT");
}

}  // namespace
