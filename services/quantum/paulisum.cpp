/*
 * Keeps the bit masks and coefficients of a sum of Pauli terms, and evaluates Pauli expectations
 * against the stabilizer tableau. qext_init sizes the term arrays from the tableau's current
 * width; until it succeeds, qext_conj_gate returns without effect. Conjugation rewrites the masks
 * of the live terms in place and sends each phase through qext_amp_i, leaving the tableau's rows
 * alone. qext_expect needs no terms, but it accumulates in the global qxq and qzq, so two calls
 * must not overlap.
 */
#include "services/quantum/paulisum.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "services/quantum/qmem.h"
#include "services/quantum/stabilizer.h"

namespace {

std::size_t term_words(int32_t wpr) { return std::size_t(QEXT_MAX_TERMS) * std::size_t(wpr); }

// Sizes are recomputed from qext_wpr, so this has to run while it still holds the width the arrays
// were allocated with. Nulling the pointers makes a second call harmless.
void release_terms() {
    qmem::release(qext_px, term_words(qext_wpr) * 8);
    qmem::release(qext_pz, term_words(qext_wpr) * 8);
    qmem::release(qext_cre, QEXT_MAX_TERMS * sizeof(double));
    qmem::release(qext_cim, QEXT_MAX_TERMS * sizeof(double));
    qext_px = qext_pz = nullptr;
    qext_cre = qext_cim = nullptr;
}

bool have_terms() { return qext_px != nullptr && qext_pz != nullptr && qext_cre != nullptr && qext_cim != nullptr; }

// Parity of the symplectic product of P with generator row r of the tableau:
// odd exactly when the two anticommute.
bool anticommutes(const uint64_t* x, const uint64_t* z, int32_t r) {
    const int32_t w = qn5_wpr;
    const uint64_t* rx = qn5_x + std::size_t(r) * w;
    const uint64_t* rz = qn5_z + std::size_t(r) * w;
    unsigned parity = 0;
    // XOR keeps the low bit of the summed popcounts, which is all the parity needs. For P = X
    // against a row Z on one qubit, (1 & 1) ^ (0 & 0) has one bit set, so they anticommute.
    for (int32_t k = 0; k < w; ++k) parity ^= unsigned(std::popcount((x[k] & rz[k]) ^ (z[k] & rx[k])));
    return (parity & 1u) != 0;
}

}  // namespace

int32_t qext_init() {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return -1;
    if (qn5_wpr > QEXT_MAX_WORDS) return -2;
    if (qext_wpr != qn5_wpr || !have_terms()) {
        release_terms();
        qext_wpr = qn5_wpr;
        qext_px = static_cast<uint64_t*>(qmem::alloc_zeroed(term_words(qext_wpr) * 8));
        qext_pz = static_cast<uint64_t*>(qmem::alloc_zeroed(term_words(qext_wpr) * 8));
        qext_cre = static_cast<double*>(qmem::alloc_zeroed(QEXT_MAX_TERMS * sizeof(double)));
        qext_cim = static_cast<double*>(qmem::alloc_zeroed(QEXT_MAX_TERMS * sizeof(double)));
    }
    qext_chi = 1;
    qext_t = 0;
    if (!have_terms()) {
        release_terms();
        return -1;
    }
    // Only term 0 is cleared: with qext_chi at 1, reused arrays may keep old bits in the later
    // terms, so whatever raises qext_chi must write the whole new term.
    std::memset(qext_px, 0, std::size_t(qext_wpr) * 8);
    std::memset(qext_pz, 0, std::size_t(qext_wpr) * 8);
    qext_cre[0] = 1.0;
    qext_cim[0] = 0.0;
    return 0;
}

bool qext_ready() { return have_terms() && qext_wpr == qn5_wpr; }

void qext_amp_i(int32_t k, int32_t kind) {
    if (!have_terms() || k < 0 || k >= QEXT_MAX_TERMS) return;
    if (kind == 1) {
        // (re + i*im) * i = -im + i*re, so the old real part is saved before it is overwritten.
        const double re = qext_cre[k];
        qext_cre[k] = -qext_cim[k];
        qext_cim[k] = re;
    } else if (kind == 2) {
        qext_cre[k] = -qext_cre[k];
        qext_cim[k] = -qext_cim[k];
    }
}

