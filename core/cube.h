// The VM word: 24 balanced trits and three tag bytes. The byte layout is the
// program-file word and the memory cell, so it must not change.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline constexpr int64_t CUBE_MOD = 282429536481;  // 3^24
inline constexpr int64_t CUBE_MAX = 141214768240;  // (3^24 - 1) / 2, the largest value

// The binary side of the arithmetic. A cube's trits are summed as base-3
// digits in parallel lanes (SSE2 where the target has it, else eight bytes in
// a 64-bit word), and values go back to trits eight at a time through a table,
// so no step walks a carry from trit to trit.
namespace cube_detail {
static_assert(std::endian::native == std::endian::little, "trit words are read little-endian");

inline constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
inline constexpr uint64_t HIGH1 = 0x8080808080808080ull;
inline constexpr uint64_t ONES = 0x0101010101010101ull;
inline constexpr uint64_t NOT_DIGIT = 0xFCFCFCFCFCFCFCFCull;  // set in a byte of 4 or more

// Bytewise x + 1 without carries between bytes: -1, 0, 1 become 0, 1, 2.
inline uint64_t plus_one(uint64_t x) { return ((x & LOW7) + ONES) ^ (x & HIGH1); }

// Value of eight byte digits d0..d7 (each at most 255) in base 3: pairs, then
// quads, then the whole word, in lanes that never overflow into each other.
inline uint64_t base3_of_bytes(uint64_t u) {
    u = (u & 0x00FF00FF00FF00FFull) + ((u >> 8) & 0x00FF00FF00FF00FFull) * 3;
    u = (u & 0x0000FFFF0000FFFFull) + ((u >> 16) & 0x0000FFFF0000FFFFull) * 9;
    return (u & 0xFFFFFFFFull) + (u >> 32) * 81;
}

// One 8-byte load per word, straight into registers.
inline void load_words(const Cube* c, uint64_t w[3]) {
    std::memcpy(&w[0], c->t, 8);
    std::memcpy(&w[1], c->t + 8, 8);
    std::memcpy(&w[2], c->t + 16, 8);
}

#if defined(__SSE2__)
// The trits as signed bytes summed in 16- and 32-bit lanes: pairs (t + 3t'),
// quads, then the three 8-trit words. Every partial sum of bytes up to 128
// in size fits its lane (|quad| <= 5120), so any byte values come out exact.
// Returns the exact value sum t_i 3^i; *plain tells whether every byte was
// -1, 0 or 1.
[[gnu::always_inline]] inline int64_t simd_value(const Cube* c, bool* plain) {
    // Three 8-byte loads: each lies inside one store of a cube written by
    // store_words or cube_copy, and inside one of the 8-byte stores the
    // compiler uses for cubes of known bytes, so all of them forward.
    const __m128i low = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->t)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->t + 8)));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->t + 16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi8(2), one = _mm_set1_epi8(1);
    // t + 1 <= 2 as unsigned bytes exactly for -1, 0, 1 (the zero upper half of
    // `high` passes).
    const __m128i over = _mm_or_si128(_mm_subs_epu8(_mm_add_epi8(low, one), two),
                                      _mm_subs_epu8(_mm_add_epi8(high, one), two));
    *plain = _mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) == 0xFFFF;
    const __m128i low_sign = _mm_cmpgt_epi8(zero, low), high_sign = _mm_cmpgt_epi8(zero, high);
    const __m128i by3 = _mm_set1_epi32(0x00030001), by9 = _mm_set1_epi32(0x00090001),
                  by81 = _mm_set1_epi32(0x00510001);
    const __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi8(low, low_sign), by3);    // pairs of t0..7
    const __m128i p1 = _mm_madd_epi16(_mm_unpackhi_epi8(low, low_sign), by3);    // t8..15
    const __m128i p2 = _mm_madd_epi16(_mm_unpacklo_epi8(high, high_sign), by3);  // t16..23
    const __m128i q01 = _mm_madd_epi16(_mm_packs_epi32(p0, p1), by9);  // quads 0..3
    const __m128i q2 = _mm_madd_epi16(_mm_packs_epi32(p2, p2), by9);   // quads 4, 5, 4, 5
    const __m128i words = _mm_madd_epi16(_mm_packs_epi32(q01, q2), by81);  // 8-trit words 0, 1, 2, 2
    const int64_t w01 = _mm_cvtsi128_si64(words);
    const int64_t w2 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(words, words));
    return static_cast<int32_t>(w01) + 6561 * (w01 >> 32) + 43046721 * w2;
}
#endif

// Tag bytes layer, type, kind as one little-endian number.
inline constexpr uint32_t INT_TAGS = 0x010100;  // 0, 1, 1
inline uint32_t load_tags(const Cube* c) {
    return static_cast<uint8_t>(c->layer) | static_cast<uint32_t>(static_cast<uint8_t>(c->type)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c->kind)) << 16;
}

