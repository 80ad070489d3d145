// The host's frame entry: turns the input globals into calls of the routers,
// handles Escape and the shortcut codes itself, opens the context menu on a
// right press, feeds the wheel and draws the frame.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/clipboard.h"
#include "gfx/framebuffer.h"
#include "gfx/host_window.h"
#include "gfx/input_state.h"
#include "shell/app_hooks.h"
#include "shell/comp_menus.h"
#include "shell/comp_state.h"
#include "shell/comp_text.h"
#include "shell/editor_buffer.h"

namespace {

int g_enabled;
CompClock g_clock;
// Two presses this close in time and place make a double click.
constexpr int64_t kDoubleClickNs = 400'000'000;
constexpr int32_t kDoubleClickPx = 5;

int64_t tick_now() { return comp_clock_ns(); }

void close_focused(CompState* s, bool keep_running_if_others) {
    const int fi = comp_focused_index(s);
    if (fi < 0) return;
    CompWindow& w = s->windows[fi];
    if (!comp_close_allowed(s, &w)) return;
    comp_mark_closed(&w);
    bool others = false;
    if (keep_running_if_others)
        for (int i = 0; i < s->window_count; ++i)
            if (s->windows[i].visible && s->windows[i].app_type == w.app_type) others = true;
    if (!others) comp_dock_clear_running(s, w.app_type);
    comp_focus_topmost_visible(s);
}

void next_window(CompState* s) {
    int start = 0;
    for (int i = 0; i < s->window_count; ++i)
        if (s->windows[i].id == s->focused_id) {
            start = i + 1;
            break;
        }
    for (int k = 0; k < s->window_count; ++k) {
        const CompWindow& w = s->windows[(start + k) % s->window_count];
        if (w.visible) {
            s->focused_id = w.id;
            return;
        }
    }
}

void save_editor(CompState* s, CompWindow& w) {
    EditorState& e = w.editor;
    char text[640];
    if (e.read_only != EDITOR_FITS) {
        // The buffer holds only part of the file: saving it would cut the file.
        const char* slash = std::strrchr(e.path, '/');
        std::snprintf(text, sizeof text, "✗ Read-only, not saved: %s", slash ? slash + 1 : e.path);
        comp_notify(s, text);
    } else if (e.path[0]) {
        int rc = editor_save_file(&w);
        if (rc == EDITOR_SAVE_CHANGED) {
            // Something else wrote the file since it was read or saved here:
            // the first save keeps that, a second one soon after replaces it.
            if (!comp_asked_again(&e.overwrite_asked_at)) {
                const char* slash = std::strrchr(e.path, '/');
                std::snprintf(text, sizeof text, "⚠ Changed on disk: %s", slash ? slash + 1 : e.path);
                comp_notify_hint(s, text, "Alt+S again to overwrite it");
                return;
            }
            rc = editor_save_file_over(&w);
        }
        e.overwrite_asked_at = 0;
        if (rc == 0) std::snprintf(text, sizeof text, "✓ Saved → %s", e.path);
        else std::snprintf(text, sizeof text, "✗ Save failed: %s", e.path);
        comp_notify(s, text);
    } else {
        // Nothing was saved: the text stays marked unsaved, so closing the
        // window still asks before it is dropped.
        comp_notify_hint(s, "✗ Never saved: no file path", "Open a file from Finder to save");
    }
}

void copy_focused(CompWindow& w) {
    switch (w.app_type) {
        case APP_EDITOR:
            if (w.editor.cur_line >= 0 && w.editor.cur_line < w.editor.line_count)
                vantel_clipboard_set(w.editor.lines[w.editor.cur_line]);
            break;
        case APP_BROWSER: vantel_clipboard_set(w.browser.url); break;
        case APP_TERMINAL:
            if (w.term.line_count > 0) vantel_clipboard_set(w.term.lines[w.term.line_count - 1]);
            break;
        default: break;
    }
}

// Appends the clipboard bytes while the field stays below `limit` bytes.
void append_bytes(char* dst, int32_t* len, int32_t max_len, const char* src, int n) {
    for (int i = 0; i < n && *len <= max_len - 1; ++i) dst[(*len)++] = src[i];
    dst[*len] = 0;
}

void paste_focused(CompState* s) {
    char buf[256];
    int n = vantel_clipboard_get(buf, sizeof buf);
    const int fi = comp_focused_index(s);
    if (n < 1 || fi < 0) return;
    CompWindow& w = s->windows[fi];
    switch (w.app_type) {
        case APP_EDITOR: {
            EditorState& e = w.editor;
            if (e.cur_line < 0 || e.cur_line >= e.line_count) return;
            if (e.read_only != EDITOR_FITS) return;
            char* line = e.lines[e.cur_line];
            const int L = static_cast<int>(std::strlen(line));
            // Only whole characters of one line go in, at a character boundary.
            const int p = utf8_floor(line, e.cur_col < L ? e.cur_col : L, L);
            n = utf8_text_prefix(buf, n);
            if (n < 1 || L + n > 126) return;
            std::memmove(line + p + n, line + p, static_cast<size_t>(L - p + 1));
            std::memcpy(line + p, buf, static_cast<size_t>(n));
            e.cur_col = p + n;
            e.modified = 1;
            break;
        }
        case APP_TERMINAL: append_bytes(w.term.input, &w.term.input_len, 255, buf, n); break;
        case APP_BROWSER:
            if (w.browser.url_editing) append_bytes(w.browser.url, &w.browser.url_len, 127, buf, n);
            break;
        case APP_MESSENGER:
            // The input holds 256 bytes; keep room for the terminator.
            append_bytes(w.messenger.input, &w.messenger.input_len, 255, buf, n);
            break;
        default: break;
    }
}

void cut_line(CompWindow& w) {
    EditorState& e = w.editor;
    if (e.cur_line < 0 || e.cur_line >= e.line_count) return;
    vantel_clipboard_set(e.lines[e.cur_line]);
    if (e.read_only != EDITOR_FITS) return;  // copied, but the text stays
    // Like every edit that deletes text, it can be undone.
    editor_undo_push(&w);
    const int n = e.line_count;
    std::memmove(e.lines[e.cur_line], e.lines[e.cur_line + 1],
                 sizeof e.lines[0] * static_cast<size_t>(n - e.cur_line - 1));
    std::memset(e.lines[n - 1], 0, sizeof e.lines[0]);
    if (n > 1) e.line_count = n - 1;
    if (e.cur_line >= e.line_count) e.cur_line = e.line_count - 1;
    e.modified = 1;
}

// Brings the item's application forward: its top-most shown window is raised
// and focused; when all its windows are hidden or minimised they come back;
// when it has none (closed ones are gone), a new one opens.
void dock_shortcut(CompState* s, int i) {
    if (i >= s->dock_count) return;
    DockItem& d = s->dock[i];
    int shown = -1, kept = -1;
    for (int k = 0; k < s->window_count; ++k) {
        const CompWindow& w = s->windows[k];
        if (w.app_type != d.app_type || w.closed) continue;
        kept = k;
        // A window on its way to the dock counts as hidden already.
        if (w.visible && w.minimize_state != 1) shown = k;
    }
    if (shown < 0 && kept >= 0) {
        for (int k = 0; k < s->window_count; ++k) {
            CompWindow& w = s->windows[k];
            if (w.app_type != d.app_type || w.closed) continue;
            w.visible = 1, w.minimize_state = 2, w.minimize_t = 0;
        }
        shown = kept;
    }
    if (shown >= 0) {
        s->focused_id = s->windows[comp_raise_window(s, shown)].id;
        d.running = 1;
        return;
    }
    if (comp_create_window(s, d.name, static_cast<float>(100 + 30 * i), static_cast<float>(60 + 20 * i), 560, 420,
                           d.app_type) >= 0)
        d.running = 1;
}

}  // namespace

