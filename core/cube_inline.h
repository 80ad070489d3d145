// The cube conversions and arithmetic of core/cube.h as inline code in the
// build processor's own forms, for the paths that run them for every VM
// instruction (the run loop and the opcodes it runs in place). Everything
// else calls the out-of-line copies in cube.cpp, which are these same forms.
// Callers name them cube_inline::...: the plain names are the out-of-line
// functions, and a caller that means the inline form says so.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/cube.h"

// The forms for the build's processor; VANTEL_CUBE_SCALAR turns the vector
// and x86 forms off, so that the tests also check what other processors build.
#if defined(__SSE2__) && !defined(VANTEL_CUBE_SCALAR)
#define VANTEL_CUBE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__SSSE3__) && !defined(VANTEL_CUBE_SCALAR)
#define VANTEL_CUBE_SSSE3 1
#include <tmmintrin.h>
#endif
#if defined(__x86_64__) && !defined(VANTEL_CUBE_SCALAR)
#define VANTEL_CUBE_X86_64 1
#endif

// The binary side of the arithmetic. A cube's trits are summed as base-3
// digits in parallel lanes (SSSE3's byte multiply-add where the target has it,
// SSE2 otherwise, else eight bytes in a 64-bit word), and values go back to
// trits eight at a time through a table, so no step walks a carry from trit
// to trit.
namespace cube_detail {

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

#if defined(VANTEL_CUBE_SSE2)
// Trit bytes 0..15 and 16..23 (upper half zero), read as three 8-byte pieces
// (see store_words), so that a cube read just after it was written is
// forwarded from the store buffer.
struct TritVec {
    __m128i lo, hi;
};

[[gnu::always_inline]] inline TritVec load_trit_vec(const Cube* c) {
    const __m128i w0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->t));
    const __m128i lo = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(w0), reinterpret_cast<const double*>(c->t + 8)));
    return {lo, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->t + 16))};
}

// Pair sums e + 3o of digit bytes 0..4: the word e + 256o times 259 is
// 3e + 256(e + 3o) modulo 2^16, and 3e stays below 256.
// The factor is kept opaque: the compiler would otherwise trade the one
// multiply for four shifts and adds.
[[gnu::always_inline]] inline __m128i opaque_words(int16_t k) {
    __m128i v = _mm_set1_epi16(k);
    __asm__("" : "+x"(v));
    return v;
}

[[gnu::always_inline]] inline __m128i small_pairs(__m128i digits) {
    return _mm_srli_epi16(_mm_mullo_epi16(digits, opaque_words(259)), 8);
}

// Pair sums e + 3o of any bytes 0..255: (e + 256o) - 253o.
[[gnu::always_inline]] inline __m128i byte_pairs(__m128i bytes) {
    return _mm_sub_epi16(bytes, _mm_mullo_epi16(_mm_srli_epi16(bytes, 8), opaque_words(253)));
}

#if defined(VANTEL_CUBE_SSSE3)
// e + 3o of each pair of bytes in one instruction: pmaddubsw multiplies
// unsigned bytes by signed ones. Signed trits go in as the signed side, so
// any byte value works without a bias (pairs stay within -512..508); digits
// 0..255 go in as the unsigned side.
[[gnu::always_inline]] inline __m128i signed_pairs(__m128i trits) {
    return _mm_maddubs_epi16(_mm_set1_epi16(0x0301), trits);
}
[[gnu::always_inline]] inline __m128i digit_pairs(__m128i digits) {
    return _mm_maddubs_epi16(digits, _mm_set1_epi16(0x0301));
}
#endif

// From 16-bit pair sums to the three 8-digit chunks sum d_(8k+i) 3^i in dword
// lanes 0..2 (lane 3 is junk). Pairs of bytes up to 255 give quads up to
// 10200, so the signed pack between the two steps keeps them.
[[gnu::always_inline]] inline __m128i chunks_of_pairs(__m128i pairs_lo, __m128i pairs_hi) {
    const __m128i by9 = _mm_set1_epi32(0x00090001), by81 = _mm_set1_epi32(0x00510001);
    return _mm_madd_epi16(_mm_packs_epi32(_mm_madd_epi16(pairs_lo, by9), _mm_madd_epi16(pairs_hi, by9)), by81);
}

