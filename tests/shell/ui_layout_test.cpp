/*
 * Checks the layout cursor and the two helpers behind the animated colours, ui_ease and
 * color_lerp. The cursor tests start from Begin, run a few layout calls and compare the position
 * and row height with sums worked out by hand; one more test probes the pixels of separators and a
 * card. The animation tests use plain TEST, as they need neither framebuffer nor context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "gfx/draw.h"
#include "tests/shell/ui_test_util.h"

namespace {

using ShellUiLayout = ShellUiFixture;

TEST_F(ShellUiLayout, BeginSetsTheLayoutAndKeepsTheInput) {
    // The 99s are leftovers that ui_begin has to replace. The input values are all different, so a
    // field that was lost or swapped would show in the byte comparison.
    ctx.x = ctx.y = ctx.row_h = 99;
    ctx.mouse_x = 11;
    ctx.mouse_y = 12;
    ctx.clicked = 13;
    ctx.frame = 14;
    ctx.screen_w = 15;
    ctx.screen_h = 16;
    ui_begin(&ctx, 50, 5, 200, 30);
    const UiCtx expected = {50, 5, 0, 6, 50, 5, 200, 30, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(0, std::memcmp(&ctx, &expected, sizeof ctx));
}

struct CursorCase {
    const char* what;
    std::function<void(UiCtx*)> steps;  // after ui_begin(50, 5, 200, 30)
    int x, y, row_h;
};

TEST_F(ShellUiLayout, CursorMoves) {
    const UiStyle button = {0, 0, 0x3060C0, 0x4070D0, 0, 4, 11};
    // ui_row goes to origin + 6 and moves down by the tallest control so far plus 6, so buttons 20
    // and 30 high lead to 5 + 30 + 6 = 41. A button only ever raises row_h: after ui_row(25), one
    // 20 high leaves it at 25. A label adds its size plus 4 (5 + 16 = 21), and ui_col(10) adds 10
    // + 6.
    const CursorCase cases[] = {
        {"row after begin", [](UiCtx* c) { ui_row(c, 0); }, 56, 11, 0},
        {"row takes its height", [](UiCtx* c) { ui_row(c, 9); }, 56, 11, 9},
        {"buttons 20 and 30 high, then a row",
         [&](UiCtx* c) {
             ui_button(c, "a", 40, 20, &button);
             ui_button(c, "b", 40, 30, &button);
             ui_row(c, 0);
         },
         56, 5 + 6 + 30, 0},
        {"buttons flow right and raise row_h",
         [&](UiCtx* c) {
             ui_button(c, "a", 40, 20, &button);
             ui_button(c, "b", 30, 10, &button);
         },
         50 + 46 + 36, 5, 20},
        {"a button cannot lower the row",
         [&](UiCtx* c) {
             ui_row(c, 25);
             ui_button(c, "a", 40, 20, &button);
         },
         56 + 46, 11, 25},
        {"label size 12", [](UiCtx* c) { ui_label(c, "Hi", 12, 0xFFFFFF); }, 50, 21, 0},
        {"separator adds only the spacing", [](UiCtx* c) { ui_separator(c, 100, 0x808080); }, 50, 11, 0},
        {"card indents both axes", [](UiCtx* c) { ui_card(c, 100, 60, 0x202030, 8); }, 56, 11, 0},
        {"pad, col and spacing",
         [](UiCtx* c) {
             ui_pad(c, 3, -2);
             ui_col(c, 10);
             ui_spacing(c, 7);
         },
         50 + 3 + 16, 5 - 2 + 7, 0},
    };
    for (const auto& c : cases) {
        Begin(50, 5, 200, 30);
        c.steps(&ctx);
        EXPECT_EQ(ctx.x, c.x) << c.what;
        EXPECT_EQ(ctx.y, c.y) << c.what;
        EXPECT_EQ(ctx.row_h, c.row_h) << c.what;
        EXPECT_EQ(ctx.spacing, 6) << c.what;
        EXPECT_EQ(ctx.origin_x, 50) << c.what;
    }
}

TEST_F(ShellUiLayout, SeparatorsAndCardDraw) {
    Begin(50, 100, 300, 200);
    ui_separator(&ctx, 100, 0x808080);
    ui_separator(&ctx, 100, 0x808080);
    EXPECT_EQ(Px(80, 100), 0x808080u);
    EXPECT_EQ(Px(80, 106), 0x808080u);
    for (int y = 101; y < 106; ++y) EXPECT_EQ(Px(80, y), 0u) << y;
    EXPECT_EQ(Px(150, 100), 0u);  // 100 wide: columns 50..149

    Begin(400, 100, 300, 200);
    ui_card(&ctx, 120, 60, 0x202030, 8);
    EXPECT_EQ(Px(460, 130), 0x202030u);
    // At 30 rows below the top, the corner radius of 8 no longer cuts into the left edge.
    EXPECT_EQ(Px(403, 130), 0x202030u);  // left strip, below the corner
    EXPECT_EQ(Px(520, 130), 0u);
}

TEST(ShellUiAnim, Slots) {
    // A negative position must still give an index that can be used in the animation arrays, hence
    // 79 for -1.
    const struct { int x, y, slot; } cases[] = {{0, 0, 0}, {50, 5, 1}, {100, 10, 2}, {-1, 0, 79}};
    for (const auto& c : cases) EXPECT_EQ(ui_slot(c.x, c.y), c.slot) << c.x << "," << c.y;
}

TEST(ShellUiAnim, EasingReachesItsTargetExactlyOnFrame34) {
    float v = 0.0f;
    EXPECT_EQ(ui_ease(&v, 1.0f), 0.15f);
    EXPECT_FLOAT_EQ(ui_ease(&v, 1.0f), 0.2775f);
    for (int frame = 3; frame <= 33; ++frame) ui_ease(&v, 1.0f);
    // Each step leaves 85% of the gap, so after 33 steps 0.85^33 = 0.0047 remains. The next step
    // lands on the target itself; multiplying alone would never get there.
    EXPECT_NEAR(v, 0.99531f, 0.000005f);
    EXPECT_LT(v, 1.0f);
    EXPECT_EQ(ui_ease(&v, 1.0f), 1.0f);
    EXPECT_EQ(ui_ease(&v, 1.0f), 1.0f);

    float w = 1.0f;
    for (int frame = 1; frame <= 33; ++frame) ui_ease(&w, 0.0f);
    EXPECT_GT(w, 0.0f);
    EXPECT_EQ(ui_ease(&w, 0.0f), 0.0f);
}

TEST(ShellUiAnim, ColorLerp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The change in a channel is truncated towards zero before it is added. From 0 to 255 at 0.5
    // that is 0 + 127 = 0x7F, but from 255 to 0 it is 255 - 127 = 0x80. t is held to 0..1, and NaN
    // counts as 0.
    const struct {
        uint32_t a, b;
        float t;
        uint32_t expected;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x7F7F7F},  {0xFFFFFF, 0x000000, 0.5f, 0x808080},
        {0x123456, 0xABCDEF, 0.0f, 0x123456},  {0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
        {0x123456, 0xABCDEF, -3.0f, 0x123456}, {0x123456, 0xABCDEF, 7.0f, 0xABCDEF},
        {0x123456, 0xABCDEF, nan, 0x123456},   {0x123456, 0xABCDEF, std::numeric_limits<float>::infinity(), 0xABCDEF},
        {0x00FF00, 0xFF0000, 0.25f, 0x3FC000},  // each channel on its own, truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(color_lerp(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
}

}  // namespace
