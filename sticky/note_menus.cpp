// The header buttons of a note: the colour menu, the link menu, the envelope
// menu of sending features and the attach command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/login_note.h"
#include "sticky/memo_transport.h"
#include "sticky/note_files.h"
#include "sticky/note_window.h"
#include "sticky/palette.h"

namespace {

// note_command knows a choice only by its id, so these ranges must not overlap: the palette and
// the note table may each have at most 100 entries. The offset in a range is the entry: 5302 means
// g_notes[2].
constexpr int kPaletteFirst = 5000;
constexpr int kCustomColour = 5100;
constexpr int kEnvelopeFirst = 5200;
constexpr int kLinkFirst = 5300;
constexpr int kLoginItem = 5400;

const char* const g_envelope_item[4] = {"📎 스티커로 붙이기", "✉ 반텔톡로 보내기", "💗 반텔하트 보내기",
                                        "💰 송금(하트/미로/반텔)"};

wl::MenuItem text_item(int id, std::string label, bool checked = false, bool grayed = false) {
    wl::MenuItem it;
    it.id = id;
    it.label = std::move(label);
    it.checked = checked;
    it.grayed = grayed;
    return it;
}

wl::MenuItem separator() {
    wl::MenuItem it;
    it.kind = wl::MenuItem::kSeparator;
    return it;
}

// Position of noteNo in the note's links, or -1. Links hold note numbers because a note's place in
// the table changes when an earlier one closes.
int link_index(const StickyNote* note, int noteNo) {
    for (int i = 0; i < note->linkCount; ++i)
        if (note->links[i] == noteNo) return i;
    return -1;
}

}  // namespace

// Common end of the three menus: it shows the items and hands the chosen id to note_command.
void WindowNoteHost::popup_for(StickyNote* note, const std::vector<wl::MenuItem>& items) {
    void* win = note->hwnd;
    layer_.window_raise(win);
    // The choice arrives after the menu closes; the record may have moved (or
    // gone) by then, so it is found again by its window.
    layer_.menu_popup(win, items, [this, win](int id) {
        if (StickyNote* n = find_note(win)) note_command(n, id);
    });
}

void WindowNoteHost::open_colour_menu(StickyNote* note) {
    std::vector<wl::MenuItem> items;
    for (int i = 0; i < kPaletteSize; ++i) {
        wl::MenuItem it;
        it.kind = wl::MenuItem::kSwatch;
        it.id = kPaletteFirst + i;
        it.label = g_palette_name[i];
        // After a custom colour paletteIndex is -1, so no swatch is ticked.
        it.checked = note->paletteIndex == i;
        it.swatch = {g_palette_rgb[i][0], g_palette_rgb[i][1], g_palette_rgb[i][2]};
        items.push_back(it);
    }
    items.push_back(separator());
    items.push_back(text_item(kCustomColour, "사용자 지정 색…"));
    popup_for(note, items);
}

void WindowNoteHost::open_link_menu(StickyNote* note) {
    std::vector<wl::MenuItem> items;
    for (int j = 0; j < g_note_count; ++j) {
        StickyNote* other = &g_notes[j];
        if (other == note || other->isLoginNote) continue;
        std::string label = note_title_w(other, 128);
        if (label.empty()) label = "(제목 없음 #" + std::to_string(other->noteNo) + ")";
        // The id carries the table index, not the row in the menu, so skipped notes leave gaps:
        // opened from entry 1 of three ordinary notes, the menu has ids 5300 and 5302. The tick
        // marks notes already linked; choosing one of those unlinks it.
        items.push_back(text_item(kLinkFirst + j, label, link_index(note, other->noteNo) >= 0));
    }
    // Id 0 lies in none of the ranges, so note_command would ignore it.
    if (items.empty()) items.push_back(text_item(0, "연결할 다른 메모가 없습니다", false, true));
    popup_for(note, items);
}

void WindowNoteHost::open_envelope_menu(StickyNote* note) {
    // An empty token means logged out: the sending items are then grayed and the login item is
    // added.
    bool logged_in = g_memo_token[0] != '\0';
    std::vector<wl::MenuItem> items;
    for (int i = 0; i < 4; ++i) items.push_back(text_item(kEnvelopeFirst + i, g_envelope_item[i], false, !logged_in));
    if (!logged_in) {
        items.push_back(separator());
        items.push_back(text_item(kLoginItem, "🔑 로그인이 필요합니다 (클릭하여 로그인)"));
    }
    popup_for(note, items);
}

