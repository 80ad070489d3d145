// The controls: one call each draws at the cursor, tests the pointer, updates
// the caller's variable and moves the cursor. Variables change after drawing,
// so the frame of a click still shows the old state.
#include <cstdint>
#include <cstdio>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/ui.h"
#include "shell/ui_layout.h"
#include "shell/ui_math.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kFocusBlue = 0x4D80FF;
// The switch colours are fixed here; of the style, ui_toggle uses only the font size and text
// colour.
constexpr uint32_t kSwitchOff = 0xCCCCDD;
constexpr uint32_t kSwitchOn = 0x4DD96C;
constexpr uint32_t kBoxEmpty = 0xCCCCDD;
constexpr uint32_t kDarkText = 0x303040;

int32_t font(const UiStyle* s) { return static_cast<int32_t>(s->font_size); }
int32_t radius(const UiStyle* s) { return static_cast<int32_t>(s->radius); }

// Takes 64-bit edges so that a caller can widen a coordinate before adjusting it, as ui_slider
// does with y - 4.
bool hit(const UiCtx* c, int64_t left, int64_t top, int64_t w, int64_t h) {
    return ui::inside(left, top, w, h, c->mouse_x, c->mouse_y);
}

// Three quarters of each channel, rounded down: the pressed look.
uint32_t pressed_shade(uint32_t rgb) {
    uint32_t out = 0;
    // Multiplies before shifting so that only the final result is rounded: 0x4D80FF becomes
    // 0x3960BF.
    for (int shift = 16; shift >= 0; shift -= 8) out |= ((3 * ((rgb >> shift) & 0xFF)) >> 2) << shift;
    return out;
}

}  // namespace

// Buttons flow to the right: the call moves x but leaves y alone, and records its height so that
// ui_row can step below the tallest one.
int ui_button(UiCtx* c, const char* label, int w, int h, const UiStyle* style) {
    bool hovered = hit(c, c->x, c->y, w, h);
    bool pressed = hovered && c->clicked;
    // Runs every frame, hovered or not, because this step also fades the button back. The slot
    // comes from the position, so a button that moves picks up whatever value its new slot holds.
    float t = ui_ease(&anim_hover[ui_slot(c->x, c->y)], hovered ? 1.0f : 0.0f);
    uint32_t fill = color_lerp(style->accent, style->hover, t);
    if (pressed) fill = pressed_shade(fill);
    fb_rounded_rect(c->x, c->y, w, h, radius(style), fill);
    // Centres the label both ways; with h 28 and font size 11 the text starts (28 - 11) / 2 = 8
    // below the top. A label wider than the button starts left of its edge.
    fb_draw_text(ui::sat(c->x + (w - ui::text_w(label)) / 2), ui::sat(c->y + (int64_t{h} - font(style)) / 2), label,
                 font(style), kWhite);
    c->x = ui::add(c->x, ui::add(w, c->spacing));
    if (h > c->row_h) c->row_h = h;
    return pressed ? 1 : 0;
}

int ui_toggle(UiCtx* c, const char* label, int* value, const UiStyle* style) {
    fb_draw_text(c->x, ui::add(c->y, 4), label, font(style), style->text);
    // Right-aligns the 44-wide switch, two spacings short of the area's width measured from the
    // cursor: x 10, width 300 and spacing 6 give 10 + 300 - 44 - 12 = 254.
    int32_t sx = ui::sat(int64_t{c->x} + c->width - 44 - 2 * int64_t{c->spacing});
    // Keyed by the switch's own x, so a change of width also changes the slot.
    float t = ui_ease(&anim_state[ui_slot(sx, c->y)], *value ? 1.0f : 0.0f);
    fb_rounded_rect(sx, c->y, 44, 22, 11, color_lerp(kSwitchOff, kSwitchOn, t));
    float off = static_cast<float>(int64_t{sx} + 2);
    float on = static_cast<float>(int64_t{sx} + 24);
    // The 18-wide knob travels from sx + 2 to sx + 24, which leaves a margin of 2 at either end of
    // the 44; halfway it stands at sx + 13.
    fb_rounded_rect(ui::trunc_i32(off + (on - off) * t), ui::add(c->y, 2), 18, 18, 9, kWhite);
    int result = 0;
    if (c->clicked && hit(c, sx, c->y, 44, 22)) {  // the switch alone, not the label
        *value = *value == 0 ? 1 : 0;
        result = 1;
    }
    c->y = ui::add(c->y, ui::add(22, c->spacing));
    return result;
}

