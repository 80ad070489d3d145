#include "services/quantum/mps.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

#include "core/large_data.h"
#include "services/quantum/qmem.h"

namespace {

int32_t& g_alloc_sites = g_quantum.mps.alloc_sites;

std::size_t site_bytes(int32_t n) { return std::size_t(n) * MPS_SITE_DOUBLES * sizeof(double); }

inline std::size_t at(int32_t q, int32_t a, int32_t s, int32_t b) {
    return (std::size_t(q) * 128 + std::size_t(a)) * 256 + std::size_t(s) * 128 + std::size_t(b);
}

void release_sites() {
    qmem::release(mps_re, site_bytes(g_alloc_sites));
    qmem::release(mps_im, site_bytes(g_alloc_sites));
    qmem::release(mps_chi_arr, std::size_t(g_alloc_sites + 1) * sizeof(int32_t));
    mps_re = mps_im = nullptr;
    mps_chi_arr = nullptr;
    g_alloc_sites = 0;
}

bool have_sites() { return mps_re != nullptr && mps_im != nullptr && mps_chi_arr != nullptr; }

// Why the search for kept eigenvalues stopped.
enum class Stop { Rank, Cap, Threshold };

}  // namespace

int32_t mps_init(int32_t n, int32_t cmax) {
    if (n > MPS_MAX_SITES) n = MPS_MAX_SITES;
    if (n < 1) n = 1;
    if (cmax > MPS_MAX_BOND) cmax = MPS_MAX_BOND;
    if (cmax < 2) cmax = 2;
    if (n != mps_n || !have_sites()) {
        release_sites();
        mps_re = static_cast<double*>(qmem::alloc_zeroed(site_bytes(n)));
        mps_im = static_cast<double*>(qmem::alloc_zeroed(site_bytes(n)));
        mps_chi_arr = static_cast<int32_t*>(qmem::alloc_zeroed(std::size_t(n + 1) * sizeof(int32_t)));
        g_alloc_sites = n;
    } else {
        qmem::zero(mps_re, site_bytes(n));
        qmem::zero(mps_im, site_bytes(n));
    }
    mps_n = n;
    mps_cmax = cmax;
    mps_trunc = 0.0;
    mps_press = 0;
    mps_canon_flag = 0;
    if (!have_sites()) {
        release_sites();
        return -1;
    }
    for (int32_t k = 0; k <= n; ++k) mps_chi_arr[k] = 1;
    for (int32_t q = 0; q < n; ++q) mps_re[at(q, 0, 0, 0)] = 1.0;
    return 0;
}

void mps_1q(int32_t q, const double re[4], const double im[4]) {
    if (!have_sites() || q < 0 || q >= mps_n) return;
    const int32_t L = mps_chi_arr[q], R = mps_chi_arr[q + 1];
    if (L < 1) return;
    for (int32_t a = 0; a < L; ++a) {
        double *r0 = mps_re + at(q, a, 0, 0), *i0 = mps_im + at(q, a, 0, 0);
        double *r1 = mps_re + at(q, a, 1, 0), *i1 = mps_im + at(q, a, 1, 0);
        for (int32_t b = 0; b < R; ++b) {
            const double t0r = r0[b], t0i = i0[b], t1r = r1[b], t1i = i1[b];
            r0[b] = re[0] * t0r - im[0] * t0i + re[1] * t1r - im[1] * t1i;
            i0[b] = re[0] * t0i + im[0] * t0r + re[1] * t1i + im[1] * t1r;
            r1[b] = re[2] * t0r - im[2] * t0i + re[3] * t1r - im[3] * t1i;
            i1[b] = re[2] * t0i + im[2] * t0r + re[3] * t1i + im[3] * t1r;
        }
    }
}

