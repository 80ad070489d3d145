/*
 * Checks two uses of Pauli products X^x Z^z with a stabilizer tableau: their expectation on the
 * tableau's state, and the conjugation of a stored sum of them by Clifford gates. Products are bit
 * masks with 64 qubits per word. All state is global, and qn5_init has to run before qext_init,
 * which takes its word count from the tableau. Small tables of cases pin down single rules and
 * signs; the cross-checks then run random circuits on the tableau and on a dense qref::State and
 * compare the results.
 */
#include "services/quantum/paulisum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "services/quantum/stabilizer.h"
#include "tests/services/quantum/dense_ref.h"

namespace {

using qref::cd;

std::vector<uint64_t> bits_of(std::initializer_list<int> qubits, int words) {
    std::vector<uint64_t> v(std::size_t(words), 0);
    // Qubit 69, for example, is bit 5 of word 1, so words must be large enough for the highest
    // qubit given.
    for (int q : qubits) v[std::size_t(q / 64)] |= uint64_t{1} << (q % 64);
    return v;
}

TEST(QuantumPauliExpect, StabilizerExpectationsOnSimpleStates) {
    struct Case {
        const char* name;
        std::vector<int> flips;  // X gates applied to the zero state first
        std::vector<int> x, z;   // the product P
        // The result is an exponent k for the value i^k: 0 means +1 and 2 means -1. An expectation
        // of zero is reported as -1.
        int want;
    };
    const Case cases[] = {
        {"identity", {}, {}, {}, 0},
        {"Z0 on zeros", {}, {}, {0}, 0},
        {"Z last on zeros", {}, {}, {69}, 0},
        {"X0 on zeros", {}, {0}, {}, -1},
        {"X last on zeros", {}, {69}, {}, -1},
        {"Z0 after X(0)", {0}, {}, {0}, 2},
        {"Z0 Z65 after X(0)", {0}, {}, {0, 65}, 2},
        {"Z0 Z65 after X(0), X(65)", {0, 65}, {}, {0, 65}, 0},
        {"X0 Z0 on zeros", {}, {0}, {0}, -1},
    };
    for (const Case& c : cases) {
        // 70 qubits need two words, so the cases with qubits 65 and 69 exercise the second one.
        ASSERT_EQ(qn5_init(70), 0);
        // Gate code 3 is X. Each flipped qubit under a Z contributes a factor -1, so flips on both
        // 0 and 65 cancel for Z0 Z65.
        for (int q : c.flips) qn5_gate(3, q, 0);
        const auto x = bits_of({}, qn5_wpr), z = bits_of({}, qn5_wpr);
        std::vector<uint64_t> px = x, pz = z;
        for (int q : c.x) px[std::size_t(q / 64)] |= uint64_t{1} << (q % 64);
        for (int q : c.z) pz[std::size_t(q / 64)] |= uint64_t{1} << (q % 64);
        EXPECT_EQ(qext_expect(px.data(), pz.data()), c.want) << c.name;
    }
}

TEST(QuantumPauliExpect, NoUsableTableau) {
    qn5_init(4);
    const uint64_t zero[1] = {0};
    const int32_t wpr = qn5_wpr;
    // A width of 257 words is refused: the expectation reports -1 and the initialisation -2, which
    // tells it apart from the -1 for an absent tableau.
    qn5_wpr = 257;
    EXPECT_EQ(qext_expect(zero, zero), -1);
    EXPECT_EQ(qext_init(), -2);
    // The true width goes back before the next case, so that the null pointer alone causes the
    // failure there.
    qn5_wpr = wpr;
    uint64_t* x = qn5_x;
    qn5_x = nullptr;
    EXPECT_EQ(qext_expect(zero, zero), -1);
    EXPECT_EQ(qext_init(), -1);
    // The saved pointer has to be restored, as the global was the tableau's only other reference
    // to this array in the test.
    qn5_x = x;
    EXPECT_EQ(qext_init(), 0);
    // A fresh sum is the identity product with coefficient 1.
    EXPECT_EQ(qext_chi, 1);
    EXPECT_EQ(qext_t, 0);
    EXPECT_EQ(qext_cre[0], 1.0);
    EXPECT_EQ(qext_cim[0], 0.0);
    EXPECT_EQ(qext_px[0], 0u);
    EXPECT_EQ(qext_pz[0], 0u);
}

// Sets term 0 to coefficient c times X^x Z^z on single qubits of a fresh state.
void one_term(int n, std::initializer_list<int> x, std::initializer_list<int> z, cd c) {
    // The tableau comes first because qext_init reads its size. A failed assertion returns only
    // from this helper.
    ASSERT_EQ(qn5_init(n), 0);
    ASSERT_EQ(qext_init(), 0);
    const auto bx = bits_of(x, qext_wpr), bz = bits_of(z, qext_wpr);
    // Term 0 begins at the start of the arrays, and each mask word is 8 bytes.
    std::memcpy(qext_px, bx.data(), bx.size() * 8);
    std::memcpy(qext_pz, bz.data(), bz.size() * 8);
    qext_cre[0] = c.real();
    qext_cim[0] = c.imag();
}

// Reads one bit of the row that starts at a; given qext_px or qext_pz that row is term 0.
bool term_bit(const uint64_t* a, int q) { return (a[q / 64] >> (q % 64)) & 1; }

TEST(QuantumPauliConjugation, CliffordRules) {
    struct Step {
        int code;
        bool x, z;  // bits of qubit q afterwards
        cd coef;    // coefficient afterwards, from 1
    };
    struct Case {
        const char* name;
        bool x, z;
        std::vector<Step> steps;
    };
    const cd i(0, 1);
    // Coefficients belong to the form X^x Z^z. S turns X into Y = i * X * Z, hence the i; a second
    // S gives -X. H turns X * Z into Z * X = -X * Z. Y flips the sign of X and of Z, so on X * Z
    // the two signs cancel.
    const Case cases[] = {
        {"S on X twice", true, false, {{1, true, true, i}, {1, true, false, -1.0}}},
        {"H on X*Z", true, true, {{0, true, true, -1.0}}},
        {"H on X", true, false, {{0, false, true, 1.0}}},
        {"H on Z", false, true, {{0, true, false, 1.0}}},
        {"S on Z", false, true, {{1, false, true, 1.0}}},
        {"X on Z", false, true, {{3, false, true, -1.0}}},
        {"Z on X", true, false, {{4, true, false, -1.0}}},
        {"Y on X*Z", true, true, {{5, true, true, 1.0}}},
        {"Y on Z", false, true, {{5, false, true, -1.0}}},
        {"unknown code", true, true, {{6, true, true, 1.0}, {-1, true, true, 1.0}}},
    };
    // Qubits 0 and 3 lie in the first word and 66 in the second.
    for (int q : {0, 3, 66}) {
        for (const Case& c : cases) {
            // Copying an initializer_list does not copy its elements, so the lists are named
            // variables whose arrays outlive the call.
            std::initializer_list<int> none{};
            const std::initializer_list<int> on{q};
            one_term(70, c.x ? on : none, c.z ? on : none, 1.0);
            for (const Step& s : c.steps) {
                qext_conj_gate(s.code, q, 0);
                EXPECT_EQ(term_bit(qext_px, q), s.x) << c.name << " q " << q;
                EXPECT_EQ(term_bit(qext_pz, q), s.z) << c.name << " q " << q;
                // Exact comparison is possible because these factors only swap or negate the two
                // parts.
                EXPECT_EQ(qext_cre[0], s.coef.real()) << c.name << " q " << q;
                EXPECT_EQ(qext_cim[0], s.coef.imag()) << c.name << " q " << q;
            }
        }
    }
}

TEST(QuantumPauliConjugation, CnotRulesAndInvalidCnot) {
    // X on the control spreads to the target; Z on the target spreads to the control.
    one_term(70, {5}, {64}, 1.0);
    // X5 Z64 becomes X5 X64 Z5 Z64. The X factors still stand to the left of the Z factors, so no
    // sign appears.
    qext_conj_gate(2, 5, 64);
    EXPECT_TRUE(term_bit(qext_px, 5));
    EXPECT_TRUE(term_bit(qext_px, 64));
    EXPECT_TRUE(term_bit(qext_pz, 5));
    EXPECT_TRUE(term_bit(qext_pz, 64));
    EXPECT_EQ(qext_cre[0], 1.0);
    // The targets are the control itself, a negative number, the first qubit past the end and one
    // far past it. Qubit 70 would still fit in the second word, so a check on the word index alone
    // would let it through.
    for (int q2 : {5, -1, 70, 200}) {
        one_term(70, {5}, {64}, 1.0);
        qext_conj_gate(2, 5, q2);
        EXPECT_EQ(qext_px[0], uint64_t{1} << 5) << q2;
        EXPECT_EQ(qext_px[1], 0u) << q2;
        EXPECT_EQ(qext_pz[0], 0u) << q2;
        // Qubit 64 is bit 0 of word 1, hence the value 1.
        EXPECT_EQ(qext_pz[1], 1u) << q2;
    }
}

TEST(QuantumPauliConjugation, AmplitudeKinds) {
    struct Case {
        int kind;
        double re, im, want_re, want_im;
    };
    // Kind 1 multiplies by i: (0.25 - 0.5i) * i = 0.5 + 0.25i. Kind 2 negates. Kind 3 does not
    // continue the powers of i but leaves the value as it is, like kind 0.
    const Case cases[] = {
        {0, 0.25, -0.5, 0.25, -0.5}, {3, 0.25, -0.5, 0.25, -0.5}, {1, 0.25, -0.5, 0.5, 0.25},
        {2, 0.25, -0.5, -0.25, 0.5}, {2, 0.0, 0.0, -0.0, -0.0},
    };
    qn5_init(3);
    qext_init();
    for (const Case& c : cases) {
        // Slot 7 is past the single active term, so the function has to work on term storage
        // regardless of qext_chi.
        qext_cre[7] = c.re;
        qext_cim[7] = c.im;
        qext_amp_i(7, c.kind);
        EXPECT_EQ(qext_cre[7], c.want_re) << c.kind;
        EXPECT_EQ(qext_cim[7], c.want_im) << c.kind;
        // 0.0 and -0.0 compare equal, so the sign bit is checked separately to see that a zero was
        // really negated.
        EXPECT_EQ(std::signbit(qext_cre[7]), std::signbit(c.want_re)) << c.kind;
        EXPECT_EQ(std::signbit(qext_cim[7]), std::signbit(c.want_im)) << c.kind;
    }
    // Indices outside the term storage are ignored.
    qext_amp_i(-1, 2);
    qext_amp_i(QEXT_MAX_TERMS, 2);
}

TEST(QuantumPauliConjugation, TermsOfANarrowerTableauAreLeftAlone) {
    one_term(64, {10}, {}, 1.0);
    ASSERT_EQ(qext_wpr, 1);
    qext_chi = QEXT_MAX_TERMS;  // every term slot in use, so a stray write has no slack
    // 200 qubits take four words per row, while the stored terms still have one.
    ASSERT_EQ(qn5_init(200), 0);
    EXPECT_FALSE(qext_ready());
    // Qubit 150 lies in word 2, which a one-word term does not have. Qubit 10 in the next call
    // would fit, but the mismatch in width alone is enough to refuse it.
    qext_conj_gate(0, 150, 0);
    qext_conj_gate(1, 10, 0);
    qext_conj_gate(2, 10, 150);
    EXPECT_EQ(qext_px[0], uint64_t{1} << 10);
    EXPECT_EQ(qext_pz[0], 0u);
    // Initialised again, the terms follow the wider tableau.
    ASSERT_EQ(qext_init(), 0);
    EXPECT_TRUE(qext_ready());
    EXPECT_EQ(qext_wpr, 4);
    // Word 2 of term 0 starts at qubit 128, so qubit 150 is bit 22 there.
    qext_px[2] = uint64_t{1} << (150 - 128);
    qext_conj_gate(0, 150, 0);
    EXPECT_EQ(qext_px[2], 0u);
    EXPECT_EQ(qext_pz[2], uint64_t{1} << (150 - 128));
}

// A random Clifford gate (codes 0..5) on n qubits.
struct Gate {
    int code, q, q2;
};
Gate random_gate(std::mt19937& rng, int n) {
    for (;;) {
        // Braced initialisers are evaluated left to right, so a given seed yields the same gates
        // on every run.
        const Gate g{int(rng() % 6), int(rng() % n), int(rng() % n)};
        // Only CNOT uses q2, so only a CNOT with equal qubits is drawn again. With n = 1 no CNOT
        // is ever returned.
        if (g.code != 2 || (n > 1 && g.q2 != g.q)) return g;
    }
}

// Bits above qubit n - 1 in the last word stay zero.
std::vector<uint64_t> random_bits(std::mt19937& rng, int n) {
    std::vector<uint64_t> v(std::size_t((n + 63) / 64), 0);
    for (int q = 0; q < n; ++q)
        if (rng() & 1) v[std::size_t(q / 64)] |= uint64_t{1} << (q % 64);
    return v;
}

TEST(QuantumPauliCrossCheck, TableauExpectationsMatchTheDenseState) {
    std::mt19937 rng(2026);
    int nonzero = 0, checked = 0;
    for (int circuit = 0; circuit < 200; ++circuit) {
        const int n = 2 + circuit % 9;
        ASSERT_EQ(qn5_init(n), 0);
        qref::State ref(n);
        const int length = 4 * n + int(rng() % 20);
        for (int k = 0; k < length; ++k) {
            const Gate g = random_gate(rng, n);
            qn5_gate(g.code, g.q, g.q2);
            ref.clifford(g.code, g.q, g.q2);
        }
        for (int p = 0; p < 50; ++p) {
            std::vector<uint64_t> x, z;
            if (p % 2 == 0) {
                x = random_bits(rng, n);
                z = random_bits(rng, n);
            } else {
                // A product of stabilizer rows with its Y positions written as X*Z:
                // its expectation is a power of i, so every result value is reached.
                x.assign(std::size_t(qn5_wpr), 0);
                z.assign(std::size_t(qn5_wpr), 0);
                for (int r = n; r < 2 * n; ++r)
                    if (rng() & 1)
                        for (int w = 0; w < qn5_wpr; ++w) {
                            // XOR multiplies the rows up to a phase. The signs are dropped, which
                            // is why the expectation may be any power of i and not just +1.
                            x[std::size_t(w)] ^= qn5_x[std::size_t(r) * qn5_wpr + w];
                            z[std::size_t(w)] ^= qn5_z[std::size_t(r) * qn5_wpr + w];
                        }
            }
            const cd value = qref::inner(ref.amp, qref::apply_pauli(ref.amp, n, x, z));
            const int got = qext_expect(x.data(), z.data());
            ++checked;
            // On a stabilizer state the expectation of a Pauli product has modulus 0 or 1, so the
            // small threshold separates the two cases cleanly.
            if (std::abs(value) < 1e-9) {
                ASSERT_EQ(got, -1) << "circuit " << circuit << " product " << p << " value " << value;
            } else {
                ++nonzero;
                ASSERT_GE(got, 0) << "circuit " << circuit << " product " << p << " value " << value;
                const cd want = std::pow(cd(0, 1), got);
                ASSERT_NEAR(value.real(), want.real(), 1e-9) << "circuit " << circuit << " got " << got;
                ASSERT_NEAR(value.imag(), want.imag(), 1e-9) << "circuit " << circuit << " got " << got;
            }
        }
    }
    // Both outcomes must have been exercised in earnest.
    EXPECT_GT(nonzero, checked / 4);
    // Random products on the even turns should supply some zeros, and the stabilizer products the
    // nonzero share.
    EXPECT_LT(nonzero, checked);
}

// Rests on G * S |0> = (G S G^H) * G |0>: conjugating the sum S and applying it after the circuit
// G has to equal applying S first and then running G.
TEST(QuantumPauliCrossCheck, ConjugatedTermsMatchTheCircuitAppliedToTheSum) {
    std::mt19937 rng(77);
    std::normal_distribution<double> gauss;
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 2 + trial % 7;
        const int terms = 1 + int(rng() % 8);
        ASSERT_EQ(qn5_init(n), 0);
        ASSERT_EQ(qext_init(), 0);
        qext_chi = terms;
        std::vector<std::vector<uint64_t>> xs, zs;
        std::vector<cd> coefs;
        for (int k = 0; k < terms; ++k) {
            xs.push_back(random_bits(rng, n));
            zs.push_back(random_bits(rng, n));
            coefs.emplace_back(gauss(rng), gauss(rng));
            // Term k occupies qext_wpr words from k * qext_wpr. With at most 8 qubits that is one
            // word.
            std::memcpy(qext_px + std::size_t(k) * qext_wpr, xs.back().data(), 8 * xs.back().size());
            std::memcpy(qext_pz + std::size_t(k) * qext_wpr, zs.back().data(), 8 * zs.back().size());
            qext_cre[k] = coefs.back().real();
            qext_cim[k] = coefs.back().imag();
        }
        // The sum applied to |0...0>, before the circuit.
        qref::State sum(n);
        const std::vector<cd> zero_state = sum.amp;
        // The constructor put amplitude 1 on the zero state, which must go before the terms are
        // added up.
        std::fill(sum.amp.begin(), sum.amp.end(), cd(0));
        for (int k = 0; k < terms; ++k) {
            const auto v = qref::apply_pauli(zero_state, n, xs[std::size_t(k)], zs[std::size_t(k)]);
            for (std::size_t i = 0; i < v.size(); ++i) sum.amp[i] += coefs[std::size_t(k)] * v[i];
        }
        qref::State g0(n);  // G |0...0>
        const int length = 3 * n + int(rng() % 15);
        for (int k = 0; k < length; ++k) {
            const Gate g = random_gate(rng, n);
            qn5_gate(g.code, g.q, g.q2);
            // Conjugation follows circuit order, one gate at a time, so after the loop each term
            // has been conjugated by the whole circuit.
            qext_conj_gate(g.code, g.q, g.q2);
            g0.clifford(g.code, g.q, g.q2);
            sum.clifford(g.code, g.q, g.q2);
        }
        std::vector<cd> lhs(g0.amp.size(), cd(0));
        for (int k = 0; k < qext_chi; ++k) {
            // The masks are read back from the globals, as the gates have changed them since xs
            // and zs were stored.
            std::vector<uint64_t> x(qext_px + std::size_t(k) * qext_wpr, qext_px + std::size_t(k + 1) * qext_wpr);
            std::vector<uint64_t> z(qext_pz + std::size_t(k) * qext_wpr, qext_pz + std::size_t(k + 1) * qext_wpr);
            const auto v = qref::apply_pauli(g0.amp, n, x, z);
            const cd c(qext_cre[k], qext_cim[k]);
            for (std::size_t i = 0; i < v.size(); ++i) lhs[i] += c * v[i];
        }
        // The sum is not unitary and the vectors are not normalised, so both sides are compared as
        // they are, overall phase included.
        for (std::size_t i = 0; i < lhs.size(); ++i) {
            ASSERT_NEAR(lhs[i].real(), sum.amp[i].real(), 1e-9) << "trial " << trial << " index " << i;
            ASSERT_NEAR(lhs[i].imag(), sum.amp[i].imag(), 1e-9) << "trial " << trial << " index " << i;
        }
    }
}

}  // namespace