// Only draws: it neither tests the pointer nor changes text, so taking focus and editing are up to
// the caller.
void ui_input(UiCtx* c, const char* text, const int* len, int max_len, int w, int h, int focused) {
    (void)max_len;  // the caller's buffer capacity; editing belongs to the caller
    // Drawn before the white box, which then covers all but a ring one pixel wide.
    if (focused) fb_rounded_rect(ui::add(c->x, -1), ui::add(c->y, -1), ui::add(w, 2), ui::add(h, 2), 7, kFocusBlue);
    fb_rounded_rect(c->x, c->y, w, h, 6, kWhite);
    int32_t tx = ui::add(c->x, 8);
    int32_t ty = ui::sat(c->y + (int64_t{h} - 11) / 2);
    // The placeholder depends on *len, not on text, so the caller must keep the two in step.
    if (*len < 1) fb_draw_text(tx, ty, "...", 11, 0xB0B0C0);
    else fb_draw_text(tx, ty, text, 11, kDarkText);
    // The caret shows for frames 0..29 of each 60 and is hidden for the rest. It assumes 7 pixels
    // a character: after 5 characters it stands at x + 8 + 35.
    if (focused && c->frame % 60 < 30)
        fb_fill_rect(ui::sat(int64_t{c->x} + 8 + 7 * int64_t{*len}), ui::add(c->y, 4), 2, ui::add(h, -8), kFocusBlue);
    c->y = ui::add(c->y, ui::add(h, c->spacing));
}

void ui_progress(UiCtx* c, int w, int h, float fraction, uint32_t fill, uint32_t track) {
    int r = h / 2;
    fb_rounded_rect(c->x, c->y, w, h, r, track);
    // Not clamped: a fraction above 1 runs past the track.
    int32_t fw = ui::fill_span(c->x, ui::trunc_i32(static_cast<float>(w) * fraction));
    // A zero or negative fraction leaves the bare track.
    if (fw > 0) fb_rounded_rect(c->x, c->y, fw, h, r, fill);
    c->y = ui::add(c->y, ui::add(h, c->spacing));
}

// Reports the click but does not change the selection; the caller decides what becomes selected.
int ui_list_item(UiCtx* c, const char* label, int selected, int w, int h, const UiStyle* style) {
    bool hovered = hit(c, c->x, c->y, w, h);
    bool pressed = hovered && c->clicked;
    // Eased even while the item is selected, so the hover value is up to date once the selection
    // moves away.
    float t = ui_ease(&anim_hover[ui_slot(c->x, c->y)], hovered ? 1.0f : 0.0f);
    uint32_t label_rgb = style->text;
    if (selected) {
        fb_rounded_rect(c->x, c->y, w, h, 4, style->accent);
        label_rgb = kWhite;
    } else if (t > 0.01f) {
        // Blends from style->bg, so the highlight grows out of a background of that colour instead
        // of appearing at once.
        fb_rounded_rect(c->x, c->y, w, h, 4, color_lerp(style->bg, style->hover, t));
    }
    fb_draw_text(ui::add(c->x, 8), ui::sat(c->y + (int64_t{h} - font(style)) / 2), label, font(style), label_rgb);
    c->y = ui::add(c->y, h);  // items stack edge to edge
    return pressed ? 1 : 0;
}

// Returns 1 for a click on the tab already selected too, so the result means "clicked", not
// "changed".
int ui_tab_bar(UiCtx* c, const char* const* labels, int count, int* selected, int w) {
    fb_fill_rect(c->x, c->y, w, 28, 0xE8E8ED);
    int result = 0;
    // Keeps the division from failing on an empty bar; the strip and the line under it are drawn
    // all the same.
    if (count >= 1) {
        int tw = w / count;  // the remainder stays bare at the right
        for (int i = 0; i < count; ++i) {
            int32_t tx = ui::sat(c->x + int64_t{i} * tw);
            bool is_sel = *selected == i;
            fb_rounded_rect(ui::add(tx, 2), ui::add(c->y, 2), ui::add(tw, -4), 24, 6, is_sel ? 0xFDFDFF : 0xDDDDE5);
            fb_draw_text(ui::sat(tx + (tw - ui::text_w(labels[i])) / 2), ui::add(c->y, 8), labels[i], 10,
                         is_sel ? kDarkText : 0x808090);
            // Tested between tabs: a later tab on a shared edge wins.
            if (c->clicked && hit(c, tx, c->y, tw, 28)) {
                *selected = i;
                result = 1;
            }
        }
    }
    fb_fill_rect(c->x, ui::add(c->y, 28), w, 1, 0xD0D0D8);
    // 28 for the strip and 1 for the line, with no spacing, so content starts directly below.
    c->y = ui::add(c->y, 29);
    return result;
}

// Leaves the cursor where it is, whether or not it draws, so a badge takes no room in the layout.
void ui_badge(UiCtx* c, int count, uint32_t rgb) {
    if (count <= 0) return;
    fb_rounded_rect(c->x, c->y, 16, 14, 7, rgb);
    // Holds the longest positive int, ten digits, with its terminator.
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", count);
    // For one or two digits this lands behind the terminator that snprintf wrote and changes
    // nothing.
    digits[3] = '\0';  // room for three digits: 1000 shows as 100
    fb_draw_text(ui::add(c->x, 4), ui::add(c->y, 1), digits, 9, kWhite);
}

