// Terminal commands that change the desktop, read files or run programs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/framebuffer.h"
#include "platform/process/process.h"
#include "shell/dirlist.h"
#include "shell/terminal.h"
#include "shell/terminal_jobs.h"
#include "shell/theme_file.h"

namespace {

constexpr uint32_t kLightBlue = 0x80BBFF;
constexpr uint32_t kRed = 0xFF6666;

// Whether path names a file of someone's own text, which a theme saved there
// would destroy: a plain file, not empty, that does not begin like a theme
// file. An earlier theme may be replaced; a link is replaced, never written
// through.
bool holds_other_text(const char* path) {
    struct stat st;
    // lstat looks at the name itself, so a link fails S_ISREG and counts as replaceable, as do a
    // missing path and an empty file.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    static const char kHead[] = "; VantelOS Theme";
    // One less than the array, so the terminating NUL is left out and just the 16 visible
    // characters are read and compared.
    char head[sizeof kHead - 1];
    // Without waiting: a pipe swapped in meanwhile must not hang the desktop.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    // A short read counts as other text too: a 5-byte note cannot hold the whole head, so it is
    // kept.
    return n != static_cast<ssize_t>(sizeof head) || memcmp(head, kHead, sizeof head) != 0;
}

// Folds only ASCII A-Z; bytes of UTF-8 names must match exactly.
bool equals_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    // The loop stops at the end of the shorter string, so both must be at their NUL here: "edit"
    // does not match "editor".
    return *a == *b;
}

// A character that is no hex digit counts as 0 rather than as an error, so callers get no sign of
// a typing mistake.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// Shared by ls, cat and the job starter. On false the buffer holds an empty string (if it has room
// for one), and each caller decides what to print or try instead.
bool term_tool_folder(char* out, size_t cap) {
    if (shell_home[0] == '\0') {
        if (cap > 0) out[0] = '\0';
        return false;
    }
    snprintf(out, cap, "%s/VantelOS/vantelc", shell_home);
    return true;
}

// A null arg asks for the status page. Otherwise the whole argument is tried as a preset name
// first, and only then as one of the subcommands, whose prefixes include the space and are
// case-sensitive.
void term_cmd_theme(CompState* s, CompWindow* w, const char* arg) {
    Theme& t = s->theme;
    if (!arg) {
        term_printf(w, t.success, "  Current: %s  [preset %d]", t.name, t.preset);
        term_printf(w, 0, "  Accent: #%06X  Font: %dpx", t.accent, t.size);
        term_print(w, "  ── Available Presets ──", 0x50C878);
        for (int i = 0; i < THEME_PRESET_COUNT; ++i)
            term_printf(w, 0, "  %d: %s%s", i, theme_preset_name(i), i == t.preset ? "  (active)" : "");
        term_print(w, "  Usage: theme <name>  |  theme accent FF6600");
        term_print(w, "         theme font <8-18>  |  theme save/load <path>");
        return;
    }
    for (int i = 0; i < THEME_PRESET_COUNT; ++i) {
        if (equals_nocase(arg, theme_preset_name(i))) {
            Theme p;
            theme_preset(&p, i);
            theme_apply(s, &p);
            term_printf(w, s->theme.success, "✓ Theme: %s", s->theme.name);
            return;
        }
    }
    if (strncmp(arg, "accent ", 7) == 0) {
        uint32_t rgb = 0;
        const char* h = arg + 7;
        // Each digit shifts the earlier ones up by four bits, for at most six digits: "FF6600"
        // gives 0xFF6600, while the short form "F60" gives 0x000F60 and is not widened.
        for (int i = 0; i < 6 && h[i]; ++i) rgb = (rgb << 4) + static_cast<uint32_t>(hex_value(h[i]));
        theme_set_accent(&t, rgb);
        // t lies inside s, which theme_apply also receives, so it is given a separate copy and its
        // source cannot change under it.
        Theme copy = t;
        theme_apply(s, &copy);
        term_printf(w, s->theme.success, "✓ Accent: #%06X", rgb);
    } else if (strncmp(arg, "font ", 5) == 0) {
        // The message below prints the size read back from the theme, not the number typed.
        theme_set_font_size(&t, term_atoi(arg + 5));
        term_printf(w, t.success, "✓ Font size: %d", t.size);
    } else if (strncmp(arg, "save ", 5) == 0) {
        const char* path = arg + 5;
        // Must come before theme_save: once the save has run, the old text can no longer be
        // examined.
        if (holds_other_text(path)) {
            term_printf(w, t.danger, "error: cannot write %s", path);
            term_printf(w, t.warning, "  not a theme file: kept as it is");
        } else if (theme_save(&t, path) == 0) {
            term_printf(w, t.success, "✓ Theme saved → %s", path);
        } else {
            term_printf(w, t.danger, "error: cannot write %s", path);
        }
    } else if (strncmp(arg, "load ", 5) == 0) {
        const char* path = arg + 5;
        // Loaded into a local, so a file that cannot be read leaves the current theme in use.
        Theme loaded;
        if (theme_load(&loaded, path) == 0) {
            theme_apply(s, &loaded);
            term_printf(w, s->theme.success, "✓ Theme loaded: %s", s->theme.name);
        } else {
            term_printf(w, kRed, "error: cannot read %s", path);
        }
    } else {
        term_printf(w, t.warning, "  Unknown theme: %s", arg);
    }
}

