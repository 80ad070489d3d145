#include <cstring>
#include <thread>

#include "gfx/ui_text.h"
#include "tests/gfx/fb_fixture.h"

namespace {

using GfxUiText = FbTest;

struct Ink {
    int count = 0;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;  // inclusive bounds
};

Ink ink_of(const std::vector<uint32_t>& before) {
    Ink k;
    const int64_t w = fb_width;
    for (size_t i = 0; i < before.size(); ++i) {
        if (fb_rgb[i] == before[i]) continue;
        ++k.count;
        const int64_t x = static_cast<int64_t>(i) % w, y = static_cast<int64_t>(i) / w;
        k.x0 = std::min(k.x0, x);
        k.x1 = std::max(k.x1, x);
        k.y0 = std::min(k.y0, y);
        k.y1 = std::max(k.y1, y);
    }
    return k;
}

TEST_F(GfxUiText, BadArgumentsDrawNothing) {
    struct Case {
        const char* name;
        const char* text;
        int size, width;
    };
    const Case cases[] = {
        {"empty", "", 16, 200},           {"null", nullptr, 16, 200}, {"size 0", "Hi", 0, 200},
        {"negative size", "Hi", -3, 200}, {"no width", "Hi", 16, 0},
    };
    for (const auto& c : cases) {
        reset(200, 100);
        fb_width = c.width;
        fb_draw_text(10, 10, c.text, c.size, 0xFFFFFF);
        fb_width = 200;
        EXPECT_TRUE(changed_since(std::vector<uint32_t>(FB_CAPACITY, 0)).empty()) << c.name;
    }
}

TEST_F(GfxUiText, WhiteTextWritesOpaqueCoverageInsideItsBox) {
    reset(300, 100, 0x202020);
    const auto before = snapshot();
    fb_draw_text(20, 30, "Hello", 16, 0xFFFFFF);
    const Ink ink = ink_of(before);
    ASSERT_GT(ink.count, 20);
    int full = 0;
    for (size_t i : changed_since(before)) {
        EXPECT_EQ(fb_rgb[i] >> 24, 0xFFu) << i;
        const uint32_t c = fb_rgb[i] & 0xFFFFFF;
        // Grey levels only: white scaled by coverage.
        EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
        EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
        full += fb_rgb[i] == 0xFFFFFFFFu;
    }
    EXPECT_GT(full, 0);
    // The box: 2 pixels up and left of (x, y), (bytes * size + 8) x (size + 8).
    EXPECT_GE(ink.x0, 18);
    EXPECT_LE(ink.x1, 18 + 5 * 16 + 8 - 1);
    EXPECT_GE(ink.y0, 28);
    EXPECT_LE(ink.y1, 28 + 16 + 8 - 1);
    EXPECT_EQ(fb_dirty, 0);
}

// Text is mixed with what lies beneath it by its coverage, the coverage read
// from the same text drawn white on black: no dark fringe on light or
// coloured backgrounds, and black text shows on light ones.
TEST_F(GfxUiText, TextBlendsWithTheBackgroundByItsCoverage) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t bg, fg;
    } cases[] = {
        {"orange on blue", "Mw", 0x0000FF, 0xFF8000},
        {"white on light grey", "Settings", 0xF0F0F0, 0xFFFFFF},
        {"black on light grey", "Black", 0xF0F0F0, 0x000000},
        {"Korean white on a blue bubble", "응 보여", 0x3070E0, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        reset(200, 60, 0);
        fb_draw_text(5, 5, c.text, 20, 0xFFFFFF);
        const std::vector<uint32_t> cover = snapshot();
        reset(200, 60, c.bg);
        fb_draw_text(5, 5, c.text, 20, c.fg);
        int lit = 0;
        for (size_t i = 0; i < 200 * 60; ++i) {
            const uint32_t v = cover[i] & 0xFF;
            if (v == 0) {
                ASSERT_EQ(fb_rgb[i], c.bg) << c.name << " pixel " << i;
                continue;
            }
            ++lit;
            for (int sh : {16, 8, 0}) {
                const int b = (c.bg >> sh) & 0xFF, f = (c.fg >> sh) & 0xFF, got = (fb_rgb[i] >> sh) & 0xFF;
                // Where two glyphs overlap the second blend may round one step off.
                EXPECT_NEAR(got, (b * (255 - static_cast<int>(v)) + f * static_cast<int>(v)) / 255, 1)
                    << c.name << " pixel " << i << " coverage " << v;
                // Never outside the span between background and text colour: no fringe.
                EXPECT_GE(got, std::min(b, f) - 1) << c.name;
                EXPECT_LE(got, std::max(b, f) + 1) << c.name;
            }
        }
        EXPECT_GT(lit, 20) << c.name;
    }
}

TEST_F(GfxUiText, BlackTextOnBlackChangesNothing) {
    reset(200, 60, 0);
    fb_draw_text(5, 5, "Black", 18, 0x000000);
    EXPECT_TRUE(changed_since(std::vector<uint32_t>(FB_CAPACITY, 0)).empty());
}

TEST_F(GfxUiText, InkStaysInTheCellRows) {
    reset(400, 300);
    const auto before = snapshot();
    fb_draw_text(100, 100, "Hg", 40, 0xFFFFFF);
    const Ink ink = ink_of(before);
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.y0, 100);
    EXPECT_LE(ink.y1, 139);
    EXPECT_GT(ink.y1, 125);  // the g's descender is there
}

