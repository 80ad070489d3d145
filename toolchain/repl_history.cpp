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

void hist_add(const char* line) {
    if (line == nullptr || line[0] == '\0') return;
    // Only the newest line is compared: a command repeated in a row is kept
    // once, the same command later on is kept again.
    if (hist_n > 0 && strcmp(repl_hist[hist_n - 1], line) == 0) return;
    if (hist_n == HIST_MAX) {
        memmove(repl_hist[0], repl_hist[1], sizeof repl_hist[0] * (HIST_MAX - 1));
        --hist_n;
    }
    strncpy(repl_hist[hist_n], line, HIST_LINE - 1);
    repl_hist[hist_n][HIST_LINE - 1] = '\0';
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
