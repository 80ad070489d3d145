// Keyboard routing: every key goes to exactly one consumer, the spotlight
// when open, else the notification centre (Esc only), else the focused
// window by its application type. Holds the Finder, Browser address field,
// Editor and Messenger key handling; the Terminal's is the Terminal's own.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process/process.h"
#include "shell/app_hooks.h"
#include "shell/comp_state.h"
#include "shell/comp_text.h"
#include "shell/finder.h"

namespace {

bool is_backspace(int32_t k) { return k == KEY_BACKSPACE || k == KEY_DELETE; }
bool is_printable(int32_t k) { return k >= 32 && k <= 126; }

// Backspace / printable editing of a bounded text field.
void edit_field(char* text, int32_t* len, int32_t limit, int32_t key) {
    if (is_backspace(key)) {
        // A whole character goes, never one byte of it.
        if (*len > 0) *len = utf8_prev(text, *len), text[*len] = 0;
    } else if (is_printable(key) && *len < limit) {
        text[(*len)++] = static_cast<char>(key);
        text[*len] = 0;
    }
}

struct SpotLaunch {
    char letter;
    const char* title;
    float x, y, w, h;
    int32_t type;
};
constexpr SpotLaunch kSpotLaunch[] = {
    {'B', "Browser", 100, 60, 640, 480, APP_BROWSER},   {'E', "Editor", 150, 90, 560, 420, APP_EDITOR},
    {'F', "Finder", 120, 80, 580, 420, APP_FINDER},     {'M', "Messenger", 180, 80, 500, 420, APP_MESSENGER},
    {'S', "Settings", 120, 50, 600, 600, APP_SETTINGS}, {'T', "Terminal", 200, 100, 600, 380, APP_TERMINAL},
    {'W', "Wallet", 160, 90, 460, 400, APP_WALLET},
};

void spotlight_key(CompState* s, int32_t key) {
    if (key == KEY_ESCAPE) {
        s->spotlight_open = 0;
    } else if (key == KEY_ENTER) {
        if (s->spotlight_len > 0) {
            char c = s->spotlight_query[0];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            for (const SpotLaunch& l : kSpotLaunch)
                if (l.letter == c) {
                    comp_create_window(s, l.title, l.x, l.y, l.w, l.h, l.type);
                    break;
                }
        }
        s->spotlight_open = 0;
    } else {
        edit_field(s->spotlight_query, &s->spotlight_len, 120, key);
    }
}

// A new name is one entry of the folder: never empty, ".", ".." or holding a
// "/", which would move the file elsewhere.
bool plain_entry_name(const char* name) {
    return name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && !std::strchr(name, '/');
}

// Renames the selected entry to the typed name. An existing file of that name
// is never replaced; every refusal is told in a notification.
void finder_rename_commit(CompState* s, CompWindow& w) {
    FinderState& f = w.finder;
    if (f.rename_len == 0) return;
    const int entry = finder_selected_entry(&w);
    if (entry < 0) return;
    char name[FINDER_NAME_SIZE];
    comp_copy_text(name, sizeof name, finder_files[entry]);
    size_t n = std::strlen(name);
    const bool folder = n > 0 && name[n - 1] == '/';
    if (folder) name[n - 1] = 0;
    // Refused names keep the field open for another try.
    char note[64];
    if (!plain_entry_name(f.rename_buf)) {
        std::snprintf(note, sizeof note, "✗ Rename: \"%.32s\" is not a name", f.rename_buf);
        comp_notify(s, note);
        return;
    }
    char from[1024], to[1024];
    std::snprintf(from, sizeof from, "%s/%s", f.path, name);
    std::snprintf(to, sizeof to, "%s/%s", f.path, f.rename_buf);
    if (std::strcmp(from, to) == 0) return;
    if (rename_noreplace(from, to) == 0) {
        finder_last_frame = -100;
        f.renaming = 0;
        // The selection goes with the file to its new name.
        std::snprintf(f.selected_name, sizeof f.selected_name, folder ? "%s/" : "%s", f.rename_buf);
        return;
    }
    if (errno == EEXIST) {
        std::snprintf(note, sizeof note, "✗ Rename: %.32s already exists", f.rename_buf);
    } else {
        std::snprintf(note, sizeof note, "✗ Rename failed: %.32s", std::strerror(errno));
        f.renaming = 0;
    }
    comp_notify(s, note);
}

// Arrow keys move the selection over the rows the window shows.
void finder_step(CompWindow& w, int32_t key) {
    FinderState& f = w.finder;
    int shown[64];
    const int n = finder_shown(&w, shown);
    finder_follow_selection(&w);
    int row = f.selected;
    switch (key) {
        case KEY_UP: row = row <= 0 ? 0 : row - 1; break;
        case KEY_DOWN:
            if (row < n - 1) ++row;
            break;
        case KEY_LEFT:
            if (f.view_mode == 0 && row > 0) --row;
            break;
        case KEY_RIGHT:
            if (f.view_mode == 0 && row < n - 1) ++row;
            break;
        default: return;
    }
    if (row != f.selected) finder_select_row(&w, row);
}

void finder_key(CompState* s, CompWindow& w, int32_t key) {
    FinderState& f = w.finder;
    if (f.renaming) {
        if (key == KEY_ENTER) finder_rename_commit(s, w);
        else if (key == KEY_ESCAPE) f.renaming = 0;
        else edit_field(f.rename_buf, &f.rename_len, 255, key);
        return;
    }
    if (f.search_focus) {
        if (key == KEY_ESCAPE || key == KEY_ENTER) {
            f.search_focus = 0;
        } else if (is_backspace(key)) {
            edit_field(f.search, &f.search_len, 62, key);
            finder_select_row(&w, -1);
        } else if (is_printable(key) && f.search_len < 62) {
            edit_field(f.search, &f.search_len, 62, key);
            finder_select_row(&w, -1);
        }
        return;
    }
    switch (key) {
        case KEY_UP:
        case KEY_DOWN:
        case KEY_LEFT:
        case KEY_RIGHT: finder_step(w, key); break;
        case KEY_ENTER: finder_open_selected(s, &w); break;
        case KEY_ESCAPE: finder_select_row(&w, -1); break;
        default:
            if (is_backspace(key)) finder_delete_selected(&w);
            break;
    }
}

void browser_key(CompWindow& w, int32_t key) {
    BrowserState& b = w.browser;
    if (!b.url_editing) return;
    if (key == KEY_ENTER) {
        b.load_progress = 30;
        b.url_editing = 0;
    } else if (key == KEY_ESCAPE) {
        b.url_editing = 0;
    } else {
        edit_field(b.url, &b.url_len, 127, key);
    }
}

int line_len(const EditorState& e, int r) { return static_cast<int>(std::strlen(e.lines[r])); }

void editor_insert(EditorState& e, const char* text, int n) {
    char* line = e.lines[e.cur_line];
    const int len = line_len(e, e.cur_line);
    const int k = e.cur_col > len ? len : e.cur_col;
    std::memmove(line + k + n, line + k, static_cast<size_t>(len - k + 1));
    std::memcpy(line + k, text, static_cast<size_t>(n));
    e.cur_col = k + n;
    e.modified = 1;
}

// The caret moves over, and Backspace removes, whole UTF-8 characters: a
// byte index inside a character would cut it on the next edit.
void editor_key(CompWindow& w, int32_t key) {
    EditorState& e = w.editor;
    if (e.line_count < 1) e.line_count = 1;
    if (e.cur_line < 0) e.cur_line = 0;
    if (e.cur_line >= e.line_count) e.cur_line = e.line_count - 1;
    int& r = e.cur_line;
    int& k = e.cur_col;
    const int n = e.line_count;
    // A caret put elsewhere (the wheel, undo, a cut line) may point past the
    // line or into a character.
    if (k > line_len(e, r)) k = line_len(e, r);
    if (k < 0) k = 0;
    k = utf8_floor(e.lines[r], k, line_len(e, r));
    switch (key) {
        case KEY_UP:
        case KEY_DOWN:
            if (key == KEY_UP ? r > 0 : r < n - 1) {
                r += key == KEY_UP ? -1 : 1;
                if (k > line_len(e, r)) k = line_len(e, r);
                k = utf8_floor(e.lines[r], k, line_len(e, r));
            }
            return;
        case KEY_LEFT:
            if (k > 0) k = utf8_prev(e.lines[r], k);
            else if (r > 0) --r, k = line_len(e, r);
            return;
        case KEY_RIGHT:
            if (k < line_len(e, r)) k += utf8_seq_len(e.lines[r], k, line_len(e, r));
            else if (r < n - 1) ++r, k = 0;
            return;
        default: break;
    }
    // A file shown only in part is never changed.
    if (e.read_only != EDITOR_FITS) return;
    switch (key) {
        case KEY_ENTER: {
            if (n > 30) return;
            editor_undo_push(&w);
            std::memmove(e.lines[r + 2], e.lines[r + 1], sizeof e.lines[0] * static_cast<size_t>(n - r - 1));
            e.line_count = n + 1;
            char tail[128];
            comp_copy_text(tail, sizeof tail, e.lines[r] + k);
            e.lines[r][k] = 0;
            comp_copy_text(e.lines[r + 1], sizeof e.lines[0], tail);
            ++r;
            k = 0;
            e.modified = 1;
            return;
        }
        case KEY_TAB:
            if (line_len(e, r) > 122) return;
            editor_insert(e, "    ", 4);
            return;
        default: break;
    }
    if (is_backspace(key)) {
        const int len = line_len(e, r);
        if (k > 0) {
            editor_undo_push(&w);
            const int p = utf8_prev(e.lines[r], k);
            std::memmove(e.lines[r] + p, e.lines[r] + k, static_cast<size_t>(len - k + 1));
            k = p;
            e.modified = 1;
        } else if (r > 0) {
            const int p = line_len(e, r - 1);
            // Joined lines must fit one line: cutting the joined text would
            // lose its end without a word.
            if (p + len > 127) return;
            editor_undo_push(&w);
            std::memcpy(e.lines[r - 1] + p, e.lines[r], static_cast<size_t>(len));
            e.lines[r - 1][p + len] = 0;
            std::memmove(e.lines[r], e.lines[r + 1], sizeof e.lines[0] * static_cast<size_t>(n - r - 1));
            std::memset(e.lines[n - 1], 0, sizeof e.lines[0]);
            e.line_count = n - 1;
            --r;
            k = p;
            e.modified = 1;
        }
        return;
    }
    if (is_printable(key)) {
        if (line_len(e, r) > 125) return;
        const char c = static_cast<char>(key);
        editor_insert(e, &c, 1);
    }
}

void messenger_key(CompState* s, CompWindow& w, int32_t key) {
    MessengerState& m = w.messenger;
    if (key == KEY_ENTER) {
        messenger_send(s, &w);
    } else {
        edit_field(m.input, &m.input_len, 250, key);
    }
}

}  // namespace

void comp_handle_key(CompState* s, int32_t key) {
    s->full_redraw = 1;
    if (s->spotlight_open) return spotlight_key(s, key);
    if (key == KEY_ESCAPE && s->notif_open) {
        s->notif_open = 0;
        return;
    }
    if (s->window_count == 0) return;
    int fi = -1;
    for (int i = 0; i < s->window_count; ++i)
        if (s->windows[i].id == s->focused_id) fi = i;
    if (fi < 0 || !s->windows[fi].visible) return;
    CompWindow& w = s->windows[fi];
    switch (w.app_type) {
        case APP_FINDER: finder_key(s, w, key); break;
        case APP_TERMINAL: term_handle_key(s, &w, key); break;
        case APP_BROWSER: browser_key(w, key); break;
        case APP_EDITOR: editor_key(w, key); break;
        case APP_MESSENGER: messenger_key(s, w, key); break;
        default: break;
    }
}
