#include "services/quantum/stabilizer.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "services/quantum/simd_clones.h"
#include "services/quantum/qmem.h"
#include "services/quantum/statevector.h"

// The word loops over generators are what a tableau spends its time in.
#define QN_KERNEL VANTEL_SIMD_CLONES
// The gate loop also gets a 512-bit form: a column of a few hundred words is
// its whole work per call, and at 1,000 to 4,096 qubits it comes from the
// caches, where the wider words take 5-10% off a gate.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QN_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QN_WIDE_KERNEL
#endif

namespace {

// Sizes the current arrays were allocated with, in words (bytes for qn5_r).
std::size_t &g_qn5_words = g_quantum.qn5.words, &g_qn5_signs = g_quantum.qn5.signs;
std::size_t &g_qn6_words = g_quantum.qn6.words, &g_qn6_signs = g_quantum.qn6.signs;

int32_t clamp_qubits(int32_t n) {
  if (n > QN_MAX_QUBITS) return QN_MAX_QUBITS;
  if (n < 1) return 1;
  return n;
}

bool gate_args_ok(int32_t code, int32_t q, int32_t q2, int32_t n) {
  if (static_cast<uint32_t>(code) > 5) return false;
  if (q < 0 || q >= n) return false;
  if (code == 2 && (q2 < 0 || q2 >= n || q2 == q)) return false;
  return true;
}

void release_qn5() {
  qmem::release(qn5_x, g_qn5_words * 8);
  qmem::release(qn5_z, g_qn5_words * 8);
  qmem::release(qn5_r, g_qn5_signs);
  qn5_x = qn5_z = nullptr;
  qn5_r = nullptr;
  g_qn5_words = g_qn5_signs = 0;
}

// Makes the row-major arrays fit n qubits; their contents are left as they
// are when the size is unchanged. Returns false when storage is missing.
bool size_qn5(int32_t n) {
  const int32_t rows = 2 * n + 1;
  const int32_t wpr = (n + 63) / 64;
  const std::size_t words = std::size_t(rows) * std::size_t(wpr);
  qn5_n = n;
  qn5_rows = rows;
  qn5_wpr = wpr;
  if (qn5_x != nullptr && qn5_z != nullptr && qn5_r != nullptr && words == g_qn5_words)
    return true;
  release_qn5();
  qn5_x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
  qn5_z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
  qn5_r = static_cast<uint8_t *>(qmem::alloc_zeroed(std::size_t(rows)));
  g_qn5_words = words;
  g_qn5_signs = std::size_t(rows);
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) {
    release_qn5();
    return false;
  }
  return true;
}

// Tableau arrays are cleared by writing zeros, not by handing their pages
// back: every row and column is touched again by the next gates or layout
// conversion, and faulting 2 MiB pages back in (each cleared by the kernel)
// costs several times the writes, about 0.2 s per reset at 16,384 qubits.
void clear_words(void *p, std::size_t bytes) {
  if (p != nullptr) std::memset(p, 0, bytes);
}

void clear_qn5() {
  clear_words(qn5_x, g_qn5_words * 8);
  clear_words(qn5_z, g_qn5_words * 8);
  clear_words(qn5_r, g_qn5_signs);
}

void release_qn6() {
  qmem::release(qn6_x, g_qn6_words * 8);
  qmem::release(qn6_z, g_qn6_words * 8);
  qmem::release(qn6_r, g_qn6_signs * 8);
  qn6_x = qn6_z = qn6_r = nullptr;
  g_qn6_words = g_qn6_signs = 0;
}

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

