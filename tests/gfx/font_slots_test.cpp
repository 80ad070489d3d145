/*
 * Checks font loading, measuring, bitmap rendering and framebuffer drawing against one system
 * font. The font table and its count are globals, so the fixture empties both around each test,
 * and a first successful load lands in slot 0. load_quiet returns that slot and catches what the
 * load prints to stderr. Expected sizes come from stb_truetype's own metrics for the loaded slot,
 * while refused calls are checked for their return value and for what they do to output pointers
 * and pixels.
 */
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>

#include "gfx/font_slots.h"
#include "tests/gfx/fb_fixture.h"
#include "tests/gfx/temp_dir.h"

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GfxFontSlots : public FbTest {
protected:
    void SetUp() override {
        FbTest::SetUp();
        // Slots are never freed by the system; tests start from an empty table.
        for (int i = 0; i < vantel_font_count; ++i) std::free(vantel_fonts[i].data);
        // The wipe drops the pointers just freed, so no slot keeps a dangling one.
        std::memset(vantel_fonts, 0, sizeof vantel_fonts);
        // Cleared last, because the loop above needs the old count to find the buffers to free.
        vantel_font_count = 0;
    }
    // Runs the same clean-up again, so fonts loaded by the last test are freed too.
    void TearDown() override { SetUp(); }

    static int load_quiet(const std::string& path, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        const int slot = vantel_font_load(path.c_str());
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return slot;
    }
    // There is no range check on the slot, so pass only one that holds a loaded font.
    static float scale_of(int font, float px) { return stbtt_ScaleForPixelHeight(&vantel_fonts[font].info, px); }
    TempDir tmp;
};

// A minimal sfnt header whose table directory is given as (tag, offset, length).
std::string sfnt(std::initializer_list<std::tuple<const char*, uint32_t, uint32_t>> tables, size_t total) {
    // Bytes not written below stay zero, among them each record's checksum. total must cover 12 +
    // 16 bytes per table, since the writes are unchecked.
    std::string d(total, '\0');
    auto be32 = [&](size_t at, uint32_t v) {
        // Most significant byte first, as sfnt stores numbers: 5000 becomes 00 00 13 88.
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    be32(0, 0x00010000);
    d[4] = 0;
    d[5] = static_cast<char>(tables.size());
    size_t at = 12;
    for (const auto& [tag, off, len] : tables) {
        std::memcpy(&d[at], tag, 4);
        be32(at + 8, off);
        be32(at + 12, len);
        at += 16;
    }
    return d;
}

TEST_F(GfxFontSlots, LoadFailuresPrintTheirLineAndLeaveTheTableAlone) {
    const std::string missing = tmp.path("missing.ttf");
    const std::string empty = tmp.write("empty.ttf", "");
    const std::string woff2 = tmp.write("font.woff2", std::string("wOF2") + std::string(200, '\x01'));
    const std::string big = tmp.path("big.ttf");
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One byte past 50 MiB (50 * 1024 * 1024 = 52428800), reached by extending the file
        // without writing data.
        ASSERT_EQ(ftruncate(fileno(f), 52428801), 0);  // sparse
        std::fclose(f);
    }
    // Directories that lie: a table past the end, a head too short, and a
    // header whose ascender equals its descender (the scale would divide by 0).
    const std::string past_end = tmp.write("past.ttf", sfnt({{"head", 60, 5000}}, 200));
    const std::string short_head = tmp.write("short.ttf", sfnt({{"head", 60, 8}, {"hhea", 80, 36}}, 200));
    std::string flat = sfnt({{"hhea", 60, 36}}, 200);
    // hhea starts at 60 and holds its ascender at +4 and its descender at +6, so both read 0x0300
    // = 768 and their difference is 0.
    flat[64] = 0x03, flat[65] = 0x00, flat[66] = 0x03, flat[67] = 0x00;
    const std::string flat_hhea = tmp.write("flat.ttf", flat);
    // A real font whose directory lies: 'glyf' longer than the file, 'hmtx'
    // and 'loca' too short for the metrics and glyphs the headers announce.
    auto lying = [&](const char* tag, uint32_t length) {
        std::string font = read_file(kDejaVu);
        const size_t rec = font.find(tag);
        // A directory of up to 40 records ends at byte 652; a first match beyond that would be
        // table data, and the patch would miss the length field. EXPECT is used because ASSERT
        // cannot return from a lambda that yields a value.
        EXPECT_LT(rec, 12u + 16u * 40u);
        for (int i = 0; i < 4; ++i) font[rec + 12 + i] = static_cast<char>(length >> (24 - 8 * i));
        return tmp.write(std::string(tag) + ".ttf", font);
    };
    const std::string long_glyf = lying("glyf", 0x7F000000);
    // Eight bytes hold just two full hmtx records of 4 bytes each (advance and side bearing).
    const std::string short_hmtx = lying("hmtx", 8);
    const std::string short_loca = lying("loca", 8);
    const std::string init = "[vantel_media] stbtt_InitFont 실패 (WOFF2는 지원 안 됨, TTF/OTF 필요): ";

    struct Case {
        std::string path, want;
    };
    const Case cases[] = {
        {missing, "[vantel_media] 폰트 파일 열기 실패: " + missing + "\n"},
        {empty, "[vantel_media] 폰트 크기 이상: 0 bytes\n"},
        {big, "[vantel_media] 폰트 크기 이상: 52428801 bytes\n"},
        {woff2, init + woff2 + "\n"},
        {past_end, init + past_end + "\n"},
        {short_head, init + short_head + "\n"},
        {flat_hhea, init + flat_hhea + "\n"},
        {long_glyf, init + long_glyf + "\n"},
        {short_hmtx, init + short_hmtx + "\n"},
        {short_loca, init + short_loca + "\n"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(load_quiet(c.path, &err), -1) << c.path;
        EXPECT_EQ(err, c.want);
        // Checked after each case, so a failed load that still took a slot is pinned to its file.
        EXPECT_EQ(vantel_font_count, 0);
    }
}

TEST_F(GfxFontSlots, NinthLoadHitsTheSlotLimit) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(load_quiet(kDejaVu), i);
    std::string err;
    // The file does not exist, yet the slot message is expected: the limit is tested before the
    // file is opened.
    EXPECT_EQ(load_quiet(tmp.path("whatever"), &err), -1);
    EXPECT_EQ(err, "[vantel_media] 폰트 슬롯 한계 (8)\n");
    EXPECT_EQ(vantel_font_count, 8);
}

