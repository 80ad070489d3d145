// Hash maps: chains of map blocks carved from the heap. Slot j of a block at T
// keeps its key in cell T - 2j and its value in T - 2j - 1; the link to the
// next block sits in T - 1458.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/store_window.h"
#include "core/strpool.h"
#include "core/trits.h"
#include "vm/ds.h"
#include "vm/interp.h"
#include "vm/isa.h"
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

struct Key {
    int32_t stored;     // integer form kept in the key cell
    bool is_string;
    const char* text;   // a string key's bytes: no string is made during a lookup
    uint32_t len;
    // The first slot probed, 0..728. Taken when first asked for: a lookup the
    // side index answers on trust never needs it.
    int32_t hash() const {
        if (hash_ < 0) hash_ = is_string ? trit_hash_str(text, static_cast<int32_t>(len)) : trit_hash_cube(&cube);
        return hash_;
    }
    Cube cube;
    mutable int32_t hash_ = -1;
};

Key make_key(const Cube& c) {
    Key k{cube_to_int(&c), false, "", 0, c};
    k.is_string = str_valid(k.stored);
    if (k.is_string) {
        k.text = str_data(k.stored);   // never a copy: a prefix of a grown string is read in place
        k.len = static_cast<uint32_t>(str_len(k.stored));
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
        int32_t slot = key.hash();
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

// ---- the side index ------------------------------------------------------
// Short string keys crowd a few slots under the trit hash, so the walk above
// runs through hundreds of slots, reading each key cell as an integer and
// comparing texts. The side index remembers, per text, the block and slot
// where the walk found it, and a copy of every key cell and link cell of the
// chain as the index last saw them. Programs may write map cells directly, so
// an entry is trusted only when every cell the walk would read on its way to
// that slot still equals the copy: then the walk would read the same values,
// meet no empty slot and no other key of that text, and stop at the same slot.
// Anything else (a changed cell, renumbered strings, a chain the index does
// not cover) goes the walk's way, so results never differ from it.
bool reference_walk = false;
int64_t index_hits = 0;
int64_t trusted_hits = 0;   // of those, answered without reading the path
void update_watch();

constexpr int kIndexedMaps = 8;
constexpr int32_t kIndexedBlocks = 8;
constexpr int64_t kLinkOffset = MAP_BLOCK_CELLS - 1;
// An index that keeps going stale between lookups costs a full read of its
// chain each time: after a stale index had fewer hits than this, the map is
// walked plainly for kCooldown lookups.
constexpr uint32_t kMinHits = 16;
constexpr uint32_t kCooldown = 256;
constexpr uint32_t kMaxWait = 64;

// Trits of a cell in the first 24 bytes, zeros after: whole aligned lines
// of 16 bytes, so the check reads each with one aligned load.
struct alignas(16) Trits32 {
    uint8_t b[32];
};

inline void copy_trits(Trits32& out, const Cube* c) {
    std::memcpy(out.b, c->t, 24);
    std::memset(out.b + 24, 0, 8);
}

// True when the key cells of slots [a, b) of the block at top hold the trits
// of shadow[a..b). Only trits decide a key cell's integer reading.
bool keys_unchanged(int32_t top, const Trits32* shadow, int32_t a, int32_t b) {
    const Cube* c = memory + key_cell(top, a);
#if defined(__SSE2__)
    // Two slots a round into two accumulators: the loop is bound by how many
    // instructions a slot takes, not by the loads.
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    auto diff = [&](const Cube* cell, const Trits32& s) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell->t));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell->t + 16));
        const __m128i slo = _mm_load_si128(reinterpret_cast<const __m128i*>(s.b));
        const __m128i shi = _mm_load_si128(reinterpret_cast<const __m128i*>(s.b + 16));
        return _mm_or_si128(_mm_xor_si128(lo, slo), _mm_xor_si128(hi, shi));
    };
    int32_t p = a;
    for (; p + 2 <= b; p += 2, c -= 4) {
        acc0 = _mm_or_si128(acc0, diff(c, shadow[p]));
        acc1 = _mm_or_si128(acc1, diff(c - 2, shadow[p + 1]));
    }
    if (p < b) acc0 = _mm_or_si128(acc0, diff(c, shadow[p]));
    const __m128i acc = _mm_or_si128(acc0, acc1);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF;
