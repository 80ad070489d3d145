// A line of text shortened to fit a box, keeping the file it names: a
// notification ends with the file a person saved or tried to open, and that
// name is what they look for.
#pragma once

// text when it is at most max_w pixels wide at this size. Otherwise a
// shortened copy in out (cap bytes), which is returned: the end that names a
// file (from the last "/", else after the last ": " when a name follows)
// stays whole and the middle gives way, "✓ Saved → /home/me/…/report.txt";
// a name too long for the box keeps the text's first words and the name's
// end (its extension). A text that names no file, or of more than 1,024
// bytes, loses its end ("…"). Never cuts a character.
const char* fit_text_keep_name(const char* text, int size, int max_w, char* out, int cap);
