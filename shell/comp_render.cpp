// One desktop frame: advance the animations (comp_animate), decide from the
// dirty grid whether anything can have changed, and if so redraw from the
// bottom layer up, ending with the frame hook: the whole screen after input,
// else only the dirty tiles (grown until every layer redrawn there is redrawn
// whole where it is clipped), each layer clipped to them.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gfx/damage.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "shell/app_hooks.h"
#include "shell/comp_animate.h"
#include "shell/comp_draw.h"
#include "shell/ui_layout.h"

namespace {

constexpr float kTextContrast = 6.0f;

void mark_window(CompState* s, const CompWindow& w) {
    dirty_mark_rect(s, static_cast<int>(w.x) - 4, static_cast<int>(w.y) - 4, static_cast<int>(w.w) + 8,
                    static_cast<int>(w.h) + 8);
}

// ---- the layers and the pixels each may touch ------------------------------
// A half-open pixel box.
struct Box {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Box box_of(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

void mark_box(CompState* s, const Box& b) { dirty_mark_rect(s, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0); }

bool window_drawn(const CompWindow& w) { return w.visible || w.minimize_state == 1; }

// The resting and the drawn rectangle together.
Box window_rect(const CompWindow& w) {
    const int x0 = std::min(static_cast<int>(w.x), static_cast<int>(w.anim_x));
    const int y0 = std::min(static_cast<int>(w.y), static_cast<int>(w.anim_y));
    const int x1 = std::max(static_cast<int>(w.x) + static_cast<int>(w.w),
                            static_cast<int>(w.anim_x) + static_cast<int>(w.anim_w));
    const int y1 = std::max(static_cast<int>(w.y) + static_cast<int>(w.h),
                            static_cast<int>(w.anim_y) + static_cast<int>(w.anim_h));
    return {x0, y0, x1, y1};
}

// A window with its drop shadow (12 px when focused).
Box window_box(const CompWindow& w) {
    const Box r = window_rect(w);
    return {r.x0 - 16, r.y0 - 16, r.x1 + 16, r.y1 + 16};
}

// The rectangle drawn, as drawn (0 x 0 when the window is not drawn).
CompBox drawn_rect(const CompWindow& w) {
    if (!window_drawn(w)) return {0, 0, 0, 0};
    return {static_cast<int>(w.anim_x), static_cast<int>(w.anim_y), static_cast<int>(w.anim_w),
            static_cast<int>(w.anim_h)};
}

Box menubar_box(const CompState* s) { return {0, 0, s->screen_w, 32}; }
// The icon column at the right edge, with the hover frames and the names.
Box icons_box(const CompState* s) { return {s->screen_w - 200, 28, s->screen_w, s->screen_h - 60}; }
// The dock with its shadow, magnified icons, badges and tooltips.
Box dock_box(const CompState* s) {
    const int DW = 56 * s->dock_count + 20, DX = (s->screen_w - DW) / 2;
    return {DX - 24, s->screen_h - 112, DX + DW + 24, s->screen_h};
}
Box dropdown_box(const CompState* s) {
    const int MX = static_cast<int>(s->menu_x), MH = 24 * s->menu_item_count + 8;
    return {MX - 10, 19, MX + 190, 29 + MH + 10};
}
Box ctx_box(const CompState* s) {
    const int CH = 24 * s->ctx_item_count + 8;
    return {s->ctx_x - 10, s->ctx_y - 10, s->ctx_x + 170, s->ctx_y + CH + 10};
}
// The pointer sprite, its click ring and the context pointer of every shape.
Box pointer_box(int x, int y) { return {x - 10, y - 10, x + 24, y + 26}; }
Box stats_box(const CompState* s) { return {s->screen_w - 160, 28, s->screen_w, 88}; }

// Easing controls: the layers that were still easing in the last drawn frame
// draw again, up to 45 frames after the last input (two controls sharing an
// easing slot pull it back and forth for ever, so easing alone keeps the
// desktop drawing only for a while).
void ease_frames(CompState* s) {
    CompDamageState& d = s->damage;
    if (s->full_redraw) d.easing_run = 0;  // input draws anyway and starts new easing
    if (ui_easing && !s->full_redraw && d.easing_run < 45) {
        ++d.easing_run;
        for (int i = 0; i < d.easing_count; ++i) {
            const CompBox& b = d.easing[i];
            dirty_mark_rect(s, b.x, b.y, b.w, b.h);
        }
        if (d.easing_count == 0) s->full_redraw = 1;
    }
}

// Frames are skipped while nothing changes, so whatever moves on its own
// asks for them: a control still easing, the spotlight's pulse, and the
// apps whose content follows the frame counter (the Wallet's balance, the
// Messenger's typing dots, About's counts, the Settings pages with the
// network lamp or the tile counts, the Browser's load line). An app that
// named the parts that move (comp_mark_live) has only those redrawn.
void mark_animated(CompState* s, const CompWindow& w) {
    const CompDamageState& d = s->damage;
    bool named = false;
    for (int k = 0; k < d.live_count; ++k)
        if (d.live_window[k] == w.id) {
            const CompBox& b = d.live[k];
            dirty_mark_rect(s, b.x, b.y, b.w, b.h);
            named = true;
        }
    if (!named) mark_window(s, w);
}

void redraw_reasons(CompState* s) {
    if (s->frame % 30 == 0) {
        if (s->caret_valid) {
            dirty_mark_rect(s, s->caret_x - 1, s->caret_y - 1, s->caret_w + 2, s->caret_h + 2);
        } else {
            bool marked = false;
            for (int i = 0; i < s->window_count && !marked; ++i)
                if (s->windows[i].id == s->focused_id && s->windows[i].visible)
                    mark_window(s, s->windows[i]), marked = true;
            if (!marked) s->full_redraw = 1;
        }
    }
    if (s->notif_slide > 0.01f) s->full_redraw = 1;
    // A notification banner came, changed or went.
    if (comp_banner_serial(s) != s->damage.banner_shown) s->full_redraw = 1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (w.minimize_state != 0 || w.opacity < 0.99f || static_cast<int>(w.anim_w) != static_cast<int>(w.w) ||
            static_cast<int>(w.anim_x) != static_cast<int>(w.x))
            s->full_redraw = 1;
    }
    if (s->frame % 600 == 0)
        for (int i = 0; i < s->window_count; ++i)
            if (s->windows[i].visible && s->windows[i].app_type == APP_FINDER) mark_window(s, s->windows[i]);
    if (s->spotlight_open) s->full_redraw = 1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (!w.visible) continue;
        const int t = w.app_type;
        // The Messenger's dots step on multiples of 10 and 15 frames.
        if (t == APP_WALLET || t == APP_ABOUT || (t == APP_MESSENGER && s->frame % 5 == 0) ||
            (t == APP_SETTINGS && (s->settings_category == 1 || s->settings_category == 3)) ||
            (t == APP_BROWSER && w.browser.load_progress > 0))
            mark_animated(s, w);
    }
    for (int i = 0; i < s->dock_count; ++i)
        if (s->dock[i].bounce > 0) mark_box(s, dock_box(s));
}

// True when the frame must be drawn; counts the skipped tiles otherwise.
bool frame_needed(CompState* s) {
    if (s->full_redraw) return true;
    const int cols = s->screen_w >= 1632 ? 50 : s->screen_w / 32;
    const int rows = s->screen_h >= 992 ? 30 : s->screen_h / 32;
    for (int r = 0; r < rows && r < COMP_DIRTY_ROWS; ++r)
        for (int c = 0; c < cols && c < COMP_DIRTY_COLS; ++c)
            if (s->dirty[r][c]) return true;
    s->tiles_skipped += static_cast<uint64_t>(cols > 0 && rows > 0 ? cols * rows : 0);
    return false;
}

bool star_lit(const CompState* s, int i) { return (s->frame + 13 * i) % 150 > 100; }

void star_at(const CompState* s, int i, int* x, int* y) {
    *x = (1301 + 7919 * i) % s->screen_w;
    *y = (997 + 6271 * i) % (s->screen_h - 120) + 30;
}

bool stars_drawn(const CompState* s) { return s->screen_h > 120 && s->screen_w > 0; }

// The wallpaper's stars twinkle: an unlit one is covered with the plain
// background. `in` limits the drawing to some tiles (null: all).
void draw_stars(CompState* s, const uint8_t (*in)[COMP_DIRTY_COLS]) {
    if (!stars_drawn(s)) return;
    for (int i = 0; i < 60; ++i) {
        int px, py;
        star_at(s, i, &px, &py);
        if (in && !in[py / COMP_TILE][px / COMP_TILE]) continue;
        if (!star_lit(s, i) && py < s->screen_h) fb_rgb[static_cast<long long>(py) * s->screen_w + px] = s->theme.bg;
    }
}

uint64_t stars_lit(const CompState* s) {
    uint64_t m = 0;
    if (stars_drawn(s))
        for (int i = 0; i < 60; ++i) m |= static_cast<uint64_t>(star_lit(s, i)) << i;
    return m;
}

void draw_content(CompState* s, CompWindow& w) {
    switch (w.app_type) {
        case APP_FINDER: draw_finder_content(s, &w); break;
        case APP_TERMINAL: draw_terminal_content(s, &w); break;
        case APP_BROWSER: draw_browser_content(s, &w); break;
        case APP_EDITOR: draw_editor_content(s, &w); break;
        case APP_MESSENGER: draw_messenger_content(s, &w); break;
        case APP_WALLET: draw_wallet_content(s, &w); break;
        case APP_SETTINGS: draw_settings_content(s, &w); break;
        case APP_ABOUT: draw_about_content(s, &w); break;
        default: break;
    }
}

// A press the router gave to one window, or to a layer above the windows,
// must not reach a widget of another window lying under the pointer: that
// window's content learns only that a click happened elsewhere (so its
// fields still lose the keyboard).
void draw_content_for_press(CompState* s, CompWindow& w) {
    if (!s->mouse_clicked || s->press_owner == 0 || s->press_owner == w.id) return draw_content(s, w);
    const int32_t mx = s->mouse_x, my = s->mouse_y;
    s->mouse_x = s->mouse_y = -100000;
    draw_content(s, w);
    s->mouse_x = mx, s->mouse_y = my;
}

// The window whose content is being drawn, for comp_mark_live.
int32_t g_drawing_id;
Box g_content_box;

// ---- composing a frame ---------------------------------------------------------
// One layer of the frame: the pixels it may touch, and whether it must be
// drawn whole once any of them is redrawn (its blur reads and writes its
// whole box, or it writes pixels past any clip).
struct Layer {
    Box box;
    bool whole;
};

// What a frame composes: the whole screen, or the dirty tiles, each layer
// clipped to the dirty tiles it touches.
struct Composer {
    CompState* s;
    bool parts;  // false: the whole screen
    // The tiles composed: the dirty grid as the frame began, grown to what
    // the layers need. The desktop's grid is cleared before drawing, so
    // marks made while drawing stand for the next frame.
    uint8_t dirty[COMP_DIRTY_ROWS][COMP_DIRTY_COLS];