QN_KERNEL void transpose_into(const uint64_t *slices, int32_t n, int32_t wr, uint64_t *rows_out, int32_t wpr,
                              int32_t rows) {
  for_each_strip(wr, wpr, [=](int32_t gw0, int32_t strip, int32_t qb, uint64_t (*block)[64]) {
    for (int i = 0; i < 64; ++i) {
      const int32_t q = qb * 64 + i;
      if (q < n) {
        const uint64_t *src = slices + std::size_t(q) * wr + gw0;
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
QN_AVX2 inline void swap_step(__m256i &lo, __m256i &hi, __m256i m) {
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
QN_AVX2 void transpose_bits_avx2(const uint64_t *src, int32_t src_rows, int32_t src_words, uint64_t *dst,
                                 int32_t dst_rows, int32_t dst_words) {
  alignas(32) __m256i t[8][64];
  const bool stream = std::size_t(dst_rows) * std::size_t(dst_words) * 8 >= kStreamBytes &&
                      dst_words % 8 == 0 && reinterpret_cast<std::uintptr_t>(dst) % 64 == 0;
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
          const uint64_t *p = src + std::size_t(r) * std::size_t(src_words) + sw0;
          if (r >= src_rows) {
            t[b][i] = _mm256_setzero_si256();
          } else if (swc == 4) {
            t[b][i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            if (sw0 + 4 < src_words) _mm_prefetch(reinterpret_cast<const char *>(p + 8), _MM_HINT_T0);
          } else {
            alignas(32) uint64_t w[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < swc; ++k) w[k] = p[k];
            t[b][i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(w));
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
          uint64_t *q = dst + std::size_t(g) * std::size_t(dst_words) + dw0;
          if (dwc == 8) {
            if (stream) {
              _mm256_stream_si256(reinterpret_cast<__m256i *>(q), out[0][l]);
              _mm256_stream_si256(reinterpret_cast<__m256i *>(q + 4), out[1][l]);
            } else {
              _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), out[0][l]);
              _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + 4), out[1][l]);
            }
          } else {
            alignas(32) uint64_t w[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(w), out[0][l]);
            _mm256_store_si256(reinterpret_cast<__m256i *>(w + 4), out[1][l]);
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
QN_AVX512 void transpose_bits_avx512(const uint64_t *src, int32_t src_rows, int32_t src_words, uint64_t *dst,
                                     int32_t dst_rows, int32_t dst_words) {
  alignas(64) __m512i scratch[8][64];
  const bool stream = std::size_t(dst_rows) * std::size_t(dst_words) * 8 >= kStreamBytes &&
                      dst_words % 8 == 0 && reinterpret_cast<std::uintptr_t>(dst) % 64 == 0;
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
          const uint64_t *p = src + std::size_t(r) * std::size_t(src_words) + sw0;
          v[i] = _mm512_maskz_loadu_epi64(load_mask, p);
          // Two tiles ahead: the lines for the next tile are then requested
          // while this one is still being shuffled, not in a burst at its
          // start (a fifth less time at 16,384 qubits than one tile ahead).
          if (sw0 + 16 < src_words) _mm_prefetch(reinterpret_cast<const char *>(p + 16), _MM_HINT_T0);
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
            uint64_t *q = dst + std::size_t(g0 + row0 + b) * std::size_t(dst_words) + dw0;
            if (stream)
              _mm512_stream_si512(reinterpret_cast<__m512i *>(q), v[b]);
            else
              _mm512_mask_storeu_epi64(q, store_mask, v[b]);
          }
        }
    }
  }
  if (stream) _mm_sfence();
}
#endif

// Bit-sliced twin of the row-major tableau, for gate batches: a batch long
// enough to pay for two transposes runs on the twin, 64 generators per word
// operation, and leaves the rows stale until something reads them. The twin
// stays current while the rows are only read, so batch after batch stays in
// the sliced form.
QuantumState::Twin &g_twin = g_quantum.twin;

void release_twin() {
  qmem::release(g_twin.x, g_twin.words * 8);
  qmem::release(g_twin.z, g_twin.words * 8);
  qmem::release(g_twin.r, std::size_t(g_twin.wr) * 8);
  g_twin = QuantumState::Twin{};
}

// Forgets the twin's contents (rows were rewritten elsewhere); the rows must
// already be up to date.
void twin_invalidate() { g_twin.current = false; }

// Makes the twin hold the rows' tableau. False when it cannot be had.
bool twin_from_rows() {
  if (g_twin.current) return true;
  const int32_t n = qn5_n;
  int32_t wr = (2 * n) / 64 + 1;
  // The twin's columns start on whole 64-byte lines (8 words; the padding
  // stays 0): its gate loops and the conversions never split a line, which
  // takes a quarter off a gate at 1,000 qubits, and a large twin can be
  // streamed into like the rows.
  wr = (wr + 7) & ~7;
  const std::size_t words = std::size_t(n) * std::size_t(wr);
  if (g_twin.x == nullptr || g_twin.n != n) {
    release_twin();
    // Both transposes below write every word of the twin at once.
    g_twin.x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    g_twin.z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    g_twin.r = static_cast<uint64_t *>(qmem::alloc_zeroed(std::size_t(wr) * 8));
    g_twin.n = n;
    g_twin.wr = wr;
    g_twin.words = words;
    if (g_twin.x == nullptr || g_twin.z == nullptr || g_twin.r == nullptr) {
      release_twin();
      return false;
    }
  }
  qn_transpose_bits(qn5_x, qn5_rows, qn5_wpr, g_twin.x, n, wr);
  qn_transpose_bits(qn5_z, qn5_rows, qn5_wpr, g_twin.z, n, wr);
  for (int32_t w = 0; w < wr; ++w) g_twin.r[w] = 0;
  for (int32_t g = 0; g < qn5_rows; ++g) g_twin.r[g >> 6] |= uint64_t{qn5_r[g] & 1u} << (g & 63);
  g_twin.current = true;
  g_twin.rows_stale = false;
  g_twin.measure_work = 0;
  g_twin.row_gates = 0;
  return true;
}

// Two transposes cost about as much as n / 32 row-major gates: a batch that
// long, or that many single gates in a row, pays for the twin.
int64_t twin_pays_after(int32_t n) { return int64_t{n} / 32 + 16; }

// One gate on a bit-sliced tableau of wr words per qubit (the bitwise form
// of the row-major gate table, 64 generators per word).
QN_WIDE_KERNEL void sliced_gate(uint64_t *xs, uint64_t *zs, uint64_t *r, int32_t wr, int32_t code, int32_t q, int32_t q2) {
  uint64_t *xa = xs + std::size_t(q) * wr;
  uint64_t *za = zs + std::size_t(q) * wr;
  switch (code) {
    case 0:
      for (int32_t w = 0; w < wr; ++w) {
        const uint64_t x = xa[w], z = za[w];
        r[w] ^= x & z;
        xa[w] = z;
        za[w] = x;
      }
      break;
    case 1:
      for (int32_t w = 0; w < wr; ++w) {
        r[w] ^= xa[w] & za[w];
        za[w] ^= xa[w];
      }
      break;
    case 2: {
      uint64_t *xb = xs + std::size_t(q2) * wr;
      uint64_t *zb = zs + std::size_t(q2) * wr;
      for (int32_t w = 0; w < wr; ++w) {
        r[w] ^= xa[w] & zb[w] & ~(xb[w] ^ za[w]);
        xb[w] ^= xa[w];
        za[w] ^= zb[w];
      }
      break;
    }
    case 3:
      for (int32_t w = 0; w < wr; ++w) r[w] ^= za[w];
      break;
    case 4:
      for (int32_t w = 0; w < wr; ++w) r[w] ^= xa[w];
      break;
    default:
      for (int32_t w = 0; w < wr; ++w) r[w] ^= xa[w] ^ za[w];
      break;
  }
}


// Row products r_i := r_p * r_i for every generator i in m, done on the
// bit-sliced twin one qubit column at a time. Column k's pivot bits are the
// masks ax[k], az[k] (all ones or zero, not both zero). Each generator keeps
// the running count mod 4 of its phase terms in c1 (low bit) and c2 (high);
// with the pivot's Pauli fixed per column the term is nonzero where
// any = (ax & z) ^ (az & x) and -1 where also sel, which is ~(x ^ az) under
// an X or Y pivot and z under a Z one. Four columns share a pass over the
// counters.
QN_KERNEL void eliminate4(uint64_t *const xs[4], uint64_t *const zs[4], const uint64_t ax[4], const uint64_t az[4],
                          const uint64_t *m, uint64_t *c1, uint64_t *c2, int32_t wr) {
  uint64_t *x0 = xs[0], *x1 = xs[1], *x2 = xs[2], *x3 = xs[3];
  uint64_t *z0 = zs[0], *z1 = zs[1], *z2 = zs[2], *z3 = zs[3];
  for (int32_t w = 0; w < wr; ++w) {
    const uint64_t mw = m[w];
    uint64_t a1 = c1[w], a2 = c2[w];
    auto col = [&](uint64_t *xc, uint64_t *zc, uint64_t px, uint64_t pz) {
      const uint64_t c = xc[w] & mw, d = zc[w] & mw;
      const uint64_t any = (px & d) ^ (pz & c);
      const uint64_t sel = (px & ~(c ^ pz)) | (~px & d);
      a2 ^= any & (a1 ^ (any & sel));
      a1 ^= any;
      xc[w] ^= mw & px;
      zc[w] ^= mw & pz;
    };
    col(x0, z0, ax[0], az[0]);
    col(x1, z1, ax[1], az[1]);
    col(x2, z2, ax[2], az[2]);
    col(x3, z3, ax[3], az[3]);
    c1[w] = a1;
    c2[w] = a2;
  }
}

QN_KERNEL void eliminate1(uint64_t *xc, uint64_t *zc, uint64_t px, uint64_t pz, const uint64_t *m, uint64_t *c1,
                          uint64_t *c2, int32_t wr) {
  for (int32_t w = 0; w < wr; ++w) {
    const uint64_t mw = m[w];
    const uint64_t c = xc[w] & mw, d = zc[w] & mw;
    const uint64_t any = (px & d) ^ (pz & c);
    const uint64_t sel = (px & ~(c ^ pz)) | (~px & d);
    c2[w] ^= any & (c1[w] ^ (any & sel));
    c1[w] ^= any;
    xc[w] ^= mw & px;
    zc[w] ^= mw & pz;
  }
}

// The first stabilizer (generator n..2n-1) whose X part covers qubit q on
// the twin, or -1.
int32_t twin_pivot(int32_t q) {
  const int32_t n = g_twin.n;
  const uint64_t *col = g_twin.x + std::size_t(q) * g_twin.wr;
  for (int32_t w = n >> 6; w <= (2 * n - 1) >> 6; ++w) {
    uint64_t bits = col[w];
    if (w == n >> 6) bits &= ~uint64_t{0} << (n & 63);
    if (bits == 0) continue;
    const int32_t g = w * 64 + std::countr_zero(bits);
    return g < 2 * n ? g : -1;
  }
  return -1;
}

// A measurement with a random outcome on the twin, the same steps as on the
// rows: every other generator with X on q times the pivot p, the pivot moved
// to its destabilizer, then the pivot becomes +-Z_q with one random draw.
int32_t twin_measure_random(int32_t q, int32_t p) {
  const int32_t n = g_twin.n, wr = g_twin.wr;
  const std::size_t uwr = std::size_t(wr);
  std::vector<uint64_t> work(3 * uwr, 0);
  uint64_t *m = work.data(), *c1 = m + uwr, *c2 = c1 + uwr;
  const uint64_t *xq = g_twin.x + std::size_t(q) * uwr;
  for (int32_t w = 0; w < wr; ++w) m[w] = xq[w];
  // Generators 0..2n-1 only (the scratch row is not one), and not p itself.
  for (int32_t g = 2 * n; g < wr * 64; ++g) m[g >> 6] &= ~(uint64_t{1} << (g & 63));
  m[p >> 6] &= ~(uint64_t{1} << (p & 63));

  uint64_t *xs[4], *zs[4], ax[4], az[4];
  int k = 0;
  int64_t swept = 0;
  const std::size_t pw = std::size_t(p >> 6);
  const int pb = p & 63;
  for (int32_t j = 0; j < n; ++j) {
    uint64_t *xc = g_twin.x + std::size_t(j) * uwr, *zc = g_twin.z + std::size_t(j) * uwr;
    const uint64_t px = uint64_t{0} - ((xc[pw] >> pb) & 1u), pz = uint64_t{0} - ((zc[pw] >> pb) & 1u);
    if ((px | pz) == 0) continue;
    xs[k] = xc, zs[k] = zc, ax[k] = px, az[k] = pz;
    if (++k == 4) {
      eliminate4(xs, zs, ax, az, m, c1, c2, wr);
      k = 0;
    }
    swept += wr;
  }
  for (int i = 0; i < k; ++i) eliminate1(xs[i], zs[i], ax[i], az[i], m, c1, c2, wr);
  g_twin.measure_work += swept;

  // The new sign of r_p * r_i is - exactly when the count is 2 mod 4 after
  // both signs are added in (an odd count leaves +, as on the rows).
  uint64_t *r = g_twin.r;
  const uint64_t rp = uint64_t{0} - ((r[pw] >> pb) & 1u);
  for (int32_t w = 0; w < wr; ++w) r[w] = (r[w] & ~m[w]) | (m[w] & ~c1[w] & (r[w] ^ rp ^ c2[w]));

  // Generator p - n becomes generator p, which becomes +-Z_q.
  const int32_t d = p - n;
  const std::size_t dw = std::size_t(d >> 6);
  const int db = d & 63;
  auto move_bit = [&](uint64_t *col) {
    const uint64_t b = (col[pw] >> pb) & 1u;
    col[dw] = (col[dw] & ~(uint64_t{1} << db)) | (b << db);
    col[pw] &= ~(uint64_t{1} << pb);
  };
  for (int32_t j = 0; j < n; ++j) {
    move_bit(g_twin.x + std::size_t(j) * uwr);
    move_bit(g_twin.z + std::size_t(j) * uwr);
  }
  move_bit(r);
  g_twin.z[std::size_t(q) * uwr + pw] |= uint64_t{1} << pb;
  const uint64_t outcome = sv_rand64() & 1u;
  r[pw] |= outcome << pb;
  g_twin.rows_stale = true;
  return int32_t(outcome);
}

// Inclusive prefix parity within a word: bit k becomes the XOR of bits 0..k.
inline uint64_t prefix_parity(uint64_t v) {
  v ^= v << 1;
  v ^= v << 2;
  v ^= v << 4;
  v ^= v << 8;
  v ^= v << 16;
  v ^= v << 32;
  return v;
}

// One qubit column of the scratch product for a deterministic outcome: the
// stabilizers selected by m (generator bits n..2n-1) multiplied into the
// scratch in ascending order. The scratch's bit before stabilizer g is the
// prefix parity of the selected bits below g, so each stabilizer's phase
// term at this qubit is known without the sequence; c1/c2 count them mod 4
// per stabilizer. Returns the scratch's x bit in bit 0, z bit in bit 1.
QN_KERNEL unsigned scratch_column(const uint64_t *xc, const uint64_t *zc, const uint64_t *m, uint64_t *c1, uint64_t *c2,
                                  int32_t w0, int32_t w1) {
  uint64_t carry_x = 0, carry_z = 0;
  for (int32_t w = w0; w <= w1; ++w) {
    const uint64_t a = xc[w] & m[w], b = zc[w] & m[w];
    if ((a | b) == 0) continue;
    const uint64_t ix = prefix_parity(a) ^ carry_x, iz = prefix_parity(b) ^ carry_z;
    const uint64_t c = ix ^ a, d = iz ^ b;
    const uint64_t plus = (a & b & ~c & d) | (a & ~b & c & d) | (~a & b & c & ~d);
    const uint64_t minus = (a & b & c & ~d) | (a & ~b & ~c & d) | (~a & b & c & d);
    const uint64_t any = plus | minus;
    c2[w] ^= any & (c1[w] ^ minus);
    c1[w] ^= any;
    carry_x = uint64_t{0} - (ix >> 63);
    carry_z = uint64_t{0} - (iz >> 63);
  }
  return unsigned(carry_x & 1u) | unsigned(carry_z & 2u);
}

// A deterministic outcome on the twin: the scratch product of the
// stabilizers n + i for every destabilizer i with X on q, built column by
// column and written to the rows' scratch row (which the twin never hands
// back). Its sign is then summed stabilizer by stabilizer in order, with the
// rows' rule (an odd count leaves +), so even a tableau that is no stabilizer
// state gets the rows' answer.
int32_t twin_measure_deterministic(int32_t q, int32_t mode) {
  const int32_t n = g_twin.n, wr = g_twin.wr;
  const std::size_t uwr = std::size_t(wr);
  std::vector<uint64_t> work(3 * uwr, 0);
  uint64_t *m = work.data(), *c1 = m + uwr, *c2 = c1 + uwr;
  const uint64_t *xq = g_twin.x + std::size_t(q) * uwr;
  for (int32_t i = 0; i < n; ++i)
    if ((xq[i >> 6] >> (i & 63)) & 1u) m[(n + i) >> 6] |= uint64_t{1} << ((n + i) & 63);
  const int32_t w0 = n >> 6, w1 = (2 * n - 1) >> 6;
  const int32_t scratch = 2 * n;
  uint64_t *sx = qn5_x + std::size_t(scratch) * qn5_wpr, *sz = qn5_z + std::size_t(scratch) * qn5_wpr;
  std::memset(sx, 0, std::size_t(qn5_wpr) * 8);
  std::memset(sz, 0, std::size_t(qn5_wpr) * 8);
  for (int32_t j = 0; j < n; ++j) {
    const unsigned bits =
        scratch_column(g_twin.x + std::size_t(j) * uwr, g_twin.z + std::size_t(j) * uwr, m, c1, c2, w0, w1);
    sx[j >> 6] |= uint64_t{bits & 1u} << (j & 63);
    sz[j >> 6] |= uint64_t{(bits >> 1) & 1u} << (j & 63);
  }
  g_twin.measure_work += int64_t{n} * (w1 - w0 + 1);
  unsigned r = 0;
  for (int32_t w = w0; w <= w1; ++w)
    for (uint64_t bits = m[w]; bits != 0; bits &= bits - 1) {
      const int b = std::countr_zero(bits);
      const unsigned count = unsigned((c1[w] >> b) & 1u) + 2 * unsigned((c2[w] >> b) & 1u);
      const unsigned rg = unsigned((g_twin.r[w] >> b) & 1u);
      r = ((2 * (r + rg) + count) & 3u) == 2 ? 1 : 0;
    }
  qn5_r[scratch] = static_cast<uint8_t>(r);
  if (mode == 1) return r ? 1 : -1;
  return int32_t(r);
}

}  // namespace

void qn_transpose_bits_portable(const uint64_t *src, int32_t src_rows, int32_t src_words, uint64_t *dst,
                                int32_t dst_rows, int32_t dst_words) {
  transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows);
}

