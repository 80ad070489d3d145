// Frame rendering: skipping and counting, animations, scroll momentum, layer
// order, chrome, wallpaper, effects, overlays and pointers, probed by pixel.
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "gfx/draw.h"
#include "shell/app_hooks.h"
#include "shell/comp_draw.h"

using RenderTest = DesktopTest;

namespace {
int g_hook_calls;
void CountHook(CompState*) { ++g_hook_calls; }
}  // namespace

TEST_F(RenderTest, IdleFramesAreSkippedAndCounted) {
    Settle();
    comp_render(s, fb_rgb);  // no caret: every 30th frame still asks for a redraw
    s->caret_valid = 1;      // a caret elsewhere keeps the blink redraw local
    s->caret_x = s->caret_y = 0, s->caret_w = s->caret_h = 1;
    while (s->frame % 30 != 1) comp_render(s, fb_rgb);
    g_hook_calls = 0;
    comp_set_coh_hook(CountHook);
    const uint64_t skipped = s->tiles_skipped, rendered = s->tiles_rendered;
    const int32_t frame = s->frame;
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->frame, frame + 1);
    EXPECT_EQ(s->tiles_skipped, skipped + 1000);
    EXPECT_EQ(s->tiles_rendered, rendered);
    EXPECT_EQ(g_hook_calls, 0);
    s->mouse_clicked = 1;  // a click always draws
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->tiles_rendered, rendered + 1000);
    EXPECT_EQ(g_hook_calls, 1);
    s->mouse_clicked = 0;
    dirty_mark_rect(s, 5, 5, 1, 1);
    comp_render(s, fb_rgb);
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(s->dirty[0][0], 0);
}

TEST_F(RenderTest, WideScreenCountsUsableGrid) {
    comp_init(s, 1700, 600);
    fb_width = 1700;
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->tiles_rendered, 53u * 18u);
    Settle();
    s->caret_valid = 1;
    while (s->frame % 30 != 1) comp_render(s, fb_rgb);
    const uint64_t skipped = s->tiles_skipped;
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->tiles_skipped, skipped + 50 * 18);
}

TEST_F(RenderTest, NewWindowRedrawsUntilSettled) {
    int frames = 0;
    const uint64_t r0 = s->tiles_rendered;
    while (s->windows[1].opacity < 0.99f || static_cast<int>(s->windows[1].anim_w) != 600) {
        comp_render(s, fb_rgb);
        ASSERT_LT(++frames, 60);
    }
    // The frame in which the animation settles finds nothing left to redraw.
    EXPECT_EQ(s->tiles_rendered, r0 + 1000u * static_cast<uint64_t>(frames - 1));
    EXPECT_FLOAT_EQ(s->windows[1].anim_x, 320);
    EXPECT_FLOAT_EQ(s->windows[1].opacity, 1);
}

TEST_F(RenderTest, MinimiseTakesThirteenFrames) {
    Settle();
    s->windows[1].minimize_state = 1;
    s->windows[1].minimize_t = 0;
    for (int i = 0; i < 12; ++i) comp_render(s, fb_rgb);
    EXPECT_EQ(s->windows[1].visible, 1);
    EXPECT_EQ(s->focused_id, 2);
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->windows[1].visible, 0);
    EXPECT_EQ(s->windows[1].minimize_state, 0);
    EXPECT_FLOAT_EQ(s->windows[1].opacity, 0);
    EXPECT_FLOAT_EQ(s->windows[1].anim_w, 60);
    EXPECT_EQ(s->focused_id, 1);
}

TEST_F(RenderTest, RestoreEndsOnRestingRectangle) {
    Settle();
    CompWindow& w = s->windows[0];
    w.minimize_state = 2;
    w.minimize_t = 0;
    for (int i = 0; i < 13; ++i) comp_render(s, fb_rgb);
    EXPECT_EQ(w.minimize_state, 0);
    EXPECT_FLOAT_EQ(w.opacity, 1);
    EXPECT_FLOAT_EQ(w.anim_x, w.x);
    EXPECT_FLOAT_EQ(w.anim_h, w.h);
}