// Bytes of t + 1 are at most 2 (unsigned) exactly for t = -1, 0, 1; adding
// 125 with saturation then leaves every top bit clear.
[[gnu::always_inline]] inline bool all_digits(__m128i biased_max) {
    return _mm_movemask_epi8(_mm_adds_epu8(biased_max, _mm_set1_epi8(125))) == 0;
}

// b0 + 3^8 b1 + 3^16 b2 of the chunk lanes.
[[gnu::always_inline]] inline int64_t chunks_value(__m128i chunks) {
    const int64_t w01 = _mm_cvtsi128_si64(chunks);
    const int64_t w2 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(chunks, chunks));
    return static_cast<int32_t>(w01) + 6561 * (w01 >> 32) + 43046721 * w2;
}
#endif

#if defined(VANTEL_CUBE_SSSE3)
// The value of a cube of plain trits (meaningless for other bytes). Pairs of
// trits lie in -4..4 and quads in -40..40, so each packs into signed bytes
// for the next pmaddubsw; the 8-trit chunks (-3280..3280) come out as words
// 0..2 (word 3 is 0), and one pmaddwd joins chunks 0 and 1.
[[gnu::always_inline]] inline __m128i plain_quads(TritVec v) {
    return _mm_maddubs_epi16(_mm_set1_epi16(0x0901), _mm_packs_epi16(signed_pairs(v.lo), signed_pairs(v.hi)));
}
// Quads of one cube in words 0..7 and another's in 8..15 (as bytes after the
// pack) to a0 + 6561 a1, a2, b0 + 6561 b1, b2 in dword lanes.
[[gnu::always_inline]] inline __m128i joined_chunks(__m128i quads_a, __m128i quads_b) {
    const __m128i chunks = _mm_maddubs_epi16(_mm_set1_epi16(0x5101), _mm_packs_epi16(quads_a, quads_b));
    return _mm_madd_epi16(chunks, _mm_set_epi16(0, 1, 6561, 1, 0, 1, 6561, 1));
}
[[gnu::always_inline]] inline int64_t joined_value(int64_t w) { return static_cast<int32_t>(w) + 43046721 * (w >> 32); }
[[gnu::always_inline]] inline int64_t plain_value_of(TritVec v) {
    const __m128i q = plain_quads(v);
    return joined_value(_mm_cvtsi128_si64(joined_chunks(q, q)));
}
#endif

#if defined(VANTEL_CUBE_SSE2)
// Trits of the 24 column sums a_i +- b_i, given biased by 2 (digits 0..4) as
// the three chunk values c_k = sum d_(8k+i) 3^i, each at most 13120. Chunk k
// with carry-in c is x = c_k + 3281 + c in 3280..16402, that is table index
// + 6561 (carry-out + 1): the table repeats itself past 6560, so x indexes it
// as it is, and the carry-out stands beside it in the same table. The top
// carry is dropped: the sum wraps modulo 3^24 as the column rules make it.
[[gnu::always_inline]] inline void store_column_sums(Cube* out, __m128i chunks) {
    const uint64_t w01 = static_cast<uint64_t>(_mm_cvtsi128_si64(chunks));
    const uint32_t c2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(chunks, chunks)));
    const uint64_t x0 = static_cast<uint32_t>(w01) + 3281;
    const uint64_t x1 = (w01 >> 32) + 3280 + TRITS8.carry[x0];
    const uint64_t x2 = c2 + 3280 + TRITS8.carry[x1];
    const uint64_t w[3] = {TRITS8.trits[x0], TRITS8.trits[x1], TRITS8.trits[x2]};
    store_words(out, w, INT_TAGS);
}
static_assert(13120 + 3280 + 2 < OCTET_ENTRIES, "a chunk with its carries stays inside the table");

