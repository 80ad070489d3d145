/*
 * Checks a matrix product state simulator against a dense state vector, and its Hermitian
 * eigensolver against a Jacobi routine and the eigenvalue equation itself. The simulator keeps
 * tensors, bond sizes and solver scratch in global arrays, so a test first calls mps_init or loads
 * the matrix buffers, then runs the kernels and reads the globals. For circuits, the same gates
 * drive a qref::State, and the chain is multiplied out to 2^n amplitudes for the comparison. For
 * the solver, a matrix goes into mps_br and mps_bi; eigenvalues come back on the diagonal of
 * mps_br and eigenvectors as the columns of mps_vr and mps_vi.
 */
#include "services/quantum/mps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/services/quantum/dense_ref.h"

namespace {

using qref::cd;

cd site(int q, int a, int s, int b) {
    // The strides are fixed at 128 per bond whatever the current bond size, with the order site,
    // left bond a, bit s, right bond b. For example site(1, 2, 1, 3) reads index (128 + 2) * 256 +
    // 128 + 3 = 33411.
    const std::size_t i = (std::size_t(q) * 128 + std::size_t(a)) * 256 + std::size_t(s) * 128 + std::size_t(b);
    return {mps_re[i], mps_im[i]};
}

// Contracts the chain into a dense vector; bit q of an index is site q.
std::vector<cd> contract() {
    // partial[(prefix index) * chi + b] over the right bond b of the last site.
    std::vector<cd> partial(1, cd(1));
    // chi is the bond to the left of site q. It starts at 1 because the chain has nothing to the
    // left of site 0.
    int chi = 1;
    for (int q = 0; q < mps_n; ++q) {
        const int R = mps_chi_arr[q + 1];
        // Each site doubles the prefixes, so this is 2^q.
        const std::size_t prefixes = partial.size() / std::size_t(chi);
        std::vector<cd> next(prefixes * 2 * std::size_t(R));
        for (std::size_t p = 0; p < prefixes; ++p)
            for (int s = 0; s < 2; ++s)
                for (int b = 0; b < R; ++b) {
                    cd sum = 0;
                    for (int a = 0; a < chi; ++a)
                        sum += partial[p * std::size_t(chi) + std::size_t(a)] * site(q, a, s, b);
                    // Bit s goes above the q bits already in p: at q = 2, prefix 01 with s = 1
                    // becomes 101, row 5 of the new array.
                    next[((std::size_t(s) << q) + p) * std::size_t(R) + std::size_t(b)] = sum;
                }
        partial.swap(next);
        chi = R;
    }
    // The last bond is 1, so one amplitude per basis state is left.
    return partial;
}

void apply_1q(int q, int code) {
    const qref::Mat2 g = qref::gate(code);
    double re[4], im[4];
    // mps_1q takes the real and imaginary parts as separate arrays, in the order m00, m01, m10,
    // m11.
    for (int k = 0; k < 4; ++k) re[k] = g[k].real(), im[k] = g[k].imag();
    mps_1q(q, re, im);
}

// Mirrors mps_2q(q, kind) on the dense state: 0 is a CNOT controlled by site q, 1 a CNOT
// controlled by site q + 1, 2 a CZ, and any other kind a swap.
void ref_2q(qref::State& ref, int q, int kind) {
    if (kind == 0) {
        ref.cnot(q, q + 1);
    } else if (kind == 1) {
        ref.cnot(q + 1, q);
    } else if (kind == 2) {
        ref.cz(q, q + 1);
    } else {
        ref.swap(q, q + 1);
    }
}

// Compares amplitude by amplitude with no allowance for a global phase, so the kernels must
// reproduce the phases of the reference matrices too. A failed assertion leaves only this helper,
// and the calling test goes on.
void expect_matches(const std::vector<cd>& want, double tol, const char* what) {
    const std::vector<cd> got = contract();
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i].real(), want[i].real(), tol) << what << " index " << i;
        ASSERT_NEAR(got[i].imag(), want[i].imag(), tol) << what << " index " << i;
    }
}

