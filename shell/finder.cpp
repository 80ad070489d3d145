#include "shell/finder.h"

#include <sys/stat.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_ui.h"
#include "shell/comp_text.h"
#include "shell/dirlist.h"
#include "shell/editor_buffer.h"

FinderListing g_finder = {{}, {}, {}, {}, 0, 0, -100, -1, {}, {}};

void finder_forget_listings();

void finder_reset() {
    finder_forget_listings();
    memset(&g_finder, 0, sizeof g_finder);
    g_finder.last_frame = -100;
    g_finder.prev_sidebar = -1;
}

const char* const finder_fav_labels[4] = {"Desktop", "Documents", "Downloads", "Apps"};

namespace {

constexpr const char* kFavSuffix[4] = {"/VantelOS/vantelc", "/VantelOS/vantelc/docs", "/Downloads",
                                       "/VantelOS/vantelc/libs"};

void copy_text(char* dst, size_t cap, const char* src) {
    const size_t n = strnlen(src, cap - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

bool is_folder(const char* name) { return strchr(name, '/') != nullptr; }

void lower_copy(char out[FINDER_NAME_SIZE], const char* src) {
    size_t i = 0;
    for (; i < FINDER_NAME_SIZE - 1 && src[i]; ++i) {
        char c = src[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

// Operations act on the window's own folder even when another Finder window
// was drawn last and the cache holds its folder.
void ensure_listing(const CompWindow* w) {
    if (strcmp(cached_path, w->finder.path) != 0) finder_refresh(w->finder.path, finder_last_frame);
}

// The name without the "/" that marks a folder in the listing.
void plain_name(char* out, size_t cap, const char* entry) {
    size_t n = strlen(entry);
    if (n > 0 && entry[n - 1] == '/') --n;
    if (n > cap - 1) n = cap - 1;
    memmove(out, entry, n);
    out[n] = '\0';
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Creates `folder ? "New Folder" : "untitled.txt"` (or a numbered variant)
// without ever opening an existing entry; 1 on success with the name in out.
bool create_new(const char* dir, bool folder, char out[512]) {
    for (int n = 1; n <= 99; ++n) {
        if (n == 1) snprintf(out, 512, folder ? "%s/New Folder" : "%s/untitled.txt", dir);
        else snprintf(out, 512, folder ? "%s/New Folder %d" : "%s/untitled %d.txt", dir, n);
        if (exists(out)) continue;
        if (folder) return mkdir(out, 0777) == 0;
        FILE* f = fopen(out, "wx");
        if (!f) return false;
        return fclose(f) == 0;
    }
    return false;
}

void start_rename(CompWindow* w, const char* full, bool folder) {
    FinderState& f = w->finder;
    copy_text(f.rename_buf, sizeof f.rename_buf, base_name(full));
    f.rename_len = static_cast<int32_t>(strlen(f.rename_buf));
    f.renaming = 1;
    // The rename applies to the selected entry: select the new one, with
    // the search cleared so it is shown.
    f.search_len = 0;
    f.search[0] = '\0';
    finder_scan(f.path, finder_last_frame);
    finder_last_frame = -100;
    char entry[FINDER_NAME_SIZE];
    snprintf(entry, sizeof entry, folder ? "%s/" : "%s", f.rename_buf);
    finder_select_name(w, entry);
    if (f.selected < 0) f.renaming = 0;  // never rename an entry not chosen
}

}  // namespace

void finder_fav_path(int index, char* out, size_t cap) {
    snprintf(out, cap, "%s%s", shell_home, kFavSuffix[index < 0 || index > 3 ? 0 : index]);
}

uint32_t finder_entry_color(const char* name) {
    if (is_folder(name)) return 0x5B9EF6;
    const char* dot = strrchr(name, '.');
    if (!dot) return 0xD0D0D8;
    struct Ext {
        const char* ext;
        uint32_t color;
    };
    static const Ext kExt[] = {{".모룬", 0xFFB347}, {".c", 0xE8E8F0},   {".h", 0xC8D8F0},   {".kelu", 0x4ECDC4},
                               {".md", 0xA0A0C0},   {".txt", 0xA0A0C0}, {".asm", 0x6BCB77}, {".tar", 0x8BC34A},
                               {".zip", 0x8BC34A},  {".gz", 0x8BC34A},  {".img", 0xFF6B6B}};
    for (const Ext& e : kExt)
        if (strcmp(dot, e.ext) == 0) return e.color;
    return 0xD0D0D8;
}

int finder_sort_cmp(const void* a, const void* b) {
    const char* na = finder_files[*static_cast<const int32_t*>(a)];
    const char* nb = finder_files[*static_cast<const int32_t*>(b)];
    const int fa = is_folder(na), fb = is_folder(nb);
    if (fb - fa) return fb - fa;
    return strcasecmp(na, nb);
}

namespace {

// What says a folder's listing may have changed: the folder itself (a new
// one put in its place) and its modification and change times, which every
// entry made, removed or renamed in it moves. A folder that cannot be read
// has the stamp of its error.
struct FolderStamp {
    int64_t dev, ino, mtime_ns, ctime_ns;
    int err;
    bool operator==(const FolderStamp&) const = default;
};

FolderStamp stamp_of(const char* path) {
    FolderStamp st{};
    struct stat info;
    if (stat(path, &info) != 0) {
        st.err = errno != 0 ? errno : -1;
        return st;
    }
    st.dev = static_cast<int64_t>(info.st_dev);
    st.ino = static_cast<int64_t>(info.st_ino);
    st.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    st.ctime_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return st;
}

int64_t wall_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A folder changed this close to its reading may change again without its
// times moving (they advance in coarse steps): it is read once more when
// this much has passed.
constexpr int64_t kSettleNs = 2'000'000'000;

// Listings of the folders Finder windows showed lately, so windows on
// different folders take turns without reading either again. The shared
// listing (g_finder) is one of them, copied in when its window draws.
struct SavedListing {
    char path[256];
    char files[64][FINDER_NAME_SIZE];
    uint32_t colors[64];
    int32_t file_count, entry_count;
    FolderStamp stamp;
    int64_t read_at;  // wall clock of the reading
    bool settled;     // read long enough after the folder's last change
    uint64_t used;    // for giving way to a newer folder
    bool valid;
};
constexpr int kSavedListings = 4;
SavedListing g_saved[kSavedListings];
uint64_t g_use_clock;
uint64_t g_folder_reads;

// Whether a listing read as `saved` still shows the folder.
bool still_current(const SavedListing& saved, const FolderStamp& now_stamp) {
    if (!(saved.stamp == now_stamp)) return false;
    return saved.settled || wall_ns() - saved.read_at < kSettleNs;
}

SavedListing* saved_for(const char* path) {
    for (SavedListing& s : g_saved)
        if (s.valid && strcmp(s.path, path) == 0) return &s;
    return nullptr;
}

void rebuild_pointers() {
    for (int i = 0; i < finder_file_count; ++i) finder_file_ptrs[i] = finder_files[i];
    finder_file_ptrs[finder_file_count] = nullptr;
}

void save_listing(const FolderStamp& stamp, int64_t read_at) {
    SavedListing* slot = saved_for(cached_path);
    // A free place, else the one used longest ago.
    for (int i = 0; slot == nullptr && i < kSavedListings; ++i)
        if (!g_saved[i].valid) slot = &g_saved[i];
    if (slot == nullptr) {
        slot = &g_saved[0];
        for (SavedListing& s : g_saved)
            if (s.used < slot->used) slot = &s;
    }
    copy_text(slot->path, sizeof slot->path, cached_path);
    memcpy(slot->files, finder_files, sizeof(slot->files[0]) * static_cast<size_t>(finder_file_count));
    memcpy(slot->colors, finder_colors, sizeof(slot->colors[0]) * static_cast<size_t>(finder_file_count));
    slot->file_count = finder_file_count;
    slot->entry_count = g_finder.entry_count;
    slot->stamp = stamp;
    slot->read_at = read_at;
    slot->settled = stamp.err != 0 || read_at - stamp.mtime_ns >= kSettleNs;
    slot->used = ++g_use_clock;
    slot->valid = true;
}

}  // namespace

void finder_refresh(const char* path, int32_t frame) {
    if (finder_last_frame == -100) {
        // A file operation: whatever was read before may be out of date.
        for (SavedListing& s : g_saved) s.valid = false;
        finder_scan(path, frame);
        return;
    }
    const FolderStamp now_stamp = stamp_of(path);
    SavedListing* saved = saved_for(path);
    if (saved == nullptr || !still_current(*saved, now_stamp)) {
        finder_scan(path, frame);
        return;
    }
    saved->used = ++g_use_clock;
    if (strcmp(cached_path, path) == 0) return;  // shown already
    copy_text(cached_path, sizeof cached_path, path);
    memcpy(finder_files, saved->files, sizeof(saved->files[0]) * static_cast<size_t>(saved->file_count));
    memcpy(finder_colors, saved->colors, sizeof(saved->colors[0]) * static_cast<size_t>(saved->file_count));
    finder_file_count = saved->file_count;
    g_finder.entry_count = saved->entry_count;
    finder_last_frame = frame;
    rebuild_pointers();
}

uint64_t finder_folder_reads() { return g_folder_reads; }

void finder_forget_listings() {
    for (SavedListing& s : g_saved) s.valid = false;
}

void finder_scan(const char* path, int32_t frame) {
    // Stamped before reading: a change made while the folder is read moves
    // the stamp past this one, and the next look reads it again.
    const FolderStamp stamp = stamp_of(path);
    const int64_t read_at = wall_ns();
    ++g_folder_reads;
    copy_text(cached_path, sizeof cached_path, path);
    finder_file_count = 0;
    g_finder.entry_count = 0;
    finder_last_frame = frame;
    if (VosDir* d = vos_opendir(path)) {
        // The first 64 are listed; the rest are only counted, so the status
        // bar can say that the list is cut.
        while (g_finder.entry_count < FINDER_COUNT_LIMIT) {
            VosDirent* e = vos_readdir(d);
            if (!e) break;
            if (e->d_name[0] == '.') continue;
            ++g_finder.entry_count;
            if (finder_file_count == 64) continue;
            // The whole name: every operation acts on it.
            char* slot = finder_files[finder_file_count];
            copy_text(slot, FINDER_NAME_SIZE - 1, e->d_name);
            if (e->d_type == VOS_DT_DIR) strcat(slot, "/");
            ++finder_file_count;
        }
        vos_closedir(d);
    }
    int32_t order[64];
    for (int i = 0; i < finder_file_count; ++i) order[i] = i;
    qsort(order, static_cast<size_t>(finder_file_count), sizeof order[0], finder_sort_cmp);
    static char sorted[64][FINDER_NAME_SIZE];
    for (int i = 0; i < finder_file_count; ++i) memcpy(sorted[i], finder_files[order[i]], FINDER_NAME_SIZE);
    for (int i = 0; i < finder_file_count; ++i) {
        memcpy(finder_files[i], sorted[i], FINDER_NAME_SIZE);
        finder_colors[i] = finder_entry_color(finder_files[i]);
    }
    rebuild_pointers();
    save_listing(stamp, read_at);
}

namespace {

// n with a comma between groups of three digits: 5,000.
void grouped(char* out, size_t cap, long n) {
    char digits[24];
    const int len = snprintf(digits, sizeof digits, "%ld", n);
    size_t k = 0;
    for (int i = 0; i < len && k + 1 < cap; ++i) {
        if (i > 0 && (len - i) % 3 == 0 && k + 2 < cap) out[k++] = ',';
        out[k++] = digits[i];
    }
    out[k] = '\0';
}

}  // namespace

void finder_status_text(char* out, size_t cap, int shown, int folders, bool searching) {
    const int listed = finder_file_count, held = g_finder.entry_count;
    if (held <= listed) {
        snprintf(out, cap, "%d items (%d folders, %d files)", shown, folders, shown - folders);
        return;
    }
    char total[32];
    grouped(total, sizeof total, held);
    const char* more = held >= FINDER_COUNT_LIMIT ? "+" : "";
    if (searching)
        snprintf(out, cap, "%d items (%d folders, %d files) of %d / %s%s", shown, folders, shown - folders, listed,
                 total, more);
    else snprintf(out, cap, "%d / %s%s items (%d folders, %d files)", shown, total, more, folders, shown - folders);
}

int finder_shown(const CompWindow* w, int out[64]) {
    ensure_listing(w);
    const FinderState& f = w->finder;
    int n = 0;
    if (f.search_len <= 0) {
        for (int i = 0; i < finder_file_count; ++i) out[n++] = i;
        return n;
    }
    char needle[FINDER_NAME_SIZE];
    lower_copy(needle, f.search);
    for (int i = 0; i < finder_file_count; ++i) {
        char name[FINDER_NAME_SIZE];
        lower_copy(name, finder_files[i]);
        if (strstr(name, needle)) out[n++] = i;
    }
    return n;
}

void finder_select_row(CompWindow* w, int row) {
    FinderState& f = w->finder;
    int shown[64];
    const int n = finder_shown(w, shown);
    if (row < 0 || row >= n) {
        f.selected = -1;
        f.selected_name[0] = '\0';
        return;
    }
    f.selected = row;
    copy_text(f.selected_name, sizeof f.selected_name, finder_files[shown[row]]);
}

void finder_select_name(CompWindow* w, const char* name) {
    FinderState& f = w->finder;
    copy_text(f.selected_name, sizeof f.selected_name, name);
    finder_follow_selection(w);
}

void finder_follow_selection(CompWindow* w) {
    FinderState& f = w->finder;
    f.selected = -1;
    if (f.selected_name[0]) {
        int shown[64];
        const int n = finder_shown(w, shown);
        for (int row = 0; row < n && f.selected < 0; ++row)
            if (strcmp(finder_files[shown[row]], f.selected_name) == 0) f.selected = row;
    }
    if (f.selected < 0) f.selected_name[0] = '\0';
}

int finder_selected_entry(CompWindow* w) {
    finder_follow_selection(w);
    const FinderState& f = w->finder;
    if (f.selected < 0) return -1;
    int shown[64];
    const int n = finder_shown(w, shown);
    return f.selected < n ? shown[f.selected] : -1;
}

void finder_size_text(long long bytes, char* out, size_t cap) {
    if (bytes < 1024) snprintf(out, cap, "%lld B", bytes);
    else if (bytes < 1048576) snprintf(out, cap, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else snprintf(out, cap, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

void finder_open_selected(CompState* s, CompWindow* w) {
    const int entry = finder_selected_entry(w);
    if (entry < 0) return;
    FinderState& f = w->finder;
    char name[FINDER_NAME_SIZE];
    copy_text(name, sizeof name, finder_files[entry]);
    if (!is_folder(name)) {
        // The title may be shortened; the path never is.
        char title[64];
        char whole[FINDER_NAME_SIZE + 16];
        snprintf(whole, sizeof whole, "Editor — %s", name);
        if (strlen(whole) < sizeof title) {
            copy_text(title, sizeof title, whole);
        } else {
            comp_copy_text_utf8(title, sizeof title - 3, whole);
            strcat(title, "…");
        }
        char full[1024];
        snprintf(full, sizeof full, "%s/%s", f.path, name);
        const int id = comp_create_window(s, title, 150, 80, 560, 420, APP_EDITOR);
        if (id < 0) return;  // refused, and the desktop said so
        comp_dock_set_running(s, 3, 1);
        for (int i = 0; i < s->window_count; ++i) {
            CompWindow& e = s->windows[i];
            if (e.id != id) continue;
            if (!editor_load_file(&e, full)) {
                // A file that is there but cannot be read must not be
                // replaced by the placeholder on the next save.
                const bool there = exists(full);
                memset(e.editor.lines[0], 0, sizeof e.editor.lines[0]);
                snprintf(e.editor.lines[0], sizeof e.editor.lines[0], there ? "" : "; empty");
                e.editor.line_count = 1;
                e.editor.read_only = there ? EDITOR_UNREADABLE : EDITOR_FITS;
                editor_set_path(&e, full);
            }
            break;
        }
        return;
    }
    name[strlen(name) - 1] = '\0';
    char next[1024];
    // A folder whose path does not fit is not entered: a cut path names
    // another folder.
    if (snprintf(next, sizeof next, "%s/%s", f.path, name) >= static_cast<int>(sizeof f.path)) {
        comp_notify(s, "✗ Folder path too long to open");
        return;
    }
    if (f.back_count < 8) {
        copy_text(f.back_paths[f.back_count], sizeof f.back_paths[0], f.path);
        ++f.back_count;
    }
    copy_text(f.path, sizeof f.path, next);
    w->scroll = 0;
    f.selected = -1;
    f.selected_name[0] = '\0';
}

void finder_delete_selected(CompWindow* w) {
    const int entry = finder_selected_entry(w);
    if (entry < 0) return;
    char name[FINDER_NAME_SIZE];
    plain_name(name, sizeof name, finder_files[entry]);
    char full[1024];
    snprintf(full, sizeof full, "%s/%s", w->finder.path, name);
    struct stat st;
    if (lstat(full, &st) != 0) return;
    if ((S_ISDIR(st.st_mode) ? rmdir(full) : unlink(full)) != 0) return;
    w->finder.selected = -1;
    w->finder.selected_name[0] = '\0';
    finder_last_frame = -100;
}

void finder_create_file(CompWindow* w) {
    char full[512];
    if (create_new(w->finder.path, false, full)) start_rename(w, full, false);
}

void finder_create_folder(CompWindow* w) {
    char full[512];
    if (create_new(w->finder.path, true, full)) start_rename(w, full, true);
}

void finder_start_rename(CompWindow* w) {
    const int entry = finder_selected_entry(w);
    if (entry < 0) return;
    FinderState& f = w->finder;
    plain_name(f.rename_buf, sizeof f.rename_buf, finder_files[entry]);
    f.rename_len = static_cast<int32_t>(strlen(f.rename_buf));
    f.renaming = 1;
}
