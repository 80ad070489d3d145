// Native dictionaries: string keys to 32-bit values, outside cell memory, and
// the loader of pipe-separated files into them.
#include <cstdio>
#include <cstring>

#include "core/ndict.h"
#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kPathMax = 1023;
constexpr int32_t kLineBuf = 8192;
constexpr int32_t kMaxFields = 16;

NDict* dict_of(int32_t d) { return d >= 0 && d < ndict_count ? ndicts[d] : nullptr; }

void op_ndict_new() { push_int(nd_new()); }

void op_ndict_set() {
    const int32_t value = pop_int();
    const int32_t key = pop_int();
    const int32_t d = pop_int();
    NDict* dict = dict_of(d);
    if (dict != nullptr && str_valid(key)) nd_set(dict, str_ptr(key), str_len(key), static_cast<uint32_t>(value));
    push_int(d);
}

// Looks a key up; false for a bad dictionary or a key that is not a string.
bool dict_find(int32_t d, int32_t key, uint32_t* value) {
    const NDict* dict = dict_of(d);
    return dict != nullptr && str_valid(key) && nd_find(dict, str_ptr(key), str_len(key), value) != 0;
}

void op_ndict_get() {
    const int32_t key = pop_int();
    const int32_t d = pop_int();
    uint32_t value = 0;
    push_int(dict_find(d, key, &value) ? static_cast<int32_t>(value) : -1);
}

void op_ndict_has() {
    const int32_t key = pop_int();
    const int32_t d = pop_int();
    push_int(dict_find(d, key, nullptr) ? 1 : -1);
}

void op_ndict_size() {
    const NDict* dict = dict_of(pop_int());
    push_int(dict != nullptr ? static_cast<int32_t>(dict->count) : 0);
}

struct Field {
    const char* p;
    int32_t len;
};

// Cuts a line into at most kMaxFields fields at '|'; a '\r' or '\n' ends the
// field it is in. Returns the number of fields.
int32_t split_fields(const char* line, Field* fields) {
    int32_t n = 0;
    const char* p = line;
    while (n < kMaxFields) {
        const char* start = p;
        while (*p != '\0' && *p != '|' && *p != '\r' && *p != '\n') ++p;
        fields[n++] = {start, static_cast<int32_t>(p - start)};
        while (*p == '\r' || *p == '\n') ++p;  // the field is over; skip to its separator
        while (*p != '\0' && *p != '|') ++p;
        if (*p != '|') break;
        ++p;
    }
    return n;
}

// Adds one line to r, interning the value text through h.
void load_line(const char* line, int32_t key_col, int32_t value_col, NDict* r, NDict* h) {
    Field fields[kMaxFields];
    const int32_t n = split_fields(line, fields);
    const int32_t need = key_col > value_col ? key_col : value_col;
    if (n <= need) return;
    const Field key = fields[key_col], value = fields[value_col];
    if (key.len == 0 || value.len == 0) return;
    uint32_t handle = 0;
    if (nd_find(h, value.p, value.len, &handle) == 0) {
        const int32_t made = str_new(value.p, value.len);
        if (made < 0) return;
        handle = static_cast<uint32_t>(made);
        nd_set(h, value.p, value.len, handle);
    }
    nd_set(r, key.p, key.len, handle);
}

void op_ndict_load_psv() {
    const int32_t value_col = pop_int();
    const int32_t key_col = pop_int();
    const int32_t path = pop_int();
    const int32_t r = nd_new();
    const int32_t h = r >= 0 ? nd_new() : -1;
    if (r < 0 || h < 0 || !str_valid(path)) {
        push_int(r);
        return;
    }
    // A column outside the fields a line can have uses no line at all.
    const bool columns_ok = key_col >= 0 && key_col < kMaxFields && value_col >= 0 && value_col < kMaxFields;
    char name[kPathMax + 1];
    str_to_cstr(path, name, sizeof name);
    FILE* f = columns_ok ? std::fopen(name, "rb") : nullptr;
    if (f == nullptr) {
        push_int(r);
        return;
    }
    char line[kLineBuf];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        load_line(line, key_col, value_col, ndicts[r], ndicts[h]);
    }
    std::fclose(f);
    push_int(r);
}

}  // namespace

VANTEL_FAMILY_PART(ds, dict) {
    family.add(OP_NDICT_NEW, op_ndict_new);
    family.add(OP_NDICT_SET, op_ndict_set);
    family.add(OP_NDICT_GET, op_ndict_get);
    family.add(OP_NDICT_HAS, op_ndict_has);
    family.add(OP_NDICT_SIZE, op_ndict_size);
    family.add(OP_NDICT_LOAD_PSV, op_ndict_load_psv);
}
