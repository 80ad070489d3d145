// Window chrome: drop shadow, rounded body, gradient title bar, the three
// window buttons, the app badge and title, frame edges and resize grip.
#include <algorithm>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/lines.h"
#include "gfx/ui_text.h"
#include "shell/comp_draw.h"

namespace {

// Looked up by app_type: entry 0 belongs to type 0, entry 7 to type 7, so the order of kBadge is
// part of its meaning.
struct Badge {
    const char* letter;
    uint32_t color;
};
constexpr Badge kBadge[8] = {{"F", 0x3282F6}, {"T", 0x282A3A}, {"B", 0x1E8C9C}, {"E", 0x8E44AD},
                             {"M", 0x34C759}, {"W", 0xFFCC02}, {"S", 0x787880}, {"i", 0x5856D6}};

// Each channel is scaled on its own so that no bits run into the next one; 0xFF becomes 765 >> 2 =
// 191.
uint32_t three_quarters(uint32_t c) {
    const uint32_t r = (((c >> 16) & 0xFF) * 3) >> 2, g = (((c >> 8) & 0xFF) * 3) >> 2, b = ((c & 0xFF) * 3) >> 2;
    return (r << 16) | (g << 8) | b;
}

// Mixes channel by channel and rounds down. t must stay within 0 to 1, or a channel could outgrow
// its 8 bits and spill into its neighbour.
uint32_t lerp_rgb(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const float va = static_cast<float>((a >> sh) & 0xFF), vb = static_cast<float>((b >> sh) & 0xFF);
        out |= static_cast<uint32_t>(static_cast<int>(va * (1.0f - t) + vb * t)) << sh;
    }
    return out;
}

// An unfocused window's body: the rounded body darkened to 230/256 together
// with what shows through its corners. Darkening a solid fill is filling with
// the darkened colour, so only the four 8 x 8 corner squares are drawn and
// then darkened in place; the rest is one fill. (W and H are at least 20.)
void draw_dimmed_body(int X, int Y, int W, int H, uint32_t body) {
    constexpr int r = 8, k = 230;
    int ox = 0, oy = 0, ow = 0, oh = 0;
    const bool outer = fb_get_clip(&ox, &oy, &ow, &oh);
    const int sx[2] = {X, X + W - r}, sy[2] = {Y, Y + H - r};
    for (int cx : sx)
        for (int cy : sy) {
            // The corner square is cut to the caller's clip by hand, because the clip set below
            // would otherwise let this window paint outside the area the caller allowed.
            int x0 = cx, y0 = cy, x1 = cx + r, y1 = cy + r;
            if (outer) {
                x0 = std::max(x0, ox), y0 = std::max(y0, oy);
                x1 = std::min(x1, ox + ow), y1 = std::min(y1, oy + oh);
            }
            fb_set_clip(x0, y0, x1 - x0, y1 - y0);
            // The whole body is drawn for each corner, but the clip lets just this square through.
            // The scaling must follow it, so that body and background darken together.
            fb_rounded_rect(X, Y, W, H, r, body);
            fb_scale_rect(x0, y0, x1 - x0, y1 - y0, k);
        }
    // The caller's clip goes back before the plain fills, which have to obey it too.
    if (outer) fb_set_clip(ox, oy, ow, oh);
    else fb_clear_clip();
    // The same 230/256 applied to the solid colour, so the fills match the corners: a channel of
    // 255 gives 58650 >> 8 = 229.
    const uint32_t dim =
        (((body >> 16) & 0xFF) * k >> 8) << 16 | (((body >> 8) & 0xFF) * k >> 8) << 8 | ((body & 0xFF) * k >> 8);
    // A full-height middle column and two side strips between the corners cover the rest without
    // touching the darkened squares. At W = 20 the column is still 4 pixels wide.
    fb_fill_rect(X + r, Y, W - 2 * r, H, dim);
    fb_fill_rect(X, Y + r, r, H - 2 * r, dim);
    fb_fill_rect(X + W - r, Y + r, r, H - 2 * r, dim);
}

}  // namespace

