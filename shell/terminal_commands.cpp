// The Terminal's command interpreter and its printing commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "shell/terminal.h"

namespace {

// Interprets one Terminal input line and prints the answer into the same window's output.
// term_run_command copies the line, refuses it while a program is running, then walks a chain of
// exact and prefix tests to a handler. Most handlers here print fixed text or values from the
// desktop state through term_print and term_printf; commands with wider effects go to the
// term_cmd_ functions. Some commands read the output they also print into. Two facts matter to
// them: the last line is the echo of the command itself, and a full output shifts its rows with
// every line printed.
constexpr uint32_t kGreen = 0x50C878;
constexpr uint32_t kViolet = 0xBB99FF;
constexpr uint32_t kLightBlue = 0x80BBFF;
constexpr uint32_t kBlue = 0x5599FF;
constexpr uint32_t kGrey = 0x707088;
constexpr uint32_t kRed = 0xFF6666;

// Compares the whole line, so "ls" followed by a space does not match and falls to the prefix
// test.
bool is(const char* line, const char* word) { return strcmp(line, word) == 0; }
// Callers include the trailing space in the prefix, which keeps "lsof" from being taken for "ls"
// with an argument.
bool starts(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }
int count(const CompWindow* w) { return w->term.line_count; }

// n must match the length of the array, since nothing else marks its end. Colour 0 leaves the
// choice to the view.
void print_all(CompWindow* w, const char* const* lines, size_t n, uint32_t color = 0) {
    for (size_t i = 0; i < n; ++i) term_print(w, lines[i], color);
}

void cmd_help(CompWindow* w) {
    static const char* const kLines[] = {
        "  ── Shell Commands ──",
        "  help clear ls pwd cd whoami date uname",
        "  uptime hostname arch free version top",
        "  echo cat touch mkdir rm history env",
        "  sort uniq rev find head tail dark",
        "  ── Tools ──",
        "  calc neofetch banner matrix color trit cube",
        "  compile <file> | run <file> | 모룬씨",
        "  ── Shortcuts ──",
        "  Ctrl+C  Cancel  |  Ctrl+L  Clear",
        "  Ctrl+U  Clear line  |  Ctrl+W  Delete word",
        "  Tab     Autocomplete  |  Up/Down  History",
    };
    for (const char* l : kLines) {
        uint32_t c = 0;
        // The heading rule is tested first, then the key names that mark shortcut rows; other rows
        // keep 0.
        if (strstr(l, "──")) c = kGreen;
        else if (strstr(l, "Ctrl") || strstr(l, "Tab")) c = kViolet;
        term_print(w, l, c);
    }
}

void cmd_cowsay(CompWindow* w, const char* text) {
    // Covers both plain "cowsay" (null) and "cowsay " with nothing after the space (empty).
    if (!text || !*text) text = "Moo!";
    // The bar is as long as the text in bytes plus the two spaces inside the brackets: "Moo!"
    // gives 6. The limit of 30 is the length of the bar strings below; the text itself is not cut
    // to it.
    int n = static_cast<int>(std::min<size_t>(strlen(text) + 2, 30));
    static const char kUnder[] = "______________________________";
    static const char kDash[] = "------------------------------";
    term_printf(w, 0, "  _%.*s_", n, kUnder);
    term_printf(w, 0, " < %s >", text);
    term_printf(w, 0, "  -%.*s-", n, kDash);
    static const char* const kCow[] = {
        "        \\   ^__^",         "         \\  (oo)\\_______", "            (__)\\       )\\/\\",
        "                ||----w |", "                ||     ||",
    };
    print_all(w, kCow, 5);
}

// A fixed listing in which only the user name varies; no folder is read.
void cmd_ll(CompWindow* w) {
    term_printf(w, 0, "drwxr-xr-x  5 %s  staff  160  apps/", shell_user);
    term_printf(w, 0, "drwxr-xr-x  3 %s  staff   96  vantelc/", shell_user);
    term_printf(w, 0, "drwxr-xr-x  8 %s  staff  256  docs/", shell_user);
    term_printf(w, 0, "-rw-r--r--  1 %s  staff  12K  ISA729_FINAL.md", shell_user);
    term_printf(w, 0, "-rwxr-xr-x  1 %s  staff  438K vantelc_win", shell_user);
}

void cmd_date(CompWindow* w) {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    term_printf(w, 0, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
}

// Indexed by app_type, so the order of the names has to follow the APP_ constants. A value outside
// 0 to 7 gives "?".
const char* type_name(int32_t t) {
    static const char* const kNames[] = {"finder", "term", "browser", "editor", "msg", "wallet", "settings", "about"};
    return t >= 0 && t < 8 ? kNames[t] : "?";
}

void cmd_ps(CompState* s, CompWindow* w) {
    // The column widths match the format below: 3 for the id, 8 for the type and 18 for the title.
    term_print(w, "  PID  TYPE     NAME              STATE", kGreen);
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& o = s->windows[i];
        // Closed windows can still have a record in the list, so they are passed over here.
        if (o.closed) continue;
        term_printf(w, o.visible ? 0xC0C0D0 : 0x808090, "  %3d  %-8s %-18s %s", o.id, type_name(o.app_type), o.title,
                    o.visible ? "running" : "hidden");
    }
}

// 32-bit arithmetic that wraps; a zero divisor and the one quotient that does
// not fit (the smallest value over -1) give 0 and the wrapped value.
int32_t calc_apply(int32_t a, char op, int32_t b) {
    // Unsigned arithmetic wraps by definition, while signed overflow is undefined: 2147483647 + 1
    // comes out as -2147483648.
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
        case '+': return static_cast<int32_t>(ua + ub);
        case '-': return static_cast<int32_t>(ua - ub);
        case '*': return static_cast<int32_t>(ua * ub);
        case '/':
            if (b == 0) return 0;
            // Negating in unsigned form replaces a division that overflows for the smallest value.
            // 5 gives -5, and -2147483648 gives itself.
            if (b == -1) return static_cast<int32_t>(0u - ua);
            return a / b;
        // Any other operator character ends here and prints as 0.
        default: return 0;
    }
}

