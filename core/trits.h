// Small pure functions over trits: the 729-way hash, the two-of-three vote,
// the 27-colour palette and the 12-trit Hangul syllable code.
#pragma once
#include <cstdint>
#include "core/cube.h"

// Hash 0..728 of the 24 trits (tags ignored); the zero cube hashes to 364.
int32_t trit_hash_cube(const Cube* c);
// Hash 0..728 of n bytes, one trit (byte mod 3) - 1 per byte; n < 1 gives 364.
int32_t trit_hash_str(const void* bytes, int32_t n);

// Per-trit majority of a, b, c: out[0] the voted value, out[1] the confidence
// (+1 all agree, 0 two agree, -1 all differ and a wins). Both tags 0, 1, 1.
void tmr_vote_cube(Cube out[2], const Cube* a, const Cube* b, const Cube* c);

// Index 9r + 3g + b, channel levels 0x00, 0x60, 0xFF.
extern const uint32_t TERNARY_PALETTE[27];
// Palette entry for 0..26; levels 0x00/0x7F/0xFE above; 0 for a negative index.
uint32_t c27_to_rgb32(int32_t index);

// Jamo index of the Unicode syllable decomposition -> slot of the code alphabet.
extern const int8_t CHO_TO_SLOT[19];
extern const int8_t JUNG_TO_SLOT[21];
extern const int8_t JONG_TO_SLOT[28];
inline constexpr int32_t HANGUL_FIRST = 0xAC00;
inline constexpr int32_t HANGUL_LAST = 0xD7A3;
// 12 trits (three groups of four: slot - 40 of initial, medial, final); returns
// 12, or 0 without writing when cp is not a Hangul syllable.
int32_t hangul_to_trits(int32_t cp, int8_t out[12]);
