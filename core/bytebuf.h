// Growable host byte buffers reached through handles 30000 + slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/core_state.h"

// Lowest free slot with a zeroed buffer of size bytes (4096 when size < 1);
// -1 when all 128 slots are taken or the allocation fails.
int32_t buf_alloc(int32_t size);
// Frees the slot of a handle 30000..30127 in use; anything else changes nothing.
void buf_free(int32_t handle);
// Makes the capacity of slot (0..127) at least need by doubling (capped at
// INT32_MAX); the added bytes are zero. A free slot, an unmet need or a failed
// allocation changes nothing. The length is never changed.
void buf_ensure(int32_t slot, int32_t need);
// The capacity buf_ensure grows cap to for need: doubled in 64 bits, capped at INT32_MAX.
int32_t buf_next_capacity(int32_t cap, int32_t need);

// SHA-256 digest of n bytes as 64 lower-case hex digits followed by a NUL;
// the buffer and string hashing opcodes both use it.
void sha256_hex(const uint8_t* data, size_t n, char out[65]);
