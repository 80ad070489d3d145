// A note host without windows: texts and rectangles in memory, every call
// logged, so tests see what the sync did to the notes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sticky/note_host.h"

class FakeNoteHost final : public NoteHost {
public:
    // Window rectangles by noteNo; a note has a "window" once created here.
    std::map<int, NoteRect> windows;
    std::map<int, std::string> texts;  // by noteNo
    std::vector<std::string> calls;
    int meta_saves = 0;

    void create_sticky_note(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) override {
        calls.push_back("create");
        StickyNote* n = notes_append(r, g, b, displayKey, x, y, w, h);
        if (!n) return;
        n->hwnd = this;  // any non-null handle: the note has a window
        n->created = 1;
        windows[n->noteNo] = {x, y, w, h};
    }
    char* note_text_alloc(StickyNote* note) override {
        calls.push_back("text_alloc");
        const std::string& t = texts[note->noteNo];
        char* out = static_cast<char*>(std::malloc(t.size() + 1));
        if (out) std::memcpy(out, t.c_str(), t.size() + 1);
        return out;
    }
    void note_set_text(StickyNote* note, const char* utf8Text) override {
        calls.push_back("set_text");
        texts[note->noteNo] = utf8Text;
    }
    void meta_save() override {
        calls.push_back("meta_save");
        ++meta_saves;
    }
    bool note_window_rect(const StickyNote* note, NoteRect* out) override {
        auto it = windows.find(note->noteNo);
        if (it == windows.end()) return false;
        *out = it->second;
        return true;
    }
    void note_window_move(StickyNote* note, const NoteRect& rect) override {
        calls.push_back("move");
        windows[note->noteNo] = rect;
    }

    // Adds a note as the program would have it: record, window and text.
    StickyNote* add(const char* id, long long ts, const std::string& text, NoteRect rect = {10, 20, 240, 220}) {
        StickyNote* n = notes_append(255, 245, 158, "", rect.x, rect.y, rect.w, rect.h);
        if (!n) return nullptr;
        std::strncpy(n->id, id, sizeof n->id - 1);
        n->ts = ts;
        n->hwnd = this;
        windows[n->noteNo] = rect;
        texts[n->noteNo] = text;
        return n;
    }
};
