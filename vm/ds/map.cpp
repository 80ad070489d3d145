// Hash maps: chains of map blocks carved from the heap. Slot j of a block at T
// keeps its key in cell T - 2j and its value in T - 2j - 1; the link to the
// next block sits in T - 1458.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/engine/map_index.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kSlots = MAP_SLOTS;
constexpr int32_t kMaxKeys = 4095;
constexpr int32_t kWarnLimit = 19;

int32_t hs_full_warn = 0;

// Link cells are ordinary cells a program may point anywhere, including back
// into its own chain: no chain is followed past this many blocks, and a walk
// ends early at a block it has already searched (searching it again would
// find nothing new). Short chains are never tracked.
int32_t max_chain_blocks() { return MEM_MAX / MAP_BLOCK_CELLS + 1; }
constexpr int32_t kUntrackedBlocks = 32;

// Blocks met by the walk in progress (a walk never runs inside another).
// Entries of earlier walks are told apart by their stamp, so a new walk
// clears nothing and a long chain allocates only when the table grows.
class SeenBlocks {
public:
    void start() {
        count_ = 0;
        if (++stamp_ == 0) {
            std::fill(slots_.begin(), slots_.end(), 0);
            stamp_ = 1;
        }
    }
    // False when the block was met before.
    bool insert(int32_t block) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const uint64_t entry = static_cast<uint64_t>(stamp_) << 32 | static_cast<uint32_t>(block);
        const size_t mask = slots_.size() - 1;
        for (size_t i = slot_of(block) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == entry) return false;
            if (slots_[i] >> 32 != stamp_) {
                slots_[i] = entry;
                ++count_;
                return true;
            }
        }
    }

private:
    static size_t slot_of(int32_t block) { return static_cast<uint32_t>(block) * 2654435761u; }
    void grow() {
        std::vector<uint64_t> old(std::max<size_t>(64, 2 * slots_.size()), 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (uint64_t e : old) {
            if (e >> 32 != stamp_) continue;
            size_t i = slot_of(static_cast<int32_t>(static_cast<uint32_t>(e))) & mask;
            while (slots_[i] >> 32 == stamp_) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }
    std::vector<uint64_t> slots_;
    uint32_t stamp_ = 0;
    size_t count_ = 0;
};
SeenBlocks seen_blocks;

class ChainWalk {
public:
    explicit ChainWalk(int32_t first) : block_(first > 0 ? first : 0) {}
    int32_t block() const { return block_; }
    bool done() const { return block_ == 0 || visited_ >= max_chain_blocks(); }
    void next() {
        block_ = map_chain_next(block_);
        if (++visited_ < kUntrackedBlocks || block_ == 0) return;
        if (visited_ == kUntrackedBlocks) seen_blocks.start();
        if (!seen_blocks.insert(block_)) block_ = 0;
    }

private:
    int32_t block_;
    int32_t visited_ = 0;
};

using Key = MapKey;
using Found = MapFound;

bool map_usable(int32_t map) { return map > 0 && map < MEM_MAX; }

int64_t key_cell(int32_t block, int32_t slot) { return map_key_cell(block, slot); }

bool slot_cells_valid(int64_t key_at) { return key_at >= 1 && key_at - 1 >= 1 && key_at < MEM_MAX; }

[[gnu::noinline]] Found lookup(int32_t map, const Key& key) {
    Found f;
    for (ChainWalk walk(map); !walk.done(); walk.next()) {
        const int32_t block = walk.block();
        f.last_block = block;
        // A block lying wholly inside memory needs no test per slot.
        const bool whole = slot_cells_valid(key_cell(block, kSlots - 1)) && slot_cells_valid(block);
        int32_t slot = key.hash();
        for (int32_t step = 0; step < kSlots; ++step, slot = slot + 1 == kSlots ? 0 : slot + 1) {
            const int64_t at = key_cell(block, slot);
            if (!whole && !slot_cells_valid(at)) break;
            const int32_t stored = cube_to_int(memory + at);
            if (stored == 0) {
                if (f.first_empty < 0) f.first_empty = at;
                break;
            }
            if (map_key_matches(key, stored)) {
                f.match = at;
                return f;
            }
        }
    }
    return f;
}

// On: every lookup walks, the road the side index is tested against.
bool reference_walk = false;

// A lookup as the walk gives it, through the side index where it has one.
[[gnu::always_inline]] inline Found find(int32_t map, const Key& key, bool want_slot) {
    if (!reference_walk) {
        Found f;
        if (map_index_find(map, key, want_slot, &f)) return f;
    }
    return lookup(map, key);
}

// Every cell a map opcode writes is told to the side index: a key cell of
// one chain may be a value cell of another, and a new block may be laid over
// cells of a chain the heap gave back.
void written(int64_t first, int64_t last) { map_index_cells_written(first, last); }

int32_t new_block() {
    const int32_t block = map_block_new();
    if (block != 0) written(static_cast<int64_t>(block) - MAP_LINK_OFFSET, block);
    return block;
}

void store_slot(int64_t at, const Key& key, const Cube& value) {
    mem_note_written_range(at - 1, at + 1);
    int_to_cube(memory + at, key.stored);
    memory[at - 1] = value;
    map_index_key_stored(at, key.stored);
}

void op_hash_new() { push_int(new_block()); }

}  // namespace