#if defined(VANTEL_CUBE_SSSE3)
// The three chunk values of 24 column digits 0..4 (bytes 0..15 in lo, 16..23
// in the low half of hi) as 16-bit words 0..2 of the result, word 3 zero.
// Pairs of digits are at most 16 and quads at most 160, so each level packs
// back into bytes and the next pmaddubsw weighs it again: three multiplies
// and two packs instead of widening to 32 bits.
[[gnu::always_inline]] inline __m128i column_words(__m128i lo, __m128i hi) {
    const __m128i pairs = _mm_packus_epi16(digit_pairs(lo), digit_pairs(hi));
    const __m128i quads = _mm_maddubs_epi16(pairs, _mm_set1_epi16(0x0901));
    const __m128i quad_bytes = _mm_packus_epi16(quads, quads);
    return _mm_maddubs_epi16(quad_bytes, _mm_set_epi16(0, 0, 0, 0, 0, 0x5101, 0x5101, 0x5101));
}

// The values of two cubes of plain trits, sharing the last two steps.
[[gnu::always_inline]] inline void plain_value_pair(TritVec a, TritVec b, int64_t* x, int64_t* y) {
    const __m128i joined = joined_chunks(plain_quads(a), plain_quads(b));
    *x = joined_value(_mm_cvtsi128_si64(joined));
    *y = joined_value(_mm_cvtsi128_si64(_mm_unpackhi_epi64(joined, joined)));
}

// store_column_sums for the chunks as column_words gives them.
[[gnu::always_inline]] inline void store_column_words(Cube* out, __m128i words) {
    const uint64_t r = static_cast<uint64_t>(_mm_cvtsi128_si64(words));
    const uint64_t x0 = (r & 0xFFFF) + 3281;
    const uint64_t x1 = ((r >> 16) & 0xFFFF) + 3280 + TRITS8.carry[x0];
    const uint64_t x2 = (r >> 32) + 3280 + TRITS8.carry[x1];
    const uint64_t w[3] = {TRITS8.trits[x0], TRITS8.trits[x1], TRITS8.trits[x2]};
    store_words(out, w, INT_TAGS);
}
#endif

// a + b (or a - b) of two cubes whose 48 trit bytes are all -1, 0 or 1, done
// column-wise on all 24 trits at once; false, with nothing written, for any
// other byte. The former road of cube_add and cube_sub, kept as the tests'
// reference. It takes about half the instructions of the word road below,
// so it is quicker while adds do not wait on each other, but its result
// crosses vector registers and two dependent table reads, which a chain of
// adds waits for at every step.
template <bool Sub>
[[gnu::always_inline]] inline bool plain_columns(Cube* out, const Cube* a, const Cube* b) {
    const TritVec x = load_trit_vec(a), y = load_trit_vec(b);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i xl = _mm_add_epi8(x.lo, one), xh = _mm_add_epi8(x.hi, one);
    // For a difference b's digits are taken as 1 - t: that is the digit of
    // -b, it is 0..2 exactly when t is a trit, and the column digits are then
    // a plain sum, as for a + b.
    __m128i yl, yh;
    if constexpr (Sub) {
        yl = _mm_sub_epi8(one, y.lo);
        yh = _mm_sub_epi8(one, y.hi);
    } else {
        yl = _mm_add_epi8(y.lo, one);
        yh = _mm_add_epi8(y.hi, one);
    }
    if (!all_digits(_mm_max_epu8(_mm_max_epu8(xl, yl), _mm_max_epu8(xh, yh)))) [[unlikely]]
        return false;
#if defined(VANTEL_CUBE_SSSE3)
    store_column_words(out, column_words(_mm_add_epi8(xl, yl), _mm_add_epi8(xh, yh)));
#else
    store_column_sums(out, chunks_of_pairs(small_pairs(_mm_add_epi8(xl, yl)), small_pairs(_mm_add_epi8(xh, yh))));
#endif
    return true;
}
#endif

// ---- a + b in general registers, carried the way a binary adder carries ----
//
// With M = (3^24 - 1) / 2, whose base-3 digits are all 1, a + b + M modulo
// 3^24 has as digits 0..2 the balanced trits of a + b plus 1. It is the sum
// of a + M, whose digits are a's trits plus 1, and of b modulo 3^24, whose
// digits 0..2 come from b alone (off the path of a chain that feeds a). Digit
// sums of two such numbers are 0..4, so each column carries 0 or 1: held one
// to a byte plus 253, a byte overflows into the next exactly when its column
// carries, and three word adds with carry carry across all 24 trits. Eight
// trits to a 64-bit word, no table, no vector register: the result is stored
// as the words it was computed in, which the next reader of a chain gets
// straight from the store buffer.
inline constexpr uint64_t BYTES_126 = 0x7E7E7E7E7E7E7E7Eull;
inline constexpr uint64_t THREES = 0x0303030303030303ull;

