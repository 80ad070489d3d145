// The Finder: a file browser over the shell's directory stream. One listing
// cache serves every Finder window; it is read again when the folder changes,
// 61 frames after the last read, and after any file operation.
#pragma once
#include <cstddef>
#include <cstdint>
#include "shell/app_hooks.h"

extern char cached_path[256];
extern uint32_t finder_colors[64];
extern char *finder_file_ptrs[65];     // the entries in order, null-terminated
extern int32_t prev_sidebar;           // favourite last applied; -1 at start
extern char *filtered_ptrs[65];        // entries matching the search, null-terminated
extern uint32_t filtered_colors[64];

// The favourite folders below shell_home, and their labels.
extern const char *const finder_fav_labels[4];
void finder_fav_path(int index, char *out, size_t cap);

// Colour of an entry by its name (a folder's name ends in "/").
uint32_t finder_entry_color(const char *name);
// qsort comparison over int32 indices into finder_files: folders first, then
// by name without regard to ASCII case.
int finder_sort_cmp(const void *a, const void *b);
// Reads the folder into the cache (at most 64 entries, dot names skipped,
// sorted) and notes the frame.
void finder_scan(const char *path, int32_t frame);

// The listing index of the entry the window shows at row `selected`: while a
// search is active the rows are the matching entries only. -1 for none.
int finder_selected_entry(const CompWindow *w);

// Shown size text of a file: "%lld B", "%.1f KB" or "%.1f MB".
void finder_size_text(long long bytes, char *out, size_t cap);