int ui_slider(UiCtx* c, int w, float* value, uint32_t fill, uint32_t track) {
    // Centres the 4-high track on the 14-high knob: 5 above, 5 below.
    int32_t ty = ui::add(c->y, 5);
    fb_rounded_rect(c->x, ty, w, 4, 2, track);
    int32_t fw = ui::fill_span(c->x, ui::trunc_i32(*value * static_cast<float>(w)));
    if (fw > 0) fb_rounded_rect(c->x, ty, fw, 4, 2, fill);
    int64_t knob = int64_t{c->x} + fw - 7;
    // The knob is centred on the end of the fill but held at the left edge near zero. At the right
    // it may overhang: a fill of 100 puts it at 93..107.
    const int32_t kx = ui::sat(knob > c->x ? knob : c->x);
    // Ringed in the fill colour: a bare white knob vanishes on a light page
    // and leaves a gap that splits the track in two.
    fb_rounded_rect(kx, c->y, 14, 14, 7, fill);
    fb_rounded_rect(ui::add(kx, 2), ui::add(c->y, 2), 10, 10, 5, kWhite);
    int result = 0;
    if (c->clicked && hit(c, c->x, int64_t{c->y} - 4, w, 22)) {  // 4 px of slack above and below
        float v = 0.0f;                                          // a zero-width slider has no fraction to take
        // With x 20 and w 200, a press at 70 gives 50 / 200 = 0.25. The clamp below keeps the
        // stored value in 0..1.
        if (w != 0) v = static_cast<float>(c->mouse_x - int64_t{c->x}) / static_cast<float>(w);
        *value = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        result = 1;
    }
    c->y = ui::add(c->y, ui::add(14, c->spacing));
    return result;
}

// No list opens: each click steps to the next item and wraps after the last. With four items, 3
// goes to 0, and a selection of -1 goes to 0 as well.
int ui_dropdown(UiCtx* c, const char* const* items, int count, int* selected, int w, const UiStyle* style) {
    int r = radius(style);
    fb_rounded_rect(c->x, c->y, w, 26, r, style->bg);
    fb_rounded_rect(c->x, c->y, w, 26, r, style->border);
    // Covers the border fill except for one pixel all round, which remains as the outline.
    fb_rounded_rect(ui::add(c->x, 1), ui::add(c->y, 1), ui::add(w, -2), 24, ui::add(r, -1), style->bg);
    int32_t ty = ui::add(c->y, 6);
    // An index outside the items leaves the box without text instead of reading past the array.
    if (*selected >= 0 && *selected < count)
        fb_draw_text(ui::add(c->x, 10), ty, items[*selected], font(style), style->text);
    fb_draw_text(ui::sat(int64_t{c->x} + w - 18), ty, "v", font(style), style->text);
    int result = 0;
    // Without items there is no next one: the click changes nothing.
    if (count > 0 && c->clicked && hit(c, c->x, c->y, w, 26)) {
        *selected = static_cast<int>((int64_t{*selected} + 1) % count);
        result = 1;
    }
    c->y = ui::add(c->y, ui::add(26, c->spacing));
    return result;
}

int ui_checkbox(UiCtx* c, const char* label, int* value, const UiStyle* style) {
    float t = ui_ease(&anim_state[ui_slot(c->x, c->y)], *value ? 1.0f : 0.0f);
    uint32_t box = t <= 0.0f ? kBoxEmpty : (t >= 1.0f ? style->accent : color_lerp(kBoxEmpty, style->accent, t));
    fb_rounded_rect(c->x, c->y, 16, 16, 3, box);
    // The tick appears on the third easing step after checking (0.15, 0.28, 0.39) and goes on the
    // eighth after unchecking.
    if (t > 0.3f) {
        // Each entry is x offset, y offset and height of a bar 2 wide; together they form the tick
        // inside the 16-pixel box.
        static constexpr int kTick[5][3] = {{3, 8, 4}, {5, 10, 2}, {7, 6, 6}, {9, 4, 6}, {11, 2, 6}};
        for (const auto& s : kTick) fb_fill_rect(ui::add(c->x, s[0]), ui::add(c->y, s[1]), 2, s[2], kWhite);
    }
    fb_draw_text(ui::add(c->x, 24), ui::add(c->y, 2), label, font(style), style->text);
    int result = 0;
    if (c->clicked && hit(c, c->x, c->y, c->width, 16)) {  // the box and the row to its right
        *value = *value == 0 ? 1 : 0;
        result = 1;
    }
    c->y = ui::add(c->y, ui::add(16, c->spacing));
    return result;
}

// Draws immediately, so call it after the controls it should cover. The box ends 4 pixels above y
// and has 6 pixels of padding on each side of the text.
void ui_tooltip(const char* text, int x, int y) {
    fb_rounded_rect(x, ui::add(y, -24), ui::sat(ui::text_w(text) + 12), 20, 4, kDarkText);
    fb_draw_text(ui::add(x, 6), ui::add(y, -20), text, 10, 0xF0F0F0);
}
