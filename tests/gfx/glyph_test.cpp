/*
 * Checks how glyph outline files are parsed, flattened to points, cached by path and filled into
 * the framebuffer. gv_load returns a record from a global cache, and fb_fill_glyph_v4 is given the
 * same kind of path, so a file rewritten under an old name is not seen until gv_ncache is set to
 * 0. Tests that reuse a name therefore reset that count first. Filling is judged by comparing
 * pixels before and after, which also needs a freshly cleared buffer.
 */
#include <cstdio>
#include <string>

#include "gfx/glyph.h"
#include "tests/gfx/fb_fixture.h"
#include "tests/gfx/temp_dir.h"

namespace {

// Header lines give the units per em, the advance and the bounds; the path follows the separator.
// The contour has no closing line back to its start, and it ends in a newline so tests can append
// further contours.
const std::string kSquare =
    "EM: 1000\n어드밴스: 600\n경계: 0 0 1000 1000\n---\nM 0 0\nL 1000 0\nL 1000 1000\nL 0 1000\n";

class GfxGlyph : public FbTest {
protected:
    void SetUp() override {
        FbTest::SetUp();
        gv_ncache = 0;  // forget what earlier tests cached
        reset(200, 200);
    }
    std::string glyph(const std::string& name, const std::string& text) { return tmp.write(name, text); }
    // Pixels changed by filling `path`, as a list of indices.
    std::vector<size_t> fill(const std::string& path, int x, int y, int size) {
        // Only a change of colour counts: white filled over white reports nothing, so clear the
        // buffer before filling the same place twice.
        const auto before = snapshot();
        fb_fill_glyph_v4(path.c_str(), x, y, size, 0xFFFFFF);
        return changed_since(before);
    }
    TempDir tmp;
};

TEST_F(GfxGlyph, HeaderAndPathAreRead) {
    const GlyphOutline* g = gv_load(glyph("sq.glyph", kSquare).c_str());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->valid, 1);
    EXPECT_EQ(g->units_per_em, 1000);
    EXPECT_EQ(g->advance, 600);
    EXPECT_EQ(g->xmax, 1000);
    EXPECT_EQ(g->npts, 4);
    EXPECT_EQ(g->ncontours, 1);
    EXPECT_EQ(g->contour_len[0], 4);

    const GlyphOutline* d = gv_load(glyph("defaults.glyph", "경계: 5 6 x\n---\nL 1 2\n").c_str());
    EXPECT_EQ(d->units_per_em, 1000);
    EXPECT_EQ(d->advance, 1000);
    EXPECT_EQ(d->xmin, 5);
    EXPECT_EQ(d->ymin, 6);
    EXPECT_EQ(d->xmax, 0);  // did not parse: keeps its value
    EXPECT_EQ(d->npts, 1);
    EXPECT_EQ(d->ncontours, 0);  // a point before any M belongs to no contour

    // Without the "---" line the header is still read, but M and L lines are not taken as path
    // data.
    const GlyphOutline* none = gv_load(glyph("noseparator.glyph", "EM: 500\nM 0 0\nL 1 1\n").c_str());
    EXPECT_EQ(none->units_per_em, 500);
    EXPECT_EQ(none->npts, 0);
}

TEST_F(GfxGlyph, CurvesFlattenToFixedPointCounts) {
    struct Case {
        const char* path;
        int points;
    };
    // The leading 1 is the point from M; a Q adds 10 points and a C adds 14, whatever the size of
    // the curve.
    const Case cases[] = {
        {"M 0 0\nQ 500 1000 1000 0\n", 1 + 10},
        {"M 0 0\nC 0 1000 1000 1000 1000 0\n", 1 + 14},
        {"M 0 0\nQ 1 2 3\nC 1 2 3 4 5\nL 7\nL 1e999 0\nL nan 0\nL 5 5\n", 1 + 1},  // short or non-finite lines ignored
        {"M 0 0\nl 5 5\nX 1 1\n", 1},                                              // unknown letters ignored
    };
    for (const auto& c : cases) {
        const std::string p = glyph("c.glyph", std::string("---\n") + c.path);
        // Each case rewrites c.glyph, so the record of the previous case must be forgotten or it
        // would be returned again.
        gv_ncache = 0;
        const GlyphOutline* g = gv_load(p.c_str());
        EXPECT_EQ(g->npts, c.points) << c.path;
    }
    gv_ncache = 0;
    const GlyphOutline* q = gv_load(glyph("q.glyph", "---\nM 0 0\nQ 500 1000 1000 0\n").c_str());
    // pts[0] is the M point, so pts[5] is step 5 of 10: x = 0.25 * 0 + 0.5 * 500 + 0.25 * 1000 =
    // 500, and y = 0.5 * 1000 = 500.
    EXPECT_FLOAT_EQ(q->pts[5][0], 500.0f);  // t = 1/2
    EXPECT_FLOAT_EQ(q->pts[5][1], 500.0f);
    EXPECT_FLOAT_EQ(q->pts[10][0], 1000.0f);
}