#else
    for (int32_t p = a; p < b; ++p, c -= 2)
        if (std::memcmp(c->t, shadow[p].b, 24) != 0) return false;
    return true;
#endif
}

struct IndexedBlock {
    int32_t top = 0;
    Trits32 link;             // its link cell
    Trits32 keys[kSlots];     // its key cells
    int32_t value[kSlots];    // their integer readings
};

struct Entry {
    uint32_t tag;
    int16_t slot;   // -1: free
    int16_t block;
};

uint32_t text_tag(const char* s, uint32_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 0x100000001b3ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

class MapIndex {
public:
    int32_t map() const { return map_; }
    uint64_t last_use() const { return last_use_; }
    void touch(uint64_t now) { last_use_ = now; }
    // Frees everything.
    void drop() {
        forget();
        blocks_.clear();
        blocks_.shrink_to_fit();
        table_.clear();
        table_.shrink_to_fit();
        mask_ = 0;
    }
    // Takes the slot for another map, keeping its memory for it.
    void claim(int32_t map) {
        forget();
        map_ = map;
    }
    void forget() {
        map_ = 0;
        built_ = false;
        verified_ok_ = false;
        nblocks_ = 0;
        clear_entries();
        cooldown_ = 0;
        update_watch();
    }
    // Usable now (rebuilt when strings were renumbered or it went stale).
    bool ready() {
        if (built_ && epoch_ == str_epoch && str_count <= handle_floor_ && cells_ == memory && cells_max_ == MEM_MAX)
            return true;
        if (cooldown_ > 0) {
            --cooldown_;
            return false;
        }
        return build();
    }
    void stale() {
        if (built_ && hits_ < kMinHits) cooldown_ = kCooldown;
        built_ = false;
        verified_ok_ = false;
    }
    // The chain grew: read it again at the next lookup.
    void rebuild_later() { built_ = false; }

    Found find(const Key& key) {
        const uint32_t tag = text_tag(key.text, key.len);
        for (uint32_t i = tag & mask_; !table_.empty(); i = (i + 1) & mask_) {
            const Entry& e = table_[i];
            if (e.slot < 0) break;
            if (e.tag != tag || !keys_match(key, blocks_[e.block]->value[e.slot])) continue;
            if (copy_trusted()) {
                ++trusted_hits;
            } else if (!path_unchanged(e.block, e.slot, key.hash())) {
                stale();
                return lookup(map_, key);
            }
            ++hits_;
            ++index_hits;
            Found f;
            f.match = key_cell(blocks_[e.block]->top, e.slot);
            f.last_block = blocks_[e.block]->top;
            return f;
        }
        const Found f = lookup(map_, key);
        if (f.match >= 0) learn(tag, key, f);
        return f;
    }

    // A key cell of this map was written by HASH_SET: the copy follows.
    void key_written(int64_t at) {
        if (!built_) return;
        for (size_t b = 0; b < nblocks_; ++b) {
            IndexedBlock& blk = *blocks_[b];
            const int64_t d = static_cast<int64_t>(blk.top) - at;
            if (d < 0 || d > 2 * (kSlots - 1) || d % 2 != 0) continue;
            const int32_t slot = static_cast<int32_t>(d / 2);
            // Filling an empty slot of the last block changes no path that
            // ends at an entry; anywhere else paths through it may change.
            if (blk.value[slot] != 0 || b + 1 != nblocks_) clear_entries();
            copy_trits(blk.keys[slot], memory + at);
            blk.value[slot] = cube_to_int(memory + at);
            note_floor(blk.value[slot]);
            return;
        }
        stale();
    }

    // Cells [first, last] holding the chain's key and link cells, when it has
    // a copy of them.
    bool span(int64_t* first, int64_t* last) const {
        if (nblocks_ == 0) return false;
        for (size_t b = 0; b < nblocks_; ++b) {
            *first = std::min<int64_t>(*first, static_cast<int64_t>(blocks_[b]->top) - kLinkOffset);
            *last = std::max<int64_t>(*last, blocks_[b]->top);
        }
        return true;
    }
    // How many of the key and link cells copied are cell `at` (blocks of a
    // chain may overlap).
    int copies(int64_t at) const {
        int n = 0;
        for (size_t b = 0; b < nblocks_; ++b) {
            const int64_t d = static_cast<int64_t>(blocks_[b]->top) - at;
            n += d == kLinkOffset || (d >= 0 && d <= 2 * (kSlots - 1) && d % 2 == 0);
        }
        return n;
    }

private:
    bool build() {
        built_ = false;
        hits_ = 0;
        clear_entries();
        size_t n = 0;
        for (ChainWalk walk(map_); !walk.done(); walk.next()) {
            const int32_t top = walk.block();
            if (n == kIndexedBlocks || !slot_cells_valid(key_cell(top, kSlots - 1)) || !slot_cells_valid(top)) {
                cooldown_ = kCooldown;
                return false;
            }
            if (n == blocks_.size()) blocks_.push_back(std::make_unique<IndexedBlock>());
            IndexedBlock& blk = *blocks_[n++];
            blk.top = top;
            copy_trits(blk.link, memory + top - kLinkOffset);
            const Cube* c = memory + top;
            for (int32_t slot = 0; slot < kSlots; ++slot, c -= 2) {
                copy_trits(blk.keys[slot], c);
                blk.value[slot] = cube_to_int(c);
            }
        }
        nblocks_ = n;
        handle_floor_ = INT32_MAX;
        for (size_t b = 0; b < n; ++b)
            for (int32_t v : blocks_[b]->value) note_floor(v);
        epoch_ = str_epoch;
        // Another cell memory (or another bound on it) puts other cells, or
        // none, where the blocks were.
        cells_ = memory;
        cells_max_ = MEM_MAX;
        built_ = n > 0;
        // The copy is what the cells hold now.
        verified_ = map_cells_epoch;
        verified_ok_ = built_;
        update_watch();
        return built_;
    }

    // An integer in the handle range that names no string yet reads as no
    // match now, and would match once that string is made.
    void note_floor(int32_t v) {
        if (v < STR_HANDLE_BASE) return;
        const int32_t i = v - STR_HANDLE_BASE;
        if (i >= str_count && i < handle_floor_) handle_floor_ = i;
    }

    // Whether the copy may be trusted without reading the cells: in a lookup
    // the run loop vouches for (nothing but map code wrote cells since the
    // epoch moved), once the whole copy has been checked in this epoch.
    bool copy_trusted() {
        if (!map_cells_trusted) return false;
        if (verified_ok_ && verified_ == map_cells_epoch) {
            ++reuses_;
            return true;
        }
        // A program that runs other opcodes between every two lookups would
        // pay a check of the whole chain at each: after a check no later
        // lookup made use of, the next few lookups read their paths only.
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        wait_ = reuses_ > 0 ? 0 : std::min<uint32_t>(2 * wait_ + 1, kMaxWait);
        skip_ = wait_;
        reuses_ = 0;
        if (!chain_unchanged()) return false;
        verified_ = map_cells_epoch;
        verified_ok_ = true;
        return true;
    }

    bool chain_unchanged() const {
        for (size_t b = 0; b < nblocks_; ++b) {
            const IndexedBlock& blk = *blocks_[b];
            if (std::memcmp(memory[blk.top - kLinkOffset].t, blk.link.b, 24) != 0 ||
                !keys_unchanged(blk.top, blk.keys, 0, kSlots))
                return false;
        }
        return true;
    }

    void clear_entries() {
        if (count_ == 0) return;
        for (Entry& e : table_) e.slot = -1;
        count_ = 0;
    }

    // Whether the cells the walk reads for a key of this hash, up to slot
    // `slot` of block `block`, equal the copy.
    bool path_unchanged(int32_t block, int32_t slot, int32_t hash) const {
        for (int32_t b = 0; b <= block; ++b) {
            const IndexedBlock& blk = *blocks_[b];
            if (b > 0) {
                const IndexedBlock& prev = *blocks_[b - 1];
                if (std::memcmp(memory[prev.top - kLinkOffset].t, prev.link.b, 24) != 0) return false;
            }
            int32_t last = slot;   // the slot where the walk leaves this block
            if (b < block) {
                last = -1;
                for (int32_t p = hash, k = 0; k < kSlots; ++k, p = p + 1 == kSlots ? 0 : p + 1)
                    if (blk.value[p] == 0) {
                        last = p;
                        break;
                    }
                if (last < 0) last = hash == 0 ? kSlots - 1 : hash - 1;
            }
            const bool ok = last >= hash ? keys_unchanged(blk.top, blk.keys, hash, last + 1)
                                         : keys_unchanged(blk.top, blk.keys, hash, kSlots) &&
                                               keys_unchanged(blk.top, blk.keys, 0, last + 1);
            if (!ok) return false;
        }
        return true;
    }

    // Remembers where the walk found a key, when the cells it read are the copy.
    void learn(uint32_t tag, const Key& key, const Found& f) {
        int32_t block = -1;
        for (size_t b = 0; b < nblocks_; ++b)
            if (blocks_[b]->top == f.last_block) block = static_cast<int32_t>(b);
        if (block < 0) return;
        const int32_t slot = static_cast<int32_t>((f.last_block - f.match) / 2);
        if (!copy_trusted() && !path_unchanged(block, slot, key.hash())) {
            stale();
            return;
        }
        if (2 * (count_ + 1) > table_.size()) grow();
        for (uint32_t i = tag & mask_;; i = (i + 1) & mask_) {
            Entry& e = table_[i];
            if (e.slot >= 0) continue;
            e = Entry{tag, static_cast<int16_t>(slot), static_cast<int16_t>(block)};
            ++count_;
            return;
        }
    }

    void grow() {
        std::vector<Entry> old;
        old.swap(table_);
        table_.assign(old.empty() ? 1024 : 2 * old.size(), Entry{0, -1, 0});
        mask_ = static_cast<uint32_t>(table_.size() - 1);
        for (const Entry& e : old) {
            if (e.slot < 0) continue;
            uint32_t i = e.tag & mask_;
            while (table_[i].slot >= 0) i = (i + 1) & mask_;
            table_[i] = e;
        }
    }

    int32_t map_ = 0;
    bool built_ = false;
    uint32_t epoch_ = 0;
    const Cube* cells_ = nullptr;
    int32_t cells_max_ = 0;
    int32_t handle_floor_ = INT32_MAX;
    uint32_t hits_ = 0;
    uint32_t cooldown_ = 0;
    // The epoch in which the whole copy was last found equal to the cells.
    uint64_t verified_ = 0;
    bool verified_ok_ = false;
    uint32_t reuses_ = 0;   // lookups that relied on that check
    uint32_t wait_ = 0;
    uint32_t skip_ = 0;
    uint64_t last_use_ = 0;
    std::vector<std::unique_ptr<IndexedBlock>> blocks_;   // the first nblocks_ are the chain
    size_t nblocks_ = 0;
    std::vector<Entry> table_;
    uint32_t mask_ = 0;
    size_t count_ = 0;
};

MapIndex indexes[kIndexedMaps];
uint64_t lookups = 0;
// A map takes the slot of the one used least recently, and only when that
// one has not been used for this many lookups: a program going round more
// maps than there are slots walks them as before instead of reading a chain
// again at every lookup.
constexpr uint64_t kIdleBeforeEviction = 4096;

// A store is about to change cell `at`: when it is a cell some index copied,
// no copy is trusted until checked again. HASH_SET writing a key of map
// `own` leaves out that map's index, which updates its copy of the one key
// cell itself.
void copied_cell_written(int64_t at, int32_t own = 0) {
    for (const MapIndex& ix : indexes)
        if (ix.copies(at) > (own != 0 && ix.map() == own ? 1 : 0)) {
            ++map_cells_epoch;
            return;
        }
}

// The run loop's stores to the cells the indexes copied are seen.
void update_watch() {
    int64_t first = INT64_MAX, last = INT64_MIN;
    bool any = false;
    for (const MapIndex& ix : indexes) any = ix.span(&first, &last) || any;
    if (any) cell_watch(first, last, [](int64_t at) { copied_cell_written(at); });
    else cell_watch(1, 0, nullptr);
}

MapIndex* index_of(int32_t map) {
    for (MapIndex& ix : indexes)
        if (ix.map() == map) return &ix;
    return nullptr;
}

// A lookup as the walk gives it, through the side index where one applies.
Found find(int32_t map, const Key& key) {
    if (reference_walk || !key.is_string) return lookup(map, key);
    ++lookups;
    MapIndex* ix = index_of(map);
    if (ix == nullptr) {
        ix = index_of(0);   // a free slot
        if (ix == nullptr) {
            ix = &indexes[0];
            for (MapIndex& other : indexes)
                if (other.last_use() < ix->last_use()) ix = &other;
            if (lookups - ix->last_use() < kIdleBeforeEviction) return lookup(map, key);
        }
        ix->claim(map);
    }
    ix->touch(lookups);
    if (!ix->ready()) return lookup(map, key);
    return ix->find(key);
}

void note_key_written(int32_t map, int64_t at) {
    if (MapIndex* ix = index_of(map)) ix->key_written(at);
}

void note_block_added(int32_t map) {
    if (MapIndex* ix = index_of(map)) ix->rebuild_later();
}

void store_slot(int32_t map, int64_t at, const Key& key, const Cube& value) {
    copied_cell_written(at, map);
    copied_cell_written(at - 1);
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
    const Found f = find(map, key);
    if (f.match >= 0) {
        // A value cell of one chain may be a key cell of another.
        copied_cell_written(f.match - 1);
        memory[f.match - 1] = value;
    } else if (f.first_empty >= 0) {
        store_slot(map, f.first_empty, key, value);
        note_key_written(map, f.first_empty);
    } else {
        const int32_t block = map_block_new();
        ++map_cells_epoch;   // the new block's cells were written
        if (block != 0) {
            Cube link;
            int_to_cube(&link, block);
            cell_store(static_cast<int64_t>(f.last_block) - (MAP_BLOCK_CELLS - 1), link);
            const int64_t at = key_cell(block, key.hash());
            if (slot_cells_valid(at)) store_slot(map, at, key, value);
            note_block_added(map);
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
    const Found f = find(map, make_key(key_c));
    if (f.match >= 0) push(memory + f.match - 1);
    else push_int(-1);
}

void op_hash_has() {
    Cube key_c;
    pop(&key_c);
    const int32_t map = pop_int();
    push_int(map_usable(map) && find(map, make_key(key_c)).match >= 0 ? 1 : -1);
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

void map_use_reference_walk(bool on) {
    reference_walk = on;
    map_index_reset();
}

int64_t map_index_hits() { return index_hits; }
int64_t map_index_trusted_hits() { return trusted_hits; }

void map_index_reset() {
    for (MapIndex& ix : indexes) ix.drop();
    lookups = 0;
    ++map_cells_epoch;
}

uint64_t map_cells_epoch = 0;
bool map_cells_trusted = false;

bool map_keeps_cells(int32_t op) {
    // The arithmetic and comparison families touch no cell (their files hold
    // no cell access); of the text opcodes, those that only read cells and
    // the string pool. A string made here may start a collection, which
    // renumbers handles in cells: the index sees that by the pool's epoch.
    static const std::array<bool, OPCODE_COUNT> keeps = [] {
        std::array<bool, OPCODE_COUNT> t{};
        for (int32_t k = 0; k < OPCODE_COUNT; ++k)
            t[k] = opcode_family(k) == OpFamily::arith || opcode_family(k) == OpFamily::cmp;
        for (int32_t k : {OP_HASH_GET, OP_HASH_HAS, OP_HASH_SET, OP_TOSTR, OP_STR_NEW, OP_STR_LEN, OP_STR_CAT,
                          OP_STR_CMP, OP_STR_FIND, OP_STR_GETC, OP_STR_SLICE, OP_STR_CONTAINS, OP_INTERPOLATE})
            t[k] = true;
        return t;
    }();
    return static_cast<uint32_t>(op) < static_cast<uint32_t>(OPCODE_COUNT) && keeps[op];
}

VANTEL_FAMILY_PART(ds, map) {
    family.add(OP_HASH_NEW, op_hash_new);
    family.add(OP_HASH_SET, op_hash_set);
    family.add(OP_HASH_GET, op_hash_get);
    family.add(OP_HASH_HAS, op_hash_has);
    family.add(OP_HASH_KEYS, op_hash_keys);
}
