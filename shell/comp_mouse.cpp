// Pointer routing: a left press is offered to the desktop's layers from the
// top down (notification centre, spotlight, context menu, drop-down menu, menu
// bar, dock, desktop icons, windows from the top-most record down); the first
// layer that claims it acts. Drags move or resize a window; the wheel scrolls.
#include <cstdio>
#include <cstring>

#include "gfx/input_state.h"
#include "shell/app_hooks.h"
#include "shell/comp_menus.h"
#include "shell/comp_state.h"
#include "shell/comp_text.h"
#include "shell/finder.h"

namespace {

// Turns pointer input into changes of CompState: menu and dock actions, window focus and stacking,
// moving, resizing and scrolling. comp_handle_click finds the target and runs its action, or
// records a drag in the drag and resize fields. comp_handle_drag then works from those fields
// while the button is held, and must be called once with the button up to snap a moved window and
// end the drag. Windows are addressed by record index, which raising can change, while focus and
// press ownership use window ids.
int trunc_i(float v) { return static_cast<int>(v); }

// The maximised window starts at y 29, under the menu bar, and ends 60 px above the screen's
// bottom, where the dock begins. On a 768 px high screen it is 679 px high and ends at 708. The
// rectangle must be saved before it is overwritten, since the next toggle restores it from there.
void toggle_maximize(CompState* s, CompWindow& w) {
    if (w.maximized) {
        w.x = w.saved_x, w.y = w.saved_y, w.w = w.saved_w, w.h = w.saved_h;
        w.maximized = 0;
    } else {
        w.saved_x = w.x, w.saved_y = w.y, w.saved_w = w.w, w.saved_h = w.h;
        w.x = 0, w.y = 29;
        w.w = static_cast<float>(s->screen_w);
        w.h = static_cast<float>(s->screen_h - 89);
        w.maximized = 1;
    }
}

// The close can be refused, in which case nothing changes. Otherwise the window is marked closed
// before a new focus is sought, so that search already sees it as closed.
void close_window(CompState* s, CompWindow& w) {
    if (!comp_close_allowed(s, &w)) return;
    comp_mark_closed(&w);
    comp_dock_clear_running(s, w.app_type);
    comp_focus_topmost_visible(s);
}

void open_about(CompState* s) { comp_create_window(s, "About VantelOS", 300, 200, 400, 260, APP_ABOUT); }

// Row numbers follow kDesktop in comp_menus.cpp. The second argument of comp_dock_set_running is a
// dock place: 0 for Finder, 1 for Terminal, 3 for Editor.
void desktop_ctx_action(CompState* s, int row) {
    switch (row) {
        // A refused window (the desktop says why) lights no running mark.
        case 0:
            if (comp_create_window(s, "Finder", 120, 80, 580, 420, APP_FINDER) >= 0) comp_dock_set_running(s, 0, 1);
            break;
        case 1:
            if (comp_create_window(s, "Terminal", 200, 100, 600, 380, APP_TERMINAL) >= 0)
                comp_dock_set_running(s, 1, 1);
            break;
        case 2:
            if (comp_create_window(s, "Editor", 150, 90, 560, 420, APP_EDITOR) >= 0) comp_dock_set_running(s, 3, 1);
            break;
        case 3: comp_show_desktop(s); break;
        case 4: comp_tile_windows(s); break;
        case 5: open_about(s); break;
        default: break;
    }
}

// The same row number means different things with and without a selection: row 0 opens the
// selected entry, or creates a folder when nothing is selected. Separator rows, 3 with a selection
// and 2 without, fall to the default and do nothing.
void finder_ctx_action(CompState* s, CompWindow& w, int row) {
    FinderState& f = w.finder;
    if (f.selected >= 0) {
        switch (row) {
            case 0: finder_open_selected(s, &w); break;
            case 1: finder_start_rename(&w); break;
            case 2: finder_delete_selected(&w); break;
            case 4: finder_create_folder(&w); break;
            case 5: finder_create_file(&w); break;
            default: break;
        }
        return;
    }
    switch (row) {
        case 0: finder_create_folder(&w); break;
        case 1: finder_create_file(&w); break;
        case 3: {
            char text[320];
            std::snprintf(text, sizeof text, "Path: %s", f.path);
            comp_notify(s, text);
        } break;
        default: break;
    }
}

void menu_action(CompState* s, int kind, int row) {
    const int fi = comp_focused_index(s);
    switch (kind) {
        case 0:
            if (row == 0) open_about(s);
            if (row == 2 && comp_quit_allowed(s)) vm_running = 0;
            break;
        case 1:
            if (row == 0) comp_create_window(s, "Finder", 120, 80, 580, 420, APP_FINDER);
            if (row == 1 && comp_create_window(s, "Terminal", 200, 100, 600, 380, APP_TERMINAL) >= 0)
                comp_dock_set_running(s, 1, 1);
            // Closing sits on the last row of each File list, so the row is found from the item
            // count: row 3 of four, or row 4 of the Editor's five.
            if (row == s->menu_item_count - 1 && fi >= 0) {
                // The File menu's close leaves the focus where it was.
                if (comp_close_allowed(s, &s->windows[fi])) {
                    comp_mark_closed(&s->windows[fi]);
                    comp_dock_clear_running(s, s->windows[fi].app_type);
                }
            }
            break;
        case 2:
            if (row == 0) std::fprintf(stderr, "[MENU] Copy\n");
            if (row == 1 && fi >= 0 && s->windows[fi].app_type == APP_TERMINAL) {
                TerminalState& t = s->windows[fi].term;
                // The copy takes 12 bytes, the text and its terminator, while the length grows by
                // 11. From the limit of 238 the last byte written is index 249, which is also the
                // new length.
                if (t.input_len <= 238) {
                    std::memcpy(t.input + t.input_len, "pasted-text", 12);
                    t.input_len += 11;
                }
            }
            if (row == 2) comp_notify(s, "Select All (editor)");
            break;
        case 3:
            if (row == 0) comp_show_desktop(s);
            if (row == 1) comp_tile_windows(s);
            if (row == 2) comp_show_all(s);
            break;
        default: break;
    }
}

// A dock press cycles an application. If one of its windows has the focus, all its visible windows
// start minimising; if some are visible but unfocused, focus moves to the application; if all are
// hidden, they are restored; if it has none, a new one is created.
void dock_action(CompState* s, int k) {
    DockItem& d = s->dock[k];
    const int32_t type = d.app_type;
    d.bounce = 20;
    // A closed window is gone: only shown, hidden and minimised ones count.
    bool any_visible = false, any_focused = false;
    int32_t top_id = 0;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (w.app_type != type || w.closed) continue;
        // The last match stays, which is the top-most record of this type. Zero means no window
        // was found, so window ids have to be positive.
        top_id = w.id;
        if (w.visible) {
            any_visible = true;
            if (w.id == s->focused_id) any_focused = true;
        }
    }
    if (any_visible && any_focused) {
        for (int i = 0; i < s->window_count; ++i) {
            CompWindow& w = s->windows[i];
            if (w.app_type == type && w.visible) w.minimize_state = 1, w.minimize_t = 0;
        }
        d.running = 0;
    } else if (any_visible) {
        s->focused_id = top_id;
        d.running = 1;
    } else if (top_id > 0) {
        // Every window of this type that is not closed comes back, whether it was minimised or
        // hidden by comp_show_desktop. State 2 starts the restoring animation from time 0.
        for (int i = 0; i < s->window_count; ++i) {
            CompWindow& w = s->windows[i];
            if (w.app_type != type || w.closed) continue;
            w.visible = 1, w.minimize_state = 2, w.minimize_t = 0;
        }
        s->focused_id = top_id;
        d.running = 1;
    } else {
        // New windows cascade by dock place and record count, and m includes closed records. For k
        // = 3 and m = 8 the left edge is 100 + 90 + 160 = 350. On a 640 px wide screen that passes
        // the limit of 340, so it wraps to 100 + 40 * 3 = 220.
        const int m = s->window_count;
        int x0 = 100 + 30 * k + 20 * m, y0 = 60 + 20 * k + 15 * m;
        if (x0 > s->screen_w - 300) x0 = 100 + 40 * (m % 5);
        if (y0 > s->screen_h - 200) y0 = 60 + 30 * (m % 5);
        // A refused window (the desktop says why) lights no running mark.
        if (comp_create_window(s, d.name, static_cast<float>(x0), static_cast<float>(y0), 560, 420, type) < 0) return;
        d.running = 1;
        d.bounce = 20;
    }
}