// Cubes move as four stores that never overlap: trits 0..15, trits 16..23,
// layer and type, kind. Every read of a cube (its trit words, a tag byte, a
// copy) then finds each of its pieces in a single earlier store, so a cube
// read just after it was written (the top of the stack, a loop counter's
// cell) is forwarded from the store buffer instead of waiting for memory.
// The compiler's own 27-byte copy uses two overlapping 16-byte moves, which
// defeats that; the hot paths copy with cube_copy instead.
typedef uint64_t Pair __attribute__((vector_size(16)));
inline void store_words(Cube* out, const uint64_t w[3], uint32_t tags) {
    char* p = reinterpret_cast<char*>(out);
    const Pair low = {w[0], w[1]};
    const uint16_t layer_type = static_cast<uint16_t>(tags);
    const uint8_t kind = static_cast<uint8_t>(tags >> 16);
    std::memcpy(p, &low, 16);
    std::memcpy(p + 16, &w[2], 8);
    std::memcpy(p + 24, &layer_type, 2);
    std::memcpy(p + 26, &kind, 1);
}

// Eight balanced trits of k - 3280 for k = 0..6560, one per byte (cube.cpp).
struct OctetTable {
    uint64_t trits[6561];
};
extern const OctetTable TRITS8;
}  // namespace cube_detail

// Copies the 27 bytes of src to dst in the four pieces above.
[[gnu::always_inline]] inline void cube_copy(Cube* dst, const Cube* src) {
    const char* s = reinterpret_cast<const char*>(src);
    char* d = reinterpret_cast<char*>(dst);
    cube_detail::Pair low;
    uint64_t high;
    uint16_t layer_type;
    uint8_t kind;
    std::memcpy(&low, s, 16);
    std::memcpy(&high, s + 16, 8);
    std::memcpy(&layer_type, s + 24, 2);
    std::memcpy(&kind, s + 26, 1);
    std::memcpy(d, &low, 16);
    std::memcpy(d + 16, &high, 8);
    std::memcpy(d + 24, &layer_type, 2);
    std::memcpy(d + 26, &kind, 1);
}

// Every place that reads a cube as a number uses this: trit bytes are taken as
// signed 8-bit numbers whatever they hold, the sum wraps modulo 2^32.
[[gnu::always_inline]] inline int32_t cube_to_int(const Cube* c) {
    using namespace cube_detail;
#if defined(__SSE2__)
    bool plain;
    return static_cast<int32_t>(static_cast<uint32_t>(simd_value(c, &plain)));
#else
    // Each byte biased by 128 into 0..255, the bias taken off the total.
    uint64_t w[3];
    load_words(c, w);
    const uint64_t sum = base3_of_bytes(w[0] ^ HIGH1) + 6561 * (base3_of_bytes(w[1] ^ HIGH1) + 6561 * base3_of_bytes(w[2] ^ HIGH1));
    return static_cast<int32_t>(static_cast<uint32_t>(sum - 128 * static_cast<uint64_t>(CUBE_MAX)));
#endif
}

// The exact value of a cube whose 24 trit bytes are all -1, 0 or 1. Any other
// byte gives false: such cubes only come from loaded program words and take the
// trit-by-trit rules.
[[gnu::always_inline]] inline bool cube_plain_value(const Cube* c, int64_t* value) {
    using namespace cube_detail;
#if defined(__SSE2__)
    bool plain;
    *value = simd_value(c, &plain);
    return plain;
#else
    uint64_t w[3];
    load_words(c, w);
    const uint64_t u0 = plus_one(w[0]), u1 = plus_one(w[1]), u2 = plus_one(w[2]);
    // A byte is a digit when it is at most 2: no bit above the lowest two,
    // and not both of those (3).
    const uint64_t any = u0 | u1 | u2;
    const uint64_t threes = (u0 & (u0 >> 1)) | (u1 & (u1 >> 1)) | (u2 & (u2 >> 1));
    if (((any & NOT_DIGIT) | (threes & ONES)) != 0) [[unlikely]] return false;
    const uint64_t biased = base3_of_bytes(u0) + 6561 * (base3_of_bytes(u1) + 6561 * base3_of_bytes(u2));
    *value = static_cast<int64_t>(biased) - CUBE_MAX;
    return true;
#endif
}

// Writes the 24 trits of v, which must lie in -CUBE_MAX..CUBE_MAX, with the
// integer tags 0, 1, 1.
[[gnu::always_inline]] inline Cube* cube_from_value(Cube* out, int64_t v) {
    using namespace cube_detail;
    const uint64_t u = static_cast<uint64_t>(v + CUBE_MAX);  // 0 .. 3^24 - 1
    const uint64_t top = u / 43046721;                        // 3^16
    const uint32_t rest = static_cast<uint32_t>(u - top * 43046721);
    const uint64_t w[3] = {TRITS8.trits[rest % 6561], TRITS8.trits[rest / 6561], TRITS8.trits[top]};
    store_words(out, w, INT_TAGS);
    return out;
}

// a + b folded back into the balanced range (both operands in it).
inline int64_t cube_wrap_sum(int64_t s) {
    if (s > CUBE_MAX) s -= CUBE_MOD;
    else if (s < -CUBE_MAX) s += CUBE_MOD;
    return s;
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
