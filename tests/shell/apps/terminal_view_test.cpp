#include "apps_test_util.h"
#include "shell/terminal.h"

namespace {

class TerminalView : public DesktopFixture {
protected:
    // A Terminal record at a fixed place, with n numbered lines.
    CompWindow* Placed(int n) {
        CompWindow* w = FreshTerm();
        w->x = 100.7f;
        w->y = 60.2f;
        w->w = 600;
        w->h = 380;
        w->scroll = 0;
        for (int i = 0; i < n; ++i) term_print(w, ("x" + std::to_string(i)).c_str(), 0xFFFFFF);
        return w;
    }
};

TEST(TerminalLineColor, RulesInOrder) {
    Theme t;
    theme_default_dark(&t);
    struct Row {
        const char* line;
        uint32_t color;
    } rows[] = {
        {"$ ls", 0x50C878},           {"cmd $ x", 0x50C878},    {"  ✓ done", t.success},
        {"PASS but error", t.danger}, {"a warning", t.warning}, {"all PASS", t.success},
        {"# note // x", 0x6A9955},    {"x // y", 0x6A9955},     {"edit config.cfg", 0x80BBFF},
        {"go to docs/", 0x5599FF},    {"  indented", 0xA0A0C0}, {"│ box", 0x8080AA},
        {"ISA729", t.warning},        {"plain", 0xC0C0D0},      {"", 0xC0C0D0},
    };
    for (const Row& r : rows) EXPECT_EQ(term_line_color(&t, r.line), r.color) << r.line;
}

TEST_F(TerminalView, SixLinesLayout) {
    CompWindow* w = Placed(6);
    g_comp.focused_id = w->id;
    g_comp.frame = 0;
    draw_terminal_content(&g_comp, w);
    const int X = 100, Y = 60;
    EXPECT_EQ(w->scroll_max, 0.f);
    EXPECT_EQ(g_comp.caret_valid, 1);
    const int p = Y + 37 + 6 * 16;
    EXPECT_EQ(g_comp.caret_y, p);
    const int offset = 80 + 8 * 0;  // two-character user name: no shift
    EXPECT_EQ(g_comp.caret_x, X + 8 + offset);
    EXPECT_EQ(g_comp.caret_w, 8);
    EXPECT_EQ(g_comp.caret_h, 14);
    EXPECT_EQ(Px(g_comp.caret_x + 3, p + 5), 0xCCCCDDu) << "caret lit in frame 0";
    const uint32_t bg = g_comp.theme.terminal_bg ? g_comp.theme.terminal_bg : 0x0A0A18;
    EXPECT_EQ(Px(X + 300, Y + 30), bg) << "odd rows keep the background";
    EXPECT_EQ(Px(X + 300, Y + 29), (bg >> 1) & 0x7F7F7F) << "scan line";
    EXPECT_EQ(Px(X + 595, Y + 200) & 0xFFFFFF, (200 - 29) % 2 ? bg : (bg >> 1) & 0x7F7F7F) << "no scroll bar";
}

TEST_F(TerminalView, ScrollingAndThumb) {
    CompWindow* w = Placed(40);  // V = 20, M = 20
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(w->scroll_max, 20.f);
    // Following the end: the thumb touches the bottom of the content.
    const int X = 100, Y = 60, T = std::max(20, (351 * 20) / 40);
    EXPECT_EQ(Px(X + 600 - 5, Y + 380 - 3), 0x555570u);
    EXPECT_NE(Px(X + 600 - 5, Y + 29 + 2), 0x555570u);
    EXPECT_EQ(Px(X + 600 - 5, Y + 380 - T + 2), 0x555570u);

    w->scroll = 0.5f;  // first = 0: the oldest line first
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(Px(X + 600 - 5, Y + 29 + 3), 0x555570u);
    w->scroll = 99;  // past the end: following the end again
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(w->scroll, 0.f);
    w->scroll = -3;
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(w->scroll, 0.f);
}

TEST_F(TerminalView, OnlyTheFocusedTerminalRecordsItsCaret) {
    CompWindow* w = Placed(0);
    g_comp.focused_id = w->id + 100;
    g_comp.caret_valid = 0;
    g_comp.frame = 10;
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(g_comp.caret_valid, 0);
    EXPECT_EQ(Px(100 + 8 + 80 + 3, 60 + 37 + 5), 0xCCCCDDu) << "it still blinks";
    std::fill(fb_rgb, fb_rgb + kW * kH, 0u);
    g_comp.frame = 30;
    draw_terminal_content(&g_comp, w);
    EXPECT_NE(Px(100 + 8 + 80 + 3, 60 + 37 + 5), 0xCCCCDDu);
}

TEST_F(TerminalView, NarrowGridAndDefaultSize) {
    CompWindow* w = Placed(0);
    g_comp.focused_id = w->id;
    g_comp.theme.size_mono = 10;
    Type(w, "ab");
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(g_comp.caret_x, 100 + 8 + 70 + 2 * 7);
    EXPECT_EQ(g_comp.caret_w, 7);
    g_comp.theme.size_mono = 0;
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(g_comp.caret_h, 14) << "size 11 by default";
    EXPECT_EQ(g_comp.caret_x, 100 + 8 + 80 + 2 * 8);
}

TEST_F(TerminalView, LongUserNameMovesThePromptRight) {
    CompWindow* w = Placed(0);
    g_comp.focused_id = w->id;
    snprintf(shell_user, sizeof shell_user, "%s", "alice");  // three characters more
    draw_terminal_content(&g_comp, w);
    EXPECT_EQ(g_comp.caret_x, 100 + 8 + 80 + 3 * 8);
}

TEST_F(TerminalView, AboutBackgroundAndLogo) {
    CompWindow* w = FreshTerm();
    w->x = 200;
    w->y = 100;
    w->w = 400;
    w->h = 420;
    draw_about_content(&g_comp, w);
    EXPECT_EQ(Px(210, 135), 0xF0F0F8u);
    EXPECT_EQ(Px(200 + 200 - 35, 100 + 49 + 40), g_comp.theme.accent);
    EXPECT_EQ(Px(260, 100 + 169), 0xE0E0E8u);
    EXPECT_EQ(Px(260, 100 + 239), 0xD0D0D8u);
}

}  // namespace

