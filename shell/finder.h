// The Finder: a file browser over the shell's directory stream. One listing
// cache serves every Finder window; a folder is read when a window first
// shows it, when it changes on disk, and after any file operation, never
// merely because a frame is drawn. Each window's
// own state (folder, selection, rename and search fields) is its FinderState.
#pragma once
#include <cstddef>
#include <cstdint>
#include "shell/app_hooks.h"

// Everything the Finder windows share, in one place with one reset.
struct FinderListing {
    char cached_path[256];             // folder the listing was read from
    char files[64][FINDER_NAME_SIZE];  // whole names, sorted; folders end in "/"
    uint32_t colors[64];
    char* file_ptrs[65];  // the entries in order, null-terminated
    int32_t file_count;
    int32_t entry_count;      // entries the folder holds (dot names skipped),
                              // counted up to FINDER_COUNT_LIMIT
    int32_t last_frame;       // -100 makes the next Finder frame rescan
    int32_t prev_sidebar;     // favourite last applied; -1 at start
    char* filtered_ptrs[65];  // entries matching the search, null-terminated
    uint32_t filtered_colors[64];
};
extern FinderListing g_finder;
// The start-up listing: empty, due for a scan, no favourite applied.
void finder_reset();

// The listing's parts under their usual names.
inline char (&cached_path)[256] = g_finder.cached_path;
inline char (&finder_files)[64][FINDER_NAME_SIZE] = g_finder.files;
inline uint32_t (&finder_colors)[64] = g_finder.colors;
inline char* (&finder_file_ptrs)[65] = g_finder.file_ptrs;
inline int32_t& finder_file_count = g_finder.file_count;
inline int32_t& finder_last_frame = g_finder.last_frame;
inline int32_t& prev_sidebar = g_finder.prev_sidebar;
inline char* (&filtered_ptrs)[65] = g_finder.filtered_ptrs;
inline uint32_t (&filtered_colors)[64] = g_finder.filtered_colors;

// The favourite folders below shell_home, and their labels.
extern const char* const finder_fav_labels[4];
void finder_fav_path(int index, char* out, size_t cap);

// Colour of an entry by its name (a folder's name ends in "/").
uint32_t finder_entry_color(const char* name);
// qsort comparison over int32 indices into finder_files: folders first, then
// by name without regard to ASCII case.
int finder_sort_cmp(const void* a, const void* b);
// Reads the folder into the cache (at most 64 entries, dot names skipped,
// sorted), counts all its entries and notes the frame.
void finder_scan(const char* path, int32_t frame);
// Makes the cache show the folder at path, reading it only when it was not
// read before or has changed since (its times or identity moved), or after
// a file operation (last_frame -100). The few folders read last are kept,
// so Finder windows on different folders do not read them in turn.
void finder_refresh(const char* path, int32_t frame);
// Folders read so far (each finder_scan).
uint64_t finder_folder_reads();
// Counting stops here, so a huge folder costs a bounded read at each scan.
inline constexpr int32_t FINDER_COUNT_LIMIT = 100000;
// The status bar's count for `shown` entries (`folders` of them folders) of
// the listing: "%d items (%d folders, %d files)", and, when the listing holds
// only part of the folder, how much: "64 / 5,000 items (...)", or for a
// search among them "3 items (...) of 64 / 5,000".
void finder_status_text(char* out, size_t cap, int shown, int folders, bool searching);

// ---- selection -------------------------------------------------------------
// The entries the window shows (all, or those matching its search), as
// listing indices in order; their number. Reads the window's own folder
// first when the cache holds another.
int finder_shown(const CompWindow* w, int out[64]);
// Selects the shown entry at `row` (by its name); a row that shows nothing
// clears the selection.
void finder_select_row(CompWindow* w, int row);
// Selects the entry of that listing name, or clears the selection when the
// window does not show it.
void finder_select_name(CompWindow* w, const char* name);
// Puts the selection on the row that shows the selected name, or clears it
// when the name is no longer shown (deleted, renamed elsewhere, filtered out).
void finder_follow_selection(CompWindow* w);
// The listing index of the selected entry, after following its name; -1 for
// none.
int finder_selected_entry(CompWindow* w);

// ---- operations --------------------------------------------------------------
// Each acts on the selected entry's whole name.
void finder_open_selected(CompState* s, CompWindow* w);
void finder_delete_selected(CompWindow* w);
void finder_create_file(CompWindow* w);
void finder_create_folder(CompWindow* w);
// Opens the rename field on the selected entry, holding its whole name.
void finder_start_rename(CompWindow* w);

// Shown size text of a file: "%lld B", "%.1f KB" or "%.1f MB".
void finder_size_text(long long bytes, char* out, size_t cap);
