// Font, image and text opcodes over the gfx font slots, image handles, UI
// text and vector glyphs, with DejaVu Sans and fixture files the tests write.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "gfx/glyph.h"
#include "tests/vm/graphics/graphics_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

// Runs the font, text, image and glyph opcodes on real files and compares their results with
// direct calls into the gfx layer or with pixel positions worked out by hand. The fixture loads
// one font for the whole process and resets the picture and image handles before each test, so
// handle numbers start again at 0. Bad operands, such as integers that are no live string handle,
// unloaded slots or sizes of 0 and below, must give a failure value or draw nothing.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Font slots are never freed by the system; tests reuse slot 0 by loading the
// font once per process and look the slot up by path.
int dejavu_slot() {
    // The initialiser runs on the first call only, so a failed load would stay cached as a
    // negative slot for the rest of the process.
    static const int slot = vantel_font_load(kDejaVu);
    return slot;
}

class FbMedia : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the load below is not tried, and its failure not
        // cached, when the font file is absent.
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        ASSERT_GE(dejavu_slot(), 0);
        reset_graphics();
    }
    ScratchDir dir_;
};

TEST_F(FbMedia, FontLoadResults) {
    ProgramSpec s;
    // Three loads that must fail: a path with no file, an integer that is not a string, and an
    // empty file through the Korean opcode name.
    s.items = {Str(dir_.path("missing.ttf")),    "FONT_LOAD", 12345, "FONT_LOAD",
               Str(dir_.write("empty.ttf", "")), "폰트로드"};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_NE(r.err.find("[vantel_media]"), std::string::npos) << r.err;
    const ProgramResult ok = run_program({{Str(kDejaVu), "FONT_LOAD"}});
    ASSERT_EQ(ok.ints().size(), 1u);
    EXPECT_GE(ok.ints()[0], 0);
    EXPECT_LT(ok.ints()[0], VANTEL_FONT_SLOTS);
}

TEST_F(FbMedia, WidthAndMetrics) {
    const int f = dejavu_slot();
    // Operands go font, text, size. The ten results are the widths of AV, A and V, then four
    // widths that must be 0, then three line heights. Slot 7 stands for an unloaded font, so a
    // test that fills that many slots would break these rows.
    const ProgramResult r = run_program({{f,
                                          Str("AV"),
                                          32,
                                          "TEXT_WIDTH",
                                          f,
                                          Str("A"),
                                          32,
                                          "TEXT_WIDTH",
                                          f,
                                          Str("V"),
                                          32,
                                          "TEXT_WIDTH",
                                          f,
                                          Str(""),
                                          32,
                                          "TEXT_WIDTH",
                                          f,
                                          777,
                                          32,
                                          "TEXT_WIDTH",
                                          7,
                                          Str("A"),
                                          32,
                                          "TEXT_WIDTH",
                                          f,
                                          Str("A"),
                                          -5,
                                          "TEXT_WIDTH",
                                          f,
                                          32,
                                          "FONT_METRICS",
                                          7,
                                          32,
                                          "FONT_METRICS",
                                          f,
                                          0,
                                          "FONT_METRICS"}});
    const std::vector<int32_t> v = r.ints();
    ASSERT_EQ(v.size(), 10u) << r.err;
    EXPECT_GT(v[0], 0);
    EXPECT_LT(v[0], v[1] + v[2]) << "kerning pulls A and V together";
    EXPECT_EQ(std::vector<int32_t>(v.begin() + 3, v.begin() + 7), (std::vector<int32_t>{0, 0, 0, 0}))
        << "empty text, dead handle, unloaded slot, bad size";
    int asc = 0, desc = 0, gap = 0;
    vantel_font_metrics(f, 32.0f, &asc, &desc, &gap);
    // FONT_METRICS gives a single number, ascent minus descent; the gap is not in it.
    EXPECT_EQ(v[7], asc - desc);
    EXPECT_GE(v[7], 30);  // the line height without the gap is about the pixel size
    EXPECT_LE(v[7], 32);
    EXPECT_EQ(v[8], 0) << "unloaded slot";
    EXPECT_EQ(v[9], 0) << "size 0";
}

