// The side index of hash maps: for each map, where the walk over its chain
// would find each key. See vm/engine/map_index.h.
//
// The walk probes every block of the chain in turn, from the key's slot h
// onward, until an empty key cell or a match; so a key is found in the
// earliest block that holds it where no empty slot lies between h and it.
// The index keeps what each key cell of the chain reads as, a table from
// each stored key (its text, or its integer) to the slots holding it, and per
// block a bitmap of its empty slots: a lookup then costs a probe of the table
// and, in a block with empty slots, one scan of that bitmap, whatever the
// number of keys.
//
// The cells are the truth: programs may write any of them. An index trusts
// what it read only while it is told of every write to its chain's cells
// (by map_index_cells_written, from the map opcodes, the store window's
// watch over the run loop's stores, and other reporting writers) and the
// run loop vouches that nothing else wrote (map_cells_epoch,
// map_cells_trusted). Otherwise it reads its whole chain again first.
#include "vm/engine/map_index.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "core/memory.h"
#include "core/store_window.h"
#include "vm/engine/opcode_touch.h"
#include "vm/isa/isa.h"

uint64_t map_cells_epoch = 0;
MapLastFound map_last_found;
bool map_cells_trusted = false;

namespace {

constexpr int32_t kSlots = MAP_SLOTS;
constexpr int kWords = (kSlots + 63) / 64;
// Per slot, what the index learnt of its key: the key's probe slot (bits
// 0-9, kNoHash when not yet asked for) and the stamp of its block (bits
// 10-31, 0 for none) at which a probe from there was found to reach it.
constexpr uint32_t kHashBits = 10;
constexpr uint32_t kNoHash = (1u << kHashBits) - 1;
constexpr uint32_t kStampEnd = 1u << (32 - kHashBits);
// A chain the index cannot hold (one that runs into itself or into another
// indexed chain, or reaches below cell 1458) is walked for this many
// lookups before the index tries again.
constexpr uint32_t kCooldown = 256;
// More matches than this for one key (only cells written by a program give
// duplicates): the walk answers.
constexpr int kMaxMatches = 8;
// Cells told of singly before a whole read is cheaper.
constexpr size_t kMaxDirty = 256;
// Chains of at most this many blocks are read whole whenever the index
// cannot know what changed; a longer one only while its reads serve at
// least kServed lookups each, else after up to kMaxWait walked lookups.
constexpr size_t kSmallChain = 4;
constexpr uint32_t kServed = 4;
constexpr uint32_t kMaxWait = 64;

int64_t hits = 0;
int64_t trusted_hits = 0;
int64_t rereads = 0;
int64_t chain_reads = 0;  // rereads and first reads

// A text of up to 7 bytes and its length in one word; a longer text packs as
// kLongText, which no shorter one packs as. The bytes are read as two loads
// that may overlap (a call to copy a few bytes cost more than the lookup's
// probe).
constexpr uint64_t kLongText = ~uint64_t{0};
uint64_t packed_text(const char* s, uint32_t n) {
    if (n > 7) return kLongText;
    uint64_t w = 0;
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        w = a | static_cast<uint64_t>(b) << (8 * (n - 4));
    } else if (n > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        w = u[0] | static_cast<uint64_t>(u[n >> 1]) << (8 * (n >> 1)) |
            static_cast<uint64_t>(u[n - 1]) << (8 * (n - 1));
    }
    return w | static_cast<uint64_t>(n) << 56;
}

