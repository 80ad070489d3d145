#include "services/quantum/statevector.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <type_traits>
#include <utility>

#include "services/quantum/qmem.h"
#include "services/quantum/simd_clones.h"

constexpr double h = SV_H;

const double SV_G[8][8] = {
    {h, 0, h, 0, h, 0, -h, 0},  // H
    {0, 0, 1, 0, 1, 0, 0, 0},   // X
    {0, 0, 0, -1, 0, 1, 0, 0},  // Y
    {1, 0, 0, 0, 0, 0, -1, 0},  // Z
    {1, 0, 0, 0, 0, 0, 0, 1},   // S
    {1, 0, 0, 0, 0, 0, 0, -1},  // Sdg
    {1, 0, 0, 0, 0, 0, h, h},   // T
    {1, 0, 0, 0, 0, 0, h, -h},  // Tdg
};

namespace {

// The imaginary parts start this many doubles after the real ones end: an odd
// number of cache lines, so that re[i] and im[i] never share a cache set or
// the low address bits that the load-store unit compares (both arrays are one
// block; 256 MiB apart they would collide on every access).
constexpr std::size_t kImSkew = 24;

std::size_t block_bytes(std::size_t dim) { return (2 * dim + kImSkew) * sizeof(double); }

#if defined(__GNUC__)
#define SV_INLINE [[gnu::always_inline]] inline
#else
#define SV_INLINE inline
#endif

// The vector helpers below are internal and always inlined: no call ever
// passes a vector by value, so the warning about that ABI does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Four doubles; the kernels are written once for double and for this type,
// lane k of a vector computing exactly what the scalar code computes.
typedef double v4d __attribute__((vector_size(32)));

template <typename T>
SV_INLINE T splat(double x) {
    if constexpr (sizeof(T) == sizeof(double)) {
        return x;
    } else {
        return T{x, x, x, x};
    }
}

template <typename T>
SV_INLINE T load(const double* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
SV_INLINE void store(double* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// Software prefetch this many pairs ahead.
constexpr int64_t kPrefetchPairs = 1024;

// Doubles in a 4 KiB page.
constexpr int64_t kPageDoubles = 4096 / sizeof(double);

// One run of pairs (i, i + mask) for i in [lo, hi), all with bit mask clear.
template <typename Op>
SV_INLINE void pair_run(double* re, double* im, int64_t lo, int64_t hi, int64_t mask, const Op& op) {
    // Up to this mask both halves of a block share a 4 KiB page.
    const bool in_page = mask <= kPageDoubles / 2;
    int64_t i = lo;
    for (; i + 4 <= hi; i += 4) {
        if ((i & 7) == 0 && in_page) {
            // Lower and upper halves taken line by line from one page read as
            // jumps back and forth to the hardware prefetcher. Ask for the lines
            // in address order instead, two a stream for the two lines the pairs
            // use, as far ahead in the sweep as below.
            const int64_t base = i & ~(mask - 1);
            const int64_t t = base + 2 * (i - base) + 2 * kPrefetchPairs;
            if (t + 8 < sv_dim) {
                __builtin_prefetch(re + t, 0, 2);
                __builtin_prefetch(im + t, 0, 2);
                __builtin_prefetch(re + t + 8, 0, 2);
                __builtin_prefetch(im + t + 8, 0, 2);
            }
        } else if ((i & 7) == 0) {
            // Four streams in short runs, or far apart, defeat the hardware
            // prefetcher: ask for the lines of the pair kPrefetchPairs further on,
            // into L2, once a cache line.
            const int64_t p = ((i & ~(mask - 1)) >> 1) + (i & (mask - 1)) + kPrefetchPairs;
            const int64_t t = ((p & ~(mask - 1)) << 1) + (p & (mask - 1));
            if (t + mask < sv_dim) {
                __builtin_prefetch(re + t, 0, 2);
                __builtin_prefetch(im + t, 0, 2);
                __builtin_prefetch(re + t + mask, 0, 2);
                __builtin_prefetch(im + t + mask, 0, 2);
            }
        }
        v4d r0 = load<v4d>(re + i), i0 = load<v4d>(im + i);
        v4d r1 = load<v4d>(re + i + mask), i1 = load<v4d>(im + i + mask);
        op(r0, i0, r1, i1);
        store(re + i, r0);
        store(im + i, i0);
        store(re + i + mask, r1);
        store(im + i + mask, i1);
    }
    for (; i < hi; ++i) {
        double r0 = re[i], i0 = im[i], r1 = re[i + mask], i1 = im[i + mask];
        op(r0, i0, r1, i1);
        re[i] = r0;
        im[i] = i0;
        re[i + mask] = r1;
        im[i + mask] = i1;
    }
}

// Pairs with lower index in [start, end), block by block: the lower halves of
// consecutive 2*mask blocks, cut to the range.
template <typename Op>
SV_INLINE void pairs_blocked(double* re, double* im, int64_t start, int64_t end, int64_t mask, const Op& op) {
    const int64_t step = mask * 2;
    for (int64_t base = start & ~(step - 1); base < end; base += step) {
        const int64_t lo = base > start ? base : start;
        const int64_t hi = base + mask < end ? base + mask : end;
        if (lo < hi) pair_run(re, im, lo, hi, mask, op);
    }
}

// Qubits 0 to 2 in fixed blocks of eight amplitudes, two vectors: on qubits
// 0 and 1 a pair lies within one vector and the halves of the pairs are
// sorted apart in registers; on qubit 2 the vectors are the halves.
template <int M, typename Op>
SV_INLINE void pairs_in_vectors(double* re, double* im, int64_t lo, int64_t hi, const Op& op) {
    for (int64_t b = lo; b < hi; b += 8) {
        if (b + 2 * kPrefetchPairs < sv_dim) {
            __builtin_prefetch(re + b + 2 * kPrefetchPairs, 0, 2);
            __builtin_prefetch(im + b + 2 * kPrefetchPairs, 0, 2);
        }
        const v4d ra = load<v4d>(re + b), rb = load<v4d>(re + b + 4);
        const v4d ia = load<v4d>(im + b), ib = load<v4d>(im + b + 4);
        v4d r0, r1, i0, i1;
        if constexpr (M == 4) {
            r0 = ra, r1 = rb, i0 = ia, i1 = ib;
        } else if constexpr (M == 1) {
            // Lanes hold pairs 0, 2, 1, 3 in both halves: in-lane shuffles only.
            r0 = __builtin_shufflevector(ra, rb, 0, 4, 2, 6);
            r1 = __builtin_shufflevector(ra, rb, 1, 5, 3, 7);
            i0 = __builtin_shufflevector(ia, ib, 0, 4, 2, 6);
            i1 = __builtin_shufflevector(ia, ib, 1, 5, 3, 7);
        } else {
            r0 = __builtin_shufflevector(ra, rb, 0, 1, 4, 5);
            r1 = __builtin_shufflevector(ra, rb, 2, 3, 6, 7);
            i0 = __builtin_shufflevector(ia, ib, 0, 1, 4, 5);
            i1 = __builtin_shufflevector(ia, ib, 2, 3, 6, 7);
        }
        op(r0, i0, r1, i1);
        if constexpr (M == 4) {
            store(re + b, r0);
            store(re + b + 4, r1);
            store(im + b, i0);
            store(im + b + 4, i1);
        } else if constexpr (M == 1) {
            store(re + b, __builtin_shufflevector(r0, r1, 0, 4, 2, 6));
            store(re + b + 4, __builtin_shufflevector(r0, r1, 1, 5, 3, 7));
            store(im + b, __builtin_shufflevector(i0, i1, 0, 4, 2, 6));
            store(im + b + 4, __builtin_shufflevector(i0, i1, 1, 5, 3, 7));
        } else {
            store(re + b, __builtin_shufflevector(r0, r1, 0, 1, 4, 5));
            store(re + b + 4, __builtin_shufflevector(r0, r1, 2, 3, 6, 7));
            store(im + b, __builtin_shufflevector(i0, i1, 0, 1, 4, 5));
            store(im + b + 4, __builtin_shufflevector(i0, i1, 2, 3, 6, 7));
        }
    }
}

// Every pair (i, i | mask) with i in [start, end) and bit mask clear, each
// computed once by op from the old values of both amplitudes.
template <typename Op>
SV_INLINE void for_pairs(int32_t start, int32_t end, int32_t mask, const Op& op) {
    double *const re = sv_re, *const im = sv_im;
    if (mask <= 4) {
        // Whole blocks of eight in registers; the ragged ends pair by pair.
        const int64_t lo = (int64_t{start} + 7) & ~int64_t{7};
        const int64_t hi = int64_t{end} & ~int64_t{7};
        if (lo >= hi) {
            pairs_blocked(re, im, start, end, mask, op);
            return;
        }
        pairs_blocked(re, im, start, lo, mask, op);
        if (mask == 1) {
            pairs_in_vectors<1>(re, im, lo, hi, op);
        } else if (mask == 2) {
            pairs_in_vectors<2>(re, im, lo, hi, op);
        } else {
            pairs_in_vectors<4>(re, im, lo, hi, op);
        }
        pairs_blocked(re, im, hi, end, mask, op);
        return;
    }
    pairs_blocked(re, im, start, end, mask, op);
}

// Diagonal gates leave the 0-branch alone. From qubit 3 up the upper halves
// are whole cache lines and only they are touched; below, a line holds both
// halves anyway and the pair loops serve, writing the lower values back as
// they were.
template <typename Upper>
SV_INLINE void for_upper(int32_t start, int32_t end, int32_t mask, const Upper& upper) {
    if (mask < 8) {
        for_pairs(start, end, mask, [&](auto&, auto&, auto& r1, auto& i1) { upper(r1, i1); });
        return;
    }
    double *const re = sv_re, *const im = sv_im;
    const int64_t step = int64_t{mask} * 2;
    for (int64_t base = start & ~(step - 1); base < end; base += step) {
        const int64_t lo = base > start ? base : start;
        const int64_t hi = base + mask < end ? base + mask : end;
        int64_t i = lo;
        for (; i + 4 <= hi; i += 4) {
            v4d r1 = load<v4d>(re + i + mask), i1 = load<v4d>(im + i + mask);
            upper(r1, i1);
            store(re + i + mask, r1);
            store(im + i + mask, i1);
        }
        for (; i < hi; ++i) {
            double r1 = re[i + mask], i1 = im[i + mask];
            upper(r1, i1);
            re[i + mask] = r1;
            im[i + mask] = i1;
        }
    }
}

// The pair loops are memory-bound only when vectorised; everything they call
// is inlined so that the AVX2 clone is AVX2 throughout.
#if defined(__GNUC__)
#define SV_KERNEL VANTEL_SIMD_CLONES __attribute__((flatten))
#else
#define SV_KERNEL VANTEL_SIMD_CLONES
#endif

// Constants of a pair formula as doubles and as vectors, made once before
// the loops (built inside them, they cost more than the arithmetic).
template <int N>
struct Consts {
    double s[N];
    v4d v[N];
    explicit Consts(const double* x) {
        for (int k = 0; k < N; ++k) {
            s[k] = x[k];
            v[k] = splat<v4d>(x[k]);
        }
    }
    template <typename T>
    SV_INLINE const T& get(int k) const {
        if constexpr (sizeof(T) == sizeof(double)) {
            return s[k];
        } else {
            return v[k];
        }
    }
};

SV_KERNEL void run_matrix(int32_t start, int32_t end, int32_t mask, const double* m) {
    const Consts<8> e(m);
    for_pairs(start, end, mask, [&e](auto& r0, auto& i0, auto& r1, auto& i1) {
        using T = std::remove_reference_t<decltype(r0)>;
        const T a = r0, b = i0, c = r1, d = i1;
        const T &e0 = e.get<T>(0), &e1 = e.get<T>(1), &e2 = e.get<T>(2), &e3 = e.get<T>(3);
        const T &e4 = e.get<T>(4), &e5 = e.get<T>(5), &e6 = e.get<T>(6), &e7 = e.get<T>(7);
        r0 = e0 * a - e1 * b + e2 * c - e3 * d;
        i0 = e0 * b + e1 * a + e2 * d + e3 * c;
        r1 = e4 * a - e5 * b + e6 * c - e7 * d;
        i1 = e4 * b + e5 * a + e6 * d + e7 * c;
    });
}

SV_KERNEL void run_named(int32_t start, int32_t end, int32_t mask, int32_t op) {
    const double hs[1] = {h};
    const Consts<1> hk(hs);
    switch (op) {
        case 0:  // H
            for_pairs(start, end, mask, [&hk](auto& r0, auto& i0, auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r0)>;
                const T a = r0, b = i0, c = r1, d = i1, k = hk.get<T>(0);
                r0 = (a + c) * k;
                i0 = (b + d) * k;
                r1 = (a - c) * k;
                i1 = (b - d) * k;
            });
            break;
        case 1:  // X
            for_pairs(start, end, mask, [](auto& r0, auto& i0, auto& r1, auto& i1) {
                std::swap(r0, r1);
                std::swap(i0, i1);
            });
            break;
        case 2:  // Y
            for_pairs(start, end, mask, [](auto& r0, auto& i0, auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r0)>;
                const T a = r0, b = i0, c = r1, d = i1;
                r0 = d;
                i0 = -c;
                r1 = -b;
                i1 = a;
            });
            break;
        case 3:  // Z
            for_upper(start, end, mask, [](auto& r1, auto& i1) {
                r1 = -r1;
                i1 = -i1;
            });
            break;
        case 4:  // S
            for_upper(start, end, mask, [](auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r1)>;
                const T c = r1, d = i1;
                r1 = -d;
                i1 = c;
            });
            break;
        case 5:  // Sdg
            for_upper(start, end, mask, [](auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r1)>;
                const T c = r1, d = i1;
                r1 = d;
                i1 = -c;
            });
            break;
        case 6:  // T
            for_upper(start, end, mask, [&hk](auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r1)>;
                const T c = r1, d = i1, k = hk.get<T>(0);
                r1 = (c - d) * k;
                i1 = (c + d) * k;
            });
            break;
        case 7:  // Tdg
            for_upper(start, end, mask, [&hk](auto& r1, auto& i1) {
                using T = std::remove_reference_t<decltype(r1)>;
                const T c = r1, d = i1, k = hk.get<T>(0);
                r1 = (c + d) * k;
                i1 = (d - c) * k;
            });
            break;
        default: break;
    }
}