    // The dirty tiles of the layer's box: their bounding box in pixels
    // (empty when none is dirty). The whole screen when not composing parts.
    Box clip(const Layer& l) const {
        if (!parts) return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
        int c0, r0, c1, r1;
        if (!tiles(l.box, &c0, &r0, &c1, &r1)) return {0, 0, 0, 0};
        int bc0 = c1, br0 = r1, bc1 = c0, br1 = r0;
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
                if (dirty[r][c])
                    bc0 = std::min(bc0, c), bc1 = std::max(bc1, c + 1), br0 = std::min(br0, r),
                    br1 = std::max(br1, r + 1);
        if (bc0 >= bc1) return {0, 0, 0, 0};
        return {bc0 * COMP_TILE, br0 * COMP_TILE, bc1 * COMP_TILE, br1 * COMP_TILE};
    }
    // The tile range [c0, c1) x [r0, r1) a box touches; false when none.
    bool tiles(const Box& b, int* c0, int* r0, int* c1, int* r1) const {
        const int cols = s->screen_w / COMP_TILE, rows = s->screen_h / COMP_TILE;
        *c0 = std::max(0, b.x0 < 0 ? 0 : b.x0 / COMP_TILE);
        *r0 = std::max(0, b.y0 < 0 ? 0 : b.y0 / COMP_TILE);
        *c1 = std::min(cols, b.x1 <= 0 ? 0 : (b.x1 + COMP_TILE - 1) / COMP_TILE);
        *r1 = std::min(rows, b.y1 <= 0 ? 0 : (b.y1 + COMP_TILE - 1) / COMP_TILE);
        return *c0 < *c1 && *r0 < *r1;
    }
    // Grows the dirty tiles until every layer's clip lies inside them: a
    // layer redrawn over a box must find every layer below already redrawn
    // there, and leave nothing above it to redraw outside the dirty tiles.
    void close(const Layer* layers, int n) {
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < n; ++i) {
                int c0, r0, c1, r1;
                if (!tiles(layers[i].box, &c0, &r0, &c1, &r1)) continue;
                Box b = clip(layers[i]);
                if (b.empty()) continue;
                if (!layers[i].whole)
                    c0 = b.x0 / COMP_TILE, r0 = b.y0 / COMP_TILE, c1 = b.x1 / COMP_TILE, r1 = b.y1 / COMP_TILE;
                for (int r = r0; r < r1; ++r)
                    for (int c = c0; c < c1; ++c)
                        if (!dirty[r][c]) dirty[r][c] = 1, grew = true;
            }
        }
    }
    // Sets the clip for a layer; false when it has nothing to redraw.
    bool begin(const Layer& l) const {
        if (!parts) {
            fb_clear_clip();
            return true;
        }
        const Box b = clip(l);
        fb_set_clip(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        return !b.empty();
    }
};

