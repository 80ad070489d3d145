// One desktop frame: advance the animations, decide from the dirty grid
// whether anything can have changed, and if so redraw the whole screen from
// the bottom layer up, ending with the frame hook.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "shell/app_hooks.h"
#include "shell/comp_draw.h"
#include "shell/ui_layout.h"

namespace {

constexpr float kTextContrast = 6.0f;

float ease(float cur, float target) {
    const float v = cur + (target - cur) * 0.18f;
    const float d = target - v;
    return d > -0.5f && d < 0.5f ? target : v;
}

void animate_window(CompState *s, CompWindow &w) {
    const float sw = static_cast<float>(s->screen_w), sh = static_cast<float>(s->screen_h);
    if (w.minimize_state == 1) {
        const float t = w.minimize_t + 0.08f;
        float e, sc;
        if (t < 1) {
            w.minimize_t = t;
            e = 1 - (1 - t) * (1 - t);
            w.opacity = 1 - e;
            sc = 1 - 0.9f * e;
        } else {
            w.visible = 0;
            w.minimize_t = 1;
            w.minimize_state = 0;
            comp_focus_topmost_visible(s);
            e = 1, w.opacity = 0, sc = 0.1f;
        }
        w.anim_x = w.x + (sw * 0.5f - w.w * 0.5f - w.x) * e;
        w.anim_y = w.y + ((sh - 30) - w.y) * e;
        w.anim_w = w.w * sc;
        w.anim_h = w.h * sc;
    } else if (w.minimize_state == 2) {
        const float t = w.minimize_t + 0.08f;
        float e;
        if (t < 1) {
            w.minimize_t = t;
            e = 1 - (1 - t) * (1 - t);
        } else {
            w.minimize_state = 0, w.minimize_t = 1, e = 1;
        }
        w.opacity = e;
        const float cx = sw * 0.5f - w.w * 0.05f, cy = sh - 30, cw = 0.1f * w.w, ch = 0.1f * w.h;
        w.anim_x = cx + (w.x - cx) * e;
        w.anim_y = cy + (w.y - cy) * e;
        w.anim_w = cw + (w.w - cw) * e;
        w.anim_h = ch + (w.h - ch) * e;
    } else {
        w.anim_x = ease(w.anim_x, w.x);
        w.anim_y = ease(w.anim_y, w.y);
        w.anim_w = ease(w.anim_w, w.w);
        w.anim_h = ease(w.anim_h, w.h);
        const float o = w.opacity + (w.opacity_target - w.opacity) * 0.18f;
        const float d = w.opacity_target - o;
        w.opacity = d > -0.01f && d < 0.01f ? w.opacity_target : o;
    }
}

void scroll_momentum(CompState *s) {
    if (s->scroll_velocity == 0 && s->overscroll == 0) return;
    int fi = -1;
    for (int i = s->window_count - 1; i >= 0; --i)
        if (s->windows[i].visible && s->windows[i].id == s->focused_id) {
            fi = i;
            break;
        }
    if (fi < 0) {
        s->scroll_velocity = 0;
        return;
    }
    CompWindow &w = s->windows[fi];
    // A Terminal scrolls by whole lines under the wheel (term_scroll); this
    // pixel momentum would throw its line view about.
    if (w.app_type == APP_TERMINAL) {
        s->scroll_velocity = 0, s->overscroll = 0;
        return;
    }
    const float limit = w.app_type == APP_SETTINGS ? 400.0f : w.scroll_max;
    const float sc = w.scroll - s->scroll_velocity;
    w.scroll = sc;
    float v = s->scroll_velocity;
    if (sc < 0) {
        s->overscroll = sc, w.scroll = 0, v = -0.3f * s->scroll_velocity;
    } else if (sc > limit) {
        s->overscroll = sc - limit, w.scroll = limit, v = -0.3f * s->scroll_velocity;
    }
    s->scroll_velocity = v * 0.88f;
    s->overscroll *= 0.8f;
    if (s->scroll_velocity > -0.3f && s->scroll_velocity < 0.3f) s->scroll_velocity = 0;
    if (s->overscroll > -0.5f && s->overscroll < 0.5f) s->overscroll = 0;
    if (s->scroll_velocity != 0 || s->overscroll != 0) s->full_redraw = 1;
}

void mark_window(CompState *s, const CompWindow &w) {
    dirty_mark_rect(s, static_cast<int>(w.x) - 4, static_cast<int>(w.y) - 4, static_cast<int>(w.w) + 8,
                    static_cast<int>(w.h) + 8);
}

// Controls ease over about 35 frames after a change; two controls that share
// an easing slot pull it back and forth for ever, so easing alone keeps the
// desktop drawing only for a while after the last input.
int g_easing_run;

void ease_frames(CompState *s) {
    if (s->full_redraw) g_easing_run = 0;  // input draws anyway and starts new easing
    if (ui_easing && !s->full_redraw && g_easing_run < 45) {
        ++g_easing_run;
        s->full_redraw = 1;
    }
}

void redraw_reasons(CompState *s) {
    if (s->frame % 30 == 0) {
        if (s->caret_valid) {
            dirty_mark_rect(s, s->caret_x - 1, s->caret_y - 1, s->caret_w + 2, s->caret_h + 2);
        } else {
            bool marked = false;
            for (int i = 0; i < s->window_count && !marked; ++i)
                if (s->windows[i].id == s->focused_id && s->windows[i].visible) mark_window(s, s->windows[i]), marked = true;
            if (!marked) s->full_redraw = 1;
        }
    }
    if (s->notif_slide > 0.01f) s->full_redraw = 1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow &w = s->windows[i];
        if (w.minimize_state != 0 || w.opacity < 0.99f || static_cast<int>(w.anim_w) != static_cast<int>(w.w) ||
            static_cast<int>(w.anim_x) != static_cast<int>(w.x))
            s->full_redraw = 1;
    }
    if (s->frame % 600 == 0)
        for (int i = 0; i < s->window_count; ++i)
            if (s->windows[i].visible && s->windows[i].app_type == APP_FINDER) mark_window(s, s->windows[i]);
    // Frames are skipped while nothing changes, so whatever moves on its own
    // asks for them: a control still easing, the spotlight's pulse, and the
    // apps whose content follows the frame counter (the Wallet's balance,
    // the Messenger's typing dots, About's counts, the Settings pages with
    // the network lamp or the tile counts, the Browser's load line).
    if (s->spotlight_open) s->full_redraw = 1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow &w = s->windows[i];
        if (!w.visible) continue;
        const int t = w.app_type;
        // The Messenger's dots step on multiples of 10 and 15 frames.
        if (t == APP_WALLET || t == APP_ABOUT || (t == APP_MESSENGER && s->frame % 5 == 0) ||
            (t == APP_SETTINGS && (s->settings_category == 1 || s->settings_category == 3)) ||
            (t == APP_BROWSER && w.browser.load_progress > 0))
            mark_window(s, w);
    }
}

