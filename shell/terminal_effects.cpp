// Terminal commands that change the desktop, read files or run programs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/framebuffer.h"
#include "platform/shell_run/shell_run.h"
#include "shell/cmd_capture.h"
#include "shell/dirlist.h"
#include "shell/terminal.h"
#include "shell/theme_file.h"

namespace {

constexpr uint32_t kLightBlue = 0x80BBFF;
constexpr uint32_t kRed = 0xFF6666;

int count(const CompWindow *w) { return w->term.line_count; }

bool equals_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// One shell word: the text between single quotes, each quote inside written
// as '\'' so a file name can never end the quoting early.
std::string quoted(const char *text) {
    std::string q = "'";
    for (const char *c = text; *c; ++c) {
        if (*c == '\'') q += "'\\''";
        else q += *c;
    }
    q += '\'';
    return q;
}

// Every command runs in the tool folder with its standard input at end of
// file, so a command that reads input (cat, a prompt) cannot stall the
// desktop, which waits for it.
std::string in_tool_folder(const std::string &rest) {
    char tool[512];
    term_tool_folder(tool, sizeof tool);
    return "exec </dev/null; cd " + quoted(tool) + " && " + rest;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Prints the captured lines (|n| of them) while the output holds at most
// `limit` lines.
void print_captured(CompWindow *w, char lines[][256], const uint32_t *colors, int n,
                    int limit, int mode, uint32_t fail_color) {
    const int m = n < 0 ? -n : n;
    for (int i = 0; i < m && count(w) <= limit; ++i) {
        uint32_t c = 0;
        if (mode == 1) c = colors[i];
        else if (n < 0) c = fail_color;
        term_print(w, lines[i], c);
    }
}

}  // namespace

void term_tool_folder(char *out, size_t cap) { snprintf(out, cap, "%s/VantelOS/vantelc", shell_home); }

void term_cmd_theme(CompState *s, CompWindow *w, const char *arg) {
    Theme &t = s->theme;
    if (!arg) {
        term_printf(w, t.success, "  Current: %s  [preset %d]", t.name, t.preset);
        term_printf(w, 0, "  Accent: #%06X  Font: %dpx", t.accent, t.size);
        term_print(w, "  ── Available Presets ──", 0x50C878);
        for (int i = 0; i < THEME_PRESET_COUNT; ++i)
            term_printf(w, 0, "  %d: %s%s", i, theme_preset_name(i),
                        i == t.preset ? "  (active)" : "");
        if (count(w) <= 62) {
            term_print(w, "  Usage: theme <name>  |  theme accent FF6600");
            term_print(w, "         theme font <8-18>  |  theme save/load <path>");
        }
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
        const char *h = arg + 7;
        for (int i = 0; i < 6 && h[i]; ++i) rgb = (rgb << 4) + static_cast<uint32_t>(hex_value(h[i]));
        theme_set_accent(&t, rgb);
        Theme copy = t;
        theme_apply(s, &copy);
        term_printf(w, s->theme.success, "✓ Accent: #%06X", rgb);
    } else if (strncmp(arg, "font ", 5) == 0) {
        theme_set_font_size(&t, term_atoi(arg + 5));
        term_printf(w, t.success, "✓ Font size: %d", t.size);
    } else if (strncmp(arg, "save ", 5) == 0) {
        const char *path = arg + 5;
        if (theme_save(&t, path) == 0) term_printf(w, t.success, "✓ Theme saved → %s", path);
        else term_printf(w, t.danger, "error: cannot write %s", path);
    } else if (strncmp(arg, "load ", 5) == 0) {
        const char *path = arg + 5;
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

void term_cmd_dark(CompState *s, CompWindow *w) {
    s->dark_mode = s->dark_mode == 0 ? 1 : 0;
    s->general_toggles[0] = s->dark_mode;
    term_printf(w, s->theme.success, "✓ Dark mode %s", s->dark_mode ? "ON" : "OFF");
}

void term_cmd_open(CompState *s, CompWindow *w, const char *arg) {
    static const char *const kApps[] = {"finder",    "terminal", "browser",  "editor",
                                        "messenger", "wallet",   "settings", "about"};
    for (int type = 0; type < 8; ++type) {
        if (!equals_nocase(arg, kApps[type])) continue;
        comp_create_window(s, kApps[type], 150, 90, 560, 420, type);
        for (int d = 0; d < s->dock_count && d < COMP_DOCK_CAPACITY; ++d)
            if (s->dock[d].app_type == type) s->dock[d].running = 1;
        term_printf(w, s->theme.success, "✓ Opened %s", arg);
        return;
    }
    term_printf(w, s->theme.warning,
                "  Unknown app: %s (try: finder terminal browser editor messenger wallet settings)",
                arg);
}

void term_cmd_kill(CompState *s, CompWindow *w, const char *arg) {
    const int id = term_atoi(arg);
    for (int i = 0; i < s->window_count; ++i) {
        CompWindow &o = s->windows[i];
        if (o.id != id) continue;
        o.visible = 0;
        bool other = false;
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

void term_cmd_exit(CompState *s, CompWindow *w) {
    w->visible = 0;
    comp_dock_clear_running(s, APP_TERMINAL);
    comp_focus_topmost_visible(s);
}

void term_cmd_tile(CompState *s, CompWindow *w) {
    int n = 0;
    for (int i = 0; i < s->window_count; ++i) n += s->windows[i].visible ? 1 : 0;
    if (n == 0) return;
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = (n + cols - 1) / cols;
    const int cell_w = s->screen_w / cols;
    const int cell_h = (s->screen_h - 89) / rows;
    int k = 0;
    for (int i = 0; i < s->window_count; ++i) {
        CompWindow &o = s->windows[i];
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
void term_cmd_screenshot(CompState *s, CompWindow *w) {
    const long long sw = s->screen_w, sh = s->screen_h;
    FILE *f = nullptr;
    if (sw > 0 && sh > 0 && sw * sh <= FB_CAPACITY) {
        // A fixed name in a shared folder: never follow a link planted there.
        const int fd = open(TERM_SCREENSHOT_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 && !(f = fdopen(fd, "wb"))) close(fd);
    }
    if (!f) {
        term_print(w, "error: cannot write screenshot");
        return;
    }
    bool ok = fprintf(f, "P6\n%d %d\n255\n", s->screen_w, s->screen_h) > 0;
    unsigned char row[3 * 4096];
    for (long long y = 0; y < sh && ok; ++y) {
        for (long long x0 = 0; x0 < sw && ok; x0 += 4096) {
            const long long n = sw - x0 < 4096 ? sw - x0 : 4096;
            for (long long x = 0; x < n; ++x) {
                const uint32_t p = fb_rgb[y * sw + x0 + x];
                row[3 * x] = static_cast<unsigned char>(p >> 16);
                row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(p);
            }
            ok = fwrite(row, 3, static_cast<size_t>(n), f) == static_cast<size_t>(n);
        }
    }
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        term_print(w, "error: cannot write screenshot");
        return;
    }
    term_printf(w, 0, "✓ Saved %dx%d screenshot → %s", s->screen_w, s->screen_h,
                TERM_SCREENSHOT_PATH);
}

void term_cmd_ls(CompState *s, CompWindow *w, const char *arg) {
    char folder[512];
    if (arg && *arg) snprintf(folder, sizeof folder, "%s", arg);
    else term_tool_folder(folder, sizeof folder);
    VosDir *d = vos_opendir(folder);
    if (!d) {
        term_printf(w, s->theme.danger, "ls: %s: No such directory", folder);
        return;
    }
    std::string line;
    bool has_entry = false;
    while (count(w) < 62) {
        VosDirent *e = vos_readdir(d);
        if (!e) break;
        if (e->d_name[0] == '.') continue;
        std::string entry = e->d_name;
        if (e->d_type == VOS_DT_DIR) entry += '/';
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
FILE *open_regular(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return fopen(path, "r");
}

void strip_newline(char *s) {
    size_t n = strlen(s);
    if (n > 0 && s[n - 1] == '\n') s[n - 1] = '\0';
}

}  // namespace

void term_cmd_cat(CompState *s, CompWindow *w, const char *arg) {
    FILE *f = open_regular(arg);
    if (!f) {
        char alt[1024];
        char tool[512];
        term_tool_folder(tool, sizeof tool);
        snprintf(alt, sizeof alt, "%s/%s", tool, arg);
        f = open_regular(alt);
    }
    if (!f) {
        term_printf(w, s->theme.danger, "cat: %s: No such file", arg);
        return;
    }
    char buf[256];
    int shown = 0;
    while (count(w) <= 61 && fgets(buf, sizeof buf, f)) {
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

void term_cmd_compile(CompState *s, CompWindow *w, const char *arg) {
    term_printf(w, kLightBlue, "  $ morunc_high %s", arg);
    const std::string cmd = in_tool_folder("./morunc_high " + quoted(arg) +
                                           " > /tmp/_vos_compile.kelu 2>/tmp/_vos_compile_err.txt");
    if (shell_run(cmd.c_str()) == 0) {
        struct stat st;
        long long size = stat("/tmp/_vos_compile.kelu", &st) == 0 ? st.st_size : 0;
        term_printf(w, s->theme.success, "✓ %s → /tmp/_vos_compile.kelu (%lld bytes, %lld cubes)",
                    arg, size, size / 27);
        return;
    }
    if (FILE *f = fopen("/tmp/_vos_compile_err.txt", "r")) {
        char buf[256];
        while (count(w) <= 61 && fgets(buf, sizeof buf, f)) {
            strip_newline(buf);
            term_print(w, buf, s->theme.danger);
        }
        fclose(f);
    }
    term_print(w, "✗ compilation failed", s->theme.danger);
}

void term_cmd_run(CompState *s, CompWindow *w, const char *arg) {
    std::string rest;
    if (strstr(arg, ".모룬"))
        rest = "./morunc_high " + quoted(arg) +
               " > /tmp/_vos_run.kelu 2>/dev/null && ./vantelc run /tmp/_vos_run.kelu 2>/dev/null";
    else
        rest = "./vantelc run " + quoted(arg) + " 2>/dev/null";
    term_printf(w, kLightBlue, "  $ vantelc run %s", arg);
    static char lines[30][256];
    static uint32_t colors[30];
    const int n = run_cmd_capture(in_tool_folder(rest).c_str(), lines, colors, 30);
    print_captured(w, lines, colors, n, 61, 0, s->theme.danger);
    if (n >= 0) term_print(w, "✓ VM halted cleanly", s->theme.success);
    else term_print(w, "✗ VM exited with error", s->theme.danger);
}

void term_cmd_auto_compile(CompWindow *w, const char *line) {
    term_printf(w, 0, "✓ Compiling %s...", line);
    const std::string cmd = in_tool_folder("./morunc_high " + quoted(line) +
                                           " > /tmp/_vos_auto.kelu 2>/tmp/_vos_auto_err.txt");
    if (shell_run(cmd.c_str()) == 0) term_print(w, "  → /tmp/_vos_auto.kelu");
    else term_print(w, "  compile error (see /tmp/_vos_auto_err.txt)");
}

void term_cmd_auto_run(CompWindow *w, const char *line) {
    term_printf(w, 0, "✓ Running %s...", line);
    static char lines[60][256];
    static uint32_t colors[60];
    const int n = run_cmd_capture(in_tool_folder("./vantelc run " + quoted(line) + " 2>&1").c_str(),
                                  lines, colors, 60);
    print_captured(w, lines, colors, n, 63, 0, 0);
}

void term_cmd_host(CompWindow *w, const char *cmd) {
    static char lines[60][256];
    static uint32_t colors[60];
    const int n = run_cmd_capture(in_tool_folder(std::string(cmd) + " 2>&1").c_str(), lines,
                                  colors, 60);
    print_captured(w, lines, colors, n, 63, 1, 0);
}