bool qn_transpose_bits_form(int32_t form, const uint64_t *src, int32_t src_rows, int32_t src_words, uint64_t *dst,
                            int32_t dst_rows, int32_t dst_words) {
  switch (form) {
    case 0:
      transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows);
      return true;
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
    default:
      return false;
  }
}

void qn_transpose_bits(const uint64_t *src, int32_t src_rows, int32_t src_words, uint64_t *dst, int32_t dst_rows,
                       int32_t dst_words) {
  for (int32_t form = 2; form > 0; --form)
    if (qn_transpose_bits_form(form, src, src_rows, src_words, dst, dst_rows, dst_words)) return;
  transpose_into(src, src_rows, src_words, dst, dst_words, dst_rows);
}

void qn5_sync() {
  if (!g_twin.rows_stale) return;
  // The scratch row is not a gate's business: only generators 0..2n-1 come
  // back, whatever the twin's copy of the scratch bits went through.
  const int32_t gens = 2 * qn5_n;
  qn_transpose_bits(g_twin.x, g_twin.n, g_twin.wr, qn5_x, gens, qn5_wpr);
  qn_transpose_bits(g_twin.z, g_twin.n, g_twin.wr, qn5_z, gens, qn5_wpr);
  for (int32_t g = 0; g < gens; ++g) qn5_r[g] = static_cast<uint8_t>((g_twin.r[g >> 6] >> (g & 63)) & 1);
  g_twin.rows_stale = false;
}

