// File dialog and clipboard.
//
// The "dialog" asks for a path on the console. The clipboard opcodes hold
// nothing: a copy is accepted and dropped, a paste is always empty.
#include <cstdio>
#include <cstring>

#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int kPathRoom = 4096;

void op_file_dialog() {
    const int32_t mode = pop_int();
    std::fprintf(stderr, "[FILE_DIALOG] %s 경로 입력: ", mode != 0 ? "저장" : "열기");
    std::fflush(stderr);
    char line[kPathRoom] = {};
    size_t n = 0;
    if (std::fgets(line, sizeof line, stdin) != nullptr) n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    push_int(str_new(line, n));
}

void op_clip_copy() {
    pop_int();
    push_int(0);
}

void op_clip_paste() { push_int(str_new("", 0)); }

}  // namespace

VANTEL_FAMILY(clip) {
    family.add(OP_FILE_DIALOG, op_file_dialog);
    family.add(OP_CLIP_COPY, op_clip_copy);
    family.add(OP_CLIP_PASTE, op_clip_paste);
}