// The tag of a text packed_text packs whole.
uint32_t short_text_tag(uint64_t packed) {
    uint64_t h = packed * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// A hash of a text, from its packed word when it has one.
uint32_t text_tag(const char* s, uint32_t n) {
    if (n <= 7) return short_text_tag(packed_text(s, n));
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n > 8; s += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, s, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // The last 1 to 8 bytes as two loads that may overlap (the length is in h).
    uint64_t w = 0;
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        w = static_cast<uint64_t>(a) << 32 | b;
    } else if (n > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        w = static_cast<uint64_t>(u[0]) << 16 | static_cast<uint64_t>(u[n >> 1]) << 8 | u[n - 1];
    }
    h = (h ^ w) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Where an integer key's probe starts. The upper half of one product: its
// low bits, which pick the entry, take every bit of the key below them, and
// keys in steps (the common integer keys) land evenly spread, which linear
// probing wants.
uint32_t int_tag(int32_t v) { return static_cast<uint32_t>((static_cast<uint32_t>(v) * 0x9E3779B97F4A7C15ull) >> 32); }

// Two stored keys that every probe matches alike.
bool same_key(int32_t a, int32_t b) {
    if (a == b) return true;
    if (!str_valid(a) || !str_valid(b) || str_len(a) != str_len(b)) return false;
    return std::memcmp(str_data(a), str_data(b), static_cast<size_t>(str_len(a))) == 0;
}

int32_t next_block(int32_t link) { return link > 0 && link < MEM_MAX ? link : 0; }

int32_t cyclic(int32_t from, int32_t to) { return to >= from ? to - from : to - from + kSlots; }

// A block of a chain as its cells read when the index last looked.
struct Block {
    int32_t top;
    int32_t link;            // its link cell
    int32_t filled;          // key cells that do not read 0
    uint32_t stamp;          // moves whenever a slot becomes empty or filled
    uint64_t empty[kWords];  // bit s: slot s's key cell reads 0
};

// The first empty slot from h on, cyclically; -1 in a full block.
int32_t next_empty(const Block& b, int32_t h) {
    int w = h >> 6;
    uint64_t bits = b.empty[w] & (~uint64_t{0} << (h & 63));
    for (int k = 0; k <= kWords; ++k) {  // the word of h comes round again for the slots below h
        if (bits != 0) return (w << 6) + __builtin_ctzll(bits);
        w = w + 1 == kWords ? 0 : w + 1;
        bits = b.empty[w];
    }
    return -1;
}

class MapIndex;

// Every block an index holds, by its lowest cell (the link cell). Blocks held
// never overlap, so a cell written belongs to one block of one index at most.
struct Held {
    int32_t top;
    MapIndex* index;
    uint32_t pos;  // its place in the chain
};
std::map<int64_t, Held> held;
// The block a cell was last looked up in, or the last lookup answered from
// (cleared when any block is let go): writes come near lookups.
struct Hint {
    int64_t lo = 1, hi = 0;
    Held at{};
} hint;
bool watch_stale = false;

void hold(int64_t lo, const Held& h) {
    held.emplace(lo, h);
    watch_stale = true;
}

void let_go(int64_t lo) {
    held.erase(lo);
    hint = Hint{};
    watch_stale = true;
}

// Whether cells lo..hi meet a block held.
bool overlaps_held(int64_t lo, int64_t hi) {
    auto it = held.lower_bound(lo);
    if (it != held.end() && it->first <= hi) return true;
    return it != held.begin() && std::prev(it)->second.top >= lo;
}

class MapIndex {
public:
    int32_t map() const { return map_; }
    uint64_t last_use() const { return last_use_; }
    void touch(uint64_t now) { last_use_ = now; }

    void claim(int32_t map) {
        release();
        map_ = map;
        cooldown_ = 0;
        wait_ = 0;
        skip_ = 0;
    }
    // Lets go of the map and frees everything.
    void release() {
        drop_blocks();
        map_ = 0;
        state_ = State::unbuilt;
        std::vector<Block>().swap(blocks_);
        std::vector<int32_t>().swap(keys_);
        std::vector<uint64_t>().swap(texts_);
        std::vector<uint32_t>().swap(learnt_);
        std::vector<Entry>().swap(table_);
        std::vector<Dirty>().swap(dirty_);
        mask_ = 0;
        count_ = 0;
        dups_ = 0;
    }
    // Some of its cells were overwritten wholesale: read everything again.
    void lost() {
        drop_blocks();
        state_ = State::unbuilt;
    }

    // A cell d below the top of block pos (at top) is about to change or has
    // changed.
    void written(uint32_t pos, int32_t top, int64_t d) {
        if (d != MAP_LINK_OFFSET && d % 2 != 0) return;  // a value cell: the walk never reads it
        if (dirty_.size() == kMaxDirty) {
            reread_all_ = true;
            return;
        }
        dirty_.push_back(Dirty{pos, top, d == MAP_LINK_OFFSET ? -1 : static_cast<int32_t>(d / 2)});
    }

    // Cell d below the top of block pos (at top), a key cell, now reads v
    // and its value cell was written: filed now. False when it is no key
    // cell of the block (another chain's cell may lie there), when the
    // index has cells to read first, or no longer holds that block.
    bool key_stored(uint32_t pos, int32_t top, int64_t d, int32_t v) {
        if (state_ != State::ready || reread_all_ || !dirty_.empty() || d % 2 != 0 || d > 2 * (kSlots - 1) ||
            pos >= blocks_.size() || blocks_[pos].top != top)
            return false;
        const int32_t slot = static_cast<int32_t>(d / 2);
        if (v != keys_[static_cast<size_t>(pos) * kSlots + slot]) set_slot(pos, slot, v);
        return true;
    }

    // Brings the index up to what the cells read now; false when it cannot
    // hold this chain (then the caller walks).
    bool prepare() {
        if (current()) {
            if (!dirty_.empty()) apply_dirty();
            return state_ == State::ready;
        }
        if (state_ == State::off) {
            if (cooldown_ > 0) {
                --cooldown_;
                return false;
            }
            state_ = State::unbuilt;
        }
        if (state_ == State::ready && (cells_ != memory || cells_max_ != MEM_MAX || str_epoch_ != str_epoch)) lost();
        if (state_ == State::unbuilt) return build();
        // An integer key equal to the handle of a string not made yet is
        // filed as an integer; once the string exists it is filed by text.
        if (pending_ < str_count) refile();
        if (reread_all_ || !map_cells_trusted || read_epoch_ != map_cells_epoch) {
            if (!read_pays()) return false;
            return reread();
        }
        if (!dirty_.empty()) apply_dirty();
        return state_ == State::ready;
    }

    // What the cells read now is what the index read, but for the cells told
    // of since (dirty_): no chain needs reading again.
    bool current() const {
        return state_ == State::ready && cells_ == memory && cells_max_ == MEM_MAX && str_epoch_ == str_epoch &&
               pending_ >= str_count && !reread_all_ && map_cells_trusted && read_epoch_ == map_cells_epoch;
    }
    // The key cell of the last key found when a lookup of stored would now
    // answer it from the memo below, counted as that lookup; else -1.
    int64_t found_again(int64_t stored) {
        // The memo is kept only for keys that probe as stored, never key 0
        // or the integer key 0 is kept as: so a key equal to it probes as
        // stored too.
        if (memo_version_ != version_ || stored != memo_stored_ || !current() || !dirty_.empty()) return -1;
        ++hits;
        ++served_;
        const uint32_t pos = block_of(memo_loc_);
        const int32_t top = blocks_[pos].top;
        aim_hint(pos, top);
        return map_key_cell(top, slot_of(memo_loc_, pos));
    }

    bool find(const MapKey& key, bool want_slot, MapFound* out) {
        // The same key as the last lookup found, nothing changed since: the
        // same slot (a program often reads a key and then sets it).
        if (memo_version_ == version_ && key.stored == memo_stored_ && key.probes_as_stored())
            return answer(memo_loc_, out);
        // A string matches the keys filed by its text, an integer the
        // integer keys equal to it.
        const uint64_t packed = key.is_string ? packed_text(key.text, key.len) : kLongText;
        const uint32_t tag = !key.is_string        ? static_cast<uint32_t>(key.stored)
                             : packed != kLongText ? short_text_tag(packed)
                                                   : text_tag(key.text, key.len);
        const int32_t by_text = key.is_string ? kByText : 0;
        int32_t found[kMaxMatches];
        int n = 0;
        for (uint32_t i = (key.is_string ? tag : int_tag(key.stored)) & mask_;; i = (i + 1) & mask_) {
            const Entry e = table_[i];
            if (e.loc < 0) break;
            if (e.tag != tag || (e.loc & kByText) != by_text) continue;
            // A short text is told from the copy filed with it, not read
            // from the pool.
            if (by_text != 0 && (packed != kLongText ? texts_[e.loc & kLocBits] != packed
                                                     : !map_key_matches(key, keys_[e.loc & kLocBits])))
                continue;
            if (n == kMaxMatches) return false;
            found[n++] = e.loc & kLocBits;
            if (dups_ == 0) break;  // no key is stored twice: this is the one
        }
        int32_t best = -1;
        if (n == 1 && reaches_known(key, found[0])) {
            best = found[0];
        } else {
            const int32_t h = n > 0 ? probe_hash(key, found[0]) : -1;
            int32_t best_dist = 0;
            for (int k = 0; k < n; ++k) {
                const int32_t loc = found[k];
                const Block& b = blocks_[loc / kSlots];
                const int32_t dist = cyclic(h, loc % kSlots);
                if (b.filled < kSlots && dist > cyclic(h, next_empty(b, h))) continue;
                if (best < 0 || loc / kSlots < best / kSlots || (loc / kSlots == best / kSlots && dist < best_dist)) {
                    best = loc;
                    best_dist = dist;
                }
            }
            if (n == 1 && best >= 0 && key.probes_as_stored())
                learnt_[best] = blocks_[best / kSlots].stamp << kHashBits | static_cast<uint32_t>(h);
        }
        if (best >= 0) {
            if (key.probes_as_stored()) {
                memo_version_ = version_;
                memo_stored_ = key.stored;
                memo_loc_ = best;
                map_last_found = MapLastFound{map_, key.stored};
            }
            return answer(best, out);
        }
        ++hits;
        ++served_;
        *out = MapFound{};
        out->indexed = true;
        if (want_slot) {
            const int32_t h = key.hash();
            while (first_open_ < blocks_.size() && blocks_[first_open_].filled == kSlots) ++first_open_;
            if (first_open_ < blocks_.size()) {
                const Block& b = blocks_[first_open_];
                out->first_empty = map_key_cell(b.top, next_empty(b, h));
                aim_hint(static_cast<uint32_t>(first_open_), b.top);  // the store that asked writes there
            }
            out->last_block = blocks_.back().top;
        }
        return true;
    }

    bool answer(int32_t loc, MapFound* out) {
        ++hits;
        ++served_;
        const uint32_t pos = block_of(loc);
        const int32_t top = blocks_[pos].top;
        *out = MapFound{map_key_cell(top, slot_of(loc, pos)), -1, top, true};
        aim_hint(pos, top);
        return true;
    }
    // A slot's place in the chain (loc is never negative): unsigned, so the
    // division by the block size is a multiply and a shift.
    static uint32_t block_of(int32_t loc) { return static_cast<uint32_t>(loc) / kSlots; }
    static int32_t slot_of(int32_t loc, uint32_t pos) {
        return static_cast<int32_t>(static_cast<uint32_t>(loc) - pos * kSlots);
    }
    // Block pos, at top, is where the cells written next lie.
    void aim_hint(uint32_t pos, int32_t top) {
        hint.lo = static_cast<int64_t>(top) - MAP_LINK_OFFSET;
        hint.hi = top;
        hint.at = Held{top, this, pos};
    }

    size_t bytes() const {
        return sizeof(MapIndex) + blocks_.capacity() * sizeof(Block) + keys_.capacity() * sizeof(int32_t) +
               learnt_.capacity() * sizeof(uint32_t) + texts_.capacity() * sizeof(uint64_t) +
               table_.capacity() * sizeof(Entry) + dirty_.capacity() * sizeof(Dirty) + blocks_.size() * kHeldNodeBytes;
    }

private:
    enum class State : uint8_t { unbuilt, ready, off };
    // A key filed in the table. A string a key cell names now is filed by
    // its text: tag is a hash of the text, loc has kByText. Any other key is
    // filed by its integer, which is the tag.
    struct Entry {
        uint32_t tag;
        int32_t loc;  // block position * 729 + slot, and kByText; -1: a free entry
    };
    static constexpr int32_t kByText = 1 << 30;
    static constexpr int32_t kLocBits = kByText - 1;

    // How the key in keys_[loc] is filed.
    Entry filing(int32_t loc) const {
        const int32_t v = keys_[loc];
        if (str_valid(v)) return Entry{text_tag(str_data(v), static_cast<uint32_t>(str_len(v))), loc | kByText};
        return Entry{static_cast<uint32_t>(v), loc};
    }
    uint32_t home(const Entry& e) const {
        return ((e.loc & kByText) != 0 ? e.tag : int_tag(static_cast<int32_t>(e.tag))) & mask_;
    }
    // Whether entry t files a key that matches the same probes as e's.
    bool twins(const Entry& t, const Entry& e) const {
        return t.tag == e.tag && ((t.loc ^ e.loc) & kByText) == 0 &&
               ((e.loc & kByText) == 0 || same_key(keys_[t.loc & kLocBits], keys_[e.loc & kLocBits]));
    }
    struct Dirty {
        uint32_t pos;
        int32_t top;
        int32_t slot;  // -1: the link cell
    };
    // What a node of `held` costs, roughly: counted with the index.
    static constexpr size_t kHeldNodeBytes = 64;

    bool build() {
        ++chain_reads;
        drop_blocks();
        blocks_.clear();
        keys_.clear();
        learnt_.clear();
        dirty_.clear();
        table_.assign(16, Entry{0, -1});
        mask_ = 15;
        count_ = 0;
        dups_ = 0;
        cells_ = memory;
        cells_max_ = MEM_MAX;
        str_epoch_ = str_epoch;
        read_epoch_ = map_cells_epoch;
        reread_all_ = false;
        served_ = 0;
        pending_ = INT32_MAX;
        first_open_ = 0;
        state_ = State::ready;
        return follow(0, map_, false);
    }

    // Whether to read the whole chain again now rather than let the walk
    // answer. A few blocks cost about one walk. A longer chain is read only
    // when its reads pay: when they keep being undone before a lookup used
    // them (a program writing cells between every two lookups, or a road
    // that never vouches for them), the walk answers a growing number of
    // lookups between tries.
    bool read_pays() {
        reread_all_ = true;  // until read
        if (blocks_.size() <= kSmallChain) return true;
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        wait_ = served_ >= kServed ? 0 : std::min<uint32_t>(2 * wait_ + 1, kMaxWait);
        skip_ = wait_;
        return true;
    }

    bool reread() {
        ++rereads;
        ++chain_reads;
        served_ = 0;
        dirty_.clear();
        reread_all_ = false;
        read_epoch_ = map_cells_epoch;
        return follow(0, map_, true);
    }

    // Makes blocks pos onward the chain as it goes on from top (0: it ends
    // there). A block already held at its place is read again when reread,
    // else taken as it is, with the rest of the chain after it.
    bool follow(uint32_t pos, int32_t top, bool reread) {
        for (;; ++pos) {
            if (top == 0) {
                truncate(pos);
                return true;
            }
            if (pos < blocks_.size() && blocks_[pos].top == top) {
                if (!reread) return true;
                read_block(pos);
            } else {
                truncate(pos);
                if (!add_block(top)) return false;
            }
            top = next_block(blocks_[pos].link);
        }
    }

    bool add_block(int32_t top) {
        const int64_t lo = static_cast<int64_t>(top) - MAP_LINK_OFFSET;
        // Below cell 1458 the walk stops at slots outside memory; a block
        // met twice or shared with another chain would be told of twice.
        if (lo < 0 || top >= MEM_MAX || overlaps_held(lo, top)) return go_off();
        const uint32_t pos = static_cast<uint32_t>(blocks_.size());
        hold(lo, Held{top, this, pos});
        Block b{top, 0, 0, 1, {}};
        for (uint64_t& w : b.empty) w = ~uint64_t{0};
        b.empty[kWords - 1] = (uint64_t{1} << (kSlots - 64 * (kWords - 1))) - 1;
        blocks_.push_back(b);
        // A quarter more room at a time, not twice: at most a fifth of the
        // room per slot lies unused.
        if (keys_.size() + kSlots > keys_.capacity()) {
            const size_t room = std::max(keys_.size() + kSlots, keys_.capacity() + keys_.capacity() / 4);
            keys_.reserve(room);
            learnt_.reserve(room);
        }
        keys_.resize(keys_.size() + kSlots, 0);
        learnt_.resize(learnt_.size() + kSlots, kNoHash);
        if (pos < first_open_) first_open_ = pos;
        read_block(pos);
        return true;
    }

    void read_block(uint32_t pos) {
        Block& b = blocks_[pos];
        b.link = cube_to_int(memory + b.top - MAP_LINK_OFFSET);
        const Cube* c = memory + b.top;
        const int32_t* k = &keys_[static_cast<size_t>(pos) * kSlots];
        for (int32_t slot = 0; slot < kSlots; ++slot, c -= 2) {
            const int32_t v = cube_to_int(c);
            if (v != k[slot]) set_slot(pos, slot, v);
        }
    }

    void set_slot(uint32_t pos, int32_t slot, int32_t v) {
        ++version_;
        const int32_t loc = static_cast<int32_t>(pos) * kSlots + slot;
        const int32_t old = keys_[loc];
        Block& b = blocks_[pos];
        const uint64_t bit = uint64_t{1} << (slot & 63);
        if (old != 0) remove(loc);
        if ((old == 0) != (v == 0)) {
            b.empty[slot >> 6] ^= bit;
            b.filled += v != 0 ? 1 : -1;
            if (v == 0 && pos < first_open_) first_open_ = pos;
            // Runs of filled slots changed: what was learnt of reaching them goes.
            if (++b.stamp == kStampEnd) {
                b.stamp = 1;
                for (int32_t k = 0; k < kSlots; ++k) learnt_[static_cast<size_t>(pos) * kSlots + k] &= kNoHash;
            }
        }
        keys_[loc] = v;
        learnt_[loc] = kNoHash;
        if (v != 0) {
            insert(loc);
            note_pending(v);
        }
    }

    void apply_dirty() {
        for (size_t i = 0; i < dirty_.size() && state_ == State::ready; ++i) {
            const Dirty d = dirty_[i];
            // A block dropped since was let go; one added since was read whole.
            if (d.pos >= blocks_.size() || blocks_[d.pos].top != d.top) continue;
            Block& b = blocks_[d.pos];
            if (d.slot >= 0) {
                const int32_t v = cube_to_int(memory + map_key_cell(b.top, d.slot));
                if (v != keys_[static_cast<size_t>(d.pos) * kSlots + d.slot]) set_slot(d.pos, d.slot, v);
                continue;
            }
            const int32_t link = cube_to_int(memory + b.top - MAP_LINK_OFFSET);
            if (link == b.link) continue;
            b.link = link;
            follow(d.pos + 1, next_block(link), false);
        }
        dirty_.clear();
    }

    // Files every key again by what it names now.
    void refile() {
        ++version_;
        pending_ = INT32_MAX;
        std::fill(table_.begin(), table_.end(), Entry{0, -1});
        count_ = 0;
        dups_ = 0;
        for (size_t loc = 0; loc < keys_.size(); ++loc) {
            const int32_t v = keys_[loc];
            if (v == 0) continue;
            insert(static_cast<int32_t>(loc));
            note_pending(v);
        }
        std::fill(learnt_.begin(), learnt_.end(), kNoHash);
    }

    // An integer key that is the handle of a string not made yet.
    void note_pending(int32_t v) {
        if (v >= STR_HANDLE_BASE && v - STR_HANDLE_BASE >= str_count)
            pending_ = std::min(pending_, v - STR_HANDLE_BASE);
    }

    // The probe slot of a key found at loc. A string's comes from its text
    // and a plain integer's from its value, so each is kept with the slot;
    // any other integer's comes from the probe's own trits.
    int32_t probe_hash(const MapKey& key, int32_t loc) {
        if (!key.probes_as_stored()) return key.hash();
        const uint32_t known = learnt_[loc] & kNoHash;
        if (known != kNoHash) return static_cast<int32_t>(known);
        const int32_t h = key.hash();
        learnt_[loc] = (learnt_[loc] & ~kNoHash) | static_cast<uint32_t>(h);
        return h;
    }

    // Whether the walk from the key's probe slot surely reaches loc: in a
    // full block it always does; elsewhere when it was found to since the
    // block's empty slots last changed.
    bool reaches_known(const MapKey& key, int32_t loc) const {
        const Block& b = blocks_[block_of(loc)];
        return b.filled == kSlots || (key.probes_as_stored() && learnt_[loc] >> kHashBits == b.stamp);
    }

    void truncate(uint32_t pos) {
        if (pos >= blocks_.size()) return;
        ++version_;
        for (size_t p = blocks_.size(); p-- > pos;) {
            let_go(static_cast<int64_t>(blocks_[p].top) - MAP_LINK_OFFSET);
            for (int32_t slot = 0; slot < kSlots; ++slot) {
                const int32_t loc = static_cast<int32_t>(p) * kSlots + slot;
                if (keys_[loc] != 0) remove(loc);
            }
        }
        blocks_.resize(pos);
        keys_.resize(static_cast<size_t>(pos) * kSlots);
        if (texts_.size() > keys_.size()) texts_.resize(keys_.size());
        learnt_.resize(static_cast<size_t>(pos) * kSlots);
        if (pos < first_open_) first_open_ = pos;
    }

    void drop_blocks() {
        ++version_;
        for (const Block& b : blocks_) let_go(static_cast<int64_t>(b.top) - MAP_LINK_OFFSET);
        blocks_.clear();
        keys_.clear();
        texts_.clear();
        learnt_.clear();
    }

    bool go_off() {
        const int32_t map = map_;
        release();
        map_ = map;
        state_ = State::off;
        cooldown_ = kCooldown;
        return false;
    }

    // Files the key now in keys_[loc].
    void insert(int32_t loc) {
        // At most four fifths full: probes stay within a line or two of 8-byte
        // entries, and a large table takes less of the caches than at half.
        if (5 * (count_ + 1) > 4 * table_.size()) grow();
        const Entry e = filing(loc);
        if ((e.loc & kByText) != 0) keep_text(loc);
        uint32_t i = home(e);
        bool twin = false;
        for (; table_[i].loc >= 0; i = (i + 1) & mask_) twin = twin || twins(table_[i], e);
        table_[i] = e;
        ++count_;
        dups_ += twin;
    }

    // The text of the key in keys_[loc], filed by it, packed beside it.
    // Out of line: integer maps never come here.
    [[gnu::noinline]] void keep_text(int32_t loc) {
        if (texts_.size() < keys_.size()) texts_.resize(keys_.size());
        texts_[loc] = packed_text(str_data(keys_[loc]), static_cast<uint32_t>(str_len(keys_[loc])));
    }

    // Takes out the entry of the key still in keys_[loc]. Linear probing: the
    // entries after it move back into its place when that does not put them
    // before their own first probe.
    void remove(int32_t loc) {
        const Entry e = filing(loc);
        uint32_t i = home(e);
        bool twin = false;
        for (; table_[i].loc != e.loc; i = (i + 1) & mask_) {
            if (table_[i].loc < 0) return;
            twin = twin || twins(table_[i], e);
        }
        if (dups_ > 0)
            for (uint32_t j = (i + 1) & mask_; table_[j].loc >= 0 && !twin; j = (j + 1) & mask_)
                twin = twins(table_[j], e);
        dups_ -= twin;
        for (uint32_t j = i;;) {
            j = (j + 1) & mask_;
            if (table_[j].loc < 0) break;
            const uint32_t h = home(table_[j]);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                table_[i] = table_[j];
                i = j;
            }
        }
        table_[i].loc = -1;
        --count_;
    }

    void grow() {
        std::vector<Entry> old(2 * table_.size(), Entry{0, -1});
        old.swap(table_);
        mask_ = static_cast<uint32_t>(table_.size() - 1);
        for (const Entry& e : old) {
            if (e.loc < 0) continue;
            uint32_t i = home(e);
            while (table_[i].loc >= 0) i = (i + 1) & mask_;
            table_[i] = e;
        }
    }

    int32_t map_ = 0;
    State state_ = State::unbuilt;
    uint32_t cooldown_ = 0;
    uint64_t last_use_ = 0;
    // What the copy was read under: another cell memory, bound or string
    // numbering makes it worthless.
    const Cube* cells_ = nullptr;
    int32_t cells_max_ = 0;
    uint32_t str_epoch_ = 0;
    uint64_t read_epoch_ = 0;  // map_cells_epoch when the chain was last read whole
    bool reread_all_ = false;
    uint32_t served_ = 0;  // lookups answered since the chain was last read whole
    uint32_t wait_ = 0;
    uint32_t skip_ = 0;
    std::vector<Dirty> dirty_;      // cells told of since, to read at the next lookup
    int32_t pending_ = INT32_MAX;   // lowest index of a string not made yet that a key names
    std::vector<Block> blocks_;     // the chain, in walk order
    std::vector<int32_t> keys_;     // every key cell's reading, block after block
    std::vector<uint32_t> learnt_;  // per key cell: see kHashBits
    // Per key cell filed by text: packed_text of it (sized when a text is
    // first filed; valid at the cells filed by text alone).
    std::vector<uint64_t> texts_;
    size_t first_open_ = 0;  // no block before it has an empty slot
    std::vector<Entry> table_;
    uint32_t mask_ = 0;
    size_t count_ = 0;
    size_t dups_ = 0;  // entries whose key an earlier entry also holds
    // Moves at every change of what the index holds; the last key found,
    // where, and in which version.
    uint64_t version_ = 1;
    uint64_t memo_version_ = 0;
    int32_t memo_stored_ = 0;
    int32_t memo_loc_ = -1;
};