// Three words as one number, least significant first. Kept as three scalars
// so that the compiler holds them in general registers: packed into vector
// registers they would leave the chain through slow moves.
struct Words3 {
    uint64_t w0, w1, w2;
};

// x + y and x - y, the carry or borrow passed from word to word; the last one
// is dropped (sums are taken modulo 3^24).
[[gnu::always_inline]] inline Words3 add_words3(Words3 x, Words3 y) {
#if defined(VANTEL_CUBE_X86_64)
    __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq %5, %2"
            : "+r"(x.w0), "+r"(x.w1), "+r"(x.w2)
            : "r"(y.w0), "r"(y.w1), "r"(y.w2)
            : "cc");
    return x;
#else
    const uint64_t s0 = x.w0 + y.w0, c0 = s0 < y.w0;
    const uint64_t s1 = x.w1 + y.w1, c1 = (s1 < y.w1) | (s1 + c0 < s1);
    return {s0, s1 + c0, x.w2 + y.w2 + c1};
#endif
}
[[gnu::always_inline]] inline Words3 sub_words3(Words3 x, Words3 y) {
#if defined(VANTEL_CUBE_X86_64)
    __asm__("subq %3, %0\n\tsbbq %4, %1\n\tsbbq %5, %2"
            : "+r"(x.w0), "+r"(x.w1), "+r"(x.w2)
            : "r"(y.w0), "r"(y.w1), "r"(y.w2)
            : "cc");
    return x;
#else
    const uint64_t b0 = x.w0 < y.w0, d1 = x.w1 - y.w1, b1 = (x.w1 < y.w1) | (d1 < b0);
    return {x.w0 - y.w0, d1 - b0, x.w2 - y.w2 - b1};
#endif
}

// A cube's trit words, each byte t + 128.
[[gnu::always_inline]] inline Words3 biased_words(const Cube* c) {
    uint64_t w[3];
    load_words(c, w);
    return {w[0] ^ HIGH1, w[1] ^ HIGH1, w[2] ^ HIGH1};
}

// The digits 0..2 of +b (or -b) modulo 3^24, each plus 126. Meaningless
// unless b's trit bytes are all -1, 0 or 1.
template <bool Neg>
[[gnu::always_inline]] inline Words3 addend_words(const Cube* b) {
    // b + M less M, digit by digit with the base-3 borrows, which binary
    // borrows match: a byte borrows exactly when its digit goes below 0, and
    // is then 253 too high. The digits t + 1 of b + M less the 1s of M are, as
    // one number of three words, the bytes t + 128 less 128 each.
    const Words3 bias = {HIGH1, HIGH1, HIGH1};
    const Words3 d = Neg ? sub_words3(bias, biased_words(b)) : sub_words3(biased_words(b), bias);
    // Digit bytes 0, 1 and borrowed bytes 254, 255 (digits 1, 2) to digit + 126.
    auto digit = [](uint64_t w) { return (w & ONES) + ((w >> 7) & ONES) + BYTES_126; };
    return {digit(d.w0), digit(d.w1), digit(d.w2)};
}

// a + b (or a - b) of cubes of plain trits, tags 0, 1, 1; out may alias.
template <bool Sub>
[[gnu::always_inline]] inline void add_plain_words(Cube* out, const Cube* a, const Cube* b) {
    // a's bytes t + 128 and b's digits + 126: each byte sums its column's
    // digits (t + 1 and b's digit) plus 253.
    const Words3 y = addend_words<Sub>(b);
    const Words3 z = add_words3(biased_words(a), y);
    // A byte that carried holds its digit v (0..2); one that did not, v + 253
    // (top bit set), whose low two bits are v + 1. The trit v - 1 is the low
    // two bits less 1 less the top bit, formed as bytes around 128 so that no
    // byte borrows, then moved back by flipping the top bit.
    auto trits = [](uint64_t w) { return ((w & THREES) + LOW7 - ((w >> 7) & ONES)) ^ HIGH1; };
    const uint64_t w[3] = {trits(z.w0), trits(z.w1), trits(z.w2)};
    store_words(out, w, INT_TAGS);
}