// Draws a layer whose controls may ease, noting its box when they still do.
template <typename F>
void eased(CompState* s, const Box& b, F&& draw) {
    const int32_t before = ui_easing;
    ui_easing = 0;
    draw();
    CompDamageState& d = s->damage;
    if (ui_easing && d.easing_count < COMP_EASING_BOXES)
        d.easing[d.easing_count++] = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
    ui_easing |= before;
}

// The window the pointer is over, which alone sees it (0: none): a widget
// that another window covers at the pointer does not light up under it.
int32_t pointer_owner(const CompState* s, int x, int y) {
    int32_t owner = 0;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (!window_drawn(w)) continue;
        const Box r = box_of(static_cast<int>(w.anim_x), static_cast<int>(w.anim_y), static_cast<int>(w.anim_w),
                             static_cast<int>(w.anim_h));
        if (!r.holds(x, y)) continue;
        if (w.id == s->focused_id) return w.id;  // drawn last, above all others
        owner = w.id;
    }
    return owner;
}

void draw_windows(CompState* s, const Composer& k) {
    const int32_t owner = pointer_owner(s, s->mouse_x, s->mouse_y);
    const int32_t mx = s->mouse_x, my = s->mouse_y;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < s->window_count; ++i) {
            CompWindow& w = s->windows[i];
            if ((w.id == s->focused_id) != (pass == 1)) continue;
            if (!window_drawn(w)) continue;
            // Every window is drawn in every composed frame, with nothing to
            // redraw as often as not: its controls ease and its widgets see
            // the pointer exactly as when the whole screen is composed.
            const Layer l{window_box(w), false};
            k.begin(l);
            const Box c = k.clip(l);
            if (w.id != owner) s->mouse_x = s->mouse_y = -100000;
            const bool frame_drawn = !k.parts || !c.empty();  // the frame itself changes no state
            eased(s, l.box, [&] {
                if (frame_drawn) draw_window(s, &w);
                if (w.minimize_state == 1) return;
                // Content stays inside the content area below the title bar, of
                // the resting rectangle and of the frame drawn around it.
                const int X = static_cast<int>(w.x), Y = static_cast<int>(w.y) + 29;
                const int ax = static_cast<int>(w.anim_x), ay = static_cast<int>(w.anim_y) + 29;
                int x0 = X > ax ? X : ax, y0 = Y > ay ? Y : ay;
                int x1 = std::min(X + static_cast<int>(w.w), ax + static_cast<int>(w.anim_w));
                int y1 = std::min(static_cast<int>(w.y) + static_cast<int>(w.h),
                                  static_cast<int>(w.anim_y) + static_cast<int>(w.anim_h));
                g_content_box = {x0, y0, x1, y1};
                g_drawing_id = w.id;
                x0 = std::max(x0, c.x0), y0 = std::max(y0, c.y0), x1 = std::min(x1, c.x1), y1 = std::min(y1, c.y1);
                fb_set_clip(x0, y0, x1 - x0, y1 - y0);
                draw_content_for_press(s, w);
                g_drawing_id = 0;
            });
            s->mouse_x = mx, s->mouse_y = my;
            fb_clear_clip();
        }
}

