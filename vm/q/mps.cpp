// Matrix-product states: create, gates, the right-canonical sweep, sampling
// all qubits, bond statistics and loading a uniform superposition of listed
// basis states by successive decomposition. Tensor storage, gate kernels and
// the eigen-solver belong to the quantum service.
#include <cmath>
#include <cstring>
#include <utility>

#include "core/large_data.h"
#include "services/quantum/mps.h"
#include "services/quantum/qmem.h"
#include "services/quantum/statevector.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Products of the sweep (chiL x k, at most 128 x 128).
VANTEL_LARGE_ZERO double usr[128 * 128];
// Imaginary half of the product in usr. canon_site alone fills and reads the pair, with a fixed
// stride of 128, so chiL and k must not exceed 128.
VANTEL_LARGE_ZERO double usi[128 * 128];

bool mps_ready() { return mps_re != nullptr && mps_im != nullptr && mps_chi_arr != nullptr && mps_n > 0; }

// Each site takes 128 * 2 * 128 doubles whatever its bond sizes: at(1, 2, 1, 3) is (128 + 2) * 256
// + 128 + 3 = 33411.
inline std::size_t at(int32_t q, int32_t a, int32_t s, int32_t b) {
    return (static_cast<std::size_t>(q) * 128 + static_cast<std::size_t>(a)) * 256 + static_cast<std::size_t>(s) * 128 +
           static_cast<std::size_t>(b);
}

void op_mps_init() {
    const int32_t cmax = pop_int();
    const int32_t n = pop_int();
    mps_init(n, cmax);
    push_int(0);
}

// Codes 0 to 7 act on site q alone, 8 to 11 on q and q + 1, which is why the latter stop at mps_n
// - 2. Other codes and sites out of range are ignored, and 0 is pushed either way.
void op_mps_gate() {
    const int32_t q = pop_int();
    const int32_t g = pop_int();
    if (mps_ready() && q >= 0) {
        if (g >= 0 && g <= 7) {
            if (q < mps_n) {
                const double* m = SV_G[g];
                const double re[4] = {m[0], m[2], m[4], m[6]};
                const double im[4] = {m[1], m[3], m[5], m[7]};
                mps_1q(q, re, im);
            }
        } else if (g >= 8 && g <= 11) {
            if (q <= mps_n - 2) {
                mps_2q(q, g - 8);
                // A two-site gate rewrites the tensors on both sides of a bond, so the form
                // op_mps_sample depends on is gone until op_mps_canon runs again. A unitary on one
                // site keeps it.
                mps_canon_flag = 0;
            }
        }
    }
    push_int(0);
}

