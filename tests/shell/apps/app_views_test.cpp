/*
 * Draws the messenger, wallet, browser, editor and settings windows into the frame buffer and
 * checks the pixels and the state they leave behind. The views handle input while drawing, so a
 * test sets up g_comp and the window, places the mouse, calls the draw function once and then
 * reads fields or pixels through Px. AppViews supplies a resting mouse, window creation and a
 * one-frame click; SettingsView adds a ready settings window. The coordinates repeat the views'
 * layout sums by hand, so a layout change has to be made here too.
 */
#include "apps_test_util.h"
#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_browser.h"
#include "shell/app_settings.h"
#include "shell/comp_draw.h"
#include "shell/editor_view.h"
#include "shell/ui_layout.h"

namespace {

class AppViews : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        // The animation tables are global and carry over between frames and tests. A leftover
        // hover value would tint a button and spoil the exact colour checks.
        std::memset(anim_hover, 0, sizeof anim_hover);
        std::memset(anim_state, 0, sizeof anim_state);
        // Far outside any window these tests open, so nothing counts as hovered until a test moves
        // the mouse.
        g_comp.mouse_x = -1000;
        g_comp.mouse_y = -1000;
        g_comp.mouse_clicked = 0;
    }
    // Returns the window with the new id, or null if there is none. The pointer goes into
    // g_comp.windows, so it holds just as long as that slot does.
    CompWindow* Open(int type, float x, float y, float w, float h) {
        const int id = comp_create_window(&g_comp, "app", x, y, w, h, type);
        for (int i = 0; i < g_comp.window_count; ++i)
            if (g_comp.windows[i].id == id) return &g_comp.windows[i];
        return nullptr;
    }
    // One frame with a click at (x, y).
    template <typename Draw>
    void ClickFrame(Draw draw, CompWindow* w, int x, int y) {
        // The click flag lasts for one draw, but the mouse stays where it clicked, so a plain draw
        // afterwards still sees a hover there. Tests that need resting colours move it away first.
        g_comp.mouse_x = x;
        g_comp.mouse_y = y;
        g_comp.mouse_clicked = 1;
        draw(&g_comp, w);
        g_comp.mouse_clicked = 0;
    }
};

// ---- Messenger -----------------------------------------------------------------

TEST_F(AppViews, MessengerSendPostsANotification) {
    CompWindow* w = Open(4, 100, 100, 500, 420);
    ASSERT_NE(w, nullptr);
    // Right and bottom edges of the window: 100 + 500 and 100 + 420. The send button is addressed
    // from that corner.
    const int R = 600, B = 520;
    snprintf(w->messenger.input, sizeof w->messenger.input, "hello");
    // The text is written straight into the buffer, so its length has to be set along with it.
    w->messenger.input_len = 5;
    ClickFrame(draw_messenger_content, w, R - 30, B - 20);
    // The new entry lands at index 3, so the desktop starts out with three notifications.
    ASSERT_EQ(g_comp.notif_count, 4);
    EXPECT_STREQ(g_comp.notif_text[3], "Sent: hello");
    EXPECT_STREQ(g_comp.notif_time[3], "now");
    EXPECT_EQ(w->messenger.input_len, 0);

    ClickFrame(draw_messenger_content, w, R - 30, B - 20);
    EXPECT_EQ(g_comp.notif_count, 4) << "an empty input sends nothing";

    // A message longer than 40 characters is cut to its first 40 behind the "Sent: " prefix.
    const std::string sixty(60, 'm');
    snprintf(w->messenger.input, sizeof w->messenger.input, "%s", sixty.c_str());
    w->messenger.input_len = 60;
    ClickFrame(draw_messenger_content, w, R - 30, B - 20);
    EXPECT_EQ(std::string(g_comp.notif_text[4]), "Sent: " + std::string(40, 'm'));

    // Declares the list full. The next message must leave the count at 8 and take the last place,
    // index 7, rather than be written past it.
    g_comp.notif_count = 8;
    snprintf(w->messenger.input, sizeof w->messenger.input, "x");
    w->messenger.input_len = 1;
    ClickFrame(draw_messenger_content, w, R - 30, B - 20);
    EXPECT_EQ(g_comp.notif_count, 8);
    EXPECT_STREQ(g_comp.notif_text[7], "Sent: x") << "the oldest gave way";
    EXPECT_EQ(w->messenger.input_len, 0);
}