TEST(QuantumMpsInit, ClampsAndResets) {
    struct Case {
        int n, cmax, want_n, want_cmax;
    };
    // The qubit count is clamped to 1..1024 and the bond cap to 2..128, so {2000, -3} becomes 1024
    // and 2. The last case leaves a chain of 3 sites with cap 16, which the second half of the
    // test reuses.
    for (const Case c : {Case{0, 1, 1, 2}, Case{5, 500, 5, 128}, Case{2000, -3, 1024, 2}, Case{3, 16, 3, 16}}) {
        ASSERT_EQ(mps_init(c.n, c.cmax), 0);
        EXPECT_EQ(mps_n, c.want_n);
        EXPECT_EQ(mps_cmax, c.want_cmax);
        for (int k = 0; k <= mps_n; ++k) ASSERT_EQ(mps_chi_arr[k], 1);
        for (int q = 0; q < mps_n; ++q) ASSERT_EQ(site(q, 0, 0, 0), cd(1));
    }
    // Same size: the state, bonds and counters go back to the zero state.
    apply_1q(0, 0);
    mps_2q(0, 0);
    // These values are planted by hand, because the two gates above would not make all the
    // counters nonzero and a missed reset could go unnoticed.
    mps_trunc = 0.25;
    mps_press = 3;
    mps_canon_flag = 1;
    ASSERT_EQ(mps_init(3, 16), 0);
    EXPECT_EQ(mps_trunc, 0.0);
    EXPECT_EQ(mps_press, 0);
    EXPECT_EQ(mps_canon_flag, 0);
    std::vector<cd> zero(8);
    zero[0] = 1;
    // The tolerance is zero: a reset has to write exact values, with no residue of the Bell pair.
    expect_matches(zero, 0.0, "after re-initialisation");
}

TEST(QuantumMpsCrossCheck, RandomCircuitsMatchTheDenseState) {
    std::mt19937 rng(4242);
    int widest = 1;
    for (int circuit = 0; circuit < 27; ++circuit) {
        // n cycles through 2 to 10, so each size gets three circuits.
        const int n = 2 + circuit % 9;
        // A cut through 10 qubits needs a bond of at most 2^5 = 32, so a cap of 128 never forces
        // truncation. That is why the checks below can demand a negligible mps_trunc and a zero
        // mps_press.
        ASSERT_EQ(mps_init(n, 128), 0);
        qref::State ref(n);
        const int length = 20 * n;
        for (int k = 0; k < length; ++k) {
            if (rng() % 2 == 0) {
                // Only H spreads amplitude over new basis states: draw it more often.
                const int q = int(rng() % unsigned(n)), code = rng() % 2 ? 0 : int(rng() % 8);
                apply_1q(q, code);
                ref.apply1(q, qref::gate(code));
            } else {
                // Two-site gates act on neighbours q and q + 1, so q stops at n - 2.
                const int q = int(rng() % unsigned(n - 1)), kind = int(rng() % 4);
                mps_2q(q, kind);
                ref_2q(ref, q, kind);
                // Index q + 1 is the bond between sites q and q + 1, the one this gate acts
                // across.
                widest = std::max(widest, mps_chi_arr[q + 1]);
            }
        }
        expect_matches(ref.amp, 1e-8, "random circuit");
        EXPECT_LT(mps_trunc, 1e-10) << "circuit " << circuit;
        EXPECT_EQ(mps_press, 0);
    }
    EXPECT_GE(widest, 16);  // the circuits grow real entanglement
}

TEST(QuantumMpsRules, TwoSiteGatesOnTheZeroState) {
    // CNOT, CZ and swap all map the zero state to itself, so each split has a single nonzero
    // weight and no bond may grow. 7 and -1 take the swap path.
    for (int kind : {0, 1, 2, 3, 7, -1}) {
        mps_init(3, 8);
        mps_2q(0, kind);
        mps_2q(1, kind);
        for (int k = 0; k <= 3; ++k) EXPECT_EQ(mps_chi_arr[k], 1) << kind;
        EXPECT_EQ(mps_trunc, 0.0) << kind;
        std::vector<cd> zero(8);
        zero[0] = 1;
        expect_matches(zero, 1e-15, "zero state");
    }
}

