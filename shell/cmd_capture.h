// Runs a host command line through /bin/sh and keeps its standard output as
// Terminal lines: ANSI escape sequences are removed and the first foreground
// colour code of a line becomes that line's colour.
#pragma once
#include <cstddef>
#include <cstdint>

// Stores at most max lines of at most 255 bytes (NUL-terminated) with their
// colours (0 = none found). Returns n, the lines stored, when the command
// exited with status 0; -n when it failed; 0 when it could not be started.
// Output past max lines is left unread and the pipe closed.
int run_cmd_capture(const char* command, char lines[][256], uint32_t* colors, int max);

// Colour of an SGR code 30..97 (0 for codes without one, or out of range).
uint32_t sgr_color(int code);

// One output line as the Terminal keeps it: src (len bytes, no line feed)
// copied into out (at most 255 bytes, NUL-terminated) without ANSI escape
// sequences. Returns the colour of the line's first colour code (0 if none).
uint32_t capture_line_text(const char* src, size_t len, char out[256]);