struct IconOpen {
    const char* title;
    float x, y, w, h;
    int32_t type;
    int dock_place;
};
// Entry j belongs to the j-th desktop icon from the top, as comp_handle_click indexes it, so the
// order must follow the icons on screen. The last field is the dock place to mark as running.
constexpr IconOpen kIconOpen[5] = {
    {"Finder — HD", 120, 80, 580, 420, APP_FINDER, 0},         {"Editor — vantelc.c", 150, 90, 560, 420, APP_EDITOR, 3},
    {"Editor — README.md", 160, 100, 560, 420, APP_EDITOR, 3}, {"Finder — apps", 130, 85, 580, 420, APP_FINDER, 0},
    {"Editor — ISA729.md", 170, 95, 560, 420, APP_EDITOR, 3},
};

// Handles a press below the title bar, testing the fixed controls first and the entries last. Each
// test returns once it has claimed the press, so the index arithmetic at the end only sees the
// file area.
void finder_click(CompState* s, CompWindow& w, int x, int y) {
    FinderState& f = w.finder;
    const int X = trunc_i(w.x), Y = trunc_i(w.y);
    // The view switch spans 52 to 8 px from the right edge; its last 20 px choose mode 1, the
    // list, and the rest mode 0, the grid.
    if (y >= Y + 29 && y <= Y + 53 && x >= w.x + w.w - 52 && x <= w.x + w.w - 8) {
        f.view_mode = x >= w.x + w.w - 28 ? 1 : 0;
        return;
    }
    if (x >= w.x && x <= w.x + 160) return;
    if (x >= X + 165 && x <= X + 185 && y >= Y + 32 && y <= Y + 50) {
        char* slash = std::strrchr(f.path, '/');
        // Going up cuts the path at its last slash: "/a/b" becomes "/a". A path whose only slash
        // is the leading one is left alone, so it never becomes empty.
        if (!slash || slash == f.path) return;
        // The old path must be saved before the cut, which changes it in place. With eight entries
        // stored, the move still happens but is not recorded.
        if (f.back_count < 8) {
            comp_copy_text(f.back_paths[f.back_count], sizeof f.back_paths[0], f.path);
            ++f.back_count;
        }
        *slash = 0;
        f.selected = -1;
        f.selected_name[0] = 0;
        w.scroll = 0;
        return;
    }
    if (x < X + 170) return;
    int index;
    if (f.view_mode == 1) {
        // Integer division rounds towards zero, so without this return a press just above the
        // first row would count as row 0. Rows are 22 px high and w.scroll counts rows: a press 53
        // px down with scroll 3 gives 2 + 3 = 5.
        if (y < Y + 77) return;
        index = (y - (Y + 77)) / 22 + trunc_i(w.scroll);
    } else {
        // A 580 px wide window has 580 / 85 - 2 = 4 columns; widths up to 254 would give zero or
        // less and are held at one. A press at X + 300, Y + 150 is then column 1 of row 1, so
        // index 4 + 1 = 5.
        const int cols = trunc_i(w.w) <= 254 ? 1 : trunc_i(w.w) / 85 - 2;
        if (y <= Y + 60) return;
        const int c = (x - (X + 170)) / 85;
        if (c >= cols) return;
        index = ((y - (Y + 55) - 6) / 80) * cols + c;
    }
    int shown[64];
    if (index < 0 || index >= finder_shown(&w, shown)) return;
    f.renaming = 0;
    // The second press of a double click opens the entry under it, also when
    // the first press took the selection off it.
    if (s->double_click) {
        finder_select_row(&w, index);
        finder_open_selected(s, &w);
        return;
    }
    finder_follow_selection(&w);
    // Pressing the selected entry again clears the selection with -1; any other entry becomes the
    // selection.
    finder_select_row(&w, index == f.selected ? -1 : index);
}

