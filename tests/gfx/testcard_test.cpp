// Runs the gfx_testcard example and probes every element of card.ppm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "examples/gfx_testcard/card_layout.h"
#include "tests/gfx/temp_dir.h"

namespace {

// The example program runs once for the whole suite, and the tests only read the picture it left
// in ppm_. Since at and ink do no bounds checks, a test that probes pixels first asserts the full
// file size; a missing or short file then fails there instead of being read past its end.
class GfxTestCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const std::string out = dir_->path("card.ppm");
        const std::string cmd = std::string(GFX_TESTCARD_EXE) + " " + out + " > /dev/null";
        status_ = std::system(cmd.c_str());
        ppm_ = new std::string(read_file(out));
    }
    static void TearDownTestSuite() {
        delete ppm_;
        delete dir_;
    }
    static uint32_t at(int x, int y) {
        // Three bytes per pixel, row by row after the 16-byte header. With a width of 1280, pixel
        // (5, 5) starts at 16 + (5 * 1280 + 5) * 3 = 19231.
        const size_t i = header_len() + (static_cast<size_t>(y) * card::kWidth + x) * 3;
        // Read as unsigned char, since a plain char may be signed and a byte of 0x80 or more would
        // then spoil the other channels.
        const auto* p = reinterpret_cast<const unsigned char*>(ppm_->data() + i);
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    static size_t header_len() { return std::strlen("P6\n1280 800\n255\n"); }
    // Pixels in [x0, x1) x [y0, y1) that differ from the panel colour.
    static int ink(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) != card::kPanel;
        return n;
    }

    static TempDir* dir_;
    static std::string* ppm_;
    static int status_;
};
TempDir* GfxTestCard::dir_ = nullptr;
std::string* GfxTestCard::ppm_ = nullptr;
// Differs from the 0 that the first test expects, so a run that never happened can't pass as a
// success.
int GfxTestCard::status_ = -1;

TEST_F(GfxTestCard, WritesA1280By800Ppm) {
    EXPECT_EQ(status_, 0);
    ASSERT_EQ(ppm_->compare(0, header_len(), "P6\n1280 800\n255\n"), 0);
    ASSERT_EQ(ppm_->size(), header_len() + 1280u * 800u * 3u);
}

TEST_F(GfxTestCard, PanelsAreRounded) {
    ASSERT_EQ(ppm_->size(), header_len() + 1280u * 800u * 3u);
    EXPECT_EQ(at(5, 5), card::kBackground);
    for (const card::Rect& r : {card::kLinesPanel, card::kTextPanel, card::kFontPanel, card::kMediaPanel}) {
        EXPECT_EQ(at(r.x, r.y), card::kBackground);  // cut corner
        EXPECT_EQ(at(r.x + r.w - 1, r.y + r.h - 1), card::kBackground);
        EXPECT_EQ(at(r.x + card::kPanelRadius, r.y), card::kPanel);  // straight edge
        // One pixel inside the right edge at half height, well away from the rounded corners.
        EXPECT_EQ(at(r.x + r.w - 2, r.y + r.h / 2), card::kPanel);
        // Somewhere on the corner ring a pixel is graded between the two colours.
        int graded = 0;
        // Scans the radius-sized square at the top left corner. The exact shades are left open;
        // one pixel that is neither colour is enough.
        for (int i = 0; i < card::kPanelRadius; ++i)
            for (int j = 0; j < card::kPanelRadius; ++j) {
                const uint32_t p = at(r.x + i, r.y + j);
                graded += p != card::kPanel && p != card::kBackground;
            }
        EXPECT_GT(graded, 0);
    }
}