TEST_F(AppViews, MessengerContactsAndBubbles) {
    CompWindow* w = Open(4, 100, 100, 500, 420);
    const int X = 100, Y = 100, R = 600;
    // Contact list: the second item starts at Y + 37 + 16 + 8 + 44.
    ClickFrame(draw_messenger_content, w, X + 100, Y + 37 + 16 + 8 + 44 + 20);
    // Rows are 44 px high, so the second one starts at 205 and the click at 225 falls well inside
    // it.
    EXPECT_EQ(w->messenger.contact, 1);
    // Draws again so that the bubbles checked below come from a frame that began with contact 1
    // already selected.
    draw_messenger_content(&g_comp, w);
    // The user's "응 보여" (10 bytes) is a 90-px bubble on the right of row 1.
    const int y1 = Y + 71 + 44;
    // The bubble ends 10 px before the right edge, so it covers x from 500 to 590. 545 is its
    // middle, and 497, checked next, lies just left of it and must still show the white
    // background.
    EXPECT_EQ(Px(R - 90 - 10 + 45, y1 + 30), g_comp.theme.accent);
    EXPECT_EQ(Px(R - 90 - 10 - 3, y1 + 16), 0xFFFFFFu) << "no wider than 90";
    // The contact's first message is on the left.
    EXPECT_EQ(Px(X + 190 + 30, Y + 71 + 30), 0xF0F0F8u);
    // No pixel is checked after this; the point is that the draw returns with an index that has no
    // conversation.
    w->messenger.contact = 7;  // out of range: the first conversation shows
    draw_messenger_content(&g_comp, w);
}

// ---- Wallet -----------------------------------------------------------------------

TEST_F(AppViews, WalletModesAndLayout) {
    // The three buttons stand side by side 86 px apart, at X + 20, X + 106 and X + 192, in a row
    // that starts at Y + 169.
    CompWindow* w = Open(5, 100, 100, 460, 400);
    const int X = 100, Y = 100;
    draw_wallet_content(&g_comp, w);
    EXPECT_EQ(Px(X + 20 + 40, Y + 169 + 27), g_comp.theme.accent) << "Send at rest";
    EXPECT_EQ(Px(X + 20 + 200, Y + 221 + 38), 0xF8F6F0u) << "chart box at Y + 221";
    ClickFrame(draw_wallet_content, w, X + 20 + 10, Y + 169 + 10);
    EXPECT_EQ(w->wallet.mode, 1);
    // The click left a hover on the first button. The table is cleared and the mouse moved off so
    // that the next frame shows the plain colour of the selected mode.
    std::memset(anim_hover, 0, sizeof anim_hover);
    g_comp.mouse_x = g_comp.mouse_y = -1000;
    draw_wallet_content(&g_comp, w);
    // In mode 1 the first button trades the accent for its active colour, while the second keeps
    // the theme's success colour.
    EXPECT_EQ(Px(X + 20 + 40, Y + 169 + 27), 0x6699FFu);
    EXPECT_EQ(Px(X + 106 + 40, Y + 169 + 27), g_comp.theme.success);
    ClickFrame(draw_wallet_content, w, X + 106 + 10, Y + 169 + 10);
    EXPECT_EQ(w->wallet.mode, 2);
    ClickFrame(draw_wallet_content, w, X + 192 + 10, Y + 169 + 10);
    // The third button leads back to mode 0, from mode 2 in this case.
    EXPECT_EQ(w->wallet.mode, 0);
}

// ---- Browser ----------------------------------------------------------------------

