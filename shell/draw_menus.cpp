// The menu-bar drop-down, the context menu (both immediate-mode lists that
// act on the click of the frame), the pointer sprite with its click ring and
// the context pointer whose shape tells what a click would do.
#include <cmath>
#include <initializer_list>

#include "gfx/draw.h"
#include "shell/comp_draw.h"
#include "shell/comp_menus.h"
#include "shell/ui.h"

namespace {

// Gives both menus the same look from the current theme. Fields not set here stay zero.
UiStyle menu_style(const Theme& t) {
    UiStyle st{};
    st.bg = t.surface;
    st.text = t.text;
    st.accent = t.accent;
    st.hover = t.selection;
    st.border = t.border;
    st.radius = 4;
    st.font_size = 11;
    return st;
}

// Copies this frame's pointer, click and screen size into the context. Both menus call it before
// their first row, since the rows take their hover and click state from the context.
void fill_input(UiCtx& ctx, const CompState* s) {
    ctx.mouse_x = s->mouse_x;
    ctx.mouse_y = s->mouse_y;
    ctx.clicked = s->mouse_clicked;
    ctx.frame = s->frame;
    ctx.screen_w = s->screen_w;
    ctx.screen_h = s->screen_h;
}

// B is black, W is white and a dot is transparent. The tip sits at row 0, column 0, which is the
// mouse position. The drawing loops rely on exactly 19 rows of 12 characters, so a change of shape
// must keep those sizes or change the loops too.
constexpr const char* kCursor[19] = {
    "B...........", "BB..........", "BWB.........", "BWWB........", "BWWWB.......", "BWWWWB......", "BWWWWWB.....",
    "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..", "BWWWWWWWWWB.", "BWWWWWWBBBB.", "BWWWBWWB....", "BWWB.BWWB...",
    "BWB..BWWB...", "BB....BWWB..", "B.....BWWB..", ".......BWB..", ".......BB...",
};

}  // namespace

void draw_menu_dropdown(CompState* s) {
    // Each row takes 22 pixels and a gap of 2, plus 8 for the padding: three items give a height
    // of 80.
    const int MX = static_cast<int>(s->menu_x), MH = 24 * s->menu_item_count + 8;
    // The order matters: the blur and the darkening work on what is already on the screen, and the
    // panel must come after them or it would be blurred and darkened itself.
    fb_soft_shadow(MX, 29, 180, MH, 8, 30);
    fb_area_blur(MX, 29, 180, MH, 1);
    fb_darken_area(MX, 29, 180, MH, 20);
    fb_rounded_rect(MX, 29, 180, MH, 6, 0xF8F8FC);
    UiCtx ctx{};
    ui_begin(&ctx, MX + 4, 33, 172, MH);
    fill_input(ctx, s);
    const UiStyle st = menu_style(s->theme);
    // COMP_MENU_ROWS bounds the reads from menu_items whatever the count says.
    for (int i = 0; i < s->menu_item_count && i < COMP_MENU_ROWS; ++i) {
        // 0xE2 begins the UTF-8 form of characters U+2000 to U+2FFF, among them the box-drawing
        // dashes, so a label that starts with one becomes a separator. The cast is needed because
        // a signed char would hold a negative value and never match.
        if (static_cast<unsigned char>(s->menu_items[i][0]) == 0xE2) {
            ui_separator(&ctx, 164, 0xD0D0D8);
            continue;
        }
        // Clearing menu_open does not leave the loop; the remaining rows are still drawn in this
        // frame.
        if (ui_list_item(&ctx, s->menu_items[i], 0, 172, 22, &st)) s->menu_open = 0;
        ctx.y += 2;
    }
}