// Site q becomes the k leading right singular vectors of its chiL x 2chiR
// matrix; the rest of the matrix moves into site q - 1.
void canon_site(int32_t q) {
    const int32_t chiL = mps_chi_arr[q], chiR = mps_chi_arr[q + 1];
    const int32_t cols = 2 * chiR;
    // Flattens (s, b) into one column number c = s * chiR + b: with chiR = 3, c = 4 is s = 1, b =
    // 1.
    for (int32_t a = 0; a < chiL; ++a)
        for (int32_t c = 0; c < cols; ++c) {
            const std::size_t src = at(q, a, c / chiR, c % chiR);
            mps_mr[static_cast<std::size_t>(a) * cols + c] = mps_re[src];
            mps_mi[static_cast<std::size_t>(a) * cols + c] = mps_im[src];
        }
    const int32_t r = mps_svd_prepare(chiL, cols);
    // Keeps at most mps_cmax vectors but never fewer than one, so the bond does not vanish even
    // when r is 0.
    int32_t k = r < mps_cmax ? r : mps_cmax;
    if (k < 1) k = 1;
    // P = M V_k, before site q is overwritten.
    for (int32_t t = 0; t < chiL; ++t)
        for (int32_t j = 0; j < k; ++j) {
            const int32_t e = mps_ord[j];
            double sr = 0.0, si = 0.0;
            for (int32_t c = 0; c < cols; ++c) {
                const double mr = mps_mr[static_cast<std::size_t>(t) * cols + c];
                const double mi = mps_mi[static_cast<std::size_t>(t) * cols + c];
                const double vr = mps_vr[static_cast<std::size_t>(c) * cols + e];
                const double vi = mps_vi[static_cast<std::size_t>(c) * cols + e];
                sr += mr * vr - mi * vi;
                si += mr * vi + mi * vr;
            }
            usr[t * 128 + j] = sr;
            usi[t * 128 + j] = si;
        }
    std::memset(mps_re + at(q, 0, 0, 0), 0, MPS_SITE_DOUBLES * sizeof(double));
    std::memset(mps_im + at(q, 0, 0, 0), 0, MPS_SITE_DOUBLES * sizeof(double));
    for (int32_t j = 0; j < k; ++j) {
        const int32_t e = mps_ord[j];
        for (int32_t c = 0; c < cols; ++c) {
            const std::size_t dst = at(q, j, c / chiR, c % chiR);
            mps_re[dst] = mps_vr[static_cast<std::size_t>(c) * cols + e];
            // The conjugate gives V-dagger, whose rows are orthonormal; M V_k times it restores M
            // as far as the kept vectors reach.
            mps_im[dst] = -mps_vi[static_cast<std::size_t>(c) * cols + e];
        }
    }
    const int32_t left = mps_chi_arr[q - 1];
    double nr[128], ni[128];
    for (int32_t a = 0; a < left; ++a)
        for (int32_t s = 0; s < 2; ++s) {
            double* rr = mps_re + at(q - 1, a, s, 0);
            double* ri = mps_im + at(q - 1, a, s, 0);
            for (int32_t j = 0; j < k; ++j) {
                double sr = 0.0, si = 0.0;
                for (int32_t t = 0; t < chiL; ++t) {
                    sr += rr[t] * usr[t * 128 + j] - ri[t] * usi[t * 128 + j];
                    si += rr[t] * usi[t * 128 + j] + ri[t] * usr[t * 128 + j];
                }
                nr[j] = sr;
                ni[j] = si;
            }
            // Covers the old width as well: with chiL = 4 and k = 2, entries 2 and 3 are zeroed
            // instead of keeping old values.
            const int32_t width = chiL > k ? chiL : k;
            for (int32_t j = 0; j < width; ++j) {
                rr[j] = j < k ? nr[j] : 0.0;
                ri[j] = j < k ? ni[j] : 0.0;
            }
        }
    mps_chi_arr[q] = k;
}

void op_mps_canon() {
    pop_int();
    if (mps_ready()) {
        // Right to left, because canon_site pushes its remainder into site q - 1, which is dealt
        // with next. Site 0 ends up holding what is left.
        for (int32_t q = mps_n - 1; q >= 1; --q) canon_site(q);
        mps_canon_flag = 1;
    }
    push_int(double_to_int32(1e9 * mps_trunc));
}

// Draws the qubits in order, carrying the amplitude vector for the outcomes so far across each
// bond. Right-canonical later sites contribute a factor of one, so the squared length of the
// vector for s is its probability. The tensors are only read, so one sweep serves many samples.
void op_mps_sample() {
    const int32_t addr = pop_int();
    if (!mps_ready() || addr <= 0 || mps_canon_flag != 1) {
        push_int(0);
        return;
    }
    double lr[128] = {1.0}, li[128] = {};
    double vr[2][128], vi[2][128];
    for (int32_t q = 0; q < mps_n; ++q) {
        const int32_t chiL = mps_chi_arr[q], chiR = mps_chi_arr[q + 1];
        double p[2] = {0.0, 0.0};
        for (int32_t s = 0; s < 2; ++s)
            for (int32_t b = 0; b < chiR; ++b) {
                double sr = 0.0, si = 0.0;
                for (int32_t a = 0; a < chiL; ++a) {
                    const std::size_t i = at(q, a, s, b);
                    sr += lr[a] * mps_re[i] - li[a] * mps_im[i];
                    si += lr[a] * mps_im[i] + li[a] * mps_re[i];
                }
                vr[s][b] = sr;
                vi[s][b] = si;
                p[s] += sr * sr + si * si;
            }
        double tot = p[0] + p[1];
        if (tot < 1e-30) tot = 1e-30;
        const double r = sv_rand01();
        const int32_t outcome = p[1] / tot > r ? 1 : 0;
        Cube c;
        cell_store(int64_t{addr} + q, *int_to_cube(&c, outcome));
        double po = p[outcome];
        if (po < 1e-30) po = 1e-30;
        // Rescaling to unit length makes the next site's probabilities conditional on this
        // outcome; po = 0.25 gives a factor of 2.
        const double scale = 1.0 / std::sqrt(po);
        for (int32_t b = 0; b < 128; ++b) {
            lr[b] = b < chiR ? vr[outcome][b] * scale : 0.0;
            li[b] = b < chiR ? vi[outcome][b] * scale : 0.0;
        }
    }
    push_int(0);
}