void term_cmd_dark(CompState* s, CompWindow* w) {
    s->dark_mode = s->dark_mode == 0 ? 1 : 0;
    // The settings toggle holds a second copy of the flag; both must change together or they would
    // disagree.
    s->general_toggles[0] = s->dark_mode;
    term_printf(w, s->theme.success, "✓ Dark mode %s", s->dark_mode ? "ON" : "OFF");
}

void term_cmd_open(CompState* s, CompWindow* w, const char* arg) {
    static const char* const kApps[] = {"finder",    "terminal", "browser",  "editor",
                                        "messenger", "wallet",   "settings", "about"};
    // The index in kApps is itself the app type given to the new window and compared with the
    // dock, so the order of the names and the bound of 8 must stay in step with the app type
    // numbers.
    for (int type = 0; type < 8; ++type) {
        if (!equals_nocase(arg, kApps[type])) continue;
        // Making a window may move the records (a closed one gives way):
        // the Terminal is found again by its id.
        const int32_t self = w->id;
        const int32_t id = comp_create_window(s, kApps[type], 150, 90, 560, 420, type);
        // May be null when the Terminal's record was the one given up, hence the checks before
        // each print below.
        w = comp_window_by_id(s, self);
        if (id < 0) {
            if (w) term_printf(w, s->theme.danger, "✗ Max windows (%d) reached — %s not opened", COMP_MAX_WINDOWS, arg);
            return;
        }
        for (int d = 0; d < s->dock_count && d < COMP_DOCK_CAPACITY; ++d)
            if (s->dock[d].app_type == type) s->dock[d].running = 1;
        if (w) term_printf(w, s->theme.success, "✓ Opened %s", arg);
        return;
    }
    term_printf(w, s->theme.warning,
                "  Unknown app: %s (try: finder terminal browser editor messenger wallet settings)", arg);
}

void term_cmd_kill(CompState* s, CompWindow* w, const char* arg) {
    const int id = term_atoi(arg);
    for (int i = 0; i < s->window_count; ++i) {
        CompWindow& o = s->windows[i];
        // Closed records stay in the array for a while, so an id found on one of them is passed
        // over.
        if (o.id != id || o.closed) continue;
        // An Editor's unsaved text is not dropped by a number typed once: as
        // with its close button, the kill repeated soon after discards it.
        if (o.app_type == APP_EDITOR && o.editor.modified && !comp_asked_again(&o.editor.close_asked_at)) {
            term_printf(w, s->theme.warning, "  Process %d has unsaved text: kill %d again to discard it", id, id);
            return;
        }
        // Gone for good, as a window closed by its button.
        comp_mark_closed(&o);
        bool other = false;
        // The dock mark belongs to the app, not the window: with two Terminals visible, killing
        // one leaves it lit. Windows that are not visible do not count.
        for (int k = 0; k < s->window_count; ++k)
            if (k != i && s->windows[k].app_type == o.app_type && s->windows[k].visible) other = true;
        if (!other)
            for (int d = 0; d < s->dock_count && d < COMP_DOCK_CAPACITY; ++d)
                if (s->dock[d].app_type == o.app_type) s->dock[d].running = 0;
        term_printf(w, s->theme.warning, "✓ killed process %d", id);
        return;
    }
    term_printf(w, kRed, "  No process with id %d", id);
}