void mps_contract_pair(int32_t q, int32_t kind) {
    const int32_t L = mps_chi_arr[q], M = mps_chi_arr[q + 1], R = mps_chi_arr[q + 2];
    // theta[a][s][t][d] = sum over m of A_q[a][s][m] * A_q+1[m][t][d].
    for (int32_t a = 0; a < L; ++a) {
        for (int32_t s = 0; s < 2; ++s) {
            for (int32_t t = 0; t < 2; ++t) {
                const std::size_t row = std::size_t((2 * a + s) * 2 + t) * 128;
                std::memset(mps_th_re + row, 0, std::size_t(R) * sizeof(double));
                std::memset(mps_th_im + row, 0, std::size_t(R) * sizeof(double));
            }
            for (int32_t m = 0; m < M; ++m) {
                const double ar = mps_re[at(q, a, s, m)], ai = mps_im[at(q, a, s, m)];
                for (int32_t t = 0; t < 2; ++t) {
                    const std::size_t row = std::size_t((2 * a + s) * 2 + t) * 128;
                    const double *br = mps_re + at(q + 1, m, t, 0), *bi = mps_im + at(q + 1, m, t, 0);
                    double *tr = mps_th_re + row, *ti = mps_th_im + row;
                    for (int32_t d = 0; d < R; ++d) {
                        tr[d] += ar * br[d] - ai * bi[d];
                        ti[d] += ar * bi[d] + ai * br[d];
                    }
                }
            }
        }
    }
    // The gate permutes or negates the four (s, t) entries of every (a, d).
    const int cols = 2 * R;
    for (int32_t a = 0; a < L; ++a) {
        std::size_t rows[4];  // (s, t) = 00, 01, 10, 11
        for (int st = 0; st < 4; ++st) rows[st] = std::size_t(4 * a + st) * 128;
        for (int32_t d = 0; d < R; ++d) {
            double pr[4], pi[4];
            for (int st = 0; st < 4; ++st) {
                pr[st] = mps_th_re[rows[st] + d];
                pi[st] = mps_th_im[rows[st] + d];
            }
            auto exchange = [&](int u, int v) {
                const double tr = pr[u], ti = pi[u];
                pr[u] = pr[v];
                pi[u] = pi[v];
                pr[v] = tr;
                pi[v] = ti;
            };
            if (kind == 0) {
                exchange(2, 3);
            } else if (kind == 1) {
                exchange(1, 3);
            } else if (kind == 2) {
                pr[3] = -pr[3];
                pi[3] = -pi[3];
            } else {
                exchange(1, 2);
            }
            for (int st = 0; st < 4; ++st) {
                mps_th_re[rows[st] + d] = pr[st];
                mps_th_im[rows[st] + d] = pi[st];
                const int s = st >> 1, t = st & 1;
                const std::size_t idx = std::size_t(2 * a + s) * cols + std::size_t(t * R + d);
                mps_mr[idx] = pr[st];
                mps_mi[idx] = pi[st];
            }
        }
    }
}

void mps_gram(int32_t m, int32_t k) {
    std::memset(mps_br, 0, std::size_t(k) * k * sizeof(double));
    std::memset(mps_bi, 0, std::size_t(k) * k * sizeof(double));
    for (int32_t r = 0; r < m; ++r) {
        const double *mr = mps_mr + std::size_t(r) * k, *mi = mps_mi + std::size_t(r) * k;
        for (int32_t i = 0; i < k; ++i) {
            const double ri = mr[i], ii = mi[i];
            double *br = mps_br + std::size_t(i) * k, *bi = mps_bi + std::size_t(i) * k;
            for (int32_t j = 0; j < k; ++j) {
                br[j] += ri * mr[j] + ii * mi[j];
                bi[j] += ri * mi[j] - ii * mr[j];
            }
        }
    }
}

namespace {

// Working copies of the solver: the matrix with a padded row stride, so that
// walking down a column does not land every row in the same cache set (a
// stride of 256 doubles does), and the eigenvectors transposed, so that
// updating two of their columns walks two contiguous rows.
constexpr int32_t kHeigStride = 256 + 8;
VANTEL_LARGE_ZERO double g_ar[256 * kHeigStride];
VANTEL_LARGE_ZERO double g_ai[256 * kHeigStride];
VANTEL_LARGE_ZERO double g_vtr[256 * kHeigStride];
VANTEL_LARGE_ZERO double g_vti[256 * kHeigStride];

}  // namespace