TEST_F(FbMedia, TextRenderMakesAWhiteImageWithCoverageAlpha) {
    const int f = dejavu_slot();
    // IMAGE_SIZE consumes the handle, so DUP keeps a copy below the two sizes: v is handle, width,
    // height.
    const ProgramResult r = run_program({{f, Str("Hi"), 32, "TEXT_RENDER", "DUP", "IMAGE_SIZE"}});
    const std::vector<int32_t> v = r.ints();
    ASSERT_EQ(v.size(), 3u) << r.err;
    ASSERT_GE(v[0], 0);
    int w = 0, h = 0;
    // The same text rendered directly gives one coverage byte per pixel, the reference for the
    // alpha channel. The image has four bytes per pixel, so coverage byte 5 is matched with image
    // byte 23.
    unsigned char* cov = vantel_text_render(f, "Hi", 32.0f, &w, &h);
    ASSERT_NE(cov, nullptr);
    EXPECT_EQ(v[1], w);
    EXPECT_EQ(v[2], h);
    const uint8_t* px = vantel_image_handle_pixels(v[0]);
    ASSERT_NE(px, nullptr);
    bool inked = false;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(px[4 * i], 255);
        ASSERT_EQ(px[4 * i + 1], 255);
        ASSERT_EQ(px[4 * i + 2], 255);
        ASSERT_EQ(px[4 * i + 3], cov[i]) << i;
        inked = inked || cov[i] != 0;
    }
    EXPECT_TRUE(inked);
    vantel_text_free(cov);
}

TEST_F(FbMedia, TextRenderFailures) {
    const int f = dejavu_slot();
    // In order: unloaded slot, dead string handle, size 0, negative size.
    EXPECT_EQ(run_program({{7, Str("Hi"), 32, "TEXT_RENDER", f, 4242, 32, "TEXT_RENDER", f, Str("Hi"), 0, "TEXT_RENDER",
                            f, Str("Hi"), -3, "TEXT_RENDER"}})
                  .ints(),
              (std::vector<int32_t>{-1, -1, -1, -1}));
    // Every handle in use: the render is refused and its buffers released
    // (the sanitizer build reports a leak otherwise).
    for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) ASSERT_EQ(vantel_image_alloc(nullptr, 1, 1), i);
    EXPECT_EQ(run_program({{f, Str("Hi"), 32, "TEXT_RENDER"}}).ints(), std::vector<int32_t>{-1});
    // Handle 9 is now the only free one, so the next render must succeed and return exactly 9.
    vantel_image_handle_free(9);
    EXPECT_EQ(run_program({{f, Str("Hi"), 32, "TEXT_RENDER"}}).ints(), std::vector<int32_t>{9});
}

