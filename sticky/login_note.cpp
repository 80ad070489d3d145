#include "sticky/login_note.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sticky/accounts.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "sticky/note_files.h"
#include "sticky/note_window.h"
#include "sticky/placement.h"
#include "sticky/shell_open.h"

StickyNote* g_login_note = nullptr;

const char kLoginForm[] = "반텔 로그인\r\n\r\n아이디: \r\n비밀번호: \r\n\r\n<로그인>  <회원가입>";

namespace {

// Characters (not bytes) before byte offset pos of an UTF-8 text; the text
// area counts its positions in characters.
int char_index(const std::string& text, size_t pos) {
    int n = 0;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// Character index of the first occurrence of needle, -1 when absent.
int find_chars(const std::string& text, const char* needle) {
    size_t at = text.find(needle);
    return at == std::string::npos ? -1 : char_index(text, at);
}

// At most max_chars characters of s, then at most max_bytes bytes.
std::string cut(const std::string& s, size_t max_chars, size_t max_bytes) {
    size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) break;
            ++chars;
        }
    }
    return s.substr(0, std::min(i, max_bytes));
}

void wipe(std::string* s) {
    if (!s->empty()) explicit_bzero(s->data(), s->size());
    s->clear();
}

// The window of the login note whose login is under way, null when none.
void* g_login_pending_win = nullptr;

bool live(const StickyNote* n) { return n >= g_notes && n < g_notes + g_note_count; }

