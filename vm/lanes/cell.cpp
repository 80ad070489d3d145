// Cubes and knowledge cells.
//
// A knowledge cell is a record of 14 cells: a header whose trit bytes hold
// small fields (byte 3 state, byte 5 trust, byte 13 the creation marker),
// three links to other records and ten data slots. Records are taken from
// the upward area at mem_count, 14 cells apart from MEM_LOW_CELLS on, and
// never come closer to the heap than its free cell heap_ptr.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/strpool.h"
#include "platform/fs/durable_file.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kRecordCells = 14;
constexpr int kStateByte = 3;
constexpr int kTrustByte = 5;
constexpr int kMarkerByte = 13;
constexpr int8_t kNewMarker = -2;
constexpr int64_t kImportBase = 5000;
constexpr int32_t kMaxSlotText = 65535;  // longest slot text a cell file may carry

bool record_ok(int64_t a) { return a >= 0 && a + kRecordCells - 1 < MEM_MAX; }

// Whether n more cells fit at mem_count without reaching MEM_MAX or the heap.
bool upward_fits(int64_t n) {
    const int64_t end = static_cast<int64_t>(mem_count) + n;
    return mem_count >= 0 && end < MEM_MAX && end <= heap_ptr;
}

// ---- single cubes ------------------------------------------------------------

void op_cube_new() {
    if (!upward_fits(1)) {
        push_int(0);
        return;
    }
    const int32_t a = mem_count++;
    mem_note_written(a);
    memory[a] = Cube{};
    push_int(a);
}

void op_cube_set() {
    Cube v;
    pop(&v);
    const int32_t k = pop_int(), addr = pop_int();
    if (!mem_valid(addr) || k < 0 || k > 26) return;
    mem_note_written(addr);
    reinterpret_cast<int8_t*>(memory + addr)[k] = static_cast<int8_t>(trit_sign(&v));
}

void op_cube_get() {
    const int32_t k = pop_int(), addr = pop_int();
    push_int(mem_valid(addr) && k >= 0 && k <= 26 ? reinterpret_cast<const int8_t*>(memory + addr)[k] : 0);
}

void op_cube_toint() {
    const int32_t addr = pop_int();
    push_int(mem_valid(addr) ? cube_to_int(memory + addr) : 0);
}

// ---- records -------------------------------------------------------------------

Cube new_header() {
    Cube h{};
    h.t[kMarkerByte] = kNewMarker;
    h.layer = 0;
    h.type = -1;
    h.kind = 1;
    return h;
}

void op_cell_new() {
    pop_int();
    pop_int();
    if (!upward_fits(kRecordCells)) {
        push_int(0);
        return;
    }
    const int32_t a = mem_count;
    mem_count += kRecordCells;
    mem_note_written_range(a, int64_t{a} + kRecordCells);
    memory[a] = new_header();
    for (int l = 1; l <= 3; ++l) int_to_cube(memory + a + l, -1);
    for (int s = 4; s < kRecordCells; ++s) int_to_cube(memory + a + s, 0);
    Cube ref;
    push(cell_to_cube(&ref, a));
}

void op_cell_link() {
    const int32_t target = pop_int();
    Cube a;
    pop(&a);
    const int64_t at = cube_to_int(&a);
    if (record_ok(at)) {
        mem_note_written(at + 1);
        int_to_cube(memory + at + 1, target);
    }
    push(&a);
}

// The cell of a field of the record at a: 0..9 and 16, 17 data slots, 24..26
// links. -1 for header bytes and for no field.
int64_t field_cell(int64_t a, int32_t field) {
    if (field >= 0 && field <= 9) return a + 4 + field;
    if (field == 16 || field == 17) return a + 4 + (field - 16);
    if (field >= 24 && field <= 26) return a + 1 + (field - 24);
    return -1;
}
bool header_field(int32_t field) { return field >= 100 && field <= 123; }

void op_cell_get() {
    const int32_t field = pop_int(), a = pop_int();
    if (!record_ok(a)) {
        push_int(0);
        return;
    }
    if (header_field(field)) {
        push_int(memory[a].t[field - 100]);
        return;
    }
    const int64_t c = field_cell(a, field);
    if (c < 0) push_int(0);
    else push(memory + c);
}