void qn5_will_write() {
  qn5_sync();
  twin_invalidate();
}

bool qn5_batch_begin(int64_t count) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return false;
  if (!g_twin.current && count < twin_pays_after(qn5_n)) return false;
  // Measurements between batches get a fresh allowance on the twin.
  g_twin.measure_work = 0;
  return twin_from_rows();
}

void qn5_gate_batched(int32_t code, int32_t q, int32_t q2) {
  if (!g_twin.current) {
    // A program that applies its gates one at a time gets the twin once its
    // run of single gates has cost what building the twin would.
    const bool build = qn5_x != nullptr && ++g_twin.row_gates >= twin_pays_after(qn5_n);
    if (!build || !twin_from_rows()) {
      if (build) g_twin.row_gates = 0;  // no room for a twin: try again after as many gates
      qn5_gate(code, q, q2);
      return;
    }
  }
  if (!gate_args_ok(code, q, q2, qn5_n)) return;
  sliced_gate(g_twin.x, g_twin.z, g_twin.r, g_twin.wr, code, q, q2);
  g_twin.rows_stale = true;
}

int32_t qn5_init(int32_t n) {
  g_twin.rows_stale = false;
  g_twin.row_gates = 0;
  twin_invalidate();
  n = clamp_qubits(n);
  if (!size_qn5(n)) return -1;
  clear_qn5();
  for (int32_t k = 0; k < n; ++k) {
    const uint64_t bit = uint64_t{1} << (k & 63);
    qn5_x[std::size_t(k) * qn5_wpr + (k >> 6)] = bit;
    qn5_z[std::size_t(n + k) * qn5_wpr + (k >> 6)] = bit;
  }
  return 0;
}

