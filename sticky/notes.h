// The note table: at most 64 live notes, entries 0 .. g_note_count - 1 in
// creation order. A record moves down when an earlier note closes, so code
// finds a note again by its window rather than by keeping an index.
#pragma once

#include <cstdint>

// Window handles belong to the note host (see note_host.h); the logic here
// only tests them for null and hands them back.
typedef void* NoteWindow;

struct NotePoint {
    int x, y;
};

struct NoteRectLTRB {
    int left, top, right, bottom;
};

struct StickyNote {
    NoteWindow hwnd;      // the note's top-level window
    NoteWindow edit;      // its text area
    int r, g, b;          // note colour, 0..255 each
    int headerH;          // height of the coloured header band
    int created;          // 1 once the window exists
    int dragging;         // 1 while the header is dragged
    NotePoint dragStart;  // cursor position when the drag began
    NoteRectLTRB dragRect;
    char displayKey[128];  // monitor key of x, y; at most 127 bytes
    int x, y, w, h;        // window rectangle as last recorded
    int noteNo;            // file number: note_<noteNo>.txt
    char id[128];          // item id shared with the memo service
    int64_t ts;            // Unix seconds, orders merges
    int editUnsent;        // 1 once an edit stamped ts, until a sync sends the note
    int fontSize;
    int rolledUp;
    int savedHeight;
    int paletteIndex;  // 0..15, or -1 for a colour outside the palette
    int linkCount;
    int links[64];
    int isLoginNote;  // never saved to the layout file, never synchronised
    int loginDone;
    NoteWindow pwEdit;  // the login note's password field
    // How far the text file has caught up with the text (see NoteSave).
    int saveState;
    int typedSinceTick;   // the text changed since the last save tick
    int dirtyTicks;       // save ticks since the file was last flushed
    char saveError[256];  // why the last write failed, for the report
    unsigned writeCount;  // writes of the text file so far (a flush checks it)
    // 1 while the record waits for its window, which comes on a later tick.
    int windowPending;
};

// saveState of a note. An edit rewrites the text file at once but does not
// wait for the disk; the save tick flushes it once the typing pauses. A
// write that failed (a full disk) leaves the note unsaved, and every tick,
// the note's closing and the quit try again.
enum NoteSave {
    kNoteSaved = 0,    // the file holds the text and is on the disk
    kNoteWritten = 1,  // the file holds the text, not yet flushed
    kNoteUnsaved = 2,  // the file is behind the text: the last write failed
};

constexpr int kMaxNotes = 64;

extern StickyNote g_notes[kMaxNotes];
extern int g_note_count;
extern int g_next_note_id;

// Appends a zeroed record as entry g_note_count and fills it as a new note:
// colour, display key (cut to 127 bytes) and rectangle as passed, headerH 24,
// fontSize 12, paletteIndex -1 (a host with a palette sets the real index),
// noteNo taken from g_next_note_id (which stops at INT_MAX). Null when the
// table is full. Hosts use it
// for the record half of create_sticky_note.
StickyNote* notes_append(int r, int g, int b, const char* displayKey, int x, int y, int w, int h);

// Stamps the note for an edit made at now. The edit is newer than the version
// it was made from even when this clock is behind the one that stamped that
// version (another computer's, or this one's before it was set back), or the
// next merge would put that version back over it. Edits between two sends
// share one step past it, so keys typed quickly never run the stamp ahead.
void note_stamp_edit(StickyNote* n, int64_t now);

// Tests only: empties the table and resets both counters.
void notes_reset();
