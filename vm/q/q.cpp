// Quantum simulation: the trit negation PAULI and the dense state-vector
// register (create, gates, measurement, probability, search steps, ranking
// and fused gate batches). The amplitudes and kernels live in the quantum
// service; these handlers validate operands, measure and run the loops that
// touch two qubits at once.
#include <cmath>
#include <utility>

#include "services/quantum/statevector.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/q/q.h"

uint64_t emx[256];
uint64_t emz[256];

// Returns 0 for a negative address, an address past memory or a count that is not positive, so
// callers can loop on the result without checking again.
int64_t q_triples_in_memory(int64_t addr, int64_t n) {
    if (addr < 0 || n <= 0 || addr >= MEM_MAX) return 0;
    // The division rounds down, which drops a partial triple at the end: with 7 cells left, 2
    // triples fit and the last cell is ignored.
    const int64_t fit = (static_cast<int64_t>(MEM_MAX) - addr) / 3;
    return n < fit ? n : fit;
}

namespace {

// op_sv_init pushes 0 whatever sv_init did, so this test is how the other register handlers learn
// whether there are amplitudes to touch.
bool sv_ready() { return sv_dim > 0 && sv_re != nullptr && sv_im != nullptr; }
bool sv_qubit(int32_t q) { return q >= 0 && q < sv_n; }

void op_pauli() {
    const int32_t v = pop_int();
    push_int(v == 1 ? -1 : v == -1 ? 1 : 0);
}

void op_sv_init() {
    sv_init(pop_int());
    push_int(0);
}

// Swaps amplitude i with i | target for every i whose control bits are all
// set and whose target bit is clear: CNOT with one control, Toffoli with two.
void sv_controlled_x(int32_t controls, int32_t target) {
    for (int64_t i = 0; i < sv_dim; ++i) {
        // Skipping indices with the target bit set visits each pair once. With controls 1 and
        // target 2, i = 1 swaps with 3; if i = 3 were not skipped, it would swap them straight
        // back.
        if ((i & controls) != controls || (i & target) != 0) continue;
        const int64_t j = i | target;
        std::swap(sv_re[i], sv_re[j]);
        std::swap(sv_im[i], sv_im[j]);
    }
}

void sv_cz(int32_t q, int32_t t) {
    // For q = 0 and t = 2 the mask is 5, so a three-qubit register has amplitudes 5 and 7 negated.
    const int32_t both = (1 << q) | (1 << t);
    for (int64_t i = 0; i < sv_dim; ++i)
        if ((i & both) == both) {
            sv_re[i] = -sv_re[i];
            sv_im[i] = -sv_im[i];
        }
}

// CNOT (code 8) or CZ (code 9) on distinct valid qubits q, t; false otherwise.
bool sv_two_qubit(int32_t code, int32_t q, int32_t t) {
    // Only t is checked here, since both callers have already checked q. With t == q the CZ mask
    // would shrink to one bit and negate half the register.
    if (!sv_qubit(t) || t == q) return false;
    if (code == 8) sv_controlled_x(1 << q, 1 << t);
    else sv_cz(q, t);
    return true;
}

void op_sv_gate() {
    // Operands come off in reverse order of pushing. The 0 pushed at the end does not tell whether
    // the gate was applied or refused.
    const int32_t t = pop_int();
    const int32_t q = pop_int();
    const int32_t g = pop_int();
    if (sv_ready() && sv_qubit(q)) {
        if (g == 8 || g == 9) sv_two_qubit(g, q, t);
        else sv_apply_gate(g, q);
    }
    push_int(0);
}

// Sums the squared magnitudes of the amplitudes whose bit q is set. It does not normalise, so the
// result is a probability only while the state has norm 1.
double sv_prob_one(int32_t q) {
    const int64_t mask = int64_t{1} << q;
    double p1 = 0.0;
    for (int64_t i = 0; i < sv_dim; ++i)
        if (i & mask) p1 += sv_re[i] * sv_re[i] + sv_im[i] * sv_im[i];
    return p1;
}

void op_sv_measure() {
    const int32_t q = pop_int();
    if (!sv_ready() || !sv_qubit(q)) {
        push_int(0);
        return;
    }
    const double p1 = sv_prob_one(q);
    const double r = sv_rand01();
    // With p1 = 0.25, a draw below 0.25 gives outcome 1 and any other draw gives 0.
    const int32_t outcome = p1 > r ? 1 : 0;
    const double p = outcome ? p1 : 1.0 - p1;
    // Rescales the surviving half to norm 1: p = 0.25 gives a factor of 2. The guard also covers
    // 1.0 - p1 ending up slightly negative through rounding, where the square root would be NaN.
    const double scale = p > 1e-12 ? 1.0 / std::sqrt(p) : 0.0;
    const int64_t mask = int64_t{1} << q;
    for (int64_t i = 0; i < sv_dim; ++i) {
        const bool keep = ((i & mask) != 0) == (outcome == 1);
        sv_re[i] = keep ? sv_re[i] * scale : 0.0;
        sv_im[i] = keep ? sv_im[i] * scale : 0.0;
    }
    push_int(outcome);
}

void op_sv_prob() {
    const int32_t q = pop_int();
    if (!sv_ready() || !sv_qubit(q)) {
        push_int(0);
        return;
    }
    // The stack takes integers, so the probability goes out in millionths: 0.25 is scaled to
    // 250000 before the 0.5 for rounding is added.
    push_int(double_to_int32(sv_prob_one(q) * 1000000.0 + 0.5));
}

void op_sv_extend() {
    const int32_t t = pop_int();
    const int32_t a = pop_int();
    const int32_t q = pop_int();
    // The mode decides what a means: a second control qubit in mode 0, an angle in millionths of a
    // radian in mode 1, where t is ignored. Any other mode leaves the state unchanged.
    const int32_t mode = pop_int();
    if (sv_ready() && sv_qubit(q)) {
        if (mode == 0) {
            // All three qubits must differ: q == a would leave one control bit and turn the
            // Toffoli into a CNOT, and a target equal to a control would match no index.
            if (sv_qubit(a) && sv_qubit(t) && q != a && q != t && a != t) sv_controlled_x((1 << q) | (1 << a), 1 << t);
        } else if (mode == 1) {
            const double theta = a / 1000000.0;
            const double c = std::cos(theta), s = std::sin(theta);
            const int64_t mask = int64_t{1} << q;
            for (int64_t i = 0; i < sv_dim; ++i) {
                if (!(i & mask)) continue;
                // Both parts are copied first because the new imaginary part needs the old real
                // part. An angle operand of 3141593 is close to pi and so nearly negates the
                // amplitude.
                const double re = sv_re[i], im = sv_im[i];
                sv_re[i] = re * c - im * s;
                sv_im[i] = re * s + im * c;
            }
        }
    }
    push_int(0);
}

void op_sv_oracle() {
    const int32_t n = pop_int();
    const int32_t addr = pop_int();
    if (sv_ready() && n >= 1 && n <= 4095 && addr > 0) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = cell_int(int64_t{addr} + i);
            // Indices outside the register are skipped. An index listed twice is negated twice and
            // ends up unchanged.
            if (v < 0 || v >= sv_dim) continue;
            sv_re[v] = -sv_re[v];
            sv_im[v] = -sv_im[v];
        }
    }
    push_int(0);
}

