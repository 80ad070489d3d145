// Byte buffers and buffer hashing. A buffer operand is a handle 30000 + slot
// naming a slot in use; strings are pool handles. Every operand is popped
// before anything is checked, and a refused operation pushes -1 and changes
// nothing. Lengths and offsets are int32 values whose sums are formed in 64
// bits, so a growth that would pass 2 GiB is refused instead of wrapping.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/bytebuf.h"
#include "core/strpool.h"
#include "platform/fs/durable_file.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// The room the file opcodes give a path: longer paths are refused rather
// than cut, so a write never lands on a shorter name.
constexpr size_t kPathMax = 1023;

// The slot a handle names, or -1 for anything but a slot in use.
int32_t slot_of(int32_t handle) {
    const int64_t slot = static_cast<int64_t>(handle) - BUF_HANDLE_BASE;
    if (slot < 0 || slot >= BUF_SLOTS || buf_data[slot] == nullptr) return -1;
    return static_cast<int32_t>(slot);
}

int32_t handle_of(int32_t slot) { return slot < 0 ? -1 : BUF_HANDLE_BASE + slot; }

// Grows slot to hold need bytes; false when need passes INT32_MAX or the
// memory could not be had (the buffer is then as it was).
bool reserve(int32_t slot, int64_t need) {
    if (need > INT32_MAX) return false;
    buf_ensure(slot, static_cast<int32_t>(need));
    return buf_cap[slot] >= need;
}

// A new buffer holding n bytes copied from bytes; -1 when no slot is free.
int32_t new_buffer_with(const void* bytes, int32_t n) {
    const int32_t slot = buf_alloc(n);
    if (slot < 0) return -1;
    if (n > 0) std::memcpy(buf_data[slot], bytes, static_cast<size_t>(n));
    buf_len[slot] = n;
    return slot;
}

// A path operand: a live string without NUL bytes that fits the path room.
bool path_of(int32_t h, std::string* out) {
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h), static_cast<size_t>(str_len(h)));
    return out->size() <= kPathMax && out->find('\0') == std::string::npos;
}

// ---- handlers --------------------------------------------------------------

void op_buf_new() { push_int(handle_of(buf_alloc(pop_int()))); }

void op_buf_write() {
    const int32_t offset = pop_int();
    const int32_t s = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || !str_valid(s) || offset < 0) return push_int(-1);
    const int32_t n = str_len(s);
    const int64_t end = static_cast<int64_t>(offset) + n;
    if (!reserve(slot, end)) return push_int(-1);
    if (n > 0) std::memcpy(buf_data[slot] + offset, str_ptr(s), static_cast<size_t>(n));
    if (end > buf_len[slot]) buf_len[slot] = static_cast<int32_t>(end);
    push_int(n);
}

void op_buf_read() {
    const int32_t length = pop_int();
    const int32_t offset = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > buf_len[slot])
        return push_int(-1);
    push_int(str_new(reinterpret_cast<const char*>(buf_data[slot]) + offset, length));
}

void op_buf_len() {
    const int32_t slot = slot_of(pop_int());
    push_int(slot < 0 ? -1 : buf_len[slot]);
}

void op_buf_find() {
    const int32_t needle = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || !str_valid(needle)) return push_int(-1);
    const int32_t n = str_len(needle);
    if (n > buf_len[slot]) return push_int(-1);
    if (n == 0) return push_int(0);
    const void* at =
        memmem(buf_data[slot], static_cast<size_t>(buf_len[slot]), str_ptr(needle), static_cast<size_t>(n));
    push_int(at == nullptr ? -1 : static_cast<int32_t>(static_cast<const uint8_t*>(at) - buf_data[slot]));
}

void op_buf_slice() {
    const int32_t end = pop_int();
    const int32_t start = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || start < 0 || end > buf_len[slot] || start > end) return push_int(-1);
    // buf_alloc leaves the source slot where it was: the pointer stays good.
    push_int(handle_of(new_buffer_with(buf_data[slot] + start, end - start)));
}

void op_buf_tostr() {
    const int32_t slot = slot_of(pop_int());
    if (slot < 0) return push_int(-1);
    push_int(str_new(reinterpret_cast<const char*>(buf_data[slot]), buf_len[slot]));
}

