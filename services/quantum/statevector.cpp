#include "services/quantum/statevector.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

#include "services/quantum/qmem.h"

int32_t sv_n = 0;
int32_t sv_dim = 0;
double *sv_re = nullptr;
double *sv_im = nullptr;
uint64_t sv_rng_s = 0;
uint64_t sv_split_count = 0;
uint64_t sv_alloc_count = 0;

constexpr double h = SV_H;

const double SV_G[8][8] = {
    {h, 0, h, 0, h, 0, -h, 0},    // H
    {0, 0, 1, 0, 1, 0, 0, 0},     // X
    {0, 0, 0, -1, 0, 1, 0, 0},    // Y
    {1, 0, 0, 0, 0, 0, -1, 0},    // Z
    {1, 0, 0, 0, 0, 0, 0, 1},     // S
    {1, 0, 0, 0, 0, 0, 0, -1},    // Sdg
    {1, 0, 0, 0, 0, 0, h, h},     // T
    {1, 0, 0, 0, 0, 0, h, -h},    // Tdg
};

namespace {

// Number of amplitudes the arrays were allocated for (they may outlive a
// failed re-initialisation that set sv_dim to 0).
std::size_t g_alloc_dim = 0;

// Visits every pair (i, i | mask) with i in [start, end) and bit mask clear,
// block by block: the lower halves of consecutive 2*mask blocks.
template <typename Pair>
inline void for_pairs(int32_t start, int32_t end, int32_t mask, Pair pair) {
  if (mask == 1) {
    // Qubit 0: the pairs are neighbours; one flat loop instead of a block
    // of one pair per turn.
    for (int64_t i = start & ~int64_t{1}; i < end; i += 2) pair(i, i + 1);
    return;
  }
  const int64_t step = int64_t{mask} * 2;
  for (int64_t base = start & ~(step - 1); base < end; base += step) {
    const int64_t lo = base > start ? base : start;
    const int64_t hi = base + mask < end ? base + mask : end;
    for (int64_t i = lo; i < hi; ++i) pair(i, i + mask);
  }
}

// Diagonal gates leave the 0-branch alone: only the upper index is touched.
template <typename Upper>
inline void for_upper(int32_t start, int32_t end, int32_t mask, Upper upper) {
  for_pairs(start, end, mask, [&](int64_t, int64_t j) { upper(j); });
}

// The pair loops are memory-bound only when vectorised: each kernel is built
// for AVX-512, AVX2 and plain x86-64, picked once at load time by the CPU.
#define SV_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))

SV_KERNEL void run_matrix(int32_t start, int32_t end, int32_t mask, const double *m) {
  double *re = sv_re, *im = sv_im;
  const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
  const double m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7];
  for_pairs(start, end, mask, [=](int64_t i, int64_t j) {
    const double r0 = re[i], i0 = im[i], r1 = re[j], i1 = im[j];
    re[i] = m0 * r0 - m1 * i0 + m2 * r1 - m3 * i1;
    im[i] = m0 * i0 + m1 * r0 + m2 * i1 + m3 * r1;
    re[j] = m4 * r0 - m5 * i0 + m6 * r1 - m7 * i1;
    im[j] = m4 * i0 + m5 * r0 + m6 * i1 + m7 * r1;
  });
}

