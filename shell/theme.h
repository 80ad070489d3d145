// The desktop's look as one plain value record, its built-in themes and the
// operations that change it. Colours are 0x00RRGGBB.
#pragma once
#include <cstdint>

struct Theme {
    char name[32];  // terminated, at most 31 characters, zero bytes after the terminator
    uint32_t bg;
    uint32_t panel;
    uint32_t surface;
    uint32_t titlebar;
    uint32_t accent;
    uint32_t accent2;
    uint32_t text;
    uint32_t text_dim;
    uint32_t border;
    uint32_t success;
    uint32_t warning;
    uint32_t danger;
    uint32_t menubar_bg;
    uint32_t menubar_text;
    uint32_t dock_bg;
    uint32_t terminal_bg;
    uint32_t terminal_text;
    uint32_t terminal_prompt;
    uint32_t editor_bg;
    uint32_t editor_gutter;
    uint32_t editor_line_hl;
    uint32_t selection;
    int32_t size;
    int32_t size_title;
    int32_t size_mono;
    int32_t size_small;
    int32_t titlebar_h;
    int32_t dock_h;
    int32_t dock_icon;
    int32_t radius;
    int32_t padding;
    int32_t shadow;
    int32_t transparency;  // 0..100
    int32_t animation;     // 0..3
    int32_t preset;        // 0..5 as built by that preset; -1 custom
};
static_assert(sizeof(Theme) == 172, "Theme is stored and compared as raw bytes");

struct CompState;

inline constexpr int THEME_PRESET_COUNT = 6;

Theme* theme_default_dark(Theme* t);
Theme* theme_default_light(Theme* t);
// 0 Dark, 1 Light, 2 Ocean, 3 Forest, 4 Sunset, 5 Mono; any other number the dark default.
Theme* theme_preset(Theme* t, int32_t preset);
// "Dark" .. "Mono" for 0..5, "Custom" otherwise.
const char* theme_preset_name(int32_t preset);

// accent = rgb, accent2 = rgb lightened by 40, selection = rgb darkened by 80, preset -1.
void theme_set_accent(Theme* t, uint32_t rgb);
// Clamps to 8..18 and sets the four font sizes; preset unchanged.
void theme_set_font_size(Theme* t, int32_t size);
// Recomputes accent2, selection, border and text_dim from the other colours.
void theme_auto_derive(Theme* t);
// Installs t as the active theme; dark mode is on unless t->preset is 1.
// t may be &state->theme itself.
void theme_apply(CompState* state, const Theme* t);

namespace shell {
// Blends a toward b by w/255 per channel (w 0..255), rounding down; top byte 0.
uint32_t mix(uint32_t a, uint32_t b, uint32_t w);
// Value of the first six characters as hex digits; any non-digit counts as 0.
int32_t parse_hex(const char* text);
}  // namespace shell