TEST(QuantumMpsRules, BellPairHasTwoEqualWeights) {
    mps_init(2, 8);
    apply_1q(0, 0);
    mps_2q(0, 0);
    EXPECT_EQ(mps_chi_arr[1], 2);
    // Only the two weights of this split count: entries past them keep what an
    // earlier, larger split left there.
    const double total = mps_w[mps_ord[0]] + mps_w[mps_ord[1]];
    // mps_ord lists positions in mps_w from the largest weight down. Dividing by the total makes
    // the check independent of how the weights are scaled.
    EXPECT_NEAR(mps_w[mps_ord[0]] / total, 0.5, 1e-12);
    EXPECT_NEAR(mps_w[mps_ord[1]] / total, 0.5, 1e-12);
    EXPECT_LT(mps_trunc, 1e-15);
    qref::State ref(2);
    ref.apply1(0, qref::gate(0));
    ref.cnot(0, 1);
    expect_matches(ref.amp, 1e-12, "Bell pair");
}

TEST(QuantumMpsRules, KindsOutsideZeroToTwoSwap) {
    for (int kind : {3, 7, -5, 1000}) {
        mps_init(3, 4);
        apply_1q(1, 1);  // X on site 1
        apply_1q(2, 0);  // H on site 2
        // Site 1 holds a flipped bit and site 2 a superposition, so a kind that did nothing, or
        // acted as a CNOT or CZ, would give a different state.
        mps_2q(1, kind);
        qref::State ref(3);
        ref.apply1(1, qref::gate(1));
        ref.apply1(2, qref::gate(0));
        ref.swap(1, 2);
        expect_matches(ref.amp, 1e-12, "swap");
    }
}

TEST(QuantumMpsTruncation, CapKeepsTheLargestWeightsAndTheNorm) {
    // A cap of 2 is just enough for the Bell pairs on sites 0-1 and 2-3, so nothing may be dropped
    // before the swap.
    mps_init(4, 2);
    apply_1q(0, 0);
    mps_2q(0, 0);
    apply_1q(2, 0);
    mps_2q(2, 0);
    EXPECT_EQ(mps_press, 0);
    EXPECT_LT(mps_trunc, 1e-15);
    mps_2q(1, 3);  // the two pairs now straddle the cut between sites 1 and 2
    EXPECT_EQ(mps_chi_arr[2], 2);
    EXPECT_EQ(mps_press, 1);
    // Across the middle cut the two pairs give four equal weights of 1/4. Keeping two of them
    // discards 2 * 1/4 = 0.5.
    EXPECT_NEAR(mps_trunc, 0.5, 1e-9);
    const std::vector<cd> v = contract();
    double norm = 0;
    for (const cd& a : v) norm += std::norm(a);
    // Half the weight was dropped, so without rescaling the kept part the norm would be 0.5.
    EXPECT_NEAR(norm, 1.0, 1e-9);
}

TEST(QuantumMpsSolver, DiagonalAndOneByOne) {
    const double diag[4] = {3.0, -1.0, 0.5, 2.0};
    for (int n : {1, 4}) {
        std::memset(mps_bi, 0, sizeof mps_bi);
        std::memset(mps_br, 0, sizeof mps_br);
        // The solver's matrices are packed with row stride n, unlike the site tensors with their
        // fixed strides.
        for (int i = 0; i < n; ++i) mps_br[i * n + i] = diag[i];
        mps_vr[0] = 42;  // stale scratch must be overwritten
        mps_heig(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The comparisons are exact: a diagonal input must come back untouched, with its
                // eigenvalues in the given order 3, -1, 0.5, 2 instead of sorted.
                EXPECT_EQ(mps_vr[i * n + j], i == j ? 1.0 : 0.0) << n;
                EXPECT_EQ(mps_vi[i * n + j], 0.0) << n;
                EXPECT_EQ(mps_br[i * n + j], i == j ? diag[i] : 0.0) << n;
            }
    }
}