void op_sv_diffuse() {
    // The operand is unused but must still be popped to keep the stack balanced.
    pop_int();
    if (sv_ready()) {
        double mr = 0.0, mi = 0.0;
        for (int64_t i = 0; i < sv_dim; ++i) {
            mr += sv_re[i];
            mi += sv_im[i];
        }
        // Reflects every amplitude about the mean, which has to be complete before the first one
        // changes. Amplitudes 0.5, 0.5, 0.5, -0.5 have mean 0.25 and become 0, 0, 0, 1, so the
        // negated state takes all the weight.
        mr /= sv_dim;
        mi /= sv_dim;
        for (int64_t i = 0; i < sv_dim; ++i) {
            sv_re[i] = 2.0 * mr - sv_re[i];
            sv_im[i] = 2.0 * mi - sv_im[i];
        }
    }
    push_int(0);
}

void op_sv_top() {
    const int32_t k_in = pop_int();
    const int32_t addr = pop_int();
    if (!sv_ready() || addr <= 0 || k_in <= 0) {
        push_int(0);
        return;
    }
    const int32_t k = k_in < 64 ? k_in : 64;
    int32_t idx[64];
    double prob[64];
    for (int32_t j = 0; j < k; ++j) {
        // A probability of -1 marks an empty slot and loses to any real one, so states with
        // probability 0 can still fill the list.
        idx[j] = -1;
        prob[j] = -1.0;
    }
    for (int32_t i = 0; i < sv_dim; ++i) {
        const double p = sv_re[i] * sv_re[i] + sv_im[i] * sv_im[i];
        // The list stays sorted from largest to smallest. With 0.5, 0.2, 0.1 held, 0.3 shifts 0.2
        // down and drops 0.1. Both comparisons are strict, so equal probabilities keep the lower
        // index first.
        if (!(p > prob[k - 1])) continue;
        int32_t at = k - 1;
        while (at > 0 && prob[at - 1] < p) {
            idx[at] = idx[at - 1];
            prob[at] = prob[at - 1];
            --at;
        }
        idx[at] = i;
        prob[at] = p;
    }
    // Only cells that exist are written, and only those are counted.
    int32_t count = 0;
    for (int32_t j = 0; j < k; ++j) {
        const int64_t cell = int64_t{addr} + j;
        // Slots stay empty when k exceeds the number of states. Ranks keep their own cell, so a
        // skipped one does not move the others.
        if (idx[j] < 0 || !mem_valid(cell)) continue;
        mem_note_written(cell);
        int_to_cube(memory + cell, idx[j]);
        ++count;
    }
    push_int(count);
}