// Indexes for at most this many maps at a time: a program that makes and
// drops maps keeps the index's memory bounded by the ones in use.
constexpr int kIndexes = 64;
MapIndex indexes[kIndexes];
MapIndex* recent = nullptr;
uint64_t lookups = 0;
// A map takes the place of the one used least recently, and only when that
// one has not been used for this many lookups: a program going round more
// maps than there are places walks them instead of reading a chain again at
// every lookup.
constexpr uint64_t kIdleBeforeEviction = 4096;

MapIndex* index_for(int32_t map) {
    if (recent != nullptr && recent->map() == map) return recent;
    MapIndex* free_one = nullptr;
    MapIndex* oldest = nullptr;
    for (MapIndex& ix : indexes) {
        if (ix.map() == map) return &ix;
        if (ix.map() == 0) {
            if (free_one == nullptr) free_one = &ix;
        } else if (oldest == nullptr || ix.last_use() < oldest->last_use()) {
            oldest = &ix;
        }
    }
    MapIndex* ix = free_one;
    if (ix == nullptr) {
        if (lookups - oldest->last_use() < kIdleBeforeEviction) return nullptr;
        ix = oldest;
    }
    ix->claim(map);
    return ix;
}

int64_t watch_lo = 1, watch_hi = 0;

void cell_seen(int64_t at) { map_index_cells_written(at, at); }