void mps_heig_jacobi(int32_t n) {
    if (n < 1) return;
    const std::size_t ld = kHeigStride;
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(g_ar + i * ld, mps_br + std::size_t(i) * n, std::size_t(n) * sizeof(double));
        std::memcpy(g_ai + i * ld, mps_bi + std::size_t(i) * n, std::size_t(n) * sizeof(double));
        std::memset(g_vtr + i * ld, 0, std::size_t(n) * sizeof(double));
        std::memset(g_vti + i * ld, 0, std::size_t(n) * sizeof(double));
        g_vtr[i * ld + std::size_t(i)] = 1.0;
    }
    double *ar = g_ar, *ai = g_ai;
    for (int sweep = 0; sweep < 80; ++sweep) {
        double off = 0.0;
        for (int32_t p = 0; p < n; ++p)
            for (int32_t q = p + 1; q < n; ++q) {
                const double re = ar[p * ld + q], im = ai[p * ld + q];
                off += re * re + im * im;
            }
        if (off < 1e-24) break;
        for (int32_t p = 0; p + 1 < n; ++p) {
            for (int32_t q = p + 1; q < n; ++q) {
                const double apr = ar[p * ld + q], api = ai[p * ld + q];
                const double mag = std::sqrt(apr * apr + api * api);
                if (mag < 1e-14) continue;
                const double ur = apr / mag, ui = api / mag;
                const double theta = 0.5 * std::atan2(2.0 * mag, ar[q * ld + q] - ar[p * ld + p]);
                const double co = std::cos(theta), si = std::sin(theta);
                // J: Jpp = co, Jpq = si*u, Jqp = -si*conj(u), Jqq = co.
                const double jpqr = si * ur, jpqi = si * ui;   // si*u
                const double jqpr = -si * ur, jqpi = si * ui;  // -si*conj(u)
                // Columns p and q of A: A := A * J.
                for (int32_t r = 0; r < n; ++r) {
                    double *rr = ar + r * ld, *ri = ai + r * ld;
                    const double xpr = rr[p], xpi = ri[p], xqr = rr[q], xqi = ri[q];
                    rr[p] = co * xpr + (xqr * jqpr - xqi * jqpi);
                    ri[p] = co * xpi + (xqr * jqpi + xqi * jqpr);
                    rr[q] = (xpr * jpqr - xpi * jpqi) + co * xqr;
                    ri[q] = (xpr * jpqi + xpi * jpqr) + co * xqi;
                }
                // Rows p and q of A: A := J^H * A, with (J^H)pq = -si*u, (J^H)qp = si*conj(u).
                double *ppr = ar + p * ld, *ppi = ai + p * ld;
                double *pqr = ar + q * ld, *pqi = ai + q * ld;
                for (int32_t c = 0; c < n; ++c) {
                    const double xpr = ppr[c], xpi = ppi[c], xqr = pqr[c], xqi = pqi[c];
                    ppr[c] = co * xpr - (jpqr * xqr - jpqi * xqi);
                    ppi[c] = co * xpi - (jpqr * xqi + jpqi * xqr);
                    pqr[c] = (-jqpr * xpr + jqpi * xpi) + co * xqr;
                    pqi[c] = (-jqpr * xpi - jqpi * xpr) + co * xqi;
                }
                // Columns p and q of V (rows of its transpose): V := V * J.
                double *vpr = g_vtr + p * ld, *vpi = g_vti + p * ld;
                double *vqr = g_vtr + q * ld, *vqi = g_vti + q * ld;
                for (int32_t r = 0; r < n; ++r) {
                    const double xpr = vpr[r], xpi = vpi[r], xqr = vqr[r], xqi = vqi[r];
                    vpr[r] = co * xpr + (xqr * jqpr - xqi * jqpi);
                    vpi[r] = co * xpi + (xqr * jqpi + xqi * jqpr);
                    vqr[r] = (xpr * jpqr - xpi * jpqi) + co * xqr;
                    vqi[r] = (xpr * jpqi + xpi * jpqr) + co * xqi;
                }
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(mps_br + std::size_t(i) * n, g_ar + i * ld, std::size_t(n) * sizeof(double));
        std::memcpy(mps_bi + std::size_t(i) * n, g_ai + i * ld, std::size_t(n) * sizeof(double));
        for (int32_t j = 0; j < n; ++j) {
            mps_vr[std::size_t(i) * n + std::size_t(j)] = g_vtr[j * ld + std::size_t(i)];
            mps_vi[std::size_t(i) * n + std::size_t(j)] = g_vti[j * ld + std::size_t(i)];
        }
    }
}

namespace {

// LAPACK's divide-and-conquer Hermitian eigen-solver (Fortran calling
// convention: every argument by address, matrices column-major).
using Zheevd = void (*)(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                        double* work, const int* lwork, double* rwork, const int* lrwork, int* iwork, const int* liwork,
                        int* info, std::size_t jobz_len, std::size_t uplo_len);

// LAPACK drags in BLAS, the Fortran runtime and quad-precision maths: four
// more objects for every start-up if linked, while only MPS programs ever
// diagonalise. It is opened the first time one does.
const char* g_lapack_soname = "liblapack.so.3";
bool g_lapack_tried = false;
Zheevd g_zheevd = nullptr;

Zheevd lapack_zheevd() {
    if (g_lapack_tried) return g_zheevd;
    g_lapack_tried = true;
    // Never closed: the pointer is kept for the life of the process.
    void* handle = dlopen(g_lapack_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) g_zheevd = reinterpret_cast<Zheevd>(dlsym(handle, "zheevd_"));
    if (g_zheevd == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "[vantelc] LAPACK 사용 불가: %s; MPS 고유값은 Jacobi 방식으로 계산\n",
                     why != nullptr ? why : g_lapack_soname);
    }
    return g_zheevd;
}

// Workspace for n <= 256, at the sizes zheevd asks for when it computes
// eigenvectors: lwork 2n + n^2 complex, lrwork 1 + 5n + 2n^2, liwork 3 + 5n.
constexpr int kEigMax = 256;
VANTEL_LARGE_ZERO double g_lapack_a[2 * kEigMax * kEigMax];
double g_lapack_w[kEigMax];
VANTEL_LARGE_ZERO double g_lapack_work[2 * (2 * kEigMax + kEigMax * kEigMax)];
VANTEL_LARGE_ZERO double g_lapack_rwork[1 + 5 * kEigMax + 2 * kEigMax * kEigMax];
int g_lapack_iwork[3 + 5 * kEigMax];

}  // namespace

