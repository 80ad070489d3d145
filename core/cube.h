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
extern const uint32_t CUBE_POW3[24];

inline int32_t cube_to_int(const Cube* c) {
    uint32_t sum = 0;
    for (int i = 0; i < 24; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(c->t[i])) * CUBE_POW3[i];
    return static_cast<int32_t>(sum);
}

Cube* int_to_cube(Cube* out, int32_t v);
Cube* cell_to_cube(Cube* out, int32_t address);
Cube* cube_add(Cube* out, const Cube* a, const Cube* b);
Cube* cube_neg(Cube* out, const Cube* a);
Cube* cube_sub(Cube* out, const Cube* a, const Cube* b);
Cube* cube_mul(Cube* out, const Cube* a, const Cube* b);
void wide_mul(Cube* low, Cube* high, const Cube* a, const Cube* b);
Cube* trit_xor(Cube* out, const Cube* a, const Cube* b);
void cube_divmod(const Cube* a, const Cube* b, Cube* quotient, Cube* remainder);
void int_to_trits_at(int32_t v, int8_t* trits, int offset, int n);
void digit729_encode(int32_t v, int8_t out[6]);
Cube* phase_extract(Cube* out, const Cube* c, int p);