bool overlaps(const wl::Rect& a, const wl::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

wl::Rect login_note_spot(wl::WindowLayer& layer, const std::vector<wl::Monitor>& monitors, int primary) {
    wl::Rect screen{0, 0, 0, 0};
    if (primary >= 0 && primary < static_cast<int>(monitors.size())) screen = monitors[primary].geometry;
    const int w = 260, h = 200, gap = 16;
    wl::Rect centred{screen.x + std::max(0, (screen.w - w) / 2), screen.y + std::max(0, (screen.h - h) / 2), w, h};
    std::vector<wl::Rect> notes;
    for (int i = 0; i < g_note_count; ++i) {
        wl::Rect r;
        if (g_notes[i].hwnd && layer.window_rect(g_notes[i].hwnd, &r)) notes.push_back(r);
    }
    auto free_spot = [&](const wl::Rect& c) {
        if (c.x < screen.x || c.y < screen.y || c.x + c.w > screen.x + screen.w || c.y + c.h > screen.y + screen.h)
            return false;
        for (const wl::Rect& r : notes)
            if (overlaps(c, r)) return false;
        return true;
    };
    if (free_spot(centred)) return centred;
    // Centred, it would lie over a note and leave a strip of that note's
    // header showing above its own, like a second row of the same buttons:
    // open beside the note instead, its top in line with the note's.
    for (const wl::Rect& r : notes) {
        if (!overlaps(centred, r)) continue;
        for (wl::Rect c : {wl::Rect{r.x + r.w + gap, r.y, w, h}, wl::Rect{r.x - gap - w, r.y, w, h}})
            if (free_spot(c)) return c;
    }
    return centred;
}

const char* signup_url() { return "https://" VANTEL_SIGNUP_HOST "/signup"; }

void present_login_note() {
    WindowNoteHost* host = WindowNoteHost::active();
    if (!host) return;
    wl::WindowLayer& layer = host->layer();
    if (g_login_note && live(g_login_note) && g_login_note->isLoginNote) {
        layer.window_raise(g_login_note->hwnd);
        return;
    }
    g_login_note = nullptr;

    std::vector<wl::Monitor> monitors = layer.monitors();
    int p = layer.primary_monitor();
    wl::Rect spot = login_note_spot(layer, monitors, p);
    std::string key = p >= 0 && p < static_cast<int>(monitors.size()) ? monitor_key(monitors[p]) : "";
    int before = g_note_count;
    host->create_sticky_note(255, 245, 158, key.c_str(), spot.x, spot.y, spot.w, spot.h);
    if (g_note_count <= before) return;
    StickyNote* n = &g_notes[g_note_count - 1];
    n->isLoginNote = 1;
    n->paletteIndex = 0;
    g_login_note = n;
    // The form replaces whatever the note number's old file put there.
    layer.text_set(n->hwnd, text_for_display(kLoginForm));
    layer.text_placeholder(n->hwnd, "");
    layout_login_pw_overlay(n);
    layer.window_raise(n->hwnd);
    layer.window_invalidate(n->hwnd);
}

void layout_login_pw_overlay(StickyNote* note) {
    WindowNoteHost* host = WindowNoteHost::active();
    if (!host || !note || !note->isLoginNote || !note->edit) return;
    // After a successful login the field stays away for good.
    if (note->loginDone) return;
    wl::WindowLayer& layer = host->layer();
    std::string text = layer.text_get(note->hwnd);
    int label = find_chars(text, "비밀번호:");
    if (label < 0) return;
    int px = 0, py = 0;
    wl::Rect r;
    if (!layer.text_char_pos(note->hwnd, label + 5, &px, &py) || !layer.window_rect(note->hwnd, &r)) return;
    const int area_x = 4, area_w = r.w - 8;  // the text area's place in the note
    const int area_y = note->headerH + 4, area_h = r.h - note->headerH - 8;
    int cx = px - area_x;
    wl::Rect field{px + 4, py, std::max(area_w - cx - 8, 40), std::max(note->fontSize + 8, 18)};
    // The field belongs to its line: while the text is scrolled so that the
    // line is mostly out of view, the field is not shown at all, rather than
    // lie over other lines or the header. A line cut by a few pixels at the
    // top or the bottom of the text area (scrolled to its end, the text
    // rarely stops on a whole line) keeps its field, moved just inside.
    int middle = field.y + field.h / 2;
    if (middle < area_y || middle > area_y + area_h || field.h > area_h) {
        if (note->pwEdit) layer.password_field_hide(note->hwnd);
        return;
    }
    field.y = std::clamp(field.y, area_y, area_y + area_h - field.h);
    layer.password_field_place(note->hwnd, field);
    note->pwEdit = note->hwnd;
}

void login_append_status(StickyNote* note, const char* line) {
    WindowNoteHost* host = WindowNoteHost::active();
    if (!host || !note || !note->hwnd) return;
    wl::WindowLayer& layer = host->layer();
    std::string text = text_from_display(layer.text_get(note->hwnd));
    text += "\r\n";
    text += line;
    layer.text_set(note->hwnd, text_for_display(text));
    // The new line is the one to read: bring it into view.
    layer.text_scroll_to_end(note->hwnd);
    layer.window_invalidate(note->hwnd);
    layout_login_pw_overlay(note);
}

void login_note_submit(StickyNote* note) {
    WindowNoteHost* host = WindowNoteHost::active();
    if (!host || !note || !note->hwnd) return;
    wl::WindowLayer& layer = host->layer();
    std::string text = layer.text_get(note->hwnd);
    std::string name;
    size_t at = text.find("아이디:");
    if (at != std::string::npos) {
        size_t i = at + std::strlen("아이디:");
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t end = text.find_first_of("\r\n", i);
        name = cut(text.substr(i, end == std::string::npos ? std::string::npos : end - i), 127, 127);
    }
    std::string typed = note->pwEdit ? layer.password_field_get(note->hwnd) : std::string();
    std::string password = cut(typed, 255, 255);
    wipe(&typed);

    if (sync_owner_valid(name.c_str()) != 1) {
        login_append_status(note, "⚠ 아이디는 영문·숫자·_- 만 됩니다.");
    } else if (password.size() < 8) {
        login_append_status(note, "⚠ 비밀번호는 8자 이상이어야 합니다.");
    } else {
        login_append_status(note, "… 로그인 중…");
        // The requests run on the network worker; the note is found again by
        // its window when the answer is in, since it may have moved in the
        // table or closed meanwhile.
        void* win = note->hwnd;
        g_login_pending_win = win;
        std::string owner = name;
        memo_login_async(owner, password, [win, owner](int r) {
            if (g_login_pending_win == win) g_login_pending_win = nullptr;
            WindowNoteHost* h = WindowNoteHost::active();
            StickyNote* n = h ? h->find_note(win) : nullptr;
            if (r == 1) {
                if (n) {
                    n->loginDone = 1;
                    login_append_status(n, "✔ 로그인됨 — 클라우드 동기화를 시작합니다.");
                    if (n->pwEdit) {
                        h->layer().password_field_remove(n->hwnd);
                        n->pwEdit = nullptr;
                    }
                }
                cloud_sync_async(nullptr);
            } else if (n && r == 0) {
                login_append_status(n, "⚠ 서버에 연결하지 못했습니다. 잠시 후 다시 시도하세요.");
            } else if (n) {
                login_append_status(n, "⚠ 로그인 거부 — 아이디/비밀번호를 확인하세요.");
            }
        });
    }
    wipe(&password);
}

void login_note_click(StickyNote* note, int k) {
    WindowNoteHost* host = WindowNoteHost::active();
    if (!host || !note || !note->isLoginNote || note->loginDone) return;
    // One login at a time from a note: its answer is still to come.
    if (note->hwnd && note->hwnd == g_login_pending_win) return;
    std::string text = host->layer().text_get(note->hwnd);
    int p = find_chars(text, "<로그인>");
    if (p >= 0 && p <= k && k <= p + 5) {
        login_note_submit(note);
        return;
    }
    int q = find_chars(text, "<회원가입>");
    if (q >= 0 && q <= k && k <= q + 6) shell_open_url(signup_url());
}
