// Start-up of the desktop and creation of window records.
#include "shell/comp_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/large_data.h"
#include "platform/process/process.h"
#include "shell/comp_text.h"
#include "shell/finder.h"

// Builds the desktop's state and keeps the window records, whose array order is the stacking
// order: the last record is on top. Focus is held as a window id, while the drag and the context
// menu hold array indexes, so raising a window or dropping a record must also adjust those
// indexes. Closing only marks a record; its slot is reclaimed when a new window finds the array
// full. comp_init must run before the rest, since it zeroes the whole state. Refused closes,
// refused quits and a full array report through the notification list, which also drives the
// banner.
VANTEL_LARGE_ZERO CompState g_comp;
char shell_home[256];
char shell_user[32];
char shell_host[64] = "vantelos.local";
CompFrameHook g_coh_frame_hook;

namespace {

struct DockSeed {
    const char* name;
    uint32_t color;
    char letter;
};
// A row's position becomes the dock item's app_type in comp_init, so reordering rows changes which
// app an entry stands for.
constexpr DockSeed kDock[8] = {
    {"Finder", 0x3282F6, 'F'},    {"Terminal", 0x282A3A, 'T'}, {"Browser", 0x1E8C9C, 'B'},  {"Editor", 0x8E44AD, 'E'},
    {"Messenger", 0x34C759, 'M'}, {"Wallet", 0xFFCC02, 'W'},   {"Settings", 0x787880, 'S'}, {"About", 0x5856D6, 'i'},
};

constexpr const char* kEditorSample[12] = {
    "; VantelOS.모룬",
    "",
    "화면초기화(1280, 800)",
    "",
    "; 컴포지터가 첫 렌더할 시간 확보",
    "대기밀리(500)",
    "화면저장()",
    "",
    "; VM 유지",
    "동안 (1 > 0) {",
    "    대기밀리(100)",
    "}",
};

constexpr const char* kBootLines[6] = {
    "$ vantelc --desktop run VantelOS.kelu",
    "  ◆ VantelOS v1.0 — 4상균형3진 운영체제",
    "  ISA729 | 27-Trit Cube | Radial Cell Core",
    "✓ Desktop compositor loaded (30fps)",
    "✓ 8 dock apps ready",
    "  Type 'help' for commands, 'neofetch' for info",
};

// Lines past the 64th are dropped silently.
void term_add_line(CompWindow* w, const char* text) {
    TerminalState& t = w->term;
    if (t.line_count >= 64) return;
    comp_copy_text(t.lines[t.line_count], sizeof t.lines[0], text);
    t.line_color[t.line_count] = 0;
    ++t.line_count;
}

// Only empty values are filled. These buffers lie outside CompState, so what was put in them
// beforehand survives comp_init.
void fill_settings_from_env() {
    // No stand-in folder such as /tmp when there is no home: a shared folder
    // would let any local user plant the programs the Terminal runs.
    if (shell_home[0] == 0) proc_home_folder(shell_home, sizeof shell_home);
    if (shell_user[0] == 0) {
        const char* user = std::getenv("USER");
        comp_copy_text(shell_user, sizeof shell_user, user && user[0] ? user : "user");
    }
}

}  // namespace

void comp_init(CompState* s, int32_t screen_w, int32_t screen_h) {
    std::memset(s, 0, sizeof *s);
    finder_reset();
    fill_settings_from_env();
    s->screen_w = screen_w;
    s->screen_h = screen_h;
    // Ids start at 1, which leaves 0 free to mean that no window has focus.
    s->next_id = 1;
    s->full_redraw = 1;
    for (int i = 0; i < 8; ++i) {
        DockItem& d = s->dock[i];
        comp_copy_text(d.name, sizeof d.name, kDock[i].name);
        d.color = kDock[i].color;
        d.letter = kDock[i].letter;
        d.app_type = i;
    }
    s->dock_count = 8;
    const int32_t toggles[5] = {1, 1, 0, 0, 1};
    std::memcpy(s->general_toggles, toggles, sizeof toggles);
    Theme t;
    theme_default_dark(&t);
    s->theme = t;
    s->dark_mode = 1;
    // Zero would be the index of the first window, so the cleared state is not enough here.
    s->ctx_window = -1;
    comp_notify(s, "VantelOS v1.0 loaded");
    comp_notify(s, "ISA729 VM ready — 489 opcodes");
    comp_notify(s, "Compositor: 30fps software render");
    // The three calls above raised the serial to 3. At 0 comp_banner_serial shows nothing, until
    // the next notification makes it 1.
    s->notif_serial = 0;  // the start-up news waits in the centre

    comp_create_window(s, "Finder", 80, 50, 580, 420, APP_FINDER);
    s->dock[0].running = 1;
    comp_create_window(s, "Terminal", 320, 120, 600, 380, APP_TERMINAL);
    s->dock[1].running = 1;
    // The new Terminal is still the last record because creation appends. It is the second window,
    // so comp_create_window gave it no welcome lines and the boot lines come first.
    CompWindow* term = &s->windows[s->window_count - 1];
    for (const char* line : kBootLines) term_add_line(term, line);
}

