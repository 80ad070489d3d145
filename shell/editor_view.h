// The Editor window's view (draw_editor_content in shell/app_hooks.h).
#pragma once
#include "shell/app_hooks.h"

// Colour of an Editor line from a keyword scan of its raw bytes.
uint32_t editor_line_color(const Theme* t, const char* line);
// The line an Editor shows for a file opened read-only (EditorState::read_only).
const char* editor_read_only_text(int32_t reason);