void cmd_calc(CompWindow* w, const char* arg) {
    long long a = 0, b = 0;
    char op = 0;
    // The spaces in the format match any amount of blank, including none, so "7*6" and "7 * 6"
    // both give 42. All three parts must be read, otherwise the usage line is shown.
    if (sscanf(arg, "%lld %c %lld", &a, &op, &b) < 3) {
        term_print(w, "  Usage: calc <a> <op> <b>");
        return;
    }
    // Operands are read as 64-bit values and reduced to their low 32 bits before the operation:
    // 4294967297 counts as 1.
    term_printf(
        w, 0, "  = %d",
        calc_apply(static_cast<int32_t>(static_cast<uint32_t>(a)), op, static_cast<int32_t>(static_cast<uint32_t>(b))));
}

void cmd_history(CompWindow* w) {
    const TerminalState& t = w->term;
    // Entries are stored from index 0 and shown from 1.
    for (int i = 0; i < t.history_count; ++i) term_printf(w, 0, "  %d  %s", i + 1, t.history[i]);
}

void cmd_matrix(CompWindow* w) {
    static const char kTrits[] = "TOAU";
    for (int l = 0; l < 3; ++l) {
        // 40 characters and the terminator.
        char line[41];
        // The remainder picks index 0 to 3, so the terminator of kTrits is never chosen.
        for (int i = 0; i < 40; ++i) line[i] = kTrits[rand() % 4];
        line[40] = '\0';
        term_print(w, line);
    }
}

void cmd_neofetch(CompWindow* w) {
    const char* dot = strchr(shell_host, '.');
    // Only the part before the first dot is shown: "box.local" prints as "box". The cast is needed
    // because a printf precision must be an int.
    const int host_len = dot ? static_cast<int>(dot - shell_host) : static_cast<int>(strlen(shell_host));
    term_printf(w, 0, "  ┌──────┐  %s@%.*s", shell_user, host_len, shell_host);
    static const char* const kRest[] = {
        "  │ VOS  │  OS: VantelOS v1.0", "  │ ◆◆◆  │  VM: ISA729 4BT",        "  └──────┘  Cubes: 27-trit",
        "             Shell: vantel-sh", "             Resolution: 1280x800", "             Compositor: vantel-comp",
    };
    print_all(w, kRest, 6);
}