TEST(QuantumMpsSolver, RandomHermitianMatrixIsDiagonalised) {
    std::mt19937 rng(8);
    std::normal_distribution<double> gauss;
    for (int n : {2, 7, 40}) {
        std::vector<cd> a(std::size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) {
                // A Hermitian matrix has a real diagonal, and the lower half mirrors the upper one
                // conjugated.
                const cd v = i == j ? cd(gauss(rng), 0) : cd(gauss(rng), gauss(rng));
                a[std::size_t(i) * n + j] = v;
                a[std::size_t(j) * n + i] = std::conj(v);
            }
        // The solver overwrites its input, so a keeps the original for the residual check below.
        for (std::size_t k = 0; k < a.size(); ++k) mps_br[k] = a[k].real(), mps_bi[k] = a[k].imag();
        mps_heig(n);
        // A v_j = lambda_j v_j for every column j, and the columns are orthonormal.
        for (int j = 0; j < n; ++j) {
            const double lambda = mps_br[j * n + j];
            for (int i = 0; i < n; ++i) {
                cd av = 0;
                for (int k = 0; k < n; ++k) av += a[std::size_t(i) * n + k] * cd(mps_vr[k * n + j], mps_vi[k * n + j]);
                const cd lv = lambda * cd(mps_vr[i * n + j], mps_vi[i * n + j]);
                ASSERT_NEAR(std::abs(av - lv), 0.0, 1e-9) << "n " << n << " column " << j;
            }
            for (int l = 0; l < n; ++l) {
                cd dot = 0;
                for (int k = 0; k < n; ++k)
                    dot +=
                        std::conj(cd(mps_vr[k * n + l], mps_vi[k * n + l])) * cd(mps_vr[k * n + j], mps_vi[k * n + j]);
                // With l equal to j the product is the squared length and must be 1; otherwise it
                // must be 0.
                ASSERT_NEAR(std::abs(dot - (l == j ? 1.0 : 0.0)), 0.0, 1e-12);
            }
        }
    }
}

// A Hermitian U diag(lambda) U^H with U a random unitary (Gram-Schmidt of
// Gaussian columns), so the spectrum, degeneracies included, is chosen.
std::vector<cd> hermitian_with_spectrum(const std::vector<double>& lambda, std::mt19937& rng) {
    const int n = int(lambda.size());
    std::normal_distribution<double> gauss;
    std::vector<cd> u(std::size_t(n) * n);  // column j at u[i * n + j]
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) u[std::size_t(i) * n + j] = cd(gauss(rng), gauss(rng));
        // The projections are subtracted one at a time, each computed from the already reduced
        // column, which keeps the columns closer to orthogonal than projecting the initial column
        // each time.
        for (int l = 0; l < j; ++l) {
            cd dot = 0;
            for (int i = 0; i < n; ++i) dot += std::conj(u[std::size_t(i) * n + l]) * u[std::size_t(i) * n + j];
            for (int i = 0; i < n; ++i) u[std::size_t(i) * n + j] -= dot * u[std::size_t(i) * n + l];
        }
        double norm = 0;
        for (int i = 0; i < n; ++i) norm += std::norm(u[std::size_t(i) * n + j]);
        for (int i = 0; i < n; ++i) u[std::size_t(i) * n + j] /= std::sqrt(norm);
    }
    std::vector<cd> a(std::size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            cd sum = 0;
            // Entry (i, k) is the sum over j of u_ij * lambda_j * conj(u_kj).
            for (int j = 0; j < n; ++j)
                sum += u[std::size_t(i) * n + j] * lambda[std::size_t(j)] * std::conj(u[std::size_t(k) * n + j]);
            a[std::size_t(i) * n + k] = sum;
        }
    return a;
}

// The solver's eigenvalues (sorted) and, per eigenvalue, the projector onto
// its eigenspace: both independent of eigenvector order, phase and the basis
// chosen inside a degenerate eigenspace.
struct Spectrum {
    // Ascending, with eigenvalues that lie close together merged into one entry.
    std::vector<double> values;
    std::vector<std::vector<cd>> projectors;  // one per entry of values
};