void draw_pointer_sprite(CompState* s) {
    const int PX = s->mouse_x, PY = s->mouse_y;
    // The shadow is a whole pass of its own, one pixel right and down. Merged with the next loop,
    // it would darken sprite pixels already set.
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 12; ++c)
            if (kCursor[r][c] != '.') fb_blend_pixel(PX + 1 + c, PY + 1 + r, 0, 50);
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 12; ++c) {
            const char cell = kCursor[r][c];
            const int x = PX + c, y = PY + r;
            // fb_set_pixel takes a plain index, so the bounds are checked here. An x past the
            // right edge would otherwise land on the next row.
            if (cell == '.' || x < 0 || y < 0 || x >= s->screen_w || y >= s->screen_h) continue;
            fb_set_pixel(y * s->screen_w + x, cell == 'B' ? 0x000000 : 0xFFFFFF);
        }
    if (s->mouse_clicked)
        for (int k = 0; k < 16; ++k) {
            const float a = static_cast<float>(k) * 3.14159f * 0.125f;
            fb_blend_pixel(PX + static_cast<int>(6 * std::cos(a)), PY + static_cast<int>(6 * std::sin(a)),
                           s->theme.accent, 120);
        }
}

void draw_context_menu(CompState* s) {
    // The same row arithmetic as in the drop-down: six items give 24 * 6 + 8 = 152.
    const int CH = 24 * s->ctx_item_count + 8;
    fb_soft_shadow(s->ctx_x, s->ctx_y, 160, CH, 8, 35);
    fb_area_blur(s->ctx_x, s->ctx_y, 160, CH, 1);
    fb_darken_area(s->ctx_x, s->ctx_y, 160, CH, 30);
    fb_rounded_rect(s->ctx_x, s->ctx_y, 160, CH, 8, 0xFAFAFE);
    UiCtx ctx{};
    ui_begin(&ctx, s->ctx_x + 4, s->ctx_y + 4, 152, CH);
    fill_input(ctx, s);
    const UiStyle st = menu_style(s->theme);
    for (int i = 0; i < s->ctx_item_count && i < COMP_MENU_ROWS; ++i) {
        if (ui_list_item(&ctx, s->ctx_items[i], 0, 152, 22, &st)) {
            if (s->ctx_kind == 1) {
                // A Finder window's menu acts on that window.
                comp_run_ctx_row(s, i);
            } else {
                // The action goes by row number, not by label, so the order of ctx_items has to
                // agree with these cases. Other rows just close the menu.
                switch (i) {
                    case 0: comp_create_window(s, "Finder", 120, 80, 580, 420, APP_FINDER); break;
                    case 1: comp_create_window(s, "Terminal", 200, 100, 600, 380, APP_TERMINAL); break;
                    case 2: comp_create_window(s, "Editor", 150, 90, 560, 420, APP_EDITOR); break;
                    case 5: comp_create_window(s, "About VantelOS", 200, 150, 400, 300, APP_ABOUT); break;
                    default: break;
                }
            }
            // Runs for both kinds of menu, after the action has been carried out.
            s->ctx_open = 0;
        }
        ctx.y += 2;
    }
}

// Returns 0 for the arrow, 1 for the hand, 2 for the text beam and 3 for the resize shape. It only
// reads the state and has no side effects of its own; draw_context_pointer turns the number into
// pixels.
int comp_pointer_shape(const CompState* s) {
    const int PX = s->mouse_x, PY = s->mouse_y;
    bool resize = false, text = false, link = false;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        // The resize zone is the lower right 16 pixels of any visible window, focused or not. For
        // a window at 100, 100 of size 400 by 300 it spans x 484 to 500 and y 384 to 400.
        if (w.visible && PX >= w.x + w.w - 16 && PX <= w.x + w.w && PY >= w.y + w.h - 16 && PY <= w.y + w.h)
            resize = true;
    }
    // A negative index means there is no focused window, and must be ruled out before windows is
    // indexed.
    const int fi = comp_focused_index(s);
    if (fi >= 0) {
        const CompWindow& w = s->windows[fi];
        if ((w.app_type == APP_TERMINAL || w.app_type == APP_EDITOR) && PX > w.x + 40 && PX < w.x + w.w &&
            PY > w.y + 28 && PY < w.y + w.h)
            text = true;
        if (w.app_type == APP_BROWSER && PY > w.y + 88 && PX > w.x && PX < w.x + w.w) link = true;
    }
    // The dock is centred and its width follows the item count: 8 items make 468 pixels, which on
    // a 1280-pixel screen start at x = 406.
    const int DW = 56 * s->dock_count + 20, DX = (s->screen_w - DW) / 2;
    const bool dock = PY >= s->screen_h - 60 && PY < s->screen_h - 7 && PX >= DX && PX <= DX + DW;
    // Several flags can be set at once, so the order of these tests is the priority: resize beats
    // text, and text beats the hand.
    if (resize) return 3;
    if (text) return 2;
    if (dock || link) return 1;
    return 0;
}