// True when the 48 trit bytes of a and b are all -1, 0 or 1.
[[gnu::always_inline]] inline bool plain_pair(const Cube* a, const Cube* b) {
#if defined(VANTEL_CUBE_SSE2)
    // A vector test of t + 1 <= 2, off the path of the result (its answer
    // only steers the branch), reading the pieces as they were stored.
    const __m128i one = _mm_set1_epi8(1);
    const TritVec x = load_trit_vec(a), y = load_trit_vec(b);
    const __m128i high = _mm_unpacklo_epi64(x.hi, y.hi);
    return all_digits(
        _mm_max_epu8(_mm_max_epu8(_mm_add_epi8(x.lo, one), _mm_add_epi8(y.lo, one)), _mm_add_epi8(high, one)));
#else
    uint64_t w[6];
    load_words(a, w);
    load_words(b, w + 3);
    uint64_t any = 0, threes = 0;
    for (uint64_t x : w) {
        const uint64_t u = plus_one(x);
        any |= u;
        threes |= u & (u >> 1);
    }
    return ((any & NOT_DIGIT) | (threes & ONES)) == 0;
#endif
}
}  // namespace cube_detail

namespace cube_inline {

// The forms of the functions of the same names in core/cube.h.

[[gnu::always_inline]] inline int32_t cube_to_int(const Cube* c) {
    using namespace cube_detail;
#if defined(VANTEL_CUBE_SSSE3)
    const TritVec v = load_trit_vec(c);
    const __m128i chunks = chunks_of_pairs(signed_pairs(v.lo), signed_pairs(v.hi));
    const uint64_t w01 = static_cast<uint64_t>(_mm_cvtsi128_si64(chunks));
    const uint32_t w2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(chunks, chunks)));
    return static_cast<int32_t>(static_cast<uint32_t>(w01) + 6561u * static_cast<uint32_t>(w01 >> 32) + 43046721u * w2);
#elif defined(VANTEL_CUBE_SSE2)
    // Each byte biased by 128 into 0..255, the bias taken off the total.
    const TritVec v = load_trit_vec(c);
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i chunks =
        chunks_of_pairs(byte_pairs(_mm_xor_si128(v.lo, bias)), byte_pairs(_mm_xor_si128(v.hi, bias)));
    const uint64_t w01 = static_cast<uint64_t>(_mm_cvtsi128_si64(chunks));
    const uint32_t w2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(chunks, chunks)));
    const uint32_t sum = static_cast<uint32_t>(w01) + 6561u * static_cast<uint32_t>(w01 >> 32) + 43046721u * w2;
    return static_cast<int32_t>(sum - static_cast<uint32_t>(128 * static_cast<uint64_t>(CUBE_MAX)));
#else
    // Each byte biased by 128 into 0..255, the bias taken off the total.
    uint64_t w[3];
    load_words(c, w);
    const uint64_t sum =
        base3_of_bytes(w[0] ^ HIGH1) + 6561 * (base3_of_bytes(w[1] ^ HIGH1) + 6561 * base3_of_bytes(w[2] ^ HIGH1));
    return static_cast<int32_t>(static_cast<uint32_t>(sum - 128 * static_cast<uint64_t>(CUBE_MAX)));
#endif
}