// Returns false only when no visible window lies under the point. The order of the tests matters:
// title buttons, title double click, resize corner, Finder content, then the start of a move.
bool window_click(CompState* s, int x, int y) {
    int hit = -1;
    for (int i = s->window_count - 1; i >= 0; --i) {
        const CompWindow& w = s->windows[i];
        if (w.visible && x >= w.x && x <= w.x + w.w && y >= w.y && y <= w.y + w.h) {
            hit = i;
            break;
        }
    }
    if (hit < 0) return false;
    CompWindow& w = s->windows[hit];
    // Only a press on the content belongs to the window's widgets; one on
    // its title bar moves or toggles the window.
    if (y > w.y + 28) s->press_owner = w.id;
    // The three 12 px buttons act before focus and stacking change, so minimising or maximising a
    // background window does not raise it.
    if (y >= w.y + 8 && y <= w.y + 20) {
        if (x >= w.x + 12 && x <= w.x + 24) return close_window(s, w), true;
        if (x >= w.x + 30 && x <= w.x + 42) {
            w.minimize_state = 1, w.minimize_t = 0;
            return true;
        }
        if (x >= w.x + 48 && x <= w.x + 60) return toggle_maximize(s, w), true;
    }
    if (s->double_click && y <= w.y + 28) return toggle_maximize(s, w), true;
    // The id must be read before raising. The raise can move records, so w may then refer to
    // another window, and the code below uses the returned index instead.
    s->focused_id = w.id;
    const int top = comp_raise_window(s, hit);
    CompWindow& t = s->windows[top];
    // The 16 px corner is tested before the content, so grabbing it over a Finder does not also
    // select an entry. The starting size and pointer position are kept for comp_handle_drag.
    if (x >= t.x + t.w - 16 && y >= t.y + t.h - 16) {
        s->drag_mode = 2;
        s->drag_window = top;
        s->resize_w0 = t.w, s->resize_h0 = t.h;
        s->resize_mx0 = static_cast<float>(x), s->resize_my0 = static_cast<float>(y);
        return true;
    }
    if (t.app_type == APP_FINDER && y > t.y + 28) return finder_click(s, t, x, y), true;
    if (y <= t.y + 28) {
        s->drag_mode = 1;
        s->drag_window = s->window_count - 1;
        s->drag_dx = x - t.x, s->drag_dy = y - t.y;
        s->drag_px = static_cast<float>(x), s->drag_py = static_cast<float>(y);
        // The move counts as a plain click until the pointer has travelled beyond the snap slop;
        // until then a release cannot snap the window.
        s->drag_in_place = 1;
    }
    return true;
}