void term_cmd_exit(CompState* s, CompWindow* w) {
    // Marked closed before the focus search, which would otherwise run while this window still
    // stood open.
    comp_mark_closed(w);
    comp_dock_clear_running(s, APP_TERMINAL);
    comp_focus_topmost_visible(s);
}

// Lays the visible windows out row by row in the smallest near-square grid. Five windows give cols
// 3 (2*2 is too few) and rows (5+2)/3 = 2. On a 1280x800 screen each cell is 426x355, and the
// fifth window (k = 4) lands in column 1, row 1, at x 426, y 384.
void term_cmd_tile(CompState* s, CompWindow* w) {
    int n = 0;
    for (int i = 0; i < s->window_count; ++i) n += s->windows[i].visible ? 1 : 0;
    // Also guards the division below, since no windows would give zero rows.
    if (n == 0) return;
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = (n + cols - 1) / cols;
    const int cell_w = s->screen_w / cols;
    // The grid starts at y 29, so of the 89 pixels held back at least 60 stay free beneath it.
    const int cell_h = (s->screen_h - 89) / rows;
    // Counts visible windows only; using i would leave empty cells for hidden ones.
    int k = 0;
    for (int i = 0; i < s->window_count; ++i) {
        CompWindow& o = s->windows[i];
        if (!o.visible) continue;
        o.maximized = 0;
        o.x = static_cast<float>((k % cols) * cell_w);
        o.y = static_cast<float>(29 + (k / cols) * cell_h);
        o.w = static_cast<float>(cell_w);
        o.h = static_cast<float>(cell_h);
        ++k;
    }
    term_printf(w, 0, "Tiled %d windows (%dx%d grid)", n, cols, rows);
}

// The picture is the framebuffer's first screen_w x screen_h pixels; a size
// the framebuffer cannot hold, or a failed write, is reported as an error.
void term_cmd_screenshot(CompState* s, CompWindow* w) {
    // Widened before multiplying, so a huge size cannot overflow int and slip past the capacity
    // test.
    const long long sw = s->screen_w, sh = s->screen_h;
    FILE* f = nullptr;
    if (sw > 0 && sh > 0 && sw * sh <= FB_CAPACITY) {
        // A fixed name in a shared folder: never follow a link planted there.
        f = safe_fopen_write(TERM_SCREENSHOT_PATH);
    }
    if (!f) {
        term_print(w, "error: cannot write screenshot");
        return;
    }
    // Header of a binary PPM: width, height and the largest channel value, followed by raw RGB
    // bytes.
    bool ok = fprintf(f, "P6\n%d %d\n255\n", s->screen_w, s->screen_h) > 0;
    unsigned char row[3 * 4096];
    for (long long y = 0; y < sh && ok; ++y) {
        // Rows wider than the buffer go out in pieces: 5000 pixels are written as 4096 and then
        // 904.
        for (long long x0 = 0; x0 < sw && ok; x0 += 4096) {
            const long long n = sw - x0 < 4096 ? sw - x0 : 4096;
            for (long long x = 0; x < n; ++x) {
                const uint32_t p = fb_rgb[y * sw + x0 + x];
                // Pixels are 0xRRGGBB, so 0x80BBFF is written as the bytes 80, BB, FF.
                row[3 * x] = static_cast<unsigned char>(p >> 16);
                row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(p);
            }
            ok = fwrite(row, 3, static_cast<size_t>(n), f) == static_cast<size_t>(n);
        }
    }
    // fclose stands first so that it runs even after a failed write; it also flushes the last
    // buffered bytes, so a full disk may show up only here.
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        term_print(w, "error: cannot write screenshot");
        return;
    }
    term_printf(w, 0, "✓ Saved %dx%d screenshot → %s", s->screen_w, s->screen_h, TERM_SCREENSHOT_PATH);
}