int32_t qn6_init(int32_t n) {
  n = clamp_qubits(n);
  const int32_t wr = (2 * n) / 64 + 1;
  const std::size_t words = std::size_t(n) * std::size_t(wr);
  qn6_rows = 2 * n + 1;
  qn6_wr = wr;
  if (n != qn6_n || qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) {
    release_qn6();
    qn6_n = n;
    qn6_x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    qn6_z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    qn6_r = static_cast<uint64_t *>(qmem::alloc_zeroed(std::size_t(wr) * 8));
    g_qn6_words = words;
    g_qn6_signs = std::size_t(wr);
    if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) {
      release_qn6();
      return -1;
    }
  } else {
    clear_words(qn6_x, words * 8);
    clear_words(qn6_z, words * 8);
    clear_words(qn6_r, std::size_t(wr) * 8);
  }
  // Destabilizer k is X on qubit k; stabilizer n + k is Z on qubit k.
  for (int32_t k = 0; k < n; ++k) {
    qn6_x[std::size_t(k) * wr + (k >> 6)] |= uint64_t{1} << (k & 63);
    const int32_t g = n + k;
    qn6_z[std::size_t(k) * wr + (g >> 6)] |= uint64_t{1} << (g & 63);
  }
  return 0;
}

int32_t qn6_copy_to_qn5() {
  if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) return -1;
  g_twin.rows_stale = false;
  twin_invalidate();
  if (!size_qn5(qn6_n)) return -1;
  qn_transpose_bits(qn6_x, qn6_n, qn6_wr, qn5_x, qn5_rows, qn5_wpr);
  qn_transpose_bits(qn6_z, qn6_n, qn6_wr, qn5_z, qn5_rows, qn5_wpr);
  for (int32_t g = 0; g < qn5_rows; ++g)
    qn5_r[g] = static_cast<uint8_t>((qn6_r[g >> 6] >> (g & 63)) & 1);
  return 0;
}

