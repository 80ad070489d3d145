// The RGB drawing opcodes: what reaches fb_rgb, what stays untouched, and
// operands far outside the picture ending quickly without stray writes.
#include <algorithm>

#include "tests/vm/graphics/graphics_rows.h"

namespace {

// Draws with the RGB opcodes on a freshly reset picture and checks exact pixels, the recorded
// background, the depth buffer and the dirty flag. Most programs start with FB_INIT, which paints
// 0x000060, so a pixel with another value was drawn. Operands at the ends of the int32 range check
// that sums and products of coordinates do not wrap into the picture and that loops end quickly.
// Later tests cover cell composition, presenting and the redraw flag.
const int32_t kMax = 2147483647, kMin = -2147483647 - 1;

// Rows are packed at the current screen width, not at a fixed stride: on a 20-wide screen (9, 9)
// is index 189. Nothing is range checked, so x and y must lie on a screen that has been set.
uint32_t at(int64_t x, int64_t y) { return fb_rgb[y * fb_width + x]; }

// ---- FB_RGB_RECT and the statistic background ---------------------------------------

struct BgRow {
    const char* name;
    int32_t x, y, w, h;
    bool becomes_background;
};
void PrintTo(const BgRow& row, std::ostream* os) { *os << row.name; }

class FbRgbRectBackground : public testing::TestWithParam<BgRow> {};

TEST_P(FbRgbRectBackground, OnlyAFullCoverRecordsTheBackground) {
    const BgRow& row = GetParam();
    const ProgramResult r = run_gfx({screen(20, 10, {row.x, row.y, row.w, row.h, 1, 2, 3, "FB_RGB_RECT"})});
    EXPECT_TRUE(r.ints().empty()) << r.err;
    // Without a full cover the background must stay the colour FB_INIT painted.
    EXPECT_EQ(fb_stat_bg, row.becomes_background ? 0x010203u : 0x000060u);
    const bool covered = std::all_of(fb_rgb, fb_rgb + 200, [](uint32_t p) { return p == 0x010203u; });
    EXPECT_EQ(covered, row.becomes_background) << "the recorded background must be what the picture shows";
}

// The edges decide, not the size: shifted_left_same_width is 20 wide but ends at column 15,
// leaving five columns bare. In huge the right edge is kMin + kMax = -1, just off the picture,
// while the same size from the origin covers it all.
INSTANTIATE_TEST_SUITE_P(Rows, FbRgbRectBackground,
                         testing::Values(BgRow{"exact", 0, 0, 20, 10, true}, BgRow{"larger", -3, -3, 100, 100, true},
                                         BgRow{"one_pixel_short", 0, 0, 19, 10, false},
                                         BgRow{"shifted_left_same_width", -5, 0, 20, 10, false},
                                         BgRow{"huge", kMin, kMin, kMax, kMax, false},
                                         BgRow{"huge_from_origin", 0, 0, kMax, kMax, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- discs ------------------------------------------------------------------------

struct DiscRow {
    const char* name;
    int32_t w, h;  // screen
    int32_t cx, cy, r;
    // Counted over the whole array, so a stray write past the screen would show too.
    int64_t lit;  // pixels set
    int32_t dirty;
};
void PrintTo(const DiscRow& row, std::ostream* os) { *os << row.name; }

class FbRgbDisc : public testing::TestWithParam<DiscRow> {};

TEST_P(FbRgbDisc, FillsTheDiscByIndex) {
    const DiscRow& row = GetParam();
    run_gfx({screen(row.w, row.h, {row.cx, row.cy, row.r, 255, 255, 255, "FB_RGB_CIRCLE"})});
    EXPECT_EQ(static_cast<int64_t>(lit_pixels(0x000060u).size()), row.lit);
    EXPECT_EQ(fb_dirty, row.dirty);
}

// A pixel is lit when dx * dx + dy * dy <= r * r: radius 2 gives rows of 1, 3, 5, 3 and 1, which
// is 13. Both screen shapes hold 1,024,000 pixels, so the huge radius must fill the array whatever
// the row width. A disc that lights nothing leaves the dirty flag at 0.
INSTANTIATE_TEST_SUITE_P(Rows, FbRgbDisc,
                         testing::Values(DiscRow{"r0_centre_only", 1280, 800, 5, 5, 0, 1, 1},
                                         DiscRow{"r2_thirteen", 1280, 800, 5, 5, 2, 13, 1},
                                         DiscRow{"negative_r", 1280, 800, 5, 5, -1, 0, 0},
                                         DiscRow{"far_away", 1280, 800, kMin, kMin, 3, 0, 0},
                                         DiscRow{"huge_r_covers_array", 1280, 800, 0, 0, kMax, FB_CAPACITY, 1},
                                         DiscRow{"huge_r_narrow_screen", 10, 102400, 3, 3, kMax, FB_CAPACITY, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FbRgbDisc, RunsOnPastTheRowEnd) {
    // The centre (9, 5) is index 59 on the last column. The disc is not clipped at the right edge,
    // so its right-hand pixel is written by index into the next row.
    run_gfx({screen(10, 10, {9, 5, 1, 255, 0, 0, "FB_RGB_CIRCLE"})});
    // (10, 5) is index 60, the first pixel of row 6.
    EXPECT_EQ(lit_pixels(0x000060u, 100), (std::vector<int64_t>{49, 58, 59, 60, 69}));
}

// ---- triangles -------------------------------------------------------------------

std::vector<ProgItem> tri(std::vector<int32_t> xyz, int32_t r, int32_t g, int32_t b) {
    // xyz holds three vertices of x, y and depth, nine numbers in all; the colour follows them.
    std::vector<ProgItem> items(xyz.begin(), xyz.end());
    items.insert(items.end(), {r, g, b, "FB_RGB_TRI"});
    return items;
}

TEST(FbRgbTri, WindingDoesNotMatterAndDepthDecides) {
    run_gfx({screen(20, 20, tri({0, 0, 5, 9, 0, 5, 0, 9, 5}, 255, 0, 0))});
    const std::vector<int64_t> ccw = lit_pixels(0x000060u, 400);
    EXPECT_GT(ccw.size(), 40u);
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(9, 9), 0x000060u);
    // The same triangle with its second and third vertices swapped, which reverses the winding.
    run_gfx({screen(20, 20, tri({0, 0, 5, 0, 9, 5, 9, 0, 5}, 255, 0, 0))});
    EXPECT_EQ(lit_pixels(0x000060u, 400), ccw);

    // Same depth does not overwrite; nearer does; farther does not.
    run_gfx({screen(20, 20, [] {
        // Smaller depth is nearer. Red at 5 is drawn first; green at 5 only ties and blue at 9 is
        // farther, so both lose. The last triangle, at depth 1, wins but reaches only to x = 2,
        // which is why (3, 0) is still red.
        auto a = tri({0, 0, 5, 9, 0, 5, 0, 9, 5}, 255, 0, 0);
        auto b = tri({0, 0, 5, 9, 0, 5, 0, 9, 5}, 0, 255, 0);
        auto c = tri({0, 0, 9, 4, 0, 9, 0, 4, 9}, 0, 0, 255);
        auto d = tri({0, 0, 1, 2, 0, 1, 0, 2, 1}, 1, 1, 1);
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        a.insert(a.end(), d.begin(), d.end());
        return a;
    }())});
    EXPECT_EQ(at(0, 0), 0x010101u);
    EXPECT_EQ(at(3, 0), 0xFF0000u);
    EXPECT_EQ(fb_zbuf[0], 1);
    // Triangles leave the dirty flag alone, unlike the discs above.
    EXPECT_EQ(fb_dirty, 0);
}

TEST(FbRgbTri, DegenerateAndExtremeTriangles) {
    run_gfx({screen(20, 20, tri({0, 0, 5, 5, 5, 5, 10, 10, 5}, 255, 0, 0))});
    EXPECT_TRUE(lit_pixels(0x000060u, 400).empty()) << "collinear";
    // The legs are 3,147,483,647 long, past int32, and their product is about 9.9e18, past int64
    // as well, so plain integer edge arithmetic would wrap.
    run_gfx(
        {screen(20, 20, tri({-1000000000, -1000000000, 0, kMax, -1000000000, 0, -1000000000, kMax, 0}, 255, 0, 0))});
    const std::vector<int64_t> lit = lit_pixels(0x000060u, 400);
    EXPECT_EQ(lit.size(), 400u) << "a huge triangle covers the screen and nothing past it";
    // No screen is set here, so depths are compared with 0: -1 passes, and 1 in the next run does
    // not.
    run_gfx({tri({0, 0, -1, 9, 0, -1, 0, 9, -1}, 9, 9, 9)});
    EXPECT_EQ(fb_rgb[0], 0x090909u) << "without FB_INIT only negative depth passes (640 x 480 assumed)";
    run_gfx({tri({0, 0, 1, 9, 0, 1, 0, 9, 1}, 9, 9, 9)});
    EXPECT_EQ(fb_rgb[0], 0u);
    // The lowest possible depth must reach the depth buffer unchanged.
    run_gfx({screen(20, 20, tri({0, 0, kMin, 19, 0, kMin, 0, 19, kMin}, 7, 7, 7))});
    EXPECT_EQ(fb_zbuf[0], kMin);
}

// ---- alpha rectangles and shadows -----------------------------------------------------

TEST(FbRgbAlpha, OpaqueFillsBlendsOtherwise) {
    struct Row {
        int32_t a;
        uint32_t pixel;
    };
    // Alpha of 255 and above writes the colour as it is; 0 and below leaves the black underneath.
    for (const Row& row : {Row{255, 0xFFFFFFu}, Row{1000, 0xFFFFFFu}, Row{0, 0u}, Row{-7, 0u}}) {
        reset_graphics();
        // Setting the size directly instead of through FB_INIT keeps the picture at 0, so the
        // expected values are plain black or white. run_program must follow, since run_gfx would
        // clear the size again.
        fb_width = 10;
        fb_height = 10;
        run_program({{2, 2, 3, 3, 255, 255, 255, row.a, "FB_RGB_RECT_ALPHA"}});
        // Index 22 is (2, 2), the rectangle's first pixel, and 21 is its left neighbour, which
        // must stay untouched.
        EXPECT_EQ(fb_rgb[22] & 0xFFFFFFu, row.pixel) << row.a;
        EXPECT_EQ(fb_rgb[21], 0u) << row.a;
        EXPECT_EQ(fb_dirty, 1) << row.a;
    }
    reset_graphics();
    fb_width = 10;
    fb_height = 10;
    run_program({{2, 2, 3, 3, 255, 255, 255, 254, "FB_RGB_RECT_ALPHA"}});
    EXPECT_NE(fb_rgb[22] & 0xFFFFFFu, 0u);
    EXPECT_NE(fb_rgb[22] & 0xFFFFFFu, 0xFFFFFFu) << "254 blends";
    // The rectangle starts off screen and ends far past it, so the first and last pixels, indices
    // 0 and 1,280 * 800 - 1, must get the same blend.
    run_gfx({screen(1280, 800, {-5, -5, kMax, kMax, 255, 255, 255, 128, "FB_RGB_RECT_ALPHA"})});
    EXPECT_EQ(fb_rgb[0], fb_rgb[1023999]);
    EXPECT_NE(fb_rgb[0], 0x000060u) << "the visible part of a huge rectangle is blended";
}

// White screen; a black ring shadow around (5, 5, 4, 4) with spread 2.
TEST(FbRgbShadow, RingsAreDarkerInsideAndAtTheBottom) {
    // The rectangle covers 5 to 8 on both axes, so the inner ring runs along 4 and 9 and the outer
    // one along 3 and 10. The probes below follow from that: (6, 11) and (2, 2) are one step
    // outside, (6, 4) is on the inner ring.
    run_gfx({screen(20, 20, {0, 0, 20, 20, 255, 255, 255, "FB_RGB_RECT", 5, 5, 4, 4, 2, 200, "FB_RGB_SHADOW"})});
    auto grey = [](int x, int y) { return static_cast<int>(at(x, y) & 255); };
    EXPECT_EQ(grey(6, 6), 255) << "inside the rectangle";
    EXPECT_EQ(grey(2, 2), 255) << "outside the outer ring";
    EXPECT_EQ(grey(6, 11), 255);
    EXPECT_LT(grey(6, 3), 255);          // outer ring, top edge
    EXPECT_LT(grey(6, 10), grey(6, 3));  // outer ring: bottom darker than top
    EXPECT_LT(grey(6, 4), grey(6, 3));   // inner ring darker than outer
    EXPECT_LT(grey(3, 6), 255);          // sides
    EXPECT_EQ(grey(3, 6), grey(10, 6));
    EXPECT_EQ(fb_dirty, 1);
}

TEST(FbRgbShadow, HugeSpreadDrawsOnlyWhatTouchesThePicture) {
    // Every ring of a huge spread around the picture is dark near the
    // rectangle; the call must end after visiting only the rings on screen.
    run_gfx({screen(1280, 800,
                    {0,
                     0,
                     1280,
                     800,
                     255,
                     255,
                     255,
                     "FB_RGB_RECT",
                     10,
                     10,
                     5,
                     5,
                     kMax,
                     255,
                     "FB_RGB_SHADOW",
                     kMin,
                     kMin,
                     kMax,
                     kMax,
                     kMax,
                     255,
                     "FB_RGB_SHADOW"})});
    EXPECT_EQ(fb_dirty, 1);
    EXPECT_LT(fb_rgb[0] & 255, 255u);
    // A ring around this rectangle would start at kMin - 3, below the int32 range, and must not
    // wrap round into the picture.
    run_gfx({screen(1280, 800,
                    {0, 0, 1280, 800, 255, 255, 255, "FB_RGB_RECT", kMin, kMin, 1, 1, 3, 255, "FB_RGB_SHADOW"})});
    EXPECT_TRUE(lit_pixels(0xFFFFFFu).empty()) << "a shadow far away touches nothing";
}

TEST(FbRgbBlur, CentredClampedRadiusAndMaskLimit) {
    auto shadow = [](int32_t radius, int32_t w, int32_t h) {
        run_gfx({screen(
            400, 400,
            {0, 0, 400, 400, 255, 255, 255, "FB_RGB_RECT", 150, 150, w, h, radius, 200, "FB_RGB_BOXBLUR_SHADOW"})});
        // Returned as a copy because the next call resets fb_rgb, and the results are compared
        // with each other.
        return std::vector<uint32_t>(fb_rgb, fb_rgb + 400 * 400);
    };
    const std::vector<uint32_t> r64 = shadow(64, 100, 100);
    EXPECT_EQ(shadow(100, 100, 100), r64) << "radius is capped at 64";
    EXPECT_LT(r64[200 * 400 + 200] & 255, 255u) << "the centre is shaded";
    EXPECT_EQ(r64[200 * 400 + 200], r64[200 * 400 + 199 - 0]) << "symmetric at the centre";
    // The rectangle spans 150 to 249, so its centre lies between 199 and 200 and mirrored
    // positions add up to 399: 120 pairs with 279.
    EXPECT_EQ(r64[200 * 400 + 120], r64[200 * 400 + 279]) << "symmetric about the rectangle";
    EXPECT_EQ(r64[120 * 400 + 200], r64[279 * 400 + 200]);
    EXPECT_EQ(r64[0], 0xFFFFFFu);
    const std::vector<uint32_t> r0 = shadow(0, 10, 10), r1 = shadow(1, 10, 10);
    EXPECT_EQ(r0, r1) << "radius <= 0 is 1";
    // Masks past 8,388,607 bytes, and sizes whose sums would wrap, draw nothing.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{4000, 4000}, {kMax, 2}, {kMax, kMax}}) {
        // 4000 x 4000 is 16,000,000 bytes before any blur margin, past the limit; with kMax,
        // adding even one radius leaves the int32 range.
        shadow(64, w, h);
        EXPECT_TRUE(lit_pixels(0xFFFFFFu, 400 * 400).empty()) << w << "x" << h;
        EXPECT_EQ(fb_dirty, 1);
    }
}

// ---- compose, present, redraw -----------------------------------------------------------

TEST(FbCompose, CopiesNonZeroCellsWithTheBlockStride) {
    ProgramSpec s;
    s.cells = {{1000, 7}, {1001, 0}, {1002, 8}, {1003, 9}};
    // Operands are destination, source, dx, dy, width, height. Only the first call copies; a
    // negative destination, a negative source and a width of 0 must change none of the cells read,
    // yet each call still pushes 1.
    s.items = {2000, 1000,  1, 0, 2, 2, "FB_COMPOSE", -50,  1000, 0, 0, 2, 2, "FB_COMPOSE",
               2000, -5000, 0, 0, 2, 2, "FB_COMPOSE", 2000, 1000, 0, 0, 0, 5, "FB_COMPOSE"};
    s.read_cells = {2000, 2001, 2002, 2003, 2004, 2005};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1, 1, 1}));
    std::vector<int32_t> cells;
    for (const Cube& c : r.cells) cells.push_back(cube_to_int(&c));
    // Row 0 lands at dst + 1, row 1 at dst + 3 (stride 2, dx 1); cell 1001 is 0.
    EXPECT_EQ(cells, (std::vector<int32_t>{0, 7, 0, 8, 9, 0}));
}

TEST(FbPresent, CopiesThePictureAndRedrawSetsItsFlag) {
    const ProgramResult r = run_gfx({screen(1280, 800, {"FB_PRESENT", "REDRAW"})});
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1}));
    // The last pixel of the 1280 x 800 picture, so a copy that stopped short would show here.
    EXPECT_EQ(fb_present[1023999], 0x000060u);
    EXPECT_EQ(fb_double_buffered, 1);
    EXPECT_EQ(vm_wants_redraw, 1);
    EXPECT_EQ(fb_dirty, 1);
}

// ---- primitives reached through the opcodes ---------------------------------------------

TEST(FbRgbPrimitives, RoundedRectAndThickLineReachThePicture) {
    // The corner (2, 2) lies outside the radius-3 arc, while (10, 5) is well inside.
    run_gfx({screen(40, 40, {2, 2, 20, 10, 3, 255, 255, 255, "FB_RGB_ROUND"})});
    EXPECT_EQ(at(10, 5) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NE(at(2, 2) & 0xFFFFFFu, 0xFFFFFFu) << "rounded corner";
    run_gfx({screen(40, 40, {10, 10, 20, 10, 3, 255, 255, 255, "FB_RGB_LINE"})});
    // Thickness 3 centred on y = 10 covers rows 9 to 11.
    for (int y = 9; y <= 11; ++y) EXPECT_EQ(at(15, y) & 0xFFFFFFu, 0xFFFFFFu) << y;
    EXPECT_EQ(at(15, 13), 0x000060u);
}

}  // namespace