void cmd_man(CompState* s, CompWindow* w, const char* arg) {
    struct Entry {
        const char *name, *desc, *usage;
    };
    static const Entry kMan[] = {
        {"ls", "List directory contents", "ls"},
        {"cat", "Display file contents", "cat <filename>"},
        {"echo", "Print text to terminal", "echo <text>"},
        {"calc", "Simple calculator", "calc <a> <op> <b>  (op: + - * /)"},
        {"compile", "Compile 모룬씨 source", "compile <file.모룬>"},
        {"run", "Run KELU program", "run <file.kelu>"},
        {"tile", "Arrange windows in grid", "tile"},
        {"screenshot", "Save framebuffer to PPM", "screenshot [path]"},
        {"neofetch", "System info with ASCII art", "neofetch"},
        {"top", "Process/VM status", "top"},
    };
    for (const Entry& e : kMan) {
        // The topic must match a name in full; the first hit prints two lines and returns.
        if (is(arg, e.name)) {
            term_printf(w, kGreen, "  %s — %s", e.name, e.desc);
            term_printf(w, 0, "  Usage: %s", e.usage);
            return;
        }
    }
    term_printf(w, s->theme.warning, "  No manual entry for '%s'", arg);
}

void cmd_windows(CompState* s, CompWindow* w) {
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& o = s->windows[i];
        if (o.closed) continue;
        // Positions and sizes are floats, shown with the fraction dropped.
        term_printf(w, 0, "  [%d] %s (%s) %dx%d @ (%d,%d)", o.id, o.title, o.visible ? "visible" : "hidden",
                    static_cast<int>(o.w), static_cast<int>(o.h), static_cast<int>(o.x), static_cast<int>(o.y));
    }
    term_printf(w, 0, "  Total: %d windows", comp_open_window_count(s));
}

// The output as it stands: printing into a full output moves its lines.
struct Snapshot {
    // Room for a full output, 64 rows of 256 bytes, or 16 KiB on the stack while a command uses
    // it.
    char lines[TERM_MAX_LINES][256];
    int n;
    // The clamp keeps the copy within the array and its size from going negative. n is set before
    // the constructor body uses it.
    explicit Snapshot(const CompWindow* w) : n(std::clamp(count(w), 0, TERM_MAX_LINES)) {
        memcpy(lines, w->term.lines, sizeof lines[0] * static_cast<size_t>(n));
    }
};

void cmd_grep(CompState* s, CompWindow* w, const char* pattern) {
    // Searching the live rows would go wrong: each hit printed would be searched in turn, and in a
    // full output it would shift the rows under the loop.
    const Snapshot out(w);
    bool any = false;
    for (int i = 0; i < out.n; ++i) {
        if (strstr(out.lines[i], pattern)) {
            // The number is the row's position in the snapshot, counted from 1, not its place
            // after the hits are printed.
            term_printf(w, kLightBlue, "  %d: %s", i + 1, out.lines[i]);
            any = true;
        }
    }
    if (!any) term_printf(w, s->theme.warning, "  (no matches for '%s')", pattern);
}

void cmd_which(CompWindow* w, const char* arg) {
    // The answer comes from this list alone; the disk is not searched.
    static const char* const kKnown[] = {"vantelc", "morunc_high", "ls", "cat", "ps", "grep", "compile", "run"};
    for (const char* k : kKnown) {
        if (is(arg, k)) {
            term_printf(w, kLightBlue, "/VantelOS/bin/%s", k);
            return;
        }
    }
    term_printf(w, kRed, "  %s not found", arg);
}

// HOME and USER come from the running shell; the other entries are fixed text.
void cmd_export(CompWindow* w) {
    term_print(w, "  SHELL=/bin/vantelsh", kLightBlue);
    term_printf(w, kLightBlue, "  HOME=%s", shell_home);
    term_printf(w, kLightBlue, "  USER=%s", shell_user);
    static const char* const kRest[] = {
        "  PATH=/VantelOS/bin:/usr/local/bin",
        "  VANTEL_VM=ISA729",
        "  VANTEL_VERSION=10.3",
        "  TRIT_WIDTH=27",
        "  DARK_MODE=1",
        "  LANG=ko_KR.UTF-8",
        "  TERM=vantel-256color",
    };
    print_all(w, kRest, 7, kLightBlue);
}