void draw_stats(CompState* s) {
    const int R = s->screen_w;
    fb_rounded_rect(R - 155, 32, 150, 52, 6, 0x000020);
    for (int r = 32; r <= 83; ++r)
        for (int c = R - 155; c <= R - 6; ++c) fb_blend_pixel(c, r, 0x000010, 40);
    fb_fill_rect(R - 149, 32, 138, 1, 0x40FF40);
    char buf[48];
    std::snprintf(buf, sizeof buf, "30 fps  frame %d", s->frame);
    fb_draw_text(R - 149, 36, buf, 10, 0x40FF40);
    int visible = 0;
    for (int i = 0; i < s->window_count; ++i) visible += s->windows[i].visible ? 1 : 0;
    std::snprintf(buf, sizeof buf, "win %d/%d  theme:%.20s", visible, s->window_count, s->theme.name);
    fb_draw_text(R - 149, 50, buf, 9, 0x30CC80);
    const uint64_t sum = s->tiles_skipped + s->tiles_rendered;
    const uint64_t pct = sum ? s->tiles_skipped * 100 / sum : 0;
    std::snprintf(buf, sizeof buf, "tiles skip:%d%%  rendered:%llu", static_cast<int>(pct),
                  static_cast<unsigned long long>(s->tiles_rendered));
    fb_draw_text(R - 149, 64, buf, 9, 0x2090AA);
    for (int k = 0; k < 8; ++k) {
        const int h = (s->frame + 7 * k) % 12 + 4;
        fb_fill_rect(R - 45 + 5 * k, 76 - h, 3, h, 0x40FF40);
    }
}