TEST_F(RenderTest, ScrollMomentumBouncesAtTop) {
    s->focused_id = s->windows[0].id;  // the Finder; a Terminal scrolls by lines
    s->windows[0].scroll = 0;
    s->scroll_velocity = 10;
    comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(s->windows[0].scroll, 0);
    EXPECT_FLOAT_EQ(s->overscroll, -8);
    EXPECT_NEAR(s->scroll_velocity, -2.64f, 1e-5);
    // Settings windows scroll up to 400 whatever their scroll_max.
    const int32_t id = comp_create_window(s, "S", 10, 40, 600, 500, APP_SETTINGS);
    s->overscroll = 0;
    s->scroll_velocity = -500;
    comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(Win(id).scroll, 400);
    EXPECT_FLOAT_EQ(s->overscroll, 80);
    // No focused window: the velocity is dropped.
    s->focused_id = 0;
    s->scroll_velocity = 5;
    comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(s->scroll_velocity, 0);
}

TEST_F(RenderTest, FocusedWindowIsDrawnLast) {
    // Two overlapping windows; B's title bar lies over A's content.
    s->windows[0].visible = s->windows[1].visible = 0;
    const int32_t a = comp_create_window(s, "A", 100, 100, 400, 300, APP_ABOUT);
    const int32_t b = comp_create_window(s, "B", 200, 150, 400, 300, APP_WALLET);
    s->theme.titlebar = 0x123457;  // only a focused title bar has it
    Settle();
    s->focused_id = b;
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_EQ(Px(350, 155), 0x123457u);
    s->focused_id = a;  // the lower record, drawn last all the same
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_NE(Px(350, 155), 0x123457u);
    EXPECT_EQ(Px(150, 105), 0x123457u);
}

TEST_F(RenderTest, ChromeBodyDimAndAccent) {
    auto dim = [](uint32_t p) {
        auto d = [](uint32_t v) { return ((v & 0xFF) * 230) >> 8; };
        return d(p >> 16) << 16 | d(p >> 8) << 8 | d(p);
    };
    struct Case {
        int32_t type;
        bool focused;
        uint32_t body;  // expected body pixel
    } cases[] = {
        {APP_FINDER, false, dim(s->theme.panel)},   {APP_FINDER, true, s->theme.surface},
        {APP_TERMINAL, true, s->theme.terminal_bg}, {APP_WALLET, true, s->theme.panel},
        {APP_ABOUT, false, dim(s->theme.panel)},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0x404040;
        CompWindow w{};
        w.id = 42;
        w.visible = 1;
        w.app_type = c.type;
        w.anim_x = 200, w.anim_y = 200, w.anim_w = 300, w.anim_h = 200;
        s->focused_id = c.focused ? 42 : 0;
        s->mouse_x = s->mouse_y = 0;
        draw_window(s, &w);
        EXPECT_EQ(Px(350, 300), c.body) << c.type << " " << c.focused;
        // Pixels off the window are untouched.
        EXPECT_EQ(Px(150, 300), 0x404040u);
        if (c.focused) {
            EXPECT_EQ(Px(350, 201), c.type == APP_TERMINAL ? 0x6090FFu : s->theme.accent);
        }
    }
}

TEST_F(RenderTest, TinyOrHiddenWindowsDrawNothing) {
    struct Case {
        float w, h;
        int visible, minimize_state;
        bool drawn;
    } cases[] = {{19, 200, 1, 0, false},
                 {200, 19, 1, 0, false},
                 {200, 200, 0, 0, false},
                 {200, 200, 0, 1, true},
                 {200, 200, 1, 0, true}};
    for (const Case& c : cases) {
        for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0x123456;
        CompWindow w{};
        w.id = 99;
        w.anim_x = 300, w.anim_y = 300, w.anim_w = c.w, w.anim_h = c.h;
        w.visible = c.visible;
        w.minimize_state = c.minimize_state;
        draw_window(s, &w);
        bool changed = false;
        for (int y = 280; y < 520 && !changed; ++y)
            for (int x = 280; x < 520; ++x)
                if (Px(x, y) != 0x123456) changed = true;
        EXPECT_EQ(changed, c.drawn) << c.w << "x" << c.h;
    }
}