bool comp_handle_shortcut(CompState* s, int32_t code) {
    if (code >= SC_DOCK_0 && code <= SC_DOCK_0 + 7) {
        dock_shortcut(s, code - SC_DOCK_0);
        return true;
    }
    if (code < SC_CLOSE || code > SC_CUT_LINE) return false;
    const int fi = comp_focused_index(s);
    CompWindow* w = fi >= 0 ? &s->windows[fi] : nullptr;
    CompWindow* editor = w && w->app_type == APP_EDITOR ? w : nullptr;
    switch (code) {
        case SC_CLOSE: close_focused(s, true); break;
        case SC_NEW_FINDER:
            if (comp_create_window(s, "Finder", 120, 80, 580, 420, APP_FINDER) >= 0) comp_dock_set_running(s, 0, 1);
            break;
        case SC_NEW_TERMINAL:
            if (comp_create_window(s, "Terminal", 200, 100, 600, 380, APP_TERMINAL) >= 0)
                comp_dock_set_running(s, 1, 1);
            break;
        case SC_MINIMIZE:
            if (w) w->minimize_state = 1, w->minimize_t = 0;
            break;
        case SC_SHOW_ALL: comp_show_all(s); break;
        case SC_SPOTLIGHT:
            s->spotlight_open = !s->spotlight_open;
            s->spotlight_query[0] = 0;
            s->spotlight_len = 0;
            break;
        case SC_NEXT_WINDOW: next_window(s); break;
        case SC_SAVE:
            if (editor) save_editor(s, *editor);
            break;
        case SC_UNDO:
            // The text undone to is not what was saved last: it is unsaved
            // again, so closing asks before it is dropped.
            if (editor && editor->editor.read_only == EDITOR_FITS && editor_undo_pop_result(editor))
                editor->editor.modified = 1;
            break;
        case SC_COPY:
            if (w) copy_focused(*w);
            break;
        case SC_PASTE: paste_focused(s); break;
        case SC_CUT_LINE:
            if (editor) cut_line(*editor);
            break;
        default: break;
    }
    return true;
}