void op_cell_set() {
    const int32_t v = pop_int(), field = pop_int();
    Cube a;
    pop(&a);
    const int64_t at = cube_to_int(&a);
    if (record_ok(at)) {
        mem_note_written_range(at, at + kRecordCells);
        if (header_field(field)) {
            memory[at].t[field - 100] = static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
        } else {
            const int64_t c = field_cell(at, field);
            if (c >= 0) int_to_cube(memory + c, v);
        }
    }
    push(&a);
}

void op_cell_neighbors() {
    const int32_t a = pop_int();
    int32_t n = 0;
    if (record_ok(a))
        for (int l = 1; l <= 3; ++l) n += cube_to_int(memory + static_cast<int64_t>(a) + l) >= 0;
    push_int(n);
}

void op_cell_state() {
    const int32_t a = pop_int();
    push_int(record_ok(a) ? memory[a].t[kStateByte] : -2);
}

void op_cell_trust() {
    const int32_t a = pop_int();
    push_int(record_ok(a) ? memory[a].t[kTrustByte] : 0);
}

void op_cell_evid() {
    pop_int();
    const int32_t a = pop_int();
    if (!record_ok(a)) return;
    int8_t* h = memory[a].t;
    h[kTrustByte] = static_cast<int8_t>(static_cast<uint8_t>(h[kTrustByte]) + 1u);
    if (h[kTrustByte] >= 3) h[kStateByte] = 1;
    else if (h[kStateByte] == -2) h[kStateByte] = 0;
}

void op_cell_decide() {
    const int32_t a = pop_int();
    if (!record_ok(a)) {
        push_int(-2);
        return;
    }
    const int8_t trust = memory[a].t[kTrustByte], state = memory[a].t[kStateByte];
    push_int(trust >= 3 ? 1 : (trust == 1 || trust == 2) ? 0 : state == -1 ? -1 : -2);
}

std::string_view str_view(int32_t handle) { return {str_ptr(handle), static_cast<size_t>(str_len(handle))}; }

void op_cell_search() {
    const int32_t field = pop_int();
    const int32_t key = pop_int();
    int32_t found = -1;
    const bool text_field = field == 16 || field == 17;
    // A text search needs a text to look for: a key that names no string
    // matches nothing.
    const bool usable = text_field ? str_valid(key) : (field >= 0 && field <= 23);
    if (usable && mem_count >= MEM_LOW_CELLS + kRecordCells) {
        for (int64_t a = MEM_LOW_CELLS; a < mem_count && record_ok(a); a += kRecordCells) {
            bool match;
            if (text_field) {
                const int32_t slot = cube_to_int(memory + a + 4 + (field - 16));
                match = str_valid(slot) && str_view(slot).find(str_view(key)) != std::string_view::npos;
            } else {
                match = memory[a].t[field] == key;
            }
            if (match) {
                found = static_cast<int32_t>(a);
                break;
            }
        }
    }
    push_int(found);
}

void op_cell_path() {
    int32_t max_depth = pop_int();
    const int32_t target = pop_int(), start = pop_int();
    if (max_depth < 1 || max_depth > 100) max_depth = 20;
    struct Entry {
        int32_t addr, depth;
    };
    std::vector<int32_t> visited{start};
    std::vector<Entry> queue{{start, 0}};
    for (size_t head = 0; head < queue.size() && head < 256; ++head) {
        const Entry e = queue[head];
        if (e.addr == target) {
            push_int(e.depth);
            return;
        }
        if (e.depth >= max_depth) continue;
        for (int l = 1; l <= 3; ++l) {
            const int64_t c = static_cast<int64_t>(e.addr) + l;
            if (!mem_valid(c)) continue;
            const int32_t v = cube_to_int(memory + c);
            if (v < 0 || visited.size() >= 255) continue;
            if (std::find(visited.begin(), visited.end(), v) != visited.end()) continue;
            visited.push_back(v);
            queue.push_back({v, e.depth + 1});
        }
    }
    push_int(-1);
}

