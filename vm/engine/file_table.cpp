#include "vm/engine/file_table.h"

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
    fclose(file_handles[idx]);
    file_handles[idx] = nullptr;
    return 1;
}

FILE* file_handle_get(int idx) { return idx >= 0 && idx < VM_FILE_MAX ? file_handles[idx] : nullptr; }