TEST_F(GfxFontSlots, KerningNarrowsAV) {
    const int f = load_quiet(kDejaVu);
    ASSERT_EQ(f, 0);
    const int a = vantel_text_width(f, "A", 32), v = vantel_text_width(f, "V", 32), av = vantel_text_width(f, "AV", 32);
    EXPECT_GT(a, 10);
    // Only kerning can make this hold. Widths are cut to whole pixels, so two unkerned glyphs of
    // 21.9 would give 43 together against 21 + 21 = 42 apart.
    EXPECT_LT(av, a + v);
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&vantel_fonts[f].info, stbtt_FindGlyphIndex(&vantel_fonts[f].info, 'A'), &adv, &lsb);
    EXPECT_EQ(a, static_cast<int>(adv * scale_of(f, 32)));
}

TEST_F(GfxFontSlots, RenderGivesTheMeasuredBoxWithBaselineRow) {
    const int f = load_quiet(kDejaVu);
    int w = -1, h = -1;
    unsigned char* bm = vantel_text_render(f, "Hi", 32, &w, &h);
    ASSERT_NE(bm, nullptr);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&vantel_fonts[f].info, &asc, &desc, &gap);
    const float s = scale_of(f, 32);
    // The bitmap is 4 columns wider than the text and 2 rows taller than ascent minus descent;
    // callers placing it must count that padding.
    EXPECT_EQ(w, vantel_text_width(f, "Hi", 32) + 4);
    EXPECT_EQ(h, static_cast<int>((asc - desc) * s) + 2);
    // Ink sits on the baseline: the row just above it is lit, the one below is not.
    const int base = static_cast<int>(asc * s);
    int above = 0, below = 0;
    for (int x = 0; x < w; ++x) {
        // Rows are w bytes apart with one coverage byte per pixel. "Hi" has no descender, so ink
        // below the baseline would mean a shifted glyph; row base itself is not checked.
        above += bm[(base - 1) * w + x] != 0;
        below += bm[(base + 1) * w + x] != 0;
    }
    EXPECT_GT(above, 0);
    EXPECT_EQ(below, 0);
    vantel_text_free(bm);
    vantel_text_free(nullptr);
}