void op_mps_bond() {
    const int32_t which = pop_int();
    if (which == 1) {
        push_int(mps_press);
        return;
    }
    int32_t best = 0;
    if (mps_chi_arr != nullptr)
        for (int32_t k = 0; k <= mps_n; ++k)
            if (mps_chi_arr[k] > best) best = mps_chi_arr[k];
    push_int(best);
}

// Four work arrays of dim doubles: the matrix being split and the next one.
struct LoadWork {
    std::size_t bytes = 0;
    double* mr = nullptr;
    double* mi = nullptr;
    double* nr = nullptr;
    double* ni = nullptr;
    // bytes is kept because release needs the size too. All four arrays are equally large, so
    // op_mps_load may swap pointers between the pairs and the destructor still releases each once.
    explicit LoadWork(int64_t dim) : bytes(static_cast<std::size_t>(dim) * sizeof(double)) {
        mr = static_cast<double*>(qmem::alloc_zeroed(bytes));
        mi = static_cast<double*>(qmem::alloc_zeroed(bytes));
        nr = static_cast<double*>(qmem::alloc_zeroed(bytes));
        ni = static_cast<double*>(qmem::alloc_zeroed(bytes));
    }
    ~LoadWork() {
        qmem::release(mr, bytes);
        qmem::release(mi, bytes);
        qmem::release(nr, bytes);
        qmem::release(ni, bytes);
    }
    bool ok() const { return mr && mi && nr && ni; }
};

// One left-to-right step at site q: the (2 chiL) x cols matrix in w.mr/w.mi
// is split by the eigenvectors of its Gram matrix; the site keeps them and
// the rest, regrouped for site q + 1, goes to w.nr/w.ni. Returns the kept count.
int32_t load_site(LoadWork& w, int32_t q, int64_t cols, bool last) {
    const int32_t chiL = mps_chi_arr[q];
    const int32_t rows = 2 * chiL;
    // Gram matrix M M-dagger: row i times the conjugate of row j. Its eigenvalues are the squared
    // singular values, and its side is only 2 * chiL however long the rows are.
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            double sr = 0.0, si = 0.0;
            const double* ar = w.mr + i * cols;
            const double* ai = w.mi + i * cols;
            const double* br = w.mr + j * cols;
            const double* bi = w.mi + j * cols;
            for (int64_t c = 0; c < cols; ++c) {
                sr += ar[c] * br[c] + ai[c] * bi[c];
                si += ai[c] * br[c] - ar[c] * bi[c];
            }
            mps_br[i * rows + j] = sr;
            mps_bi[i * rows + j] = si;
        }
    mps_heig(rows);
    double total = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
        const double d = mps_br[i * rows + i];
        mps_w[i] = d > 0.0 ? d : 0.0;
        mps_ord[i] = i;
        total += mps_w[i];
    }
    // Stable: equal weights keep the lower index first.
    for (int32_t i = 1; i < rows; ++i) {
        const int32_t v = mps_ord[i];
        int32_t j = i;
        while (j > 0 && mps_w[mps_ord[j - 1]] < mps_w[v]) {
            mps_ord[j] = mps_ord[j - 1];
            --j;
        }
        mps_ord[j] = v;
    }
    if (total < 1e-30) total = 1e-30;
    int32_t limit = rows < mps_cmax ? rows : mps_cmax;
    // cols is 1 at the last site, so the matrix has rank one at most and a single vector holds it
    // up to norm and phase.
    if (last) limit = 1;
    int32_t keep = 0;
    double kept = 0.0;
    while (keep < limit && mps_w[mps_ord[keep]] >= 1e-12 * total) kept += mps_w[mps_ord[keep++]];
    // An all-zero matrix keeps nothing in the loop above, since 0 is less than 1e-12 * 1e-30, yet
    // the bond needs at least one state.
    if (keep == 0) {
        keep = 1;
        kept = mps_w[mps_ord[0]];
    }
    mps_trunc += (total - kept) / total;
    for (int32_t j = 0; j < keep; ++j) {
        const int32_t e = mps_ord[j];
        for (int32_t row = 0; row < rows; ++row) {
            // A row number is 2 * a + s, the same grouping in which the previous step wrote the
            // remainder.
            const std::size_t dst = at(q, row >> 1, row & 1, j);
            mps_re[dst] = mps_vr[row * rows + e];
            mps_im[dst] = mps_vi[row * rows + e];
        }
    }
    if (!last) {
        // Scales the rest to make up for the dropped weight: kept = 0.8 of total = 1 gives
        // sqrt(1.25), about 1.118.
        const double comp = kept > 0.0 ? std::sqrt(total / kept) : 1.0;
        const int64_t next_cols = cols / 2;
        for (int32_t j = 0; j < keep; ++j) {
            const int32_t e = mps_ord[j];
            for (int64_t c = 0; c < cols; ++c) {
                double sr = 0.0, si = 0.0;
                for (int32_t row = 0; row < rows; ++row) {
                    const double vr = mps_vr[row * rows + e], vi = mps_vi[row * rows + e];
                    const double mr = w.mr[row * cols + c], mi = w.mi[row * cols + c];
                    sr += vr * mr + vi * mi;
                    si += vr * mi - vi * mr;
                }
                // The lowest bit of the column is the next qubit: it joins j in the row, and the
                // other bits form the new column. With j = 1, c = 5 and next_cols = 4 the entry
                // goes to (2 + 1) * 4 + 2 = 14.
                const int64_t dst = (static_cast<int64_t>(j) * 2 + (c & 1)) * next_cols + (c >> 1);
                w.nr[dst] = sr * comp;
                w.ni[dst] = si * comp;
            }
        }
    }
    mps_chi_arr[q + 1] = last ? 1 : keep;
    return keep;
}