TEST_F(GfxTestCard, LinesAreAntiAliasedAndThick) {
    ASSERT_EQ(ppm_->size(), header_len() + 1280u * 800u * 3u);
    EXPECT_EQ(at(300, card::kThinY), card::kThin);
    EXPECT_EQ(at(300, card::kThinY + 1), card::kPanel);
    // A thickness of five covers kThickY - 2 to kThickY + 2, and the rows at distance 3 must still
    // be plain panel.
    for (int y = card::kThickY - 2; y <= card::kThickY + 2; ++y) EXPECT_EQ(at(300, y), card::kThick) << y;
    EXPECT_EQ(at(300, card::kThickY - 3), card::kPanel);
    EXPECT_EQ(at(300, card::kThickY + 3), card::kPanel);
    int blended = 0;
    // Takes every seventh column, ten pixels clear of both ends, and searches its full height, so
    // the test needn't know which row the diagonal crosses.
    for (int x = card::kDiagX0 + 10; x < card::kDiagX1 - 10; x += 7)
        for (int y = card::kDiagY0; y <= card::kDiagY1; ++y) {
            const uint32_t p = at(x, y);
            blended += p != card::kPanel && p != card::kDiagonal;
        }
    EXPECT_GT(blended, 20);
}

TEST_F(GfxTestCard, UiTextRowsHaveInkAndHangul) {
    ASSERT_EQ(ppm_->size(), header_len() + 1280u * 800u * 3u);
    const int bytes = static_cast<int>(std::strlen(card::kUiText));
    int row = 0;
    for (int size : card::kTextSizes) {
        const int y = card::text_row_y(row++);
        // bytes * size is a generous width, because a Hangul syllable takes three bytes in UTF-8.
        // The least amount of ink grows with the size: 16 needs more than 64 pixels.
        EXPECT_GT(ink(card::kTextX, y, card::kTextX + bytes * size, y + size), size * 4) << size;
        // The first two characters are Hangul syllables, drawn as real glyphs.
        EXPECT_GT(ink(card::kTextX, y, card::kTextX + 2 * size, y + size), size) << size;
        // A two-row strip starting six pixels below the cell must be bare, so text that spills far
        // down is caught.
        EXPECT_EQ(ink(card::kTextX - 2, y + size + 6, card::kTextX + bytes * size, y + size + 8), 0) << size;
    }
}

TEST_F(GfxTestCard, FontSlotImageAndGlyphAreThere) {
    ASSERT_EQ(ppm_->size(), header_len() + 1280u * 800u * 3u);
    int solid = 0;
    // Only pixels in the exact font colour count, so blended glyph edges add nothing.
    for (int y = card::kFontY; y < card::kFontY + 40; ++y)
        for (int x = card::kFontX; x < card::kFontX + 300; ++x) solid += at(x, y) == card::kFontColour;
    EXPECT_GT(solid, 30);

    // Samples a coarse grid instead of every pixel; image_pixel gives the expected colour at each
    // point.
    for (int y = 0; y < card::kImageSize; y += 31)
        for (int x = 0; x < card::kImageSize; x += 29)
            EXPECT_EQ(at(card::kImageX + x, card::kImageY + y), card::image_pixel(x, y)) << x << "," << y;

    // Glyph units (gx, gy) land at (x + gx * s, y + 0.8 * size - gy * s), s = size / 1000.
    auto glyph_px = [](double gx, double gy) {
        // Glyph units grow upward and picture rows downward, hence the minus on gy. At a size of
        // 100, s is 0.1 and (500, 150) lands 50 right of and 80 - 15 = 65 below the glyph's
        // origin.
        const double s = card::kGlyphSize / 1000.0;
        return at(static_cast<int>(card::kGlyphX + gx * s),
                  static_cast<int>(card::kGlyphY + 0.8 * card::kGlyphSize - gy * s));
    };
    EXPECT_EQ(glyph_px(500, 500), card::kPanel);        // the hole
    EXPECT_EQ(glyph_px(750, 500), card::kGlyphColour);  // the body
    EXPECT_EQ(glyph_px(500, 150), card::kGlyphColour);
    EXPECT_EQ(glyph_px(950, 950), card::kPanel);  // outside the diamond
}

}  // namespace