TEST_F(RenderTest, HoverGlyphsOnlyOnFocusedWindow) {
    for (int focused = 0; focused <= 1; ++focused) {
        for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0;
        CompWindow w{};
        w.id = 7;
        w.visible = 1;
        w.app_type = APP_ABOUT;
        w.anim_x = 100, w.anim_y = 100, w.anim_w = 300, w.anim_h = 200;
        s->focused_id = focused ? 7 : 0;
        s->mouse_x = 115, s->mouse_y = 112;
        draw_window(s, &w);
        // Text pixels carry a top byte of 0xFF; the "x" glyph lies over the close button.
        bool red = false;
        for (int y = 106; y < 122; ++y)
            for (int x = 112; x < 126; ++x)
                if ((fb_rgb[y * kW + x] >> 24) == 0xFF) red = true;
        EXPECT_EQ(red, focused == 1);
    }
}

TEST_F(RenderTest, EffectsEdgeCases) {
    for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0x808080;
    fb_area_blur(10, 10, 50, 50, 2);  // uniform: unchanged
    EXPECT_EQ(Px(30, 30), 0x808080u);
    fb_rgb[101 * kW + 101] = 0xFFFFFF;
    fb_area_blur(100, 100, 2, 20, 1);  // 2 wide: nothing
    EXPECT_EQ(Px(101, 101), 0xFFFFFFu);
    // 3 x 3: the corners never change, the centre does.
    for (int y = 200; y < 203; ++y)
        for (int x = 200; x < 203; ++x) fb_rgb[y * kW + x] = (x + y) % 2 ? 0xFFFFFF : 0;
    fb_area_blur(200, 200, 3, 3, 1);
    EXPECT_EQ(Px(200, 200), 0u);
    EXPECT_EQ(Px(202, 202), 0u);
    EXPECT_NE(Px(201, 201), 0u);
    fb_darken_area(300, 300, 10, 10, 0);
    EXPECT_EQ(Px(305, 305), 0x808080u);
    fb_darken_area(300, 300, 10, 10, 255);
    EXPECT_EQ(Px(305, 305), 0u);
    EXPECT_EQ(Px(310, 305), 0x808080u);
    fb_darken_area(-5, -5, 10, 10, 255);  // clipped
    EXPECT_EQ(Px(4, 4), 0u);
    // Spread 1: one ring, top at half strength, bottom full, no corner pixel.
    for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0xFFFFFF;
    fb_soft_shadow(500, 500, 10, 10, 1, 100);
    EXPECT_LT(Px(505, 510) & 0xFF, Px(505, 499) & 0xFF);
    EXPECT_NE(Px(505, 499), 0xFFFFFFu);
    EXPECT_EQ(Px(505, 505), 0xFFFFFFu);
    EXPECT_EQ(Px(498, 498), 0xFFFFFFu);
    fb_soft_shadow(500, 500, 10, 10, 0, 100);  // no spread: nothing
}

TEST_F(RenderTest, WallpaperStarsAndCache) {
    bg_generate(1280, 800, 0x000000);
    ASSERT_NE(bg_cache, nullptr);
    auto at = [](int x, int y) { return bg_cache[y * 1280 + x]; };
    EXPECT_EQ(at(21, 347), 0x282840u);
    EXPECT_EQ(at(260, 498), 0x4D4D65u);
    EXPECT_EQ(at(577, 391), 0x505070u);
    EXPECT_EQ(at(578, 391), 0x383850u);
    // Light backgrounds: no stars; 200 counts as light, 199 as dark.
    bg_generate(1280, 800, 0x646400);  // 100 + 100 = 200
    EXPECT_NE(at(21, 347), 0x282840u);
    EXPECT_NE(at(577, 391), 0x505070u);
    bg_generate(1280, 800, 0x646300);  // 199
    EXPECT_EQ(at(577, 391), 0x505070u);
    // Odd sizes fill every pixel without writing past the edge.
    bg_generate(333, 301, 0xF0F0F0);
    ASSERT_NE(bg_cache, nullptr);
    EXPECT_EQ(bg_cache_w, 333);
    // Only a bg change regenerates.
    comp_render(s, fb_rgb);
    uint32_t* cache = bg_cache;
    s->theme.accent ^= 0x10;
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_EQ(bg_cache, cache);
    s->theme.bg ^= 0x01;
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_EQ(bg_last_theme_bg, s->theme.bg);
}

