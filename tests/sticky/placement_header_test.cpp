// Where notes go, and what the header shows and where its buttons are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sticky/header_layout.h"
#include "sticky/palette.h"
#include "sticky/placement.h"

namespace {

// Checks where a note lands among the monitors, how monitors are written as keys and looked up by
// point, and how a header maps to colours, buttons and paint steps. Placement cases run as rows of
// a table through one parameterised body. The header tests call functions that take the width,
// height and colours as arguments, so no window is needed. The monitor list tests read a global
// buffer that each build call rewrites, so the build must come before the check.
const std::vector<wl::Monitor> kTwo = {{"n1", {0, 0, 1920, 1080}}, {"n2", {1920, 0, 1280, 1024}}};

struct PlaceCase {
    const char* name;
    const char* key;
    int x, y, w, h;
    int want_x, want_y;
    int want_w = -1, want_h = -1;  // -1: the size asked for
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, LandsWhereExpected) {
    const PlaceCase& c = GetParam();
    // The 0 is the index of the primary monitor, used when the key is empty or matches none: a
    // 260x220 note then goes to (1920-260)/2 = 830 and (1080-220)/2 = 430.
    wl::Rect r = place_note(kTwo, 0, c.key, c.x, c.y, c.w, c.h);
    EXPECT_EQ(r.x, c.want_x);
    EXPECT_EQ(r.y, c.want_y);
    EXPECT_EQ(r.w, c.want_w < 0 ? c.w : c.want_w);
    EXPECT_EQ(r.h, c.want_h < 0 ? c.h : c.want_h);
}

// The lambda turns each case name into part of the test's name, so names must be unique and hold
// only letters, digits or underscores. Clamping on the second monitor uses its own origin and
// size: x stops at 1920+1280-260 = 2940 and y at 1024-220 = 804.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlaceCase{"EmptyKeyCentresWhateverXY", "", 5, 7, 260, 220, 830, 430},
        PlaceCase{"EmptyKeyIgnoresFarXY", "", 3100, -900, 260, 220, 830, 430},
        PlaceCase{"KeyFoundClampsIntoPrimary", "n1:1920x1080@0,0", 1800, -50, 260, 220, 1660, 0},
        PlaceCase{"KeyFoundKeepsInsidePosition", "n1:1920x1080@0,0", 100, 200, 260, 220, 100, 200},
        // A note larger than its monitor is shrunk to fit it.
        PlaceCase{"WiderThanScreenCentredShrinks", "", 500, 0, 2000, 220, 0, 430, 1920, 220},
        PlaceCase{"WiderThanScreenWithKeyShrinks", "n1:1920x1080@0,0", 500, 0, 2000, 220, 0, 0, 1920, 220},
        PlaceCase{"TallerThanSecondMonitorShrinksToIt", "n2:1280x1024@1920,0", 2000, 500, 300, 16384, 2000, 0, 300,
                  1024},
        PlaceCase{"SecondMonitorClampsIntoItself", "n2:1280x1024@1920,0", 3100, 10, 260, 220, 2940, 10},
        PlaceCase{"SecondMonitorLeftOfItGoesToItsEdge", "n2:1280x1024@1920,0", 100, 900, 260, 220, 1920, 804},
        PlaceCase{"PieceOfAKeyCountsAsFound", "n2", 3100, 10, 260, 220, 2940, 10},
        PlaceCase{"VanishedMonitorCentresOnPrimary", "gone:800x600@0,0", 1800, -50, 260, 220, 830, 430}),
    [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

TEST(MonitorList, JoinsKeysWithOneBar) {
    monitor_list_build(kTwo);
    EXPECT_STREQ(g_monitor_list, "n1:1920x1080@0,0|n2:1280x1024@1920,0");
    // An empty list must clear what the previous build left in the buffer.
    monitor_list_build({});
    EXPECT_STREQ(g_monitor_list, "");
}

TEST(MonitorList, OverlongNameCountsAsEmptyAndListStaysBounded) {
    wl::Monitor m{std::string(64, 'a'), {0, 0, 800, 600}};
    EXPECT_EQ(monitor_key(m), ":800x600@0,0");
    m.name = std::string(63, 'b');
    EXPECT_EQ(monitor_key(m), std::string(63, 'b') + ":800x600@0,0");
    std::vector<wl::Monitor> many(40, m);
    monitor_list_build(many);
    // Each key is 63+12 = 75 characters, so 40 of them with bars need 3039. The list is cut at
    // 2047, which falls inside the 27th key.
    EXPECT_EQ(std::string(g_monitor_list).size(), 2047u);
}

TEST(MonitorList, MonitorAtFindsTheOneHoldingAPoint) {
    EXPECT_EQ(monitor_at(kTwo, 0, 0), 0);
    EXPECT_EQ(monitor_at(kTwo, 1919, 1079), 0);
    EXPECT_EQ(monitor_at(kTwo, 1920, 0), 1);
    // Right and bottom edges are exclusive. The second monitor is only 1024 high, so y 1030 is
    // below it although the first reaches 1080.
    EXPECT_EQ(monitor_at(kTwo, 2500, 1030), -1);
    EXPECT_EQ(monitor_at(kTwo, -1, 5), -1);
}

TEST(Palette, IndexIsFirstExactMatch) {
    EXPECT_EQ(palette_index_of(255, 245, 158), 0);
    EXPECT_EQ(palette_index_of(255, 235, 150), -1);
    EXPECT_EQ(palette_index_of(77, 82, 92), 14);
    EXPECT_EQ(palette_index_of(252, 252, 247), 15);
    EXPECT_EQ(palette_index_of(252, 252, 248), -1);
}

struct HitCase {
    int x;
    const char* want;
};

TEST(HeaderHit, RangesAtHeader24Width244) {
    // Each button is 16 wide, both ends included, and the cases probe the pixels on either side of
    // its edges. The four on the right start 21 apart.
    const HitCase cases[] = {{4, ""},       {5, "닫기"},   {20, "닫기"},  {21, ""},      {24, ""},
                             {25, ""},      {159, ""},     {160, "첨부"}, {175, "첨부"}, {176, ""},
                             {180, ""},     {181, "봉투"}, {196, "봉투"}, {197, ""},     {201, ""},
                             {202, "연결"}, {217, "연결"}, {218, ""},     {222, ""},     {223, "색상"},
                             {238, "색상"}, {239, ""},     {243, ""},     {-30, ""},     {500, ""}};
    for (const HitCase& c : cases) EXPECT_STREQ(header_button_hit(c.x, 244, 24), c.want) << "x=" << c.x;
    HeaderBox t = header_title_box(244, 24);
    EXPECT_EQ(t.left, 25);
    EXPECT_EQ(t.right, 155);
    EXPECT_EQ(t.bottom, 24);
}

TEST(HeaderHit, LowHeaderHasNoButtons) {
    // ASSERT leaves the test at the first wrong x, so a break does not print hundreds of failures.
    for (int hd : {0, 5, 8})
        for (int x = -5; x < 260; ++x) ASSERT_STREQ(header_button_hit(x, 244, hd), "") << hd << " " << x;
    EXPECT_STREQ(header_button_hit(5, 244, 9), "닫기");
}

TEST(HeaderHit, NarrowNoteFirstRangeWinsAndTitleNeverInverts) {
    // W 60, hd 24: colour 39..54, link 18..33 overlaps close 5..20.
    EXPECT_STREQ(header_button_hit(19, 60, 24), "닫기");
    // 19 lies in both ranges and goes to close; 21 is past close, so link gets it.
    EXPECT_STREQ(header_button_hit(21, 60, 24), "연결");
    HeaderBox t = header_title_box(60, 24);
    EXPECT_EQ(t.left, 25);
    // The right-hand buttons have moved past the title's left edge, so its right edge is held at
    // 25, giving zero width rather than a negative one.
    EXPECT_EQ(t.right, 25);
}

TEST(HeaderColours, HeaderIsNineTenthsAndInkFollowsBrightness) {
    wl::Rgb h = header_color(255, 158, 0);
    // Fractions are dropped: 255 * 0.9 = 229.5 gives 229, and 158 * 0.9 = 142.2 gives 142.
    EXPECT_EQ(h.r, 229);
    EXPECT_EQ(h.g, 142);
    EXPECT_EQ(h.b, 0);
    for (int i = 0; i < kPaletteSize; ++i) {
        wl::Rgb ink = ink_color(g_palette_rgb[i][0], g_palette_rgb[i][1], g_palette_rgb[i][2]);
        int want = i == 14 ? 255 : 30;  // only charcoal gets white ink
        EXPECT_EQ(ink.r, want) << g_palette_name[i];
        EXPECT_EQ(ink.g, want) << g_palette_name[i];
        EXPECT_EQ(ink.b, want) << g_palette_name[i];
    }
    wl::Rgb ink = ink_color(255, 235, 150);
    EXPECT_EQ(ink.r, 30);
}

TEST(HeaderPaint, BandsGlyphsTitleAndLinkCount) {
    auto ops = header_paint_ops(77, 82, 92, 244, 200, 24, "장보기", 3);
    ASSERT_EQ(ops.size(), 9u);
    EXPECT_EQ(ops[0].kind, wl::PaintOp::kFill);
    EXPECT_EQ(ops[0].bottom, 200);
    EXPECT_EQ(ops[1].bottom, 24);
    EXPECT_EQ(ops[1].fill.r, 69);
    EXPECT_EQ(ops[2].text, "✕");
    EXPECT_EQ(ops[2].ink.r, 255);
    EXPECT_EQ(ops[3].kind, wl::PaintOp::kRoundRect);
    // The colour chip is drawn one pixel inside its hit range, which runs from 223 up to but not
    // including 239.
    EXPECT_EQ(ops[3].left, 224);
    EXPECT_EQ(ops[3].right, 238);
    const wl::PaintOp& title = ops[7];
    EXPECT_EQ(title.text, "장보기");
    EXPECT_TRUE(title.ellipsize);
    EXPECT_EQ(title.left, 25);
    EXPECT_EQ(title.right, 155);
    EXPECT_EQ(ops[8].text, "  🔗3");
    EXPECT_TRUE(ops[8].follows_previous);

    // An empty title and a zero count each drop their own step, so 9 becomes 7.
    auto bare = header_paint_ops(255, 245, 158, 244, 200, 24, "", 0);
    EXPECT_EQ(bare.size(), 7u);  // no title, no count
}

}  // namespace