// Each range starts at the menu_x that comp_open_menu sets for that menu. While a drop-down is
// open this is not reached, because the press that closes it is used up, so changing menus takes
// two presses.
bool menubar_click(CompState* s, int x, int /*y*/) {
    const int fi = comp_focused_index(s);
    const int32_t type = fi >= 0 ? s->windows[fi].app_type : -1;
    const int W = s->screen_w;
    if (x >= 8 && x <= 100) comp_open_menu(s, 0, type);
    else if (x >= 196 && x <= 234) comp_open_menu(s, 1, type);
    else if (x >= 236 && x <= 274) comp_open_menu(s, 2, type);
    else if (x >= 276 && x <= 314) comp_open_menu(s, 3, type);
    else if (x >= W - 170 && x < W - 139) {
        s->notif_open = !s->notif_open;
        s->menu_open = 0;
    }
    return true;
}

}  // namespace

// Windows are hidden but not closed, so comp_show_all or a dock press can bring them back.
void comp_show_desktop(CompState* s) {
    for (int i = 0; i < s->window_count; ++i) s->windows[i].visible = 0;
    for (int i = 0; i < s->dock_count; ++i) s->dock[i].running = 0;
}

void comp_show_all(CompState* s) {
    for (int i = 0; i < s->window_count; ++i)
        if (!s->windows[i].closed) s->windows[i].visible = 1;
    // The marks are worked out after the windows have been shown, because they depend on the new
    // visible flags.
    for (int d = 0; d < s->dock_count; ++d) {
        int running = 0;
        for (int i = 0; i < s->window_count; ++i)
            if (s->windows[i].visible && s->windows[i].app_type == s->dock[d].app_type) running = 1;
        s->dock[d].running = running;
    }
}

// ctx_window is a record index saved when the menu opened, so it is checked against the present
// count before use.
void comp_run_ctx_row(CompState* s, int row) {
    if (s->ctx_kind == 1 && s->ctx_window >= 0 && s->ctx_window < s->window_count)
        finder_ctx_action(s, s->windows[s->ctx_window], row);
    else desktop_ctx_action(s, row);
}

