// How a hash map reads a key: the integer kept in its key cell, the slot its
// probe starts at, and which stored keys it matches. Shared by the walk over
// the chain's cells and by the side index, which must agree with it.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/cube.h"
#include "core/strpool.h"
#include "core/trits.h"

inline constexpr int32_t MAP_SLOTS = 729;
// How key 0 is stored, so that it never reads as an empty slot.
inline constexpr int32_t MAP_ZERO_KEY = -519152528;
// The link cell lies this far below a block's top.
inline constexpr int64_t MAP_LINK_OFFSET = MAP_BLOCK_CELLS - 1;

// Key cell of a slot; its value cell is the one below.
inline int64_t map_key_cell(int32_t block, int32_t slot) { return static_cast<int64_t>(block) - 2 * slot; }

struct MapKey {
    int32_t stored;    // the integer kept in the key cell
    bool is_string;    // a live string: matched by its text
    const char* text;  // a string key's bytes, read in place: a lookup makes no string
    uint32_t len;
    // The operand as popped (an integer key's probe slot comes from its
    // trits), or null for a number known by its value alone: the plain trits
    // of `value`, made only when the probe slot is asked for.
    const Cube* cube;
    int64_t value;

    // The first slot probed, 0..728, computed when first asked for.
    int32_t hash() const {
        if (hash_ >= 0) return hash_;
        if (is_string) {
            hash_ = trit_hash_str(text, static_cast<int32_t>(len));
        } else if (cube != nullptr) {
            hash_ = trit_hash_cube(cube);
        } else {
            Cube c;
            hash_ = trit_hash_cube(cube_from_value(&c, value));
        }
        return hash_;
    }
    // Whether the probe slot follows from what the key matches: a string's
    // comes from its text, and an integer's from its value when its trits are
    // the plain ones of that value (other trits may wrap to the same value).
    bool probes_as_stored() const { return is_string || plain_value; }

    mutable int32_t hash_ = -1;
    // An integer whose trits are those of `stored`; not key 0, nor the key
    // stored as key 0 is.
    bool plain_value = false;
};

// The key cube c reads as (null: the plain trits of v); plain: its trits are
// the plain ones of v. The key refers to c while it is used.
inline MapKey map_key_read(const Cube* c, bool plain, int64_t v) {
    MapKey k{plain ? static_cast<int32_t>(static_cast<uint32_t>(v)) : cube_to_int(c), false, "", 0, c, v};
    k.plain_value = plain && v == k.stored && v != 0 && v != MAP_ZERO_KEY;
    k.is_string = str_valid(k.stored);
    if (k.is_string) {
        k.text = str_data(k.stored);  // never a copy: a prefix of a grown string is read in place
        k.len = static_cast<uint32_t>(str_len(k.stored));
    }
    if (k.stored == 0) k.stored = MAP_ZERO_KEY;
    return k;
}

inline MapKey map_key(const Cube& c) {
    int64_t v;
    const bool plain = cube_plain_value(&c, &v);
    return map_key_read(&c, plain, v);
}

// The key of a cube of integer v's plain trits, known by the number alone:
// the run loop holds its keys as numbers and makes no cube for one.
inline MapKey map_key_of_value(int64_t v) { return map_key_read(nullptr, true, v); }

// Same stored integer, or two live strings of the same text (so any handle of
// a text finds its entry).
inline bool map_key_matches(const MapKey& probe, int32_t stored) {
    if (stored == probe.stored) return true;
    if (!probe.is_string) return false;
    const int64_t i = static_cast<int64_t>(stored) - STR_HANDLE_BASE;
    if (i < 0 || i >= str_count || str_lengths[i] != probe.len) return false;
    const char* text = str_pool + str_offsets[i];
    // Texts of one length mostly differ at the end: test the last byte inline.
    if (probe.len > 0 && text[probe.len - 1] != probe.text[probe.len - 1]) return false;
    return std::memcmp(text, probe.text, probe.len) == 0;
}

// Where a lookup ended, as the walk over the chain's cells finds it.
struct MapFound {
    int64_t match = -1;        // key cell of the matching slot
    int64_t first_empty = -1;  // key cell of the first empty slot met
    int32_t last_block = 0;    // last block visited
    // Given by the side index: the matching slot lies in a block it holds,
    // so its value cell is no key or link cell the index reads.
    bool indexed = false;
};