TEST_F(RenderTest, ClockFormat) {
    struct Case {
        int hour, min;
        const char* want;
    } cases[] = {{0, 5, "Sat Dec 12  12:05 AM"}, {12, 0, "Sat Dec 12  12:00 PM"}, {13, 59, "Sat Dec 12  1:59 PM"}};
    for (const Case& c : cases) {
        char buf[48];
        comp_format_clock(buf, sizeof buf, 6, 11, 12, c.hour, c.min);
        EXPECT_STREQ(buf, c.want);
    }
}

TEST_F(RenderTest, SpotlightRows) {
    struct Case {
        const char* query;
        int rows[5];
        int matches[5];
    } cases[] = {{"w", {0, 1, 2, 3, 5}, {0, 0, 0, 0, 1}},
                 {"z", {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
                 {"S", {0, 1, 2, 3, 6}, {0, 0, 0, 0, 1}},
                 {"e", {0, 1, 2, 3, 4}, {0, 0, 0, 1, 0}}};
    for (const Case& c : cases) {
        int rows[5], matches[5];
        spotlight_rows(c.query, rows, matches);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rows[i], c.rows[i]) << c.query << " " << i;
            EXPECT_EQ(matches[i], c.matches[i]) << c.query << " " << i;
        }
    }
}

TEST_F(RenderTest, DockBadgeCountsVisibleWindowsOfType) {
    auto red_badge = [&]() {
        for (int y = 700; y < 760; ++y)
            for (int x = 470; x < 530; ++x)
                if (Px(x, y) == 0xFF3B30) return true;
        return false;
    };
    s->mouse_x = s->mouse_y = 5;
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_FALSE(red_badge());
    comp_create_window(s, "T2", 10, 40, 300, 200, APP_TERMINAL);
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_TRUE(red_badge());
    s->windows[2].visible = 0;
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    EXPECT_FALSE(red_badge());
}

TEST_F(RenderTest, DockBounceCountsDown) {
    s->dock[3].bounce = 20;
    for (int i = 0; i < 5; ++i) {
        s->full_redraw = 1;
        comp_render(s, fb_rgb);
    }
    EXPECT_EQ(s->dock[3].bounce, 15);
}

TEST_F(RenderTest, NotificationPanelSlidesAndClearsOnClick) {
    s->notif_open = 1;
    for (int i = 0; i < 13; ++i) comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(s->notif_slide, 1);
    // "Clear All" acts on the frame's click.
    s->mouse_x = kW - 130, s->mouse_y = kH - 80;
    s->mouse_clicked = 1;
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->notif_count, 0);
    s->mouse_clicked = 0;
    s->notif_open = 0;
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(s->notif_slide, 0);
}

TEST_F(RenderTest, ContextMenuActsOnFrameClick) {
    Settle();
    s->ctx_open = 1, s->ctx_kind = 0, s->ctx_window = -1;
    s->ctx_x = 600, s->ctx_y = 500, s->ctx_item_count = 6;
    std::strcpy(s->ctx_items[0], "New Finder");
    for (int i = 1; i < 6; ++i) std::strcpy(s->ctx_items[i], "row");
    s->mouse_x = 650, s->mouse_y = 504 + 24 * 3 + 8;  // fourth row: no action
    s->mouse_clicked = 1;
    comp_render(s, fb_rgb);
    EXPECT_EQ(s->ctx_open, 0);
    EXPECT_EQ(s->window_count, 2);
    s->ctx_open = 1;
    s->mouse_y = 504 + 8;
    comp_render(s, fb_rgb);
    ASSERT_EQ(s->window_count, 3);
    EXPECT_FLOAT_EQ(s->windows[2].x, 120);
    EXPECT_FLOAT_EQ(s->windows[2].w, 580);
    EXPECT_EQ(s->windows[2].app_type, APP_FINDER);
}