void comp_set_enabled(int enabled) { g_enabled = enabled; }

void comp_tick_reset() {
    g_comp.tick = CompTickState{};
    (void)mouse_press_take(1);
    (void)mouse_press_take(3);
}

void comp_set_tick_clock(CompClock clock) { g_clock = clock; }

int64_t comp_clock_ns() { return g_clock ? g_clock() : input_clock_ns(); }

namespace {

// Gathers the left presses since the last call: those the window latched,
// or, for a host that only sets the button's level, a level that went up.
// A latched press counts as the button seen down, so its level never counts
// it a second time. The latch keeps only the first and the last time of the
// presses it gathered; any between them take the last.
void gather_presses(CompTickState& t, int32_t click, int32_t mx, int32_t my) {
    const PointerPresses p = mouse_press_take(1);
    if (p.count > 0) {
        for (int32_t i = 0; i < p.count && t.pending_count < COMP_MAX_PENDING_PRESSES; ++i)
            t.pending_at[t.pending_count++] = i == 0 ? p.first_at : p.last_at;
        t.pending_x = p.x;
        t.pending_y = p.y;
        t.button_was_down = 1;
        return;
    }
    if (click && !t.button_was_down) {
        // Only the level tells of this press: it happened since the last frame.
        if (t.pending_count < COMP_MAX_PENDING_PRESSES) t.pending_at[t.pending_count++] = tick_now();
        t.pending_x = mx;
        t.pending_y = my;
    }
    t.button_was_down = click;
}

// Takes the oldest pending press's time.
int64_t take_pending(CompTickState& t) {
    const int64_t at = t.pending_at[0];
    std::copy(t.pending_at + 1, t.pending_at + t.pending_count, t.pending_at);
    --t.pending_count;
    return at;
}

// Routes one press at (x, y) that happened at `at`, telling a double click
// from a single one by when the presses happened, not when a frame got to
// them: slow frames must not split a double click.
void route_press(CompState* s, int32_t x, int32_t y, int64_t at) {
    CompTickState& t = s->tick;
    const int ddx = x - t.last_press_x, ddy = y - t.last_press_y;
    const bool dbl = at - t.last_press_at < kDoubleClickNs && ddx < kDoubleClickPx && ddx > -kDoubleClickPx &&
                     ddy < kDoubleClickPx && ddy > -kDoubleClickPx;
    t.last_press_at = at;
    t.last_press_x = x;
    t.last_press_y = y;
    s->double_click = dbl ? 1 : 0;
    comp_handle_click(s, x, y);
    s->double_click = 0;
}

}  // namespace

