// Console and file character I/O and emitting cubes.
//
// Console I/O is C stdio on the process's own streams: PRINT flushes, PUTC
// and PUTS do not. File character access goes through the VM file table.
// The EMIT opcodes print cubes in the letter form of KELU program text, so a
// running program can write a program the loader reads back.
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/file_table.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int kInputMax = 4095;    // bytes of one INPUT line
constexpr int kFileNameMax = 255;  // bytes of a FOPEN name
constexpr int kPutsMax = 1024;     // cells printed by one PUTS

void op_print() {
    Cube c;
    pop(&c);
    const int32_t v = cube_to_int(&c);
    if (str_valid(v)) {
        std::fwrite(str_ptr(v), 1, static_cast<size_t>(str_len(v)), stdout);
        std::fputc('\n', stdout);
    } else if (c.type == -1) {
        std::printf("셀[%ld]\n", static_cast<long>(v));
    } else {
        std::printf("%ld\n", static_cast<long>(v));
    }
    std::fflush(stdout);
}

void op_input() {
    char line[kInputMax + 1];
    size_t n = 0;
    if (std::fgets(line, sizeof line, stdin) != nullptr) n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    push_int(str_new(line, static_cast<int32_t>(n)));
}

void op_getc() { push_int(std::fgetc(stdin)); }

void op_putc() {
    const int32_t ch = pop_int();
    if (ch >= 0) std::fputc(ch & 0xFF, stdout);
}

void op_getc_f() {
    FILE* f = file_handle_get(pop_int());
    push_int(f ? std::fgetc(f) : -1);
}

void op_putc_f() {
    const int32_t ch = pop_int();
    FILE* f = file_handle_get(pop_int());
    if (f) std::fputc(ch & 0xFF, f);
}

bool file_entry_free() {
    for (int i = 2; i < 16; ++i)
        if (file_handle_get(i) == nullptr) return true;
    return false;
}

// The name stored one byte per cell from addr: low 8 bits of each value, up
// to a 0, the end of cell memory or kFileNameMax bytes. A negative address
// is an empty name.
int read_cell_name(int64_t addr, char out[kFileNameMax + 1]) {
    int n = 0;
    if (addr >= 0) {
        for (int64_t a = addr; a < MEM_MAX && n < kFileNameMax; ++a) {
            const int32_t v = cube_to_int(mem_at(a));
            if (v == 0) break;
            out[n++] = static_cast<char>(v & 0xFF);
        }
    }
    out[n] = '\0';
    return n;
}

void op_fopen() {
    const int32_t mode = pop_int();
    const int32_t addr = pop_int();
    char name[kFileNameMax + 1];
    // A full table is found before opening, so a write-mode open that cannot
    // be kept never empties an existing file.
    if (read_cell_name(addr, name) == 0 || !file_entry_free()) {
        push_int(-1);
        return;
    }
    // Close-on-exec: commands started by SYSTEM do not inherit the VM's files.
    FILE* f = std::fopen(name, mode == 0 ? "re" : "we");
    if (f == nullptr) {
        push_int(-1);
        return;
    }
    const int h = file_handle_put(f);
    if (h < 0) std::fclose(f);
    push_int(h);
}

// FCLOSE gives the program nothing back, so a close that could not write
// out what the program wrote (a full disk) is reported like the machine's
// other faults, with the place in the program where it happened.
void op_fclose() {
    const int32_t h = pop_int();
    if (file_handle_close(h) == 0) file_handle_report_lost(h);
}

void op_puts() {
    const int32_t addr = pop_int();
    if (addr < 0) return;
    for (int64_t a = addr; a < MEM_MAX && a < static_cast<int64_t>(addr) + kPutsMax; ++a) {
        const int32_t v = cube_to_int(mem_at(a));
        if (v == 0) break;
        std::fputc(v & 0xFF, stdout);
    }
}

// ---- EMIT -------------------------------------------------------------------

void emit_cube(const Cube& c) { emit_cube_file(stdout, &c); }

void emit_int(int32_t v) {
    Cube c;
    emit_cube(*int_to_cube(&c, v));
}

void emit_opcode(int32_t op) {
    Cube c;
    emit_cube(*opcode_to_cube(&c, op));
}

// Extended opcodes (729 and up) are written as the number, then MACRO.
void emit_extended(int32_t op) {
    emit_int(op);
    emit_opcode(OP_MACRO);
}

void op_emit_t() {
    const int32_t v = pop_int();
    char letter = '?';
    switch (v) {
        case 0: letter = 'O'; break;
        case 1: letter = 'T'; break;
        case -1: letter = 'A'; break;
        case -2: letter = 'U'; break;
        default: break;
    }
    std::fputc(letter, stdout);
}

void op_emit_c() {
    Cube c;
    pop(&c);
    char letters[28];
    kelu_cube_letters(&c, letters);
    std::fwrite(letters, 1, 27, stdout);
}

void op_emit_data() {
    Cube c;
    pop(&c);
    c.type = 1;
    c.kind = 1;
    emit_cube(c);
}

void op_emit_op() {
    const int32_t v = pop_int();
    if (v < CUBE_OPCODE_LIMIT) emit_opcode(v);
    else emit_extended(v);
}

void op_emit_auto() {
    const int32_t v = pop_int();
    // Negation in unsigned arithmetic: the most negative value stays itself.
    const int32_t neg = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
    if (v >= 0) emit_int(v);
    else if (v >= -(CUBE_OPCODE_LIMIT - 1)) emit_opcode(neg);
    else emit_extended(neg);
}

}  // namespace

VANTEL_FAMILY(io) {
    family.add(OP_PRINT, op_print);
    family.add(OP_INPUT, op_input);
    family.add(OP_GETC, op_getc);
    family.add(OP_PUTC, op_putc);
    family.add(OP_GETC_F, op_getc_f);
    family.add(OP_PUTC_F, op_putc_f);
    family.add(OP_FOPEN, op_fopen);
    family.add(OP_FCLOSE, op_fclose);
    family.add(OP_PUTS, op_puts);
    family.add(OP_EMIT_T, op_emit_t);
    family.add(OP_EMIT_C, op_emit_c);
    family.add(OP_EMIT_AUTO, op_emit_auto);
    family.add(OP_EMIT_DATA, op_emit_data);
    family.add(OP_EMIT_OP, op_emit_op);
}