// Both solvers go through this one function, so they get the same input and the same grouping. The
// global buffers are left holding the result of the latest call.
Spectrum solve(void (*solver)(int32_t), const std::vector<cd>& a, int n) {
    for (std::size_t k = 0; k < a.size(); ++k) mps_br[k] = a[k].real(), mps_bi[k] = a[k].imag();
    solver(n);
    std::vector<int> order(std::size_t(n), 0);
    for (int j = 0; j < n; ++j) order[std::size_t(j)] = j;
    // Sorts indices instead of the diagonal itself, so that eigenvalue j stays paired with
    // eigenvector column j.
    std::sort(order.begin(), order.end(), [&](int x, int y) { return mps_br[x * n + x] < mps_br[y * n + y]; });
    Spectrum out;
    for (int j : order) {
        const double lambda = mps_br[j * n + j];
        // The comparison is with the first eigenvalue of the group, so a run of close values
        // cannot stretch a group beyond 1e-6.
        if (out.values.empty() || lambda - out.values.back() > 1e-6) {
            out.values.push_back(lambda);
            out.projectors.emplace_back(std::size_t(n) * n);
        }
        // Adds v * v^H for this eigenvector; the minus sign on the second imaginary part is the
        // conjugation. A phase on v cancels in this product.
        std::vector<cd>& p = out.projectors.back();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                p[std::size_t(r) * n + c] +=
                    cd(mps_vr[r * n + j], mps_vi[r * n + j]) * cd(mps_vr[c * n + j], -mps_vi[c * n + j]);
    }
    return out;
}

TEST(QuantumMpsSolver, LapackAgreesWithTheJacobiReference) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> uni(-3.0, 3.0);
    struct Case {
        const char* name;
        int n;
        int distinct;  // eigenvalues drawn; the rest repeat them
    };
    // Eigenvalues past the distinct ones repeat in turn: "pair repeated" uses value 0 again at
    // position 8, and "Gram-like" has 6 values of multiplicity 8.
    const Case cases[] = {{"simple", 2, 2},     {"simple", 9, 9},    {"pair repeated", 9, 8},
                          {"two fold", 24, 12}, {"one value", 6, 1}, {"Gram-like", 48, 6}};
    for (const Case& c : cases) {
        std::vector<double> lambda(std::size_t(c.n));
        for (int j = 0; j < c.n; ++j)
            lambda[std::size_t(j)] = j < c.distinct ? uni(rng) : lambda[std::size_t(j % c.distinct)];
        if (std::string(c.name) == "Gram-like")
            for (double& l : lambda) l = std::fabs(l);  // positive semidefinite, as M^H M is
        const std::vector<cd> a = hermitian_with_spectrum(lambda, rng);
        const Spectrum ref = solve(mps_heig_jacobi, a, c.n);
        // mps_heig runs second on purpose, since the off-diagonal check at the end of the loop
        // reads the buffers it leaves behind.
        const Spectrum got = solve(mps_heig, a, c.n);
        // Stops the test if the groups differ in number, because the loop below indexes got with
        // positions from ref.
        ASSERT_EQ(got.values.size(), ref.values.size()) << c.name << " n " << c.n;
        for (std::size_t k = 0; k < ref.values.size(); ++k) {
            EXPECT_NEAR(got.values[k], ref.values[k], 1e-12) << c.name << " n " << c.n;
            for (std::size_t e = 0; e < ref.projectors[k].size(); ++e)
                ASSERT_NEAR(std::abs(got.projectors[k][e] - ref.projectors[k][e]), 0.0, 1e-10)
                    << c.name << " n " << c.n;
        }
        // Off the diagonal nothing is left.
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                if (i != j) {
                    EXPECT_NEAR(mps_br[i * c.n + j], 0.0, 1e-12);
                }
    }
}

TEST(QuantumMpsSolver, WithoutLapackTheJacobiSweepsAnswerAfterOneLine) {
    std::mt19937 rng(7);
    const std::vector<cd> a = hermitian_with_spectrum({0.5, -1.25, 2.0, 3.5, 0.125}, rng);
    const int n = 5;
    const auto load = [&](double* re, double* im) {
        for (std::size_t k = 0; k < a.size(); ++k) re[k] = a[k].real(), im[k] = a[k].imag();
    };
    load(mps_br, mps_bi);
    mps_heig_jacobi(n);
    // Copies are needed because the solves below write to the same buffers.
    const std::vector<double> want_b(mps_br, mps_br + n * n), want_v(mps_vr, mps_vr + n * n);

    // A library name that cannot be loaded forces the fallback path.
    mps_lapack_reopen("libvantel-no-such-lapack.so.3");
    ::testing::internal::CaptureStderr();
    // Two solves but one newline expected in total: the notice appears on the first failure and is
    // not repeated.
    for (int round = 0; round < 2; ++round) {
        load(mps_br, mps_bi);
        mps_heig(n);
        // Not merely close: the fallback is the reference solver itself.
        EXPECT_EQ(std::vector<double>(mps_br, mps_br + n * n), want_b) << "round " << round;
        EXPECT_EQ(std::vector<double>(mps_vr, mps_vr + n * n), want_v) << "round " << round;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Restores the usual library before the text is checked, so later tests in this process do not
    // run on the fallback.
    mps_lapack_reopen("liblapack.so.3");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("LAPACK"), std::string::npos) << err;
    EXPECT_NE(err.find("libvantel-no-such-lapack.so.3"), std::string::npos) << err;
}