TEST_F(AppViews, BrowserNavigation) {
    CompWindow* w = Open(2, 100, 100, 600, 420);
    // T is the top of the page area, the row where the loading line is drawn.
    const int X = 100, Y = 100, T = Y + 90;
    draw_browser_content(&g_comp, w);
    ClickFrame(draw_browser_content, w, X + 5, Y + 62 + 5);  // back at tab 0
    // There is no tab before 0, so going back must neither change the tab nor start a load.
    EXPECT_EQ(w->browser.tab, 0);
    EXPECT_EQ(w->browser.load_progress, 0);

    // Tabs are 150 px wide, so X + 320 falls 20 px into the third one, index 2.
    ClickFrame(draw_browser_content, w, X + 150 * 2 + 20, Y + 29 + 10);  // "Hub" tab
    EXPECT_EQ(w->browser.tab, 2);
    EXPECT_STREQ(w->browser.url, browser_tab_urls[2]);
    EXPECT_EQ(w->browser.load_progress, 29) << "30, less the frame that drew it";

    ClickFrame(draw_browser_content, w, X + 5, Y + 62 + 5);
    EXPECT_EQ(w->browser.tab, 1);
    EXPECT_STREQ(w->browser.url, browser_tab_urls[1]);
    // A back step starts the load at 20 instead of 30, and the frame that handled the click has
    // already taken one off.
    EXPECT_EQ(w->browser.load_progress, 19);
    // The line is two thirds of the width after a back step (drawn from 20).
    std::fill(fb_rgb, fb_rgb + kW * kH, 0u);
    // Two thirds of the 600 px width is 400, so X + 399 lies on the line and X + 401 past it. The
    // buffer was zeroed first, or pixels of an earlier, longer line could still be there.
    w->browser.load_progress = 20;
    draw_browser_content(&g_comp, w);
    EXPECT_EQ(Px(X + 399, T), g_comp.theme.accent);
    EXPECT_NE(Px(X + 401, T), g_comp.theme.accent);

    // Editing: emptied address stays empty while editing, returns after.
    ClickFrame(draw_browser_content, w, X + 200, Y + 62 + 10);
    EXPECT_EQ(w->browser.url_editing, 1);
    // An empty address is filled in again from the current tab, but not while the user is editing
    // it; otherwise deleting the last character would bring the old text back at once.
    w->browser.url[0] = '\0';
    w->browser.url_len = 0;
    draw_browser_content(&g_comp, w);
    EXPECT_EQ(w->browser.url_len, 0);
    // A click on the page, away from the address field, ends the editing and restores the address
    // of tab 1.
    ClickFrame(draw_browser_content, w, X + 300, Y + 300);
    EXPECT_EQ(w->browser.url_editing, 0);
    EXPECT_STREQ(w->browser.url, browser_tab_urls[1]);
}

TEST_F(AppViews, BrowserHomeCards) {
    CompWindow* w = Open(2, 100, 100, 600, 420);
    const int X = 100, T = 190, M = 300;
    // Design card (i = 3): second column, second row; its target is Bank.
    const int cx = X + 30 + M - 20 + 10, cy = T + 102 + 70 + 50;
    g_comp.mouse_x = cx;
    g_comp.mouse_y = cy;
    draw_browser_content(&g_comp, w);
    // One frame is enough for the full accent colour, because the card is compared exactly and not
    // partway through a fade.
    EXPECT_EQ(Px(cx + 100, cy), 0xFFCC33u) << "hovered card in its accent";
    ClickFrame(draw_browser_content, w, cx, cy);
    EXPECT_EQ(w->browser.tab, 3);
    EXPECT_STREQ(w->browser.url, browser_tab_urls[3]);
}

// ---- Editor view --------------------------------------------------------------------

TEST(EditorLineColor, Rules) {
    Theme t;
    theme_default_dark(&t);
    // Lines that fit more than one rule pin down the order. A comment mark wins over a keyword,
    // but only in the first column: with a space before it the keyword colour applies. A keyword
    // wins over a string, a call needs its closing parenthesis, and a leading brace wins over what
    // follows it.
    struct Row {
        const char* line;
        uint32_t color;
    } rows[] = {
        {"; comment 함수", 0x50AA50},
        {"// 변수 x", 0x50AA50},
        {" // 변수", 0xCC6633},
        {"변수 s = \"x\"", 0xCC6633},
        {"반환값", 0xCC6633},
        {"출력값(1)", 0x4488CC},
        {"#define", 0xBB7744},
        {"a = 0x10", 0xBB7744},
        {"\"str\"", 0xCC5555},
        {"f(x)", 0x8855CC},
        {"f(x", t.text},
        {"{", 0x808090},
        {"} (", 0x808090},
        {"plain", t.text},
        {"", t.text},
    };
    for (const Row& r : rows) EXPECT_EQ(editor_line_color(&t, r.line), r.color) << r.line;
}

