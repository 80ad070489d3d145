// The note host: everything the sync logic needs of the note windows and the
// note files, behind one small interface. The desktop program installs a host
// that drives real windows; tests install a fake that keeps texts in memory.
//
// Contract (the same for every host):
// - create_sticky_note appends one record to g_notes (entry g_note_count, then
//   g_note_count + 1) with the colour, display key (cut to 127 bytes) and the
//   rectangle as passed, headerH 24, fontSize 12, an empty id, ts 0, and gives
//   it noteNo = g_next_note_id++ (the counter stops at INT_MAX); at 64 notes
//   it does nothing. A host with
//   windows opens the note's window and sets hwnd/edit.
// - note_text_alloc gives the note's current text as a malloc'd UTF-8 text
//   that the caller frees, "" when there is none, null when memory runs out.
// - note_set_text writes the note's text file and shows the text in its window.
// - create_sticky_note_later does what create_sticky_note does, except that
//   a host with windows may open the note's window on a later tick; the
//   record, its number and (through note_set_text) its text exist at once.
// - meta_save rewrites the layout file from the live notes.
// - note_window_rect reads a note's window rectangle (screen pixels); false
//   when the note has no window or the rectangle cannot be read.
// - note_window_move moves and resizes the note's window (and repaints it).
// All calls come from the program's one thread.
#pragma once

#include "sticky/notes.h"

struct NoteRect {
    int x, y, w, h;
};

class NoteHost {
public:
    virtual ~NoteHost() = default;
    virtual void create_sticky_note(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) = 0;
    virtual char* note_text_alloc(StickyNote* note) = 0;
    virtual void note_set_text(StickyNote* note, const char* utf8Text) = 0;
    virtual void meta_save() = 0;
    virtual bool note_window_rect(const StickyNote* note, NoteRect* out) = 0;
    virtual void note_window_move(StickyNote* note, const NoteRect& rect) = 0;
    // Many notes at once (a sync) must not hold up the windows that are open.
    virtual void create_sticky_note_later(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) {
        create_sticky_note(r, g, b, displayKey, x, y, w, h);
    }
    // True when the layout file keeps a note with this id that was not opened
    // (the table was full): the sync does not make it a second time.
    virtual bool note_id_unopened(const char*) { return false; }
};

// Installs the host (not owned; null restores the built-in host that has no
// windows and no files). Gives the previous one.
NoteHost* note_host_install(NoteHost* host);
// The installed host; never null.
NoteHost& note_host();