// A list separate from that of export, in which only USER is a live value. It prints eight lines,
// and the self-test requires more than seven, echo included.
void cmd_env(CompWindow* w) {
    term_print(w, "  SHELL=/bin/vantel-sh", kLightBlue);
    term_print(w, "  HOME=/VantelOS/Desktop", kLightBlue);
    term_printf(w, kLightBlue, "  USER=%s", shell_user);
    static const char* const kRest[] = {
        "  PATH=/VantelOS/bin:/usr/bin", "  LANG=ko_KR.UTF-8", "  VANTELOS_VERSION=1.0.0",
        "  ISA729_OPCODES=489",          "  TRIT_WIDTH=27",
    };
    print_all(w, kRest, 5, kLightBlue);
}

// "head"/"tail" count: a positive integer argument, else 5.
int line_arg(const char* line, size_t word_len) {
    // A bare word, or one with nothing after it, has no count to read.
    if (strlen(line) <= word_len) return 5;
    // Skips the word and its space: for "head 12" reading starts at index 5 and gives 12. "head
    // 0", "head -3" and "head x" all end up with 5.
    int n = term_atoi(line + word_len + 1);
    return n > 0 ? n : 5;
}

void cmd_head(CompWindow* w, const char* line) {
    // Taken before the heading is printed, which could push the first row out of a full output.
    const Snapshot out(w);
    // The rows are counted from the oldest line still held, and never beyond what the snapshot
    // has.
    const int n = std::min(line_arg(line, 4), out.n);
    term_printf(w, kGrey, "  (first %d lines of terminal output)", n);
    for (int i = 0; i < n; ++i) term_printf(w, 0, "  %d: %s", i + 1, out.lines[i]);
}

void cmd_tail(CompWindow* w, const char* line) {
    const Snapshot out(w);
    // The last row is the echo of the tail command itself, so the range ends before it.
    const int m = out.n - 1;
    // An empty output makes m -1; the lower bound of 0 keeps the heading sensible and the loop
    // below then does nothing.
    const int n = std::max(0, std::min(line_arg(line, 4), m));
    // With 12 rows and the default count, m is 11 and start is 6, so rows 6 to 10 are printed as 7
    // to 11.
    const int start = std::max(m - n, 0);
    term_printf(w, kGrey, "  (last %d lines of terminal output)", n);
    for (int i = start; i < m; ++i) term_printf(w, 0, "  %d: %s", i + 1, out.lines[i]);
}

// Searches a fixed index, not the disk. The match is a case-sensitive substring of the whole path,
// so folder names count too: ".c" finds the .c file and the three .cpp files. An empty argument
// matches every entry.
void cmd_find(CompState* s, CompWindow* w, const char* arg) {
    static const char* const kIndex[] = {
        "/VantelOS/vantelc/toolchain/main.cpp",
        "/VantelOS/vantelc/morunc_high.c",
        "/VantelOS/vantelc/shell/compositor.cpp",
        "/VantelOS/vantelc/shell/comp_state.h",
        "/VantelOS/vantelc/shell/ui_controls.cpp",
        "/VantelOS/vantelc/shell/ui.h",
        "/VantelOS/apps/VantelOS.모룬",
        "/VantelOS/apps/이모지.모룬",
        "/VantelOS/libs/문자열.모룬",
        "/VantelOS/libs/네트워크.모룬",
        "/VantelOS/docs/ISA729.md",
        "/VantelOS/docs/KELU.md",
    };
    bool any = false;
    for (const char* p : kIndex) {
        if (strstr(p, arg)) {
            any = true;
            term_print(w, p, kBlue);
        }
    }
    if (!any) term_printf(w, s->theme.warning, "  No files matching '%s'", arg);
}

// The up to 20 lines right before the echo line: [first, m).
int recent_first(const CompWindow* w, int* m) {
    *m = count(w) - 1;
    // With 50 lines m is 49 and the range starts at 29. An empty output gives m -1 and first 0, so
    // callers must allow for m below first.
    return std::max(*m - 20, 0);
}

