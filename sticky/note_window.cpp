#include "sticky/note_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "sticky/app_dirs.h"
#include "sticky/clock.h"
#include "sticky/greeting.h"
#include "sticky/header_layout.h"
#include "sticky/layout_file.h"
#include "sticky/login_note.h"
#include "sticky/note_files.h"
#include "sticky/palette.h"
#include "sticky/placement.h"

namespace {

constexpr int kCorner = 11;  // the sizing square in the bottom-right corner
constexpr int kEdge = 4;     // the sizing band along the right and bottom
constexpr int kMinWidth = 80;

char* heap_copy(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Moves path aside under a name no file has yet; false when that fails.
bool move_aside(const std::string& path) {
    std::string base = path + ".unreadable";
    for (int i = 0; i < 100; ++i) {
        std::string target = i ? base + "." + std::to_string(i) : base;
        struct stat st;
        if (lstat(target.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return false;
        return rename(path.c_str(), target.c_str()) == 0;
    }
    return false;
}

// A note file that is not UTF-8 text is shown with U+FFFD in place of what
// cannot be shown, and the first edit writes it back so: its bytes are kept
// first, in "<file>.unreadable" (or .1, .2, ... when that name holds other
// bytes), once for the same bytes.
void keep_bytes_not_shown(const std::string& path, const std::string& bytes) {
    if (text_shows_whole(bytes)) return;
    std::string base = path + ".unreadable";
    for (int i = 0; i < 100; ++i) {
        std::string target = i ? base + "." + std::to_string(i) : base;
        std::string there;
        int rc = read_whole_file(target, &there);
        if (rc == 1 && there == bytes) return;
        if (rc != 0) continue;
        std::string err;
        if (write_file_atomic(target, bytes.data(), bytes.size(), true, &err))
            std::fprintf(stderr, "VantelSticky: %s is not UTF-8 text; its bytes are kept in %s\n", path.c_str(),
                         target.c_str());
        else
            std::fprintf(stderr, "VantelSticky: %s is not UTF-8 text and its bytes cannot be kept: %s\n", path.c_str(),
                         err.c_str());
        return;
    }
}

// Replaces a file of the notes folder, making the folder first. When the
// folder cannot be made, *err says so (naming the folder and the system's
// reason) rather than reporting the temporary file that could not be made
// in it.
bool write_in_notes_dir(const std::string& path, const char* data, size_t len, bool sync, std::string* err) {
    if (!ensure_notes_dir(err)) return false;
    return write_file_atomic(path, data, len, sync, err);
}

// The rename that replaces a file drops the old one, and where the file
// system trims freed blocks as it goes (mounted with discard) the rename
// waits for the disk to trim them: tenths of a second on a busy disk, for
// every key. Held open, the old file goes at its close instead, which the
// flush worker makes beside its writes.
bool replace_holding_old(const std::string& path, const char* data, size_t len, bool sync, std::string* err,
                         FlushWorker* closer) {
    int old = closer ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
    bool ok = write_in_notes_dir(path, data, len, sync, err);
    if (old >= 0) closer->close_later(old);
    return ok;
}

}  // namespace

namespace {
WindowNoteHost* g_active_host = nullptr;
}

WindowNoteHost::WindowNoteHost(wl::WindowLayer& layer) : layer_(layer) {
    layer_.set_events(this);
    g_active_host = this;
    g_login_note = nullptr;  // no note of an earlier host is open here
}

WindowNoteHost::~WindowNoteHost() {
    layer_.set_events(nullptr);
    if (g_active_host == this) g_active_host = nullptr;
}

WindowNoteHost* WindowNoteHost::active() { return g_active_host; }

StickyNote* WindowNoteHost::find_note(void* win) {
    if (!win) return nullptr;
    for (int i = 0; i < g_note_count; ++i)
        if (g_notes[i].hwnd == win) return &g_notes[i];
    return nullptr;
}

void WindowNoteHost::create_sticky_note(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) {
    if (g_note_count >= kMaxNotes) return;
    // With the numbers used up a new note would share INT_MAX's text file.
    if (g_next_note_id == INT_MAX && !restoring_) return;
    StickyNote* n = notes_append(r, g, b, displayKey ? displayKey : "", x, y, w, h);
    if (!n) return;
    n->paletteIndex = palette_index_of(r, g, b);
    // A record without a window could never be closed or shown: drop it.
    if (!open_window(n)) remove_record(n);
}

void WindowNoteHost::create_sticky_note_later(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) {
    if (g_note_count >= kMaxNotes || g_next_note_id == INT_MAX) return;
    StickyNote* n = notes_append(r, g, b, displayKey ? displayKey : "", x, y, w, h);
    if (!n) return;
    n->paletteIndex = palette_index_of(r, g, b);
    n->windowPending = 1;
    arm_window_tick();
}

bool WindowNoteHost::open_window(StickyNote* n) {
    std::vector<wl::Monitor> monitors = layer_.monitors();
    monitor_list_build(monitors);
    wl::Rect place = place_note(monitors, layer_.primary_monitor(), n->displayKey, n->x, n->y, n->w, n->h);
    // A note the sync brought opens while the user may be typing elsewhere.
    void* win = layer_.window_create(place, !n->windowPending);
    if (!win) return false;
    n->hwnd = win;
    n->edit = layer_.window_text_area(win);
    n->windowPending = 0;
    layer_.text_placeholder(win, g_daily_phrase);
    layout(n, place.w, place.h);
    auto held = held_text_.find(n->noteNo);
    if (held != held_text_.end()) {
        // The file could not take this text: the text area holds it now, and
        // the save tick writes it from there.
        layer_.text_set(win, text_for_display(held->second));
        text_size_known(n, held->second.size());
        held_text_.erase(held);
    } else {
        load_note_text(n);
    }
    n->created = 1;
    return true;
}

void WindowNoteHost::window_tick() {
    window_tick_armed_ = false;
    int opened = 0;
    for (int i = 0; i < g_note_count && opened < kWindowsPerTick;) {
        StickyNote* n = &g_notes[i];
        if (!n->windowPending) {
            ++i;
            continue;
        }
        ++opened;
        if (open_window(n)) {
            ++i;
        } else {
            held_text_.erase(n->noteNo);
            remove_record(n);  // the next record moves into place i
        }
    }
    for (int i = 0; i < g_note_count; ++i)
        if (g_notes[i].windowPending) {
            arm_window_tick();
            break;
        }
}

void WindowNoteHost::arm_window_tick() {
    if (window_tick_armed_) return;
    window_tick_armed_ = true;
    layer_.after(kWindowTickMs, [this] { window_tick(); });
}

bool WindowNoteHost::note_id_unopened(const char* id) { return id && unopened_ids_.count(id) != 0; }

char* WindowNoteHost::note_text_alloc(StickyNote* note) {
    try {
        std::string text;
        if (!current_text(note, &text)) text.clear();
        return heap_copy(text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool WindowNoteHost::current_text(StickyNote* note, std::string* out) {
    if (note->edit) {
        *out = text_from_display(layer_.text_get(note->hwnd));
        return true;
    }
    auto held = held_text_.find(note->noteNo);
    if (held != held_text_.end()) {
        *out = held->second;
        return true;
    }
    return read_whole_file(note_file_path(note->noteNo), out) == 1;
}

void WindowNoteHost::note_set_text(StickyNote* note, const char* utf8Text) {
    if (!note || !utf8Text) return;
    std::string err;
    // Not flushed here: a sync may bring many notes at once, and the save
    // tick flushes them a few at a time.
    bool ok = write_note_file(note, utf8Text, std::strlen(utf8Text), false, &err);
    if (note->edit) {
        layer_.text_set(note->hwnd, text_for_display(utf8Text));
        unwritten_.erase(note->noteNo);  // the file has what the text area has
        text_size_known(note, std::strlen(utf8Text));
        layer_.window_invalidate(note->hwnd);
    } else if (ok) {
        held_text_.erase(note->noteNo);
    } else {
        held_text_[note->noteNo] = utf8Text;
    }
    note_written(note, ok, false, err);
}

void WindowNoteHost::note_written(StickyNote* note, bool ok, bool flushed, const std::string& err) {
    // The login note's text is its form, never a note's file.
    if (note->isLoginNote) return;
    bool was_unsaved = note->saveState == kNoteUnsaved;
    if (ok) {
        ++note->writeCount;
        note->saveState = flushed ? kNoteSaved : kNoteWritten;
        if (flushed) note->dirtyTicks = 0;
        note->saveError[0] = '\0';
    } else {
        note->saveState = kNoteUnsaved;
        std::snprintf(note->saveError, sizeof note->saveError, "%s",
                      err.empty() ? "the file cannot be written" : err.c_str());
    }
    // The header says so while the file is behind the text.
    if (note->hwnd && was_unsaved != (note->saveState == kNoteUnsaved)) layer_.window_invalidate(note->hwnd);
    if (note->saveState != kNoteSaved) arm_save_tick();
}

bool WindowNoteHost::save_note(StickyNote* note) {
    if (!note || note->isLoginNote) return true;
    return write_note(note, true);
}

bool WindowNoteHost::write_note(StickyNote* note, bool sync) {
    std::string text, err;
    bool ok = false;
    try {
        if (current_text(note, &text)) {
            if (note->edit) {
                unwritten_.erase(note->noteNo);
                text_size_known(note, text.size());
            }
            ok = write_note_file(note, text.data(), text.size(), sync, &err);
        } else {
            err = "the text cannot be read";
        }
    } catch (const std::bad_alloc&) {
        err = "out of memory";
    }
    if (ok) held_text_.erase(note->noteNo);
    note_written(note, ok, sync, err);
    return ok;
}

void WindowNoteHost::save_tick() {
    save_tick_armed_ = false;
    int saves = 0;
    bool pending = false;
    for (int i = 0; i < g_note_count; ++i) {
        StickyNote* n = &g_notes[i];
        if (n->isLoginNote || n->saveState == kNoteSaved) continue;
        // Flushing waits for a pause in the typing, unless the typing has gone
        // on for long; a failed write is tried again at every tick.
        bool due = n->saveState == kNoteUnsaved || !n->typedSinceTick || n->dirtyTicks >= kMaxDirtyTicks;
        n->typedSinceTick = 0;
        if (flushing_.count(n->noteNo)) {
            pending = true;  // its flush is under way
            continue;
        }
        // A note the disk refused is tried again at every tick, all of them
        // (space comes back for every note at once): written here, which is
        // quick, and flushed on the worker, when there is one, like any
        // written note.
        if (n->saveState == kNoteUnsaved) {
            if (write_note(n, !flusher_)) {
                if (n->saveState == kNoteWritten) start_flush(n);
                if (n->saveState == kNoteSaved) continue;
            }
            pending = true;
            continue;
        }
        if (due && saves < kSavesPerTick) {
            ++saves;
            // A file written whole only needs flushing, which may wait for the
            // disk; a failed write is written again.
            if (n->saveState == kNoteWritten) {
                start_flush(n);
                if (n->saveState == kNoteSaved) continue;
            } else if (save_note(n)) {
                continue;
            }
        }
        if (n->dirtyTicks < kMaxDirtyTicks) ++n->dirtyTicks;
        pending = true;
    }
    if (!layout_error_.empty()) meta_save();  // arms the tick again if it fails
    if (pending) arm_save_tick();
}

void WindowNoteHost::start_flush(StickyNote* note) {
    const int number = note->noteNo;
    const unsigned count = note->writeCount;
    const std::string path = note_file_path(number);
    auto done = [this, number, count](const std::string& error) {
        flushing_.erase(number);
        StickyNote* n = nullptr;
        for (int i = 0; i < g_note_count && !n; ++i)
            if (g_notes[i].noteNo == number && !g_notes[i].isLoginNote) n = &g_notes[i];
        // Closed meanwhile (closing saved it), or written again: the next tick
        // deals with what is there now.
        if (!n || n->saveState != kNoteWritten || n->writeCount != count) return;
        if (error.empty()) {
            n->saveState = kNoteSaved;
            n->dirtyTicks = 0;
            return;
        }
        note_written(n, false, false, error);  // written whole again at the next tick
    };
    flushing_.insert(number);
    if (flusher_) {
        flusher_->flush(path, done);
        arm_save_tick();
    } else {
        done(flush_file_and_folder(path));
    }
}

void WindowNoteHost::arm_save_tick() {
    if (save_tick_armed_) return;
    save_tick_armed_ = true;
    layer_.after(kSaveTickMs, [this] { save_tick(); });
}

std::vector<std::string> WindowNoteHost::save_all() {
    std::vector<std::string> unsaved;
    for (int i = 0; i < g_note_count; ++i) {
        StickyNote* n = &g_notes[i];
        if (n->isLoginNote || (n->saveState == kNoteSaved && !edits_unwritten(n))) continue;
        if (save_note(n)) continue;
        std::string text;
        if (!current_text(n, &text)) text.clear();
        unsaved.push_back("note_" + std::to_string(n->noteNo) + ".txt \"" + text_first_line(text, 33) + "\" (" +
                          n->saveError + ")");
    }
    return unsaved;
}

void WindowNoteHost::layout_changed() {
    int64_t now = sticky_steady_ms();
    if (!layout_dirty_) layout_first_change_ = now;
    layout_dirty_ = true;
    layout_last_change_ = now;
    if (layout_tick_armed_) return;
    layout_tick_armed_ = true;
    layer_.after(kLayoutTickMs, [this] { layout_tick(); });
}

void WindowNoteHost::layout_tick() {
    layout_tick_armed_ = false;
    if (!layout_dirty_) return;  // saved meanwhile
    int64_t now = sticky_steady_ms();
    // A drag in progress moves the note on every motion: wait for it to come
    // to rest, but not for ever.
    if (now - layout_last_change_ < kLayoutQuietMs && now - layout_first_change_ < kLayoutLatestMs) {
        layout_tick_armed_ = true;
        layer_.after(kLayoutTickMs, [this] { layout_tick(); });
        return;
    }
    meta_save();
}

void WindowNoteHost::meta_save() {
    layout_dirty_ = false;  // a failed write is tried again by the save tick
    std::vector<wl::Monitor> monitors = layer_.monitors();
    std::string out;
    for (int i = 0; i < g_note_count; ++i) {
        StickyNote* n = &g_notes[i];
        if (n->isLoginNote) continue;
        wl::Rect r;
        if (n->hwnd && layer_.window_rect(n->hwnd, &r)) {
            n->x = r.x;
            n->y = r.y;
            n->w = r.w;
            n->h = r.h;
            // Remember the monitor the note is on, so the next start puts it back
            // there instead of centring it.
            int m = monitor_at(monitors, r.x + r.w / 2, r.y + r.h / 2);
            std::string key = m >= 0 ? monitor_key(monitors[m]) : std::string();
            std::memset(n->displayKey, 0, sizeof n->displayKey);
            std::memcpy(n->displayKey, key.data(), std::min(key.size(), sizeof n->displayKey - 1));
        }
        out += layout_format_line(*n);
    }
    // Notes the table had no room for stay in the file, as they were.
    for (const std::string& line : unopened_lines_) {
        out += line;
        out += '\n';
    }
    std::string err;
    if (replace_in_notes_dir(meta_file_path(), out.data(), out.size(), true, &err)) {
        layout_error_.clear();
        return;
    }
    // Colours, places and new notes live only here until a write succeeds:
    // the save tick tries again.
    layout_error_ = err.empty() ? "the file cannot be written" : err;
    arm_save_tick();
}

bool WindowNoteHost::note_window_rect(const StickyNote* note, NoteRect* out) {
    wl::Rect r;
    if (!note->hwnd || !layer_.window_rect(note->hwnd, &r)) return false;
    *out = {r.x, r.y, r.w, r.h};
    return true;
}

void WindowNoteHost::note_window_move(StickyNote* note, const NoteRect& rect) {
    if (!note->hwnd) return;
    wl::Rect r = fit_note(layer_.monitors(), layer_.primary_monitor(), {rect.x, rect.y, rect.w, rect.h});
    layer_.window_move_resize(note->hwnd, r);
    layout(note, r.w, r.h);
}

void WindowNoteHost::load_note_text(StickyNote* note) {
    if (!note || !note->edit) return;
    std::string bytes, path = note_file_path(note->noteNo);
    if (read_whole_file(path, &bytes) != 1 || bytes.empty()) return;
    keep_bytes_not_shown(path, bytes);
    layer_.text_set(note->hwnd, text_for_display(bytes));
    text_size_known(note, bytes.size());
    layer_.window_invalidate(note->hwnd);
}

void WindowNoteHost::layout(StickyNote* note, int w, int h) {
    if (!note->edit) return;
    int hd = note->headerH;
    int d = h - hd - 8;
    bool visible = !note->rolledUp && d > 0;
    layer_.text_area_place(note->hwnd, visible, {4, hd + 4, w - 8, visible ? d : 0});
    layer_.window_invalidate(note->hwnd);
}

void WindowNoteHost::note_toggle_rollup(StickyNote* note) {
    if (!note || !note->hwnd) return;
    wl::Rect r;
    if (!layer_.window_rect(note->hwnd, &r)) return;
    if (!note->rolledUp) {
        note->rolledUp = 1;
        note->savedHeight = r.h;
        r.h = note->headerH;
    } else {
        note->rolledUp = 0;
        r.h = note->savedHeight > 0 ? note->savedHeight : 220;
    }
    layout(note, r.w, r.h);
    // Only the height changes: moving the window to where it was read to be
    // could shift it under a window manager that frames it.
    layer_.window_resize(note->hwnd, r.w, r.h);
}

void WindowNoteHost::close_note(StickyNote* note) {
    if (!note) return;
    void* win = note->hwnd;
    if ((note->saveState != kNoteSaved || edits_unwritten(note)) && !save_note(note)) {
        // Closing would lose the text the file does not have: the note stays.
        std::string why = note->saveError;
        layer_.message_box(
            win, "반텔 스티커 — 저장 실패",
            "이 메모를 저장하지 못해 닫지 않았습니다 (" + why + ").\n디스크 공간을 확보한 뒤 다시 닫아 주세요.",
            wl::MessageIcon::kWarning);
        return;
    }
    if (drag_win_ == win) {
        drag_ = Drag::kNone;
        drag_win_ = nullptr;
    }
    if (note->pwEdit && win) layer_.password_field_remove(win);
    note->pwEdit = nullptr;
    remove_record(note);
    if (win) layer_.window_destroy(win);
    if (g_note_count == 0) layer_.quit();
}

void WindowNoteHost::remove_record(StickyNote* note) {
    // The login note's reference follows its record as the table closes up.
    if (g_login_note == note) g_login_note = nullptr;
    else if (g_login_note > note && g_login_note < g_notes + g_note_count) --g_login_note;
    int index = static_cast<int>(note - g_notes);
    std::memmove(&g_notes[index], &g_notes[index + 1],
                 sizeof(StickyNote) * static_cast<size_t>(g_note_count - index - 1));
    --g_note_count;
    std::memset(&g_notes[g_note_count], 0, sizeof(StickyNote));
}

int WindowNoteHost::restore_layout() {
    std::string path = meta_file_path();
    std::string text;
    int rc = read_whole_file(path, &text);
    if (rc == 0) return 0;
    if (rc < 0) {
        // Keep the unreadable file for the user instead of writing over it.
        move_aside(path);
        return 0;
    }
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);

    std::set<int> restored_numbers;
    int restored = 0;
    size_t pos = 0;
    unopened_lines_.clear();
    unopened_ids_.clear();
    // A note that gets no window keeps its line, and its number stays taken.
    auto keep_unopened = [&](std::string_view line, const LayoutLine& l) {
        unopened_lines_.emplace_back(line);
        unopened_ids_.insert(l.id);
        restored_numbers.insert(l.noteNo);
        if (!(g_next_note_id > l.noteNo)) g_next_note_id = l.noteNo + 1;
    };
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf;
        std::string_view line(text.data() + pos, end - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        LayoutLine l;
        if (line.empty() || !layout_parse_line(line, &l)) continue;
        // Two lines with one number would make two notes share one file, and
        // INT_MAX has no successor for the next number.
        if (l.noteNo == INT_MAX || restored_numbers.count(l.noteNo)) continue;
        if (g_note_count >= kMaxNotes) {
            keep_unopened(line, l);
            continue;
        }

        int before = g_note_count;
        restoring_ = true;
        create_sticky_note(l.r, l.g, l.b, l.displayKey.c_str(), l.x, l.y, l.w, l.h);
        restoring_ = false;
        if (g_note_count <= before) {
            keep_unopened(line, l);
            continue;
        }
        StickyNote* n = &g_notes[g_note_count - 1];
        std::memset(n->id, 0, sizeof n->id);
        std::memcpy(n->id, l.id.data(), l.id.size());
        n->ts = l.ts;
        n->noteNo = l.noteNo;
        if (!(g_next_note_id > l.noteNo)) g_next_note_id = l.noteNo + 1;
        n->fontSize = l.fontSize <= 0 ? 12 : l.fontSize;
        n->headerH = header_height_for(l.fontSize);
        restored_numbers.insert(l.noteNo);

        // The window loaded the file of the number it was first given; show
        // exactly the file of the restored number instead.
        if (n->edit) {
            std::string bytes, path = note_file_path(n->noteNo);
            read_whole_file(path, &bytes);
            keep_bytes_not_shown(path, bytes);
            layer_.text_set(n->hwnd, text_for_display(bytes));
            text_size_known(n, bytes.size());
        }
        wl::Rect r;
        if (n->hwnd && layer_.window_rect(n->hwnd, &r)) layout(n, r.w, r.h);
        if (l.rolledUp != 0) {
            note_toggle_rollup(n);
            n->savedHeight = l.savedHeight >= 1 ? l.savedHeight : l.h;
        }
        ++restored;
    }
    return restored;
}

void WindowNoteHost::header_command(StickyNote* note, const char* button) {
    if (std::strcmp(button, "닫기") == 0) {
        close_note(note);
        return;
    }
    if (std::strcmp(button, "색상") == 0) open_colour_menu(note);
    else if (std::strcmp(button, "연결") == 0) open_link_menu(note);
    else if (std::strcmp(button, "봉투") == 0) open_envelope_menu(note);
    else if (std::strcmp(button, "첨부") == 0) attach_file(note);
}

void WindowNoteHost::on_press(void* win, const wl::Press& p) {
    StickyNote* n = find_note(win);
    if (!n) return;
    int hd = n->headerH;
    if (p.clicks >= 2) {
        if (p.y < hd) {
            drag_ = Drag::kNone;
            drag_win_ = nullptr;
            note_toggle_rollup(n);
        }
        return;
    }
    wl::Rect r;
    if (!layer_.window_rect(win, &r)) return;
    if (p.y < hd) {
        const char* button = header_button_hit(p.x, r.w, hd);
        if (button[0]) {
            header_command(n, button);
            return;
        }
        // The move starts only once the pointer has travelled past the drag
        // threshold, so the two presses of a double-click stay a double-click.
        drag_ = Drag::kPending;
    } else if (!n->rolledUp) {
        bool corner = p.x >= r.w - kCorner && p.y >= r.h - kCorner;
        resize_w_ = corner || p.x >= r.w - kEdge;
        resize_h_ = corner || p.y >= r.h - kEdge;
        if (!resize_w_ && !resize_h_) return;
        drag_ = Drag::kResize;
    } else {
        return;
    }
    drag_win_ = win;
    n->dragStart = {p.root_x, p.root_y};
    n->dragRect = {r.x, r.y, r.x + r.w, r.y + r.h};
}

void WindowNoteHost::on_motion(void* win, int root_x, int root_y) {
    if (drag_ == Drag::kNone || win != drag_win_) return;
    StickyNote* n = find_note(win);
    if (!n) return;
    int dx = root_x - n->dragStart.x, dy = root_y - n->dragStart.y;
    const NoteRectLTRB& s = n->dragRect;
    if (drag_ == Drag::kPending) {
        int t = layer_.drag_threshold();
        if (std::abs(dx) <= t && std::abs(dy) <= t) return;
        drag_ = Drag::kMove;
        n->dragging = 1;
    }
    layout_changed();
    if (drag_ == Drag::kMove) {
        layer_.window_move_resize(win, {s.left + dx, s.top + dy, s.right - s.left, s.bottom - s.top});
        return;
    }
    int w = s.right - s.left, h = s.bottom - s.top;
    if (resize_w_) w = std::max(w + dx, kMinWidth);
    if (resize_h_) h = std::max(h + dy, n->headerH + 8);
    layout(n, w, h);
    layer_.window_move_resize(win, {s.left, s.top, w, h});
}

void WindowNoteHost::on_release(void* win) {
    if (win != drag_win_) return;
    if (StickyNote* n = find_note(win)) n->dragging = 0;
    drag_ = Drag::kNone;
    drag_win_ = nullptr;
}

void WindowNoteHost::autosave(StickyNote* note) {
    if (!note->isLoginNote && note->edit) {
        if (text_is_long(note)) {
            // Keys that come before the loop's next turn are written together.
            note_stamp_edit(note, sticky_now());
            note->typedSinceTick = 1;
            unwritten_.insert(note->noteNo);
            if (!write_armed_) {
                write_armed_ = true;
                layer_.after(0, [this] { write_waiting(); });
            }
        } else {
            write_from_text_area(note);
        }
    }
    layer_.window_invalidate(note->hwnd);
}

void WindowNoteHost::write_from_text_area(StickyNote* note) {
    unwritten_.erase(note->noteNo);
    std::string err;
    bool ok = false;
    try {
        std::string text = text_from_display(layer_.text_get(note->hwnd));
        text_size_known(note, text.size());
        // Every edit is in the file at once, so even a killed program loses
        // nothing; flushing it to the disk waits for the save tick.
        ok = write_note_file(note, text.data(), text.size(), false, &err);
        // An edit makes the note newer than what the memo service holds, so
        // the next merge keeps it.
        note_stamp_edit(note, sticky_now());
    } catch (const std::bad_alloc&) {
        err = "out of memory";
    }
    note->typedSinceTick = 1;
    note_written(note, ok, false, err);
}

void WindowNoteHost::write_waiting() {
    write_armed_ = false;
    for (int i = 0; i < g_note_count && !unwritten_.empty(); ++i) {
        StickyNote* n = &g_notes[i];
        if (unwritten_.count(n->noteNo) && n->edit && !n->isLoginNote) write_long_from_text_area(n);
    }
    unwritten_.clear();  // of notes closed meanwhile (closing wrote them)
}

std::shared_ptr<std::mutex> WindowNoteHost::WriteOrder::next(int number, unsigned* generation) {
    std::lock_guard<std::mutex> lock(mu);
    Note& n = notes[number];
    *generation = ++n.newest;
    return n.file;
}

bool WindowNoteHost::WriteOrder::newest(int number, unsigned generation) {
    std::lock_guard<std::mutex> lock(mu);
    return notes[number].newest == generation;
}

bool WindowNoteHost::write_note_file(const StickyNote* note, const char* data, size_t len, bool sync,
                                     std::string* err) {
    unsigned generation = 0;
    std::shared_ptr<std::mutex> file = order_->next(note->noteNo, &generation);
    std::lock_guard<std::mutex> lock(*file);
    return replace_in_notes_dir(note_file_path(note->noteNo), data, len, sync, err);
}

bool WindowNoteHost::replace_in_notes_dir(const std::string& path, const char* data, size_t len, bool sync,
                                          std::string* err) {
    return replace_holding_old(path, data, len, sync, err, flusher_);
}

void WindowNoteHost::write_long_from_text_area(StickyNote* note) {
    if (!flusher_) {
        write_from_text_area(note);
        return;
    }
    unwritten_.erase(note->noteNo);
    note->typedSinceTick = 1;
    struct Job {
        std::string text, err;
        int number = 0;
        unsigned generation = 0;
        bool ok = false, stale = false;
    };
    auto job = std::make_shared<Job>();
    try {
        job->text = layer_.text_get(note->hwnd);
    } catch (const std::bad_alloc&) {
        note_written(note, false, false, "out of memory");
        return;
    }
    job->number = note->noteNo;
    text_size_known(note, job->text.size());
    ++writes_on_worker_[job->number];
    std::shared_ptr<std::mutex> file = order_->next(job->number, &job->generation);
    // Converting and writing megabytes would hold up the keys behind them;
    // the worker writes the notes' files in the order given, and this
    // thread's own writes of the note make the waiting one stale.
    flusher_->run(
        [job, order = order_, file, closer = flusher_] {
            // A write of this thread that came after holds back until this one
            // is done, or this one finds it is out of date.
            std::lock_guard<std::mutex> lock(*file);
            if (!order->newest(job->number, job->generation)) {
                job->stale = true;
                return;
            }
            try {
                std::string text = text_from_display(job->text);
                job->text.clear();
                job->text.shrink_to_fit();
                job->ok = replace_holding_old(note_file_path(job->number), text.data(), text.size(), false, &job->err,
                                              closer);
            } catch (const std::bad_alloc&) {
                job->err = "out of memory";
            }
        },
        [this, job] {
            if (--writes_on_worker_[job->number] <= 0) writes_on_worker_.erase(job->number);
            if (job->stale) return;
            for (int i = 0; i < g_note_count; ++i) {
                StickyNote* n = &g_notes[i];
                if (n->noteNo != job->number || n->isLoginNote) continue;
                note_written(n, job->ok, false, job->err);
                return;
            }
        });
}

bool WindowNoteHost::edits_unwritten(const StickyNote* note) const {
    return unwritten_.count(note->noteNo) != 0 || writes_on_worker_.count(note->noteNo) != 0;
}

bool WindowNoteHost::text_is_long(const StickyNote* note) const { return long_texts_.count(note->noteNo) != 0; }

void WindowNoteHost::text_size_known(const StickyNote* note, size_t bytes) {
    if (bytes > kLongTextBytes) long_texts_.insert(note->noteNo);
    else long_texts_.erase(note->noteNo);
}

void WindowNoteHost::on_close_request(void* win) { close_note(find_note(win)); }

void WindowNoteHost::on_text_changed(void* win) {
    if (StickyNote* n = find_note(win)) autosave(n);
}

void WindowNoteHost::on_resized(void* win, int w, int h) {
    StickyNote* n = find_note(win);
    if (!n) return;
    layout(n, w, h);
    if (n->isLoginNote && !n->rolledUp) layout_login_pw_overlay(n);
}

void WindowNoteHost::on_text_click(void* win, int index) {
    if (StickyNote* n = find_note(win)) login_note_click(n, index);
}

void WindowNoteHost::paint(void* win, int w, int h, std::vector<wl::PaintOp>* ops) {
    StickyNote* n = find_note(win);
    if (!n) return;
    // The title is at most 255 characters of the first line: the start of the
    // text holds it, however long the text is.
    std::string title = n->edit ? text_first_line(layer_.text_head(win, 256), 256) : std::string();
    // A note whose text the file could not take says so until a save
    // succeeds (the reason comes with the close and quit boxes).
    if (n->saveState == kNoteUnsaved) title = std::string(kUnsavedMark) + (title.empty() ? "" : " · " + title);
    *ops = header_paint_ops(n->r, n->g, n->b, w, h, n->headerH, title, n->linkCount);
}
