// Hash maps: chains of map blocks carved from the heap. Slot j of a block at T
// keeps its key in cell T - 2j and its value in T - 2j - 1; the link to the
// next block sits in T - 1458.
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/strpool.h"
#include "core/trits.h"
#include "vm/ds.h"
#include "vm/interp.h"
#include "vm/opcode_names.h"

namespace {

constexpr int32_t kSlots = 729;
constexpr int32_t kZeroKey = -519152528;   // how key 0 is stored, so it never reads as empty
constexpr int32_t kMaxKeys = 4095;
constexpr int32_t kWarnLimit = 19;

int32_t hs_full_warn = 0;

// Link cells are ordinary cells a program may point anywhere, including back
// into its own chain: no chain is followed past this many blocks, and a walk
// ends early at a block it has already searched (searching it again would
// find nothing new). Short chains are never tracked.
int32_t max_chain_blocks() { return MEM_MAX / MAP_BLOCK_CELLS + 1; }
constexpr int32_t kUntrackedBlocks = 32;

class ChainWalk {
public:
    explicit ChainWalk(int32_t first) : block_(first > 0 ? first : 0) {}
    int32_t block() const { return block_; }
    bool done() const { return block_ == 0 || visited_ >= max_chain_blocks(); }
    void next() {
        block_ = map_chain_next(block_);
        if (++visited_ < kUntrackedBlocks || block_ == 0) return;
        if (!seen_.insert(block_).second) block_ = 0;
    }

private:
    int32_t block_;
    int32_t visited_ = 0;
    std::unordered_set<int32_t> seen_;
};

struct Key {
    int32_t stored;     // integer form kept in the key cell
    int32_t hash;       // first slot probed, 0..728
    bool is_string;
    const char* text;   // a string key's bytes: no string is made during a lookup
    uint32_t len;
};

Key make_key(const Cube& c) {
    Key k{cube_to_int(&c), 0, false, "", 0};
    k.is_string = str_valid(k.stored);
    if (k.is_string) {
        k.text = str_ptr(k.stored);
        k.len = static_cast<uint32_t>(str_len(k.stored));
        k.hash = trit_hash_str(k.text, static_cast<int32_t>(k.len));
    } else {
        k.hash = trit_hash_cube(&c);
    }
    if (k.stored == 0) k.stored = kZeroKey;
    return k;
}

// Same stored integer, or two live strings of the same text (so any handle of
// a text finds its entry).
inline bool keys_match(const Key& probe, int32_t stored) {
    if (stored == probe.stored) return true;
    if (!probe.is_string) return false;
    const int64_t i = static_cast<int64_t>(stored) - STR_HANDLE_BASE;
    if (i < 0 || i >= str_count || str_lengths[i] != probe.len) return false;
    const char* text = str_pool + str_offsets[i];
    // Texts of one length mostly differ at the end: test the last byte inline.
    if (probe.len > 0 && text[probe.len - 1] != probe.text[probe.len - 1]) return false;
    return std::memcmp(text, probe.text, probe.len) == 0;
}

bool map_usable(int32_t map) { return map > 0 && map < MEM_MAX; }

int64_t key_cell(int32_t block, int32_t slot) { return static_cast<int64_t>(block) - 2 * slot; }

bool slot_cells_valid(int64_t key_at) { return key_at >= 1 && key_at - 1 >= 1 && key_at < MEM_MAX; }

// Where a lookup ended.
struct Found {
    int64_t match = -1;        // key cell of the matching slot
    int64_t first_empty = -1;  // key cell of the first empty slot met
    int32_t last_block = 0;    // last block visited
};

Found lookup(int32_t map, const Key& key) {
    Found f;
    for (ChainWalk walk(map); !walk.done(); walk.next()) {
        const int32_t block = walk.block();
        f.last_block = block;
        // A block lying wholly inside memory needs no test per slot.
        const bool whole = slot_cells_valid(key_cell(block, kSlots - 1)) && slot_cells_valid(block);
        int32_t slot = key.hash;
        for (int32_t step = 0; step < kSlots; ++step, slot = slot + 1 == kSlots ? 0 : slot + 1) {
            const int64_t at = key_cell(block, slot);
            if (!whole && !slot_cells_valid(at)) break;
            const int32_t stored = cube_to_int(memory + at);
            if (stored == 0) {
                if (f.first_empty < 0) f.first_empty = at;
                break;
            }
            if (keys_match(key, stored)) {
                f.match = at;
                return f;
            }
        }
    }
    return f;
}

void store_slot(int64_t at, const Key& key, const Cube& value) {
    int_to_cube(memory + at, key.stored);
    memory[at - 1] = value;
}

void op_hash_new() { push_int(map_block_new()); }

void op_hash_set() {
    Cube value, key_c, map_c;
    pop(&value);
    pop(&key_c);
    pop(&map_c);
    const int32_t map = cube_to_int(&map_c);
    if (!map_usable(map)) {
        push(&map_c);
        return;
    }
    const Key key = make_key(key_c);
    const Found f = lookup(map, key);
    if (f.match >= 0) {
        memory[f.match - 1] = value;
    } else if (f.first_empty >= 0) {
        store_slot(f.first_empty, key, value);
    } else {
        const int32_t block = map_block_new();
        if (block != 0) {
            Cube link;
            int_to_cube(&link, block);
            cell_store(static_cast<int64_t>(f.last_block) - (MAP_BLOCK_CELLS - 1), link);
            const int64_t at = key_cell(block, key.hash);
            if (slot_cells_valid(at)) store_slot(at, key, value);
        } else if (hs_full_warn <= kWarnLimit) {
            std::fprintf(stderr, "[MAP] grow 실패(힙부족) — 키 drop (맵핸들=%ld)\n", static_cast<long>(map));
            ++hs_full_warn;
        }
    }
    push_int(map);
}

void op_hash_get() {
    Cube key_c;
    pop(&key_c);
    const int32_t map = pop_int();
    if (!map_usable(map)) {
        push_int(-1);
        return;
    }
    const Found f = lookup(map, make_key(key_c));
    if (f.match >= 0) push(memory + f.match - 1);
    else push_int(-1);
}

void op_hash_has() {
    Cube key_c;
    pop(&key_c);
    const int32_t map = pop_int();
    push_int(map_usable(map) && lookup(map, make_key(key_c)).match >= 0 ? 1 : -1);
}

void op_hash_keys() {
    const int32_t map = pop_int();
    const int32_t base = array_new();
    if (base == 0) {
        push_int(0);
        return;
    }
    int32_t n = 0;
    for (ChainWalk walk(map); !walk.done() && n < kMaxKeys; walk.next()) {
        const int32_t block = walk.block();
        for (int32_t slot = 0; slot < kSlots && n < kMaxKeys; ++slot) {
            const int64_t at = key_cell(block, slot);
            if (at < 1 || at >= MEM_MAX) continue;
            if (cube_to_int(memory + at) != 0) memory[base + n++] = memory[at];
        }
    }
    array_set_len(base, n);
    push_int(base);
}

}  // namespace

VANTEL_FAMILY_PART(ds, map) {
    family.add(OP_HASH_NEW, op_hash_new);
    family.add(OP_HASH_SET, op_hash_set);
    family.add(OP_HASH_GET, op_hash_get);
    family.add(OP_HASH_HAS, op_hash_has);
    family.add(OP_HASH_KEYS, op_hash_keys);
}