// ---- text form -----------------------------------------------------------------

void op_cell_export() {
    const int32_t a = pop_int();
    std::string text;
    if (record_ok(a)) {
        text = "META:";
        for (int i = 0; i < 24; ++i) text += std::to_string(memory[a].t[i]);
        static const char* const kLinkNames[3] = {" TI:", " OM:", " TA:"};
        for (int l = 0; l < 3; ++l) text += kLinkNames[l] + std::to_string(cube_to_int(memory + a + 1 + l));
        for (int s = 0; s < 2; ++s) {
            const int32_t h = cube_to_int(memory + a + 4 + s);
            if (!str_valid(h)) continue;
            text += s == 0 ? " D0:" : " D1:";
            text.append(str_view(h));
        }
    }
    push_int(str_new(text.data(), text.size()));
}

void op_cell_import() {
    const int32_t h = pop_int();
    if (!str_valid(h)) {
        push_int(-1);
        return;
    }
    const std::string text(str_view(h));  // cells written below hold no strings, but stay independent of the pool
    int32_t stored = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ' ' || ch == '\n') {
            ++i;
            continue;
        }
        size_t j = i;
        bool negative = false;
        if (text[j] == '+' || text[j] == '-') negative = text[j++] == '-';
        if (j >= text.size() || text[j] < '0' || text[j] > '9') {
            ++i;
            continue;
        }
        uint32_t v = 0;  // long numbers keep their low 32 bits
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
            v = v * 10u + static_cast<uint32_t>(text[j] - '0');
        if (negative) v = 0u - v;
        const int64_t at = kImportBase + stored;
        if (at < MEM_MAX) {
            mem_note_written(at);
            int_to_cube(memory + at, static_cast<int32_t>(v));
            ++stored;
        }
        i = j;
    }
    push_int(stored);
}

// ---- cell files ----------------------------------------------------------------

