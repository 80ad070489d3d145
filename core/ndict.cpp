// Native dictionaries: byte-string keys to 32-bit values, linear probing.
#include "core/ndict.h"

#include <cstdlib>
#include <cstring>

#include "core/reset_internal.h"

// Maps byte-string keys to 32-bit values in tables that callers reach through integer handles. A
// handle is a position in ndicts, handed out in order by nd_new and turned back into a table by
// nd_get. nd_set and nd_find walk the same probe path from a key's hash, so a key stays findable
// because entries are never removed singly. Each table owns its key copies, which
// nd_reset_for_tests frees.
NDict* ndicts[NDICT_MAX];
int32_t ndict_count = 0;

namespace {

inline bool key_equals(const NDictEntry& e, const void* key, int32_t len) {
    // The zero-length test comes first so that memcmp is not called for an empty key, whose
    // pointer may be null.
    return e.key_len == len && (len == 0 || std::memcmp(e.key, key, static_cast<size_t>(len)) == 0);
}

inline uint32_t bucket_of(const void* key, int32_t len, uint32_t capacity) {
    return static_cast<uint32_t>(nd_hash(key, len)) % capacity;
}

// Doubles the table; a failed allocation keeps the old one working.
void nd_grow(NDict* d) {
    const uint64_t newcap64 = 2ull * d->capacity;
    if (newcap64 > UINT32_MAX) return;
    const uint32_t newcap = static_cast<uint32_t>(newcap64);
    NDictEntry* fresh = static_cast<NDictEntry*>(std::calloc(newcap, sizeof(NDictEntry)));
    if (fresh == nullptr) return;
    for (uint32_t i = 0; i < d->capacity; ++i) {
        const NDictEntry& e = d->entries[i];
        if (!e.used) continue;
        uint32_t b = bucket_of(e.key, e.key_len, newcap);
        while (fresh[b].used) b = (b + 1) % newcap;
        // The entry moves with its key pointer, so only the old array is freed below, not the
        // keys. Keys are already distinct, so finding an empty slot needs no comparison.
        fresh[b] = e;
    }
    std::free(d->entries);
    d->entries = fresh;
    d->capacity = newcap;
}

}  // namespace

uint64_t nd_hash(const void* key, int32_t len) {
    uint64_t h = 0xCBF29CE484222325ull;
    const unsigned char* p = static_cast<const unsigned char*>(key);
    for (int32_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

int32_t nd_new() {
    if (ndict_count >= NDICT_MAX) return -1;
    NDict* d = static_cast<NDict*>(std::malloc(sizeof(NDict)));
    NDictEntry* entries = static_cast<NDictEntry*>(std::calloc(NDICT_INITIAL_CAPACITY, sizeof(NDictEntry)));
    if (d == nullptr || entries == nullptr) {
        std::free(d);
        std::free(entries);
        return -1;
    }
    d->entries = entries;
    d->capacity = NDICT_INITIAL_CAPACITY;
    d->count = 0;
    ndicts[ndict_count] = d;
    return ndict_count++;
}

NDict* nd_get(int32_t handle) { return handle >= 0 && handle < ndict_count ? ndicts[handle] : nullptr; }

int32_t nd_find(const NDict* d, const void* key, int32_t len, uint32_t* out) {
    if (d == nullptr || d->capacity == 0) return 0;
    if (len < 0) len = 0;
    uint32_t b = bucket_of(key, len, d->capacity);
    // The probe count ends the search when failed growth has let the table fill completely and no
    // empty slot is left to stop it.
    for (uint32_t probes = 0; probes < d->capacity && d->entries[b].used; ++probes) {
        const NDictEntry& e = d->entries[b];
        if (key_equals(e, key, len)) {
            if (out != nullptr) *out = e.value;
            return 1;
        }
        b = (b + 1) % d->capacity;
    }
    return 0;
}

int32_t nd_set(NDict* d, const void* key, int32_t len, uint32_t value) {
    if (d == nullptr || d->capacity == 0) return 0;
    if (len < 0) len = 0;
    // Growth is tried before the key is looked up, so replacing a value can trigger it too. At
    // capacity 2048 it starts with 1433 entries, as 1434 * 10 = 14340 reaches 2048 * 7 = 14336.
    if ((static_cast<uint64_t>(d->count) + 1) * 10 >= static_cast<uint64_t>(d->capacity) * 7) nd_grow(d);
    uint32_t b = bucket_of(key, len, d->capacity);
    for (uint32_t probes = 0; probes < d->capacity; ++probes) {
        NDictEntry& e = d->entries[b];
        if (!e.used) {
            uint8_t* copy = static_cast<uint8_t*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
            // The slot is still untouched here, so a failed copy leaves it empty and the count
            // unchanged.
            if (copy == nullptr) return 0;
            if (len > 0) std::memcpy(copy, key, static_cast<size_t>(len));
            else copy[0] = 0;
            e.key = copy;
            e.key_len = len;
            e.used = 1;
            e.value = value;
            d->count += 1;
            return 1;
        }
        if (key_equals(e, key, len)) {
            e.value = value;
            return 1;
        }
        b = (b + 1) % d->capacity;
    }
    return 0;  // every entry used and no room to grow
}

void nd_reset_for_tests() {
    for (int32_t i = 0; i < ndict_count; ++i) {
        NDict* d = ndicts[i];
        for (uint32_t k = 0; k < d->capacity; ++k)
            if (d->entries[k].used) std::free(d->entries[k].key);
        std::free(d->entries);
        std::free(d);
        ndicts[i] = nullptr;
    }
    // Old handles now yield null from nd_get, and the next dictionary gets handle 0 again.
    ndict_count = 0;
}
