// The Settings window: a sidebar of five categories and the page of the
// selected one. Clicks act in the frame that draws them and write straight
// into the desktop state and its active theme.
#include "shell/app_settings.h"

#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_ui.h"
#include "shell/comp_draw.h"
#include "shell/theme.h"

// Draws a sidebar of categories and the page of the selected one, and applies clicks as it goes.
// The window drawer builds one Page holding the desktop state, the layout cursor and shared
// styles, and passes it to a page function, which moves the cursor down as it adds widgets.
// Appearance settings live in the state's theme, where a preset of -1 means edited by hand.
// Volumes, language, keyboard and startup choices are variables of this file, so they are common
// to every Settings window and start from these values with the program.
float vol_output = 0.7f;
float vol_alert = 0.5f;
// lang_sel and kb_sel are positions in langs and kbs, so reordering those tables changes what a
// stored choice means.
int lang_sel = 0;
int kb_sel = 0;
int chk_restore = 1;
int chk_dock = 1;
int chk_tips = 0;

const char* const langs[3] = {"Korean", "English", "Japanese"};
const char* const kbs[3] = {"2-Set Korean", "QWERTY", "Dvorak"};
// Indexed by the theme's animation value, 0 to 3; slider_group checks the range before using it.
const char* const anim_labels[4] = {"Off", "Fast", "Normal", "Slow"};