namespace {

// Frees the bottom-most closed record, keeping the others in stacking order
// and the drag and context-menu indexes on their windows. False when every
// record holds an open (shown, minimised or hidden) window.
bool drop_closed_record(CompState* s) {
    int k = 0;
    while (k < s->window_count && !(s->windows[k].closed && !s->windows[k].visible)) ++k;
    if (k == s->window_count) return false;
    // With 5 records and k = 2, the 5 - 2 - 1 = 2 records above move down one slot. Pointers and
    // indexes to those windows held elsewhere now name another record.
    std::memmove(&s->windows[k], &s->windows[k + 1], sizeof(CompWindow) * static_cast<size_t>(s->window_count - k - 1));
    --s->window_count;
    std::memset(&s->windows[s->window_count], 0, sizeof(CompWindow));
    // With k = 2, index 4 becomes 3, index 1 stays, and index 2 becomes -1 because its window is
    // gone.
    auto follow = [k](int32_t& index) {
        if (index == k) index = -1;
        else if (index > k) --index;
    };
    follow(s->drag_window);
    // The idle drag index is 0, not -1; drag_mode tells whether it means anything.
    if (s->drag_window < 0) s->drag_mode = 0, s->drag_window = 0;
    follow(s->ctx_window);
    // Only a menu of kind 1 goes away with its window; other kinds stay open.
    if (s->ctx_window < 0 && s->ctx_kind == 1) s->ctx_open = 0;
    return true;
}

}  // namespace

int comp_open_window_count(const CompState* s) {
    int n = 0;
    for (int i = 0; i < s->window_count; ++i) n += s->windows[i].closed ? 0 : 1;
    return n;
}

// Returns the window's new index, which callers must use from then on. An index that is out of
// range or already on top comes back unchanged. Focus is left alone.
int comp_raise_window(CompState* s, int i) {
    const int top = s->window_count - 1;
    if (i < 0 || i >= top) return i;
    CompWindow tmp;
    std::memcpy(&tmp, &s->windows[i], sizeof tmp);
    // Raising 1 of 4 windows slides records 2 and 3 down to 1 and 2, then puts the saved copy at
    // 3. The copy is needed because the slide overwrites slot 1.
    std::memmove(&s->windows[i], &s->windows[i + 1], sizeof(CompWindow) * static_cast<size_t>(top - i));
    std::memcpy(&s->windows[top], &tmp, sizeof tmp);
    // A drag or a Finder's context menu under way stays on its window.
    auto follow = [i, top](int32_t& index) {
        if (index == i) index = top;
        else if (index > i && index <= top) --index;
    };
    if (s->drag_mode) follow(s->drag_window);
    if (s->ctx_open) follow(s->ctx_window);
    return top;
}

// drop_closed_record needs both flags before it reuses the slot. Until then the record keeps its
// id and comp_window_by_id still finds it; focus and the dock are not updated here.
void comp_mark_closed(CompWindow* w) {
    w->visible = 0;
    w->closed = 1;
}

// True when the previous request is recent enough. A stamp of 0 means never asked, so a clock
// reading of 0 is stored as 1. A late repeat, or a clock that went backwards, counts as a first
// request and restarts the wait.
bool comp_asked_again(int64_t* asked_at) {
    const int64_t now = comp_clock_ns();
    if (*asked_at != 0 && now >= *asked_at && now - *asked_at < COMP_CLOSE_AGAIN_NS) return true;
    *asked_at = now != 0 ? now : 1;
    return false;
}

