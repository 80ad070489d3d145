/*
 * Runs the toolkit's controls a frame at a time and checks what they return, what they store,
 * where they leave the cursor and which pixels they draw. A test calls Begin to place the cursor,
 * Pointer to set the mouse, and then the control, which draws and handles input in one call. Begin
 * leaves the pointer alone, so a click stays set until the next Pointer call. Eased colours live
 * in anim_hover and anim_state under the slot of a control's position, so they carry over between
 * frames; SetUp zeroes them for each test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "gfx/draw.h"
#include "tests/shell/ui_test_util.h"

namespace {

// The colours all differ, so one pixel probe tells which of them was drawn. The last value, 11, is
// the text size that the ReferenceInk calls for styled labels repeat.
const UiStyle kStyle = {0x202030, 0xE0E0F0, 0x3060C0, 0x80A0E0, 0x505070, 6, 11};

using ShellUiControls = ShellUiFixture;

TEST_F(ShellUiControls, ScriptedSliderAndCheckbox) {
    Begin(50, 5, 200, 30);
    Pointer(100, 10, 1);
    float value = 0.5f;
    // The stored value is the pointer's share of the width: (100 - 50) / 200 = 0.25, which a float
    // holds exactly.
    EXPECT_EQ(ui_slider(&ctx, 200, &value, 0x4D80FF, 0x303050), 1);
    EXPECT_EQ(value, 0.25f);

    Begin(50, 5, 200, 30);
    Pointer(60, 10, 1);
    int checked = 0;
    EXPECT_EQ(ui_checkbox(&ctx, "Option", &checked, &kStyle), 1);
    EXPECT_EQ(checked, 1);
}

TEST_F(ShellUiControls, CursorAdvanceOfEachControl) {
    float f = 0.5f;
    int flag = 0, index = 0;
    const char* const labels[] = {"One", "Two"};
    // dx and dy are the cursor's move away from (40, 60). A button moves it right by its width
    // plus the spacing (70 + 6); the input and the progress bar move it down by height plus
    // spacing (30 + 6, 8 + 6); a list item adds only its height, so items touch.
    const struct {
        const char* what;
        std::function<void(UiCtx*)> draw;
        int dx, dy;
    } cases[] = {
        {"button", [&](UiCtx* c) { ui_button(c, "OK", 70, 24, &kStyle); }, 76, 0},
        {"toggle", [&](UiCtx* c) { ui_toggle(c, "Wi-Fi", &flag, &kStyle); }, 0, 28},
        {"input",
         [&](UiCtx* c) {
             int len = 2;
             ui_input(c, "ab", &len, 127, 150, 30, 1);
         },
         0, 36},
        {"progress", [&](UiCtx* c) { ui_progress(c, 150, 8, 0.5f, 0x4DD96C, 0x303050); }, 0, 14},
        {"list item", [&](UiCtx* c) { ui_list_item(c, "Item", 0, 150, 30, &kStyle); }, 0, 30},
        {"tab bar", [&](UiCtx* c) { ui_tab_bar(c, labels, 2, &index, 150); }, 0, 29},
        {"slider", [&](UiCtx* c) { ui_slider(c, 150, &f, 0x4D80FF, 0x303050); }, 0, 20},
        {"drop-down", [&](UiCtx* c) { ui_dropdown(c, labels, 2, &index, 150, &kStyle); }, 0, 32},
        {"checkbox", [&](UiCtx* c) { ui_checkbox(c, "Box", &flag, &kStyle); }, 0, 22},
        {"badge", [&](UiCtx* c) { ui_badge(c, 5, 0xFF4D4D); }, 0, 0},
        {"tooltip", [&](UiCtx*) { ui_tooltip("tip", 300, 300); }, 0, 0},
    };
    for (const auto& c : cases) {
        Begin(40, 60, 400, 500);
        // Far from the controls and not clicked, so no row of the table can change flag, index or
        // f for the rows after it.
        Pointer(1000, 700, 0);
        c.draw(&ctx);
        EXPECT_EQ(ctx.x, 40 + c.dx) << c.what;
        EXPECT_EQ(ctx.y, 60 + c.dy) << c.what;
    }
}

TEST_F(ShellUiControls, ButtonHitIncludesBothEdges) {
    // Both end edges count as hits, so a button 100 wide answers on 101 columns, 0 to 100.
    const struct { int mx, my, hit; } cases[] = {{0, 0, 1}, {100, 30, 1}, {101, 30, 0}, {100, 31, 0}, {50, 15, 1}};
    for (const auto& c : cases) {
        Begin(0, 0, 400, 400);
        Pointer(c.mx, c.my, 1);
        EXPECT_EQ(ui_button(&ctx, "Go", 100, 30, &kStyle), c.hit) << c.mx << "," << c.my;
        Pointer(c.mx, c.my, 0);
        Begin(0, 0, 400, 400);
        EXPECT_EQ(ui_button(&ctx, "Go", 100, 30, &kStyle), 0) << "no press, no click";
    }
}

TEST_F(ShellUiControls, ButtonFill) {
    UiStyle white = kStyle;
    // With accent and hover equal, easing cannot alter the fill and only the darkening of a press
    // shows: 255 * 3 / 4 = 191, or 0xBF.
    white.accent = white.hover = 0xFFFFFF;
    Begin(0, 0, 400, 400);
    Pointer(50, 15, 1);
    ui_button(&ctx, "Go", 100, 30, &white);
    EXPECT_EQ(Px(10, 15), 0xBFBFBFu);  // three quarters of each channel while pressed

    // At rest: accent. Hovered for 34 frames: exactly the hover colour.
    Begin(0, 100, 400, 400);
    // The button now sits at y = 100 because the hover value belongs to a position. At (0, 0) it
    // would already be above 0 from the hovered frame before, and the fill would not be the plain
    // accent.
    Pointer(500, 500, 0);
    ui_button(&ctx, "Go", 100, 30, &kStyle);
    EXPECT_EQ(Px(10, 115), kStyle.accent);
    Pointer(50, 115, 0);
    for (int frame = 1; frame <= 34; ++frame) {
        Begin(0, 100, 400, 400);
        ui_button(&ctx, "Go", 100, 30, &kStyle);
        // After 33 steps the eased value is about 0.9953, so red is 0x30 + 80 * 0.9953 = 127.6,
        // cut to 0x7F and one short of the hover colour's 0x80.
        if (frame == 33) {
            EXPECT_NE(Px(10, 115), kStyle.hover);
        }
    }
    EXPECT_EQ(Px(10, 115), kStyle.hover);
}

TEST_F(ShellUiControls, ToggleSwitchAndKnob) {
    // sx is the left edge of the switch, 56 columns before the layout's right end at 10 + 300 =
    // 310.
    const int x = 10, y = 100, sx = 254;
    int value = 0;
    auto frame = [&](int mx, int my, int clicked) {
        Begin(x, y, 300, 200);
        Pointer(mx, my, clicked);
        return ui_toggle(&ctx, "Dark Mode", &value, &kStyle);
    };
    // A click on the label does nothing; nor does one just left of the switch.
    EXPECT_EQ(frame(20, y + 10, 1), 0);
    EXPECT_EQ(frame(sx - 1, y + 10, 1), 0);
    EXPECT_EQ(value, 0);
    // Off: knob at sx + 2, grey track.
    EXPECT_EQ(Px(sx + 11, y + 11), 0xFFFFFFu);
    EXPECT_EQ(Px(sx + 30, y + 11), 0xCCCCDDu);

    // The click frame still shows the old state.
    Clear(0);
    // The far corner of the 44 x 22 switch is still a hit, as the end edges count here too.
    EXPECT_EQ(frame(sx + 44, y + 22, 1), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Px(sx + 11, y + 11), 0xFFFFFFu);
    EXPECT_EQ(Px(sx + 30, y + 11), 0xCCCCDDu);

    // The next frames animate; from frame 34 on the switch is fully on.
    for (int i = 0; i < 34; ++i) {
        Clear(0);
        frame(0, 0, 0);
        if (i == 0) {
            EXPECT_NE(Px(sx + 30, y + 11), 0xCCCCDDu);
        }
    }
    EXPECT_EQ(Px(sx + 33, y + 11), 0xFFFFFFu);  // knob at sx + 24
    EXPECT_EQ(Px(sx + 15, y + 11), 0x4DD96Cu);
    EXPECT_EQ(Px(sx + 11, y + 11), 0x4DD96Cu);
}

TEST_F(ShellUiControls, TabBar) {
    const char* const labels[] = {"A", "B", "C"};
    const int x = 10, y = 50;
    int selected = 2;
    auto frame = [&](int mx, int my, int clicked) {
        Begin(x, y, 400, 300);
        Pointer(mx, my, clicked);
        return ui_tab_bar(&ctx, labels, 3, &selected, 100);
    };
    // 100 / 3 gives 33 columns a tab, so tab i starts at x + 33 * i. Four columns further in is
    // plain fill beside the letter.
    auto tab_colour = [&](int i) { return Px(x + 33 * i + 4, y + 14); };

    EXPECT_EQ(frame(0, 0, 0), 0);
    EXPECT_EQ(tab_colour(0), 0xDDDDE5u);
    EXPECT_EQ(tab_colour(2), 0xFDFDFFu);
    EXPECT_EQ(Px(x + 98, y + 14), 0xE8E8EDu);  // tabs are 33 wide: 99 columns used
    EXPECT_EQ(Px(x + 99, y + 28), 0xD0D0D8u);
    EXPECT_EQ(Px(x + 100, y + 28), 0u);

    // A click on the edge shared by tabs 0 and 1 selects 1; in that frame tab 1
    // was drawn before the change and tab 2 after it, so none looks selected.
    Clear(0);
    EXPECT_EQ(frame(x + 33, y + 10, 1), 1);
    // Both tabs accept this column and are handled from left to right, so the selection goes from
    // 2 to 0 to 1 within the call and the later tab wins.
    EXPECT_EQ(selected, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tab_colour(i), 0xDDDDE5u) << i;
    frame(0, 0, 0);
    EXPECT_EQ(tab_colour(1), 0xFDFDFFu);

    EXPECT_EQ(frame(x + 40, y + 28, 1), 1);  // the selected tab again still counts
    EXPECT_EQ(selected, 1);
    // The last tab's right edge is x + 99 and still counts, so x + 100 is the first column that
    // misses.
    EXPECT_EQ(frame(x + 100, y + 10, 1), 0);  // past the last tab
    EXPECT_EQ(frame(x + 10, y + 29, 1), 0);   // below the bar
    EXPECT_EQ(selected, 1);

    // With no tabs the width must not be divided by the count. The selection stays and the bar
    // still takes its 29 rows.
    Begin(x, y, 400, 300);
    Pointer(x + 10, y + 10, 1);
    EXPECT_EQ(ui_tab_bar(&ctx, labels, 0, &selected, 100), 0);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(ctx.y, y + 29);
}

TEST_F(ShellUiControls, DropDownSteps) {
    const char* const items[] = {"Low", "Mid", "High"};
    // A click stores (start + 1) % count with the C++ remainder, which keeps the sign: -5 gives -4
    // % 3 = -1. INT_MAX + 1 is 2147483648, whose remainder by 3 is 2, so the step has to be worked
    // out without overflowing an int. A count of 0 or less leaves the value alone and returns 0.
    const struct {
        int start, count, after, result;
    } cases[] = {
        {0, 3, 1, 1},  {1, 3, 2, 1},   {2, 3, 0, 1},
        {-1, 3, 0, 1}, {-5, 3, -1, 1}, {INT_MAX, 3, 2, 1},  // no overflow on the step
        {0, 0, 0, 0},  {4, -2, 4, 0},                       // nothing to step to
    };
    for (const auto& c : cases) {
        int selected = c.start;
        Begin(20, 40, 300, 200);
        Pointer(30, 50, 1);
        EXPECT_EQ(ui_dropdown(&ctx, items, c.count, &selected, 150, &kStyle), c.result) << c.start << "/" << c.count;
        EXPECT_EQ(selected, c.after) << c.start << "/" << c.count;
        EXPECT_EQ(ctx.y, 40 + 32);
    }
}

TEST_F(ShellUiControls, DropDownText) {
    const char* const items[] = {"Low", "Mid", "High"};
    const int x = 20, y = 40;
    // -1 and 3 lie just outside the three items, so nothing may be read from the array or drawn as
    // an item for them.
    for (int selected : {-1, 3, 1}) {
        Clear(0);
        Begin(x, y, 300, 200);
        ui_dropdown(&ctx, items, 3, &selected, 150, &kStyle);
        // The item, when there is one, is the only ink left of the "v".
        auto item = InkIn(x, y, x + 150 - 19, y + 26);
        if (selected == 1) {
            auto ref = ReferenceInk(x + 10, y + 6, "Mid", 11, kStyle.text, x, y, x + 131, y + 26, kStyle.bg);
            // Two empty lists compare equal, so a reference that missed its region has to fail
            // here, before it can make the next check pass for nothing.
            ASSERT_FALSE(ref.empty());
            EXPECT_EQ(item, ref);
        } else {
            EXPECT_TRUE(item.empty()) << selected;
        }
        EXPECT_FALSE(InkIn(x + 150 - 18, y, x + 150, y + 26).empty()) << "the v mark";
        EXPECT_EQ(Px(x + 60, y), kStyle.border);
        EXPECT_EQ(Px(x + 60, y + 25), kStyle.border);
        EXPECT_EQ(Px(x + 60, y + 3), kStyle.bg);
    }
    // Without items: still the frame and the "v", and no crash.
    Clear(0);
    int none = 0;
    Begin(x, y, 300, 200);
    ui_dropdown(&ctx, nullptr, 0, &none, 150, &kStyle);
    EXPECT_EQ(Px(x + 60, y), kStyle.border);
    EXPECT_FALSE(InkIn(x + 150 - 18, y, x + 150, y + 26).empty());
}

TEST_F(ShellUiControls, SliderClickArea) {
    const int x = 50, y = 100;
    // A hit stores (mx - x) / 200. The slider accepts x to x + 200 and y - 4 to y + 18, ends
    // included; a miss returns 0 and keeps the 0.7.
    const struct {
        int mx, my, result;
        float value;
    } cases[] = {
        {x, y + 7, 1, 0.0f},        {x + 200, y + 7, 1, 1.0f}, {x + 50, y, 1, 0.25f},
        {x + 100, y - 4, 1, 0.5f},  {x + 100, y - 5, 0, 0.7f}, {x + 100, y + 18, 1, 0.5f},
        {x + 100, y + 19, 0, 0.7f}, {x - 1, y + 7, 0, 0.7f},   {x + 201, y + 7, 0, 0.7f},
    };
    for (const auto& c : cases) {
        float value = 0.7f;
        Begin(x, y, 300, 200);
        Pointer(c.mx, c.my, 1);
        EXPECT_EQ(ui_slider(&ctx, 200, &value, 0x4D80FF, 0x303050), c.result) << c.mx << "," << c.my;
        EXPECT_EQ(value, c.value) << c.mx << "," << c.my;
    }
    float held = 0.7f;  // moving with the button held does not drag
    Begin(x, y, 300, 200);
    Pointer(x + 10, y + 7, 0);
    EXPECT_EQ(ui_slider(&ctx, 200, &held, 0x4D80FF, 0x303050), 0);
    EXPECT_EQ(held, 0.7f);
}

TEST_F(ShellUiControls, SliderAndProgressFills) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int x = 50, y = 100;
    // The probes sit 60 and 250 columns from x on a track 200 wide. A value of 0.5 fills 100
    // columns and reaches only the first, while 1.5 fills 300 and reaches both. NaN and negative
    // values give no fill. 1e30 and infinity have to be limited before they become an int, since
    // converting an out-of-range float is undefined.
    const struct {
        float value;
        bool filled_mid, filled_past_end;
    } cases[] = {
        {0.5f, true, false}, {0.0f, false, false}, {nan, false, false},
        {1.5f, true, true},  // not clamped: runs past the track
        {1e30f, true, true}, {inf, true, true},    {-1e30f, false, false},
    };
    for (const auto& c : cases) {
        Clear(0);
        float value = c.value;
        Begin(x, y, 300, 200);
        ui_slider(&ctx, 200, &value, 0x4D80FF, 0x303050);
        EXPECT_EQ(Px(x + 60, y + 6) == 0x4D80FF, c.filled_mid) << c.value;
        EXPECT_EQ(Px(x + 250, y + 6) == 0x4D80FF, c.filled_past_end) << c.value;
        if (!c.filled_mid) {
            EXPECT_EQ(Px(x + 60, y + 6), 0x303050u) << c.value;
        }
        // Drawing without a click must leave the value as it was, even when it is out of range.
        // NaN needs its own branch because it never equals itself.
        EXPECT_TRUE(std::isnan(value) ? std::isnan(c.value) : value == c.value);

        Clear(0);
        Begin(x, y, 300, 200);
        ui_progress(&ctx, 200, 10, c.value, 0x4DD96C, 0x202030);
        EXPECT_EQ(Px(x + 60, y + 5) == 0x4DD96C, c.filled_mid) << c.value;
        EXPECT_EQ(Px(x + 250, y + 5) == 0x4DD96C, c.filled_past_end) << c.value;
        if (!c.filled_mid) {
            EXPECT_EQ(Px(x + 60, y + 5), 0x202030u) << c.value;
        }
    }
    // The knob: at the fill's end, never left of the slider.
    Clear(0);
    float half = 0.5f;
    Begin(x, y, 300, 200);
    ui_slider(&ctx, 200, &half, 0x4D80FF, 0x303050);
    EXPECT_EQ(Px(x + 100, y + 7), 0xFFFFFFu);  // knob centred on the fill's end
    Clear(0);
    float zero = 0.0f;
    Begin(x, y, 300, 200);
    ui_slider(&ctx, 200, &zero, 0x4D80FF, 0x303050);
    // With no fill the knob would be centred on x itself. Held inside the slider, it covers x + 7
    // instead.
    EXPECT_EQ(Px(x + 7, y + 7), 0xFFFFFFu);
}

TEST_F(ShellUiControls, ZeroWidthSliderStoresZero) {
    float value = 0.6f;
    Begin(50, 100, 300, 200);
    // At width 0 both end edges fall on column 50, so this click hits, and its share of the width
    // would be 0 / 0. The slider stores 0 instead.
    Pointer(50, 105, 1);
    EXPECT_EQ(ui_slider(&ctx, 0, &value, 0x4D80FF, 0x303050), 1);
    EXPECT_EQ(value, 0.0f);
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Begin keeps the click set above, so this call is a click as well and replaces the NaN.
    Begin(50, 100, 300, 200);
    EXPECT_EQ(ui_slider(&ctx, 0, &nan, 0x4D80FF, 0x303050), 1);
    EXPECT_EQ(nan, 0.0f);
}

TEST_F(ShellUiControls, InputTextAndPlaceholder) {
    const int x = 100, y = 200, w = 200, h = 30;
    // len alone decides what is shown: "hello" with a len of 0 or -1 still gives the placeholder
    // in its paler colour.
    const struct {
        const char* text;
        int len, focused;
        const char* shown;
        uint32_t rgb;
    } cases[] = {
        {"", 0, 0, "...", 0xB0B0C0},        {"", 0, 1, "...", 0xB0B0C0},       {"hello", 0, 1, "...", 0xB0B0C0},
        {"hello", 5, 0, "hello", 0x303040}, {"hello", -1, 0, "...", 0xB0B0C0},
    };
    for (const auto& c : cases) {
        Clear(0);
        Begin(x, y, 400, 300);
        ctx.frame = 45;  // caret hidden
        ui_input(&ctx, c.text, &c.len, 127, w, h, c.focused);
        auto ref = ReferenceInk(x + 8, y + 9, c.shown, 11, c.rgb, x, y, x + w, y + h, 0xFFFFFF);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(InkIn(x, y, x + w, y + h), ref) << c.text << "/" << c.len;
        EXPECT_EQ(Px(x + 150, y + 3), 0xFFFFFFu);
        EXPECT_EQ(Px(x - 1, y + 15), c.focused ? 0x4D80FFu : 0u);  // the focus ring
    }
}

TEST_F(ShellUiControls, InputCaret) {
    const int x = 100, y = 200, h = 30;
    // The caret shows in the first 30 of every 60 frames, so 29 and 60 have it while 30 and 59 do
    // not. It stands at x + 8 + 7 * len, 7 pixels a character, which puts it at x + 78 after ten.
    const struct {
        int len, frame, focused, caret_x;  // caret_x 0: no caret
    } cases[] = {
        {0, 0, 1, x + 8}, {10, 0, 1, x + 78},  {10, 29, 1, x + 78}, {10, 30, 1, 0},
        {10, 59, 1, 0},   {10, 60, 1, x + 78}, {10, 0, 0, 0},
    };
    const char* text = "0123456789";
    for (const auto& c : cases) {
        Clear(0);
        Begin(x, y, 400, 300);
        ctx.frame = c.frame;
        ui_input(&ctx, text, &c.len, 127, 200, h, c.focused);
        // When no caret is due, the probes go to where it would stand, so one drawn at the wrong
        // time is caught.
        int cx = c.caret_x ? c.caret_x : x + 8 + 7 * c.len;
        // The caret spans y + 4 .. y + h - 5, above and below the text line.
        for (int row : {y + 5, y + h - 6}) {
            uint32_t want = c.caret_x ? 0x4D80FFu : 0xFFFFFFu;
            EXPECT_EQ(Px(cx, row), want) << c.len << "@" << c.frame;
            EXPECT_EQ(Px(cx + 1, row), want) << c.len << "@" << c.frame;
            // The caret is two columns wide, so the columns on either side of it stay white.
            EXPECT_EQ(Px(cx + 2, row), 0xFFFFFFu);
            EXPECT_EQ(Px(cx - 1, row), 0xFFFFFFu);
        }
        EXPECT_EQ(Px(cx, y + 3), 0xFFFFFFu);
    }
}

TEST_F(ShellUiControls, Badge) {
    // Only the first three characters are kept, so 1234 reads 123. A count of 0 or less draws
    // nothing at all.
    const struct {
        int count;
        const char* shown;
    } cases[] = {{7, "7"}, {1234, "123"}, {1000, "100"}, {0, nullptr}, {-3, nullptr}};
    for (const auto& c : cases) {
        Clear(0);
        Begin(300, 300, 200, 200);
        ui_badge(&ctx, c.count, 0xFF4D4D);
        EXPECT_EQ(ctx.x, 300);
        EXPECT_EQ(ctx.y, 300);
        if (!c.shown) {
            for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(fb_rgb[i], 0u) << c.count;
            continue;
        }
        EXPECT_EQ(Px(307, 300), 0xFF4D4Du) << c.count;  // top edge of the pill, mid-way
        // The digits blend with the pill and, past its edge, with the black around it.
        const std::vector<Ink> got = InkIn(280, 280, 360, 330);
        // The badge's ink has to be collected before this, since the reference goes into the same
        // framebuffer. ReferenceInk does not fit here: it puts one flat colour behind the text,
        // while longer counts run past the 16-wide pill.
        Clear(0);
        fb_rounded_rect(300, 300, 16, 14, 7, 0xFF4D4D);
        fb_draw_text(304, 301, c.shown, 9, 0xFFFFFF);
        const std::vector<Ink> ref = InkIn(280, 280, 360, 330);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(got, ref) << c.count;
    }
}

TEST_F(ShellUiControls, CheckboxTickAndBox) {
    const int x = 40, y = 60;
    int value = 1;  // animating from off to on
    // Each step covers 15% of what is left: 0.15, then 0.15 + 0.85 * 0.15 = 0.2775, then 0.2775 +
    // 0.7225 * 0.15 = 0.385875.
    const float expected_t[] = {0.15f, 0.2775f, 0.385875f};
    for (int frame = 1; frame <= 34; ++frame) {
        Clear(0);
        Begin(x, y, 300, 200);
        ui_checkbox(&ctx, "Sync", &value, &kStyle);
        if (frame <= 3) {
            EXPECT_FLOAT_EQ(anim_state[ui_slot(x, y)], expected_t[frame - 1]);
        }
        // Three points along the tick. They are missing at 0.2775 and there at 0.385875, so the
        // tick appears somewhere between those values, while the box colour eases on until frame
        // 34.
        bool tick = Px(x + 7, y + 9) == 0xFFFFFF && Px(x + 11, y + 3) == 0xFFFFFF && Px(x + 3, y + 10) == 0xFFFFFF;
        EXPECT_EQ(tick, frame >= 3) << frame;
        EXPECT_EQ(Px(x + 8, y + 1) == kStyle.accent, frame == 34) << frame;
    }
    value = 0;
    Clear(0);
    // The loop left this state at 1. Without the reset the box would only begin to fade in this
    // frame and would not yet show its off colour.
    anim_state[ui_slot(x, y)] = 0.0f;
    Begin(x, y, 300, 200);
    ui_checkbox(&ctx, "Sync", &value, &kStyle);
    EXPECT_EQ(Px(x + 8, y + 1), 0xCCCCDDu);
    EXPECT_NE(Px(x + 7, y + 9), 0xFFFFFFu);
    auto ref = ReferenceInk(x + 24, y + 2, "Sync", 11, kStyle.text, x, y - 4, x + 300, y + 20);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(InkIn(x, y - 4, x + 300, y + 20), ref);
}

TEST_F(ShellUiControls, CheckboxClickRow) {
    const int x = 50, y = 5;
    // The whole layout width of 200 answers, not just the box and label, on rows y to y + 16.
    const struct {
        int mx, my, result;
    } cases[] = {{x, y, 1}, {x + 200, y + 16, 1}, {x + 201, y + 16, 0}, {x + 100, y + 17, 0}, {x - 1, y, 0}};
    for (const auto& c : cases) {
        int value = 1;
        Begin(x, y, 200, 30);
        Pointer(c.mx, c.my, 1);
        EXPECT_EQ(ui_checkbox(&ctx, "Opt", &value, &kStyle), c.result) << c.mx << "," << c.my;
        EXPECT_EQ(value, c.result ? 0 : 1);
    }
}

TEST_F(ShellUiControls, ListItem) {
    const int x = 30, y = 100, w = 200, h = 30;
    // The item finds its hover value by position, so the same slot lets the test set that value
    // beforehand.
    const int slot = ui_slot(x, y);
    // An idle item: only its label, once the hover value is at 0.01 or below.
    const struct {
        float start;
        bool filled;
    } cases[] = {{0.0f, false}, {0.0117f, false}, {0.02f, true}};
    for (const auto& c : cases) {
        Clear(0x123456);
        // The value is eased before it is compared: 0.0117 * 0.85 = 0.0099 drops under 0.01 and
        // gives no fill, while 0.02 * 0.85 = 0.017 still gives one.
        anim_hover[slot] = c.start;
        Begin(x, y, 400, 400);
        Pointer(0, 0, 0);
        ui_list_item(&ctx, "General", 0, w, h, &kStyle);
        EXPECT_EQ(ctx.y, y + h);
        EXPECT_EQ(Px(x + 150, y + 15) != 0x123456, c.filled) << c.start;
        if (!c.filled) {
            // Apart from glyph pixels, nothing in the item or in a margin of 2 around it may
            // differ from the background.
            for (int py = y - 2; py < y + h + 2; ++py)
                for (int px = x - 2; px < x + w + 2; ++px)
                    if ((Px(px, py) >> 24) != 0xFF) {
                        ASSERT_EQ(Px(px, py), 0x123456u) << px << "," << py;
                    }
            auto ref =
                ReferenceInk(x + 8, y + 9, "General", 11, kStyle.text, x - 2, y - 2, x + w + 2, y + h + 2, 0x123456);
            ASSERT_FALSE(ref.empty());
            EXPECT_EQ(InkIn(x - 2, y - 2, x + w + 2, y + h + 2), ref);
        }
    }

    // Selected: accent behind a white label; the hover value still eases.
    Clear(0);
    anim_hover[slot] = 0.0f;
    Begin(x, y, 400, 400);
    Pointer(x + 100, y + 15, 1);
    EXPECT_EQ(ui_list_item(&ctx, "General", 1, w, h, &kStyle), 1);
    EXPECT_EQ(Px(x + 150, y + 15), kStyle.accent);
    // The pointer is over the item, so one step from 0 towards 1 is taken even though the accent
    // hides it.
    EXPECT_EQ(anim_hover[slot], 0.15f);
    auto ref = ReferenceInk(x + 8, y + 9, "General", 11, 0xFFFFFF, x, y, x + w, y + h, kStyle.accent);
    EXPECT_EQ(InkIn(x, y, x + w, y + h), ref);

    // Hovered for 34 frames: the fill is exactly the hover colour; the next item stacks below.
    for (int i = 0; i < 34; ++i) {
        Begin(x, y, 400, 400);
        Pointer(x + 100, y + 15, 0);
        ui_list_item(&ctx, "General", 0, w, h, &kStyle);
    }
    EXPECT_EQ(Px(x + 150, y + 15), kStyle.hover);
    // There is no Begin before this item: the cursor still stands at y + h, where the last one
    // left it.
    ui_list_item(&ctx, "Display", 0, w, h, &kStyle);
    EXPECT_EQ(ctx.y, y + 2 * h);
}

TEST_F(ShellUiControls, Tooltip) {
    const UiCtx before = ctx;
    ui_tooltip("Hi", 300, 300);
    // The tooltip gets its position as arguments and no context, so layout and input must stay the
    // same byte for byte.
    EXPECT_EQ(0, std::memcmp(&before, &ctx, sizeof ctx));
    EXPECT_EQ(Px(302, 290), 0x303040u);  // left strip of the bubble (300, 276, 26, 20)
    // The text starts 6 columns in, and 6 + 14 + 6 = 26 makes 325 the last column of the bubble.
    EXPECT_EQ(Px(325, 290), 0x303040u);
    EXPECT_EQ(Px(326, 290), 0u);
    auto ref = ReferenceInk(306, 280, "Hi", 10, 0xF0F0F0, 290, 270, 340, 300, 0x303040);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(InkIn(290, 270, 340, 300), ref);
}

}  // namespace
