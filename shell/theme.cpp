// Built-in themes, presets and the colour arithmetic they share.
#include "shell/theme.h"

#include <cstring>

#include "shell/comp_state.h"

namespace shell {

// Every result channel stays within 0..255 as long as w does; since 255 - w is unsigned, a larger
// w would wrap. In theme_auto_derive the dark text 0xE0E0F0 blended toward bg 0x111127 with w 128
// gives red (17 * 128 + 224 * 127) / 255 = 120.
uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        uint32_t ca = (a >> shift) & 0xFF;
        uint32_t cb = (b >> shift) & 0xFF;
        out |= ((cb * w + ca * (255 - w)) / 255 & 0xFF) << shift;
    }
    return out;
}

// A shorter text is not padded: "FF" gives 255, a pure blue, not red. A leading '#' takes one of
// the six places as a zero digit, so "#123456" is read as 0x012345. Six digits reach at most
// 0xFFFFFF, so the signed result cannot overflow.
int32_t parse_hex(const char* text) {
    int32_t v = 0;
    for (int i = 0; i < 6 && text[i] != '\0'; ++i) {
        char ch = text[i];
        int digit = 0;  // anything that is not a hex digit counts as a zero digit
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        v = v * 16 + digit;
    }
    return v;
}

}  // namespace shell

namespace {

// Adds d to each channel and stops at 255, so a bright channel cannot carry into its neighbour:
// 0xFF6B35 by 40 gives 0xFF935D.
uint32_t lighten(uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        uint32_t ch = ((c >> shift) & 0xFF) + d;
        out |= (ch > 255 ? 255 : ch) << shift;
    }
    return out;
}

// Compares before subtracting because an unsigned channel below d would wrap to a huge value.
// 0x4D80FF by 80 gives 0x0030AF: red 77 stops at 0.
uint32_t darken(uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        uint32_t ch = (c >> shift) & 0xFF;
        out |= (ch > d ? ch - d : 0) << shift;
    }
    return out;
}

// Zero-fills the whole name so that records compare byte for byte.
void set_name(Theme* t, const char* name) {
    std::memset(t->name, 0, sizeof t->name);
    // Copies at most 31 bytes, so the last byte keeps the zero from the memset and a longer name
    // is cut but still terminated.
    std::strncpy(t->name, name, sizeof t->name - 1);
}

// Sizes shared by both defaults. A theme that wants another value must set it after this call.
void set_common_metrics(Theme* t) {
    t->size = 11;
    t->size_title = 12;
    t->size_mono = 11;
    t->size_small = 9;
    t->titlebar_h = 28;
    t->dock_h = 52;
    t->dock_icon = 44;
    t->radius = 8;
    t->padding = 6;
    t->shadow = 6;
    t->transparency = 82;
    t->animation = 2;
}

// The colours that Ocean, Forest and Sunset store; the rest comes from the
// dark default or from theme_auto_derive.
struct DerivedPreset {
    const char* name;
    uint32_t bg, panel, surface, titlebar, accent, menubar_bg, dock_bg, terminal_bg, editor_bg, editor_gutter,
        editor_line_hl;
    uint32_t terminal_prompt, warning, danger;  // 0: keep the dark default
};

// Rows follow the preset numbers: build_derived reads row preset - 2, so 2 is Ocean and 4 is
// Sunset. Reordering them changes what a stored number means.
constexpr DerivedPreset kDerived[3] = {
    {"Ocean", 0x0A1628, 0x0E1E38, 0x142840, 0x1A3050, 0x00BCD4, 0x0E1E38, 0x081220, 0x060E18, 0x060E18, 0x0A1628,
     0x0E1E38, 0, 0, 0},
    {"Forest", 0x0A1A0E, 0x102818, 0x183020, 0x1E3828, 0x66BB6A, 0x102818, 0x081408, 0x060E08, 0x060E08, 0x0A1A0E,
     0x102818, 0x81C784, 0, 0},
    {"Sunset", 0x1A0E14, 0x281420, 0x301A28, 0x382030, 0xFF6B35, 0x281420, 0x14080E, 0x0E060A, 0x0E060A, 0x1A0E14,
     0x281420, 0xFF8A65, 0xFFAB40, 0xFF5252},
};

// Needs preset 2..4, which the switch in theme_preset ensures; any other number would index
// outside kDerived.
void build_derived(Theme* t, int32_t preset) {
    const DerivedPreset& p = kDerived[preset - 2];
    // Comes first because it writes the whole record; what the row does not hold, such as text and
    // success, stays as set here.
    theme_default_dark(t);
    set_name(t, p.name);
    t->bg = p.bg;
    t->panel = p.panel;
    t->surface = p.surface;
    t->titlebar = p.titlebar;
    t->accent = p.accent;
    t->menubar_bg = p.menubar_bg;
    t->dock_bg = p.dock_bg;
    t->terminal_bg = p.terminal_bg;
    t->editor_bg = p.editor_bg;
    t->editor_gutter = p.editor_gutter;
    t->editor_line_hl = p.editor_line_hl;
    if (p.terminal_prompt) t->terminal_prompt = p.terminal_prompt;
    if (p.warning) t->warning = p.warning;
    if (p.danger) t->danger = p.danger;
    t->preset = preset;
    // Must follow the row's colours, since it reads accent, bg and surface. For Ocean, surface
    // 0x142840 plus 30 per channel makes border 0x32465E.
    theme_auto_derive(t);
}