TEST_F(FbMedia, ImageHandles) {
    const uint8_t grey[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::string png = dir_.path("grey.png");
    ASSERT_TRUE(stbi_write_png(png.c_str(), 4, 3, 1, grey, 4));
    const std::string tga = dir_.path("grey.tga");
    // This file is well formed, so its -1 below comes from the format being refused, not from
    // damaged data.
    ASSERT_TRUE(stbi_write_tga(tga.c_str(), 4, 3, 1, grey));
    const ProgramResult r = run_program({{Str(png),
                                          "IMAGE_LOAD",
                                          "DUP",
                                          "IMAGE_SIZE",
                                          Str(tga),
                                          "IMAGE_LOAD",
                                          Str(dir_.path("none.png")),
                                          "IMAGE_LOAD",
                                          31337,
                                          "IMAGE_LOAD",
                                          -1,
                                          "IMAGE_SIZE",
                                          64,
                                          "IMAGE_SIZE",
                                          0,
                                          "IMAGE_FREE",
                                          0,
                                          "IMAGE_FREE",
                                          0,
                                          "IMAGE_SIZE",
                                          64,
                                          "IMAGE_FREE",
                                          -9,
                                          "IMAGE_FREE"}});
    // Read in groups: the PNG gets handle 0 and size 4 x 3; the TGA, the missing file and the dead
    // string give -1; sizes of handles -1 and 64 are 0, 0. IMAGE_FREE pushes 1 each time, even for
    // a handle already freed or out of range, and handle 0 then measures 0, 0.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 4, 3, -1, -1, -1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1})) << r.err;
    EXPECT_NE(r.err.find("unknown image type"), std::string::npos) << r.err;
    EXPECT_EQ(vantel_image_count, 1) << "freeing does not lower the count";
}

TEST_F(FbMedia, AntiAliasedTextDrawsAndReportsItsAdvance) {
    const int f = dejavu_slot();
    const ProgramResult r = run_program({screen(200, 60, {10, 10, Str("Hi"), f, 32, 255, 255, 255, "텍스트AA"})});
    ASSERT_EQ(r.ints().size(), 1u) << r.err;
    EXPECT_NEAR(r.ints()[0], vantel_text_width(f, "Hi", 32.0f), 1);
    // FB_INIT paints 0x000060, so any other value was drawn by the text. Rows are packed at the
    // screen width: index 2015 is x 15, y 10.
    const std::vector<int64_t> lit = lit_pixels(0x000060u, 200 * 60);
    EXPECT_GT(lit.size(), 20u);
    for (int64_t i : lit) {
        EXPECT_GE(i % 200, 10);
        EXPECT_GE(i / 200, 10);
    }
    reset_graphics();
    EXPECT_EQ(run_program({screen(200, 60, {10, 10, 4242, f, 32, 255, 255, 255, Op(OP_FB_TEXT_AA)})}).ints(),
              std::vector<int32_t>{0});
    EXPECT_EQ(fb_dirty, 1) << "set even for a dead handle";
    EXPECT_TRUE(lit_pixels(0x000060u, 200 * 60).empty());
}

TEST_F(FbMedia, UiTextStaysInItsBox) {
    run_program({screen(
        300, 100,
        {0, 0, 300, 100, 0x20, 0x20, 0x20, "FB_RGB_RECT", 20, 30, Str("Hello"), 16, 255, 255, 255, "FB_RGB_TEXT"})});
    const std::vector<int64_t> lit = lit_pixels(0x202020u, 300 * 100);
    ASSERT_FALSE(lit.empty());
    bool white = false;
    for (int64_t i : lit) {
        const int64_t x = i % 300, y = i / 300;
        // The box allows 2 pixels of slack to the left and above the text position (20, 30). To
        // the right it ends at 18 + 5 * 16 + 8 = 106, one size-wide cell per letter plus 8.
        EXPECT_GE(x, 18);
        EXPECT_LT(x, 18 + 5 * 16 + 8);
        EXPECT_GE(y, 28);
        EXPECT_LT(y, 28 + 16 + 8);
        // Text pixels carry 0xFF in the top byte while FB_RGB_RECT leaves it 0, so colour checks
        // on blended pixels elsewhere mask with 0xFFFFFF.
        EXPECT_EQ(fb_rgb[i] >> 24, 0xFFu);
        white = white || fb_rgb[i] == 0xFFFFFFFFu;
    }
    EXPECT_TRUE(white);
    reset_graphics();
    run_program({screen(300, 100,
                        {20, 30, 4242, 16, 255, 255, 255, "FB_RGB_TEXT", -5, -5, Str("Hello"), 2000000000, 255, 255,
                         255, "FB_RGB_TEXT"})});
    EXPECT_TRUE(lit_pixels(0x000060u, 300 * 100).empty()) << "dead handle; a huge size draws nothing";
}

TEST_F(FbMedia, VectorGlyphFills) {
    // The outline fills the whole 1000-unit em, so at size 20 it must light 20 x 20 = 400 pixels.
    // They span columns 10 to 29 and rows 16 to 35: the top edge lies four rows above the y
    // operand of 20.
    const std::string square = dir_.write(
        "square.glyph", "EM: 1000\n어드밴스: 600\n경계: 0 0 1000 1000\n---\nM 0 0\nL 1000 0\nL 1000 1000\nL 0 1000\n");
    run_program({screen(100, 100, {Str(square), 10, 20, 20, 255, 255, 255, "FB_GLYPH_VECTOR"})});
    const std::vector<int64_t> lit = lit_pixels(0x000060u, 100 * 100);
    EXPECT_EQ(lit.size(), 400u);
    EXPECT_EQ(fb_rgb[16 * 100 + 10] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(fb_rgb[35 * 100 + 29] & 0xFFFFFFu, 0xFFFFFFu);
    reset_graphics();
    run_program({screen(100, 100,
                        {4242, 10, 20, 20, 255, 255, 255, "벡터글리프", Str(dir_.path("no.glyph")), 10, 20, 20, 255,
                         255, 255, "FB_GLYPH_VECTOR"})});
    EXPECT_TRUE(lit_pixels(0x000060u, 100 * 100).empty());
}

}  // namespace
