/*
 * Holds the one pointer through which the note host is reached. It starts at the bare host, so
 * note_host works before any host is installed and after one is removed.
 */
#include "sticky/note_host.h"

#include <cstdlib>

namespace {

// Host used until the program installs its own: records only, no windows,
// no files.
class BareNoteHost final : public NoteHost {
public:
    void create_sticky_note(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) override {
        notes_append(r, g, b, displayKey, x, y, w, h);
    }
    // An empty text on the heap, since the caller frees what it gets.
    char* note_text_alloc(StickyNote*) override { return static_cast<char*>(std::calloc(1, 1)); }
    void note_set_text(StickyNote*, const char*) override {}
    void meta_save() override {}
    bool note_window_rect(const StickyNote*, NoteRect*) override { return false; }
    void note_window_move(StickyNote*, const NoteRect&) override {}
};

BareNoteHost g_bare_host;
NoteHost* g_host = &g_bare_host;

}  // namespace

NoteHost* note_host_install(NoteHost* host) {
    NoteHost* old = g_host;
    g_host = host ? host : &g_bare_host;
    return old;
}

NoteHost& note_host() { return *g_host; }
