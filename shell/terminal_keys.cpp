// Line editing, history and completion of a focused Terminal.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/terminal.h"

namespace {

// Command words offered by Tab, searched front to back ("env" and "uptime"
// appear twice, so both are listed twice when they match).
constexpr const char* kWords[] = {
    "help",    "clear",    "info",  "ls",       "pwd",     "echo",    "date",    "whoami",     "uname", "uptime",
    "cat",     "neofetch", "top",   "hostname", "arch",    "free",    "version", "compile",    "run",   "banner",
    "matrix",  "color",    "trit",  "cube",     "tile",    "windows", "wm",      "screenshot", "ss",    "theme",
    "widgets", "touch",    "mkdir", "rm",       "history", "calc",    "env",     "df",         "man",   "open",
    "ps",      "kill",     "grep",  "wc",       "which",   "lsof",    "exit",    "alias",      "ll",    "env",
    "export",  "head",     "tail",  "find",     "dark",    "uptime",  "cowsay",  "sort",       "uniq",  "rev",
};
// This count must change with the word list, or the build stops. It is larger than kMaxMatches,
// which is why complete() checks the bound before it stores a match.
static_assert(sizeof kWords / sizeof kWords[0] == 60);
constexpr int kMaxMatches = 50;

// Cuts the text at 255 bytes and sets input_len with it, since the other editing code finds the
// end of the line by input_len and not by the terminator.
void set_input(TerminalState& t, const char* text) {
    size_t n = strnlen(text, 255);
    memcpy(t.input, text, n);
    t.input[n] = '\0';
    t.input_len = static_cast<int32_t>(n);
}

void clear_input(TerminalState& t) {
    t.input[0] = '\0';
    t.input_len = 0;
}

// Matches the whole input line, not its last word, so "cat he" finds nothing. One match replaces
// the line. Several are printed as a list, and the line then grows to the prefix they share: "up"
// finds "uptime" twice, prints both and becomes "uptime".
void complete(CompWindow* w) {
    TerminalState& t = w->term;
    if (t.input_len <= 0) return;
    const size_t len = static_cast<size_t>(t.input_len);
    const char* matches[kMaxMatches];
    int n = 0;
    for (const char* word : kWords) {
        if (n == kMaxMatches) break;
        if (strlen(word) >= len && memcmp(word, t.input, len) == 0) matches[n++] = word;
    }
    if (n == 0) return;
    if (n == 1) {
        set_input(t, matches[0]);
        return;
    }
    char line[256] = "  ";
    size_t used = 2;
    for (int i = 0; i < n; ++i) {
        const size_t wl = strlen(matches[i]);
        // The test keeps two bytes for the gap that follows. A word that does not fit is skipped,
        // and the gap test below still leaves a byte for the terminator.
        if (used + wl + 2 <= 254) {
            memcpy(line + used, matches[i], wl);
            used += wl;
        }
        if (i < n - 1 && used + 2 < sizeof line) {
            memcpy(line + used, "  ", 2);
            used += 2;
        }
        line[used] = '\0';
    }
    term_print(w, line, 0x80BBFF);
    // Start with the whole first word and shorten it against each other match; what is left is the
    // prefix they all share.
    size_t common = strlen(matches[0]);
    for (int i = 1; i < n; ++i) {
        size_t k = 0;
        while (k < common && matches[i][k] == matches[0][k]) ++k;
        common = k;
    }
    if (common > len) {
        // common cannot exceed the first match's length, and the longest listed word has 10
        // letters. Words in kWords must stay below 64 bytes for this buffer to hold them.
        char prefix[64];
        memcpy(prefix, matches[0], common);
        prefix[common] = '\0';
        set_input(t, prefix);
    }
}

// Drops trailing spaces first, then the word before them, and keeps the space ahead of that word:
// "cat foo  " becomes "cat ".
void delete_word(TerminalState& t) {
    while (t.input_len > 0 && t.input[t.input_len - 1] == ' ') --t.input_len;
    while (t.input_len > 0 && t.input[t.input_len - 1] != ' ') --t.input_len;
    t.input[t.input_len] = '\0';
}

// history_pos counts back from the newest entry: -1 is the line being typed, 0 the newest. With
// three entries, position 0 reads index 2 and position 2 reads index 0, where Up stops. The
// unfinished line is not saved.
void history_up(TerminalState& t) {
    if (t.history_pos < t.history_count - 1) {
        ++t.history_pos;
        set_input(t, t.history[t.history_count - 1 - t.history_pos]);
    }
}

void history_down(TerminalState& t) {
    if (t.history_pos > 0) {
        --t.history_pos;
        set_input(t, t.history[t.history_count - 1 - t.history_pos]);
    } else if (t.history_pos == 0) {
        // Going down past the newest entry gives an empty line and leaves browsing.
        clear_input(t);
        t.history_pos = -1;
    }
}

void enter(CompState* s, CompWindow* w) {
    TerminalState& t = w->term;
    // Color 0 leaves the choice to term_line_color, which sees the leading "$". term_print cuts
    // the echoed line to 255 bytes.
    term_printf(w, 0, "$ %.297s", t.input);
    if (t.input_len > 0) {
        // A full history lets its oldest entry go, so Up always starts at the
        // command just entered.
        if (t.history_count >= TERM_MAX_HISTORY) {
            memmove(t.history[0], t.history[1], sizeof t.history[0] * (TERM_MAX_HISTORY - 1));
            t.history_count = TERM_MAX_HISTORY - 1;
        }
        const size_t n = strnlen(t.input, 255);
        memcpy(t.history[t.history_count], t.input, n);
        t.history[t.history_count][n] = '\0';
        ++t.history_count;
    }
    t.history_pos = -1;
    if (t.input_len == 0) return;
    // Only the exact word is handled here; "clear" with a space after it goes to term_run_command.
    // The command is already in the history by now.
    if (strcmp(t.input, "clear") == 0) {
        t.line_count = 0;
        w->scroll = 0;
        clear_input(t);
        return;
    }
    // A command that made a window ("open") may have moved this record.
    const int32_t self = w->id;
    // From this call on, t and w must not be used, so the window is looked up again by id. A true
    // result leaves the input line untouched; a window that is gone is skipped.
    if (term_run_command(s, w)) return;
    if (CompWindow* now = comp_window_by_id(s, self)) clear_input(now->term);
}

}  // namespace