void draw_context_pointer(CompState* s) {
    const int PX = s->mouse_x, PY = s->mouse_y;
    const uint32_t K = 0x000000, Wt = 0xFFFFFF;
    switch (comp_pointer_shape(s)) {
        case 0:
            for (int r = 0; r <= 15; ++r) {
                // The slanted edge moves out by 10/16 of a pixel per row: 1 at row 3, 9 at row 15.
                // White fill starts once there is room between the two edges, at row 4.
                const int e = (10 * r) >> 4;
                fb_blend_pixel(PX, PY + r, K, 240);
                if (r >= 3) fb_blend_pixel(PX + e, PY + r, K, 240);
                if (e > 1)
                    for (int c = PX + 1; c <= PX + e - 1; ++c) fb_blend_pixel(c, PY + r, Wt, 230);
            }
            for (int c = PX; c <= PX + 10; ++c) fb_blend_pixel(c, PY + 16, K, 240);
            break;
        case 1:
            // The finger is ten rows tall; the wider palm below it closes with a black line at row
            // 16.
            for (int r = PY; r <= PY + 9; ++r) {
                fb_blend_pixel(PX + 1, r, K, 240);
                fb_blend_pixel(PX + 5, r, Wt, 220);
                for (int c = PX + 2; c <= PX + 4; ++c) fb_blend_pixel(c, r, Wt, 230);
                fb_blend_pixel(PX + 6, r, K, 200);
            }
            for (int c = PX - 2; c <= PX + 8; ++c) fb_blend_pixel(c, PY + 10, K, 240);
            for (int r = PY + 11; r <= PY + 15; ++r) {
                fb_blend_pixel(PX - 2, r, K, 240);
                fb_blend_pixel(PX + 8, r, K, 240);
                for (int c = PX - 1; c <= PX + 7; ++c) fb_blend_pixel(c, r, Wt, 220);
            }
            for (int c = PX - 2; c <= PX + 8; ++c) fb_blend_pixel(c, PY + 16, K, 240);
            break;
        case 2:
            for (int r = PY; r <= PY + 15; ++r) fb_blend_pixel(PX, r, K, 230);
            // The two short bars at the ends of the stem fade outward from alpha 220 to 200.
            for (int r : {PY, PY + 15}) {
                fb_blend_pixel(PX - 2, r, K, 200);
                fb_blend_pixel(PX + 2, r, K, 200);
                fb_blend_pixel(PX - 1, r, K, 220);
                fb_blend_pixel(PX + 1, r, K, 220);
            }
            break;
        default:
            // A black diagonal with a white line beside it, so that it shows on both light and
            // dark ground. The strokes after it mark the ends.
            for (int k = 0; k <= 11; ++k) {
                fb_blend_pixel(PX + k, PY + k, K, 240);
                fb_blend_pixel(PX + k + 1, PY + k, Wt, 200);
            }
            for (int j = 8; j <= 11; ++j) {
                fb_blend_pixel(PX + j, PY, K, 240);
                fb_blend_pixel(PX, PY + j, K, 240);
                fb_blend_pixel(PX + 12, PY + j, K, 240);
                fb_blend_pixel(PX + j, PY + 12, K, 240);
            }
            break;
    }
}
