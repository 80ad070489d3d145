#include "sticky/notes.h"

#include <climits>
#include <cstdint>
#include <cstring>

StickyNote g_notes[kMaxNotes];
int g_note_count = 0;
int g_next_note_id = 0;

StickyNote* notes_append(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) {
    if (g_note_count >= kMaxNotes) return nullptr;
    StickyNote* n = &g_notes[g_note_count++];
    std::memset(n, 0, sizeof *n);
    n->r = r;
    n->g = g;
    n->b = b;
    n->headerH = 24;
    n->fontSize = 12;
    n->paletteIndex = -1;
    n->x = x;
    n->y = y;
    n->w = w;
    n->h = h;
    if (displayKey) {
        size_t len = strnlen(displayKey, sizeof n->displayKey - 1);
        std::memcpy(n->displayKey, displayKey, len);
    }
    // The counter never wraps: past INT_MAX it would go negative (and signed
    // overflow is undefined). Hosts refuse new notes once it is exhausted.
    n->noteNo = g_next_note_id;
    if (g_next_note_id < INT_MAX) ++g_next_note_id;
    return n;
}

void note_stamp_edit(StickyNote* n, int64_t now) {
    if (now > n->ts) n->ts = now;
    else if (!n->editUnsent && n->ts < INT64_MAX) n->ts += 1;
    n->editUnsent = 1;
}

void notes_reset() {
    std::memset(g_notes, 0, sizeof g_notes);
    g_note_count = 0;
    g_next_note_id = 0;
}