void term_cmd_ls(CompState* s, CompWindow* w, const char* arg) {
    char folder[512];
    if (arg && *arg) snprintf(folder, sizeof folder, "%s", arg);
    else if (!term_tool_folder(folder, sizeof folder)) {
        term_print(w, "ls: no home folder, so no tool folder", s->theme.danger);
        return;
    }
    VosDir* d = vos_opendir(folder);
    if (!d) {
        term_printf(w, s->theme.danger, "ls: %s: No such directory", folder);
        return;
    }
    std::string line;
    bool has_entry = false;
    for (;;) {
        VosDirent* e = vos_readdir(d);
        if (!e) break;
        // Skips hidden names, and with them "." and "..".
        if (e->d_name[0] == '.') continue;
        std::string entry = e->d_name;
        if (e->d_type == VOS_DT_DIR) entry += '/';
        // Counts bytes, separators included: with 70 in the line, a 9-byte name starts a new one.
        // has_entry keeps an overlong first name from printing a blank line ahead of it; a name
        // over 78 bytes gets a line of its own, uncut.
        if (has_entry && line.size() + entry.size() > 78) {
            term_print(w, line.c_str());
            line.clear();
        }
        line += entry;
        line += "  ";
        has_entry = true;
    }
    if (has_entry && !line.empty()) term_print(w, line.c_str());
    vos_closedir(d);
}

namespace {

// A readable regular file (a folder opens on this platform but reads nothing).
FILE* open_regular(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return fopen(path, "r");
}

// Removes one line feed at most; a piece of a long line, which has none, is left as it is.
void strip_newline(char* s) {
    size_t n = strlen(s);
    if (n > 0 && s[n - 1] == '\n') s[n - 1] = '\0';
}

}  // namespace

void term_cmd_cat(CompState* s, CompWindow* w, const char* arg) {
    FILE* f = open_regular(arg);
    char tool[512];
    // The path as typed wins; only if it does not open is the same name tried under the tool
    // folder. Without a home folder that second try is skipped.
    if (!f && term_tool_folder(tool, sizeof tool)) {
        char alt[1024];
        snprintf(alt, sizeof alt, "%s/%s", tool, arg);
        f = open_regular(alt);
    }
    if (!f) {
        term_printf(w, s->theme.danger, "cat: %s: No such file", arg);
        return;
    }
    char buf[256];
    int shown = 0;
    while (fgets(buf, sizeof buf, f)) {
        // Tested after another read has succeeded, so a file of exactly 40 lines ends without the
        // notice. A line over 255 bytes arrives in several pieces, each counted as a line.
        if (shown == 40) {
            term_print(w, "  ... (truncated at 40 lines)");
            break;
        }
        strip_newline(buf);
        term_print(w, buf);
        ++shown;
    }
    fclose(f);
}

// The line printed is only an echo for the user. The job passes arg to the compiler as one
// argument, with no shell in between, so spaces and quotes in it have no special meaning.
void term_cmd_compile(CompState* s, CompWindow* w, const char* arg) {
    term_printf(w, kLightBlue, "  $ morunc_high %s", arg);
    term_start_job(s, w, TermJob::Compile, arg);
}

void term_cmd_run(CompState* s, CompWindow* w, const char* arg) {
    term_printf(w, kLightBlue, "  $ vantelc run %s", arg);
    // An argument containing the source extension is compiled into a private file first and that
    // result is run; anything else goes straight to the VM.
    term_start_job(s, w, strstr(arg, ".모룬") ? TermJob::RunSource : TermJob::Run, arg);
}

// Unlike compile, a failure does not print the compiler's messages but names the file that holds
// them.
void term_cmd_auto_compile(CompState* s, CompWindow* w, const char* line) {
    term_printf(w, 0, "✓ Compiling %s...", line);
    term_start_job(s, w, TermJob::AutoCompile, line);
}

// Starts the same program as a plain run, but ends without a closing line about how the VM halted.
void term_cmd_auto_run(CompState* s, CompWindow* w, const char* line) {
    term_printf(w, 0, "✓ Running %s...", line);
    term_start_job(s, w, TermJob::AutoRun, line);
}

// Goes through /bin/sh -c, so pipes and quotes work here. The job still needs the tool folder to
// open, though it starts no tool from it.
void term_cmd_host(CompState* s, CompWindow* w, const char* cmd) { term_start_job(s, w, TermJob::Host, cmd); }