TEST_F(RenderTest, PointerShapes) {
    struct Case {
        int x, y;
        int shape;
    } cases[] = {
        {700, 400, 2},            // focused Terminal content: I-beam
        {700, 130, 0},            // its title bar: arrow
        {80 + 575, 50 + 415, 3},  // Finder corner, covered by the Terminal: resize
        {500, 770, 1},            // dock: hand
        {30, 600, 0},
    };
    for (const Case& c : cases) {
        s->mouse_x = c.x, s->mouse_y = c.y;
        EXPECT_EQ(comp_pointer_shape(s), c.shape) << c.x << "," << c.y;
    }
    s->window_count = 0;
    s->mouse_x = 500, s->mouse_y = 770;
    EXPECT_EQ(comp_pointer_shape(s), 1);
}

TEST_F(RenderTest, DesktopIconsFromFolder) {
    const std::string desk = home_ + "/Desktop";
    ASSERT_EQ(::mkdir(desk.c_str(), 0755), 0);
    for (const char* name : {"notes.txt", "photo.JPG", "build", ".hidden", "archive.tar.gz"}) {
        std::ofstream(desk + "/" + name) << "x";
    }
    ASSERT_EQ(::mkdir((desk + "/Projects").c_str(), 0755), 0);
    desktop_icons_reset();
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    ASSERT_EQ(desktop_icon_count(), 6);
    EXPECT_STREQ(desktop_icon_name(0), "VantelOS HD");
    int seen = 0;
    for (int i = 1; i < desktop_icon_count(); ++i) {
        const std::string n = desktop_icon_name(i);
        EXPECT_NE(n[0], '.');
        if (n == "Projects") {
            EXPECT_EQ(desktop_icon_color(i), 0x5B9EF6u);
            ++seen;
        }
        if (n == "notes.txt") {
            EXPECT_EQ(desktop_icon_color(i), 0xA0A0C0u);
            ++seen;
        }
        if (n == "photo.JPG") {
            EXPECT_EQ(desktop_icon_color(i), 0xD0D0D8u);
            ++seen;
        }
        if (n == "archive.tar.gz") {
            EXPECT_EQ(desktop_icon_color(i), 0xD0D0D8u);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(desktop_icon_color_for("x.모룬", false), 0xFFB347u);
    EXPECT_EQ(desktop_icon_color_for("a.c", false), 0x8E44ADu);
    EXPECT_EQ(desktop_icon_color_for("a.pdf", false), 0xFF4444u);
    EXPECT_EQ(desktop_icon_color_for("a.png", false), 0x4ECDC4u);
    desktop_icons_reset();
}

TEST_F(RenderTest, OversizedDesktopDrawsNothing) {
    comp_init(s, 2000, 1000);  // larger than the framebuffer
    fb_rgb[0] = 0xABCDEF;
    comp_render(s, fb_rgb);
    EXPECT_EQ(fb_rgb[0], 0xABCDEFu);
    EXPECT_EQ(s->frame, 1);
}

// Writes the picture of a busy desktop for a human to look at.
TEST_F(RenderTest, WritesDesktopPicture) {
    comp_create_window(s, "Editor", 150, 90, 560, 420, APP_EDITOR);
    comp_create_window(s, "About VantelOS", 700, 300, 400, 260, APP_ABOUT);
    s->windows[1].visible = 1;
    s->notif_open = 1;
    s->general_toggles[3] = 1;
    s->mouse_x = 520, s->mouse_y = 760;
    Settle();
    s->full_redraw = 1;
    comp_render(s, fb_rgb);
    // In the test's working folder (the build tree), one file per build.
    const char* path = "desktop_frame.ppm";
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
    for (int i = 0; i < kW * kH; ++i) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(fb_rgb[i] >> 16),
                                      static_cast<unsigned char>(fb_rgb[i] >> 8),
                                      static_cast<unsigned char>(fb_rgb[i])};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    // Menu bar gradient on top, dock bar near the bottom centre.
    EXPECT_NE(Px(640, 28), Px(640, 100));
    EXPECT_EQ(Px(5, 27), s->theme.border);
}

TEST_F(RenderTest, MenuBarStatusAreaMovesWithWindowCount) {
    struct Case {
        bool windows;
        int button_x;  // centre of the search button
    } cases[] = {{true, kW - 56 - 12}, {false, kW - 36 - 12}};
    for (const Case& c : cases) {
        if (!c.windows) s->windows[0].visible = s->windows[1].visible = 0;
        for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0;
        draw_menubar(s);
        EXPECT_EQ(Px(c.button_x, 20), 0xD0D0D8u) << c.windows;
        EXPECT_NE(Px(c.button_x + (c.windows ? 20 : -20), 20), 0xD0D0D8u) << c.windows;
    }
}

TEST_F(RenderTest, MenuTitleHoverPlateOnlyWithoutOpenMenu) {
    s->theme.border = 0x00FE01;
    s->theme.selection = 0x00FD02;
    s->mouse_x = 245, s->mouse_y = 10;  // over "Edit"
    draw_menubar(s);
    EXPECT_EQ(Px(236, 24), 0x00FE01u);
    s->menu_open = 1, s->menu_kind = 1;  // the first menu is open
    draw_menubar(s);
    EXPECT_NE(Px(236, 24), 0x00FE01u);
    EXPECT_EQ(Px(196, 24), 0x00FD02u);
}

// Every app keeps its drawing inside its window: with each app at a small
// size, a frame with the window differs from one without it only inside the
// window's rectangle and its drop shadow (the menu bar and the dock, which
// name the open app, aside).
TEST_F(RenderTest, AppsDrawOnlyInsideTheirWindow) {
    struct Case {
        int type;
        float w, h;
    } cases[] = {{APP_SETTINGS, 400, 300}, {APP_WALLET, 300, 250}, {APP_ABOUT, 260, 150},   {APP_MESSENGER, 350, 250},
                 {APP_EDITOR, 350, 200},   {APP_FINDER, 350, 200}, {APP_BROWSER, 400, 250}, {APP_TERMINAL, 300, 150}};
    auto frame = [&] {
        s->frame = 1000;  // the same star twinkle and caret phase every time
        s->full_redraw = 1;
        comp_render(s, fb_rgb);
        return std::vector<uint32_t>(fb_rgb, fb_rgb + kW * kH);
    };
    for (const Case& c : cases) {
        SetUp();
        for (int i = 0; i < s->window_count; ++i) s->windows[i].visible = 0;
        s->focused_id = 0;
        s->mouse_x = 30, s->mouse_y = 700;
        Settle();
        const std::vector<uint32_t> before = frame();
        const int X = 300, Y = 200;
        comp_create_window(s, "Small", X, Y, c.w, c.h, c.type);
        Settle();
        const std::vector<uint32_t> after = frame();
        const int spread = 12;
        int outside = 0, first_x = -1, first_y = -1;
        for (int y = 29; y < kH - 70; ++y)
            for (int x = 0; x < kW; ++x) {
                if (x >= X - spread && x < X + c.w + spread && y >= Y - spread && y < Y + c.h + spread) continue;
                if (after[y * kW + x] != before[y * kW + x] && outside++ == 0) first_x = x, first_y = y;
            }
        EXPECT_EQ(outside, 0) << "app type " << c.type << ", first at " << first_x << "," << first_y;
        TearDown();
    }
}

// A long title in the menu bar ends with an ellipsis before the menu titles.
TEST_F(RenderTest, LongMenuBarTitleStopsBeforeTheMenus) {
    auto strip = [&](const char* title) {
        std::snprintf(s->windows[1].title, sizeof s->windows[1].title, "%s", title);
        s->full_redraw = 1;
        comp_render(s, fb_rgb);
        std::vector<uint32_t> out;
        for (int y = 4; y < 24; ++y)
            for (int x = 188; x < 200; ++x) out.push_back(Px(x, y));
        return out;
    };
    Settle();
    ASSERT_EQ(s->focused_id, s->windows[1].id);
    EXPECT_EQ(strip("A window title far too long for the menu bar"), strip(""));
}

// The blur's vertical pass walks rows for the cache; it must give what the
// column-by-column walk gave, pixel for pixel.
TEST_F(RenderTest, BlurMatchesColumnWalk) {
    auto mix121 = [](uint32_t l, uint32_t m, uint32_t r) {
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8)
            out |= ((((l >> sh) & 0xFF) + 2 * ((m >> sh) & 0xFF) + ((r >> sh) & 0xFF)) >> 2) << sh;
        return out;
    };
    auto reference = [&](std::vector<uint32_t>& p, int w, int x0, int y0, int W, int H, int passes) {
        for (int k = 0; k < passes; ++k) {
            for (int r = y0; r < y0 + H; ++r) {
                uint32_t prev = p[r * w + x0];
                for (int i = x0 + 1; i <= x0 + W - 2; ++i) {
                    const uint32_t mid = p[r * w + i];
                    p[r * w + i] = mix121(prev, mid, p[r * w + i + 1]);
                    prev = p[r * w + i];
                }
            }
            for (int c = x0; c < x0 + W; ++c)
                for (int r = y0 + 1; r <= y0 + H - 2; ++r)
                    p[r * w + c] = mix121(p[(r - 1) * w + c], p[r * w + c], p[(r + 1) * w + c]);
        }
    };
    srand(3);
    for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = static_cast<uint32_t>(rand()) & 0xFFFFFF;
    std::vector<uint32_t> want(fb_rgb, fb_rgb + kW * kH);
    reference(want, kW, 100, 50, 300, 120, 2);
    fb_area_blur(100, 50, 300, 120, 2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), fb_rgb));
}

