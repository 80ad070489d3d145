#include "services/quantum/stabilizer.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "services/quantum/qmem.h"

int32_t qn5_n = 0;
int32_t qn5_rows = 0;
int32_t qn5_wpr = 0;
uint64_t *qn5_x = nullptr;
uint64_t *qn5_z = nullptr;
uint8_t *qn5_r = nullptr;

int32_t qn6_n = 0;
int32_t qn6_rows = 0;
int32_t qn6_wr = 0;
uint64_t *qn6_x = nullptr;
uint64_t *qn6_z = nullptr;
uint64_t *qn6_r = nullptr;

// The word loops over generators are what a tableau spends its time in;
// each is built for AVX2 besides plain x86-64 and picked at load time.
#define QN_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))

namespace {

// Sizes the current arrays were allocated with, in words (bytes for qn5_r).
std::size_t g_qn5_words = 0, g_qn5_signs = 0;
std::size_t g_qn6_words = 0, g_qn6_signs = 0;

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
  qn5_x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
  qn5_z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
  qn5_r = static_cast<uint8_t *>(qmem::alloc_zeroed(std::size_t(rows)));
  g_qn5_words = words;
  g_qn5_signs = std::size_t(rows);
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) {
    release_qn5();
    return false;
  }
  return true;
}

void clear_qn5() {
  qmem::zero(qn5_x, g_qn5_words * 8);
  qmem::zero(qn5_z, g_qn5_words * 8);
  qmem::zero(qn5_r, g_qn5_signs);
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

// The reverse: rows[0..rows) of a row-major array into n bit-sliced columns
// of wr words, in the same strips.
QN_KERNEL void transpose_from_rows(const uint64_t *rows_in, int32_t wpr, int32_t rows, uint64_t *slices, int32_t n,
                                   int32_t wr) {
  for_each_strip(wr, wpr, [=](int32_t gw0, int32_t strip, int32_t qb, uint64_t (*block)[64]) {
    for (int32_t k = 0; k < strip; ++k) {
      const int32_t g0 = (gw0 + k) * 64;
      for (int j = 0; j < 64; ++j) block[k][j] = g0 + j < rows ? rows_in[std::size_t(g0 + j) * wpr + qb] : 0;
      transpose64(block[k]);
    }
    for (int i = 0; i < 64; ++i) {
      const int32_t q = qb * 64 + i;
      if (q >= n) break;
      uint64_t *dst = slices + std::size_t(q) * wr + gw0;
      for (int32_t k = 0; k < strip; ++k) dst[k] = block[k][i];
    }
  });
}

// Bit-sliced twin of the row-major tableau, for gate batches: a batch long
// enough to pay for two transposes runs on the twin, 64 generators per word
// operation, and leaves the rows stale until something reads them. The twin
// stays current while the rows are only read, so batch after batch stays in
// the sliced form.
struct Twin {
  uint64_t *x = nullptr, *z = nullptr, *r = nullptr;
  int32_t n = 0, wr = 0;
  std::size_t words = 0;
  bool current = false;    // holds the same tableau as the rows (or a newer one)
  bool rows_stale = false; // the twin has gates the rows have not seen
};
Twin g_twin;

void release_twin() {
  qmem::release(g_twin.x, g_twin.words * 8);
  qmem::release(g_twin.z, g_twin.words * 8);
  qmem::release(g_twin.r, std::size_t(g_twin.wr) * 8);
  g_twin = Twin{};
}

// Forgets the twin's contents (rows were rewritten elsewhere); the rows must
// already be up to date.
void twin_invalidate() { g_twin.current = false; }

// Makes the twin hold the rows' tableau. False when it cannot be had.
bool twin_from_rows() {
  if (g_twin.current) return true;
  const int32_t n = qn5_n, wr = (2 * n) / 64 + 1;
  const std::size_t words = std::size_t(n) * std::size_t(wr);
  if (g_twin.x == nullptr || g_twin.n != n) {
    release_twin();
    g_twin.x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
    g_twin.z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
    g_twin.r = static_cast<uint64_t *>(qmem::alloc_zeroed(std::size_t(wr) * 8));
    g_twin.n = n;
    g_twin.wr = wr;
    g_twin.words = words;
    if (g_twin.x == nullptr || g_twin.z == nullptr || g_twin.r == nullptr) {
      release_twin();
      return false;
    }
  }
  transpose_from_rows(qn5_x, qn5_wpr, qn5_rows, g_twin.x, n, wr);
  transpose_from_rows(qn5_z, qn5_wpr, qn5_rows, g_twin.z, n, wr);
  for (int32_t w = 0; w < wr; ++w) g_twin.r[w] = 0;
  for (int32_t g = 0; g < qn5_rows; ++g) g_twin.r[g >> 6] |= uint64_t{qn5_r[g] & 1u} << (g & 63);
  g_twin.current = true;
  g_twin.rows_stale = false;
  return true;
}

// One gate on a bit-sliced tableau of wr words per qubit (the bitwise form
// of the row-major gate table, 64 generators per word).
QN_KERNEL void sliced_gate(uint64_t *xs, uint64_t *zs, uint64_t *r, int32_t wr, int32_t code, int32_t q, int32_t q2) {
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

}  // namespace

void qn5_sync() {
  if (!g_twin.rows_stale) return;
  // The scratch row is not a gate's business: only generators 0..2n-1 come
  // back, whatever the twin's copy of the scratch bits went through.
  const int32_t gens = 2 * qn5_n;
  transpose_into(g_twin.x, g_twin.n, g_twin.wr, qn5_x, qn5_wpr, gens);
  transpose_into(g_twin.z, g_twin.n, g_twin.wr, qn5_z, qn5_wpr, gens);
  for (int32_t g = 0; g < gens; ++g) qn5_r[g] = static_cast<uint8_t>((g_twin.r[g >> 6] >> (g & 63)) & 1);
  g_twin.rows_stale = false;
}

void qn5_will_write() {
  qn5_sync();
  twin_invalidate();
}

bool qn5_batch_begin(int64_t count) {
  if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return false;
  // Two transposes cost about as much as n / 32 row-major gates.
  if (!g_twin.current && count < int64_t{qn5_n} / 32 + 16) return false;
  return twin_from_rows();
}

void qn5_gate_batched(int32_t code, int32_t q, int32_t q2) {
  if (!g_twin.current) {
    qn5_gate(code, q, q2);
    return;
  }
  if (!gate_args_ok(code, q, q2, qn5_n)) return;
  sliced_gate(g_twin.x, g_twin.z, g_twin.r, g_twin.wr, code, q, q2);
  g_twin.rows_stale = true;
}

int32_t qn5_init(int32_t n) {
  g_twin.rows_stale = false;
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
    qn6_x = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
    qn6_z = static_cast<uint64_t *>(qmem::alloc_zeroed(words * 8));
    qn6_r = static_cast<uint64_t *>(qmem::alloc_zeroed(std::size_t(wr) * 8));
    g_qn6_words = words;
    g_qn6_signs = std::size_t(wr);
    if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) {
      release_qn6();
      return -1;
    }
  } else {
    qmem::zero(qn6_x, words * 8);
    qmem::zero(qn6_z, words * 8);
    qmem::zero(qn6_r, std::size_t(wr) * 8);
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
  transpose_into(qn6_x, qn6_n, qn6_wr, qn5_x, qn5_wpr, qn5_rows);
  transpose_into(qn6_z, qn6_n, qn6_wr, qn5_z, qn5_wpr, qn5_rows);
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