// The run loop's stores into the blocks held are told through the store
// window's watch (one range: from the lowest block to the highest).
void update_watch() {
    watch_stale = false;
    if (held.empty()) {
        watch_lo = 1;
        watch_hi = 0;
        cell_watch(1, 0, nullptr);
        return;
    }
    watch_lo = held.begin()->first;
    watch_hi = held.rbegin()->second.top;
    cell_watch(watch_lo, watch_hi, cell_seen);
}

// The block held that holds cell at, if any.
const Held* holder(int64_t at) {
    if (at >= hint.lo && at <= hint.hi) return &hint.at;
    auto it = held.upper_bound(at);
    if (it == held.begin()) return nullptr;
    --it;
    if (at > it->second.top) return nullptr;
    hint.lo = it->first;
    hint.hi = it->second.top;
    hint.at = it->second;
    return &hint.at;
}

}  // namespace

bool map_index_find(int32_t map, const MapKey& key, bool want_slot, MapFound* out) {
    ++lookups;
    MapIndex* ix = index_for(map);
    if (ix == nullptr) return false;
    recent = ix;
    ix->touch(lookups);
    const int64_t reads = chain_reads;
    const bool answered = ix->prepare() && ix->find(key, want_slot, out);
    trusted_hits += answered && reads == chain_reads;
    if (watch_stale) update_watch();
    return answered;
}