// Replaces all the colours of the dark default and keeps only its metrics. theme_auto_derive is
// not called, as it would overwrite the accent2, selection, border and text_dim chosen here.
void build_mono(Theme* t) {
    theme_default_dark(t);
    set_name(t, "Mono");
    t->bg = 0x0A0A0A;
    t->panel = 0x161616;
    t->surface = 0x1E1E1E;
    t->titlebar = 0x282828;
    t->accent = 0xBBBBBB;
    t->accent2 = 0xDDDDDD;
    t->text = 0xE0E0E0;
    t->text_dim = 0x808080;
    t->border = 0x404040;
    t->success = 0x80C080;
    t->warning = 0xC0C080;
    t->danger = 0xC08080;
    t->menubar_bg = 0x161616;
    t->menubar_text = 0xC0C0C0;
    t->dock_bg = 0x080808;
    t->terminal_bg = 0x040404;
    t->terminal_text = 0xB0B0B0;
    t->terminal_prompt = 0xC0C0C0;
    t->editor_bg = 0x040404;
    t->editor_gutter = 0x0A0A0A;
    t->editor_line_hl = 0x161616;
    t->selection = 0x404040;
    t->preset = 5;
}

// Indexed by preset number, so the order must match the switch in theme_preset.
constexpr const char* kPresetNames[THEME_PRESET_COUNT] = {"Dark", "Light", "Ocean", "Forest", "Sunset", "Mono"};

}  // namespace

// Writes every field, so t may be uninitialised; theme_load relies on this for its scratch record.
Theme* theme_default_dark(Theme* t) {
    set_name(t, "VantelOS Dark");
    t->bg = 0x111127;
    t->panel = 0x1A1A2E;
    t->surface = 0x1E1E33;
    t->titlebar = 0x2A2A44;
    t->accent = 0x4D80FF;
    t->accent2 = 0x6699FF;
    t->text = 0xE0E0F0;
    t->text_dim = 0x808098;
    t->border = 0x303050;
    t->success = 0x4DD96C;
    t->warning = 0xFFCC33;
    t->danger = 0xFF4D4D;
    t->menubar_bg = 0x1E1E33;
    t->menubar_text = 0xC0C0D0;
    t->dock_bg = 0x0E0E1A;
    t->terminal_bg = 0x050510;
    t->terminal_text = 0xC0C0D0;
    t->terminal_prompt = 0x50C878;
    t->editor_bg = 0x0E0E1A;
    t->editor_gutter = 0x181828;
    t->editor_line_hl = 0x1A1A33;
    t->selection = 0x335AB3;
    set_common_metrics(t);
    t->preset = 0;
    return t;
}

Theme* theme_default_light(Theme* t) {
    set_name(t, "VantelOS Light");
    t->bg = 0xE8E8F0;
    t->panel = 0xF0F0F5;
    t->surface = 0xF8F8FD;
    t->titlebar = 0xE8E8ED;
    t->accent = 0x4D80FF;
    t->accent2 = 0x3060CC;
    t->text = 0x303040;
    t->text_dim = 0x808090;
    t->border = 0xD0D0D8;
    t->success = 0x4DD96C;
    t->warning = 0xFFCC33;
    t->danger = 0xFF4D4D;
    t->menubar_bg = 0xF4F4F8;
    t->menubar_text = 0x404050;
    t->dock_bg = 0x0E0E1A;  // the dock and the Terminal stay dark in the light theme
    t->terminal_bg = 0x1A1A28;
    t->terminal_text = 0xC0C0D0;
    t->terminal_prompt = 0x50C878;
    t->editor_bg = 0xFDFDFF;
    t->editor_gutter = 0xF0F0F4;
    t->editor_line_hl = 0xF4F4FF;
    t->selection = 0xD0DDFF;
    set_common_metrics(t);
    // Has to come after set_common_metrics, which stores 6 here.
    t->shadow = 4;
    t->preset = 1;
    return t;
}

Theme* theme_preset(Theme* t, int32_t preset) {
    switch (static_cast<uint32_t>(preset)) {
        case 1: return theme_default_light(t);
        case 2:
        case 3:
        case 4: build_derived(t, preset); return t;
        case 5: build_mono(t); return t;
        // Negative numbers also land here, and the record then says preset 0, not the number asked
        // for.
        default: return theme_default_dark(t);
    }
}

const char* theme_preset_name(int32_t preset) {
    // As unsigned, a negative number becomes very large, so one comparison rejects both ends: -1
    // yields "Custom".
    uint32_t p = static_cast<uint32_t>(preset);
    return p < THEME_PRESET_COUNT ? kPresetNames[p] : "Custom";
}

void theme_set_accent(Theme* t, uint32_t rgb) {
    t->accent = rgb;
    t->preset = -1;
    t->accent2 = lighten(rgb, 40);
    // Differs from theme_auto_derive, which blends the accent with bg; calling that afterwards
    // replaces this selection.
    t->selection = darken(rgb, 80);
}

void theme_set_font_size(Theme* t, int32_t size) {
    if (size > 18) size = 18;
    if (size < 8) size = 8;
    t->size = size;
    t->size_title = size + 1;
    t->size_mono = size;
    // Never goes below 7: sizes 8 and 9 both give 7, while 11 gives 9, as in set_common_metrics.
    t->size_small = (size > 9 ? size : 9) - 2;
}

// None of the four results is an input to another, so their order is free and a second call
// changes nothing.
void theme_auto_derive(Theme* t) {
    t->accent2 = lighten(t->accent, 40);
    t->selection = shell::mix(t->accent, t->bg, 100);
    t->border = lighten(t->surface, 30);
    t->text_dim = shell::mix(t->text, t->bg, 128);
}

void theme_apply(CompState* state, const Theme* t) {
    int32_t dark = t->preset != 1 ? 1 : 0;
    // Skips the copy when the caller edited the active theme in place; the two dark flags below
    // are still refreshed.
    if (&state->theme != t) state->theme = *t;
    state->dark_mode = dark;
    state->general_toggles[0] = dark;
}