bool start_std_thread(std::thread& t, SvWorkerArgs* args) {
    try {
        t = std::thread(sv_worker, static_cast<void*>(args));
        return true;
    } catch (const std::system_error&) {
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

// Slices a worker's quarter is claimed in. On a shared machine a worker can
// lose its core for a while; the others then take the slices it has not
// reached, and the gate waits only for the slice it holds, not for the rest
// of its quarter. Small enough to even out, large enough that a slice is a
// long sweep for the prefetchers (128 KiB of amplitudes at 2^20).
constexpr int64_t kSlicesPerQuarter = 32;

}  // namespace

struct SvSplit {
    SvWorkerArgs orders[4];
    // Quarter k is pairs [first_pair[k], first_pair[k + 1]); next[k] is the
    // number of its next unclaimed slice.
    int64_t first_pair[5];
    int64_t slice_pairs;
    std::atomic<int64_t> next[4];
};

namespace {

// Claims and runs slices of quarter k until none is left.
void run_slices(SvSplit& s, int k, const SvWorkerArgs& a) {
    const int64_t end_pair = s.first_pair[k + 1];
    for (;;) {
        const int64_t c = s.next[k].fetch_add(1, std::memory_order_relaxed);
        const int64_t lo = s.first_pair[k] + c * s.slice_pairs;
        if (lo >= end_pair) return;
        const int64_t hi = end_pair - lo < s.slice_pairs ? end_pair : lo + s.slice_pairs;
        const int32_t start = lower_index_of_pair(lo, a.mask), end = lower_index_of_pair(hi, a.mask);
        if (a.op == -1) {
            run_matrix(start, end, a.mask, a.m);
        } else {
            run_named(start, end, a.mask, a.op);
        }
    }
}

// Runs one work order over the whole state, on four workers when it is large.
void run_order(int32_t op, int32_t q, const double* m) {
    const int32_t mask = int32_t{1} << q;
    if (!wants_split()) {
        SvWorkerArgs all{0, sv_dim, mask, op, {}};
        if (m != nullptr)
            for (int k = 0; k < 8; ++k) all.m[k] = m[k];
        sv_worker(&all);
        return;
    }
    // Each worker starts on a quarter of the pairs, so every qubit, the highest
    // included, keeps all four busy; a pair is computed as in one loop, so the
    // amplitudes come out bit for bit the same.
    const int64_t quarter = int64_t{sv_dim} / 8;
    SvSplit split;
    split.slice_pairs = quarter / kSlicesPerQuarter;
    std::thread threads[4];
    bool started[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        split.first_pair[k] = k * quarter;
        split.next[k].store(0, std::memory_order_relaxed);
        SvWorkerArgs& o = split.orders[k];
        o = SvWorkerArgs{
            lower_index_of_pair(k * quarter, mask), lower_index_of_pair((k + 1) * quarter, mask), mask, op, {}, &split};
        if (m != nullptr)
            for (int e = 0; e < 8; ++e) o.m[e] = m[e];
    }
    split.first_pair[4] = 4 * quarter;
    // A worker that cannot be started has its quarter done here instead, and
    // whatever it finds unclaimed of the others: every slice is claimed once,
    // so the amplitudes come out the same.
    for (int k = 0; k < 4; ++k) {
        started[k] = sv_detail::start_worker(threads[k], &split.orders[k]);
        if (!started[k]) sv_worker(&split.orders[k]);
    }
    for (int k = 0; k < 4; ++k)
        if (started[k]) threads[k].join();
    ++sv_split_count;
}

}  // namespace

namespace sv_detail {
bool (*start_worker)(std::thread& t, SvWorkerArgs* args) = start_std_thread;

void reference_worker(const SvWorkerArgs& a) {
    double *re = sv_re, *im = sv_im;
    const int32_t mask = a.mask;
    if (mask <= 0 || a.op < -1 || a.op > 7) return;
    const double* m = a.op == -1 ? a.m : SV_G[a.op];
    for (int32_t i = a.start; i < a.end; ++i) {
        if (i & mask) continue;
        const int32_t j = i | mask;
        const double r0 = re[i], i0 = im[i], r1 = re[j], i1 = im[j];
        switch (a.op) {
            case -1:
                re[i] = m[0] * r0 - m[1] * i0 + m[2] * r1 - m[3] * i1;
                im[i] = m[0] * i0 + m[1] * r0 + m[2] * i1 + m[3] * r1;
                re[j] = m[4] * r0 - m[5] * i0 + m[6] * r1 - m[7] * i1;
                im[j] = m[4] * i0 + m[5] * r0 + m[6] * i1 + m[7] * r1;
                break;
            case 0:
                re[i] = (r0 + r1) * h;
                im[i] = (i0 + i1) * h;
                re[j] = (r0 - r1) * h;
                im[j] = (i0 - i1) * h;
                break;
            case 1: re[i] = r1, im[i] = i1, re[j] = r0, im[j] = i0; break;
            case 2: re[i] = i1, im[i] = -r1, re[j] = -i0, im[j] = r0; break;
            case 3: re[j] = -r1, im[j] = -i1; break;
            case 4: re[j] = -i1, im[j] = r1; break;
            case 5: re[j] = i1, im[j] = -r1; break;
            case 6: re[j] = (r1 - i1) * h, im[j] = (r1 + i1) * h; break;
            default: re[j] = (r1 + i1) * h, im[j] = (i1 - r1) * h; break;
        }
    }
}
}  // namespace sv_detail

void* sv_worker(void* arg) {
    const auto* a = static_cast<const SvWorkerArgs*>(arg);
    if (a->split != nullptr) {
        // Its own quarter first, then the next ones' leftovers in turn.
        SvSplit& s = *a->split;
        const int home = static_cast<int>(a - s.orders);
        for (int j = 0; j < 4; ++j) run_slices(s, (home + j) % 4, *a);
        return nullptr;
    }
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
        qmem::release(sv_re, g_quantum.sv.block_bytes);
        sv_re = sv_im = nullptr;
        g_quantum.sv.block_bytes = 0;
        // Both arrays in one block, the imaginary parts skewed against the real.
        // The first gate sweeps every amplitude.
        auto* block = static_cast<double*>(qmem::alloc_zeroed(block_bytes(std::size_t(dim)), qmem::Touch::Now));
        ++sv_alloc_count;
        if (block == nullptr) {
            sv_dim = 0;
            return 0;
        }
        sv_re = block;
        sv_im = block + std::size_t(dim) + kImSkew;
        g_quantum.sv.block_bytes = block_bytes(std::size_t(dim));
        sv_dim = dim;
    } else {
        qmem::zero(sv_re, block_bytes(std::size_t(dim)));
    }
    sv_re[0] = 1.0;
    return sv_dim;
}

void sv_rng_seed() {
    const char* env = std::getenv("VANTEL_QSEED");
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

double sv_rand01() { return static_cast<double>(sv_rand64() >> 11) * 1.1102230246251565e-16; }