namespace {

constexpr uint32_t kSliderValue = 0x505060;

struct Category {
    const char *label, *letter;
    uint32_t color;
};
// The position in this table is the value kept in settings_category, so the order must match the
// switch in draw_settings_content.
constexpr Category kCategories[5] = {{"General", "G", 0x505058},
                                     {"Display", "D", 0x3282F6},
                                     {"Sound", "S", 0xFF6B6B},
                                     {"Network", "N", 0x34C759},
                                     {"About", "i", 0x5856D6}};

// Makes the next frame build the wallpaper again, whatever the new bg is.
void rebuild_wallpaper(const CompState* s) { bg_last_theme_bg = ~s->theme.bg; }

// Builds the whole theme locally and hands it over in one call, so the active theme is not seen
// half filled.
void install_preset(CompState* s, int i) {
    Theme t;
    theme_preset(&t, i);
    theme_apply(s, &t);
}

// X, Y and W describe the window, while c starts at the scrolled page position and PW is the page
// width. The drawer fills this struct by position, so the fields' order matters; value_y is left
// to its default.
struct Page {
    CompState* s;
    UiCtx c;
    int X, Y, W, PW;
    UiStyle list, drop;
    // For shapes drawn by hand, which have no widget to report their clicks.
    bool click_in(int x, int y, int w, int h) const {
        return s->mouse_clicked && app_hit(s->mouse_x, s->mouse_y, x, y, w, h);
    }
    void rule() {
        ui_spacing(&c, 4);
        ui_separator(&c, PW, 0xE0E0E8);
        ui_spacing(&c, 4);
    }
    void heading(const char* text) { ui_label(&c, text, 12, 0x404050); }
    // A slider with room at its right for its value, which slider_value
    // puts there (never on the track) once the slider has had its click.
    bool slider(float* v, uint32_t fill) {
        // Remembered before the widget moves the cursor, so the value lands on the slider's own
        // line.
        value_y = c.y;
        return ui_slider(&c, PW - kValueW, v, fill, s->theme.border) != 0;
    }
    // Belongs to the latest slider call. It is a separate step so that the caller can first
    // convert the moved slider and then print the new value, not the old one.
    void slider_value(const char* text) const {
        fb_draw_text(X + W - 15 - kValueW + 10, value_y + 1, text, 10, kSliderValue);
    }
    // With W = 600 and a page width of 400, the track is 344 px and ends at X+529; the value
    // starts at X+539, 10 px further right.
    static constexpr int kValueW = 56;
    int value_y = 0;
};

void general_page(Page& p) {
    CompState* s = p.s;
    static const char* const kToggles[5] = {"Dark Mode", "Auto Update", "Ternary Debug", "Show FPS", "Sounds"};
    for (int i = 0; i < 5; ++i) ui_toggle(&p.c, kToggles[i], &s->general_toggles[i], &p.list);
    // Toggle 0 is the source here: while this page is drawn, it overwrites dark_mode in each
    // frame.
    s->dark_mode = s->general_toggles[0];
    p.rule();
    ui_label(&p.c, "Theme", 12, s->theme.text);
    ui_spacing(&p.c, 4);
    // Background and stripe colour for the picture alone. A click installs the preset by its
    // index, so the rows must keep the order that theme_preset uses.
    static const uint32_t kSwatch[6][2] = {{0x111127, 0x4D80FF}, {0xF5F5FA, 0x0066CC}, {0x0A1929, 0x00BCD4},
                                           {0x1A2B1A, 0x4CAF50}, {0x2B1A1A, 0xFF5722}, {0x1A1A1A, 0xBBBBBB}};
    const int y = p.c.y;
    for (int i = 0; i < 6; ++i) {
        const int x = p.X + 185 + 42 * i;
        // Drawn first and two pixels larger on each side, so the swatch leaves it visible as a
        // frame.
        if (s->theme.preset == i) fb_rounded_rect(x - 2, y - 2, 40, 32, 8, s->theme.accent);
        fb_rounded_rect(x, y, 36, 28, 6, kSwatch[i][0]);
        fb_fill_rect(x + 4, y + 20, 28, 4, kSwatch[i][1]);
        fb_draw_text(x + 2, y + 32, theme_preset_name(i), 8, s->theme.text_dim);
        // The frame was tested before the click is applied, so the highlight moves to this swatch
        // in the next drawn frame.
        if (p.click_in(x, y, 36, 28)) install_preset(s, i);
    }
    // Shapes drawn by hand do not move the cursor, so the height of the swatches and their names
    // is added here.
    ui_spacing(&p.c, 50);
    p.rule();
    p.heading("Language");
    ui_spacing(&p.c, 4);
    ui_dropdown(&p.c, langs, 3, &lang_sel, 140, &p.drop);
    p.heading("Keyboard");
    ui_spacing(&p.c, 4);
    ui_dropdown(&p.c, kbs, 3, &kb_sel, 140, &p.drop);
    p.rule();
    p.heading("Startup");
    ui_checkbox(&p.c, "Restore windows on login", &chk_restore, &p.list);
    ui_checkbox(&p.c, "Show Dock on startup", &chk_dock, &p.list);
    ui_checkbox(&p.c, "Show tooltips", &chk_tips, &p.list);
}

// One slider row of the Display page; returns true when it changed field.
struct SliderRow {
    const char* label;
    // A pointer to member, so a single loop can read and write different fields of the theme.
    int32_t Theme::*field;
    // The two conversions must cover the same range in opposite directions; otherwise the knob
    // would jump away from where it was put.
    float (*to_slider)(int);
    int (*from_slider)(float);
    const char* format;  // null: the animation label
};

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Slider values are 0..1; the float-to-int conversions stay in range.
int trunc_scaled(float v, float scale) { return static_cast<int>((v < 0 ? 0 : (v > 1 ? 1 : v)) * scale); }

// A UI size of 13 sits at (13 - 8) / 10 = 0.5, and a slider at 0.57 gives 5 + 8 = 13. Because the
// product is truncated, the largest size needs the slider at its right end.
const SliderRow kFont[] = {
    {"UI Font Size", &Theme::size, [](int f) { return (f - 8) / 10.f; },
     [](float v) { return clamp(trunc_scaled(v, 10) + 8, 8, 18); }, "%dpt"},
    {"Title Font Size", &Theme::size_title, [](int f) { return (f - 10) * 0.125f; },
     [](float v) { return clamp(trunc_scaled(v, 8) + 10, 10, 18); }, "%dpt"},
    {"Mono Font Size (Terminal/Editor)", &Theme::size_mono, [](int f) { return (f - 8) * 0.125f; },
     [](float v) { return clamp(trunc_scaled(v, 8) + 8, 8, 16); }, "%dpt"},
};
// The scale is the width of the range and the added number its lower end: titlebar 22 to 40, dock
// 40 to 72, radius 0 to 16, padding 2 to 12. A dock slider at 0.5 gives 16 + 40 = 56.
const SliderRow kLayout[] = {
    {"Titlebar Height", &Theme::titlebar_h, [](int f) { return (f - 22) / 18.f; },
     [](float v) { return trunc_scaled(v, 18) + 22; }, "%dpx"},
    {"Dock Height", &Theme::dock_h, [](int f) { return (f - 40) * 0.03125f; },
     [](float v) { return trunc_scaled(v, 32) + 40; }, "%dpx"},
    {"Border Radius", &Theme::radius, [](int f) { return f * 0.0625f; }, [](float v) { return trunc_scaled(v, 16); },
     "%dpx"},
    {"Widget Padding", &Theme::padding, [](int f) { return (f - 2) / 10.f; },
     [](float v) { return trunc_scaled(v, 10) + 2; }, "%dpx"},
};
// Animation speed rounds to the nearest of its four stops instead of truncating: 0.5 becomes 1.5 +
// 0.5 = 2, "Normal". Its null format makes slider_group print the label.
const SliderRow kEffects[] = {
    {"Shadow Size", &Theme::shadow, [](int f) { return f / 12.f; }, [](float v) { return trunc_scaled(v, 12); },
     "%dpx"},
    {"Dock/Panel Transparency", &Theme::transparency, [](int f) { return f / 100.f; },
     [](float v) { return trunc_scaled(v, 100); }, "%d%%"},
    {"Animation Speed", &Theme::animation, [](int f) { return f / 3.f; },
     [](float v) { return v < 0 ? 0 : (v > 1 ? 3 : clamp(static_cast<int>(3 * v + 0.5f), 0, 3)); }, nullptr},
};

void slider_group(Page& p, const SliderRow* rows, int n) {
    Theme& t = p.s->theme;
    for (int i = 0; i < n; ++i) {
        if (i > 0) ui_spacing(&p.c, 4);
        const SliderRow& r = rows[i];
        ui_label(&p.c, r.label, 10, 0x707080);
        ui_spacing(&p.c, 2);
        // The slider works on a copy, and the field is written back just when it moved. Merely
        // drawing the page therefore cannot round a stored value again or drop the preset.
        float v = r.to_slider(t.*r.field);
        if (p.slider(&v, t.accent)) {
            t.*r.field = r.from_slider(v);
            // No preset has index -1, so its highlight disappears once a value differs by hand.
            t.preset = -1;
        }
        char text[16];
        // Read again after the possible change, so the text shows this frame's value.
        const int a = t.*r.field;
        // A stored animation value outside 0 to 3 is printed as a number, which avoids indexing
        // past the label table.
        if (r.format) snprintf(text, sizeof text, r.format, a);
        else if (a >= 0 && a <= 3) snprintf(text, sizeof text, "%s", anim_labels[a]);
        else snprintf(text, sizeof text, "%d", a);
        p.slider_value(text);
    }
}

// A row of colour swatches 18 px square; returns the clicked index or -1.
int swatch_row(Page& p, const uint32_t* colors, int n, uint32_t current, bool light_mark, bool letter) {
    Theme& t = p.s->theme;
    // The row reads the cursor but does not move it; each caller adds its own spacing afterwards.
    const int y = p.c.y;
    int clicked = -1;
    for (int i = 0; i < n; ++i) {
        const int x = p.X + 185 + 22 * i;
        const uint32_t col = colors[i];
        if (col == current) fb_rounded_rect(x - 2, y - 2, 22, 22, 6, t.accent);
        fb_rounded_rect(x, y, 18, 18, 5, col);
        // A light swatch gets a grey outline so it shows on the light panel.
        if (light_mark && col > 0xC0FFFF) {
            // The outline is two nested squares: grey at full size, then the colour again, inset
            // by one pixel. The test above compares the packed number, so red, the highest byte,
            // decides, and 0xFFCC33 counts as light.
            fb_rounded_rect(x, y, 18, 18, 5, 0xCCCCDD);
            fb_rounded_rect(x + 1, y + 1, 16, 16, 4, col);
        }
        // The letter must stand out from its swatch: 0x808090 is above the limit and gets dark
        // ink, 0x303040 gets white.
        if (letter) fb_draw_text(x + 4, y + 3, "A", 9, col > 0x808080 ? 0x111111 : 0xFFFFFF);
        // The click is reported, not applied, because the callers store the colour in different
        // theme fields.
        if (p.click_in(x, y, 18, 18)) clicked = i;
    }
    return clicked;
}

void display_page(Page& p) {
    CompState* s = p.s;
    // A reference to the active theme, so a value changed higher on the page is already used by
    // what is drawn below it.
    Theme& t = s->theme;
    char text[64];
    snprintf(text, sizeof text, "Resolution: %dx%d  |  30fps  |  24-bit RGB", s->screen_w, s->screen_h);
    ui_label(&p.c, text, 10, 0x707080);
    ui_spacing(&p.c, 6);
    p.heading("Theme Preset");
    ui_spacing(&p.c, 4);
    static const uint32_t kCard[6][2] = {{0x141422, 0x3282F6}, {0xF5F5FA, 0x007AFF}, {0x0A1628, 0x00B4D8},
                                         {0x0A1A0A, 0x2D6A4F}, {0x1A0A0A, 0xFF6B35}, {0x181818, 0xA0A0A0}};
    static const char* const kNames[6] = {"Dark", "Light", "Ocean", "Forest", "Sunset", "Mono"};
    // A sixth of the width per card, with 4 px of gap: a page width of 400 gives K = 66, cards of
    // 62 and h = 31. h is also the card's middle, so the 20 px bar at x + h - 10 is centred.
    const int K = p.PW / 6, y = p.c.y, h = (K - 4) / 2;
    for (int i = 0; i < 6; ++i) {
        const int x = p.X + 185 + K * i;
        if (t.preset == i) fb_rounded_rect(x - 2, y - 2, K, 44, 6, kCard[i][1]);
        fb_rounded_rect(x, y, K - 4, 40, 4, kCard[i][0]);
        fb_fill_rect(x + 2, y + 2, K - 8, 4, kCard[i][1]);
        fb_rounded_rect(x + 4, y + 10, h, 18, 2, 0xF0F0F8);
        fb_rounded_rect(x + h - 10, y + 32, 20, 5, 2, 0x2A2A40);
        fb_draw_text(x + h - 10, y + 42, kNames[i], 8, 0x808090);
        if (p.click_in(x, y, K - 4, 40)) {
            install_preset(s, i);
            // Forces a new wallpaper even when the chosen preset has the same background as
            // before.
            rebuild_wallpaper(s);
        }
    }
    ui_spacing(&p.c, 56);
    p.rule();
    p.heading("Accent Color");
    ui_spacing(&p.c, 4);
    static const uint32_t kAccents[15] = {0x4D80FF, 0x007AFF, 0x5856D6, 0xAF52DE, 0xFF2D55,
                                          0xFF3B30, 0xFF6B35, 0xFF9500, 0xFFCC00, 0x34C759,
                                          0x00C7BE, 0x00B4D8, 0x64D2FF, 0xBBBBBB, 0x48484A};
    const int ay = p.c.y;
    for (int i = 0; i < 15; ++i) {
        const int x = p.X + 185 + 20 * i;
        // The current accent shows a dark ring and a white centre, both in fixed colours, so the
        // mark does not depend on the accent itself.
        if (kAccents[i] == t.accent) {
            fb_rounded_rect(x - 2, ay - 2, 20, 20, 6, 0x303040);
            fb_rounded_rect(x, ay, 16, 16, 5, kAccents[i]);
            fb_rounded_rect(x + 4, ay + 4, 8, 8, 4, 0xFFFFFF);
        } else {
            fb_rounded_rect(x, ay, 16, 16, 5, kAccents[i]);
        }
        if (p.click_in(x, ay, 16, 16)) theme_set_accent(&t, kAccents[i]);
    }
    ui_spacing(&p.c, 24);
    p.rule();
    p.heading("Font");
    ui_spacing(&p.c, 4);
    slider_group(p, kFont, 3);
    ui_spacing(&p.c, 6);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    ui_spacing(&p.c, 4);
    p.heading("Layout");
    ui_spacing(&p.c, 4);
    slider_group(p, kLayout, 4);
    ui_spacing(&p.c, 6);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    ui_spacing(&p.c, 4);
    p.heading("Effects");
    ui_spacing(&p.c, 4);
    slider_group(p, kEffects, 3);

    ui_spacing(&p.c, 6);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    ui_spacing(&p.c, 4);
    p.heading("Background Color");
    ui_spacing(&p.c, 4);
    static const uint32_t kBg[13] = {0x111127, 0x0A0A18, 0x1A1A2E, 0x0A1628, 0x0A1A0A, 0x1A0A0A, 0x181818,
                                     0x222233, 0x2B2B44, 0x000000, 0xF5F5FA, 0xE8E8F0, 0xFFFFFF};
    // k is reused by the three swatch rows below; -1 means that no swatch in the row was clicked.
    int k = swatch_row(p, kBg, 13, t.bg, true, false);
    if (k >= 0) {
        t.bg = kBg[k];
        t.preset = -1;
        // Called after the new colour is stored: the helper records the complement of bg, a value
        // that can never equal bg, so the comparison sees a change.
        rebuild_wallpaper(s);
    }
    ui_spacing(&p.c, 26);
    p.heading("Border Color");
    ui_spacing(&p.c, 4);
    static const uint32_t kBorder[11] = {0x2A2A44, 0x333355, 0x444466, 0x555577, 0x666688, 0x888899,
                                         0xAAAAAA, 0xCCCCDD, 0xE0E0E8, 0x1A1A2E, 0x000000};
    const int border_y = p.c.y;
    k = swatch_row(p, kBorder, 11, t.border, false, false);
    // Marks the last swatch, index 10, and must come after the row to lie on top of it. If colours
    // are added or removed, the 10 here has to follow. A click still stores that swatch's colour
    // like the others.
    fb_draw_text(p.X + 185 + 22 * 10 + 4, border_y + 3, "X", 9, 0xFF4444);
    if (k >= 0) {
        t.border = kBorder[k];
        t.preset = -1;
    }
    ui_spacing(&p.c, 26);
    p.heading("Text Color");
    ui_spacing(&p.c, 4);
    static const uint32_t kText[10] = {0xE6E6F2, 0xFFFFFF, 0xCCCCDD, 0xA0A0B0, 0x808090,
                                       0x303040, 0x1A1A2E, 0x000000, 0xFFCC33, 0x4ECDC4};
    k = swatch_row(p, kText, 10, t.text, true, true);
    if (k >= 0) {
        t.text = kText[k];
        // Halves each channel for the dim text. The mask removes the bit that the shift carries
        // over from the neighbouring channel, and the OR lifts each channel to at least 0x40:
        // 0xE6E6F2 becomes 0x737379, and black becomes 0x404040.
        t.text_dim = ((kText[k] >> 1) & 0x3F3F3F) | 0x404040;
        t.preset = -1;
    }
    ui_spacing(&p.c, 26);
    // The same flag as "Show FPS" on the General page, so the two toggles agree.
    ui_toggle(&p.c, "Show FPS Counter", &s->general_toggles[3], &p.list);
    ui_spacing(&p.c, 4);
    snprintf(text, sizeof text, "Frame: %d  |  Tiles: %llu rendered, %llu skipped", s->frame,
             static_cast<unsigned long long>(s->tiles_rendered), static_cast<unsigned long long>(s->tiles_skipped));
    // Must come before the label, while the cursor still stands at the line; the area reaches two
    // pixels beyond the text's origin.
    comp_mark_live(s, p.c.x - 2, p.c.y - 2, p.PW + 4, 16);  // the counts change every frame
    ui_label(&p.c, text, 9, 0x909098);
}

void sound_page(Page& p) {
    const Theme& t = p.s->theme;
    // Enough for "100%": trunc_scaled limits the volume to 0..1 before scaling it.
    char text[8];
    p.heading("Output Volume");
    ui_spacing(&p.c, 4);
    // The result is not needed, because the slider changes the variable in place and no theme
    // field or preset depends on it.
    p.slider(&vol_output, t.accent);
    snprintf(text, sizeof text, "%d%%", trunc_scaled(vol_output, 100));
    p.slider_value(text);
    ui_spacing(&p.c, 8);
    p.heading("Alert Volume");
    ui_spacing(&p.c, 4);
    p.slider(&vol_alert, t.warning);
    snprintf(text, sizeof text, "%d%%", trunc_scaled(vol_alert, 100));
    p.slider_value(text);
    ui_spacing(&p.c, 8);
    ui_label(&p.c, "Output Device: Built-in Speaker", 11, 0x707080);
}

void network_page(Page& p) {
    const CompState* s = p.s;
    const Theme& t = s->theme;
    const int y0 = p.c.y;
    // The lamp pulses and the uptime counts: only this line changes by itself.
    comp_mark_live(p.s, p.X + 182, y0 - 4, 200, 20);
    // Builds a wave with a period of 40 frames: k rises from 0 to 19, then falls from 20 to 1.
    // Frame 5 gives 5, frame 25 gives 20 - 5 = 15. The additions keep k from going negative if the
    // frame counter is.
    int k = s->frame % 20;
    if (k < 0) k += 20;
    if (((s->frame % 40) + 40) % 40 >= 20) k = 20 - k;
    // Adds the same amount to the three channels of a dark green; the peak, k = 20, gives
    // 0x50D050, so no channel overflows into the next.
    fb_rounded_rect(p.X + 184, y0 - 1, 10, 10, 5, static_cast<uint32_t>(k) * 0x040404u + 0x008000u);
    fb_rounded_rect(p.X + 185, y0, 8, 8, 4, t.success);
    fb_draw_text(p.X + 199, y0 - 2, "Connected", 12, t.success);
    char text[48];
    const int f = s->frame < 0 ? 0 : s->frame;
    // Uptime is counted in drawn frames at 30 per second, so 1800 make a minute and 108000 an
    // hour: 200000 frames read "1h 51m".
    snprintf(text, 32, "uptime %dh %dm", f / 108000, (f / 1800) % 60);
    fb_draw_text(p.X + 285, y0 - 2, text, 9, 0x909098);
    ui_spacing(&p.c, 20);
    ui_card(&p.c, p.PW, 90, 0xF8F8FC, 8);
    // The name is padded to 11 columns to line up with the literal lines below. The host is cut at
    // 30 bytes, so the line takes at most 42 with its terminator.
    snprintf(text, sizeof text, "%-11s%.30s", "Hostname:", shell_host);
    ui_label(&p.c, text, 11, 0x404050);
    ui_label(&p.c, "IPv4:      10.27.3.1", 11, 0x404050);
    ui_label(&p.c, "IPv6:      fd27::3:1", 11, 0x404050);
    ui_label(&p.c, "Gateway:   gateway.vantel.dev:8443", 11, 0x404050);
    ui_label(&p.c, "Protocol:  VTL/KELU", 11, 0x404050);
    // Returns the cursor to the page's left edge after the lines inside the card.
    p.c.x = p.X + 185;
    ui_spacing(&p.c, p.c.spacing);
    ui_spacing(&p.c, 4);
    ui_label(&p.c, "Services", 12, 0x505060);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    struct Service {
        const char* name;
        int port;
        uint32_t dot;
    };
    static const Service kServices[] = {
        {"Gateway", 8443, 0x4DD96C}, {"Verdaccio", 4873, 0x4DD96C}, {"Hub", 0, 0x4D80FF}, {"DNS", 5353, 0x4DD96C}};
    int y = p.c.y;
    for (const Service& sv : kServices) {
        fb_rounded_rect(p.X + 189, y + 2, 6, 6, 3, sv.dot);
        // A port of 0 marks a service without one, which is listed as "CLI".
        if (sv.port) snprintf(text, sizeof text, "%s  :%d", sv.name, sv.port);
        else snprintf(text, sizeof text, "%s  CLI", sv.name);
        fb_draw_text(p.X + 201, y, text, 11, 0x404050);
        y += 18;
    }
}

void about_page(Page& p) {
    const Theme& t = p.s->theme;
    const int X = p.X, y0 = p.c.y;
    fb_rounded_rect(X + 188, y0 + 3, 60, 60, 14, 0x101020);
    fb_rounded_rect(X + 185, y0, 60, 60, 14, t.accent);
    // A white sheen over the logo tile whose strength falls from 16 in the top row to 2 in the
    // thirtieth. It blends with what is there, so it must follow the tile and precede the
    // lettering.
    for (int r = 0; r < 30; ++r)
        for (int x = X + 189; x <= X + 240; ++x) fb_blend_pixel(x, y0 + 2 + r, 0xFFFFFF, 16 - r / 2);
    // The text is drawn twice, one pixel apart, to look bold; the product name below does the
    // same.
    fb_draw_text(X + 195, y0 + 10, "VOS", 18, 0xFFFFFF);
    fb_draw_text(X + 196, y0 + 10, "VOS", 18, 0xFFFFFF);
    fb_draw_text(X + 195, y0 + 38, "v1.0", 10, 0xDDDDFF);
    fb_draw_text(X + 260, y0 + 8, "VantelOS v1.0.0", 14, 0x303040);
    fb_draw_text(X + 261, y0 + 8, "VantelOS v1.0.0", 14, 0x303040);
    fb_draw_text(X + 260, y0 + 28, "4-Phase Balanced Ternary Operating System", 10, 0x707080);
    fb_draw_text(X + 260, y0 + 42, "ISA729 | 27-Trit Cube | Radial Cell", 10, 0x707080);
    fb_draw_text(X + 260, y0 + 56, "vantelc v10.3 | morunc_high", 10, 0x909098);
    ui_spacing(&p.c, 75);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    ui_spacing(&p.c, 4);
    ui_card(&p.c, p.PW, 100, 0xF8F8FC, 8);
    static const char* const kFacts[] = {"VM: 489 opcodes (ISA729)", "Trit Engine: 90+ native ops",
                                         "Built-in Functions: 225", "Standard Libraries: 24",
                                         "Servers: 7 (Web/DNS/Chain/SSH/...)"};
    for (const char* f : kFacts) ui_label(&p.c, f, 11, 0x404050);
    p.c.x = X + 185;
    ui_spacing(&p.c, p.c.spacing);
    ui_spacing(&p.c, 4);
    ui_label(&p.c, "Made with care for three-valued logic", 11, 0x909098);
    ui_label(&p.c, "T · O · A — one trit at a time", 10, 0xB0B0C0);
}

}  // namespace

