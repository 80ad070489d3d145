// Bit-table transposes in 64 x 64 blocks: a portable form, an AVX2 form on
// four blocks at once, and an AVX-512 form with GFNI that transposes 8 x 8
// bit tiles in one instruction.
#include "services/quantum/bit_table.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "services/quantum/simd_clones.h"

namespace {

// One round of the 64 x 64 bit transpose: rows k and k + J pair up for the k
// of the first half of every 2J block and swap their off-diagonal J x J
// sub-blocks (bits selected by M). With J and M constants, a run of
// consecutive k goes in vector registers.
template <int J, uint64_t M>
inline void transpose_round(uint64_t a[64]) {
    for (int base = 0; base < 64; base += 2 * J) {
        for (int k = base; k < base + J; ++k) {
            const uint64_t t = ((a[k] >> J) ^ a[k + J]) & M;
            a[k + J] ^= t;
            a[k] ^= t << J;
        }
    }
}

// In-place transpose of a 64 x 64 bit matrix: bit j of a[i] trades places
// with bit i of a[j].
inline void transpose64(uint64_t a[64]) {
    transpose_round<32, 0x00000000FFFFFFFFull>(a);
    transpose_round<16, 0x0000FFFF0000FFFFull>(a);
    transpose_round<8, 0x00FF00FF00FF00FFull>(a);
    transpose_round<4, 0x0F0F0F0F0F0F0F0Full>(a);
    transpose_round<2, 0x3333333333333333ull>(a);
    transpose_round<1, 0x5555555555555555ull>(a);
}

// Transposes one bit-sliced array into the matching row-major array, in
// strips of 8 generator words (512 generators): each qubit's 64-byte line is
// read once for the whole strip, and the strip's 512 output rows are filled
// word by word while their lines stay in cache, instead of every 64 x 64
// block writing 64 lines 2 KiB apart.
constexpr int32_t kStrip = 8;

// Walks the 64 x 64 blocks of a bit-sliced array (wr generator words per
// qubit) against a row-major one (wpr qubit words per generator): for every
// strip of up to kStrip generator words from gw0 and every qubit word qb,
// visit(gw0, strip, qb, block) with the caller's scratch for the strip.
template <typename Visit>
inline void for_each_strip(int32_t wr, int32_t wpr, Visit visit) {
    uint64_t block[kStrip][64];
    for (int32_t gw0 = 0; gw0 < wr; gw0 += kStrip) {
        const int32_t strip = wr - gw0 < kStrip ? wr - gw0 : kStrip;
        for (int32_t qb = 0; qb < wpr; ++qb) visit(gw0, strip, qb, block);
    }
}

VANTEL_SIMD_CLONES void transpose_into(const uint64_t* slices, int32_t n, int32_t wr, uint64_t* rows_out, int32_t wpr,
                                       int32_t rows) {
    for_each_strip(wr, wpr, [=](int32_t gw0, int32_t strip, int32_t qb, uint64_t(*block)[64]) {
        for (int i = 0; i < 64; ++i) {
            const int32_t q = qb * 64 + i;
            if (q < n) {
                const uint64_t* src = slices + std::size_t(q) * wr + gw0;
                for (int32_t k = 0; k < strip; ++k) block[k][i] = src[k];
            } else {
                for (int32_t k = 0; k < strip; ++k) block[k][i] = 0;
            }
        }
        for (int32_t k = 0; k < strip; ++k) {
            transpose64(block[k]);
            const int32_t g0 = (gw0 + k) * 64;
            const int32_t count = rows - g0 < 64 ? rows - g0 : 64;
            for (int j = 0; j < count; ++j) rows_out[std::size_t(g0 + j) * wpr + qb] = block[k][j];
        }
    });
}

// Destinations from this size up are written past the caches.
constexpr std::size_t kStreamBytes = std::size_t{16} << 20;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QN_HAVE_AVX2_TRANSPOSE 1
#define QN_AVX2 __attribute__((target("avx2")))

// The 64 x 64 transpose on four blocks at once: lane l of a[i] is row i of
// block l, so every round, the one- and two-bit ones included, is a vector
// operation. The rounds of 32, 16 and 8 only pair rows alike mod 8, those of
// 4, 2 and 1 only rows within an aligned run of 8: three rounds at a time on
// 8 rows held in registers, two sweeps over the block instead of six.
template <int J>
QN_AVX2 inline void swap_step(__m256i& lo, __m256i& hi, __m256i m) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(lo, J), hi), m);
    hi = _mm256_xor_si256(hi, t);
    lo = _mm256_xor_si256(lo, _mm256_slli_epi64(t, J));
}

