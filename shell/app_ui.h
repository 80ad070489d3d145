// Shared bits of the application views.
#pragma once
#include "shell/comp_state.h"
#include "shell/ui.h"

// A widget layout over (x, y, w, h) that takes this frame's pointer, click
// (when `react`) and frame counter from the desktop.
inline UiCtx app_ui_begin(const CompState* s, int x, int y, int w, int h, bool react = true) {
    UiCtx c{};
    ui_begin(&c, x, y, w, h);
    c.mouse_x = s->mouse_x;
    c.mouse_y = s->mouse_y;
    c.clicked = react ? s->mouse_clicked : 0;
    c.frame = s->frame;
    c.screen_w = s->screen_w;
    c.screen_h = s->screen_h;
    return c;
}

// True when (px, py) lies in the closed box x..x+w, y..y+h.
inline bool app_hit(int px, int py, int x, int y, int w, int h) {
    return px >= x && px <= x + w && py >= y && py <= y + h;
}