void qn5_gate(int32_t code, int32_t q, int32_t q2) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return;
  if (!gate_args_ok(code, q, q2, qn5_n)) return;
  qn5_will_write();
  const int32_t wpr = qn5_wpr, gens = 2 * qn5_n;
  const int32_t wa = q >> 6, ba = q & 63;
  const int32_t wb = q2 >> 6, bb = q2 & 63;
  for (int32_t g = 0; g < gens; ++g) {
    uint64_t *x = qn5_x + std::size_t(g) * wpr;
    uint64_t *z = qn5_z + std::size_t(g) * wpr;
    uint8_t &r = qn5_r[g];
    const unsigned xa = unsigned(x[wa] >> ba) & 1u;
    const unsigned za = unsigned(z[wa] >> ba) & 1u;
    switch (code) {
      case 0:  // H: swap x and z of qubit q
        r ^= static_cast<uint8_t>(xa & za);
        if (xa != za) {
          x[wa] ^= uint64_t{1} << ba;
          z[wa] ^= uint64_t{1} << ba;
        }
        break;
      case 1:  // S
        r ^= static_cast<uint8_t>(xa & za);
        z[wa] ^= uint64_t{xa} << ba;
        break;
      case 2: {  // CNOT
        const unsigned xb = unsigned(x[wb] >> bb) & 1u;
        const unsigned zb = unsigned(z[wb] >> bb) & 1u;
        r ^= static_cast<uint8_t>(xa & zb & (1u ^ xb ^ za));
        x[wb] ^= uint64_t{xa} << bb;
        z[wa] ^= uint64_t{zb} << ba;
        break;
      }
      case 3:  // X
        r ^= static_cast<uint8_t>(za);
        break;
      case 4:  // Z
        r ^= static_cast<uint8_t>(xa);
        break;
      default:  // 5, Y
        r ^= static_cast<uint8_t>(xa ^ za);
        break;
    }
  }
}