TEST_F(GfxUiText, TextAtTheOriginIsCutNotShifted) {
    for (const char* text : {"|", "Wj"}) {
        reset(100, 100);
        fb_draw_text(10, 10, text, 20, 0xFFFFFF);
        const auto far = snapshot();
        reset(100, 100);
        fb_draw_text(0, 0, text, 20, 0xFFFFFF);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(px(x, y), far[(y + 10) * 100 + x + 10]) << text << " " << x << "," << y;
    }
}

TEST_F(GfxUiText, HugeSizesAndCoordinatesReturnQuietly) {
    struct Case {
        int x, y, size;
    };
    const Case cases[] = {
        {0, 0, 100000},           {10, 10, 2147483647}, {2147483647, 2147483647, 16},
        {-2147483647 - 1, 5, 16}, {-2000, -2000, 3000}, {0, -500, 600},
    };
    for (const auto& c : cases) {
        reset(1280, 800);
        fb_draw_text(c.x, c.y, "Hg종", c.size, 0xFFFFFF);
    }
    // A large glyph that covers the picture draws its visible part.
    reset(1280, 800);
    const auto before = snapshot();
    fb_draw_text(0, -100, "H", 600, 0xFFFFFF);
    EXPECT_GT(ink_of(before).count, 1000);
}

TEST_F(GfxUiText, HangulIsDrawnAsHangul) {
    reset(200, 50);
    fb_draw_text(5, 5, "종료", 16, 0xFFFFFF);
    const auto hangul = snapshot();
    reset(200, 50);
    fb_draw_text(5, 5, "??", 16, 0xFFFFFF);
    const auto question = snapshot();
    int lit = 0, differ = 0;
    for (size_t i = 0; i < hangul.size(); ++i) {
        lit += hangul[i] != 0;
        differ += hangul[i] != question[i];
    }
    EXPECT_GT(lit, 40);
    EXPECT_GT(differ, 40);
    // Two different syllables, not the same missing-glyph box twice.
    reset(200, 50);
    fb_draw_text(5, 5, "종종", 16, 0xFFFFFF);
    EXPECT_NE(snapshot(), hangul);
}

TEST_F(GfxUiText, InvalidUtf8AndCutSequencesAreSafe) {
    reset(200, 50);
    // Heap copies of exactly their length, so ASan sees any read past the NUL.
    for (const char* s : {"A\xE2", "\xF0\x9F", "\xFF\xFEok", "\x80"}) {
        const size_t n = std::strlen(s) + 1;
        std::vector<char> buf(s, s + n);
        char* heap = new char[n];
        std::memcpy(heap, buf.data(), n);
        fb_draw_text(5, 5, heap, 16, 0xFFFFFF);
        delete[] heap;
    }
    // Every invalid byte still shows something (the replacement glyph).
    reset(200, 50);
    fb_draw_text(5, 5, "\xFF", 16, 0xFFFFFF);
    EXPECT_FALSE(changed_since(std::vector<uint32_t>(FB_CAPACITY, 0)).empty());
}

TEST_F(GfxUiText, WorksOnAnotherThread) {
    reset(200, 50);
    std::thread t([] { fb_draw_text(5, 5, "설정", 16, 0xFFFFFF); });
    t.join();
    EXPECT_FALSE(changed_since(std::vector<uint32_t>(FB_CAPACITY, 0)).empty());
}

}  // namespace

// With a ratio asked for, a text too faint for what lies beneath it is drawn
// in a colour that reaches the ratio (toward white on dark, black on light,
// or whichever extreme comes closer); a text already strong enough, and any
// text with the ratio off, keeps its colour.
TEST_F(GfxUiText, MinimumContrastMovesFaintTextOnly) {
    struct Case {
        const char* name;
        uint32_t under, text;
        float ratio;
        bool kept;  // drawn in its own colour
    };
    const Case cases[] = {
        {"light on near-white", 0xF8F8FC, 0xE0E0F0, 6, false},
        {"dark on near-white", 0xF8F8FC, 0x202030, 6, true},
        {"grey on dark", 0x1E1E33, 0x606070, 6, false},
        {"off", 0xF8F8FC, 0xE0E0F0, 0, true},
        {"mid-grey, out of reach", 0x808080, 0x909090, 18, false},
    };
    for (const auto& c : cases) {
        reset(300, 100, c.under);
        fb_text_set_min_contrast(c.ratio);
        fb_draw_text(20, 30, "Hello world", 20, c.text);
        fb_text_set_min_contrast(0);
        // The strongest inked pixel shows the colour the text was drawn in.
        uint32_t ink = c.under;
        for (int64_t i = 0; i < int64_t{300} * 100; ++i)
            if ((fb_rgb[i] >> 24) == 0xFF &&
                fb_contrast_ratio(fb_rgb[i] & 0xFFFFFF, c.under) > fb_contrast_ratio(ink, c.under))
                ink = fb_rgb[i] & 0xFFFFFF;
        if (c.kept) {
            EXPECT_EQ(ink, c.text) << c.name;
        } else if (fb_contrast_ratio(0, c.under) < c.ratio && fb_contrast_ratio(0xFFFFFF, c.under) < c.ratio) {
            EXPECT_TRUE(ink == 0 || ink == 0xFFFFFF) << c.name;
        } else {
            EXPECT_GE(fb_contrast_ratio(ink, c.under), c.ratio * 0.98) << c.name;
        }
    }
    EXPECT_NEAR(fb_contrast_ratio(0, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(fb_contrast_ratio(0x777777, 0x777777), 1.0, 1e-9);
}
