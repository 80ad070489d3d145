/*
 * Checks fb_line_aa_core and fb_line_thick pixel by pixel, on pictures from 20 x 20 up to 1280 x
 * 800. A test calls reset to get a fresh picture, draws, then reads single pixels with px or
 * compares the whole picture with an earlier copy. Some expected values are worked out by hand;
 * others come from drawing the same line another way: with its ends swapped, with a smaller
 * thickness, or with the plain reference routine wu_by_columns. The extreme cases put ends and
 * thickness at the int limits, where drawing still has to clip to the picture.
 */
#include "gfx/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "tests/gfx/fb_fixture.h"

namespace {

using GfxLines = FbTest;
constexpr uint32_t kWhite = 0xFFFFFF;

TEST_F(GfxLines, HorizontalLineIsElevenFullPixels) {
    reset(40, 20);
    fb_line_aa_core(10, 5, 20, 5, kWhite);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(px(x, 5), (x >= 10 && x <= 20) ? kWhite : 0u) << x;
        // Row 6 is the second row of each column's pair. A line on a whole row gives it weight 0,
        // so it must stay untouched.
        EXPECT_EQ(px(x, 6), 0u) << x;
        EXPECT_EQ(px(x, 4), 0u) << x;
    }
    EXPECT_EQ(fb_dirty, 0);
}

TEST_F(GfxLines, ShallowLineSplitsCoverageBetweenTwoRows) {
    reset(20, 20);
    fb_line_aa_core(0, 0, 10, 5, kWhite);
    EXPECT_EQ(px(0, 0), kWhite);
    // The line is at height 0.5 in column 1, so each row gets int(0.5 * 255) = 127 = 0x7F. In
    // column 2 the height is exactly 1, and row 1 takes it all.
    EXPECT_EQ(px(1, 0), 0x7F7F7Fu);
    EXPECT_EQ(px(1, 1), 0x7F7F7Fu);
    EXPECT_EQ(px(2, 1), kWhite);
    EXPECT_EQ(px(2, 2), 0u);
    EXPECT_EQ(px(10, 5), kWhite);
}

TEST_F(GfxLines, SteepLineIsDrawnRowByRow) {
    reset(20, 20);
    fb_line_aa_core(5, 0, 5, 10, kWhite);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(px(5, y), y <= 10 ? kWhite : 0u) << y;
        EXPECT_EQ(px(4, y), 0u);
        EXPECT_EQ(px(6, y), 0u);
    }
}

TEST_F(GfxLines, SwappedEndsDrawTheSamePixels) {
    // In order: shallow, shallow and rising, vertical, steep, and one with an end left of the
    // picture, so both the axis swap and the clipping are tried in both directions.
    const int lines[][4] = {{0, 0, 10, 5}, {3, 17, 29, 2}, {5, 0, 5, 10}, {2, 2, 9, 30}, {-7, 4, 25, 11}};
    for (const auto& l : lines) {
        reset(32, 32);
        fb_line_aa_core(l[0], l[1], l[2], l[3], 0x80C0FF);
        const auto forward = snapshot();
        reset(32, 32);
        fb_line_aa_core(l[2], l[3], l[0], l[1], 0x80C0FF);
        EXPECT_TRUE(changed_since(forward).empty()) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    }
}

TEST_F(GfxLines, ThickHorizontalLinesCoverTheirRows) {
    struct Case {
        int thickness, first_row, last_row;
    };
    // Thickness 3 spreads one row to each side of row 10, while 2 takes row 10 and the one below.
    // Anything under 1 still draws a single line.
    const Case cases[] = {{3, 9, 11}, {2, 10, 11}, {1, 10, 10}, {0, 10, 10}, {-5, 10, 10}};
    for (const auto& c : cases) {
        reset(40, 30);
        fb_line_thick(10, 10, 20, 10, c.thickness, kWhite);
        for (int y = 0; y < 30; ++y)
            EXPECT_EQ(px(15, y), (y >= c.first_row && y <= c.last_row) ? kWhite : 0u)
                << "thickness " << c.thickness << " row " << y;
        EXPECT_EQ(fb_dirty, 0);
    }
}

TEST_F(GfxLines, ThickLineWithEqualEndsStoresOneUnblendedPixel) {
    reset(20, 20, 0x101010);
    const auto before = snapshot();
    fb_line_thick(7, 8, 7, 8, 4, 0xAB123456);
    const auto changed = changed_since(before);
    ASSERT_EQ(changed.size(), 1u);
    // The index is row * width + column, here 8 * 20 + 7 = 167. The top byte 0xAB must survive
    // too, which shows a plain store and no blend.
    EXPECT_EQ(changed[0], 8u * 20 + 7);
    EXPECT_EQ(px(7, 8), 0xAB123456u);
    EXPECT_EQ(fb_dirty, 0);

    fb_line_thick(-1, 8, -1, 8, 4, 0xFFFFFF);  // outside: nothing
    // Column 20 is one past the right edge. Without a clip its index, 8 * 20 + 20 = 180, would be
    // the first pixel of row 9.
    fb_line_thick(20, 8, 20, 8, 4, 0xFFFFFF);
    EXPECT_EQ(changed_since(before).size(), 1u);
}

TEST_F(GfxLines, LongThickDiagonalDrawsThreeParallelLines) {
    reset(1280, 800);
    fb_line_thick(0, 0, 50000, 50000, 3, kWhite);
    // i runs from 10 to 786, so the probes at i - 3 and i + 3 stay inside the 800 rows.
    for (int i = 10; i < 790; i += 97) {
        EXPECT_EQ(px(i, i), kWhite) << i;
        EXPECT_EQ(px(i + 1, i - 1), kWhite) << i;
        EXPECT_EQ(px(i - 1, i + 1), kWhite) << i;
        EXPECT_EQ(px(i + 3, i - 3), 0u) << i;
        EXPECT_EQ(px(i - 3, i + 3), 0u) << i;
    }
}