namespace {

// The banner of a refused close or quit of an Editor with unsaved text;
// `again` names what discards it ("close", "Close" or "quit", "Quit").
void notify_unsaved(CompState* s, const EditorState& e, const char* again, const char* again_cap) {
    char hint[COMP_NOTIF_HINT];
    if (e.path[0]) {
        // For "/home/a/notes.txt" the banner shows "notes.txt"; a path without a slash is shown
        // whole.
        const char* slash = std::strrchr(e.path, '/');
        char text[COMP_NOTIF_TEXT];
        std::snprintf(text, sizeof text, "⚠ Unsaved changes: %s", slash ? slash + 1 : e.path);
        std::snprintf(hint, sizeof hint, "Alt+S saves · %s again to discard", again);
        comp_notify_hint(s, text, hint);
    } else {
        std::snprintf(hint, sizeof hint, "%s again to discard it", again_cap);
        comp_notify_hint(s, "⚠ Never saved: this text has no file", hint);
    }
}

}  // namespace

// Typed text is never dropped without a word: the first close keeps the
// window and says what closing again does.
bool comp_close_allowed(CompState* s, CompWindow* w) {
    EditorState& e = w->editor;
    if (w->app_type != APP_EDITOR || !e.modified) return true;
    // The stamp belongs to this Editor, so asking to close one window does not confirm closing
    // another.
    if (comp_asked_again(&e.close_asked_at)) return true;
    notify_unsaved(s, e, "close", "Close");
    return false;
}

// Quitting drops every window's text at once: it is asked like a close.
bool comp_quit_allowed(CompState* s) {
    int unsaved = -1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        // The last match wins, which is the topmost unsaved Editor. Minimised ones count too, as
        // the test is on closed and not on visible.
        if (!w.closed && w.app_type == APP_EDITOR && w.editor.modified) unsaved = i;
    }
    if (unsaved < 0 || comp_asked_again(&s->quit_asked_at)) return true;
    // Shown, it comes to the front focused, so that Alt+S saves the text the
    // banner names.
    if (s->windows[unsaved].visible) {
        // Raising moves the record, so the index must be refreshed or the banner would describe a
        // different window.
        unsaved = comp_raise_window(s, unsaved);
        s->focused_id = s->windows[unsaved].id;
    }
    notify_unsaved(s, s->windows[unsaved].editor, "quit", "Quit");
    return false;
}

int32_t comp_create_window(CompState* s, const char* title, float x, float y, float w, float h, int32_t app_type) {
    // Making room can shift records, so window pointers and indexes taken before this call may be
    // stale afterwards; ids stay valid.
    if (s->window_count >= COMP_MAX_WINDOWS && !drop_closed_record(s)) {
        std::fprintf(stderr, "[COMP] Max windows (%d) reached\n", COMP_MAX_WINDOWS);
        // Whatever asked for the window, the person who did sees why nothing opened.
        char note[64];
        std::snprintf(note, sizeof note, "✗ Max windows (%d) reached", COMP_MAX_WINDOWS);
        comp_notify(s, note);
        return -1;
    }
    CompWindow* win = &s->windows[s->window_count++];
    std::memset(win, 0, sizeof *win);
    win->id = s->next_id++;
    comp_copy_text(win->title, sizeof win->title, title ? title : "");
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    win->visible = 1;
    win->opacity_target = 1.0f;
    win->opacity = 0.3f;
    // The anim rectangle starts at 80% size, centred in the final one. For the 580 by 420 Finder
    // at (80, 50) that is 464 by 336 at (138, 92).
    win->anim_x = x + 0.1f * w;
    win->anim_y = y + 0.1f * h;
    win->anim_w = 0.8f * w;
    win->anim_h = 0.8f * h;
    win->app_type = app_type;
    win->finder.selected = -1;
    win->term.history_pos = -1;
    switch (app_type) {
        case APP_FINDER:
            // The home part is cut at 200 bytes, which leaves room for the 17-byte suffix: at most
            // 218 bytes with the terminator.
            std::snprintf(win->finder.path, sizeof win->finder.path, "%.200s/VantelOS/vantelc", shell_home);
            break;
        case APP_TERMINAL:
            // The count already includes this window, so only a third or later record gets the
            // welcome.
            if (s->window_count > 2) {
                term_add_line(win, "  Welcome to VantelOS Terminal");
                term_add_line(win, "  Type 'help' for commands");
            }
            break;
        case APP_BROWSER:
            comp_copy_text(win->browser.url, sizeof win->browser.url, "vantel://home");
            // Must equal the length of the address copied above.
            win->browser.url_len = 13;
            break;
        case APP_EDITOR:
            // The sample leaves modified at 0, so an untouched Editor closes without a question.
            for (int i = 0; i < 12; ++i)
                comp_copy_text(win->editor.lines[i], sizeof win->editor.lines[0], kEditorSample[i]);
            win->editor.line_count = 12;
            break;
        default: break;
    }
    s->focused_id = win->id;
    return win->id;
}