[[gnu::always_inline]] inline bool cube_plain_value(const Cube* c, int64_t* value) {
    using namespace cube_detail;
#if defined(VANTEL_CUBE_SSSE3)
    // The value from the trits as they are, the test on digits t + 1.
    const TritVec v = load_trit_vec(c);
    const __m128i one = _mm_set1_epi8(1);
    *value = plain_value_of(v);
    return all_digits(_mm_max_epu8(_mm_add_epi8(v.lo, one), _mm_add_epi8(v.hi, one)));
#elif defined(VANTEL_CUBE_SSE2)
    // Digits t + 1 in 0..2 (meaningless when the answer is false).
    const TritVec v = load_trit_vec(c);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lo = _mm_add_epi8(v.lo, one), hi = _mm_add_epi8(v.hi, one);
    *value = chunks_value(chunks_of_pairs(small_pairs(lo), small_pairs(hi))) - CUBE_MAX;
    return all_digits(_mm_max_epu8(lo, hi));
#else
    uint64_t w[3];
    load_words(c, w);
    const uint64_t u0 = plus_one(w[0]), u1 = plus_one(w[1]), u2 = plus_one(w[2]);
    // A byte is a digit when it is at most 2: no bit above the lowest two,
    // and not both of those (3).
    const uint64_t any = u0 | u1 | u2;
    const uint64_t threes = (u0 & (u0 >> 1)) | (u1 & (u1 >> 1)) | (u2 & (u2 >> 1));
    if (((any & NOT_DIGIT) | (threes & ONES)) != 0) [[unlikely]]
        return false;
    const uint64_t biased = base3_of_bytes(u0) + 6561 * (base3_of_bytes(u1) + 6561 * base3_of_bytes(u2));
    *value = static_cast<int64_t>(biased) - CUBE_MAX;
    return true;
#endif
}

[[gnu::always_inline]] inline Cube* cube_add(Cube* out, const Cube* a, const Cube* b) {
    using namespace cube_detail;
    if (plain_pair(a, b)) [[likely]] {
        add_plain_words<false>(out, a, b);
        return out;
    }
    return add_by_columns(out, a, b);
}

[[gnu::always_inline]] inline Cube* cube_neg(Cube* out, const Cube* a) {
    using namespace cube_detail;
    const char* s = reinterpret_cast<const char*>(a);
    char* d = reinterpret_cast<char*>(out);
    uint16_t layer_type;
    uint8_t kind;
    std::memcpy(&layer_type, s + 24, 2);
    std::memcpy(&kind, s + 26, 1);
#if defined(VANTEL_CUBE_SSE2)
    // Trits 0..15 go out as one store: a reader of either 8-byte piece
    // still finds it inside that one store.
    const TritVec v = load_trit_vec(a);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_sub_epi8(zero, v.lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_sub_epi8(zero, v.hi));
#else
    uint64_t w[3];
    load_words(a, w);
    for (uint64_t& x : w) x = ((~x & LOW7) + ONES) ^ (~x & HIGH1);
    std::memcpy(d, w, 24);
#endif
    std::memcpy(d + 24, &layer_type, 2);
    std::memcpy(d + 26, &kind, 1);
    return out;
}

[[gnu::always_inline]] inline Cube* cube_sub(Cube* out, const Cube* a, const Cube* b) {
    using namespace cube_detail;
    if (plain_pair(a, b)) [[likely]] {
        add_plain_words<true>(out, a, b);
        return out;
    }
    return sub_by_columns(out, a, b);
}

[[gnu::always_inline]] inline Cube* cube_mul(Cube* out, const Cube* a, const Cube* b) {
    using namespace cube_detail;
    int64_t x, y;
#if defined(VANTEL_CUBE_SSE2)
    // Both operands read in one pass, with one test of their 48 bytes.
    const TritVec va = load_trit_vec(a), vb = load_trit_vec(b);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i al = _mm_add_epi8(va.lo, one), ah = _mm_add_epi8(va.hi, one);
    const __m128i bl = _mm_add_epi8(vb.lo, one), bh = _mm_add_epi8(vb.hi, one);
    if (!all_digits(_mm_max_epu8(_mm_max_epu8(al, bl), _mm_max_epu8(ah, bh)))) [[unlikely]]
        return mul_by_columns(out, a, b);
#if defined(VANTEL_CUBE_SSSE3)
    // The values from the trits themselves, alongside the test.
    plain_value_pair(va, vb, &x, &y);
#else
    x = chunks_value(chunks_of_pairs(small_pairs(al), small_pairs(ah))) - CUBE_MAX;
    y = chunks_value(chunks_of_pairs(small_pairs(bl), small_pairs(bh))) - CUBE_MAX;
#endif
#else
    if (!cube_inline::cube_plain_value(a, &x) || !cube_inline::cube_plain_value(b, &y)) [[unlikely]]
        return mul_by_columns(out, a, b);
#endif
    if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y)) [[unlikely]]
        return mul_wide_values(out, x, y);
    return cube_from_product(out, x * y);  // |x * y| <= 2^62
}
}  // namespace cube_inline
