// Host byte buffers: 128 slots of zero-filled growable storage.
#include "core/bytebuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reset_internal.h"

// Keeps byte buffers in three parallel tables indexed by slot, and separately computes SHA-256
// digests as hex text. A null data pointer marks a free slot, and its length and capacity are then
// 0. buf_alloc and buf_ensure work with bare slot numbers, while buf_free takes a handle, which is
// the slot plus BUF_HANDLE_BASE. The tables are shared globals used here without a lock. The
// hashing uses none of them.
uint8_t* buf_data[BUF_SLOTS];
int32_t buf_len[BUF_SLOTS];
int32_t buf_cap[BUF_SLOTS];
bool buf_init_done = false;

namespace {
constexpr int32_t kDefaultCapacity = 4096;

void buf_tables_init() {
    if (buf_init_done) return;
    for (int32_t i = 0; i < BUF_SLOTS; ++i) {
        buf_data[i] = nullptr;
        buf_len[i] = 0;
        buf_cap[i] = 0;
    }
    buf_init_done = true;
}
}  // namespace

// Takes the lowest free slot. The new buffer has length 0 whatever size was asked for, since size
// only sets the capacity. Returns -1 when all slots are taken or memory runs out.
int32_t buf_alloc(int32_t size) {
    buf_tables_init();
    for (int32_t slot = 0; slot < BUF_SLOTS; ++slot) {
        if (buf_data[slot] != nullptr) continue;
        // Zero and negative sizes get 4096 bytes.
        const int32_t cap = size > 0 ? size : kDefaultCapacity;
        void* p = std::calloc(static_cast<size_t>(cap), 1);
        if (p == nullptr) return -1;
        buf_data[slot] = static_cast<uint8_t*>(p);
        buf_len[slot] = 0;
        buf_cap[slot] = cap;
        return slot;
    }
    return -1;
}

void buf_free(int32_t handle) {
    buf_tables_init();
    // Handles out of range, and below those of slots already free, are ignored, so freeing twice
    // in a row does nothing.
    if (handle < BUF_HANDLE_BASE || handle >= BUF_HANDLE_BASE + BUF_SLOTS) return;
    const int32_t slot = handle - BUF_HANDLE_BASE;
    if (buf_data[slot] == nullptr) return;
    std::free(buf_data[slot]);
    buf_data[slot] = nullptr;
    buf_len[slot] = 0;
    buf_cap[slot] = 0;
}

// Grows capacity only; buf_len is left alone. Failure is silent, so a caller has to compare
// buf_cap with its need afterwards. Growing may move the storage, which makes pointers taken
// earlier invalid.
void buf_ensure(int32_t slot, int32_t need) {
    buf_tables_init();
    if (slot < 0 || slot >= BUF_SLOTS || buf_data[slot] == nullptr || buf_cap[slot] >= need) return;
    const int64_t old_cap = buf_cap[slot];
    const int64_t cap = buf_next_capacity(buf_cap[slot], need);
    if (cap < need) return;
    void* p = std::realloc(buf_data[slot], static_cast<size_t>(cap));
    // A failed realloc leaves the old block valid, and the tables still describe it.
    if (p == nullptr) return;
    // realloc does not clear what it adds. Going from 4096 to 16384 for a need of 10000, this
    // zeroes the 12288 bytes from offset 4096.
    std::memset(static_cast<uint8_t*>(p) + old_cap, 0, static_cast<size_t>(cap - old_cap));
    buf_data[slot] = static_cast<uint8_t*>(p);
    buf_cap[slot] = static_cast<int32_t>(cap);
}

// Doubles until need fits: 4096 with a need of 5000 gives 8192. A capacity that is already enough
// comes back unchanged.
int32_t buf_next_capacity(int32_t cap, int32_t need) {
    int64_t c = cap > 0 ? cap : 1;
    while (c < need) c *= 2;  // need is an int32, so this ends below 2^32
    // From 2^30 with a need one larger, doubling reaches 2^31, which an int32_t cannot hold; the
    // clamped value still covers any need.
    return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

void buf_reset_for_tests() {
    buf_tables_init();
    for (int32_t slot = 0; slot < BUF_SLOTS; ++slot) buf_free(BUF_HANDLE_BASE + slot);
}

// ---- SHA-256 -------------------------------------------------------------
// The standard algorithm, fed block by block so that no padded copy of the
// message is needed (a buffer may be up to 2 GiB long).
namespace {
constexpr uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t kSha256Round[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads exactly 64 bytes and updates h in place, so blocks must be passed in message order.
void sha256_block(uint32_t h[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) | (uint32_t{block[4 * i + 2]} << 8) |
               uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eighth working variable is called k because h is the state array.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t big1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = k + big1 + choose + kSha256Round[i] + w[i];
        const uint32_t big0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = big0 + majority;
        // Shifted from the last variable to the first, so that each takes its neighbour's old
        // value; e needs d before d is overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}
}  // namespace

// data may be null when n is 0, as nothing is then read from it. out receives 64 lowercase digits
// and a terminating zero.
void sha256_hex(const uint8_t* data, size_t n, char out[65]) {
    uint32_t h[8];
    std::memcpy(h, kSha256Init, sizeof h);
    size_t done = 0;
    // Written as n - done, which cannot wrap because done never exceeds n.
    for (; n - done >= 64; done += 64) sha256_block(h, data + done);
    // The tail, the 0x80 marker and the bit length: one block, or two when
    // fewer than 9 bytes are left after the tail.
    uint8_t last[128] = {};
    const size_t tail = n - done;
    if (tail > 0) std::memcpy(last, data + done, tail);
    last[tail] = 0x80;
    // The marker and length take 9 bytes: a tail of 55 fills one block exactly, and 56 needs a
    // second.
    const size_t blocks = tail + 9 <= 64 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(n) * 8u;
    // Stores the length big-endian at the end of the last block used: for n = 3 it is 24 bits, so
    // last[63] becomes 0x18.
    for (int i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha256_block(h, last + 64 * b);
    // Each call writes 8 digits and a zero, which the next call overwrites; the final zero lands
    // in out[64].
    for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", static_cast<unsigned>(h[i]));
}
