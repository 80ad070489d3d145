// Cost of one settings-like frame of the widget toolkit in 1280 x 800: a tab
// bar, 8 list items, 5 toggles, 3 sliders, 2 drop-downs, 4 checkboxes and 4
// buttons. Run with and without labels so the toolkit's own cost shows apart
// from text rendering. "budget_permille" is the frame time in thousandths of
// the 33 ms that a frame may take at 30 frames per second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "shell/ui.h"

namespace {

struct Labels {
    const char* tabs[3];
    const char* items[8];
    const char* toggles[5];
    const char* choices[3];
    const char* checks[4];
    const char* buttons[4];
};

constexpr Labels kText = {
    {"General", "Appearance", "About"},
    {"General", "Display", "Sound", "Network", "Privacy", "Keyboard", "Mouse", "Storage"},
    {"Dark Mode", "Auto Update", "Ternary Debug", "Show FPS", "Sounds"},
    {"Small", "Medium", "Large"},
    {"Sync notes", "Show hidden files", "Remember windows", "Send reports"},
    {"Apply", "Cancel", "Reset", "Help"},
};
constexpr Labels kBlank = {
    {"", "", ""},     {"", "", "", "", "", "", "", ""}, {"", "", "", "", ""}, {"", "", ""}, {"", "", "", ""},
    {"", "", "", ""},
};

struct SettingsState {
    int tab = 0;
    int toggles[5] = {1, 1, 0, 0, 1};
    float sliders[3] = {0.3f, 0.6f, 0.9f};
    int drops[2] = {1, 2};
    int checks[4] = {1, 0, 1, 0};
};

void DrawSettingsFrame(UiCtx* c, const Labels& l, SettingsState& s, int frame) {
    const UiStyle style = {0x1E1E33, 0xE0E0F0, 0x4D80FF, 0x335AB3, 0x303050, 6, 11};
    c->frame = frame;
    fb_rounded_rect(200, 120, 760, 560, 8, 0x1A1A2E);
    ui_begin(c, 200, 120, 760, 560);
    ui_tab_bar(c, l.tabs, 3, &s.tab, 760);
    UiCtx list = *c;
    ui_begin(&list, 206, c->y + 6, 180, 500);
    for (int i = 0; i < 8; ++i) ui_list_item(&list, l.items[i], i == 2, 180, 30, &style);

    ui_begin(c, 400, c->y + 6, 540, 500);
    for (int i = 0; i < 5; ++i) ui_toggle(c, l.toggles[i], &s.toggles[i], &style);
    for (int i = 0; i < 3; ++i) ui_slider(c, 300, &s.sliders[i], 0x4D80FF, 0x303050);
    for (int i = 0; i < 2; ++i) ui_dropdown(c, l.choices, 3, &s.drops[i], 200, &style);
    for (int i = 0; i < 4; ++i) ui_checkbox(c, l.checks[i], &s.checks[i], &style);
    for (int i = 0; i < 4; ++i) ui_button(c, l.buttons[i], 90, 28, &style);
}

void BM_UiFrame(benchmark::State& state, const Labels* labels) {
    fb_width = 1280;
    fb_height = 800;
    UiCtx ctx{};
    ctx.screen_w = 1280;
    ctx.screen_h = 800;
    ctx.mouse_x = 250;  // over a list item, so hover easing runs
    ctx.mouse_y = 230;
    SettingsState s;
    int frame = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DrawSettingsFrame(&ctx, *labels, s, frame++);
        benchmark::DoNotOptimize(fb_rgb[0]);
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    double per_frame = spent.count() / static_cast<double>(state.iterations());
    state.counters["budget_permille"] = per_frame / 0.033 * 1000.0;
}

BENCHMARK_CAPTURE(BM_UiFrame, with_labels, &kText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UiFrame, without_labels, &kBlank)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