// The menu bar's clock minute and what else it shows that changes without
// a frame of input (windows a command opened or closed, notifications),
// folded into one number; likewise the dock's running marks and counts.
uint32_t fold(uint32_t h, int64_t v) {
    return (h ^ static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32)) * 16777619u;
}

int64_t clock_minute() { return static_cast<int64_t>(std::time(nullptr)) / 60; }

uint32_t menubar_look(const CompState* s) {
    uint32_t h = 2166136261u;
    h = fold(h, clock_minute());
    h = fold(h, s->focused_id);
    h = fold(h, s->notif_count);
    h = fold(h, s->menu_open * 8 + s->menu_kind);
    for (int i = 0; i < s->window_count; ++i) h = fold(h, s->windows[i].visible * 16 + s->windows[i].app_type);
    return h;
}

uint32_t dock_look(const CompState* s) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < s->dock_count; ++i) h = fold(h, s->dock[i].running * 64 + s->dock[i].bounce);
    for (int i = 0; i < s->window_count; ++i) h = fold(h, s->windows[i].visible * 16 + s->windows[i].app_type);
    return h;
}

// Whether this frame may compose only its dirty tiles: the picture holds the
// last composed frame, the grid covers the screen exactly, the wallpaper
// stays and no layer that covers the screen is out.
bool can_compose_parts(const CompState* s) {
    const CompDamageState& d = s->damage;
    return !d.compose_whole && !d.whole_next && d.composed_frame != 0 && s->screen_w % COMP_TILE == 0 &&
           s->screen_h % COMP_TILE == 0 && s->screen_w / COMP_TILE <= COMP_DIRTY_COLS &&
           s->screen_h / COMP_TILE <= COMP_DIRTY_ROWS && fb_width == s->screen_w && bg_cache &&
           bg_cache_w == s->screen_w && bg_cache_h == s->screen_h && bg_last_theme_bg == s->theme.bg &&
           !s->notif_open && s->notif_slide <= 0 && !s->spotlight_open && comp_banner_serial(s) == 0;
}

// Whether a window's body hides the pixel: the drawn rectangle less its
// rounded corners is opaque.
bool under_a_window(const CompState* s, int x, int y) {
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (w.visible && w.minimize_state == 0) {
            const CompBox r = drawn_rect(w);
            if (Box{r.x + 8, r.y + 8, r.x + r.w - 8, r.y + r.h - 8}.holds(x, y)) return true;
        }
    }
    return false;
}