// An unfocused window's body is the rounded body darkened together with what
// shows through its corners, as if the whole rectangle were darkened after
// drawing it: compared where the chrome draws nothing else, over a noisy
// background, at both bottom corners and in between.
TEST_F(RenderTest, UnfocusedBodyDarkensLikeTheWholeRectangle) {
    const int X = 203, Y = 151, W = 301, H = 207;
    srand(5);
    for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = static_cast<uint32_t>(rand()) & 0xFFFFFF;
    std::vector<uint32_t> want(fb_rgb, fb_rgb + kW * kH);
    const std::vector<uint32_t> background = want;
    fb_rounded_rect(X, Y, W, H, 8, s->theme.panel);
    fb_scale_rect(X, Y, W, H, 230);
    want.assign(fb_rgb, fb_rgb + kW * kH);
    std::copy(background.begin(), background.end(), fb_rgb);
    CompWindow w{};
    w.id = 42;
    w.visible = 1;
    w.app_type = APP_FINDER;
    w.anim_x = X, w.anim_y = Y, w.anim_w = W, w.anim_h = H;
    s->focused_id = 0;
    draw_window(s, &w);
    for (int y = Y + H - 9; y < Y + H - 1; ++y)
        for (int x : {X + 1, X + 3, X + 5, X + 7, X + 150, X + W - 20})
            EXPECT_EQ(Px(x, y), want[y * kW + x] & 0xFFFFFF) << x << "," << y;
}