void cmd_sort(CompWindow* w) {
    int m;
    const int first = recent_first(w, &m);
    // Nothing stands before the echo line, so not even the heading is printed.
    if (m <= 0) return;
    // recent_first never spans more than 20 rows, which is what sizes both arrays. The rows are
    // copied because printing the results can shift the originals.
    char copy[20][256];
    const int k = m - first;
    for (int i = 0; i < k; ++i) memcpy(copy[i], w->term.lines[first + i], 256);
    // Indices are sorted in place of the 256-byte rows, since arrays cannot be assigned.
    int order[20];
    for (int i = 0; i < k; ++i) order[i] = i;
    // Plain byte order, so capitals come before small letters. For banana, apple, cherry the order
    // becomes 1, 0, 2. Lines that compare equal are identical, so their relative order does not
    // show.
    std::sort(order, order + k, [&](int a, int b) { return strcmp(copy[a], copy[b]) < 0; });
    term_printf(w, kGrey, "  (sorted %d lines)", k);
    // Printed with colour 0, so a sorted line takes its colour from its text and not from the
    // original row.
    for (int i = 0; i < k; ++i) term_print(w, copy[order[i]]);
}

void cmd_uniq(CompWindow* w) {
    int m;
    const int first = recent_first(w, &m);
    // On an empty output m is -1, and the bound turns that into zero rows.
    const int k = std::max(0, m - first);
    term_printf(w, kGrey, "  (unique lines from last %d)", k);
    char copy[20][256];
    for (int i = 0; i < k; ++i) memcpy(copy[i], w->term.lines[first + i], 256);
    int dups = 0;
    for (int i = 0; i < k; ++i) {
        // Only neighbours are compared, as in the Unix tool: a, a, b, a prints a, b, a and counts
        // one duplicate. The comparison is with the previous row even when that row was dropped,
        // so a longer run still prints once.
        if (i > 0 && strcmp(copy[i], copy[i - 1]) == 0) {
            ++dups;
        } else {
            term_print(w, copy[i]);
        }
    }
    if (dups > 0) term_printf(w, 0, "  (%d duplicates removed)", dups);
}

void cmd_rev(CompWindow* w, const char* line) {
    // Four bytes are "rev" and its space; without anything after them a sample word is used.
    const char* text = strlen(line) > 4 ? line + 4 : "VantelOS";
    char out[256];
    // At most 254 bytes are taken, so the terminator always fits in out.
    size_t n = strnlen(text, 254);
    for (size_t i = 0; i < n; ++i) out[i] = text[n - 1 - i];
    out[n] = '\0';
    term_print(w, out);
}

void cmd_uptime(CompState* s, CompWindow* w) {
    const int f = s->frame;
    // Counts 30 frames as one second, so this is time by frames drawn and not by the clock:
    // 111,600 frames are 3,720 seconds, shown as 1h 2m 0s.
    const int sec = f / 30;
    term_printf(w, 0, "  up %dh %dm %ds (%d frames)", sec / 3600, (sec / 60) % 60, sec % 60, f);
}

}  // namespace

