// Where a note window goes: monitor keys, the monitor list and the placement
// rule. A key is "%s:%ldx%ld@%ld,%ld" of the output name, width, height, left
// and top. A note remembers the key of the monitor it was on; when that key
// still names a monitor the note is kept inside that monitor, otherwise it is
// centred on the primary one.
#pragma once

#include <string>
#include <vector>

#include "platform/gtk/window_layer.h"

// The joined keys of the last create_sticky_note ("|" between keys, at most
// 2047 bytes).
extern char g_monitor_list[2048];

// Key of one monitor (at most 159 bytes; a name of 64 bytes or more counts
// as empty).
std::string monitor_key(const wl::Monitor& m);
// Rebuilds g_monitor_list from the monitors.
void monitor_list_build(const std::vector<wl::Monitor>& monitors);
// Index of the first monitor whose key contains key, -1 when key is empty or
// found nowhere.
int monitor_find_key(const std::vector<wl::Monitor>& monitors, const char* key);
// Index of the monitor holding point (x, y), -1 when none does.
int monitor_at(const std::vector<wl::Monitor>& monitors, int x, int y);

// The window's position for a note of size w x h asked for at (x, y) under
// displayKey. primary indexes monitors (out of range: a 0 x 0 screen at 0,0).
// A note larger than that monitor is shrunk to its size.
wl::Rect place_note(const std::vector<wl::Monitor>& monitors, int primary, const char* displayKey, int x, int y, int w,
                    int h);
// rect with its size shrunk to the monitor that holds its centre (the
// primary one when none does); the position is kept.
wl::Rect fit_note(const std::vector<wl::Monitor>& monitors, int primary, const wl::Rect& rect);