// Marks what changed by itself since the last composed frame outside the
// apps' own marks: stars, the menu bar, the dock, the blinking carets, the
// desktop icons being read again, the statistics overlay.
void mark_since_composed(CompState* s) {
    CompDamageState& d = s->damage;
    if (stars_drawn(s)) {
        const uint64_t changed = stars_lit(s) ^ d.stars_shown;
        for (int i = 0; i < 60; ++i)
            if (changed >> i & 1) {
                int px, py;
                star_at(s, i, &px, &py);
                if (!under_a_window(s, px, py)) dirty_mark_rect(s, px, py, 1, 1);
            }
    }
    if (menubar_look(s) != d.menubar_look) mark_box(s, menubar_box(s));
    if (dock_look(s) != d.dock_look) mark_box(s, dock_box(s));
    // Carets blink: every 30 frames in the Terminals, the Editors, a
    // Messenger holding a draft and a Browser editing its address; every 15
    // in a Finder's search or rename field.
    const bool half = s->frame / 30 != d.composed_frame / 30, quarter = s->frame / 15 != d.composed_frame / 15;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (!window_drawn(w)) continue;
        const int t = w.app_type;
        const bool blinks = t == APP_TERMINAL || t == APP_EDITOR || (t == APP_MESSENGER && w.messenger.input_len > 0) ||
                            (t == APP_BROWSER && w.browser.url_editing);
        if ((half && blinks) || (quarter && t == APP_FINDER && (w.finder.search_focus || w.finder.renaming)))
            mark_box(s, window_box(w));
    }
    if (desktop_icons_due(s->frame)) mark_box(s, icons_box(s));
    // A window that moved, eased, changed focus, appeared or went: where it
    // was and where it is.
    bool seen[COMP_MAX_WINDOWS] = {};
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        const Box b = window_drawn(w) ? window_box(w) : Box{0, 0, 0, 0};
        const CompBox r = drawn_rect(w);
        const int32_t focused = w.id == s->focused_id;
        int k = 0;
        while (k < COMP_MAX_WINDOWS && d.shown_id[k] != w.id) ++k;
        if (k < COMP_MAX_WINDOWS) {
            seen[k] = true;
            const CompBox &o = d.shown_box[k], &p = d.shown_rect[k];
            if (p.x == r.x && p.y == r.y && p.w == r.w && p.h == r.h && o.x == b.x0 && o.y == b.y0 &&
                o.w == b.x1 - b.x0 && o.h == b.y1 - b.y0 && d.shown_focused[k] == focused)
                continue;
            dirty_mark_rect(s, o.x, o.y, o.w, o.h);
        }
        mark_box(s, b);
    }
    for (int k = 0; k < COMP_MAX_WINDOWS; ++k)
        if (d.shown_id[k] && !seen[k])
            dirty_mark_rect(s, d.shown_box[k].x, d.shown_box[k].y, d.shown_box[k].w, d.shown_box[k].h);
    if (s->general_toggles[3]) mark_box(s, stats_box(s));
}

// The dirty tiles as rectangles for the window: runs along each row, joined
// downwards while the span stays.
void declare_dirty(const CompState* s, const uint8_t (*dirty)[COMP_DIRTY_COLS]) {
    const int cols = s->screen_w / COMP_TILE, rows = s->screen_h / COMP_TILE;
    Box open[COMP_DIRTY_COLS];
    int n_open = 0;
    for (int r = 0; r <= rows; ++r) {
        Box now[COMP_DIRTY_COLS];
        int n_now = 0;
        for (int c = 0; r < rows && c < cols;) {
            if (!dirty[r][c]) {
                ++c;
                continue;
            }
            int e = c;
            while (e < cols && dirty[r][e]) ++e;
            now[n_now++] = {c * COMP_TILE, r * COMP_TILE, e * COMP_TILE, (r + 1) * COMP_TILE};
            c = e;
        }
        // A run with the span of one open above it grows that one.
        Box next[COMP_DIRTY_COLS];
        int n_next = 0;
        for (int i = 0; i < n_now; ++i) {
            Box b = now[i];
            for (int j = 0; j < n_open; ++j)
                if (open[j].x0 == b.x0 && open[j].x1 == b.x1) {
                    b.y0 = open[j].y0;
                    open[j].x0 = open[j].x1 = -1;  // taken
                    break;
                }
            next[n_next++] = b;
        }
        for (int j = 0; j < n_open; ++j)
            if (open[j].x0 >= 0)
                damage_declare(open[j].x0, open[j].y0, open[j].x1 - open[j].x0, open[j].y1 - open[j].y0);
        std::copy(next, next + n_next, open);
        n_open = n_next;
    }
}