// Nothing beneath the notification centre shows through it: the panel looks
// the same over the desktop's icons and stars as over a bright window.
TEST_F(RenderTest, NotificationCentreHidesWhatLiesBeneath) {
    s->notif_open = 1;
    s->mouse_x = 5, s->mouse_y = 5;
    auto panel = [&] {
        for (int i = 0; i < 40; ++i) {
            s->full_redraw = 1;
            comp_render(s, fb_rgb);
        }
        std::vector<uint32_t> px;
        for (int y = 29; y < kH - 61; ++y)
            for (int x = kW - 260; x < kW; ++x) px.push_back(Px(x, y));
        return px;
    };
    const std::vector<uint32_t> over_desktop = panel();
    comp_create_window(s, "bright", kW - 320, 30, 320, 640, APP_ABOUT);
    const std::vector<uint32_t> over_window = panel();
    int differ = 0;
    for (size_t i = 0; i < over_desktop.size(); ++i) differ += over_desktop[i] != over_window[i];
    EXPECT_EQ(differ, 0);
}

// The About window counts the windows that are open, not those closed.
TEST_F(RenderTest, AboutCountsOnlyOpenWindows) {
    auto about_pixels = [&](int closed) {
        comp_init(s, kW, kH);
        for (int i = 0; i < closed; ++i)
            comp_mark_closed(&Win(comp_create_window(s, "T", 200, 100, 600, 380, APP_TERMINAL)));
        CompWindow& a = Win(comp_create_window(s, "About", 300, 200, 400, 260, APP_ABOUT));
        s->frame = 7;
        std::fill(fb_rgb, fb_rgb + kW * kH, 0u);
        draw_about_content(s, &a);
        return std::vector<uint32_t>(fb_rgb + 440 * kW, fb_rgb + 470 * kW);
    };
    EXPECT_EQ(about_pixels(3), about_pixels(0)) << "closed windows counted as open";
}

