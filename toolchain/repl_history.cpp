// The REPL's line history: a fixed table of the last HIST_MAX lines.
#include <cstdio>
#include <cstring>

#include "core/large_data.h"
#include "toolchain/repl.h"

VANTEL_LARGE_ZERO char repl_hist[HIST_MAX][HIST_LINE];
int hist_n = 0;

namespace {
constexpr int kShown = 20;  // lines the history command lists
}

namespace {
// Bytes of line kept in the table: a line longer than the room is cut before
// the character that does not fit whole, so a Korean line never ends in half
// a character. Only UTF-8 continuation bytes are stepped over, at most three
// (one character), so bytes that are no UTF-8 are cut where they stand.
size_t kept_length(const char* line) {
    size_t n = strnlen(line, HIST_LINE);
    if (n < HIST_LINE) return n;
    n = HIST_LINE - 1;
    for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80; ++back) --n;
    if ((static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) n = HIST_LINE - 1;
    return n;
}
}  // namespace

void hist_add(const char* line) {
    if (line == nullptr || line[0] == '\0') return;
    const size_t n = kept_length(line);
    // Only the newest line is compared (as it is kept): a command repeated in
    // a row is kept once, the same command later on is kept again.
    if (hist_n > 0 && strlen(repl_hist[hist_n - 1]) == n && memcmp(repl_hist[hist_n - 1], line, n) == 0) return;
    if (hist_n == HIST_MAX) {
        memmove(repl_hist[0], repl_hist[1], sizeof repl_hist[0] * (HIST_MAX - 1));
        --hist_n;
    }
    memcpy(repl_hist[hist_n], line, n);
    repl_hist[hist_n][n] = '\0';
    ++hist_n;
}

void repl_history_show() {
    const int first = hist_n > kShown ? hist_n - kShown : 0;
    for (int i = first; i < hist_n; ++i) printf("  %s%3d%s %s\n", C_DIM, i + 1, C_RESET, repl_hist[i]);
}

void hist_clear() {
    hist_n = 0;
    memset(repl_hist, 0, sizeof repl_hist);
}