int64_t map_index_found_again(int32_t map, int64_t stored) {
    // As map_index_find would count it: only the index used last can hold
    // the memo, for a lookup must come between.
    if (recent == nullptr || recent->map() != map) return -1;
    const int64_t at = recent->found_again(stored);
    if (at < 0) return -1;
    ++lookups;
    recent->touch(lookups);
    ++trusted_hits;
    if (watch_stale) update_watch();
    return at;
}

void map_index_cells_written(int64_t first, int64_t last) {
    if (first > last || last < watch_lo || first > watch_hi) return;
    if (last - first < 4) {
        for (int64_t at = first; at <= last; ++at)
            if (const Held* h = holder(at)) h->index->written(h->pos, h->top, h->top - at);
        return;
    }
    // Many cells at once (a new block's cleared cells, an array): every index
    // holding one of them reads its chain again from scratch.
    std::vector<MapIndex*> hit;
    auto it = held.upper_bound(first);
    if (it != held.begin()) --it;
    for (; it != held.end() && it->first <= last; ++it)
        if (it->second.top >= first) hit.push_back(it->second.index);
    for (MapIndex* ix : hit) ix->lost();
    if (watch_stale) update_watch();
}

void map_index_key_stored(int64_t at, int32_t stored) {
    // The value cell lies in the key cell's block, where the index never
    // reads it: only the key cell needs telling.
    if (at >= watch_lo && at <= watch_hi)
        if (const Held* h = holder(at); h != nullptr && h->index->key_stored(h->pos, h->top, h->top - at, stored))
            return;
    map_index_cells_written(at - 1, at);
}