// The wallpaper under the dirty tiles.
void copy_wallpaper(const CompState* s, const uint8_t (*dirty)[COMP_DIRTY_COLS]) {
    const int cols = s->screen_w / COMP_TILE, rows = s->screen_h / COMP_TILE;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols;) {
            if (!dirty[r][c]) {
                ++c;
                continue;
            }
            int e = c;
            while (e < cols && dirty[r][e]) ++e;
            const size_t n = static_cast<size_t>(e - c) * COMP_TILE;
            for (int y = r * COMP_TILE; y < (r + 1) * COMP_TILE; ++y) {
                const size_t at =
                    static_cast<size_t>(y) * static_cast<size_t>(s->screen_w) + static_cast<size_t>(c) * COMP_TILE;
                std::memcpy(fb_rgb + at, bg_cache + at, sizeof(uint32_t) * n);
            }
            c = e;
        }
}

}  // namespace

void comp_mark_live(CompState* s, int32_t x, int32_t y, int32_t w, int32_t h) {
    CompDamageState& d = s->damage;
    Box b = box_of(x, y, w, h);
    if (g_drawing_id != 0) {
        const Box& c = g_content_box;
        b = {std::max(b.x0, c.x0), std::max(b.y0, c.y0), std::min(b.x1, c.x1), std::min(b.y1, c.y1)};
    }
    if (b.empty()) return;
    int k = d.live_count;
    if (k == COMP_LIVE_RECTS) {
        // No room: the last entry stands for its whole window from now on.
        k = COMP_LIVE_RECTS - 1;
        const Box& c = g_content_box;
        b = {c.x0, c.y0 - 29, c.x1, c.y1};
    } else {
        ++d.live_count;
    }
    d.live[k] = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
    d.live_window[k] = g_drawing_id;
}

void comp_mark_pointer_move(CompState* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    s->damage.easing_run = 0;  // hovering starts new easing, as input does
    const int px[2] = {x0, x1}, py[2] = {y0, y1};
    for (int k = 0; k < 2; ++k) {
        const int x = px[k], y = py[k];
        mark_box(s, pointer_box(x, y));
        // Only the window under the pointer sees it.
        if (const int32_t owner = pointer_owner(s, x, y))
            for (int i = 0; i < s->window_count; ++i)
                if (s->windows[i].id == owner) mark_box(s, window_box(s->windows[i]));
        if (y >= s->screen_h - 75) mark_box(s, dock_box(s));
        if (y < 32) mark_box(s, menubar_box(s));
        if (icons_box(s).holds(x, y)) mark_box(s, icons_box(s));
    }
    if (s->menu_open) mark_box(s, dropdown_box(s));
    if (s->ctx_open) mark_box(s, ctx_box(s));
}