TEST_F(AppViews, EditorCaretMinimapAndStatus) {
    CompWindow* w = Open(3, 100, 100, 560, 420);
    const int X = 100, Y = 100, W = 560, H = 420;
    EditorState& e = w->editor;
    e.cur_line = 2;
    e.cur_col = 4;
    // The caret blinks with the frame counter: it shows at frame 0 and is hidden at frame 30.
    g_comp.frame = 0;
    draw_editor_content(&g_comp, w);
    const Theme& t = g_comp.theme;
    // The text column begins 48 px into the window. The caret stands after the first four bytes of
    // the line, measured at the text size of 11.
    const int caret_x = X + 48 + fb_text_width(e.lines[2], 4, 11);
    // Lines are 16 px apart starting at Y + 35, so line index 2 begins at Y + 67; the check reads
    // 5 px below that.
    EXPECT_EQ(Px(caret_x, Y + 35 + 16 * 2 + 5), t.accent) << "caret";
    EXPECT_EQ(Px(X + 41, Y + 35 + 16 * 2 + 5), t.accent) << "cursor-line bar";
    EXPECT_EQ(Px(X + W - 20, Y + H - 30), t.panel) << "minimap strip";
    EXPECT_EQ(Px(X + W - 20, Y + 33 + 3 * 2), t.selection) << "position marker";
    EXPECT_EQ(Px(X + 45, Y + H - 3), t.editor_gutter) << "status bar";

    e.modified = 1;
    draw_editor_content(&g_comp, w);
    EXPECT_EQ(Px(X + 45, Y + H - 13), t.warning) << "modified dot";

    g_comp.frame = 30;
    // The buffer is cleared, since the caret drawn at frame 0 could otherwise still be read back
    // and hide a failure to blink.
    std::fill(fb_rgb, fb_rgb + kW * kH, 0u);
    draw_editor_content(&g_comp, w);
    EXPECT_NE(Px(caret_x, Y + 35 + 16 * 2 + 5), t.accent) << "caret off";

    e.line_count = 0;  // no lines: still the marker and status bar
    draw_editor_content(&g_comp, w);
    e.line_count = 99;  // a damaged count reads no further than the table
    draw_editor_content(&g_comp, w);
}

// The caret stands where the drawn text before it ends, for narrow and wide
// Latin letters and for Hangul (three bytes a syllable), at two text sizes.
TEST_F(AppViews, EditorCaretFollowsTheDrawnText) {
    struct Case {
        const char* line;
        int size_mono;
    } cases[] = {{"iiiiiiii", 11}, {"WWWW", 11}, {"가나다abc", 11}, {"가나다abc", 14}, {"모룬씨 함수", 9}};
    for (const Case& c : cases) {
        CompWindow* w = Open(3, 100, 100, 560, 420);
        const int X = 100, Y = 100;
        EditorState& e = w->editor;
        g_comp.theme.size_mono = c.size_mono;
        std::snprintf(e.lines[0], sizeof e.lines[0], "%s", c.line);
        e.cur_line = 0;
        // The column counts bytes, not letters: "가나다abc" is 3 * 3 + 3 = 12, and the caret goes to
        // the end of the text.
        e.cur_col = static_cast<int>(std::strlen(c.line));
        g_comp.frame = 0;
        draw_editor_content(&g_comp, w);
        const Theme& t = g_comp.theme;
        const int size = c.size_mono, top = Y + 35;
        // Both results start at -1, meaning not found.
        int caret = -1, ink_right = -1;
        for (int x = X + 48; x < X + 500; ++x) {
            bool all_accent = true;
            for (int y = top; y < top + size + 3; ++y) {
                const uint32_t p = Px(x, y);
                // A column belongs to the caret if it is accent-coloured over its full height. Ink
                // is a pixel that is neither accent nor the line highlight, which keeps the caret
                // from counting as text; x + 1 makes ink_right the first column after the text.
                if (p != t.accent) all_accent = false;
                if (p != t.accent && p != t.editor_line_hl) ink_right = std::max(ink_right, x + 1);
            }
            if (all_accent && caret < 0) caret = x;
        }
        ASSERT_GE(caret, 0) << c.line;
        // Makes sure real text was found before the caret is compared with it. At size 11 the ink
        // has to be wider than 16 px.
        EXPECT_GT(ink_right - (X + 48), 3 * size / 2) << c.line;
        EXPECT_NEAR(caret, ink_right, 2) << c.line << " at size " << size;
        // Drops the window, so the next case does not pile up another one.
        g_comp.window_count = 0;
    }
}