SV_KERNEL void run_named(int32_t start, int32_t end, int32_t mask, int32_t op) {
  double *re = sv_re, *im = sv_im;
  switch (op) {
    case 0:  // H
      for_pairs(start, end, mask, [=](int64_t i, int64_t j) {
        const double r0 = re[i], i0 = im[i], r1 = re[j], i1 = im[j];
        re[i] = (r0 + r1) * h;
        im[i] = (i0 + i1) * h;
        re[j] = (r0 - r1) * h;
        im[j] = (i0 - i1) * h;
      });
      break;
    case 1:  // X
      for_pairs(start, end, mask, [=](int64_t i, int64_t j) {
        const double r0 = re[i], i0 = im[i];
        re[i] = re[j];
        im[i] = im[j];
        re[j] = r0;
        im[j] = i0;
      });
      break;
    case 2:  // Y
      for_pairs(start, end, mask, [=](int64_t i, int64_t j) {
        const double r0 = re[i], i0 = im[i], r1 = re[j], i1 = im[j];
        re[i] = i1;
        im[i] = -r1;
        re[j] = -i0;
        im[j] = r0;
      });
      break;
    case 3:  // Z
      for_upper(start, end, mask, [=](int64_t j) {
        re[j] = -re[j];
        im[j] = -im[j];
      });
      break;
    case 4:  // S
      for_upper(start, end, mask, [=](int64_t j) {
        const double r1 = re[j], i1 = im[j];
        re[j] = -i1;
        im[j] = r1;
      });
      break;
    case 5:  // Sdg
      for_upper(start, end, mask, [=](int64_t j) {
        const double r1 = re[j], i1 = im[j];
        re[j] = i1;
        im[j] = -r1;
      });
      break;
    case 6:  // T
      for_upper(start, end, mask, [=](int64_t j) {
        const double r1 = re[j], i1 = im[j];
        re[j] = (r1 - i1) * h;
        im[j] = (r1 + i1) * h;
      });
      break;
    case 7:  // Tdg
      for_upper(start, end, mask, [=](int64_t j) {
        const double r1 = re[j], i1 = im[j];
        re[j] = (r1 + i1) * h;
        im[j] = (i1 - r1) * h;
      });
      break;
    default:
      break;
  }
}