// The wheel moves the view three lines a notch, whatever the pace of the
// notches, and the newest line is always reachable: scrolling down past it
// leaves the view following the output, never short of it.
TEST_F(TerminalView, WheelMovesThreeLinesANotchAndEndsAtTheNewest) {
    CompWindow* w = Placed(40);  // V = 20, M = 20: lines 20..39 at the end
    draw_terminal_content(&g_comp, w);
    struct Step {
        int notches;
        float scroll;  // 0: following the end; else the first line shown
    };
    const Step steps[] = {
        {1, 17},                        // one notch up: three lines back
        {2, 11},                        // two more
        {-1, 14},                       // one down
        {10, 0.5f},                     // far up: the oldest line first, no further
        {1, 0.5f},  {-3, 9}, {-50, 0},  // far down: at the end, following it
        {-1, 0},
    };
    for (const Step& st : steps) {
        term_scroll(&g_comp, w, st.notches);
        EXPECT_EQ(w->scroll, st.scroll) << st.notches;
        draw_terminal_content(&g_comp, w);
    }
    // Scrolled back, new output (and so Enter, which echoes the command)
    // brings the view to the end.
    term_scroll(&g_comp, w, 2);
    ASSERT_NE(w->scroll, 0.f);
    term_print(w, "new");
    EXPECT_EQ(w->scroll, 0.f);
    // Output that fits: nothing to scroll.
    CompWindow* few = Placed(5);
    term_scroll(&g_comp, few, 3);
    EXPECT_EQ(few->scroll, 0.f);
}