void op_buf_fromstr() {
    const int32_t s = pop_int();
    if (!str_valid(s)) return push_int(-1);
    push_int(handle_of(new_buffer_with(str_ptr(s), str_len(s))));
}

void op_buf_free() { buf_free(pop_int()); }

void op_buf_append() {
    const int32_t s = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || !str_valid(s)) return push_int(-1);
    const int32_t n = str_len(s);
    const int32_t old = buf_len[slot];
    const int64_t end = static_cast<int64_t>(old) + n;
    if (!reserve(slot, end)) return push_int(-1);
    if (n > 0) std::memcpy(buf_data[slot] + old, str_ptr(s), static_cast<size_t>(n));
    buf_len[slot] = static_cast<int32_t>(end);
    push_int(buf_len[slot]);
}

void op_buf_setbyte() {
    const int32_t value = pop_int();
    const int32_t index = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || index < 0 || value < 0 || value > 255) return push_int(-1);
    if (!reserve(slot, static_cast<int64_t>(index) + 1)) return push_int(-1);
    buf_data[slot][index] = static_cast<uint8_t>(value);
    if (buf_len[slot] <= index) buf_len[slot] = index + 1;
    push_int(1);
}

void op_buf_getbyte() {
    const int32_t index = pop_int();
    const int32_t slot = slot_of(pop_int());
    if (slot < 0 || index < 0 || index >= buf_len[slot]) return push_int(-1);
    push_int(buf_data[slot][index]);
}

void op_buf_sha256() {
    const int32_t slot = slot_of(pop_int());
    if (slot < 0) return push_int(-1);
    char hex[65];
    sha256_hex(buf_data[slot], static_cast<size_t>(buf_len[slot]), hex);
    push_int(str_new(hex, 64));
}

// ---- files -------------------------------------------------------------------

// The used bytes replace the file through the crash-safe writer: the target
// is either the old file or the whole new one, a full disk gives -1 (never a
// cut file reported as written), and nothing planted where the file or its
// temporary goes is written through.
void op_buf_file_write() {
    const int32_t handle = pop_int();
    const int32_t path_h = pop_int();
    std::string path;
    if (!path_of(path_h, &path)) return push_int(-1);
    const int32_t slot = slot_of(handle);
    if (slot < 0) return push_int(-1);
    const std::string_view bytes(reinterpret_cast<const char*>(buf_data[slot]), static_cast<size_t>(buf_len[slot]));
    DurableOptions how;
    how.mode = 0666;
    how.umask = true;
    push_int(durable_write_file(path, bytes, how) ? buf_len[slot] : -1);
}

// Reads a whole regular file into a new buffer. A file too large for a buffer
// and a directory are refused rather than read as something else.
void op_buf_file_read() {
    std::string path;
    if (!path_of(pop_int(), &path)) return push_int(-1);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return push_int(-1);
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return push_int(-1);
    }
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    std::rewind(f);
    if (size > INT32_MAX) {
        std::fclose(f);
        return push_int(-1);
    }
    const int32_t slot = buf_alloc(size > 0 ? static_cast<int32_t>(size) : 1);
    if (slot >= 0 && size > 0)
        buf_len[slot] = static_cast<int32_t>(std::fread(buf_data[slot], 1, static_cast<size_t>(size), f));
    std::fclose(f);
    push_int(handle_of(slot));
}

}  // namespace

VANTEL_FAMILY(buf) {
    family.add(OP_BUF_NEW, op_buf_new);
    family.add(OP_BUF_WRITE, op_buf_write);
    family.add(OP_BUF_READ, op_buf_read);
    family.add(OP_BUF_LEN, op_buf_len);
    family.add(OP_BUF_FIND, op_buf_find);
    family.add(OP_BUF_SLICE, op_buf_slice);
    family.add(OP_BUF_TOSTR, op_buf_tostr);
    family.add(OP_BUF_FROMSTR, op_buf_fromstr);
    family.add(OP_BUF_FREE, op_buf_free);
    family.add(OP_BUF_APPEND, op_buf_append);
    family.add(OP_BUF_SETBYTE, op_buf_setbyte);
    family.add(OP_BUF_GETBYTE, op_buf_getbyte);
    family.add(OP_BUF_FILE_WRITE, op_buf_file_write);
    family.add(OP_BUF_SHA256, op_buf_sha256);
    family.add(OP_BUF_FILE_READ, op_buf_file_read);
}
