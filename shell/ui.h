// Immediate-mode widget toolkit: every frame the caller describes its controls
// again, in drawing order, one call each. Each call draws at the layout cursor,
// tests the pointer, updates the caller's variable when clicked and moves the
// cursor. Nothing is kept between frames but the eased animation values.
#pragma once
#include <cstdint>

struct UiCtx {
    int32_t x, y;     // cursor: top-left corner of the next control
    int32_t row_h;    // tallest button of the current row
    int32_t spacing;  // gap between controls (6)
    int32_t origin_x, origin_y;
    int32_t width, height;     // the area
    int32_t mouse_x, mouse_y;  // input, filled by the caller
    int32_t clicked;           // non-zero only in the frame of the press
    int32_t frame;             // frame counter; drives the caret blink
    int32_t screen_w, screen_h;
};
static_assert(sizeof(UiCtx) == 14 * sizeof(int32_t), "fourteen int32 fields");

struct UiStyle {
    uint32_t bg, text, accent, hover, border;
    uint32_t radius, font_size;
};
static_assert(sizeof(UiStyle) == 7 * sizeof(uint32_t), "seven 32-bit words");

// Layout.
void ui_begin(UiCtx* c, int x, int y, int w, int h);
void ui_pad(UiCtx* c, int dx, int dy);
void ui_row(UiCtx* c, int h);
void ui_col(UiCtx* c, int w);
void ui_spacing(UiCtx* c, int dy);
void ui_separator(UiCtx* c, int w, uint32_t rgb);
void ui_label(UiCtx* c, const char* text, int size, uint32_t rgb);
void ui_card(UiCtx* c, int w, int h, uint32_t rgb, int radius);

// Controls. Those returning int give 1 when clicked in this frame.
int ui_button(UiCtx* c, const char* label, int w, int h, const UiStyle* style);
int ui_toggle(UiCtx* c, const char* label, int* value, const UiStyle* style);
void ui_input(UiCtx* c, const char* text, const int* len, int max_len, int w, int h, int focused);
void ui_progress(UiCtx* c, int w, int h, float fraction, uint32_t fill, uint32_t track);
int ui_list_item(UiCtx* c, const char* label, int selected, int w, int h, const UiStyle* style);
int ui_tab_bar(UiCtx* c, const char* const* labels, int count, int* selected, int w);
void ui_badge(UiCtx* c, int count, uint32_t rgb);
int ui_slider(UiCtx* c, int w, float* value, uint32_t fill, uint32_t track);
int ui_dropdown(UiCtx* c, const char* const* items, int count, int* selected, int w, const UiStyle* style);
int ui_checkbox(UiCtx* c, const char* label, int* value, const UiStyle* style);
void ui_tooltip(const char* text, int x, int y);
