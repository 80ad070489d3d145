// String-keyed native dictionaries: open addressing with linear probing,
// FNV-1a keys, entries never removed. A handle is the index in `ndicts`.
#pragma once
#include <cstdint>
#include "core/core_state.h"

struct NDictEntry {
    uint8_t* key;  // the dictionary's own copy (at least one byte allocated)
    int32_t key_len;
    uint32_t value;
    int32_t used;  // 0 = empty
};

struct NDict {
    NDictEntry* entries;
    uint32_t capacity;  // 2048 at creation, doubled on growth
    uint32_t count;
};

inline constexpr uint32_t NDICT_INITIAL_CAPACITY = 2048;

uint64_t nd_hash(const void* key, int32_t len);  // FNV-1a 64
// New dictionary index 0..511, or -1 when 512 exist or allocation fails.
int32_t nd_new();
// The dictionary of a handle, or null.
NDict* nd_get(int32_t handle);
// 1 (and the value in *out when out is given) when the key is present, else 0.
// A negative len is taken as the empty key.
int32_t nd_find(const NDict* d, const void* key, int32_t len, uint32_t* out);
// Inserts or replaces. Returns 1 when stored, 0 when a new key found the table
// full and unable to grow (nothing inserted).
int32_t nd_set(NDict* d, const void* key, int32_t len, uint32_t value);