TEST_F(GfxGlyph, ContourAndPointLimits) {
    std::string many = "---\n";
    for (int i = 0; i < 129; ++i) many += "M " + std::to_string(i) + " 0\nL " + std::to_string(i) + " 5\n";
    const GlyphOutline* g = gv_load(glyph("many.glyph", many).c_str());
    EXPECT_EQ(g->ncontours, 128);
    EXPECT_EQ(g->npts, 258);
    // Two points per contour, so the contour at index 127 starts at 2 * 127 = 254.
    EXPECT_EQ(g->contour_start[127], 254);
    EXPECT_EQ(g->contour_len[127], 4);  // the 129th M joined contour 128
    EXPECT_EQ(g->contour_len[126], 2);

    std::string huge = "---\nM 0 0\n";
    // Asks for 1 + 900 * 14 = 12601 points. Those past the limit are dropped, and the contour
    // length must stop with them or it would reach beyond the stored points.
    for (int i = 0; i < 900; ++i) huge += "C 1 2 3 4 5 6\n";
    gv_ncache = 0;
    const GlyphOutline* h = gv_load(glyph("huge.glyph", huge).c_str());
    EXPECT_EQ(h->npts, GV_MAX_POINTS);
    EXPECT_EQ(h->contour_len[0], GV_MAX_POINTS);
}

