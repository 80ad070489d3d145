// Note texts on disk and on screen. Each note's text lives in
// "notes/note_<noteNo>.txt" (UTF-8, no byte-order mark, CR LF line breaks).
// Files are replaced whole: written to a temporary 0600 file in the same
// folder and renamed over the old one, so a full disk or a crash never
// leaves a note half written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct StickyNote;

std::string note_file_path(int noteNo);  // .../VantelSticky/notes/note_<n>.txt
std::string meta_file_path();            // .../VantelSticky/notes/meta.psv

// Replaces path with exactly len bytes of data (mode 0600). Every write and
// the close are checked; on any failure the old file stays, false comes back
// and *err (when given) says why. With sync the new content and the rename
// are flushed to the disk before it returns; without, a power cut may still
// find the old content (a later synced write settles it).
bool write_file_atomic(const std::string& path, const char* data, size_t len, bool sync = true,
                       std::string* err = nullptr);

// Whole file into out: 1 read, 0 missing, -1 exists but cannot be read.
int read_whole_file(const std::string& path, std::string* out);

// Text as the text area shows it: invalid UTF-8 (and NUL) become U+FFFD,
// CR LF becomes LF. A byte-order mark stays.
std::string text_for_display(std::string_view utf8);
// Whether text_for_display shows every byte of utf8 as it is: the text is
// UTF-8 and holds no NUL.
bool text_shows_whole(std::string_view utf8);
// Text as files, titles and the wire carry it: every LF not already behind
// a CR becomes CR LF.
std::string text_from_display(std::string_view lf_text);

// First line of a text (cut at the first CR, then the first LF), at most
// cap - 1 characters (never a broken character). cap 0 gives "".
std::string text_first_line(std::string_view text, size_t cap);

// The note's title: the first line of its current text, cap as above.
std::string note_title_w(StickyNote* note, size_t cap);