// The banner: 340 x 44 at (932, 36), below the menu bar at the right edge.
namespace {
constexpr int kBannerX = 932, kBannerY = 36, kBannerW = 340, kBannerH = 44;
bool BannerShown() {
    return (fb_rgb[(kBannerY + kBannerH - 6) * 1280 + kBannerX + kBannerW - 6] & 0xFFFFFF) == 0x252540;
}
}  // namespace

// A seventeenth window is refused on screen: the banner comes in the next
// frame with the refusal's icon, and goes after its time, redrawn away.
TEST_F(RenderTest, ARefusedWindowShowsABannerForAWhile) {
    while (s->window_count < COMP_MAX_WINDOWS) comp_create_window(s, "x", 10, 40, 100, 100, APP_ABOUT);
    Settle();
    EXPECT_FALSE(BannerShown());
    testing::internal::CaptureStderr();
    EXPECT_EQ(comp_create_window(s, "x", 10, 40, 100, 100, APP_ABOUT), -1);
    testing::internal::GetCapturedStderr();
    comp_render(s, fb_rgb);
    EXPECT_TRUE(BannerShown());
    EXPECT_EQ(Px(kBannerX + 14, kBannerY + 22), s->theme.danger) << "the refusal's icon";
    for (int i = 2; i < COMP_BANNER_FRAMES; ++i) comp_render(s, fb_rgb);
    EXPECT_TRUE(BannerShown());
    comp_render(s, fb_rgb);
    EXPECT_FALSE(BannerShown()) << "the banner outstays its time";
}

// Long notification texts stay inside their box, in the banner and in the
// centre, and end with the file they name.
TEST_F(RenderTest, NotificationTextsStayInsideTheirBox) {
    const std::string name = "quarterly-report-for-the-board.txt";
    comp_notify(s, ("✓ Saved → " + home_ + "/VantelOS/vantelc/documents/reports/" + name).c_str());
    comp_render(s, fb_rgb);
    ASSERT_TRUE(BannerShown());
    int ink_end = 0, ink_out = 0;
    for (int y = kBannerY + 5; y < kBannerY + 21; ++y) {
        for (int x = kBannerX + kBannerW - 60; x < kBannerX + kBannerW - 12; ++x) ink_end += Px(x, y) != 0x252540;
        for (int x = kBannerX + kBannerW - 10; x < kBannerX + kBannerW - 3; ++x) ink_out += Px(x, y) != 0x252540;
    }
    EXPECT_GT(ink_end, 10) << "the name's end is missing";
    EXPECT_EQ(ink_out, 0) << "the banner's text runs out of its box";

    s->notif_open = 1;
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    // Card 4 (the save): 48 px high, 52 apart from y 66; right of the cards
    // the panel shows, up to the screen's edge.
    const int top = 66 + 3 * 52;
    int past_card = 0, in_card = 0;
    for (int y = top + 4; y < top + 20; ++y) {
        for (int x = kW - 12; x < kW; ++x) past_card += Px(x, y) != 0x18182C;
        for (int x = kW - 70; x < kW - 20; ++x) in_card += Px(x, y) != 0x252540;
    }
    EXPECT_EQ(past_card, 0) << "the card's text runs off the screen";
    EXPECT_GT(in_card, 10) << "the name's end is missing from the card";
}