void op_mps_load() {
    const int32_t cmax_in = pop_int();
    const int32_t n = pop_int();
    const int32_t k = pop_int();
    const int32_t addr = pop_int();
    if (addr <= 0 || k <= 0 || n < 2 || n > 24) {
        push_int(0);
        return;
    }
    const int32_t cmax = cmax_in < 2 ? 2 : cmax_in > 128 ? 128 : cmax_in;
    const int64_t dim = int64_t{1} << n;
    if (mps_init(n, cmax) != 0) {
        push_int(0);
        return;
    }
    // dim doubles are enough for every step: site q has at most 2^(q+1) rows and 2^(n-1-q)
    // columns. At n = 24 that is 128 MiB per array and 512 MiB in all.
    LoadWork w(dim);
    if (!w.ok()) {
        push_int(0);
        return;
    }
    for (int32_t q = 0; q < n; ++q) mps_re[at(q, 0, 0, 0)] = 0.0;
    // Unit norm needs k distinct values in range. A repeated one sets the same amplitude again
    // instead of adding to it.
    const double amp = 1.0 / std::sqrt(static_cast<double>(k));
    // Entries past the last cell cannot list anything.
    const int64_t room = static_cast<int64_t>(MEM_MAX) - addr;
    const int64_t listed = k < room ? k : room;
    for (int64_t b = 0; b < listed; ++b) {
        // Bit 0 of v belongs to site 0: with n = 3, v = 5 has row 1 and column 2, so index 1 * 4 +
        // 2 = 6. Negative values and those from dim upward are ignored.
        const int32_t v = cell_int(int64_t{addr} + b);
        // Row s = bit 0, column = the higher bits: the dense vector as it is.
        if (v >= 0 && v < dim) w.mr[v % 2 * (dim / 2) + v / 2] = amp;
    }
    int32_t largest = 0;
    int64_t cols = dim / 2;
    for (int32_t q = 0; q < n; ++q) {
        const bool last = q == n - 1;
        const int32_t kept = load_site(w, q, cols, last);
        if (kept > largest) largest = kept;
        if (last) break;
        // The remainder becomes the next site's matrix; its column count halves with each site and
        // reaches 1 at the last.
        std::swap(w.mr, w.nr);
        std::swap(w.mi, w.ni);
        std::memset(w.nr, 0, w.bytes);
        std::memset(w.ni, 0, w.bytes);
        cols /= 2;
    }
    mps_chi_arr[0] = 1;
    mps_chi_arr[n] = 1;
    // This sweep ran left to right, so the sites are orthonormal in the other direction and
    // op_mps_canon has to run before op_mps_sample accepts the state.
    mps_canon_flag = 0;
    push_int(largest);
}

}  // namespace

VANTEL_FAMILY_PART(q, mps) {
    family.add(OP_Q_MPS_INIT, op_mps_init);
    family.add(OP_Q_MPS_GATE, op_mps_gate);
    family.add(OP_Q_MPS_CANON, op_mps_canon);
    family.add(OP_Q_MPS_SAMPLE, op_mps_sample);
    family.add(OP_Q_MPS_BOND, op_mps_bond);
    family.add(OP_Q_MPS_LOAD, op_mps_load);
}