void comp_render(CompState* s, uint32_t* /*pixels*/) {
    ++s->frame;
    comp_animate(s);
    if (s->mouse_clicked) s->full_redraw = 1;
    ease_frames(s);
    redraw_reasons(s);
    if (!frame_needed(s)) return;
    s->tiles_rendered += static_cast<uint64_t>((s->screen_w / 32) * (s->screen_h / 32));
    // A desktop larger than the framebuffer cannot be drawn; keep the state
    // moving but write no pixel.
    if (s->screen_w <= 0 || s->screen_h <= 0 || static_cast<long long>(s->screen_w) * s->screen_h > FB_CAPACITY) {
        std::memset(s->dirty, 0, sizeof s->dirty);
        s->full_redraw = 0;
        ui_easing = 0;
        return;
    }
    CompDamageState& d = s->damage;
    // The menu bar's look is taken before anything is drawn: the clock's
    // minute may turn while the frame is drawn, and a look taken after the
    // clock was drawn would match the next frame's and leave the old minute
    // on screen for a whole minute.
    const uint32_t menubar_seen = menubar_look(s);
    Composer k{s, !s->full_redraw && can_compose_parts(s), {}};
    if (k.parts) mark_since_composed(s);
    std::memcpy(k.dirty, s->dirty, sizeof k.dirty);
    std::memset(s->dirty, 0, sizeof s->dirty);
    s->full_redraw = 0;
    ui_easing = 0;
    d.easing_count = 0;
    d.live_count = 0;

    // Every desktop text stays readable on whatever panel, theme or colour
    // lies beneath it; the margin above 4.5:1 covers the lighter edges of
    // small anti-aliased glyphs.
    struct ReadableText {
        ReadableText() { fb_text_set_min_contrast(kTextContrast); }
        ~ReadableText() { fb_text_set_min_contrast(0); }
    } readable_text;
    const Theme& t = s->theme;
    Layer layers[COMP_MAX_WINDOWS + 8];
    int n = 0;
    const Layer menubar{menubar_box(s), false}, icons{icons_box(s), false}, dock{dock_box(s), true};
    const Layer dropdown{dropdown_box(s), true}, pointer{pointer_box(s->mouse_x, s->mouse_y), true};
    const Layer stats{stats_box(s), false}, ctx{ctx_box(s), true};
    if (k.parts) {
        layers[n++] = menubar;
        layers[n++] = icons;
        for (int i = 0; i < s->window_count; ++i)
            if (window_drawn(s->windows[i])) layers[n++] = {window_box(s->windows[i]), false};
        layers[n++] = dock;
        if (s->menu_open) layers[n++] = dropdown;
        layers[n++] = pointer;
        if (s->general_toggles[3]) layers[n++] = stats;
        if (s->ctx_open) layers[n++] = ctx;
        k.close(layers, n);
        copy_wallpaper(s, k.dirty);
        draw_stars(s, k.dirty);
    } else {
        if (!bg_cache || bg_cache_w != s->screen_w || bg_cache_h != s->screen_h || bg_last_theme_bg != t.bg)
            bg_generate(s->screen_w, s->screen_h, t.bg);
        if (bg_cache)
            std::memcpy(fb_rgb, bg_cache,
                        sizeof(uint32_t) * static_cast<size_t>(s->screen_w) * static_cast<size_t>(s->screen_h));
        draw_stars(s, nullptr);
    }
    if (k.begin(menubar)) draw_menubar(s);
    // The icons read the desktop folder again now and then: always called.
    k.begin(icons);
    eased(s, icons.box, [&] { draw_desktop_icons(s); });
    draw_windows(s, k);
    if (k.begin(dock)) draw_dock(s);
    if (s->menu_open) {
        k.begin(dropdown);
        eased(s, dropdown.box, [&] { draw_menu_dropdown(s); });
    }
    if (s->general_toggles[3] && k.begin(stats)) draw_stats(s);
    if (s->ctx_open) {
        k.begin(ctx);
        eased(s, ctx.box, [&] { draw_context_menu(s); });
    }
    fb_clear_clip();
    eased(s, box_of(0, 0, s->screen_w, s->screen_h), [&] { draw_notification_center(s); });
    const int32_t banner = comp_banner_serial(s);
    if (banner != 0) draw_notification_banner(s);
    if (s->spotlight_open) draw_spotlight(s);
    // The pointer stays above every panel, menus included.
    if (k.begin(pointer)) {
        draw_pointer_sprite(s);
        draw_context_pointer(s);
    }
    fb_clear_clip();
    if (k.parts) declare_dirty(s, k.dirty);

    d.composed_frame = s->frame;
    d.whole_next = s->mouse_clicked != 0;
    d.stars_shown = stars_lit(s);
    d.menubar_look = menubar_seen;
    d.dock_look = dock_look(s);
    d.banner_shown = banner;
    for (int k = 0; k < COMP_MAX_WINDOWS; ++k) {
        d.shown_id[k] = 0;
        if (k >= s->window_count) continue;
        const CompWindow& w = s->windows[k];
        const Box b = window_drawn(w) ? window_box(w) : Box{0, 0, 0, 0};
        d.shown_id[k] = w.id;
        d.shown_box[k] = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
        d.shown_rect[k] = drawn_rect(w);
        d.shown_focused[k] = w.id == s->focused_id;
    }
    if (g_coh_frame_hook) g_coh_frame_hook(s);
}
