// Clifford+T states as Pauli sums over the row-major tableau: start a sum,
// Clifford gates on tableau and terms together, T and T-dagger (which split
// every term and merge equal ones), the probability of reading 1 and a Z
// measurement.
#include <cstring>

#include "services/quantum/paulisum.h"
#include "services/quantum/stabilizer.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/q/q.h"

namespace {

// Every opcode here that takes a qubit checks this first; the shifts and word indexes below rely
// on q being non-negative and less than qn5_n.
bool sum_ready(int32_t q) { return qext_ready() && qn5_x != nullptr && q >= 0 && q < qn5_n; }

uint64_t* term_x(int32_t k) { return qext_px + static_cast<std::size_t>(k) * qext_wpr; }
uint64_t* term_z(int32_t k) { return qext_pz + static_cast<std::size_t>(k) * qext_wpr; }
bool bit(const uint64_t* row, int32_t q) { return (row[q >> 6] >> (q & 63)) & 1u; }

void op_ext_init() {
    pop_int();
    push_int(qext_init());
}

void op_ext_gate() {
    const int32_t q2 = pop_int();
    const int32_t q = pop_int();
    const int32_t g = pop_int();
    if (sum_ready(q)) {
        // Tableau and terms must both go through the same gate, or the sum would stop describing
        // the same state.
        qn5_gate(g, q, q2);
        qext_conj_gate(g, q, q2);
    }
    push_int(0);
}

// Source and target must be different terms, as memcpy does not allow overlap; both callers ensure
// it.
void copy_term(int32_t to, int32_t from) {
    const std::size_t bytes = static_cast<std::size_t>(qext_wpr) * 8;
    std::memcpy(term_x(to), term_x(from), bytes);
    std::memcpy(term_z(to), term_z(from), bytes);
    qext_cre[to] = qext_cre[from];
    qext_cim[to] = qext_cim[from];
}

bool same_pauli(int32_t a, int32_t b) {
    const std::size_t bytes = static_cast<std::size_t>(qext_wpr) * 8;
    return std::memcmp(term_x(a), term_x(b), bytes) == 0 && std::memcmp(term_z(a), term_z(b), bytes) == 0;
}

// Folds equal Pauli operators into one term; returns the new term count.
int32_t merge_terms(int32_t count) {
    // Term d - 1 is compared with all later ones. On a match the last term fills the hole and c
    // stays put, because the moved term has not been compared yet: A, B, A, C becomes A, B, C with
    // the two A coefficients added.
    for (int32_t d = 1; d - 1 < count; ++d) {
        int32_t c = d;
        while (c < count) {
            if (!same_pauli(d - 1, c)) {
                ++c;
                continue;
            }
            qext_cre[d - 1] += qext_cre[c];
            qext_cim[d - 1] += qext_cim[c];
            if (c != count - 1) copy_term(c, count - 1);
            --count;
        }
    }
    return count;
}

// T = (1 + e^(i pi/4))/2 I + (1 - e^(i pi/4))/2 Z on qubit q, applied to the
// right of every term: each term splits into itself and a copy times Z.
void op_ext_t() {
    const int32_t dagger = pop_int();
    const int32_t q = pop_int();
    // Room for the doubled list is required before merging, so a split is refused even if equal
    // terms would have brought the count back under the limit.
    if (!sum_ready(q) || 2 * int64_t{qext_chi} > QEXT_MAX_TERMS) {
        push_int(-1);
        return;
    }
    const int32_t chi = qext_chi;
    // For T the two coefficients are A + 0.3536i and B - 0.3536i, which the code forms as A - is
    // and B + is; the other sign of s conjugates both for T-dagger.
    const double s = dagger == 0 ? -0.3535533905932738 : 0.3535533905932738;
    const double A = 0.8535533905932737, B = 0.1464466094067262;
    const uint64_t flip = uint64_t{1} << (q & 63);
    for (int32_t k = 0; k < chi; ++k) {
        copy_term(chi + k, k);
        term_z(chi + k)[q >> 6] ^= flip;
        // Z anticommutes with X on the same qubit, so the copy changes sign when the term has its
        // X bit set there.
        const double sign = bit(term_x(k), q) ? -1.0 : 1.0;
        const double re = qext_cre[k], im = qext_cim[k];
        qext_cre[chi + k] = sign * (re * B - im * s);
        qext_cim[chi + k] = sign * (im * B + re * s);
        qext_cre[k] = re * A + im * s;
        qext_cim[k] = im * A - re * s;
    }
    ++qext_t;
    qext_chi = merge_terms(2 * chi);
    push_int(qext_chi);
}

// Adds the real part of i^a * (u + iv).
double real_of_rotated(int32_t a, double u, double v) {
    switch (a & 3) {
        case 0: return u;
        case 1: return -v;
        case 2: return -u;
        default: return v;
    }
}

int32_t count_bits(const uint64_t* a, const uint64_t* b, int32_t words) {
    int32_t c = 0;
    for (int32_t w = 0; w < words; ++w) c += __builtin_popcountll(a[w] & b[w]);
    return c;
}

// Sums conj(c_j) * c_k times the tableau's expectation of the operator product over all pairs,
// once as it is for the norm and once with an extra Z on q. The result is in millionths: norm = 1
// and zs = 0.5 give p = 0.25 and push 250000.
void op_ext_p1() {
    const int32_t q = pop_int();
    if (!sum_ready(q) || qext_chi <= 0) {
        push_int(-1);
        return;
    }
    const int32_t wpr = qext_wpr;
    const uint64_t qbit = uint64_t{1} << (q & 63);
    double norm = 0.0, zs = 0.0;
    for (int32_t j = 0; j < qext_chi; ++j) {
        const uint64_t* xj = term_x(j);
        const uint64_t* zj = term_z(j);
        const int32_t y_j = count_bits(xj, zj, wpr);
        for (int32_t k = 0; k < qext_chi; ++k) {
            const double u = qext_cre[j] * qext_cre[k] + qext_cim[j] * qext_cim[k];
            const double v = qext_cre[j] * qext_cim[k] - qext_cim[j] * qext_cre[k];
            // Written as a negated comparison so that NaN is skipped along with negligible
            // products.
            if (!(u * u + v * v > 1e-28)) continue;
            const uint64_t* xk = term_x(k);
            const uint64_t* zk = term_z(k);
            for (int32_t w = 0; w < wpr; ++w) {
                emx[w] = xj[w] ^ xk[w];
                emz[w] = zj[w] ^ zk[w];
            }
            // b counts sign flips: y_j from taking the adjoint of term j, the rest from moving its
            // Z bits past the X bits of term k. It is doubled below because -1 is i squared.
            const int32_t b = y_j + count_bits(zj, xk, wpr);
            const int32_t e = qext_expect(emx, emz);
            if (e != -1) norm += real_of_rotated(e + 2 * b, u, v);
            emz[q >> 6] ^= qbit;
            const int32_t e2 = qext_expect(emx, emz);
            if (e2 != -1) {
                const int32_t b2 = b + (bit(xk, q) ? 1 : 0);
                zs += real_of_rotated(e2 + 2 * b2, u, v);
            }
        }
    }
    if (!(norm > 1e-12)) {
        push_int(-1);
        return;
    }
    double p = (norm - zs) * 0.5 / norm;
    if (p < 0.0) p = 0.0;
    if (p > 1.0) p = 1.0;
    push_int(double_to_int32(p * 1000000.0 + 0.5));
}

void op_ext_stats() { push_int(pop_int() == 1 ? qext_t : qext_chi); }

void op_ext_measure() {
    const int32_t q = pop_int();
    if (!sum_ready(q)) {
        push_int(-9);
        return;
    }
    // An X on q in any term would flip the qubit, so the tableau's outcome would not hold for the
    // whole sum. The refusal comes before q_tableau_measure is called.
    for (int32_t k = 0; k < qext_chi; ++k)
        if (bit(term_x(k), q)) {
            push_int(-9);
            return;
        }
    const int32_t d = q_tableau_measure(q, 0);
    const uint64_t qbit = uint64_t{1} << (q & 63);
    for (int32_t k = 0; k < qext_chi; ++k) {
        uint64_t& zw = term_z(k)[q >> 6];
        // After outcome 1 a Z on q acts as -1, so a term carrying it takes that factor before the
        // bit is dropped. Terms that become equal here are not merged at this point.
        if (d == 1 && (zw & qbit)) qext_amp_i(k, 2);
        zw &= ~qbit;
    }
    push_int(d);
}

}  // namespace

VANTEL_FAMILY_PART(q, ext) {
    family.add(OP_Q_EXT_INIT, op_ext_init);
    family.add(OP_Q_EXT_GATE, op_ext_gate);
    family.add(OP_Q_EXT_T, op_ext_t);
    family.add(OP_Q_EXT_P1, op_ext_p1);
    family.add(OP_Q_EXT_STATS, op_ext_stats);
    family.add(OP_Q_EXT_MEASURE, op_ext_measure);
}
