// Layout cursor, the eased animation tables and the colour blend.
#include "shell/ui_layout.h"

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/ui.h"
#include "shell/ui_math.h"

// Static storage starts at zero, so a control in an unused slot eases up from 0 even if it is
// already on when first drawn.
float anim_hover[UI_ANIM_SLOTS];
float anim_state[UI_ANIM_SLOTS];
int32_t ui_easing;

int ui_slot(int x, int y) {
    uint32_t hx = static_cast<uint32_t>(x) * 0x9E3779B1u;
    uint32_t hy = static_cast<uint32_t>(y) * 40503u;
    // The mask needs UI_ANIM_SLOTS to be a power of two. Positions that share a slot share one
    // animation value.
    return static_cast<int>((hx ^ hy) & (UI_ANIM_SLOTS - 1));
}

// Each call closes 15% of the gap, so speed depends on calls, not time: 0 to 1 snaps on the 34th.
float ui_ease(float* v, float target) {
    float d = target - *v;
    // The snap makes the ends exact, which color_lerp needs to return its end colours.
    *v = (d > -0.005f && d < 0.005f) ? target : *v + 0.15f * d;
    if (*v != target) ui_easing = 1;
    return *v;
}

uint32_t color_lerp(uint32_t a, uint32_t b, float t) {
    if (!(t > 0.0f)) return a;  // NaN included
    if (t >= 1.0f) return b;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF);
        int cb = static_cast<int>((b >> shift) & 0xFF);
        // The signed difference truncates toward a: from 204 to 77 at 0.5 gives 204 - 63 = 141.
        int ch = ca + static_cast<int>(static_cast<float>(cb - ca) * t);
        out |= static_cast<uint32_t>(ch & 0xFF) << shift;
    }
    return out;
}

// Leaves the input fields alone; the caller fills those.
void ui_begin(UiCtx* c, int x, int y, int w, int h) {
    c->x = x;
    c->y = y;
    c->row_h = 0;
    c->spacing = 6;
    c->origin_x = x;
    c->origin_y = y;
    c->width = w;
    c->height = h;
}

void ui_pad(UiCtx* c, int dx, int dy) {
    c->x = ui::add(c->x, dx);
    c->y = ui::add(c->y, dy);
}

void ui_row(UiCtx* c, int h) {
    // Uses the previous row's height, so it must run before row_h is replaced.
    c->y = ui::add(c->y, ui::add(c->spacing, c->row_h));
    c->x = ui::add(c->origin_x, c->spacing);
    c->row_h = h;
}

void ui_col(UiCtx* c, int w) { c->x = ui::add(c->x, ui::add(w, c->spacing)); }

void ui_spacing(UiCtx* c, int dy) { c->y = ui::add(c->y, dy); }

void ui_separator(UiCtx* c, int w, uint32_t rgb) {
    fb_fill_rect(c->x, c->y, w, 1, rgb);
    c->y = ui::add(c->y, c->spacing);
}

void ui_label(UiCtx* c, const char* text, int size, uint32_t rgb) {
    fb_draw_text(c->x, c->y, text, size, rgb);
    c->y = ui::add(c->y, ui::add(size, 4));
}

// Moves the cursor inside the card, not past it.
void ui_card(UiCtx* c, int w, int h, uint32_t rgb, int radius) {
    fb_rounded_rect(c->x, c->y, w, h, radius, rgb);
    c->x = ui::add(c->x, c->spacing);
    c->y = ui::add(c->y, c->spacing);
}
