// Self-test checks on the widget toolkit and the theme operations.
#include "shell/comp_state.h"
#include "shell/selftest/selftest.h"
#include "shell/theme.h"
#include "shell/theme_file.h"
#include "shell/ui.h"

namespace {

// A context whose pointer presses at (x, y) in frame 1 of the whole screen,
// laid out from (50, 5) over 200 x 30.
UiCtx pressed_at(int32_t x, int32_t y) {
    UiCtx c{};
    c.mouse_x = x;
    c.mouse_y = y;
    c.clicked = 1;
    c.frame = 1;
    c.screen_w = SELFTEST_W;
    c.screen_h = SELFTEST_H;
    ui_begin(&c, 50, 5, 200, 30);
    return c;
}

}  // namespace

void selftest_slider(SelfTest& t) {
    UiCtx c = pressed_at(100, 10);
    float value = 0.5f;
    const int hit = ui_slider(&c, 200, &value, 0xFF0000, 0xCCCCCC);
    t.check("ui_slider 클릭 반응", hit != 0 && value != 0.5f);
}

void selftest_checkbox(SelfTest& t) {
    UiCtx c = pressed_at(60, 10);
    const Theme& th = g_comp.theme;
    const UiStyle style{th.surface, th.text, th.accent, th.selection, th.border, 6, static_cast<uint32_t>(th.size)};
    int value = 0;
    ui_checkbox(&c, "Test", &value, &style);
    t.check("ui_checkbox 클릭 토글", value == 1);
}

void selftest_themes(SelfTest& t) {
    Theme a{}, b{};
    theme_preset(&b, 2);
    t.check("테마 프리셋 Ocean", b.accent == 0x00BCD4 && b.preset == 2);

    theme_default_dark(&b);
    theme_set_accent(&b, 0xFF6600);
    t.check("테마 accent 변경", b.accent == 0xFF6600 && b.preset == -1);

    theme_default_dark(&b);
    theme_set_font_size(&b, 14);
    t.check("테마 font_size 설정", b.size == 14 && b.size_title == 15);

    // A save that fails must not pass on a file left by an earlier run.
    theme_preset(&a, 4);
    const bool saved = theme_save(&a, SELFTEST_THEME_PATH) == 0;
    theme_default_dark(&b);
    const bool loaded = theme_load(&b, SELFTEST_THEME_PATH) == 0;
    t.check("테마 save/load", saved && loaded && b.accent == a.accent && b.preset == a.preset);

    theme_preset(&b, 3);
    theme_apply(&g_comp, &b);
    t.check("테마 apply", g_comp.theme.accent == b.accent && g_comp.dark_mode == 1);

    theme_default_light(&a);
    theme_apply(&g_comp, &a);
    selftest_render();
    t.check("라이트 테마 렌더", g_comp.dark_mode == 0);

    theme_default_dark(&b);
    theme_apply(&g_comp, &b);
}