void op_sv_batch() {
    const int32_t n = pop_int();
    const int32_t addr = pop_int();
    if (addr <= 0 || n <= 0 || !sv_ready()) {
        push_int(0);
        return;
    }
    // Successive single-qubit gates on one qubit are merged into one pending matrix, so a run of
    // them costs a single pass over the amplitudes. The pushed count is of passes, not input
    // gates: two gates on qubit 0 followed by a CNOT from 0 to 1 count as 2.
    double pend[32][8];
    bool pend_on[32] = {};
    int32_t count = 0;
    auto flush = [&](int32_t q) {
        if (!pend_on[q]) return;
        sv_apply_mat(q, pend[q]);
        pend_on[q] = false;
        ++count;
    };
    const int64_t triples = q_triples_in_memory(addr, n);
    for (int64_t i = 0; i < triples; ++i) {
        const int64_t at = int64_t{addr} + 3 * i;
        const int32_t code = cell_int(at);
        const int32_t q = cell_int(at + 1);
        const int32_t q2 = cell_int(at + 2);
        if (!sv_qubit(q)) continue;
        if (code >= 0 && code <= 7) {
            if (pend_on[q]) {
                sv_mat_mul(pend[q], SV_G[code], pend[q]);
            } else {
                for (int e = 0; e < 8; ++e) pend[q][e] = SV_G[code][e];
                pend_on[q] = true;
            }
        } else if (code == 8 || code == 9) {
            if (!sv_qubit(q2) || q2 == q) continue;
            // Pending gates on both qubits must reach the state before the two-qubit gate, as they
            // need not commute with it. Those on other qubits do commute and can wait.
            flush(q);
            flush(q2);
            sv_two_qubit(code, q, q2);
            ++count;
        }
    }
    for (int32_t q = 0; q < sv_n && q < 32; ++q) flush(q);
    push_int(count);
}

}  // namespace

VANTEL_FAMILY(q) {
    family.add(OP_PAULI, op_pauli);
    family.add(OP_Q_SV_INIT, op_sv_init);
    family.add(OP_Q_SV_GATE, op_sv_gate);
    family.add(OP_Q_SV_MEASURE, op_sv_measure);
    family.add(OP_Q_SV_PROB, op_sv_prob);
    family.add(OP_Q_SV_EXTEND, op_sv_extend);
    family.add(OP_Q_SV_ORACLE, op_sv_oracle);
    family.add(OP_Q_SV_DIFFUSE, op_sv_diffuse);
    family.add(OP_Q_SV_TOP, op_sv_top);
    family.add(OP_Q_SV_BATCH, op_sv_batch);
}