// A file opened from the Finder shows its path in a header; its first line
// is drawn below it, not under it.
TEST_F(AppViews, EditorPathHeaderLeavesTheFirstLineVisible) {
    CompWindow* w = Open(3, 100, 100, 560, 420);
    const int X = 100, Y = 100;
    EditorState& e = w->editor;
    std::snprintf(e.path, sizeof e.path, "%s", "/home/tester/one.txt");
    // Blanks the sample text, so that ink found below can come from the one line written next.
    std::memset(e.lines, 0, sizeof e.lines);
    std::snprintf(e.lines[0], sizeof e.lines[0], "%s", "only line");
    e.line_count = 1;
    e.cur_line = 0;
    e.cur_col = 0;
    g_comp.frame = 30;  // caret off
    draw_editor_content(&g_comp, w);
    const Theme& t = g_comp.theme;
    int ink = 0;
    // Counts pixels that match neither the editor background nor the line highlight in a strip of
    // 30 rows below the header. A first line hidden under the header would leave almost none.
    for (int y = Y + 50; y < Y + 80; ++y)
        for (int x = X + 48; x < X + 200; ++x) ink += Px(x, y) != t.editor_line_hl && Px(x, y) != t.editor_bg;
    EXPECT_GT(ink, 20) << "line 1 below the header";
}

// ---- Settings -------------------------------------------------------------------------

class SettingsView : public AppViews {
protected:
    void SetUp() override {
        AppViews::SetUp();
        // The position has to match the members X and Y, and the 700 px width is built into the
        // sums of the tests below.
        w = Open(6, 100, 50, 700, 700);
        g_comp.settings_category = 0;
    }
    void Frame() { draw_settings_content(&g_comp, w); }
    void Click(int x, int y) { ClickFrame(draw_settings_content, w, x, y); }
    CompWindow* w = nullptr;
    const int X = 100, Y = 50;
    // Top of the page content below the title (14 + 4), rule (6) and 8 px.
    int PageTop() const { return Y + 39 + 18 + 6 + 8; }
};

TEST_F(SettingsView, SidebarSelectsCategory) {
    for (int i = 0; i < 5; ++i) {
        // Entries are 32 px apart and the click goes 14 px into each; the last one is hit at y =
        // 229.
        Click(X + 80, Y + 37 + 32 * i + 14);
        EXPECT_EQ(g_comp.settings_category, i);
    }
}

TEST_F(SettingsView, GeneralTogglesAndSwatches) {
    const int top = PageTop();
    // "Dark Mode" switch: right-aligned in the page width.
    const int PW = 700 - 200, sx = X + 185 + PW - 44 - 12;
    Click(sx + 10, top + 10);
    EXPECT_EQ(g_comp.general_toggles[0], 0);
    EXPECT_EQ(g_comp.dark_mode, 0) << "the dark flag follows the switch";
    EXPECT_EQ(g_comp.theme.preset, 0) << "the theme is unchanged";
    // Swatches: 5 toggles (28 each), 4 + 6 + 4, label 16, 4.
    const int sy = top + 5 * 28 + 14 + 16 + 4;
    Click(X + 185 + 42 * 1 + 10, sy + 10);
    // Preset 1 leaves the dark flag at 0, where the switch had put it. Preset 3 below turns it on,
    // which shows that choosing a swatch writes the flag as well.
    EXPECT_EQ(g_comp.theme.preset, 1);
    EXPECT_EQ(g_comp.general_toggles[0], 0);
    EXPECT_EQ(g_comp.dark_mode, 0);
    Click(X + 185 + 42 * 3 + 10, sy + 10);
    EXPECT_EQ(g_comp.theme.preset, 3);
    EXPECT_EQ(g_comp.dark_mode, 1);
}

