// The VM word: 24 balanced trits and three tag bytes. The byte layout is the
// program-file word and the memory cell, so it must not change.
#pragma once
#include <cstdint>

struct Cube {
    int8_t t[24];   // trits t0..t23, t0 least significant
    int8_t layer;   // +1 text-layer program word; -1 read as a TFloat marker
    int8_t type;    // +1 integer, -1 cell reference, 0 string/empty, 2 TFloat
    int8_t kind;    // program words: 0 instruction, +1 data, -1 chain data, -2 separator
};
static_assert(sizeof(Cube) == 27, "a cube is 27 bytes");
static_assert(alignof(Cube) == 1, "cubes pack without padding");

// 3^i mod 2^32 for i = 0..23: cube_to_int is a wrapping dot product with it.
inline constexpr uint32_t CUBE_POW3[24] = {
    1u,          3u,          9u,          27u,         81u,         243u,
    729u,        2187u,       6561u,       19683u,      59049u,      177147u,
    531441u,     1594323u,    4782969u,    14348907u,   43046721u,   129140163u,
    387420489u,  1162261467u, 3486784401u, 1870418611u, 1316288537u, 3948865611u};

// Every place that reads a cube as a number uses this: trit bytes are taken as
// signed 8-bit numbers whatever they hold, the sum wraps modulo 2^32. No branches.
inline int32_t cube_to_int(const Cube* c) {
    uint32_t sum = 0;
#pragma GCC unroll 24
    for (int i = 0; i < 24; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(c->t[i])) * CUBE_POW3[i];
    return static_cast<int32_t>(sum);
}

// Builders write to `out` and return it; operands may alias `out`.
Cube* int_to_cube(Cube* out, int32_t v);                  // tags 0, 1, 1
Cube* cell_to_cube(Cube* out, int32_t address);           // tags 0, -1, 1
Cube* cube_add(Cube* out, const Cube* a, const Cube* b);  // modulo 3^24, tags 0, 1, 1
Cube* cube_neg(Cube* out, const Cube* a);                 // tags copied from a
Cube* cube_sub(Cube* out, const Cube* a, const Cube* b);
Cube* cube_mul(Cube* out, const Cube* a, const Cube* b);  // modulo 3^24, tags 0, 1, 1
// Exact 48-trit product: value(low) + 3^24 * value(high); both take a's tags.
void wide_mul(Cube* low, Cube* high, const Cube* a, const Cube* b);
Cube* trit_xor(Cube* out, const Cube* a, const Cube* b);  // per-trit product
// Balanced division of the int32 values (|remainder| <= |divisor| / 2). A
// divisor worth 0 gives quotient 0 and the dividend's 27 bytes as remainder.
void cube_divmod(const Cube* a, const Cube* b, Cube* quotient, Cube* remainder);
// n balanced digits of v at trits[offset..offset+n-1]; higher digits are lost.
void int_to_trits_at(int32_t v, int8_t* trits, int offset, int n);
void digit729_encode(int32_t v, int8_t out[6]);           // v reduced into -364..364
Cube* phase_extract(Cube* out, const Cube* c, int p);     // 1 where c_i = p, -1 where c_i = -p
