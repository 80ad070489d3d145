// What the compositor calls in the applications: plain functions that the
// applications define in their own files of this library, one per window
// kind and action.
#pragma once
#include <cstdint>
#include "shell/comp_state.h"

// ---- content drawers: one per window kind --------------------------------------
// Called after the window's chrome, every drawn frame, with the desktop's
// mouse_x, mouse_y and mouse_clicked describing this frame's pointer and click.
// They draw in absolute framebuffer coordinates inside the content area, which
// starts 29 px below trunc(window->y) (the resting rectangle, truncated).
void draw_finder_content(CompState* s, CompWindow* w);
void draw_terminal_content(CompState* s, CompWindow* w);  // sets caret_* of the state
void draw_browser_content(CompState* s, CompWindow* w);
void draw_editor_content(CompState* s, CompWindow* w);
void draw_messenger_content(CompState* s, CompWindow* w);
void draw_wallet_content(CompState* s, CompWindow* w);
void draw_settings_content(CompState* s, CompWindow* w);
void draw_about_content(CompState* s, CompWindow* w);

// ---- keys ------------------------------------------------------------------------------
// Every key that comp_handle_key routes to a focused visible Terminal.
void term_handle_key(CompState* s, CompWindow* w, int32_t key);
// Once every tick: takes what the Terminals' running commands wrote, ends
// the commands whose programs ended, and ends those whose Terminal is gone.
// Never waits for a program.
void term_poll_commands(CompState* s);
// The desktop is ending: every Terminal goes, and its command with it (the
// whole process group), as when a Terminal closes. Waits only for the
// killed programs to be reaped.
void term_end_commands();
// The wheel over a Terminal: each notch (positive: away from the user) moves
// the view three lines towards older output; reaching the newest line makes
// the view follow the output again.
void term_scroll(CompState* s, CompWindow* w, int32_t notches);

// ---- Messenger ----------------------------------------------------------------------------
// Posts the typed message as the notification "Sent: " and its first 40
// bytes, and empties the input; nothing for an empty input. The send button
// and Enter.
void messenger_send(CompState* s, CompWindow* w);

// ---- Finder ------------------------------------------------------------------------------
// The Finder's listing and its operations: shell/finder.h.

// ---- Editor -------------------------------------------------------------------------------
void editor_undo_push(CompWindow* w);
void editor_undo_pop(CompWindow* w);
// 0 on success, -1 when the file cannot be written, EDITOR_SAVE_CHANGED
// (nothing written) when another program or Editor wrote the file since this
// Editor read or saved it.
int editor_save_file(CompWindow* w);
inline constexpr int EDITOR_SAVE_CHANGED = -2;