TEST_F(GfxFontSlots, MetricsFillOnlyTheGivenPointers) {
    const int f = load_quiet(kDejaVu);
    int descent = 12345;
    vantel_font_metrics(f, 32, nullptr, &descent, nullptr);
    EXPECT_LT(descent, 0);
    int a = 1, d = 1, g = 1;
    // Unlike null pointers, which are skipped, outputs given with an unused slot are overwritten
    // with 0; untouched they would sum to 3.
    vantel_font_metrics(5, 32, &a, &d, &g);  // no such font
    EXPECT_EQ(a + d + g, 0);
}

TEST_F(GfxFontSlots, BadSizesAndHandlesGiveNothing) {
    const int f = load_quiet(kDejaVu);
    // NaN is false in every ordered comparison, so a plain "px <= 0" test would let it through;
    // 1e30 is finite but far too large.
    const float sizes[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f,
                           std::numeric_limits<float>::infinity()};
    reset(100, 100);
    for (float px : sizes) {
        int w = -7, h = -7;
        EXPECT_EQ(vantel_text_width(f, "Hi", px), 0) << px;
        EXPECT_EQ(vantel_text_render(f, "Hi", px, &w, &h), nullptr) << px;
        // A failed render leaves its outputs alone, whereas the metrics call below zeroes them.
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        EXPECT_EQ(vantel_text_draw_fb(f, 10, 10, "Hi", px, 0xFFFFFF), 0) << px;
        int a = 9, d = 9, g = 9;
        vantel_font_metrics(f, px, &a, &d, &g);
        EXPECT_EQ(a + d + g, 0);
    }
    // One below the table, the first unused slot after the font in 0, and one past the last slot.
    for (int bad : {-1, 1, 8}) {
        EXPECT_EQ(vantel_text_width(bad, "Hi", 20), 0);
        EXPECT_EQ(vantel_text_render(bad, "Hi", 20, nullptr, nullptr), nullptr);
        EXPECT_EQ(vantel_text_draw_fb(bad, 0, 0, "Hi", 20, 0xFFFFFF), 0);
    }
    EXPECT_EQ(vantel_text_width(f, "", 20), 0);
    EXPECT_EQ(vantel_text_width(f, nullptr, 20), 0);
    // Compares the whole buffer with zeros, not just the 100 x 100 area, so a stray write beyond
    // the visible pixels shows up as well.
    EXPECT_TRUE(changed_since(std::vector<uint32_t>(FB_CAPACITY, 0)).empty());
}

TEST_F(GfxFontSlots, CutSequenceStopsAtTheNul) {
    const int f = load_quiet(kDejaVu);
    reset(200, 100);
    // Lead bytes that promise more than follows: 1 of 3 bytes, 3 of 4, and 1 of 2. A decoder
    // trusting the promised length would step over the NUL.
    for (const char* s : {"A\xE2", "\xF0\x9F\x98", "\xC3"}) {
        const size_t n = std::strlen(s) + 1;
        char* heap = static_cast<char*>(std::malloc(n));  // exact size: ASan sees a read past it
        std::memcpy(heap, s, n);
        // Holds for the lone "\xC3" too, so a cut sequence still takes up width.
        EXPECT_GT(vantel_text_width(f, heap, 20), 0);
        int w = 0, h = 0;
        vantel_text_free(vantel_text_render(f, heap, 20, &w, &h));
        vantel_text_draw_fb(f, 5, 5, heap, 20, 0xFFFFFF);
        std::free(heap);
    }
}

TEST_F(GfxFontSlots, DrawBlendsCoverageAndReturnsTheAdvance) {
    const int f = load_quiet(kDejaVu);
    reset(300, 100);
    const int adv = vantel_text_draw_fb(f, 10, 20, "Vantel", 24, 0xFFFFFF);
    EXPECT_NEAR(adv, vantel_text_width(f, "Vantel", 24), 3);
    int lit = 0, partial = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint32_t p = px(x, y);
            lit += p != 0;
            partial += p != 0 && p != 0xFFFFFF;
            if (p) {
                EXPECT_GE(x, 10);
                EXPECT_GE(y, 20);
                // With the lower bounds above, this shows that y is the top of the text and not
                // its baseline: 24-pixel text at 20 stays within rows 20 to 46.
                EXPECT_LE(y, 20 + 24 + 2);
            }
        }
    EXPECT_GT(lit, 50);
    EXPECT_GT(partial, 10);  // anti-aliased edges
    // Drawing text does not mark the framebuffer dirty; that is left to the caller.
    EXPECT_EQ(fb_dirty, 0);
}

}  // namespace