void comp_handle_click(CompState* s, int32_t x, int32_t y) {
    s->full_redraw = 1;
    // With -1, draw_content_for_press in comp_render.cpp keeps the pointer away from every
    // window's content. Zero would let all of them see the press.
    s->press_owner = -1;  // until a window takes it
    const int W = s->screen_w, H = s->screen_h;
    // The panel hangs below the menu bar, so the clock that opened it stays
    // reachable to close it.
    if (s->notif_slide > 0.5f && y >= COMP_MENUBAR_H) {
        const int L = W - trunc_i(s->notif_slide * 260);
        if (x >= L && x <= L + 260) {
            if (y >= H - 95 && y <= H - 75) s->notif_count = 0;
            return;
        }
        // There is no return here: a press beside the panel closes it and still reaches the layers
        // below.
        s->notif_open = 0;
    }
    if (s->spotlight_open) {
        const int bx = (W - 420) / 2, by = H / 4;
        if (!(x >= bx && x <= bx + 420 && y >= by && y <= by + 180)) {
            s->spotlight_open = 0;
            return;
        }
    }
    if (s->ctx_open) {
        // Rows are 24 px high inside a 4 px border. The top border rounds to row 0, while in a
        // four-row menu the bottom border, 100 to 104 px down, gives row 4 and is rejected by the
        // count. Any press closes the menu and goes no further.
        const int r = (y - s->ctx_y - 4) / 24;
        if (x >= s->ctx_x && x <= s->ctx_x + 160 && y >= s->ctx_y && y <= s->ctx_y + 24 * s->ctx_item_count + 8 &&
            r < s->ctx_item_count)
            comp_run_ctx_row(s, r);
        s->ctx_open = 0;
        return;
    }
    if (s->menu_open) {
        // The drop-down begins at y 29 with the same 4 px border, hence 33: a press at y 90 is row
        // 57 / 24 = 2.
        const int r = (y - 33) / 24;
        const int mx = trunc_i(s->menu_x);
        if (x >= mx && x <= mx + 180 && y >= 29 && y <= 24 * s->menu_item_count + 37 && r < s->menu_item_count)
            menu_action(s, s->menu_kind, r);
        s->menu_open = 0;
        return;
    }
    if (y <= 28) {
        menubar_click(s, x, y);
        return;
    }
    const int n = s->dock_count;
    const int D = 56 * n + 20, X0 = (W - D) / 2;
    if (y >= H - 60 && y <= H - 8 && x >= X0 && x <= X0 + D) {
        // Slots are 56 px wide after a 10 px border. With 8 items on a 1024 px screen the dock is
        // 468 px wide and starts at 278, so x 400 is slot 2. The right border gives slot 8, which
        // runs nothing, yet the press is still used up.
        const int k = (x - X0 - 10) / 56;
        if (k < n) dock_action(s, k);
        return;
    }
    if (s->double_click) {
        for (int j = 0; j < 5; ++j) {
            if (x >= W - 90 && x <= W - 34 && y >= 40 + 80 * j && y <= 100 + 80 * j) {
                const IconOpen& o = kIconOpen[j];
                comp_create_window(s, o.title, o.x, o.y, o.w, o.h, o.type);
                comp_dock_set_running(s, o.dock_place, 1);
                return;
            }
        }
    }
    window_click(s, x, y);
}

namespace {
struct MinSize {
    float w, h;
};
// Smallest sizes a resize allows, indexed by app_type, so the order must follow the APP_ values.
// Types outside 0 to 7 use the last entry.
constexpr MinSize kMinSize[8] = {{350, 200}, {300, 150}, {400, 250}, {350, 200},
                                 {350, 250}, {300, 250}, {400, 300}, {250, 150}};
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// How far the pointer must travel from its press before a move may snap.
constexpr float kSnapSlop = 4;
// More than 4 px on either axis counts as travel; exactly 4 does not.
bool past_snap_slop(const CompState* s, float x, float y) {
    const float dx = x - s->drag_px, dy = y - s->drag_py;
    return dx > kSnapSlop || dx < -kSnapSlop || dy > kSnapSlop || dy < -kSnapSlop;
}
}  // namespace