void put_i32(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

int32_t get_i32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void op_cell_save() {
    const int32_t path = pop_int();
    if (!str_valid(path)) {
        push_int(-1);
        return;
    }
    // The new file replaces the old in one rename: a save that fails (a
    // full disk) leaves the cells saved before as they were.
    DurableOptions how;
    how.mode = 0666;
    how.umask = true;
    how.keep_mode = true;
    DurableWriter f(str_ptr(path), how);
    if (!f.ok()) {
        push_int(-1);
        return;
    }
    const int32_t n = std::max<int32_t>(0, (mem_count - MEM_LOW_CELLS) / kRecordCells);
    std::string out = "CEL1";
    put_i32(out, n);
    bool ok = true;
    for (int32_t r = 0; r < n && ok; ++r) {
        const int64_t a = MEM_LOW_CELLS + static_cast<int64_t>(r) * kRecordCells;
        const Cube& h = *mem_at(a);
        out.append(reinterpret_cast<const char*>(h.t), 24);
        for (int l = 1; l <= 3; ++l) {
            put_i32(out, cell_int(a + l));
            put_i32(out, 0);
        }
        for (int s = 0; s < 2; ++s) {
            const int32_t sh = cell_int(a + 4 + s);
            if (str_valid(sh)) {
                put_i32(out, str_len(sh));
                out.append(str_view(sh));
            } else {
                put_i32(out, 0);
            }
        }
        if (out.size() >= (1u << 20)) {  // write in pieces of about a megabyte
            ok = f.write(out);
            out.clear();
        }
    }
    // A file that could not be written completely is a failure, not N records.
    ok = ok && f.write(out) && f.commit();
    push_int(ok ? n : -1);
}

// One record as read from a cell file, before it is placed in memory.
struct FileRecord {
    int8_t header[24];
    int32_t links[3];
    std::string slot[2];
    bool has_text[2];
};

bool read_exact(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

// Reads one record; false when the file ends inside it or is corrupt.
bool read_record(FILE* f, FileRecord& r) {
    uint8_t fixed[48];
    if (!read_exact(f, fixed, sizeof fixed)) return false;
    for (int i = 0; i < 24; ++i) r.header[i] = static_cast<int8_t>(fixed[i]);
    for (int l = 0; l < 3; ++l) r.links[l] = get_i32(fixed + 24 + 8 * l);
    for (int s = 0; s < 2; ++s) {
        uint8_t len_bytes[4];
        if (!read_exact(f, len_bytes, 4)) return false;
        const int32_t len = get_i32(len_bytes);
        r.has_text[s] = len >= 1 && len <= kMaxSlotText;
        r.slot[s].clear();
        if (r.has_text[s]) {
            r.slot[s].resize(static_cast<size_t>(len));
            if (!read_exact(f, r.slot[s].data(), r.slot[s].size())) return false;
        } else if (len > kMaxSlotText) {
            // Longer texts are not taken in, but their bytes are passed over so
            // the records after them are still read in step.
            if (std::fseek(f, len, SEEK_CUR) != 0) return false;
        } else if (len < 0) {
            return false;
        }
    }
    return true;
}

void op_cell_load() {
    const int32_t path = pop_int();
    if (!str_valid(path)) {
        push_int(-1);
        return;
    }
    FILE* f = std::fopen(str_ptr(path), "rb");
    if (f == nullptr) {
        push_int(-1);
        return;
    }
    uint8_t head[8];
    if (!read_exact(f, head, 4) || std::string_view(reinterpret_cast<char*>(head), 4) != "CEL1" ||
        !read_exact(f, head + 4, 4)) {
        std::fclose(f);
        push_int(-1);
        return;
    }
    const int32_t n = get_i32(head + 4);
    mem_count = MEM_LOW_CELLS;
    int32_t loaded = 0;
    FileRecord r;
    while (loaded < n && upward_fits(kRecordCells) && read_record(f, r)) {
        const int32_t a = mem_count;
        mem_count += kRecordCells;
        Cube h{};
        for (int i = 0; i < 24; ++i) h.t[i] = r.header[i];
        h.layer = 0;
        h.type = -1;
        h.kind = 1;
        mem_note_written_range(a, int64_t{a} + kRecordCells);
        memory[a] = h;
        for (int l = 0; l < 3; ++l) int_to_cube(memory + a + 1 + l, r.links[l]);
        for (int s = 0; s < 2; ++s) {
            // The record's cells lie below mem_count, so a collection run by
            // str_new keeps (and renumbers) the handle already stored in slot 0.
            const int32_t sh = r.has_text[s] ? str_new(r.slot[s].data(), r.slot[s].size()) : 0;
            int_to_cube(memory + a + 4 + s, sh < 0 ? 0 : sh);
        }
        ++loaded;
    }
    std::fclose(f);
    // Records the file promised but did not hold (or that did not fit) are not
    // reported as loaded.
    push_int(loaded);
}

}  // namespace

VANTEL_FAMILY(cell) {
    family.add(OP_CUBE_NEW, op_cube_new);
    family.add(OP_CUBE_SET, op_cube_set);
    family.add(OP_CUBE_GET, op_cube_get);
    family.add(OP_CUBE_TOINT, op_cube_toint);
    family.add(OP_CELL_SAVE, op_cell_save);
    family.add(OP_CELL_LOAD, op_cell_load);
    family.add(OP_CELL_NEW, op_cell_new);
    family.add(OP_CELL_LINK, op_cell_link);
    family.add(OP_CELL_GET, op_cell_get);
    family.add(OP_CELL_SET, op_cell_set);
    family.add(OP_CELL_NEIGHBORS, op_cell_neighbors);
    family.add(OP_CELL_STATE, op_cell_state);
    family.add(OP_CELL_TRUST, op_cell_trust);
    family.add(OP_CELL_EVID, op_cell_evid);
    family.add(OP_CELL_DECIDE, op_cell_decide);
    family.add(OP_CELL_SEARCH, op_cell_search);
    family.add(OP_CELL_PATH, op_cell_path);
    family.add(OP_CELL_EXPORT, op_cell_export);
    family.add(OP_CELL_IMPORT, op_cell_import);
}