void vantel_compositor_tick() {
    if (!g_enabled) return;
    CompState* s = &g_comp;
    CompTickState& t = s->tick;
    const int32_t mx = mouse_x, my = mouse_y, click = mouse_click;
    const int32_t was_down = t.button_was_down;
    gather_presses(t, click, mx, my);
    // One press per frame, so the apps' widgets see each in a frame of its
    // own; presses that came faster wait for the next frames.
    int32_t px = mx, py = my;
    const bool pressed = t.pending_count > 0;
    if (pressed) {
        const int64_t at = take_pending(t);
        px = t.pending_x;
        py = t.pending_y;
        route_press(s, px, py, at);
    }
    const int32_t redraw_asked = s->full_redraw;
    comp_handle_drag(s, mx, my, click);
    // The drag router asks for a whole frame on every call; when no press
    // came and nothing is being dragged, only the pointer may have moved:
    // the frame then redraws what lies under it before and after, and an
    // idle desktop nothing at all.
    if (!pressed && !click && !was_down && !s->drag_mode) {
        s->full_redraw = redraw_asked;
        if (mx != s->mouse_x || my != s->mouse_y) comp_mark_pointer_move(s, s->mouse_x, s->mouse_y, mx, my);
    }
    int32_t code;
    while (key_queue_take(&code)) {
        // Escape and the shortcuts close, open and refocus windows and menus
        // without passing the key router, which asks for a frame itself; an
        // idle desktop skips frames, so without this the closed window stayed
        // on screen until something else moved.
        s->full_redraw = 1;
        if (code == KEY_ESCAPE) {
            if (s->menu_open) s->menu_open = 0;
            else if (s->ctx_open) s->ctx_open = 0;
            else if (s->notif_open) s->notif_open = 0;
            // The spotlight is what the person looks at: Escape leaves it,
            // not the window behind it.
            else if (s->spotlight_open) s->spotlight_open = 0;
            else close_focused(s, false);
        } else if (!comp_handle_shortcut(s, code)) {
            comp_handle_key(s, code);
        }
    }
    if (window_close_take() && comp_quit_allowed(s)) vm_running = 0;
    term_poll_commands(s);
    // One exchange, so a press that lands meanwhile is never half-lost.
    (void)key_pressed_take();
    // Right presses: latched ones, else a level that went up.
    const int32_t right = mouse_right_click;
    const PointerPresses rp = mouse_press_take(3);
    // The menu that opens gets its frame at once, not with the next blink.
    if (rp.count > 0) comp_open_context_menu(s, rp.x, rp.y), s->full_redraw = 1;
    else if (right && !t.right_was_down) comp_open_context_menu(s, mx, my), s->full_redraw = 1;
    t.right_was_down = rp.count > 0 ? 1 : right;
    const int32_t dy = mouse_scroll_take();
    if (dy) comp_handle_scroll(s, 0, dy);
    // The frame that carries a press shows the apps' widgets the click where
    // it happened.
    s->mouse_x = px;
    s->mouse_y = py;
    s->mouse_clicked = pressed ? 1 : 0;
    // Only a drawn frame is worth showing: the window presents what changed
    // when fb_dirty is set, and skips the frame otherwise.
    const uint64_t rendered = s->tiles_rendered;
    comp_render(s, fb_rgb);
    s->mouse_clicked = 0;
    s->press_owner = 0;
    if (s->tiles_rendered != rendered) fb_dirty = 1;
}

namespace {
int32_t g_desktop_w = 0, g_desktop_h = 0;
// Ticks so far, in a file that a test driving the desktop from outside maps
// too (VANTEL_TICK_COUNTER), so it can wait for frames instead of time.
std::atomic<uint64_t>* g_tick_counter;

// Maps the first page of the file the variable names, shared with the test
// that made it; null when there is none.
std::atomic<uint64_t>* map_test_page(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || path[0] == 0) return nullptr;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* m = ftruncate(fd, 4096) == 0 ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    return m != MAP_FAILED ? static_cast<std::atomic<uint64_t>*>(m) : nullptr;
}

void map_tick_counter() { g_tick_counter = map_test_page("VANTEL_TICK_COUNTER"); }

// A clock a test in another process holds or steps: the time it wrote, or
// the input clock until it wrote one.
std::atomic<uint64_t>* g_test_clock;
int64_t test_clock() {
    const uint64_t held = g_test_clock->load(std::memory_order_acquire);
    return held != 0 ? static_cast<int64_t>(held) : input_clock_ns();
}

void desktop_frame() {
    if (fb_width == 0 || fb_height == 0) {
        fb_width = g_desktop_w;
        fb_height = g_desktop_h;
    }
    vantel_compositor_tick();
    if (g_tick_counter) g_tick_counter->fetch_add(1, std::memory_order_release);
}

// The session ends without asking (a logout, a kill, the display gone): the
// text not saved yet is kept in files of its own, and the Terminals'
// commands end as at a quit (the process ends by _exit, which runs no hook).
void desktop_session_end() {
    editor_keep_unsaved(&g_comp);
    term_end_commands();
}
}  // namespace

void comp_desktop_attach(int32_t screen_w, int32_t screen_h) {
    map_tick_counter();
    g_test_clock = map_test_page("VANTEL_TEST_CLOCK");
    if (g_test_clock) comp_set_tick_clock(test_clock);
    g_desktop_w = screen_w;
    g_desktop_h = screen_h;
    comp_init(&g_comp, screen_w, screen_h);
    comp_set_enabled(1);
    vantel_set_frame_hook(desktop_frame);
    vantel_set_session_end_hook(desktop_session_end);
}

void comp_desktop_detach() { term_end_commands(); }