TEST_F(GfxLines, HugeThicknessVisitsOnlyOffsetsInThePicture) {
    reset(1280, 800);
    fb_line_thick(0, 400, 100, 400, 2147483647, kWhite);
    for (int y = 0; y < 800; y += 13) {
        EXPECT_EQ(px(0, y), kWhite) << y;
        EXPECT_EQ(px(100, y), kWhite) << y;
        EXPECT_EQ(px(101, y), 0u) << y;
    }
    // Steps of 13 end at row 793, so the last row is probed by itself.
    EXPECT_EQ(px(50, 799), kWhite);
}

// A long diagonal has a bounding box that holds the picture for every offset,
// so only the copies whose line crosses the picture may be walked: a huge
// thickness must draw what a modest one on the same offset grid draws (odd
// thicknesses put the copies on whole offsets), and return at once.
TEST_F(GfxLines, HugeThicknessOnALongDiagonalDrawsWhatAModestOneDraws) {
    struct Case {
        int lo, hi;
        size_t min_white;
    };
    // The first case must whiten at least half of the 64 x 48 picture, 1536 pixels. The second has
    // its ends at the int limits and must leave at least one white pixel.
    for (const Case c : {Case{-1000000, 1000000, 64 * 48 / 2}, Case{-2147483647 - 1, 2147483647, 1}}) {
        reset(64, 48);
        fb_line_thick(c.lo, c.lo, c.hi, c.hi, 6001, kWhite);
        std::vector<uint32_t> modest(fb_rgb, fb_rgb + 64 * 48);
        reset(64, 48);
        fb_line_thick(c.lo, c.lo, c.hi, c.hi, 2147483647, kWhite);
        EXPECT_TRUE(std::equal(modest.begin(), modest.end(), fb_rgb)) << c.lo;
        EXPECT_GE(static_cast<size_t>(std::count(modest.begin(), modest.end(), kWhite)), c.min_white) << c.lo;
    }
}

// The Wu line exactly as drawn column by column, every pixel through the
// clipping blend: the reference for lines whose start lies off the picture.
void wu_by_columns(int x0, int y0, int x1, int y1, uint32_t rgb) {
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // After the swaps x0 equals x1 only when both ends are the same point, so the 1.0f avoids 0 /
    // 0.
    const float gradient = x1 == x0 ? 1.0f : static_cast<float>(y1 - y0) / static_cast<float>(x1 - x0);
    auto pair = [&](int u, float v) {
        // floor, not a cast, keeps the fraction in range above the picture: v = -0.25 gives row -1
        // and fp 0.75, so weights 63 and 191. A cast would give row 0 and a negative fraction.
        const float ip = std::floor(v), fp = v - ip;
        const int iv = static_cast<int>(ip);
        const int a = static_cast<int>((1.0f - fp) * 255.0f), b = static_cast<int>(fp * 255.0f);
        if (steep) {
            fb_blend_pixel(iv, u, rgb, a);
            fb_blend_pixel(iv + 1, u, rgb, b);
        } else {
            fb_blend_pixel(u, iv, rgb, a);
            fb_blend_pixel(u, iv + 1, rgb, b);
        }
    };
    pair(x0, static_cast<float>(y0));
    pair(x1, static_cast<float>(y1));
    float intery = static_cast<float>(y0) + gradient;
    for (int u = x0 + 1; u < x1; ++u) {
        pair(u, intery);
        // The height is summed step by step on purpose: y0 + gradient * (u - x0) would round
        // differently and no longer serve as an exact reference.
        intery += gradient;
    }
}

// Lines that start left of or above the picture carry the rounding of every
// hidden column into the visible ones.
TEST_F(GfxLines, OffPictureStartMatchesColumnByColumnAccumulation) {
    // For {-300, 11, 99, 12} the gradient is 1/399, which float can't hold exactly, and it has
    // been added 300 times by column 0. A start computed in one multiplication could differ there.
    const int lines[][4] = {
        {-1, 3, 90, 41},   {-7, 2, 95, 77},      {-300, -40, 99, 61}, {-300, 120, 80, 7},
        {-7, -5, 60, 99},  {-1, -5, 97, 90},     {13, -5, 44, 99},    {-300, -5, 97, 33},
        {50, -300, 3, 99}, {-300, -300, 99, 81}, {-7, 90, 99, -300},  {-300, 11, 99, 12},
    };
    for (const auto& l : lines) {
        reset(100, 100);
        wu_by_columns(l[0], l[1], l[2], l[3], 0x80C0FF);
        const auto expected = snapshot();
        reset(100, 100);
        fb_line_aa_core(l[0], l[1], l[2], l[3], 0x80C0FF);
        EXPECT_TRUE(changed_since(expected).empty()) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    }
}

TEST_F(GfxLines, ExtremeCoordinatesClipWithoutOverflow) {
    reset(1280, 800);
    fb_line_aa_core(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, kWhite);
    fb_line_aa_core(-2147483647 - 1, 5, 2147483647, 5, kWhite);
    fb_line_thick(2147483647, 0, -2147483647 - 1, 0, 9, kWhite);
    fb_line_thick(0, -2147483647 - 1, 0, 2147483647, 2147483647, kWhite);
    EXPECT_EQ(px(640, 5), kWhite);
    EXPECT_EQ(px(0, 400), kWhite);
}

}  // namespace