// True when the frame must be drawn; counts the skipped tiles otherwise.
bool frame_needed(CompState *s) {
    if (s->full_redraw) return true;
    const int cols = s->screen_w >= 1632 ? 50 : s->screen_w / 32;
    const int rows = s->screen_h >= 992 ? 30 : s->screen_h / 32;
    for (int r = 0; r < rows && r < COMP_DIRTY_ROWS; ++r)
        for (int c = 0; c < cols && c < COMP_DIRTY_COLS; ++c)
            if (s->dirty[r][c]) return true;
    s->tiles_skipped += static_cast<uint64_t>(cols > 0 && rows > 0 ? cols * rows : 0);
    return false;
}

void draw_stars(CompState *s) {
    if (s->screen_h <= 120 || s->screen_w <= 0) return;
    for (int i = 0; i < 60; ++i) {
        const int px = (1301 + 7919 * i) % s->screen_w;
        const int py = (997 + 6271 * i) % (s->screen_h - 120) + 30;
        if ((s->frame + 13 * i) % 150 <= 100 && py < s->screen_h)
            fb_rgb[static_cast<long long>(py) * s->screen_w + px] = s->theme.bg;
    }
}

void draw_content(CompState *s, CompWindow &w) {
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
void draw_content_for_press(CompState *s, CompWindow &w) {
    if (!s->mouse_clicked || s->press_owner == 0 || s->press_owner == w.id) return draw_content(s, w);
    const int32_t mx = s->mouse_x, my = s->mouse_y;
    s->mouse_x = s->mouse_y = -100000;
    draw_content(s, w);
    s->mouse_x = mx, s->mouse_y = my;
}

void draw_windows(CompState *s) {
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < s->window_count; ++i) {
            CompWindow &w = s->windows[i];
            if ((w.id == s->focused_id) != (pass == 1)) continue;
            if (!w.visible && w.minimize_state != 1) continue;
            draw_window(s, &w);
            if (w.minimize_state == 1) continue;
            // Content stays inside the content area below the title bar, of
            // the resting rectangle and of the frame drawn around it.
            const int X = static_cast<int>(w.x), Y = static_cast<int>(w.y) + 29;
            const int ax = static_cast<int>(w.anim_x), ay = static_cast<int>(w.anim_y) + 29;
            const int x0 = X > ax ? X : ax, y0 = Y > ay ? Y : ay;
            const int x1 = std::min(X + static_cast<int>(w.w), ax + static_cast<int>(w.anim_w));
            const int y1 = std::min(static_cast<int>(w.y) + static_cast<int>(w.h),
                                    static_cast<int>(w.anim_y) + static_cast<int>(w.anim_h));
            fb_set_clip(x0, y0, x1 - x0, y1 - y0);
            draw_content_for_press(s, w);
            fb_clear_clip();
        }
}

