// Compression, enciphering, SHA-256, serialisation and backup. Cell ranges
// are (start, count) with every address formed in 64 bits: reads outside
// memory get mem_at's answer, writes never leave it, and no walk runs past
// the last cell.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/bytebuf.h"
#include "core/strpool.h"
#include "platform/shell_run/shell_run.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kMaxRun = 127;
constexpr size_t kCommandRoom = 2047;  // a 2048-byte command line with its NUL
constexpr int32_t kCubeTextLen = 27;   // one character per byte of a cube

Cube int_cell(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

// Run-length packing: (run length 1..127, value) pairs. When the output
// range overlaps the input (packing in place) the runs are all found before
// the first pair lands, so the walk never reads its own output.
void op_compress() {
    const int64_t dst = pop_int();
    const int32_t count = pop_int();
    const int64_t src = pop_int();
    const int64_t n = range_count(count);
    const bool overlap = dst < src + n && src < dst + 2 * n;
    std::vector<std::pair<int32_t, int32_t>> held;
    int32_t w = 0;
    bool room = true;
    // A pair goes in whole or not at all: writing stops at the end of memory.
    auto emit = [&](int32_t run, int32_t v) {
        if (!room || !mem_valid(dst + w) || !mem_valid(dst + w + 1)) {
            room = false;
            return;
        }
        cell_store(dst + w, int_cell(run));
        cell_store(dst + w + 1, int_cell(v));
        w += 2;
    };
    int64_t i = 0;
    while (i < n && src + i < MEM_MAX && room) {
        const int32_t v = cell_int(src + i);
        int32_t run = 1;
        while (run < kMaxRun && i + run < n && src + i + run < MEM_MAX && cell_int(src + i + run) == v) ++run;
        if (overlap) held.emplace_back(run, v);
        else emit(run, v);
        i += run;
    }
    for (const auto& [run, v] : held) emit(run, v);
    push_int(w);
}

// Unpacking: each (r, v) pair writes v r times at the next destination cells.
// Cells outside memory are skipped and not counted; a pair whose cells lie
// past the end of memory ends the walk.
void op_decompress() {
    const int64_t dst = pop_int();
    const int32_t count = pop_int();
    const int64_t src = pop_int();
    int64_t pos = dst, written = 0;
    const int64_t pairs = count <= 1 ? 0 : count / 2;
    for (int64_t k = 0; k < pairs && pos < MEM_MAX; ++k) {
        const int64_t at = src + 2 * k;
        const int32_t r = cell_int(at);
        const Cube v = int_cell(cell_int(at + 1));
        if (!mem_valid(at) || !mem_valid(at + 1)) break;  // read once through mem_at, then stop
        if (r <= 0) continue;
        const int64_t first = pos < 0 ? 0 : pos;
        const int64_t last = pos + r < MEM_MAX ? pos + r : MEM_MAX;  // one past
        mem_note_written_range(first, last);
        for (int64_t a = first; a < last; ++a) memory[a] = v;
        if (last > first) written += last - first;
        pos += r;
    }
    push_int(static_cast<int32_t>(written));
}

// A trit-product key stream: cell i (from 1) is multiplied trit by trit with
// key + i. Applying it twice restores every trit where the stream is not 0.
void op_encrypt() {
    Cube key;
    pop(&key);
    const int32_t count = pop_int();
    const int64_t address = pop_int();
    for (int64_t i = 1; i <= count; ++i) {
        const int64_t a = address + i - 1;
        if (!mem_valid(a)) break;
        Cube k, step;
        int_to_cube(&step, static_cast<int32_t>(i));
        cube_add(&k, &key, &step);
        mem_note_written(a);
        trit_xor(&memory[a], &memory[a], &k);
    }
    push_int(count);
}

void op_sha256() {
    const int32_t s = pop_int();
    if (!str_valid(s)) return push_int(-1);
    char hex[65];
    sha256_hex(reinterpret_cast<const uint8_t*>(str_ptr(s)), static_cast<size_t>(str_len(s)), hex);
    push_int(str_new(hex, 64));
}

void op_serialize() {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld", static_cast<long>(pop_int()));
    push_int(str_new(text, n));
}

// 27 characters to the 27 bytes of a cube: 'T' is +1, 'A' is -1, anything
// else 0. Shorter text (or no string at all) gives the operand back.
void op_deserialize() {
    Cube operand;
    pop(&operand);
    const int32_t s = cube_to_int(&operand);
    if (!str_valid(s) || str_len(s) < kCubeTextLen) return push(&operand);
    const char* text = str_ptr(s);
    int8_t bytes[kCubeTextLen];
    for (int i = 0; i < kCubeTextLen; ++i) bytes[i] = text[i] == 'T' ? 1 : text[i] == 'A' ? -1 : 0;
    Cube c;
    std::memcpy(&c, bytes, sizeof c);
    push(&c);
}

// "cp 'source' 'destination'" through the shell. Both paths must be live
// strings that can stand quoted in a command line (no quote, no ';', no
// leading '-', no NUL byte cutting the name short) and fit the command room.
void copy_file_op() {
    const int32_t dst_h = pop_int();
    const int32_t src_h = pop_int();
    if (!str_valid(dst_h) || !str_valid(src_h)) return push_int(-1);
    const std::string dst(str_ptr(dst_h), static_cast<size_t>(str_len(dst_h)));
    const std::string src(str_ptr(src_h), static_cast<size_t>(str_len(src_h)));
    for (const std::string* p : {&src, &dst})
        if (p->find('\0') != std::string::npos || !shell_safe(p->c_str())) return push_int(-1);
    const std::string cmd = "cp '" + src + "' '" + dst + "'";
    if (cmd.size() > kCommandRoom) return push_int(-1);
    push_int(shell_run(cmd.c_str()) == 0 ? 1 : -1);
}

void op_backup() { copy_file_op(); }
void op_restore() { copy_file_op(); }

// Copies count cells from start into a new heap record (cell i at old - i).
// The record is taken through heap_take: a negative count or one that would
// run the heap into the upward area is refused with 0, so the heap pointer
// can never be raised above memory or lowered into live cells.
void op_snapshot() {
    pop_int();  // the label is not kept
    const int32_t count = pop_int();
    const int64_t start = pop_int();
    const int32_t old = heap_take(count);
    if (old == 0) return push_int(0);
    for (int64_t i = 0; i < count && start + i < MEM_MAX; ++i) cell_store(old - i, *mem_at(start + i));
    push_int(old);
}

}  // namespace

VANTEL_FAMILY(pack) {
    family.add(OP_COMPRESS, op_compress);
    family.add(OP_DECOMPRESS, op_decompress);
    family.add(OP_ENCRYPT, op_encrypt);
    family.add(OP_PACK_SHA256, op_sha256);
    family.add(OP_SERIALIZE, op_serialize);
    family.add(OP_DESERIALIZE, op_deserialize);
    family.add(OP_BACKUP, op_backup);
    family.add(OP_RESTORE, op_restore);
    family.add(OP_SNAPSHOT, op_snapshot);
}