void map_index_reset() {
    for (MapIndex& ix : indexes) ix.release();
    held.clear();
    hint = Hint{};
    recent = nullptr;
    lookups = 0;
    update_watch();
}

int64_t map_index_hits() { return hits; }
int64_t map_index_trusted_hits() { return trusted_hits; }
int64_t map_index_rereads() { return rereads; }

int64_t map_index_bytes() {
    int64_t n = 0;
    for (const MapIndex& ix : indexes) n += static_cast<int64_t>(ix.bytes());
    return n;
}

// What each opcode's handler does to cells is its row's (vm/engine/opcode_touch.def):
// STORE tells the index through the store window's watch, the map, array
// and record opcodes of every cell they write themselves, and MACRO answers
// for the opcode it runs (MapTrustFor). A string made may start a
// collection, which renumbers handles in cells: the index sees that by the
// pool's epoch.
bool map_keeps_cells(int32_t op) { return opcode_keeps_map_cells(op); }

bool map_opcode_reports_writes(int32_t op) { return opcode_tells_map_writes(op); }

MapTrustFor::MapTrustFor(int32_t op) : saved_(map_cells_trusted), keeps_(map_keeps_cells(op)) {
    if (!keeps_) map_cells_trusted = false;
}

MapTrustFor::~MapTrustFor() {
    if (keeps_) return;
    ++map_cells_epoch;
    map_cells_trusted = saved_;
}