void draw_settings_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    // NaN is the one value unequal to itself. It becomes 0 here because converting it to int is
    // undefined.
    const int S = static_cast<int>(w->scroll == w->scroll ? w->scroll : 0.f);

    // One row at a time, from 0xF2F2F7 at the top towards a slightly darker grey. With H = 429,
    // row 200 has t = 0.5 and colour 0xEEEEF5. The loop does not run unless H is at least 30, so
    // the division by H - 29 never meets zero.
    for (int r = 0; r <= H - 30; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(H - 29);
        const uint32_t rg = static_cast<uint32_t>(static_cast<int>(242 - 8 * t));
        const uint32_t b = static_cast<uint32_t>(static_cast<int>(247 - 4 * t));
        fb_fill_rect(X, Y + 29 + r, 170, 1, (rg << 16) | (rg << 8) | b);
    }
    fb_fill_rect(X + 170, Y + 29, 1, H - 29, 0xD8D8DD);

    const UiStyle list{th.surface, th.text, th.accent, th.selection, th.border, 6, 11};
    const UiStyle drop{th.surface, th.text, th.accent, th.selection, th.border, 6, 10};
    UiCtx side = app_ui_begin(s, X + 6, Y + 37, 164, H - 29);
    for (int i = 0; i < 5; ++i) {
        const int iy = side.y;
        // The item is drawn bare and its label placed right of the icon,
        // which would otherwise cover the label's first letters.
        const bool was_selected = s->settings_category == i;
        // was_selected is the state before this click. The row and its label use it together, so
        // white text is not put on an unselected row; the icon below reads the new value and
        // changes colour at once.
        if (ui_list_item(&side, "", was_selected, 158, 28, &list)) s->settings_category = i;
        fb_rounded_rect(X + 10, iy + 4, 18, 18, 5, s->settings_category == i ? kCategories[i].color : 0xCCCCD0);
        draw_badge_letter(X + 14, iy + 6, kCategories[i].letter, 0xFFFFFF);
        const int fs = static_cast<int>(list.font_size);
        // Centres the label in the 28 px row: a font size of 11 gives an offset of 8.
        fb_draw_text(X + 34, iy + (28 - fs) / 2, kCategories[i].label, fs, was_selected ? 0xFFFFFF : list.text);
        ui_spacing(&side, 4);
    }

    fb_fill_rect(X + 171, Y + 29, W - 171, H - 29, 0xFCFCFF);
    // Scrolling shifts the page alone, not the sidebar. The width leaves 185 px on the left and 15
    // on the right, the same margin that slider_value counts on.
    Page p{s, app_ui_begin(s, X + 185, Y + 39 - S, W - 200, H + 371), X, Y, W, W - 200, list, drop};
    // Read after the sidebar loop, so a clicked category opens in this same frame.
    const int cat = s->settings_category;
    // A stored category outside the table shows the first title, which matches the General page
    // that the switch falls back to.
    ui_label(&p.c, kCategories[cat >= 0 && cat < 5 ? cat : 0].label, 14, 0x303040);
    ui_separator(&p.c, p.PW, 0xE0E0E8);
    ui_spacing(&p.c, 8);
    switch (cat) {
        case 1: display_page(p); break;
        case 2: sound_page(p); break;
        case 3: network_page(p); break;
        case 4: about_page(p); break;
        default: general_page(p); break;
    }
}