void qn6_gate(int32_t code, int32_t q, int32_t q2) {
  if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) return;
  if (!gate_args_ok(code, q, q2, qn6_n)) return;
  sliced_gate(qn6_x, qn6_z, qn6_r, qn6_wr, code, q, q2);
}

QN_KERNEL void qn5_rowsum(int32_t h, int32_t i) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return;
  if (h < 0 || h >= qn5_rows || i < 0 || i >= qn5_rows) return;
  qn5_will_write();
  const int32_t wpr = qn5_wpr;
  const uint64_t *x1 = qn5_x + std::size_t(i) * wpr;
  const uint64_t *z1 = qn5_z + std::size_t(i) * wpr;
  uint64_t *x2 = qn5_x + std::size_t(h) * wpr;
  uint64_t *z2 = qn5_z + std::size_t(h) * wpr;
  // Each qubit adds +1, -1 or 0 to the phase exponent, which only matters
  // mod 4: every bit position keeps its own two-bit counter (c1 low, c2
  // high) and the counts are popped once at the end, so the word loop has no
  // popcount. Adding +1 flips c1 and carries c1 into c2; adding -1 (+3 mod 4)
  // flips c1 and adds the complement of c1 to c2. Four words go side by side
  // with a counter pair each (a vector of four lanes), and the lanes' counts
  // add up, so the loop vectorises.
  typedef uint64_t Lanes __attribute__((vector_size(32)));
  auto step = [](const auto &a, const auto &b, const auto &c, const auto &d, auto &c1, auto &c2) {
    const auto plus = (a & b & ~c & d) | (a & ~b & c & d) | (~a & b & c & ~d);
    const auto minus = (a & b & c & ~d) | (a & ~b & ~c & d) | (~a & b & c & d);
    const auto any = plus | minus;
    c2 ^= any & (c1 ^ minus);
    c1 ^= any;
  };
  Lanes v1 = {0, 0, 0, 0}, v2 = {0, 0, 0, 0};
  int32_t w = 0;
  for (; w + 4 <= wpr; w += 4) {
    Lanes a, b, c, d;
    std::memcpy(&a, x1 + w, sizeof a);
    std::memcpy(&b, z1 + w, sizeof b);
    std::memcpy(&c, x2 + w, sizeof c);
    std::memcpy(&d, z2 + w, sizeof d);
    step(a, b, c, d, v1, v2);
    const Lanes nx = c ^ a, nz = d ^ b;
    std::memcpy(x2 + w, &nx, sizeof nx);
    std::memcpy(z2 + w, &nz, sizeof nz);
  }
  uint64_t c1 = 0, c2 = 0;
  for (; w < wpr; ++w) {
    const uint64_t a = x1[w], b = z1[w], c = x2[w], d = z2[w];
    step(a, b, c, d, c1, c2);
    x2[w] = c ^ a;
    z2[w] = d ^ b;
  }
  int64_t counted = std::popcount(c1) + 2 * int64_t{std::popcount(c2)};
  for (int k = 0; k < 4; ++k) counted += std::popcount(uint64_t(v1[k])) + 2 * int64_t{std::popcount(uint64_t(v2[k]))};
  const int64_t s = 2 * (int64_t{qn5_r[h]} + int64_t{qn5_r[i]}) + counted;
  qn5_r[h] = (s & 3) == 2 ? 1 : 0;
}