// Eigenvalues come out in increasing order and each eigenvector's phase is
// LAPACK's choice, so the columns differ from the Jacobi solver's by order and
// by a unit factor (and, within a degenerate eigenvalue, by a rotation of the
// eigenspace); the truncated state, its probabilities and its expectation
// values do not depend on either.
void mps_lapack_reopen(const char* soname) {
    g_lapack_soname = soname;
    g_lapack_tried = false;
    g_zheevd = nullptr;
}

void mps_heig(int32_t n) {
    if (n < 1 || n > kEigMax) return;
    double off = 0.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const double re = mps_br[std::size_t(i) * n + j], im = mps_bi[std::size_t(i) * n + j];
            off += re * re + im * im;
        }
    // Already diagonal to working precision: nothing to rotate, V = identity
    // (the same early exit as the Jacobi sweeps, so a diagonal matrix keeps its
    // order).
    if (off < 1e-24) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                mps_vr[std::size_t(i) * n + j] = i == j ? 1.0 : 0.0;
                mps_vi[std::size_t(i) * n + j] = 0.0;
            }
        return;
    }
    // Column-major interleaved copy: element (i, j) at 2 (i + j n).
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const std::size_t src = std::size_t(i) * n + j, dst = 2 * (std::size_t(j) * n + i);
            g_lapack_a[dst] = mps_br[src];
            g_lapack_a[dst + 1] = mps_bi[src];
        }
    const Zheevd zheevd = lapack_zheevd();
    if (zheevd == nullptr) {
        mps_heig_jacobi(n);
        return;
    }
    const int nn = n, lwork = 2 * n + n * n, lrwork = 1 + 5 * n + 2 * n * n, liwork = 3 + 5 * n;
    int info = 0;
    zheevd("V", "U", &nn, g_lapack_a, &nn, g_lapack_w, g_lapack_work, &lwork, g_lapack_rwork, &lrwork, g_lapack_iwork,
           &liwork, &info, 1, 1);
    if (info != 0) {
        // No convergence (only seen with non-finite input): the sweeps give
        // their best effort instead of leaving the matrix untouched.
        mps_heig_jacobi(n);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const std::size_t src = 2 * (std::size_t(j) * n + i), dst = std::size_t(i) * n + j;
            mps_vr[dst] = g_lapack_a[src];
            mps_vi[dst] = g_lapack_a[src + 1];
            mps_br[dst] = i == j ? g_lapack_w[i] : 0.0;
            mps_bi[dst] = 0.0;
        }
}

int32_t mps_svd_prepare(int32_t m, int32_t k) {
    if (k < 1) return 0;
    mps_gram(m, k);
    mps_heig(k);
    for (int32_t i = 0; i < k; ++i) {
        const double d = mps_br[std::size_t(i) * k + i];
        mps_w[i] = d >= 0.0 ? d : 0.0;
        mps_ord[i] = i;
    }
    // Exchange sort, largest first; equal weights are never exchanged directly.
    for (int32_t p = 0; p + 1 < k; ++p)
        for (int32_t j = p + 1; j < k; ++j)
            if (mps_w[mps_ord[j]] > mps_w[mps_ord[p]]) {
                const int32_t t = mps_ord[j];
                mps_ord[j] = mps_ord[p];
                mps_ord[p] = t;
            }
    int32_t rank = 0;
    for (int32_t i = 0; i < k; ++i)
        if (mps_w[i] > 1e-24) ++rank;
    return rank;
}