bool map_store_value(int32_t map, const Cube& key_c, const Cube& value) {
    if (!map_usable(map)) return false;
    return map_store_value(map, map_key(key_c), value);
}

bool map_store_value(int32_t map, const MapKey& key, const Cube& value, int64_t* pair) {
    if (pair != nullptr) *pair = -1;
    if (!map_usable(map)) return false;
    const Found f = find(map, key, true);
    if (f.match >= 0) {
        mem_note_written(f.match - 1);
        memory[f.match - 1] = value;
        if (!f.indexed) written(f.match - 1, f.match - 1);
        if (pair != nullptr) *pair = f.match;
    } else if (f.first_empty >= 0) {
        store_slot(f.first_empty, key, value);
        if (pair != nullptr) *pair = f.first_empty;
    } else {
        const int32_t block = new_block();
        if (block != 0) {
            Cube link;
            int_to_cube(&link, block);
            const int64_t link_at = static_cast<int64_t>(f.last_block) - MAP_LINK_OFFSET;
            cell_store(link_at, link);
            written(link_at, link_at);
            const int64_t at = key_cell(block, key.hash());
            if (slot_cells_valid(at)) store_slot(at, key, value);
        } else if (hs_full_warn <= kWarnLimit) {
            std::fprintf(stderr, "[MAP] grow 실패(힙부족) — 키 drop (맵핸들=%ld)\n", static_cast<long>(map));
            ++hs_full_warn;
        }
    }
    return true;
}

bool map_store_found_again(int32_t map, int64_t key, const Cube& value, int64_t* pair) {
    // Never under the reference walk, and never for a map that names no
    // cell: the index is asked of neither, so it holds no lookup of them.
    const int64_t at = map_index_found_again(map, key);
    if (at < 0) return false;
    // As a store whose lookup the index answered with a match.
    mem_note_written(at - 1);
    memory[at - 1] = value;
    *pair = at;
    return true;
}

Cube* map_value_cell(int32_t map, const Cube& key) {
    if (!map_usable(map)) return nullptr;
    return map_value_cell(map, map_key(key));
}

Cube* map_value_cell(int32_t map, const MapKey& key) {
    if (!map_usable(map)) return nullptr;
    const Found f = find(map, key, false);
    return f.match >= 0 ? memory + f.match - 1 : nullptr;
}

void map_ops::op_hash_set() {
    Cube value, key_c, map_c;
    pop(&value);
    pop(&key_c);
    pop(&map_c);
    if (map_store_value(cube_to_int(&map_c), key_c, value)) push_int(cube_to_int(&map_c));
    else push(&map_c);
}

void map_ops::op_hash_get() {
    Cube key_c;
    pop(&key_c);
    const Cube* cell = map_value_cell(pop_int(), key_c);
    if (cell != nullptr) push(cell);
    else push_int(-1);
}

namespace {

void op_hash_has() {
    Cube key_c;
    pop(&key_c);
    const int32_t map = pop_int();
    push_int(map_usable(map) && find(map, map_key(key_c), false).match >= 0 ? 1 : -1);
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
            if (cube_to_int(memory + at) == 0) continue;
            mem_note_written(int64_t{base} + n);
            memory[base + n++] = memory[at];
        }
    }
    array_set_len(base, n);
    written(base, static_cast<int64_t>(base) + ARRAY_ELEMS);
    push_int(base);
}

}  // namespace

void map_use_reference_walk(bool on) {
    reference_walk = on;
    map_index_reset();
}

VANTEL_FAMILY_PART(ds, map) {
    family.add(OP_HASH_NEW, op_hash_new);
    family.add(OP_HASH_SET, map_ops::op_hash_set);
    family.add(OP_HASH_GET, map_ops::op_hash_get);
    family.add(OP_HASH_HAS, op_hash_has);
    family.add(OP_HASH_KEYS, op_hash_keys);
}