// Rounds 4J, 2J and J on v[0..7], whose indices stand J rows apart.
template <int J>
QN_AVX2 inline void three_rounds(__m256i v[8], __m256i m4, __m256i m2, __m256i m1) {
    for (int i = 0; i < 4; ++i) swap_step<4 * J>(v[i], v[i + 4], m4);
    for (int i : {0, 1, 4, 5}) swap_step<2 * J>(v[i], v[i + 2], m2);
    for (int i : {0, 2, 4, 6}) swap_step<J>(v[i], v[i + 1], m1);
}

QN_AVX2 inline void transpose64x4(__m256i a[64]) {
    const __m256i m32 = _mm256_set1_epi64x(0x00000000FFFFFFFFll), m16 = _mm256_set1_epi64x(0x0000FFFF0000FFFFll),
                  m8 = _mm256_set1_epi64x(0x00FF00FF00FF00FFll), m4 = _mm256_set1_epi64x(0x0F0F0F0F0F0F0F0Fll),
                  m2 = _mm256_set1_epi64x(0x3333333333333333ll), m1 = _mm256_set1_epi64x(0x5555555555555555ll);
    for (int k = 0; k < 8; ++k) {
        __m256i v[8];
        for (int i = 0; i < 8; ++i) v[i] = a[k + 8 * i];
        three_rounds<8>(v, m32, m16, m8);
        for (int i = 0; i < 8; ++i) a[k + 8 * i] = v[i];
    }
    for (int k = 0; k < 64; k += 8) {
        __m256i v[8];
        for (int i = 0; i < 8; ++i) v[i] = a[k + i];
        three_rounds<1>(v, m4, m2, m1);
        for (int i = 0; i < 8; ++i) a[k + i] = v[i];
    }
}

// Tiles of 512 source rows by 4 source words (256 destination rows by 8
// destination words): the source is read 32 bytes per row, sweeping each
// row's words in order so its lines are used whole, and every destination
// row gets one whole 64-byte line per tile, written with streaming stores
// when the destination is larger than the caches and lines line up, so it
// does not evict the source on its way out.
QN_AVX2 void transpose_bits_avx2(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                                 int32_t dst_rows, int32_t dst_words) {
    alignas(32) __m256i t[8][64];
    const bool stream = std::size_t(dst_rows) * std::size_t(dst_words) * 8 >= kStreamBytes && dst_words % 8 == 0 &&
                        reinterpret_cast<std::uintptr_t>(dst) % 64 == 0;
    for (int32_t r0 = 0; r0 < src_rows; r0 += 512) {
        const int32_t dw0 = r0 / 64;  // the destination words this block of source rows fills
        const int32_t dwc = dst_words - dw0 < 8 ? dst_words - dw0 : 8;
        for (int32_t sw0 = 0; sw0 < src_words; sw0 += 4) {
            const int32_t swc = src_words - sw0 < 4 ? src_words - sw0 : 4;
            const int32_t g0 = sw0 * 64;  // first destination row of the tile
            const int32_t gc = dst_rows - g0 < 256 ? dst_rows - g0 : 256;
            if (gc <= 0) break;
            for (int b = 0; b < 8; ++b) {
                for (int i = 0; i < 64; ++i) {
                    const int32_t r = r0 + 64 * b + i;
                    const uint64_t* p = src + std::size_t(r) * std::size_t(src_words) + sw0;
                    if (r >= src_rows) {
                        t[b][i] = _mm256_setzero_si256();
                    } else if (swc == 4) {
                        t[b][i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                        if (sw0 + 4 < src_words) _mm_prefetch(reinterpret_cast<const char*>(p + 8), _MM_HINT_T0);
                    } else {
                        alignas(32) uint64_t w[4] = {0, 0, 0, 0};
                        for (int32_t k = 0; k < swc; ++k) w[k] = p[k];
                        t[b][i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
                    }
                }
                transpose64x4(t[b]);
            }
            // Row g0 + 64 l + j of the destination is lane l of t[0..7][j]: a 4 x 4
            // word transpose per half gives its 8 words.
            for (int j = 0; j < 64; ++j) {
                __m256i out[2][4];
                for (int h = 0; h < 2; ++h) {
                    const __m256i v0 = t[4 * h][j], v1 = t[4 * h + 1][j], v2 = t[4 * h + 2][j], v3 = t[4 * h + 3][j];
                    const __m256i a0 = _mm256_unpacklo_epi64(v0, v1), a1 = _mm256_unpackhi_epi64(v0, v1);
                    const __m256i a2 = _mm256_unpacklo_epi64(v2, v3), a3 = _mm256_unpackhi_epi64(v2, v3);
                    out[h][0] = _mm256_permute2x128_si256(a0, a2, 0x20);
                    out[h][1] = _mm256_permute2x128_si256(a1, a3, 0x20);
                    out[h][2] = _mm256_permute2x128_si256(a0, a2, 0x31);
                    out[h][3] = _mm256_permute2x128_si256(a1, a3, 0x31);
                }
                for (int l = 0; l < 4; ++l) {
                    const int32_t g = g0 + 64 * l + j;
                    if (64 * l + j >= gc) break;
                    uint64_t* q = dst + std::size_t(g) * std::size_t(dst_words) + dw0;
                    if (dwc == 8) {
                        if (stream) {
                            _mm256_stream_si256(reinterpret_cast<__m256i*>(q), out[0][l]);
                            _mm256_stream_si256(reinterpret_cast<__m256i*>(q + 4), out[1][l]);
                        } else {
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), out[0][l]);
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 4), out[1][l]);
                        }
                    } else {
                        alignas(32) uint64_t w[8];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(w), out[0][l]);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(w + 4), out[1][l]);
                        for (int32_t k = 0; k < dwc; ++k) q[k] = w[k];
                    }
                }
            }
        }
    }
    if (stream) _mm_sfence();
}

