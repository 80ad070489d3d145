#include "shell/editor_buffer.h"

#include <cstdio>
#include <cstring>

static_assert(sizeof(EditorState::lines) == 4096, "a snapshot is the whole lines table");

void editor_undo_push(CompWindow *w) {
    EditorState &e = w->editor;
    const int s = ((e.undo_head % 8) + 8) % 8;
    memcpy(e.undo_text[s], e.lines, sizeof e.lines);
    e.undo_line_count[s] = e.line_count;
    e.undo_cur_line[s] = e.cur_line;
    e.undo_cur_col[s] = e.cur_col;
    e.undo_head = (s + 1) % 8;
    e.undo_depth = e.undo_depth < 8 ? e.undo_depth + 1 : 8;
}

int editor_undo_pop_result(CompWindow *w) {
    EditorState &e = w->editor;
    if (e.undo_depth < 1) return 0;
    e.undo_depth -= 1;
    e.undo_head = (((e.undo_head + 7) % 8) + 8) % 8;
    const int s = e.undo_head;
    memcpy(e.lines, e.undo_text[s], sizeof e.lines);
    e.line_count = e.undo_line_count[s];
    e.cur_line = e.undo_cur_line[s];
    e.cur_col = e.undo_cur_col[s];
    return 1;
}

void editor_undo_pop(CompWindow *w) { editor_undo_pop_result(w); }

// One piece of a line: at most 127 bytes, the line feed that ends the
// physical line consumed with its last piece (also when the piece is exactly
// 127 bytes long, so such a line does not grow an empty line after it).
// Returns false at the end of the file with nothing read.
static bool read_piece(FILE *f, char out[128]) {
    size_t n = 0;
    int c = EOF;
    while (n < 127) {
        c = getc(f);
        if (c == EOF || c == '\n') break;
        out[n++] = static_cast<char>(c);
    }
    if (n == 127) {
        c = getc(f);
        if (c != '\n' && c != EOF) ungetc(c, f);
    }
    out[n] = '\0';
    return n > 0 || c == '\n';
}

int editor_load_file(CompWindow *w, const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    EditorState &e = w->editor;
    int count = 0;
    char piece[128];
    while (count < 32 && read_piece(f, piece)) {
        memset(e.lines[count], 0, sizeof e.lines[count]);
        memcpy(e.lines[count], piece, strlen(piece));
        ++count;
    }
    fclose(f);
    if (count == 0) {
        e.lines[0][0] = '\0';
        count = 1;
    }
    e.line_count = count;
    const size_t plen = strnlen(path, sizeof e.path - 1);
    memmove(e.path, path, plen);  // path may be the buffer's own path
    e.path[plen] = '\0';
    e.cur_line = 0;
    e.cur_col = 0;
    e.modified = 0;
    return 1;
}

// A failed write or close is reported, so a full disk never passes for a save;
// the text stays in the buffer, still marked modified.
int editor_save_file(CompWindow *w) {
    EditorState &e = w->editor;
    if (e.path[0] == '\0') return -1;
    FILE *f = fopen(e.path, "w");
    if (!f) return -1;
    bool ok = true;
    const int n = e.line_count < 0 ? 0 : (e.line_count > 32 ? 32 : e.line_count);
    for (int i = 0; i < n && ok; ++i) {
        const size_t len = strnlen(e.lines[i], sizeof e.lines[i]);
        ok = fwrite(e.lines[i], 1, len, f) == len && fputc('\n', f) != EOF;
    }
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (!ok) return -1;
    e.modified = 0;
    return 0;
}