void draw_stats(CompState *s) {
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

}  // namespace

void comp_render(CompState *s, uint32_t * /*pixels*/) {
    ++s->frame;
    for (int i = 0; i < s->window_count; ++i) animate_window(s, s->windows[i]);
    scroll_momentum(s);
    if (s->mouse_clicked) s->full_redraw = 1;
    ease_frames(s);
    redraw_reasons(s);
    if (!frame_needed(s)) return;
    std::memset(s->dirty, 0, sizeof s->dirty);
    s->full_redraw = 0;
    ui_easing = 0;
    s->tiles_rendered += static_cast<uint64_t>((s->screen_w / 32) * (s->screen_h / 32));
    // A desktop larger than the framebuffer cannot be drawn; keep the state
    // moving but write no pixel.
    if (s->screen_w <= 0 || s->screen_h <= 0 ||
        static_cast<long long>(s->screen_w) * s->screen_h > FB_CAPACITY)
        return;

    // Every desktop text stays readable on whatever panel, theme or colour
    // lies beneath it; the margin above 4.5:1 covers the lighter edges of
    // small anti-aliased glyphs.
    struct ReadableText {
        ReadableText() { fb_text_set_min_contrast(kTextContrast); }
        ~ReadableText() { fb_text_set_min_contrast(0); }
    } readable_text;
    const Theme &t = s->theme;
    if (!bg_cache || bg_cache_w != s->screen_w || bg_cache_h != s->screen_h || bg_last_theme_bg != t.bg)
        bg_generate(s->screen_w, s->screen_h, t.bg);
    if (bg_cache)
        std::memcpy(fb_rgb, bg_cache, sizeof(uint32_t) * static_cast<size_t>(s->screen_w) * static_cast<size_t>(s->screen_h));
    draw_stars(s);
    draw_menubar(s);
    draw_desktop_icons(s);
    draw_windows(s);
    draw_dock(s);
    if (s->menu_open) draw_menu_dropdown(s);
    if (s->general_toggles[3]) draw_stats(s);
    if (s->ctx_open) draw_context_menu(s);
    draw_notification_center(s);
    if (s->spotlight_open) draw_spotlight(s);
    // The pointer stays above every panel, menus included.
    draw_pointer_sprite(s);
    draw_context_pointer(s);
    if (g_coh_frame_hook) g_coh_frame_hook(s);
}