TEST_F(GfxGlyph, SquareFillsItsPixelBlock) {
    const std::string p = glyph("sq.glyph", kSquare);
    fb_fill_glyph_v4(p.c_str(), 50, 60, 20, 0xFFFFFF);
    for (int y = 40; y < 90; ++y)
        for (int x = 40; x < 80; ++x) {
            // 1000 units scale to 20 pixels, giving columns 50 to 69. Unit y 0 lies at 60 + 16 =
            // 76, four fifths of the size below the given y, and the square rises 20 rows from
            // there.
            const bool inside = x >= 50 && x <= 69 && y >= 56 && y <= 75;
            ASSERT_EQ(px(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    EXPECT_EQ(fb_dirty, 0);
}

TEST_F(GfxGlyph, NonZeroWindingDecidesHoles) {
    struct Case {
        const char* name;
        const char* inner;
        uint32_t centre;
    };
    // The outer square winds once. An inner one in the same direction makes the count 2, still
    // non-zero; the opposite direction makes it 0. An even-odd rule would leave a hole in both.
    const Case cases[] = {
        {"same direction stays filled", "M 250 250\nL 750 250\nL 750 750\nL 250 750\n", 0xFFFFFF},
        {"opposite direction is a hole", "M 250 250\nL 250 750\nL 750 750\nL 750 250\n", 0x000000},
    };
    for (const auto& c : cases) {
        // Without clearing, the white centre of the first case would still be there when the
        // second expects a hole.
        reset(200, 200);
        gv_ncache = 0;
        const std::string p = glyph("ring.glyph", kSquare + c.inner);
        fb_fill_glyph_v4(p.c_str(), 20, 100, 100, 0xFFFFFF);
        // At size 100 the square covers columns 20 to 119 and rows 80 to 179, and the inner one
        // starts 25 pixels in from each side.
        EXPECT_EQ(px(70, 130), c.centre) << c.name;   // centre of the square
        EXPECT_EQ(px(25, 130), 0xFFFFFFu) << c.name;  // its outer ring
    }
}

TEST_F(GfxGlyph, OutlinesAreCachedByPath) {
    const std::string p = glyph("once.glyph", kSquare);
    EXPECT_FALSE(fill(p, 10, 30, 20).empty());
    std::remove(p.c_str());
    reset(200, 200);
    EXPECT_FALSE(fill(p, 10, 30, 20).empty());  // served from the cache
    EXPECT_EQ(gv_ncache, 1);

    // A missing file is remembered as missing.
    const std::string gone = tmp.path("gone.glyph");
    // A failed load still returns a record, with valid at 0, and it takes a place in the cache.
    // Creating the file afterwards changes nothing for that path.
    EXPECT_EQ(gv_load(gone.c_str())->valid, 0);
    glyph("gone.glyph", kSquare);
    EXPECT_EQ(gv_load(gone.c_str())->valid, 0);
}

TEST_F(GfxGlyph, FullCacheRestartsFromTheFirstRecord) {
    const std::string first = glyph("first.glyph", "EM: 1000\n---\n");
    ASSERT_EQ(gv_load(first.c_str())->units_per_em, 1000);
    // The new content tells a cached answer (1000) from a fresh read (500).
    glyph("first.glyph", "EM: 500\n---\n");
    // With the first glyph this makes 512 records, which fills the cache; missing files count as
    // well.
    for (int i = 0; i < 511; ++i) gv_load(tmp.path("other" + std::to_string(i)).c_str());
    EXPECT_EQ(gv_load(first.c_str())->units_per_em, 1000);  // still cached
    gv_load(tmp.path("the513th").c_str());
    // The 513th path found no room, so the count went back to 0 and this path became the only
    // record.
    EXPECT_EQ(gv_ncache, 1);
    EXPECT_EQ(gv_load(first.c_str())->units_per_em, 500);  // read again
}

TEST_F(GfxGlyph, OverlongPathIsLoadedOnEveryCall) {
    std::string dir = "d";
    while (dir.size() < 240) dir += "/d";
    // Many one-letter directories keep each name short, so the file system accepts a path whose
    // total length passes 255.
    std::filesystem::create_directories(tmp.path(dir));
    const std::string p = tmp.path(dir + "/long_named_glyph_file.glyph");
    ASSERT_GT(p.size(), 255u);
    glyph(dir + "/long_named_glyph_file.glyph", "EM: 700\n---\n");
    EXPECT_EQ(gv_load(p.c_str())->units_per_em, 700);
    glyph(dir + "/long_named_glyph_file.glyph", "EM: 800\n---\n");
    EXPECT_EQ(gv_load(p.c_str())->units_per_em, 800);
    // Neither call found the other's record, so each took a new one.
    EXPECT_EQ(gv_ncache, 2);
}

TEST_F(GfxGlyph, LimitsDrawNothingOrStayInTheBox) {
    struct Case {
        const char* name;
        std::string text;
        int x, y, size;
        bool draws;
    };
    // Size 700 needs 700 * 700 = 490,000 pixels. The huge bounds span 4294967295 units, more than
    // a 32-bit int can hold, so their width cannot be computed in int.
    const Case cases[] = {
        {"box over 360,000 pixels", kSquare, 0, 0, 700, false},
        {"units per em 0", "EM: 0\n경계: 0 0 1000 1000\n---\nM 0 0\nL 1000 0\nL 1000 1000\n", 10, 10, 20, false},
        {"units per em negative", "EM: -5\n경계: 0 0 1000 1000\n---\nM 0 0\nL 1000 0\nL 1000 1000\n", 10, 10, 20,
         false},
        {"size 2^30", kSquare, 10, 10, 1 << 30, false},
        {"size 0", kSquare, 10, 10, 0, false},
        {"no contour", "---\nL 0 0\nL 100 100\n", 10, 10, 20, false},
        {"huge position", kSquare, 2147483600, 2147483600, 20, false},
        {"huge bounds", "EM: 1\n경계: -2147483648 -2147483648 2147483647 2147483647\n---\nM 0 0\nL 1 0\nL 1 1\n", 0, 0,
         1000, false},
    };
    for (const auto& c : cases) {
        reset(1280, 800);
        gv_ncache = 0;
        EXPECT_EQ(fill(glyph("lim.glyph", c.text), c.x, c.y, c.size).empty(), !c.draws) << c.name;
    }

    // A point far outside the bounds: spans are clamped to the box.
    reset(1280, 800);
    gv_ncache = 0;
    // At size 20 the far points land 20,000,000 pixels to the right, while the declared bounds
    // give a box only 20 pixels wide.
    const std::string wild =
        glyph("wild.glyph", "경계: 0 0 1000 1000\n---\nM 0 0\nL 1000000000 0\nL 1000000000 1000\nL 0 1000\n");
    const auto changed = fill(wild, 100, 100, 20);
    EXPECT_FALSE(changed.empty());
    for (size_t i : changed) {
        // 1280 must match the width set by the reset above, since an index is y * width + x. The
        // checks below allow one pixel around the box of columns 100 to 120 and rows 96 to 116.
        const int x = static_cast<int>(i % 1280), y = static_cast<int>(i / 1280);
        EXPECT_GE(x, 99);
        EXPECT_LE(x, 121);
        EXPECT_GE(y, 95);
        EXPECT_LE(y, 117);
    }
}

}  // namespace