void WindowNoteHost::attach_file(StickyNote* note) {
    void* win = note->hwnd;
    std::string path = layer_.choose_open_file(win);
    if (path.empty()) return;
    // The dialog ran its own loop: find the record again.
    note = find_note(win);
    if (note) {
        size_t slash = path.find_last_of('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (char* current = note_text_alloc(note)) {
            std::string text = current;
            std::free(current);
            // The break goes only between old text and the new line, so an empty note does not
            // begin with a blank line.
            if (!text.empty()) text += "\r\n";
            text += "📎 " + name;
            note_set_text(note, text.c_str());
            // Like typing, this is an edit the memo service has not seen yet.
            note_stamp_edit(note, sticky_now());
        }
    }
    layer_.message_box(win, "반텔 스티커 — 첨부",
                       "파일 이름을 메모에 적었습니다.\n(윈도우판은 서버 업로드 미이식 — 파일 "
                       "자체는 전송되지 않습니다.)",
                       wl::MessageIcon::kInformation);
}

// Carries out a menu choice, picking the action by the id's range; an id outside them all does
// nothing. The branch with the colour dialog must look its record up again before touching it,
// because the table can change while the dialog is open.
void WindowNoteHost::note_command(StickyNote* note, int id) {
    if (id >= kPaletteFirst && id < kPaletteFirst + kPaletteSize) {
        int i = id - kPaletteFirst;
        // The index and the three colour values are set together, so that the tick in the colour
        // menu agrees with the note's colour.
        note->paletteIndex = i;
        note->r = g_palette_rgb[i][0];
        note->g = g_palette_rgb[i][1];
        note->b = g_palette_rgb[i][2];
        layer_.window_invalidate(note->hwnd);
        meta_save();
    } else if (id == kCustomColour) {
        void* win = note->hwnd;
        wl::Rgb chosen;
        // Without a chosen colour the note and the layout file stay as they were.
        if (!layer_.choose_color(win, {note->r, note->g, note->b}, &chosen)) return;
        note = find_note(win);
        if (!note) return;
        note->paletteIndex = -1;
        note->r = chosen.r;
        note->g = chosen.g;
        note->b = chosen.b;
        layer_.window_invalidate(note->hwnd);
        meta_save();
    } else if (id >= kEnvelopeFirst && id < kEnvelopeFirst + 4) {
        // All four sending items end in this notice; nothing is sent. The host named is read from
        // the environment, just as memo_request does for its requests.
        layer_.message_box(note->hwnd, "반텔 스티커 — 보내기",
                           "윈도우판은 반텔톡(:9619) 전송·송금이 아직 이식되지 않았습니다.\n현재 "
                           "윈도우판이 실제로 하는 일: 메모 클라우드 동기화(" +
                               memo_endpoint_from_env().host + ").\n보내기·송금은 맥판에서 사용해 주세요.",
                           wl::MessageIcon::kInformation);
    } else if (id >= kLinkFirst && id < kLinkFirst + kMaxNotes) {
        int j = id - kLinkFirst;
        // Notes may have closed while the menu was open, leaving the table shorter than this
        // index.
        if (j >= g_note_count) return;
        int n = g_notes[j].noteNo;
        int at = link_index(note, n);
        // The item works as a switch: a linked note is unlinked, another is linked.
        if (at >= 0) {
            // Closes the gap and keeps the order of the rest. With 5 links and at = 1, the 3
            // behind it move down one place; for the last link nothing moves.
            std::memmove(&note->links[at], &note->links[at + 1],
                         sizeof(int) * static_cast<size_t>(note->linkCount - at - 1));
            --note->linkCount;
        } else if (note->linkCount < 64) {
            // With 64 links already there, a further one is left out without a message, yet the
            // chosen note is still raised below.
            note->links[note->linkCount++] = n;
        }
        layer_.window_invalidate(note->hwnd);
        layer_.window_raise(g_notes[j].hwnd);
    } else if (id == kLoginItem) {
        present_login_note();
    }
}