void mps_rebuild_pair(int32_t q, int32_t keep, double kept, double total) {
    const int32_t L = mps_chi_arr[q], R = mps_chi_arr[q + 2];
    const int32_t cols = 2 * R;
    for (int32_t a = 0; a < L; ++a) {
        std::memset(mps_re + at(q, a, 0, 0), 0, 256 * sizeof(double));
        std::memset(mps_im + at(q, a, 0, 0), 0, 256 * sizeof(double));
    }
    std::memset(mps_re + at(q + 1, 0, 0, 0), 0, MPS_SITE_DOUBLES * sizeof(double));
    std::memset(mps_im + at(q + 1, 0, 0, 0), 0, MPS_SITE_DOUBLES * sizeof(double));
    // A block with no weight at all stays zero over a single bond index: there
    // is nothing to normalise, and dividing by its zero weight would spread NaN.
    if (!(kept > 0.0)) {
        mps_chi_arr[q + 1] = 1;
        return;
    }
    const double scale = std::sqrt(kept / total);
    // Column i of the eigenvectors, gathered once so the row products below
    // walk memory in order instead of striding down the matrix.
    double col_r[256], col_i[256];
    for (int32_t j = 0; j < keep; ++j) {
        const int32_t i = mps_ord[j];
        const double sigma = std::sqrt(mps_w[i]);
        if (!(sigma > 0.0)) continue;
        for (int32_t c = 0; c < cols; ++c) {
            col_r[c] = mps_vr[std::size_t(c) * cols + i];
            col_i[c] = mps_vi[std::size_t(c) * cols + i];
        }
        for (int32_t row = 0; row < 2 * L; ++row) {
            const double *mr = mps_mr + std::size_t(row) * cols, *mi = mps_mi + std::size_t(row) * cols;
            double sr = 0.0, si = 0.0;
            for (int32_t c = 0; c < cols; ++c) {
                const double vr = col_r[c], vi = col_i[c];
                sr += mr[c] * vr - mi[c] * vi;
                si += mr[c] * vi + mi[c] * vr;
            }
            const std::size_t idx = at(q, row >> 1, row & 1, j);
            mps_re[idx] = sr / sigma;
            mps_im[idx] = si / sigma;
        }
        for (int32_t c = 0; c < cols; ++c) {
            const double vr = mps_vr[std::size_t(c) * cols + i], vi = mps_vi[std::size_t(c) * cols + i];
            const std::size_t idx = at(q + 1, j, c / R, c % R);
            mps_re[idx] = vr * sigma / scale;
            mps_im[idx] = -vi * sigma / scale;
        }
    }
    mps_chi_arr[q + 1] = keep;
}

void mps_2q(int32_t q, int32_t kind) {
    if (!have_sites() || q < 0 || q + 1 >= mps_n) return;
    const int32_t L = mps_chi_arr[q], R = mps_chi_arr[q + 2];
    if (L < 1 || R < 1) return;
    mps_contract_pair(q, kind);
    const int32_t rank = mps_svd_prepare(2 * L, 2 * R);
    double total = 0.0;
    for (int32_t i = 0; i < 2 * R; ++i) total += mps_w[i];
    if (2 * R < 1 || total < 1e-30) total = 1e-30;

    int32_t keep = 0;
    double kept = 0.0;
    bool pressure_check = false;
    if (rank == 0) {
        keep = 1;
        kept = mps_w[mps_ord[0]];
    } else {
        Stop stop = Stop::Rank;
        for (int32_t i = 0;; ++i) {
            if (i == rank) {
                stop = Stop::Rank;
                break;
            }
            if (i >= mps_cmax) {
                stop = Stop::Cap;
                break;
            }
            if (mps_w[mps_ord[i]] < 1e-12 * total) {
                stop = Stop::Threshold;
                break;
            }
            kept += mps_w[mps_ord[i]];
            keep = i + 1;
        }
        pressure_check = stop == Stop::Cap || (stop == Stop::Threshold && keep == 0);
        if (keep == 0) {
            keep = 1;
            kept = mps_w[mps_ord[0]];
        }
    }
    if (pressure_check && keep == mps_cmax && keep < rank && mps_w[mps_ord[keep]] >= 1e-7 * total) ++mps_press;
    mps_trunc += (total - kept) / total;
    mps_rebuild_pair(q, keep, kept, total);
    mps_canon_flag = 0;
}
