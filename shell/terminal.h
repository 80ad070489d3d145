// The Terminal app: an output of the latest 64 lines over one input line, with
// line editing, history, Tab completion and about sixty commands. Keys arrive
// through term_handle_key (shell/app_hooks.h); the view is
// draw_terminal_content. Programs (host commands, the compiler, vantelc) run
// as children while the desktop goes on; term_poll_commands, called every
// tick, shows their output as it arrives.
#pragma once
#include <cstddef>
#include <cstdint>
#include "shell/app_hooks.h"

inline constexpr int TERM_INPUT_MAX = 250;  // bytes typed into the input
inline constexpr int TERM_MAX_LINES = 64;
inline constexpr int TERM_MAX_HISTORY = 32;

// Appends one output line (at most 255 bytes) with its colour (0 lets the
// view choose from the text). When the output already holds 64 lines the
// oldest one leaves. A view scrolled back returns to the end.
void term_print(CompWindow* w, const char* text, uint32_t color = 0);
// printf-style term_print; the text is cut to 511 bytes before the line limit.
void term_printf(CompWindow* w, uint32_t color, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Runs the window's input line as a command (the Enter key does the echo and
// history first). Returns true when the input must stay as it is (exit).
bool term_run_command(CompState* s, CompWindow* w);

// The commands with effects; each returns after printing its lines.
void term_cmd_theme(CompState* s, CompWindow* w, const char* arg);  // arg null: "theme"
void term_cmd_dark(CompState* s, CompWindow* w);
void term_cmd_open(CompState* s, CompWindow* w, const char* arg);
void term_cmd_kill(CompState* s, CompWindow* w, const char* arg);
void term_cmd_exit(CompState* s, CompWindow* w);
void term_cmd_tile(CompState* s, CompWindow* w);
void term_cmd_screenshot(CompState* s, CompWindow* w);
void term_cmd_ls(CompState* s, CompWindow* w, const char* arg);  // arg null or empty: the tool folder
void term_cmd_cat(CompState* s, CompWindow* w, const char* arg);
// These start a program and return at once (shell/terminal_jobs.h).
void term_cmd_compile(CompState* s, CompWindow* w, const char* arg);
void term_cmd_run(CompState* s, CompWindow* w, const char* arg);
void term_cmd_auto_compile(CompState* s, CompWindow* w, const char* line);
void term_cmd_auto_run(CompState* s, CompWindow* w, const char* line);
void term_cmd_host(CompState* s, CompWindow* w, const char* cmd);

// The folder every host command runs in: shell_home + "/VantelOS/vantelc".
// False (out empty) when no home folder is known.
bool term_tool_folder(char* out, size_t cap);

// True while a command started in this Terminal is running.
bool term_command_running(const CompWindow* w);
// Ctrl+C while a command runs: its whole process group is interrupted (and
// killed when it has not ended a second later) and "^C" is printed.
void term_interrupt_command(CompWindow* w);
// Where the screenshot command writes.
inline constexpr const char* TERM_SCREENSHOT_PATH = "/tmp/vantelos_screenshot.ppm";

// The integer at the start of text in the manner of atoi, saturated to int32.
int term_atoi(const char* text);

// Colour of an output line whose colour entry is 0, from its text.
uint32_t term_line_color(const Theme* t, const char* line);