// Paints back to front: shadow, body, title bar, buttons, badge and title, then edges and grip.
// Position and size come from the anim_ fields, cut to whole pixels, so a moving window is drawn
// where its animation has got to.
void draw_window(CompState* s, CompWindow* win) {
    // A window that is no longer visible is still drawn while minimize_state is 1.
    if (!win->visible && win->minimize_state != 1) return;
    const int X = static_cast<int>(win->anim_x), Y = static_cast<int>(win->anim_y);
    const int W = static_cast<int>(win->anim_w), H = static_cast<int>(win->anim_h);
    // The fixed insets below, and the corner squares of draw_dimmed_body, count on at least 20
    // pixels each way.
    if (W < 20 || H < 20) return;
    const Theme& t = s->theme;
    const bool focused = win->id == s->focused_id;
    const bool term = win->app_type == APP_TERMINAL;
    fb_soft_shadow(X, Y, W, H, focused ? 12 : 8, focused ? 40 : 20);

    uint32_t body;
    if (term) body = t.terminal_bg;
    else if (win->app_type == APP_WALLET || win->app_type == APP_ABOUT) body = t.panel;
    else body = focused ? t.surface : t.panel;
    if (focused) fb_rounded_rect(X, Y, W, H, 8, body);
    else draw_dimmed_body(X, Y, W, H, body);

    uint32_t base, end, sep;
    // With dark_mode at 0 a terminal gets its own dark title bar instead of the theme's; otherwise
    // it shares the theme colours with the other windows.
    if (term && s->dark_mode == 0) {
        base = focused ? 0x3A3C52 : 0x2E3042;
        end = focused ? 0x282A3A : 0x222434;
        sep = focused ? 0x1E1F2B : 0x191B27;
    } else {
        base = focused ? t.titlebar : t.panel;
        end = focused ? t.panel : t.bg;
        sep = three_quarters(end);
    }
    // The gradient then covers rows 14 to 27, all but the outermost columns. It starts at exactly
    // base, so it joins the plain upper half without a step.
    fb_rounded_rect(X, Y, W, 28, 6, base);
    for (int i = 0; i < 14; ++i)
        fb_fill_rect(X + 1, Y + 14 + i, W - 2, 1, lerp_rgb(base, end, static_cast<float>(i) / 14.0f));
    fb_fill_rect(X, Y + 28, W, 1, sep);

    if (!focused) {
        for (int k = 0; k < 3; ++k) fb_rounded_rect(X + 12 + 18 * k, Y + 8, 12, 12, 6, 0xCCCCD0);
    } else {
        const uint32_t A = term ? 0x6090FF : t.accent;
        // The top frame edge, drawn later, repaints row Y, so of these two rows it is Y + 1 that
        // keeps colour A.
        fb_fill_rect(X + 6, Y, W - 12, 2, A);
        const int glow[3] = {12, 8, 4};
        for (int r = 0; r < 3; ++r) fb_blend_rect(X + 8, Y + 2 + r, W - 16, 1, A, glow[r]);
        struct Btn {
            uint32_t ring, fill, glyph;
            const char* text;
            int gx;
        };
        const Btn btn[3] = {{0xE04040, 0xFF5F57, 0x800000, "x", 15},
                            {0xC09020, 0xFEBC2E, 0x805500, "-", 33},
                            {0x20A030, 0x28C840, 0x005500, "+", 50}};
        for (int k = 0; k < 3; ++k) {
            // The fill is inset by one pixel, which leaves the ring showing as a thin outline.
            fb_rounded_rect(X + 11 + 18 * k, Y + 7, 14, 14, 7, btn[k].ring);
            fb_rounded_rect(X + 12 + 18 * k, Y + 8, 12, 12, 6, btn[k].fill);
        }
        // The symbols appear on all three buttons together when the pointer is over the group. The
        // buttons span X + 11 to X + 60, so the test adds a margin of one or two pixels.
        if (s->mouse_x > X + 9 && s->mouse_x <= X + 62 && s->mouse_y > Y + 5 && s->mouse_y <= Y + 22)
            for (const Btn& b : btn) fb_draw_text(X + b.gx, Y + 8, b.text, 9, b.glyph);
    }

    const int n = static_cast<int>(std::strlen(win->title));
    // Centres the title by estimate, at 6 pixels a byte: with W = 400 and 10 bytes, tx is X + 162.
    // The lower limit of X + 72 keeps the badge clear of the buttons.
    int tx = X + W / 2 - 3 * n - 8;
    if (tx <= X + 71) tx = X + 72;
    // An app_type outside the table takes entry 0 rather than reading past the array.
    const Badge& badge = kBadge[win->app_type >= 0 && win->app_type < 8 ? win->app_type : 0];
    fb_rounded_rect(tx, Y + 6, 14, 14, 3, focused ? badge.color : 0xBBBBCC);
    draw_badge_letter(tx + 3, Y + 7, badge.letter, 0xFFFFFF);
    // A long title ends with an ellipsis before the window's right edge.
    char cut[sizeof win->title + 4];
    // The text starts 4 pixels after the 14-pixel badge and must end 10 pixels short of the
    // window's edge.
    const char* title = fb_text_fit(win->title, t.size_title, X + W - 10 - (tx + 18), cut, sizeof cut);
    fb_draw_text(tx + 18, Y + 8, title, t.size_title, focused ? t.text : t.text_dim);

    const uint32_t E = focused ? t.accent : t.border;
    fb_fill_rect(X, Y, W, 1, E);
    // A side edge is blended only if its column is on the screen; a window may hang over either
    // side.
    if (X >= 0 && X < s->screen_w) fb_blend_rect(X, Y + 1, 1, H - 2, E, 30);
    if (X + W > 0 && X + W <= s->screen_w) fb_blend_rect(X + W - 1, Y + 1, 1, H - 2, E, 30);
    fb_fill_rect(X, Y + H - 1, W, 1, t.border);

    const uint32_t grip = focused ? 0x999AAA : 0xBBBBCC;
    // Three parallel diagonals across the bottom right corner, each 4 pixels further out than the
    // last.
    for (int k = 4; k <= 12; k += 4) fb_line_thick(X + W - k, Y + H - 2, X + W - 2, Y + H - k, 1, grip);
}

// Drawing the letter twice, one pixel apart, thickens its strokes.
void draw_badge_letter(int x, int y, const char* letter, uint32_t rgb) {
    fb_draw_text(x, y, letter, 9, rgb);
    fb_draw_text(x + 1, y, letter, 9, rgb);
}
