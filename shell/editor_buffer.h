// The Editor's text buffer inside its window record: undo snapshots and the
// file load and save. editor_undo_push, editor_undo_pop and editor_save_file
// are declared with the compositor's hooks (shell/app_hooks.h).
#pragma once
#include <string>

#include "shell/app_hooks.h"

// Reads the file at path into the buffer: at most 32 lines of at most 127
// bytes. A file that does not fit whole (more lines, a longer line, bytes that
// are not UTF-8 text) or cannot be read is shown as far as it fits (a longer
// line in pieces of 127 bytes) and marked read_only with the reason, so that
// no save can replace it by the part shown. 1 when read, 0 when it cannot be
// opened (the buffer is then unchanged).
int editor_load_file(CompWindow* w, const char* path);
// Names the file the buffer is saved to: path with its links resolved now,
// once (a file not made yet through its folder). Saves replace whatever is
// at that name later, and never follow a link put there meanwhile.
void editor_set_path(CompWindow* w, const char* path);
// editor_save_file, written even over a change made on disk meanwhile: the
// person was told of the change and saved again.
int editor_save_file_over(CompWindow* w);
// 1 when a snapshot was restored, 0 when the ring was empty.
int editor_undo_pop_result(CompWindow* w);

// The bytes a save writes: the lines, each ended by a line feed except the
// last of a file that had none.
std::string editor_text(const EditorState& e);

// Keeps the text of every open Editor (shown, hidden or minimised; a closed
// one's text was let go, asked first) whose text is modified in a recovery
// file of its own, never over a file that exists: "<path>.save" beside its
// file, else "$HOME/vantelos-editor.save" (the current folder without HOME),
// each numbered .1 to .9 when taken. Says on standard error where each went,
// or that one could not be kept anywhere. For the end of a session that
// gives no time to ask.
void editor_keep_unsaved(CompState* s);