bool start_std_thread(std::thread &t, SvWorkerArgs *args) {
  try {
    t = std::thread(sv_worker, static_cast<void *>(args));
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

bool wants_split() { return sv_dim >= (1 << 20); }

// Lower amplitude index of pair number p for the qubit of mask: p with a zero
// bit inserted at the qubit's position. Pair sv_dim / 2 maps to sv_dim, so
// consecutive pair numbers bound consecutive ranges of lower indices.
int32_t lower_index_of_pair(int64_t p, int32_t mask) {
  return static_cast<int32_t>(((p & ~int64_t{mask - 1}) << 1) | (p & (mask - 1)));
}

// Runs one work order over the whole state, on four workers when it is large.
void run_order(int32_t op, int32_t q, const double *m) {
  const int32_t mask = int32_t{1} << q;
  if (!wants_split()) {
    SvWorkerArgs all{0, sv_dim, mask, op, {}};
    if (m != nullptr)
      for (int k = 0; k < 8; ++k) all.m[k] = m[k];
    sv_worker(&all);
    return;
  }
  // Each worker takes a quarter of the pairs, so every qubit, the highest
  // included, keeps all four busy; a pair is computed as in one loop, so the
  // amplitudes come out bit for bit the same.
  const int64_t quarter = int64_t{sv_dim} / 8;
  SvWorkerArgs orders[4];
  std::thread threads[4];
  bool started[4] = {false, false, false, false};
  for (int k = 0; k < 4; ++k) {
    orders[k] = SvWorkerArgs{lower_index_of_pair(k * quarter, mask), lower_index_of_pair((k + 1) * quarter, mask),
                             mask, op, {}};
    if (m != nullptr)
      for (int e = 0; e < 8; ++e) orders[k].m[e] = m[e];
  }
  // A worker that cannot be started has its quarter done here instead: the
  // quarters are disjoint, so the amplitudes come out the same.
  for (int k = 0; k < 4; ++k) {
    started[k] = sv_detail::start_worker(threads[k], &orders[k]);
    if (!started[k]) sv_worker(&orders[k]);
  }
  for (int k = 0; k < 4; ++k)
    if (started[k]) threads[k].join();
  ++sv_split_count;
}

}  // namespace

namespace sv_detail {
bool (*start_worker)(std::thread &t, SvWorkerArgs *args) = start_std_thread;
}  // namespace sv_detail

void *sv_worker(void *arg) {
  const auto *a = static_cast<const SvWorkerArgs *>(arg);
  if (a->mask <= 0 || a->start >= a->end) return nullptr;
  if (a->op == -1) {
    run_matrix(a->start, a->end, a->mask, a->m);
  } else {
    run_named(a->start, a->end, a->mask, a->op);
  }
  return nullptr;
}

void sv_apply_mat(int32_t q, const double m[8]) {
  if (sv_dim < 1 || q < 0 || q >= sv_n) return;
  run_order(-1, q, m);
}

void sv_apply_gate(int32_t g, int32_t q) {
  if (sv_dim < 1 || q < 0 || q >= sv_n) return;
  if (static_cast<uint32_t>(g) > 7) return;
  run_order(g, q, nullptr);
}

void sv_mat_mul(double o[8], const double a[8], const double b[8]) {
  // Read every input before writing: o may alias a or b.
  const double a00r = a[0], a00i = a[1], a01r = a[2], a01i = a[3];
  const double a10r = a[4], a10i = a[5], a11r = a[6], a11i = a[7];
  const double b00r = b[0], b00i = b[1], b01r = b[2], b01i = b[3];
  const double b10r = b[4], b10i = b[5], b11r = b[6], b11i = b[7];
  o[0] = a00r * b00r - a00i * b00i + a01r * b10r - a01i * b10i;
  o[1] = a00r * b00i + a00i * b00r + a01r * b10i + a01i * b10r;
  o[2] = a00r * b01r - a00i * b01i + a01r * b11r - a01i * b11i;
  o[3] = a00r * b01i + a00i * b01r + a01r * b11i + a01i * b11r;
  o[4] = a10r * b00r - a10i * b00i + a11r * b10r - a11i * b10i;
  o[5] = a10r * b00i + a10i * b00r + a11r * b10i + a11i * b10r;
  o[6] = a10r * b01r - a10i * b01i + a11r * b11r - a11i * b11i;
  o[7] = a10r * b01i + a10i * b01r + a11r * b11i + a11i * b11r;
}

int32_t sv_init(int32_t n) {
  if (n > SV_MAX_QUBITS) n = SV_MAX_QUBITS;
  if (n < 1) n = 1;
  const int32_t dim = int32_t{1} << n;
  sv_n = n;
  if (dim != sv_dim || sv_re == nullptr || sv_im == nullptr) {
    qmem::release(sv_re, g_alloc_dim * sizeof(double));
    qmem::release(sv_im, g_alloc_dim * sizeof(double));
    sv_re = static_cast<double *>(qmem::alloc_zeroed(std::size_t(dim) * sizeof(double)));
    sv_im = static_cast<double *>(qmem::alloc_zeroed(std::size_t(dim) * sizeof(double)));
    ++sv_alloc_count;
    if (sv_re == nullptr || sv_im == nullptr) {
      qmem::release(sv_re, std::size_t(dim) * sizeof(double));
      qmem::release(sv_im, std::size_t(dim) * sizeof(double));
      sv_re = sv_im = nullptr;
      g_alloc_dim = 0;
      sv_dim = 0;
      return 0;
    }
    g_alloc_dim = std::size_t(dim);
    sv_dim = dim;
  } else {
    qmem::zero(sv_re, std::size_t(dim) * sizeof(double));
    qmem::zero(sv_im, std::size_t(dim) * sizeof(double));
  }
  sv_re[0] = 1.0;
  return sv_dim;
}

void sv_rng_seed() {
  const char *env = std::getenv("VANTEL_QSEED");
  if (env != nullptr && env[0] != '\0') {
    const uint64_t v = std::strtoull(env, nullptr, 10);
    sv_rng_s = v == 0 ? 1 : v;
    return;
  }
  const uint64_t t = static_cast<uint64_t>(static_cast<int64_t>(std::time(nullptr)));
  const uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(std::clock()));
  sv_rng_s = t * 0x9E3779B1ull + k + 1;
}

uint64_t sv_rand64() {
  if (sv_rng_s == 0) sv_rng_seed();
  uint64_t x = sv_rng_s;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  sv_rng_s = x;
  return x;
}

double sv_rand01() {
  return static_cast<double>(sv_rand64() >> 11) * 1.1102230246251565e-16;
}