#define QN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

// Transposes the 8 x 8 matrix of 64-bit words held in v[0..7] (word j of
// v[i] trades places with word i of v[j]): three butterfly stages, each
// swapping bit J of the register index with bit J of the word index.
template <int J>
QN_AVX512 inline void qword_stage(__m512i v[8]) {
    alignas(64) static constexpr int64_t lo_idx[8] = {
        (0 & J) ? 8 + 0 - J : 0, (1 & J) ? 8 + 1 - J : 1, (2 & J) ? 8 + 2 - J : 2, (3 & J) ? 8 + 3 - J : 3,
        (4 & J) ? 8 + 4 - J : 4, (5 & J) ? 8 + 5 - J : 5, (6 & J) ? 8 + 6 - J : 6, (7 & J) ? 8 + 7 - J : 7};
    alignas(64) static constexpr int64_t hi_idx[8] = {
        (0 & J) ? 8 + 0 : 0 + J, (1 & J) ? 8 + 1 : 1 + J, (2 & J) ? 8 + 2 : 2 + J, (3 & J) ? 8 + 3 : 3 + J,
        (4 & J) ? 8 + 4 : 4 + J, (5 & J) ? 8 + 5 : 5 + J, (6 & J) ? 8 + 6 : 6 + J, (7 & J) ? 8 + 7 : 7 + J};
    const __m512i lo = _mm512_load_si512(lo_idx), hi = _mm512_load_si512(hi_idx);
    for (int i = 0; i < 8; ++i) {
        if (i & J) continue;
        const __m512i a = v[i], b = v[i + J];
        v[i] = _mm512_permutex2var_epi64(a, lo, b);
        v[i + J] = _mm512_permutex2var_epi64(a, hi, b);
    }
}

QN_AVX512 inline void transpose8x8_qwords(__m512i v[8]) {
    qword_stage<1>(v);
    qword_stage<2>(v);
    qword_stage<4>(v);
}

// Byte permutations within a register: kTileBytes turns word i byte k into
// word k byte 7 - i (each word becomes an 8 x 8 bit tile, row order reversed
// as the affine instruction below wants it), kSwapBytes turns word m byte b
// into word b byte m.
// The plain byte permute's header leaves its pass-through operand
// undefined, which GCC 12 reports as uninitialised; a full mask is the same
// instruction.
QN_AVX512 inline __m512i permute_bytes(__m512i idx, __m512i v) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, idx, v);
}

struct BytePerms {
    alignas(64) uint8_t tile[64], swap[64];
    constexpr BytePerms() : tile{}, swap{} {
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 8; ++k) {
                tile[8 * k + (7 - i)] = uint8_t(8 * i + k);
                swap[8 * k + i] = uint8_t(8 * i + k);
            }
    }
};
constexpr BytePerms kBytePerms;

