// Window animation and easing, one step per frame. Openings and fades ease
// by a fixed fraction of what is left (0.18); minimising and restoring follow
// an ease-out curve in 0.08 steps towards and from the dock; the wheel's
// momentum decays, springing back from either end of the content.
#include "shell/comp_animate.h"

namespace {

float ease(float cur, float target) {
    const float v = cur + (target - cur) * 0.18f;
    const float d = target - v;
    return d > -0.5f && d < 0.5f ? target : v;
}

void animate_window(CompState* s, CompWindow& w) {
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

void scroll_momentum(CompState* s) {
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
    CompWindow& w = s->windows[fi];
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

}  // namespace

void comp_animate(CompState* s) {
    for (int i = 0; i < s->window_count; ++i) animate_window(s, s->windows[i]);
    scroll_momentum(s);
}