TEST(QuantumMpsSolver, ExchangeSortOrder) {
    struct Case {
        std::vector<double> w;
        std::vector<int> order;
        int rank;
    };
    // Equal weights do not keep their input order. For {1, 2, 2, 3}, exchanging whenever a later
    // weight is strictly larger takes the order through 1023, 3021, 3201 and 3210, while a stable
    // sort would end at 3120. The rank counts the nonzero weights, so {0, 5, 0} has rank 1.
    const Case cases[] = {
        {{1, 2, 2, 3}, {3, 2, 1, 0}, 4},
        {{3, 1, 3}, {0, 2, 1}, 3},
        {{0, 5, 0}, {1, 0, 2}, 1},
        {{4}, {0}, 1},
    };
    for (const Case& c : cases) {
        const int k = int(c.w.size());
        // M = diag(sqrt(w)), so M^H M = diag(w) and no rotation is needed.
        std::memset(mps_mr, 0, sizeof mps_mr);
        std::memset(mps_mi, 0, sizeof mps_mi);
        // Both weights of 2 go through the same square root, so they stay exactly tied after M^H M
        // is formed.
        for (int i = 0; i < k; ++i) mps_mr[i * k + i] = std::sqrt(c.w[std::size_t(i)]);
        EXPECT_EQ(mps_svd_prepare(k, k), c.rank);
        for (int i = 0; i < k; ++i) EXPECT_EQ(mps_ord[i], c.order[std::size_t(i)]) << "position " << i;
    }
    // A matrix with no columns has rank 0.
    EXPECT_EQ(mps_svd_prepare(3, 0), 0);
}

// Scans the site's whole storage, not just the part inside the current bonds, so a NaN left in
// unused entries is found as well.
bool all_finite(int q) {
    for (int i = 0; i < MPS_SITE_DOUBLES; ++i) {
        const std::size_t idx = std::size_t(q) * MPS_SITE_DOUBLES + std::size_t(i);
        if (!std::isfinite(mps_re[idx]) || !std::isfinite(mps_im[idx])) return false;
    }
    return true;
}

TEST(QuantumMpsRankZero, ZeroBlockStaysZeroAndFinite) {
    for (int kind : {0, 3}) {
        mps_init(4, 8);
        apply_1q(1, 0);
        mps_2q(1, 0);  // bond 2 between sites 1 and 2
        // Clearing both tensors by hand gives a state of norm zero, which unitary gates cannot
        // reach from a normalised one. The next split then finds no weight at all.
        for (int q : {1, 2}) {
            std::memset(mps_re + std::size_t(q) * MPS_SITE_DOUBLES, 0, MPS_SITE_DOUBLES * sizeof(double));
            std::memset(mps_im + std::size_t(q) * MPS_SITE_DOUBLES, 0, MPS_SITE_DOUBLES * sizeof(double));
        }
        mps_2q(1, kind);
        // The bond falls to 1 and not to 0, so the chain can still be contracted although the rank
        // is zero.
        EXPECT_EQ(mps_chi_arr[2], 1);
        // Later gates on and next to the block keep it zero and finite.
        apply_1q(2, 0);
        mps_2q(0, 0);
        mps_2q(2, 2);
        for (int q = 0; q < 4; ++q) EXPECT_TRUE(all_finite(q)) << "site " << q;
        for (const cd& a : contract()) ASSERT_EQ(a, cd(0));
    }
}

}  // namespace