void comp_handle_drag(CompState* s, int32_t x, int32_t y, int32_t button_down) {
    s->full_redraw = 1;
    const float W = static_cast<float>(s->screen_w), H = static_cast<float>(s->screen_h);
    const bool valid = s->drag_window >= 0 && s->drag_window < s->window_count;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (button_down) {
        if (!s->drag_mode || !valid) return;
        CompWindow& w = s->windows[s->drag_window];
        if (s->drag_mode == 2) {
            const int t = w.app_type >= 0 && w.app_type < 8 ? w.app_type : 7;
            // The size is computed from the size and pointer position at the press, not from the
            // last step, so a pointer that overshoots a limit and returns meets the corner again.
            // The screen limit is applied after the minimum and wins if they conflict.
            float nw = s->resize_w0 + fx - s->resize_mx0;
            float nh = s->resize_h0 + fy - s->resize_my0;
            nw = nw < kMinSize[t].w ? kMinSize[t].w : nw;
            nh = nh < kMinSize[t].h ? kMinSize[t].h : nh;
            w.w = nw > W - 40 ? W - 40 : nw;
            w.h = nh > H - 80 ? H - 80 : nh;
        } else if (s->drag_mode == 1) {
            // The flag is only cleared here, so bringing the pointer back to where it was pressed
            // does not make the drag a click again.
            if (past_snap_slop(s, fx, fy)) s->drag_in_place = 0;
            float nx = fx - s->drag_dx;
            // At least 60 px of the window stays on screen at either side: a 560 px wide one can
            // go no further left than -500. The y range keeps its title bar below the menu bar and
            // above the bottom edge.
            nx = nx < 60 - w.w ? 60 - w.w : nx;
            w.x = nx > W - 60 ? W - 60 : nx;
            w.y = clampf(fy - s->drag_dy, 29, H - 30);
        }
        return;
    }
    if (s->drag_mode == 1 && valid) {
        CompWindow& w = s->windows[s->drag_window];
        // Where the window was dropped is saved before snapping, so un-maximising returns it
        // there. An already maximised window keeps its older saved rectangle.
        if (!w.maximized) w.saved_x = w.x, w.saved_y = w.y, w.saved_w = w.w, w.saved_h = w.h;
        const int iw = s->screen_w, ih = s->screen_h;
        // A press and release in place (a click, the first half of a double
        // click, a tap released before any frame saw the button down) is no
        // drag, wherever the title bar lies.
        if (s->drag_in_place) {
        } else if (x <= 16) {
            // The sides are tested before the top, so a release in a top corner gives a half-width
            // window. On a 1024 x 768 screen the left half is 512 x 679 at y 29. Halves leave the
            // maximised flag alone.
            w.x = 0, w.y = 29, w.w = static_cast<float>(iw / 2), w.h = static_cast<float>(ih - 89);
        } else if (x >= iw - 16) {
            w.x = static_cast<float>(iw / 2), w.y = 29;
            w.w = static_cast<float>(iw / 2), w.h = static_cast<float>(ih - 89);
        } else if (y <= 45) {
            w.x = 0, w.y = 29, w.w = W, w.h = static_cast<float>(ih - 89);
            w.maximized = 1;
        }
    }
    // Cleared on every release, also after a resize or when the window index is no longer valid.
    s->drag_mode = 0;
    s->drag_in_place = 0;
}

// The top-most visible window under the pointer takes the wheel, focused or not, and the search
// ends there.
void comp_handle_scroll(CompState* s, int32_t /*dx*/, int32_t dy) {
    s->full_redraw = 1;
    for (int i = s->window_count - 1; i >= 0; --i) {
        CompWindow& w = s->windows[i];
        if (!(w.visible && s->mouse_x >= w.x && s->mouse_x <= w.x + w.w && s->mouse_y >= w.y &&
              s->mouse_y <= w.y + w.h))
            continue;
        if (w.app_type == APP_EDITOR) {
            EditorState& e = w.editor;
            long long line = static_cast<long long>(e.cur_line) - dy;
            if (line < 0) line = 0;
            if (line >= e.line_count) line = e.line_count - 1;
            e.cur_line = static_cast<int32_t>(line < 0 ? 0 : line);
        } else if (w.app_type == APP_TERMINAL) {
            // The Terminal's view moves by whole lines, notch by notch.
            term_scroll(s, &w, dy);
        } else {
            // The velocity lives in CompState rather than in the window, and quick notches add up.
            s->scroll_velocity += 4.0f * static_cast<float>(dy);
        }
        return;
    }
}