void comp_set_coh_hook(CompFrameHook hook) { g_coh_frame_hook = hook; }

// The newest notification always shows: when the list is full the oldest
// gives way, so a refusal or a failed save is never swallowed.
void comp_notify(CompState* s, const char* text) { comp_notify_hint(s, text, ""); }

void comp_notify_hint(CompState* s, const char* text, const char* hint) {
    // The three arrays are parallel and must shift together, or texts would pair with the wrong
    // time or hint.
    if (s->notif_count >= COMP_NOTIF_CAPACITY) {
        s->notif_count = COMP_NOTIF_CAPACITY - 1;
        std::memmove(s->notif_text[0], s->notif_text[1], sizeof s->notif_text[0] * (COMP_NOTIF_CAPACITY - 1));
        std::memmove(s->notif_time[0], s->notif_time[1], sizeof s->notif_time[0] * (COMP_NOTIF_CAPACITY - 1));
        std::memmove(s->notif_hint[0], s->notif_hint[1], sizeof s->notif_hint[0] * (COMP_NOTIF_CAPACITY - 1));
    }
    comp_copy_text_utf8(s->notif_text[s->notif_count], sizeof s->notif_text[0], text);
    comp_copy_text(s->notif_time[s->notif_count], sizeof s->notif_time[0], "now");
    comp_copy_text_utf8(s->notif_hint[s->notif_count], sizeof s->notif_hint[0], hint);
    ++s->notif_count;
    s->notif_banner_frame = s->frame;
    if (++s->notif_serial <= 0) s->notif_serial = 1;
}

// Returns 0 when no banner is due, including while the notification panel is open or still
// sliding.
int32_t comp_banner_serial(const CompState* s) {
    if (s->notif_serial == 0 || s->notif_count == 0 || s->notif_open || s->notif_slide > 0) return 0;
    // Unsigned subtraction keeps the age right when the frame counter wraps: stamped at 2147483647
    // and read at -2147483648, the age is 1.
    const uint32_t age = static_cast<uint32_t>(s->frame) - static_cast<uint32_t>(s->notif_banner_frame);
    return age < static_cast<uint32_t>(COMP_BANNER_FRAMES) ? s->notif_serial : 0;
}

// Closed records are found as well. The pointer holds only until windows are raised, dropped or
// reset.
CompWindow* comp_window_by_id(CompState* s, int32_t id) {
    for (int i = 0; i < s->window_count; ++i)
        if (s->windows[i].id == id) return &s->windows[i];
    return nullptr;
}

// Gives -1 when the focused window is hidden, even though focused_id still names it.
int comp_focused_index(const CompState* s) {
    for (int i = s->window_count - 1; i >= 0; --i)
        if (s->windows[i].id == s->focused_id && s->windows[i].visible) return i;
    return -1;
}

void comp_focus_topmost_visible(CompState* s) {
    // Stays 0 if nothing is visible. The chosen window is not raised, as it is already above the
    // other visible ones.
    s->focused_id = 0;
    for (int i = s->window_count - 1; i >= 0; --i)
        if (s->windows[i].visible) {
            s->focused_id = s->windows[i].id;
            return;
        }
}

// Does not check whether other windows of this app are still open; that is for the caller to
// decide.
void comp_dock_clear_running(CompState* s, int32_t app_type) {
    for (int i = 0; i < s->dock_count; ++i)
        if (s->dock[i].app_type == app_type) s->dock[i].running = 0;
}

// Takes a dock position, not an app type, and ignores one outside the dock.
void comp_dock_set_running(CompState* s, int place, int32_t running) {
    if (place >= 0 && place < s->dock_count) s->dock[place].running = running;
}