// Skips leading white space, takes one sign and stops at the first non-digit, so "12abc" gives 12
// and text without digits gives 0. Values outside int are held at its limits.
int term_atoi(const char* text) {
    const char* c = text;
    while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
    bool neg = false;
    if (*c == '+' || *c == '-') neg = *c++ == '-';
    long long v = 0;
    while (*c >= '0' && *c <= '9') {
        v = v * 10 + (*c++ - '0');
        // Holding v here on each digit keeps long input from overflowing. The limit is one above
        // the largest int so that "-2147483648" still comes out exactly; a positive value is
        // lowered below.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    return static_cast<int>(v);
}

// Adds one record of at most 255 bytes; a newline in the text does not start another. Color 0
// means the color is chosen from the text when it is drawn.
void term_print(CompWindow* w, const char* text, uint32_t color) {
    TerminalState& t = w->term;
    if (t.line_count < 0) t.line_count = 0;
    if (t.line_count >= TERM_MAX_LINES) {
        // Full: the oldest line leaves.
        memmove(t.lines[0], t.lines[1], sizeof t.lines[0] * (TERM_MAX_LINES - 1));
        // Colors move together with the lines, or each line would take its neighbor's color.
        memmove(t.line_color, t.line_color + 1, sizeof t.line_color[0] * (TERM_MAX_LINES - 1));
        t.line_count = TERM_MAX_LINES - 1;
    }
    // New output brings a view scrolled back to the end, where it shows.
    w->scroll = 0;
    char* dst = t.lines[t.line_count];
    size_t n = strnlen(text, 255);
    memcpy(dst, text, n);
    dst[n] = '\0';
    t.line_color[t.line_count] = color;
    ++t.line_count;
}

void term_printf(CompWindow* w, uint32_t color, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    term_print(w, buf, color);
}

void term_handle_key(CompState* s, CompWindow* w, int32_t key) {
    TerminalState& t = w->term;
    // Bring a length outside the buffer back to 0 before the code below uses it as an index.
    if (t.input_len < 0 || t.input_len > TERM_INPUT_MAX) t.input_len = 0;
    // Printable ASCII is taken first, so a KEY_ code reaches the switch only if it lies outside 32
    // to 126. When the line is full, further characters are dropped.
    if (key >= 32 && key <= 126) {
        if (t.input_len < TERM_INPUT_MAX) {
            t.input[t.input_len++] = static_cast<char>(key);
            t.input[t.input_len] = '\0';
        }
        return;
    }
    switch (key) {
        case KEY_BACKSPACE:
        case KEY_DELETE:
            // Editing happens only at the end of the line, so both keys remove the last character.
            if (t.input_len > 0) t.input[--t.input_len] = '\0';
            break;
        case KEY_ENTER: enter(s, w); break;
        case KEY_TAB: complete(w); break;
        case KEY_UP: history_up(t); break;
        case KEY_DOWN: history_down(t); break;
        case KEY_CTRL_C:
            // A running command is interrupted and the typed text dropped. Otherwise the abandoned
            // line is echoed with "^C" and does not enter the history.
            if (term_command_running(w)) {
                term_interrupt_command(w);
                clear_input(t);
            } else if (t.input_len > 0) {
                term_printf(w, 0, "$ %s^C", t.input);
                clear_input(t);
            }
            break;
        case KEY_CTRL_L:
            // Unlike the "clear" command, this keeps the line being typed.
            t.line_count = 0;
            w->scroll = 0;
            memset(t.line_color, 0, sizeof t.line_color);
            break;
        case KEY_CTRL_U: clear_input(t); break;
        case KEY_CTRL_W: delete_word(t); break;
        default: break;
    }
}
