// A cube read as four lanes of six trits (each -364..364), and the cell-level
// kernels over it. Every cell index is formed in 64 bits and checked on both
// sides; destination cells outside memory are skipped, never written.
#pragma once
#include <cstdint>
#include "core/cube.h"

inline constexpr int32_t LANE729_MAX = 364;

// Lane k (0..3) of c: trits 6k..6k+5.
inline int32_t lane729_get(const Cube* c, int k) {
    const int8_t* t = c->t + 6 * k;
    return t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + 81 * t[4] + 243 * t[5];
}
void cube729_unpack(const Cube* c, int32_t lanes[4]);
inline int32_t lane729_clamp(int64_t v) {
    return v > LANE729_MAX ? LANE729_MAX : v < -LANE729_MAX ? -LANE729_MAX : static_cast<int32_t>(v);
}
// Lane k = lanes[k] wrapped modulo 729 into -364..364; tags 0, 1, 1.
Cube* cube729_pack(Cube* out, const int32_t lanes[4]);

// dst (M x N) = lane-wise product of A (M x K) and B (K x N), clamped per lane.
void mat729_multiply(int32_t dst, int32_t a, int32_t b, int32_t m, int32_t n, int32_t k);
// n cells from src through op into n cells from dst: 0 scale lanes by param,
// 1 negate trits (tags kept), 2 move lanes up by param (down by |param| when
// negative), 3 absolute lanes, other: copy.
void vec729_batch_op(int32_t dst, int32_t src, int32_t n, int32_t op, int32_t param);
// Lane vector projection of a on b, clamped; zero lanes when b is zero.
Cube* vec729_proj_cube(Cube* out, const Cube* a, const Cube* b);
// Determinant mod 2^32 of the n x n matrix of cell values at base (row-major).
// n < 1 or n*n above MEM_MAX gives 0. No VM cell is written.
int32_t mat729_determinant(int32_t base, int32_t n);

// base^exp mod m (m >= 1), products in 128 bits.
int64_t ntt_powmod(int64_t base, int64_t exp, int64_t m);
// a^(m-2) mod m, the inverse of a for a prime m; m = 2 gives 1, m < 2 gives 0.
int32_t ntt_modinv(int32_t a, int32_t m);