void qext_conj_gate(int32_t code, int32_t q, int32_t q2) {
    if (qext_chi < 1 || static_cast<uint32_t>(code) > 5) return;
    // Terms sized for a narrower tableau would be written past their ends.
    if (!qext_ready()) return;
    const int32_t width = 64 * qext_wpr;
    if (q < 0 || q >= width) return;
    if (code == 2 && (q2 < 0 || q2 >= qn5_n || q2 == q || q2 >= width)) return;
    const int32_t wpr = qext_wpr;
    const int32_t wa = q >> 6, ba = q & 63;
    // Used by CNOT alone; the other gates accept any q2.
    const int32_t wb = q2 >> 6, bb = q2 & 63;
    const int32_t chi = qext_chi < QEXT_MAX_TERMS ? qext_chi : QEXT_MAX_TERMS;
    for (int32_t k = 0; k < chi; ++k) {
        uint64_t* x = qext_px + std::size_t(k) * wpr;
        uint64_t* z = qext_pz + std::size_t(k) * wpr;
        const unsigned xa = unsigned(x[wa] >> ba) & 1u;
        const unsigned za = unsigned(z[wa] >> ba) & 1u;
        switch (code) {
            case 0:  // H: X <-> Z; X*Z becomes Z*X = -X*Z
                if (xa & za) qext_amp_i(k, 2);
                if (xa != za) {
                    x[wa] ^= uint64_t{1} << ba;
                    z[wa] ^= uint64_t{1} << ba;
                }
                break;
            case 1:  // S: X -> Y = i*X*Z
                if (xa) qext_amp_i(k, 1);
                // With both bits set the Z bit clears: X*Z becomes i*X*Z*Z = i*X.
                z[wa] ^= uint64_t{xa} << ba;
                break;
            case 2: {  // CNOT
                const unsigned zb = unsigned(z[wb] >> bb) & 1u;
                // X spreads from control to target and Z from target to control. No X has to pass
                // a Z on the same qubit, so no sign arises.
                x[wb] ^= uint64_t{xa} << bb;
                z[wa] ^= uint64_t{zb} << ba;
                break;
            }
            case 3:  // X
                if (za) qext_amp_i(k, 2);
                break;
            case 4:  // Z
                if (xa) qext_amp_i(k, 2);
                break;
            default:  // 5, Y
                // Y flips the sign of X and of Z, so the two flips cancel when both bits are set.
                if (xa != za) qext_amp_i(k, 2);
                break;
        }
    }
}

int32_t qext_expect(const uint64_t* x, const uint64_t* z) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return -1;
    qn5_sync();
    const int32_t n = qn5_n, w = qn5_wpr;
    if (w > QEXT_MAX_WORDS) return -1;
    // Rows n to 2n - 1 are the stabilizers; anticommuting with one of them forces the expectation
    // to 0.
    for (int32_t r = n; r < 2 * n; ++r)
        if (anticommutes(x, z, r)) return -1;
    std::memset(qxq, 0, std::size_t(w) * 8);
    std::memset(qzq, 0, std::size_t(w) * 8);
    // P commutes with every stabilizer, so it is (up to phase) the product of
    // the stabilizers whose destabilizer partners it anticommutes with.
    uint64_t e = 0;
    for (int32_t d = 0; d < n; ++d) {
        if (!anticommutes(x, z, d)) continue;
        const std::size_t row = std::size_t(n + d) * w;
        const uint64_t* sx = qn5_x + row;
        const uint64_t* sz = qn5_z + row;
        for (int32_t k = 0; k < w; ++k) {
            // The running product is i^e * X^qxq * Z^qzq. Each Y in the row adds one factor i, as
            // Y = i*X*Z.
            e += uint64_t(std::popcount(sx[k] & sz[k]));
            // Moving the row's X bits left past the accumulated Z bits gives -1 per overlap, so
            // this must read qzq before the row is folded in below.
            e += 2 * uint64_t(std::popcount(sx[k] & qzq[k]));
            qxq[k] ^= sx[k];
            qzq[k] ^= sz[k];
        }
        e += 2 * uint64_t{qn5_r[n + d]};
    }
    for (int32_t k = 0; k < w; ++k)
        if (qxq[k] != x[k] || qzq[k] != z[k]) return -1;
    // The product i^e * P stabilizes the state, so the expectation is i^-e. For a single
    // stabilizer +Y and P = X*Z, e = 1 and the result is 3, meaning -i.
    return static_cast<int32_t>((4 - (e & 3)) & 3);
}
