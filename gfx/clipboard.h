// Text in and out of the system clipboard (UTF-8). Without a display an
// in-process clipboard serves instead, so the headless self-test still pastes.
#pragma once

// Replaces the clipboard's text; NULL keeps it as it was.
void vantel_clipboard_set(const char* text);

// Copies at most size - 1 bytes of the clipboard's text into buf and
// NUL-terminates it; returns the length now in buf. size < 1 or no text:
// returns 0 and leaves buf untouched.
int vantel_clipboard_get(char* buf, int size);
