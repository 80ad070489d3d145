// The dock: a glass bar with one icon per entry; icons magnify near the
// pointer, bounce after a launch, and show a tooltip, a reflection, a running
// indicator and a badge with the number of open windows.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "shell/comp_draw.h"

namespace {

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Glyph parts are given as offsets from the icon's centre, so a glyph moves with its icon.
void rect_at(int cx, int cy, int dx, int dy, int w, int h, uint32_t c) { fb_fill_rect(cx + dx, cy + dy, w, h, c); }
void rrect_at(int cx, int cy, int dx, int dy, int w, int h, int r, uint32_t c) {
    fb_rounded_rect(cx + dx, cy + dy, w, h, r, c);
}
// Blends each pixel once, so the opacity is even across the disc. The rim counts as inside: radius
// r spans 2r + 1 pixels, and r = 0 is a single one.
void disc(int cx, int cy, int r, uint32_t c, int a) {
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            if (i * i + j * j <= r * r) fb_blend_pixel(cx + i, cy + j, c, a);
}

// g is the glyph's scale, 10 for an icon at rest and 13 at full magnification. Offsets are tenths
// of g; multiplying before dividing keeps them from collapsing to zero. IX is the left edge of the
// unmagnified slot.
void draw_glyph(int type, int CX, int CY, int g, int IX) {
    switch (type) {
        case 0:
            rrect_at(CX, CY, -g, -7 * g / 10, 9 * g / 10, 14 * g / 10, 2, 0x4A90D9);
            rrect_at(CX, CY, 0, -7 * g / 10, 9 * g / 10, 14 * g / 10, 2, 0x2B6FBB);
            rect_at(CX, CY, -g / 2, -3 * g / 10, 3 * g / 10, 4 * g / 10, 0xFFFFFF);
            rect_at(CX, CY, g / 5, -3 * g / 10, 3 * g / 10, 4 * g / 10, 0xFFFFFF);
            rect_at(CX, CY, -4 * g / 10, -g / 10, g / 5, g / 5, 0x202030);
            rect_at(CX, CY, 3 * g / 10, -g / 10, g / 5, g / 5, 0x202030);
            rect_at(CX, CY, -4 * g / 10, 3 * g / 10, 8 * g / 10, g / 10 + 1, 0xFFFFFF);
            break;
        case 1:
            // Two strokes start at the left, one above and one below, and step towards each other
            // until they meet, which forms a ">".
            if (4 * g >= 10)
                for (int j = 0; j < 4 * g / 10; ++j) {
                    rect_at(CX, CY, -g / 2 + j, -4 * g / 10 + j, g / 5, g / 10 + 1, 0x50FF78);
                    rect_at(CX, CY, -g / 2 + j, g / 10 - j, g / 5, g / 10 + 1, 0x50FF78);
                }
            rect_at(CX, CY, g / 10, g / 5, g / 2, g / 5, 0x50FF78);
            break;
        case 2: {
            disc(CX, CY, 7 * g / 10, 0xFFFFFF, 60);
            const int a = 3 * g / 10;
            // The two strokes start at opposite corners and run just past the centre. With g = 10
            // red covers offsets -3 to 1 and white 3 to -1, so white lies on top where they cross.
            for (int k = 0; k < g / 2; ++k) {
                fb_blend_pixel(CX - a + k, CY - a + k, 0xFF4444, 220);
                fb_blend_pixel(CX + a - k, CY + a - k, 0xFFFFFF, 200);
            }
            // Placed from IX and with a fixed size, so this dot does not grow with the icon;
            // columns 21 to 23 are centred on CX.
            fb_rounded_rect(IX + 21, CY - 1, 3, 3, 1, 0xFFFFFF);
            break;
        }
        case 3:
            rect_at(CX, CY, -g / 2, -g / 2, 3 * g / 10, g / 5, 0xC792EA);
            rect_at(CX, CY, -g / 10, -g / 2, g / 2, g / 5, 0xFFCB6B);
            rect_at(CX, CY, -g / 2, -g / 10, 6 * g / 10, g / 5, 0x82AAFF);
            rect_at(CX, CY, g / 5, -g / 10, 3 * g / 10, g / 5, 0xF07178);
            rect_at(CX, CY, -g / 2, 3 * g / 10, 4 * g / 10, g / 5, 0xC3E88D);
            break;
        case 4:
            rrect_at(CX, CY, -6 * g / 10, -g / 2, 12 * g / 10, 8 * g / 10, 3 * g / 10, 0xFFFFFF);
            if (3 * g >= 10)
                for (int j = 0; j < 3 * g / 10; ++j)
                    for (int c = -g / 5; c <= -j - 1; ++c) fb_blend_pixel(CX + c, CY + 3 * g / 10 + j, 0xFFFFFF, 230);
            for (int dx : {-3 * g / 10, -g / 10, g / 10}) rrect_at(CX, CY, dx, -g / 10, g / 5, g / 5, g / 10, 0x34C759);
            break;
        case 5:
            rrect_at(CX, CY, -6 * g / 10, -4 * g / 10, 12 * g / 10, 8 * g / 10, g / 5, 0xE8C520);
            rrect_at(CX, CY, -4 * g / 10, -g / 5, 4 * g / 10, 3 * g / 10, 1, 0xD4AA00);
            rect_at(CX, CY, -4 * g / 10, g / 5, 8 * g / 10, g / 10 + 1, 0xC09000);
            break;
        case 6:
            for (int k = 0; k < 8; ++k) {
                // Eight teeth, 45 degrees apart, on a circle of radius g / 2. The disc and hub
                // come afterwards, to cover the teeth's inner ends.
                const float a = static_cast<float>(k) * 3.14159f / 4.0f;
                rrect_at(CX, CY, static_cast<int>(std::cos(a) * static_cast<float>(g / 2)) - g / 10,
                         static_cast<int>(std::sin(a) * static_cast<float>(g / 2)) - g / 10, g / 5 + 1, g / 5 + 1, 1,
                         0xFFFFFF);
            }
            disc(CX, CY, 3 * g / 10, 0xE0E0E0, 220);
            rrect_at(CX, CY, -g / 10, -g / 10, g / 5 + 1, g / 5 + 1, g / 10, 0x787880);
            break;
        case 7:
            disc(CX, CY, 6 * g / 10, 0xFFFFFF, 180);
            rrect_at(CX, CY, -g / 10, -4 * g / 10, g / 5 + 1, g / 5 + 1, g / 10, 0x5856D6);
            rect_at(CX, CY, -g / 10, -g / 10, g / 5 + 1, g / 2, 0x5856D6);
            break;
        default: break;
    }
}

// Both ends are inclusive and are cut to the screen's width: x0 = -5 and x1 = 20 give 21 pixels
// from column 0. The row itself is not checked here.
void blend_row(int y, int x0, int x1, uint32_t c, int a, int SW) {
    const int from = x0 < 0 ? 0 : x0, to = x1 < SW - 1 ? x1 : SW - 1;
    fb_blend_rect(from, y, to - from + 1, 1, c, a);
}

}  // namespace