// Tiles of 512 source rows by 8 source words (512 destination rows by 8
// destination words), every source row read and every destination row
// written as one 64-byte line. Per group of 8 source rows a word transpose
// and a byte permutation gather each 8 x 8 bit tile into one word, and one
// affine instruction per register transposes eight tiles' bits; two more
// word transposes and a byte permutation through a 32 KiB scratch put the
// tiles in their destination rows. About a third of the vector operations
// of the shift-and-mask rounds.
QN_AVX512 void transpose_bits_avx512(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                                     int32_t dst_rows, int32_t dst_words) {
    alignas(64) __m512i scratch[8][64];
    const bool stream = std::size_t(dst_rows) * std::size_t(dst_words) * 8 >= kStreamBytes && dst_words % 8 == 0 &&
                        reinterpret_cast<std::uintptr_t>(dst) % 64 == 0;
    const __m512i tile_perm = _mm512_load_si512(kBytePerms.tile), swap_perm = _mm512_load_si512(kBytePerms.swap);
    // Byte j of every word is 1 << j: the affine instruction then gives
    // bit i of byte b = bit b of byte 7 - i of the matrix word.
    const __m512i unit = _mm512_set1_epi64(0x8040201008040201ll);
    // Destination rows past the source columns are not written.
    const int64_t cols = int64_t{src_words} * 64 < dst_rows ? int64_t{src_words} * 64 : int64_t{dst_rows};
    for (int32_t dw0 = 0; dw0 < dst_words; dw0 += 8) {
        const int32_t r0 = dw0 * 64;
        const int32_t dwc = dst_words - dw0 < 8 ? dst_words - dw0 : 8;
        const __mmask8 store_mask = __mmask8((1u << dwc) - 1);
        for (int32_t sw0 = 0; sw0 < src_words; sw0 += 8) {
            const int32_t g0 = sw0 * 64;
            if (g0 >= cols) break;
            const int32_t gc = cols - g0 < 512 ? int32_t(cols - g0) : 512;
            const int32_t swc = src_words - sw0 < 8 ? src_words - sw0 : 8;
            const __mmask8 load_mask = __mmask8((1u << swc) - 1);
            // Groups of 8 source rows: scratch[w][g] word k is the bit-transposed
            // tile of rows r0 + 8g .. + 7 and columns g0 + 64w + 8k .. + 7.
            for (int32_t g = 0; g < 64; ++g) {
                __m512i v[8];
                for (int i = 0; i < 8; ++i) {
                    const int32_t r = r0 + 8 * g + i;
                    if (r >= src_rows) {
                        v[i] = _mm512_setzero_si512();
                        continue;
                    }
                    const uint64_t* p = src + std::size_t(r) * std::size_t(src_words) + sw0;
                    v[i] = _mm512_maskz_loadu_epi64(load_mask, p);
                    // Two tiles ahead: the lines for the next tile are then requested
                    // while this one is still being shuffled, not in a burst at its
                    // start (a fifth less time at 16,384 qubits than one tile ahead).
                    if (sw0 + 16 < src_words) _mm_prefetch(reinterpret_cast<const char*>(p + 16), _MM_HINT_T0);
                }
                transpose8x8_qwords(v);
                for (int w = 0; w < 8; ++w)
                    scratch[w][g] = _mm512_gf2p8affine_epi64_epi8(unit, permute_bytes(tile_perm, v[w]), 0);
            }
            // Word d of destination row g0 + 64w + 8k + b is byte b of word k of
            // scratch[w][8d .. 8d + 7], one byte from each: after a word transpose
            // and a byte swap, scratch[w][8d + k] holds it as word b.
            for (int w = 0; w < 8; ++w)
                for (int d = 0; d < 8; ++d) {
                    __m512i v[8];
                    for (int m = 0; m < 8; ++m) v[m] = scratch[w][8 * d + m];
                    transpose8x8_qwords(v);
                    for (int k = 0; k < 8; ++k) scratch[w][8 * d + k] = permute_bytes(swap_perm, v[k]);
                }
            // Gathering scratch[w][8d + k] over d gives the 8 words of each
            // destination row g0 + 64w + 8k + b.
            for (int w = 0; w < 8; ++w)
                for (int k = 0; k < 8; ++k) {
                    const int32_t row0 = 64 * w + 8 * k;
                    if (row0 >= gc) break;
                    __m512i v[8];
                    for (int d = 0; d < 8; ++d) v[d] = scratch[w][8 * d + k];
                    transpose8x8_qwords(v);
                    for (int b = 0; b < 8 && row0 + b < gc; ++b) {
                        uint64_t* q = dst + std::size_t(g0 + row0 + b) * std::size_t(dst_words) + dw0;
                        if (stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(q), v[b]);
                        else _mm512_mask_storeu_epi64(q, store_mask, v[b]);
                    }
                }
        }
    }
    if (stream) _mm_sfence();
}
#endif

}  // namespace

void qn_transpose_bits_portable(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                                int32_t dst_rows, int32_t dst_words) {
    transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows);
}

bool qn_transpose_bits_form(int32_t form, const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                            int32_t dst_rows, int32_t dst_words) {
    switch (form) {
        case 0: transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows); return true;
#ifdef QN_HAVE_AVX2_TRANSPOSE
        case 1: {
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (!avx2) return false;
            transpose_bits_avx2(src, src_rows, src_words, dst, dst_rows, dst_words);
            return true;
        }
        case 2: {
            static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                       __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
            if (!avx512) return false;
            transpose_bits_avx512(src, src_rows, src_words, dst, dst_rows, dst_words);
            return true;
        }
#endif
        default: return false;
    }
}

void qn_transpose_bits(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst, int32_t dst_rows,
                       int32_t dst_words) {
    for (int32_t form = 2; form > 0; --form)
        if (qn_transpose_bits_form(form, src, src_rows, src_words, dst, dst_rows, dst_words)) return;
    transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows);
}