// The first matching test wins. True comes back only for exit and quit; other lines, including
// refused and unknown ones, return false.
bool term_run_command(CompState* s, CompWindow* w) {
    TerminalState& t = w->term;
    // Work on a copy: commands print into the same record, and the input
    // stays readable for the whole command.
    char line[256];
    // snprintf cuts to 255 bytes and always terminates the copy.
    snprintf(line, sizeof line, "%s", t.input);
    const Theme& th = s->theme;

    // One program at a time: its output would run into any other command's.
    if (term_command_running(w)) {
        term_print(w, "  busy: a command is still running (Ctrl+C ends it)", th.warning);
        return false;
    }
    // Order matters at the end of the chain: the tests for ".모룬" and ".kelu" look anywhere in the
    // line, so they stand after the named commands. "compile a.모룬" is thus taken by compile, and a
    // line that merely mentions such a file starts it automatically.
    if (is(line, "help")) cmd_help(w);
    else if (is(line, "info")) {
        static const char* const k[] = {"VantelOS v1.0", "ISA729 | 27-Trit Cube", "4-Phase Balanced Ternary VM",
                                        "Radial Cell Core: TI/OM/TA"};
        print_all(w, k, 4);
    } else if (is(line, "pwd")) term_printf(w, 0, "%s/VantelOS", shell_home);
    else if (starts(line, "echo ")) term_print(w, line + 5);
    else if (is(line, "theme")) term_cmd_theme(s, w, nullptr);
    else if (starts(line, "theme ")) term_cmd_theme(s, w, line + 6);
    else if (is(line, "cowsay")) cmd_cowsay(w, nullptr);
    else if (starts(line, "cowsay ")) cmd_cowsay(w, line + 7);
    else if (is(line, "alias")) {
        static const char* const k[] = {"  ll='ls -la'", "  c='clear'", "  h='history'", "  run='vantelc run'",
                                        "  build='morunc_high'"};
        print_all(w, k, 5);
    } else if (is(line, "ll")) cmd_ll(w);
    else if (is(line, "exit") || is(line, "quit")) {
        term_cmd_exit(s, w);
        // Returns at once, so neither w nor t is used after term_cmd_exit.
        return true;
    } else if (starts(line, "cd ") || is(line, "cd")) {
        // Up to three bytes means "cd" with no target, which shows the home path. Otherwise the
        // target is only printed back; no current folder is kept here.
        if (strlen(line) <= 3) term_printf(w, 0, "  %s/VantelOS", shell_home);
        else term_printf(w, 0, "  → %s", line + 3);
    } else if (is(line, "ls")) term_cmd_ls(s, w, nullptr);
    else if (starts(line, "ls ")) term_cmd_ls(s, w, line + 3);
    else if (is(line, "date")) cmd_date(w);
    else if (is(line, "whoami")) term_print(w, shell_user);
    else if (is(line, "uname")) term_print(w, "VantelOS 1.0 ISA729 aarch64 4BT-VM");
    else if (is(line, "ps")) cmd_ps(s, w);
    else if (starts(line, "kill ")) term_cmd_kill(s, w, line + 5);
    else if (starts(line, "cat ")) term_cmd_cat(s, w, line + 4);
    else if (is(line, "top")) {
        term_printf(w, 0, "Compositor: %d fps, %d windows, frame %d", 30, s->window_count, s->frame);
        // Multiplied as unsigned so that a large frame count wraps instead of overflowing. Frame
        // 100 shows as 1200k.
        term_printf(w, 0, "VM: running, cube_ops: ~%dk", static_cast<int32_t>(static_cast<uint32_t>(s->frame) * 12u));
    } else if (is(line, "hostname")) term_print(w, shell_host);
    else if (is(line, "arch")) term_print(w, "4BT-ISA729 (27-trit cube)");
    else if (is(line, "free")) {
        term_print(w, "Mem: 19683t total, 8192t used, 11491t free");
        term_print(w, "Cubes: 729 allocated, 512 active");
    } else if (is(line, "version")) {
        term_print(w, "VantelOS v1.0.0 (ISA729/4BT-VM)");
        term_print(w, "vantelc v10.3.0 | morunc_high v2.0");
    } else if (starts(line, "compile ")) term_cmd_compile(s, w, line + 8);
    else if (starts(line, "run ")) term_cmd_run(s, w, line + 4);
    else if (is(line, "모룬씨") || is(line, "morun")) {
        static const char* const k[] = {"모룬씨 v10.3 — 한국어 프로그래밍 언어", "Usage: compile <file>.모룬",
                                        "       run <file>.kelu", "Keywords: 변수 함수 만약 동안 반환 출력값"};
        print_all(w, k, 4);
    } else if (starts(line, "touch ")) term_printf(w, th.success, "✓ created %s", line + 6);
    else if (starts(line, "mkdir ")) term_printf(w, th.success, "✓ directory %s/ created", line + 6);
    else if (starts(line, "rm ")) term_printf(w, th.warning, "✓ removed %s", line + 3);
    else if (starts(line, "calc ")) cmd_calc(w, line + 5);
    else if (is(line, "history")) cmd_history(w);
    else if (is(line, "trit")) {
        static const char* const k[] = {"  4-Phase Balanced Ternary:", "  T(+1) = Data    [True/On]",
                                        "  O(0)  = Command [Unknown/Maybe]", "  A(-1) = Chain   [False/Off]",
                                        "  U     = Delimiter"};
        print_all(w, k, 5);
    } else if (is(line, "cube")) {
        static const char* const k[] = {"  Cube = 27 trits = 3^3", "  Range: -3,280,500 ~ +3,280,500",
                                        "  opcode = sector*81 + group*9 + cmd"};
        print_all(w, k, 3);
    } else if (is(line, "color") || is(line, "colors")) {
        static const char* const k[] = {"  ███ Red    ███ Green  ███ Blue", "  ███ Cyan   ███ Magenta ███ Yellow",
                                        "  ███ White  ███ Gray   ███ Orange"};
        print_all(w, k, 3);
    } else if (is(line, "banner")) {
        static const char* const k[] = {" ╔═══════════════════════════╗", " ║   ◆ VantelOS v1.0 ◆      ║",
                                        " ║   4상균형3진 운영체제      ║", " ║   ISA729 · 27-Trit Cube   ║",
                                        " ╚═══════════════════════════╝"};
        print_all(w, k, 5);
    } else if (is(line, "matrix")) cmd_matrix(w);
    else if (is(line, "neofetch")) cmd_neofetch(w);
    else if (starts(line, "open ")) term_cmd_open(s, w, line + 5);
    else if (is(line, "env")) cmd_env(w);
    else if (is(line, "df")) {
        static const char* const k[] = {"  Filesystem      Size  Used  Avail  Mount",
                                        "  /dev/trit0      27T   3.2T  23.8T  /",
                                        "  /dev/cell0      81T   0.1T  80.9T  /cells"};
        print_all(w, k, 3);
    } else if (starts(line, "man ")) cmd_man(s, w, line + 4);
    else if (is(line, "tile")) term_cmd_tile(s, w);
    else if (is(line, "windows") || is(line, "wm")) cmd_windows(s, w);
    else if (is(line, "screenshot") || is(line, "ss")) term_cmd_screenshot(s, w);
    else if (is(line, "widgets")) {
        static const char* const k[] = {"  UI Widget System (14 widgets):", "  button label toggle input progress card",
                                        "  list_item tab_bar badge slider dropdown", "  checkbox tooltip separator"};
        print_all(w, k, 4);
    } else if (starts(line, "grep ")) cmd_grep(s, w, line + 5);
    else if (is(line, "wc")) term_printf(w, 0, "  %d lines in terminal output", t.line_count);
    else if (starts(line, "which ")) cmd_which(w, line + 6);
    else if (is(line, "lsof")) {
        int vis = 0;
        // Visible windows are counted from the records here, while the open total comes from
        // comp_open_window_count.
        for (int i = 0; i < s->window_count; ++i) vis += s->windows[i].visible ? 1 : 0;
        term_printf(w, 0, "  %d open windows (%d visible)", comp_open_window_count(s), vis);
    } else if (is(line, "export")) cmd_export(w);
    else if (starts(line, "head ") || is(line, "head")) cmd_head(w, line);
    else if (starts(line, "tail ") || is(line, "tail")) cmd_tail(w, line);
    else if (starts(line, "find ")) cmd_find(s, w, line + 5);
    else if (is(line, "sort")) cmd_sort(w);
    else if (is(line, "uniq")) cmd_uniq(w);
    else if (starts(line, "rev ") || is(line, "rev")) cmd_rev(w, line);
    else if (is(line, "dark") || is(line, "dark mode")) term_cmd_dark(s, w);
    else if (is(line, "uptime")) cmd_uptime(s, w);
    else if (starts(line, "!")) {
        // Blanks after the mark are skipped, so "!  ls" runs "ls".
        const char* c = line + 1;
        while (*c == ' ') ++c;
        // A "!" with nothing behind it prints nothing and starts nothing.
        if (*c) term_cmd_host(s, w, c);
    } else if (starts(line, "pipe ")) term_cmd_host(s, w, line + 5);
    else if (strstr(line, ".모룬")) term_cmd_auto_compile(s, w, line);
    else if (strstr(line, ".kelu")) term_cmd_auto_run(s, w, line);
    else term_printf(w, 0, "command not found: %s", line);
    return false;
}
