#include "vm/engine/file_table.h"

#include <stdio_ext.h>

#include "vm/runtime/stacks.h"

FILE* file_handles[VM_FILE_MAX] = {};

namespace {
int lost_closes = 0;  // streams that lost written data since the last reset
}

void file_handles_init() {
    file_handles[0] = stdin;
    file_handles[1] = stdout;
}

int file_handles_close_all() {
    for (int idx = 2; idx < VM_FILE_MAX; ++idx)
        if (file_handle_close(idx) == 0) file_handle_report_lost(idx);
    return lost_closes;
}

void file_handles_reset() {
    file_handles_close_all();
    lost_closes = 0;
    file_handles_init();
}

void file_handle_report_lost(int idx) {
    char cause[96];
    std::snprintf(cause, sizeof cause, "파일 %d 쓰기 실패 (file %d: written data lost)", idx, idx);
    print_stacktrace(cause);
}

int file_handle_put(FILE* f) {
    for (int i = 2; i < 16; ++i) {
        if (file_handles[i] == nullptr) {
            file_handles[i] = f;
            return i;
        }
    }
    return -1;
}

int file_handle_close(int idx) {
    if (idx < 2 || idx >= VM_FILE_MAX || file_handles[idx] == nullptr) return -1;
    FILE* f = file_handles[idx];
    file_handles[idx] = nullptr;
    // Written bytes wait in the stream's buffer and reach the file only now
    // (or at an earlier flush that set the error flag): either failing means
    // the file lacks what the program wrote. A read stream has nothing to lose.
    const bool lost = __fwritable(f) != 0 && ferror(f) != 0;
    if (fclose(f) == 0 && !lost) return 1;
    ++lost_closes;
    return 0;
}

FILE* file_handle_get(int idx) { return idx >= 0 && idx < VM_FILE_MAX ? file_handles[idx] : nullptr; }