// Draws the bar, then each icon with its extras. It also changes state: every call moves the
// bounce of each launching icon on by one step, so a bounce lasts a number of drawn frames, not a
// set time.
void draw_dock(CompState* s) {
    const int SW = s->screen_w, SH = s->screen_h, n = s->dock_count;
    // Each entry takes 56 pixels, with 10 spare at either end: five entries make 300, which starts
    // at column 490 on a screen 1280 wide.
    const int DW = 56 * n + 20, DX = (SW - DW) / 2;
    fb_soft_shadow(DX, SH - 60, DW, 52, 10, 30);
    // Blur and darkening work on what is already on the screen, so they must come before the bar's
    // own body.
    fb_area_blur(DX, SH - 60, DW, 52, 2);
    fb_darken_area(DX, SH - 60, DW, 52, 60);
    fb_rounded_rect(DX, SH - 60, DW, 52, 14, s->theme.dock_bg);
    // A sheen that fades downwards, from an opacity of 11 in the first row to 0 in the last.
    for (int k = 1; k <= 50; ++k)
        blend_row(SH - 60 + k, DX + 4, DX + DW - 5, 0xFFFFFF, static_cast<int>((1.0f - k / 51.0f) * 12), SW);
    // Inset by the corner radius so that it stays on the straight part of the edge. The test is
    // what keeps its left end from passing its right, as it would in an empty dock.
    if (56 * n > 8) blend_row(SH - 60, DX + 14, DX + DW - 15, 0xFFFFFF, 25, SW);
    const int mx = s->mouse_x, my = s->mouse_y;
    // Reaches 10 pixels above the bar, so icons that have risen stay magnified under the pointer.
    const bool dock_hover = my >= SH - 70 && my <= SH - 8 && mx >= DX && mx <= DX + DW;

    for (int i = 0; i < n; ++i) {
        DockItem& d = s->dock[i];
        const int IX = DX + 10 + 56 * i, CX = IX + 22;
        // Tested against the resting slot, not the magnified icon. Slots are 44 wide and 56 apart,
        // so no two can be hovered at once.
        const bool hovered = mx >= IX && mx <= IX + 44 && my > SH - 55;
        float S = 1.0f;
        int lift = 0;
        const int dist = mx > CX ? mx - CX : CX - mx;
        if (dock_hover && dist < 120) {
            // A smooth falloff over 120 pixels: at distance 0 the scale is 1.35 and the lift 14,
            // at 60 they are 1.175 and 7, and at 120 both effects reach nothing.
            const float sv = 1.0f - static_cast<float>(dist) / 120.0f;
            const float m = sv * sv * (3.0f - 2.0f * sv);
            S = 1.0f + 0.35f * m;
            lift = static_cast<int>(14.0f * m);
        }
        const int W = static_cast<int>(44.0f * S), h = static_cast<int>(38.0f * S);
        const int X0 = CX - W / 2;
        // Adding 38 - h moves the top up by as much as the icon has grown, so its bottom stays at
        // SH - 16 - lift.
        int T = SH - 54 - lift + (38 - h);
        const bool tooltip = hovered && dock_hover && my <= SH - 16;
        int rise = lift;
        if (d.bounce > 0) {
            // p expects a counter that starts at 20 or less. The height climbs to 6 pixels
            // halfway, at a count of 10, and falls back to 0. It replaces the pointer's lift,
            // while the magnification stays.
            const float p = static_cast<float>(20 - d.bounce) / 20.0f, q = 1.0f - p;
            const float tri = p < 0.5f ? 2 * p : 2 * q;
            const int b = static_cast<int>(12.0f * q * tri);
            --d.bounce;
            T = SH - 54 - b + (38 - h);
            rise = b;
        }
        if (tooltip) {
            // Width is estimated at 7 pixels a byte plus 8 of padding on each side. Using rise
            // keeps the label above the icon as it lifts or bounces.
            const int tw = 7 * static_cast<int>(std::strlen(d.name)) + 16;
            const int tx = CX - tw / 2, ty = SH - 92 - rise;
            fb_rounded_rect(tx + 2, ty + 2, tw, 22, 8, 0x0A0A18);
            fb_rounded_rect(tx, ty, tw, 22, 8, 0x2A2A50);
            fb_draw_text(tx + 8, ty + 5, d.name, 10, 0xF0F0FF);
            for (int r = 0; r <= 4; ++r)
                for (int c = IX + 22 - r; c <= IX + 22 + r; ++c) {
                    // The pixel is addressed by one index built from row and column, so a column
                    // beyond the edge would land in a neighbouring row; hence the bounds test.
                    const int yy = ty + 22 + r;
                    if (c >= 0 && c < SW && yy >= 0 && yy < SH) fb_set_pixel(yy * SW + c, 0x2A2A50);
                }
        }
        const int Rc = (d.color >> 16) & 0xFF, Gc = (d.color >> 8) & 0xFF, Bc = d.color & 0xFF;
        const int c = static_cast<int>(S * 8.0f);
        for (int u = 0; u < h; ++u) {
            // Rounds the corners by shortening rows, with a squared falloff: for c = 8 the inset
            // is 8 in row 0, 6 in row 1 and 2 in row 4.
            int inset = 0;
            if (c > 0 && u < c) {
                const float f = 1.0f - static_cast<float>(u) / static_cast<float>(c);
                inset = static_cast<int>(static_cast<float>(c) * f * f);
            } else if (c > 0 && u > h - c) {
                const float f = static_cast<float>(u - (h - c)) / static_cast<float>(c);
                inset = static_cast<int>(static_cast<float>(c) * f * f);
            }
            const float t = static_cast<float>(u) / static_cast<float>(h);
            // Lighter than the icon's colour at the top, darker at the bottom: a red of 128 runs
            // from 148 down to 99 when h is 38. Clamping must come before the shifts, or an
            // overflowing or negative channel would damage the others.
            const uint32_t col =
                static_cast<uint32_t>(clamp255(static_cast<int>((1 - t) * 20) + Rc - static_cast<int>(t * 30))) << 16 |
                static_cast<uint32_t>(clamp255(static_cast<int>((1 - t) * 15) + Gc - static_cast<int>(t * 25))) << 8 |
                static_cast<uint32_t>(clamp255(static_cast<int>((1 - t) * 25) + Bc - static_cast<int>(t * 20)));
            if (inset < W - inset) blend_row(T + u, X0 + inset, X0 + W - inset - 1, col, 255, SW);
        }
        if (h > 2 && W > 6)
            for (int j = 0; j < h / 3; ++j) {
                const float f = 1.0f - static_cast<float>(j) / static_cast<float>(h / 3);
                blend_row(T + 1 + j, X0 + 3, X0 + W - 4, 0xFFFFFF, static_cast<int>(30.0f * f * f), SW);
            }
        if (tooltip)
            for (int r = T; r < T + h; ++r) blend_row(r, X0, X0 + W - 1, 0xFFFFFF, 20, SW);
        // An app_type without a glyph still gets its coloured icon, running mark and badge.
        if (d.app_type >= 0 && d.app_type <= 7) draw_glyph(d.app_type, CX, T + h / 2, static_cast<int>(S * 10.0f), IX);
        if (W > 8)
            for (int j = 0; j <= 5; ++j) blend_row(T + h + 2 + j, X0 + 4, X0 + W - 5, d.color, 10 - 2 * j, SW);
        // Tied to the slot and the screen's bottom, so the mark stays put while the icon grows or
        // bounces.
        if (d.running) fb_rounded_rect(IX + 18, SH - 12, 8, 3, 1, 0xFFFFFF);
        int count = 0;
        // Counted afresh on every draw, so there is no total to keep in step. Hidden windows do
        // not count, and a single window shows no badge.
        for (int k = 0; k < s->window_count; ++k)
            if (s->windows[k].visible && s->windows[k].app_type == d.app_type) ++count;
        if (count > 1) {
            char buf[4];
            // The remainder holds the number to two digits, which fit buf with its terminator.
            std::snprintf(buf, sizeof buf, "%d", count % 100);
            fb_rounded_rect(X0 + W - 12, T - 4, 16, 14, 7, 0xFF3B30);
            fb_draw_text(X0 + W - 8, T - 3, buf, 9, 0xFFFFFF);
        }
        if (i == 4)
            for (int k = 0; k <= 31; ++k) {
                // The divider after the fifth entry fades at both ends: opacity climbs from 0 to
                // 21 over rows 0 to 7, holds 24 up to row 24, then drops from 21 to 3.
                const int a = k <= 7 ? 3 * k : (k <= 24 ? 24 : 96 - 3 * k);
                fb_blend_pixel(IX + 52, SH - 50 + k, 0xAAAADD, a);
            }
    }
}