TEST_F(SettingsView, DisplayCardsSwatchesAndSliders) {
    g_comp.settings_category = 1;
    const int top = PageTop();
    const int cards = top + 14 + 6 + 16 + 4;
    // Six preset cards share the page width, 83 px each after integer division.
    const int K = 500 / 6;
    // Makes the cached background look up to date. Preset 0 is already active and its colour
    // cannot differ, so a rebuild will happen only if the click itself invalidates this value.
    bg_last_theme_bg = g_comp.theme.bg;
    Click(X + 185 + K * 0 + 10, cards + 10);  // Dark again: same bg, still rebuilt
    EXPECT_EQ(g_comp.theme.preset, 0);
    EXPECT_NE(bg_last_theme_bg, g_comp.theme.bg);

    const int accents = cards + 56 + 14 + 16 + 4;
    // Accent swatches are 20 px apart, so this hits the sixth, index 5. A hand-picked accent
    // belongs to no preset, hence the -1.
    Click(X + 185 + 20 * 5 + 8, accents + 8);
    EXPECT_EQ(g_comp.theme.accent, 0xFF3B30u);
    EXPECT_EQ(g_comp.theme.preset, -1);

    // UI Font Size slider: first slider under "Font".
    const int font = accents + 24 + 14 + 16 + 4 + 14 + 2;
    // The left end of the track gives the smallest size, 8, and its right end, 444 px further on,
    // the largest, 18.
    Click(X + 185, font + 7);
    EXPECT_EQ(g_comp.theme.size, 8);
    // The track ends 56 px before the page's edge: its value stands there.
    Click(X + 185 + 500 - 56, font + 7);
    EXPECT_EQ(g_comp.theme.size, 18);
    EXPECT_EQ(g_comp.theme.size_mono, 11) << "only its own field";
}

// Each slider's value stands right of its track, on the page: neither the
// track nor its knob runs under the text. The knob is ringed, so the filled
// and the empty part of the track meet at it rather than at a gap.
TEST_F(SettingsView, SliderValuesStandBesideTheirTracks) {
    g_comp.settings_category = 1;
    Frame();
    const int top = PageTop();
    const int accents = top + 14 + 6 + 16 + 4 + 56 + 14 + 16 + 4;
    const int y0 = accents + 24 + 14 + 16 + 4 + 14 + 2;  // "UI Font Size"
    const uint32_t track = g_comp.theme.border, fill = g_comp.theme.accent;
    // Start values that fail the checks below if nothing is found: the track end lies left of the
    // page and the text start far right of it.
    int track_end = -1, text_start = 1 << 30;
    for (int x = X + 185; x < X + 700; ++x) {
        const uint32_t p = Px(x, y0 + 6);
        // Text and shapes are told apart by the top byte of a pixel: 0xFF counts as text, anything
        // else in a track colour as the slider.
        if ((p >> 24) != 0xFF && ((p & 0xFFFFFF) == track || (p & 0xFFFFFF) == fill)) track_end = x;
        for (int y = y0; y < y0 + 14; ++y)
            if ((Px(x, y) >> 24) == 0xFF && x < text_start) text_start = x;
    }
    ASSERT_GT(track_end, X + 185 + 100) << "no track found";
    ASSERT_LT(text_start, X + 700) << "no value shown";
    EXPECT_GT(text_start, track_end + 4) << "the value is drawn over the track";
    // The knob of this slider (size 11 of 8..18: 0.3 along) has its ring.
    const int knob = X + 185 + static_cast<int>(0.3f * (500 - 56)) - 7;
    EXPECT_EQ(Px(knob, y0 + 7) & 0xFFFFFF, fill) << "a white knob on the white page splits the track";
}

TEST_F(SettingsView, OtherPagesDraw) {
    // 9 and -1 name no page; they must draw without reading outside any table, just as 2 to 4 do.
    for (int c : {2, 3, 4, 9, -1}) {
        g_comp.settings_category = c;
        g_comp.frame = 108000;
        Frame();
    }
    g_comp.settings_category = 2;
    const int top = PageTop();
    // Half of the 444 px track should set half volume. One pixel is worth about 0.002, so the
    // tolerance of 0.01 allows roughly four pixels.
    Click(X + 185 + (500 - 56) / 2, top + 16 + 4 + 7);
    EXPECT_NEAR(vol_output, 0.5f, 0.01f);
}

}  // namespace
