// Menu rows and the actions shared by the click router, the frame tick and the
// immediate-mode menus drawn each frame.
#pragma once
#include <cstdint>

#include "shell/comp_state.h"

// Opens drop-down `kind` (0 system, 1..3 the application menus) with the rows
// for the focused application type (-1 none).
void comp_open_menu(CompState* s, int kind, int32_t focused_type);
// Row action of the open context menu, by row position.
void comp_run_ctx_row(CompState* s, int row);
// Hides every window and clears every dock indicator.
void comp_show_desktop(CompState* s);
// Shows every window and sets each dock indicator from the visible windows.
void comp_show_all(CompState* s);
// A separator row: ten box-drawing lines.
extern const char kMenuSeparator[];