namespace {

uint64_t *qn5_row_x(int32_t row) { return qn5_x + std::size_t(row) * qn5_wpr; }
uint64_t *qn5_row_z(int32_t row) { return qn5_z + std::size_t(row) * qn5_wpr; }

void clear_row(int32_t row) {
  std::memset(qn5_row_x(row), 0, std::size_t(qn5_wpr) * 8);
  std::memset(qn5_row_z(row), 0, std::size_t(qn5_wpr) * 8);
  qn5_r[row] = 0;
}

}  // namespace

int32_t qn5_measure_rows(int32_t q, int32_t mode) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr || q < 0 || q >= qn5_n) return 0;
  qn5_will_write();
  const int32_t n = qn5_n;
  const std::size_t qw = std::size_t(q >> 6);
  const int qb = q & 63;
  auto x_bit = [&](int32_t row) { return (qn5_row_x(row)[qw] >> qb) & 1u; };
  // The generators with X on q, listed in one pass before any row product:
  // the scan's loads, one line per row, then overlap instead of each waiting
  // behind the product before it. A product changes only its own row, so the
  // list stays right while they are done.
  static std::vector<int32_t> marked;
  marked.resize(std::size_t(2 * n));
  std::size_t count = 0;
  for (int32_t row = 0; row < 2 * n; ++row) {
    marked[count] = row;
    count += x_bit(row);
  }
  std::size_t first_stab = 0;
  while (first_stab < count && marked[first_stab] < n) ++first_stab;
  const int32_t p = first_stab < count ? marked[first_stab] : -1;
  if (p >= 0) {
    if (mode == 1) return 0;
    for (std::size_t k = 0; k < count; ++k)
      if (marked[k] != p) qn5_rowsum(marked[k], p);
    const std::size_t bytes = std::size_t(qn5_wpr) * 8;
    std::memcpy(qn5_row_x(p - n), qn5_row_x(p), bytes);
    std::memcpy(qn5_row_z(p - n), qn5_row_z(p), bytes);
    qn5_r[p - n] = qn5_r[p];
    clear_row(p);
    qn5_row_z(p)[qw] = uint64_t{1} << qb;
    qn5_r[p] = static_cast<uint8_t>(sv_rand64() & 1u);
    return qn5_r[p];
  }
  const int32_t scratch = 2 * n;
  clear_row(scratch);
  for (std::size_t k = 0; k < count; ++k) qn5_rowsum(scratch, n + marked[k]);
  const int32_t outcome = qn5_r[scratch];
  if (mode == 1) return outcome ? 1 : -1;
  return outcome;
}

int32_t qn5_measure(int32_t q, int32_t mode) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr || q < 0 || q >= qn5_n) return 0;
  // On the twin a random outcome costs about what it costs on the rows, and
  // staying there spares the transposes both ways; once measurements have
  // swept about two transposes' worth of words, the rows take over (so a run
  // of measurements loses at most that against starting on the rows).
  if (g_twin.current && g_twin.n == qn5_n &&
      g_twin.measure_work < 4 * int64_t{g_twin.n} * int64_t{g_twin.wr}) {
    const int32_t p = twin_pivot(q);
    if (p < 0) return twin_measure_deterministic(q, mode);
    if (mode == 1) return 0;
    return twin_measure_random(q, p);
  }
  return qn5_measure_rows(q, mode);
}
