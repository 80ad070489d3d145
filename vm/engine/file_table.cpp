#include "vm/engine/file_table.h"

#include <stdio_ext.h>

FILE* file_handles[VM_FILE_MAX] = {};

void file_handles_init() {
    file_handles[0] = stdin;
    file_handles[1] = stdout;
}

void file_handles_reset() {
    for (int idx = 2; idx < VM_FILE_MAX; ++idx) file_handle_close(idx);
    file_handles_init();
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
    return fclose(f) == 0 && !lost ? 1 : 0;
}

FILE* file_handle_get(int idx) { return idx >= 0 && idx < VM_FILE_MAX ? file_handles[idx] : nullptr; }
