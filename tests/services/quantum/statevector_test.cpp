/*
 * Runs the state-vector simulator and its random generator against fixed values, a dense matrix
 * model and a one-loop reference kernel. The simulator lives in globals: sv_init sizes and resets
 * the amplitude arrays sv_re and sv_im, and gate calls change them in place. The comparison tests
 * typically fill the arrays, keep a Snapshot, run one path, restore the copy, run the other path
 * and compare bit by bit or within a tolerance. Since the globals outlive a test, tests that use
 * the state begin with sv_init, and swapped pieces (seed variable, array pointers, sv_dim, worker
 * starter) are put back.
 */
#include "services/quantum/statevector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/services/quantum/dense_ref.h"

namespace {

// Restores VANTEL_QSEED and the generator state around a test.
class QuantumSeed : public ::testing::Test {
protected:
    // A later setenv may invalidate the pointer getenv returned, so the text is copied into a
    // string at once.
    void SetUp() override {
        if (const char* v = std::getenv("VANTEL_QSEED")) saved_ = v;
    }
    void TearDown() override {
        if (saved_) {
            setenv("VANTEL_QSEED", saved_->c_str(), 1);
        } else {
            unsetenv("VANTEL_QSEED");
        }
        // Zero marks the generator as unseeded, so the next draw in a later test seeds itself anew
        // instead of continuing from this test's state.
        sv_rng_s = 0;
    }
    // Without a value the variable was unset, which differs from set but empty: TearDown undoes
    // the first with unsetenv and the second with setenv.
    std::optional<std::string> saved_;
};

struct SeedCase {
    const char* value;
    uint64_t state;
};

TEST_F(QuantumSeed, EnvironmentValueSetsTheState) {
    // Zero cannot be a seeded state because it means "not seeded yet", so "0" and text without
    // digits both end up as 1. Leading blanks are skipped, and 2^64 - 1 must arrive with its 64
    // bits intact, which a signed or floating-point parse would lose.
    const SeedCase cases[] = {
        {"0", 1}, {"1", 1}, {"abc", 1}, {"  42", 42}, {"18446744073709551615", ~uint64_t{0}},
    };
    for (const auto& c : cases) {
        setenv("VANTEL_QSEED", c.value, 1);
        sv_rng_s = 0;
        sv_rng_seed();
        EXPECT_EQ(sv_rng_s, c.state) << '"' << c.value << '"';
    }
}

TEST_F(QuantumSeed, FirstDrawsFromSeedOne) {
    setenv("VANTEL_QSEED", "1", 1);
    sv_rng_s = 0;
    EXPECT_EQ(sv_rand64(), 1082269761u);
    sv_rng_s = 0;
    const double d = sv_rand01();
    // The unit draw is the upper 53 bits of the 64-bit draw scaled by 2^-53: 1082269761 >> 11 =
    // 528452. Both factors are exact doubles, so the comparison needs no tolerance.
    EXPECT_EQ(d, 528452.0 * std::ldexp(1.0, -53));
    EXPECT_EQ(d, 5.866995778092132e-11);
    // Only an unseeded generator is seeded: a set state is stepped, not replaced.
    sv_rng_s = 1;
    // Reseeding from 99 would replace state 1 and give another number; getting the first draw of
    // seed 1 again shows that the variable was not consulted.
    setenv("VANTEL_QSEED", "99", 1);
    EXPECT_EQ(sv_rand64(), 1082269761u);
}

TEST_F(QuantumSeed, EmptyOrUnsetValueSeedsFromTheClocks) {
    for (bool empty : {true, false}) {
        if (empty) {
            setenv("VANTEL_QSEED", "", 1);
        } else {
            unsetenv("VANTEL_QSEED");
        }
        // The clocks are read before and after seeding, so the unknown readings taken inside
        // sv_rng_seed must lie between t0 and t1 and between k0 and k1.
        const uint64_t t0 = uint64_t(int64_t(std::time(nullptr)));
        const uint64_t k0 = uint64_t(int64_t(std::clock()));
        sv_rng_s = 0;
        sv_rng_seed();
        const uint64_t k1 = uint64_t(int64_t(std::clock()));
        const uint64_t t1 = uint64_t(int64_t(std::time(nullptr)));
        bool matched = false;
        for (uint64_t t = t0; t <= t1; ++t) {
            // Solves state = t * 0x9E3779B1 + k + 1 for the clock reading k, trying each second
            // the call may have seen. Unsigned arithmetic wraps, so the subtraction recovers k
            // even if the sum overflowed.
            const uint64_t k = sv_rng_s - t * 0x9E3779B1ull - 1;
            if (k >= k0 && k <= k1) matched = true;
        }
        EXPECT_TRUE(matched) << "state " << sv_rng_s << (empty ? " (empty)" : " (unset)");
    }
}

TEST_F(QuantumSeed, OneSeedGivesOneSequence) {
    setenv("VANTEL_QSEED", "20261212", 1);
    std::vector<uint64_t> runs[2];
    std::vector<double> unit[2];
    for (int run = 0; run < 2; ++run) {
        // Going back to zero makes the next draw seed from the variable again; without it the
        // second run would continue the first one's sequence and differ.
        sv_rng_s = 0;
        for (int k = 0; k < 1000; ++k) runs[run].push_back(sv_rand64());
        sv_rng_s = 0;
        for (int k = 0; k < 1000; ++k) unit[run].push_back(sv_rand01());
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(unit[0], unit[1]);
    for (double d : unit[0]) {
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
}

// Fills the state with random amplitudes.
void randomise(uint32_t seed) {
    // The amplitudes are independent values in [-1, 1) and are not normalised. Gates are linear,
    // so comparing two paths needs no unit norm. It fills sv_dim entries, so sv_init has to come
    // first.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t i = 0; i < sv_dim; ++i) {
        sv_re[i] = u(rng);
        sv_im[i] = u(rng);
    }
}

// Owns a copy of the live arrays. restore() writes as many entries as were captured and does not
// look at sv_dim, so capture and restore belong under the same sv_init size.
struct Snapshot {
    std::vector<double> re, im;
    static Snapshot take() {
        Snapshot s;
        s.capture();
        return s;
    }
    // Copies the state into this snapshot, reusing its storage.
    void capture() {
        re.assign(sv_re, sv_re + sv_dim);
        im.assign(sv_im, sv_im + sv_dim);
    }
    void restore() const {
        std::memcpy(sv_re, re.data(), re.size() * sizeof(double));
        std::memcpy(sv_im, im.data(), im.size() * sizeof(double));
    }
    // Bitwise: -0.0 and 0.0 differ, NaN equals itself.
    bool same_as_state() const {
        // The size is compared first, and && stops there on a mismatch, so memcmp does not read
        // past the end of a snapshot taken at another size.
        return int32_t(re.size()) == sv_dim && std::memcmp(re.data(), sv_re, re.size() * sizeof(double)) == 0 &&
               std::memcmp(im.data(), sv_im, im.size() * sizeof(double)) == 0;
    }
};

TEST(QuantumStateVectorInit, ClampsAndReusesTheArrays) {
    ASSERT_EQ(sv_init(3), 8);
    // 30 is clamped to 26 qubits. 2^26 doubles are 512 MiB, so the two arrays together take 1 GiB,
    // which is why reusing them matters.
    ASSERT_EQ(sv_init(30), 1 << 26);
    const uint64_t allocations = sv_alloc_count;
    EXPECT_EQ(sv_n, 26);
    // Dirties the first, a middle and the last entry, so the second sv_init of the same size has
    // to prove that reused arrays are reset to amplitude 1 at index 0 and zero elsewhere.
    sv_re[0] = 0.0;
    sv_re[5] = 0.25;
    sv_im[(1 << 26) - 1] = -0.5;
    ASSERT_EQ(sv_init(30), 1 << 26);
    EXPECT_EQ(sv_alloc_count, allocations);
    EXPECT_EQ(sv_n, 26);
    EXPECT_EQ(sv_re[0], 1.0);
    EXPECT_EQ(sv_re[5], 0.0);
    EXPECT_EQ(sv_im[(1 << 26) - 1], 0.0);
    // Low counts clamp to one qubit, and a new size allocates again.
    EXPECT_EQ(sv_init(-4), 2);
    EXPECT_EQ(sv_n, 1);
    // The counter moves by one for the pair of arrays, not once for each of them.
    EXPECT_EQ(sv_alloc_count, allocations + 1);
    EXPECT_EQ(sv_re[0], 1.0);
    EXPECT_EQ(sv_re[1], 0.0);
}

struct ExactCase {
    int gate;
    // Expected new (re, im) at i and at j from (r0, i0) and (r1, i1).
    void (*expect)(double r0, double i0, double r1, double i1, double out[4]);
};

// These five gates just swap parts and flip signs, so nothing is rounded and exact equality is
// fair. Gate 2, for instance, puts -i * (r1 + i*i1) = i1 - i*r1 at the lower index, which is the
// (i1, -r1) of its row.
TEST(QuantumStateVectorGates, PauliAndPhaseGatesAreExact) {
    const ExactCase cases[] = {
        {1,
         [](double r0, double i0, double r1, double i1, double o[4]) { o[0] = r1, o[1] = i1, o[2] = r0, o[3] = i0; }},
        {2,
         [](double r0, double i0, double r1, double i1, double o[4]) { o[0] = i1, o[1] = -r1, o[2] = -i0, o[3] = r0; }},
        {3,
         [](double r0, double i0, double r1, double i1, double o[4]) { o[0] = r0, o[1] = i0, o[2] = -r1, o[3] = -i1; }},
        {4,
         [](double r0, double i0, double r1, double i1, double o[4]) { o[0] = r0, o[1] = i0, o[2] = -i1, o[3] = r1; }},
        {5,
         [](double r0, double i0, double r1, double i1, double o[4]) { o[0] = r0, o[1] = i0, o[2] = i1, o[3] = -r1; }},
    };
    sv_init(6);
    for (const auto& c : cases) {
        for (int q = 0; q < 6; ++q) {
            // q stays below 10, so each gate and qubit pair gets its own seed: gate 2 on qubit 5
            // uses 25.
            randomise(uint32_t(c.gate * 10 + q));
            const Snapshot before = Snapshot::take();
            for (int pass = 0; pass < 2; ++pass) {
                // Named gate and the same gate as a matrix give the same bits.
                before.restore();
                if (pass == 0) {
                    sv_apply_gate(c.gate, q);
                } else {
                    sv_apply_mat(q, SV_G[c.gate]);
                }
                for (int32_t i = 0; i < sv_dim; ++i) {
                    // Visits each pair once, through the index whose bit q is clear. For q = 1 the
                    // indices 0, 1, 4, 5 are paired with 2, 3, 6, 7.
                    if (i & (1 << q)) continue;
                    const int32_t j = i | (1 << q);
                    double o[4];
                    c.expect(before.re[i], before.im[i], before.re[j], before.im[j], o);
                    ASSERT_EQ(sv_re[i], o[0]) << "gate " << c.gate << " q " << q << " pass " << pass;
                    ASSERT_EQ(sv_im[i], o[1]);
                    ASSERT_EQ(sv_re[j], o[2]);
                    ASSERT_EQ(sv_im[j], o[3]);
                }
            }
        }
    }
}

TEST(QuantumStateVectorGates, NamedGatesMatchTheDenseReference) {
    sv_init(5);
    qref::State ref(5);
    std::mt19937 rng(7);
    for (int step = 0; step < 200; ++step) {
        const int g = int(rng() % 8), q = int(rng() % 5);
        sv_apply_gate(g, q);
        ref.apply1(q, qref::gate(g));
    }
    for (int32_t i = 0; i < sv_dim; ++i) {
        // The two sides round differently over 200 gates, so they are held to 1e-12 rather than to
        // equality.
        EXPECT_NEAR(sv_re[i], ref.amp[i].real(), 1e-12) << i;
        EXPECT_NEAR(sv_im[i], ref.amp[i].imag(), 1e-12) << i;
    }
}

TEST(QuantumStateVectorGates, HadamardTwiceRestoresTheState) {
    sv_init(7);
    randomise(3);
    const Snapshot before = Snapshot::take();
    for (int q = 0; q < 7; ++q) {
        for (bool named : {true, false}) {
            before.restore();
            for (int k = 0; k < 2; ++k) {
                if (named) {
                    sv_apply_gate(0, q);
                } else {
                    sv_apply_mat(q, SV_G[0]);
                }
            }
            for (int32_t i = 0; i < sv_dim; ++i) {
                // Gate 0 is its own inverse, but its factor sqrt(1/2) has no exact double, so the
                // amplitudes return only to within rounding. 1e-15 is about 4.5 times the double
                // epsilon.
                ASSERT_NEAR(sv_re[i], before.re[i], 1e-15) << "q " << q;
                ASSERT_NEAR(sv_im[i], before.im[i], 1e-15) << "q " << q;
            }
        }
    }
}

TEST(QuantumStateVectorFusion, ProductInPlaceOnTheSecondInput) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int g = 0; g < 8; ++g) {
        double p[8];
        for (double& v : p) v = u(rng);
        // Taken before the call, because sv_mat_mul writes its result over p. A matrix is eight
        // doubles, row by row, with the real part before the imaginary part of each entry.
        qref::Mat2 old{qref::cd(p[0], p[1]), qref::cd(p[2], p[3]), qref::cd(p[4], p[5]), qref::cd(p[6], p[7])};
        const qref::Mat2 gm = qref::gate(g);
        sv_mat_mul(p, SV_G[g], p);
        // Rows of the gate times columns of the old matrix: the first input is the left factor,
        // which is the order gate fusion relies on.
        const qref::cd want[4] = {gm[0] * old[0] + gm[1] * old[2], gm[0] * old[1] + gm[1] * old[3],
                                  gm[2] * old[0] + gm[3] * old[2], gm[2] * old[1] + gm[3] * old[3]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(p[2 * k], want[k].real(), 1e-15) << "gate " << g;
            EXPECT_NEAR(p[2 * k + 1], want[k].imag(), 1e-15) << "gate " << g;
        }
    }
    // Output aliasing the first input as well.
    double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double b[8] = {0, 1, 1, 0, 2, 0, 0, -1};
    double want[8];
    // The product into a separate array is the yardstick. Its second entry is (1+2i)*1 +
    // (3+4i)*(-i) = 5-i; a routine that stored the first result, 4+9i, into a too early would get
    // 8+6i there. Small integers keep the sums exact, hence EXPECT_EQ.
    sv_mat_mul(want, a, b);
    sv_mat_mul(a, a, b);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], want[k]);
}

TEST(QuantumStateVectorFusion, FusedBatchMatchesTheGatesOneByOne) {
    sv_init(4);
    randomise(5);
    const Snapshot start = Snapshot::take();
    const int batch[] = {0, 6, 4, 0, 7, 2};
    for (int g : batch) sv_apply_gate(g, 2);
    const Snapshot stepwise = Snapshot::take();
    start.restore();
    double p[8];
    std::memcpy(p, SV_G[batch[0]], sizeof p);
    // Each later gate multiplies from the left, since the gate applied last stands leftmost in the
    // product. Swapping the two inputs would run the batch in reverse order, and these gates do
    // not commute. Fusing works here because the whole batch acts on qubit 2.
    for (std::size_t k = 1; k < std::size(batch); ++k) sv_mat_mul(p, SV_G[batch[k]], p);
    sv_apply_mat(2, p);
    for (int32_t i = 0; i < sv_dim; ++i) {
        EXPECT_NEAR(sv_re[i], stepwise.re[i], 1e-14);
        EXPECT_NEAR(sv_im[i], stepwise.im[i], 1e-14);
    }
}

// Runs the order over the whole state with the plain one-loop reference.
void single_loop(int32_t op, int32_t q, const double* m) {
    // The range is the whole state and the third field is the pair distance, 1 << q. The matrix
    // starts zeroed and stays so when m is null; otherwise m must point to eight doubles.
    SvWorkerArgs all{0, sv_dim, int32_t{1} << q, op, {}};
    if (m != nullptr) std::memcpy(all.m, m, sizeof all.m);
    sv_detail::reference_worker(all);
}

// sv_worker on ragged ranges (odd starts and ends, ends inside a block, empty
// ranges), every op, every qubit, twice over, against the reference on
// the same range: a pair whose lower index lies outside the range must not be
// touched, and every pair inside must be computed once.
TEST(QuantumStateVectorKernel, RaggedRangesMatchTheReferenceBitForBit) {
    constexpr int kQubits = 12;  // 2,048 pairs a block on the top qubit
    sv_init(kQubits);
    // Eight different non-zero values, so a kernel that swaps, drops or repeats an entry changes
    // the result. The matrix need not be unitary for that.
    const double m[8] = {0.6, 0.1, -0.3, 0.7, 0.2, -0.5, 0.8, 0.05};
    struct Range {
        int32_t start, end;
    };
    // What counts is the lower index of a pair. With {5, 6} on qubit 0, index 5 is the upper half
    // of pair (4, 5) and nothing changes; on qubit 1 it is the lower half of (5, 7), so 7 is
    // written although it lies outside the range. {2048, 2048} and {100, 50} are empty.
    const Range ranges[] = {
        {0, 1 << kQubits}, {1, 1 << kQubits}, {3, 9},       {5, 6},    {7, 4001},           {13, 2051},
        {1024, 1025},      {2047, 2049},      {2048, 2048}, {1, 3000}, {519, 1 << kQubits}, {100, 50},
    };
    std::mt19937 rng(41);
    Snapshot before, fast;
    for (int round = 0; round < 2; ++round) {
        for (int q = 0; q < kQubits; ++q) {
            // -1 selects the matrix in args.m, 0 to 7 are the named gates, and 8 is no gate at
            // all, so there both kernels must leave the state alone.
            for (int op = -1; op <= 8; ++op) {
                // One range is drawn per case rather than trying them all: 2 rounds of 12 qubits
                // and 10 ops make 240 draws, repeatable because the seed is fixed.
                const Range& r = ranges[rng() % std::size(ranges)];
                randomise(rng());
                before.capture();
                SvWorkerArgs args{r.start, r.end, int32_t{1} << q, op, {}};
                std::memcpy(args.m, m, sizeof m);
                sv_worker(&args);
                fast.capture();
                before.restore();
                sv_detail::reference_worker(args);
                ASSERT_TRUE(fast.same_as_state())
                    << "q " << q << " op " << op << " [" << r.start << ", " << r.end << ") round " << round;
            }
        }
    }
}

// The low qubits at every start and end near a block of eight: the ends of a
// range are where the in-register path hands over to the pair-by-pair one.
TEST(QuantumStateVectorKernel, EveryStartAndEndOnTheLowQubits) {
    sv_init(6);
    randomise(43);
    const Snapshot start = Snapshot::take();
    const double m[8] = {0.3, -0.2, 0.9, 0.1, -0.4, 0.6, 0.25, -0.7};
    Snapshot fast;
    // Ranges stay below index 44 of 64. hi steps by 3, which has no factor in common with 8, and
    // takes at least nine values for each lo, so each start meets ends at all eight positions
    // within a block, beginning with the empty range hi == lo.
    for (int q = 0; q < 4; ++q)
        for (int op : {-1, 0, 2, 6})
            for (int32_t lo = 0; lo < 20; ++lo)
                for (int32_t hi = lo; hi < 44; hi += 3) {
                    start.restore();
                    SvWorkerArgs args{lo, hi, int32_t{1} << q, op, {}};
                    std::memcpy(args.m, m, sizeof args.m);
                    sv_worker(&args);
                    fast.capture();
                    start.restore();
                    sv_detail::reference_worker(args);
                    ASSERT_TRUE(fast.same_as_state()) << "q " << q << " op " << op << " [" << lo << ", " << hi << ")";
                }
}

TEST(QuantumStateVectorThreads, SplitMatchesOneLoopBitForBit) {
    ASSERT_EQ(sv_init(20), 1 << 20);
    randomise(17);
    const double m[8] = {0.6, 0.1, -0.3, 0.7, 0.2, -0.5, 0.8, 0.05};
    Snapshot before, split;
    for (int q = 0; q < 20; ++q) {
        // Every qubit with a general matrix; the named gates on the lowest and
        // the two highest qubits, whose pairs straddle the workers' ranges.
        std::vector<int> ops = {-1};
        if (q == 0 || q == 18 || q == 19) ops = {-1, 0, 2, 6};
        for (int op : ops) {
            before.capture();
            // The counter shows that the call really was split. Without this check the comparison
            // below would also pass if the work had run in one loop.
            const uint64_t splits = sv_split_count;
            if (op == -1) {
                sv_apply_mat(q, m);
            } else {
                sv_apply_gate(op, q);
            }
            EXPECT_EQ(sv_split_count - splits, 1u) << "q " << q;
            split.capture();
            before.restore();
            single_loop(op, q, m);
            EXPECT_TRUE(split.same_as_state()) << "q " << q << " op " << op;
        }
    }
}

// A random circuit of matrices and named gates on every kind of qubit, run
// threaded on the state and by the one-loop reference on a copy of it.
TEST(QuantumStateVectorCircuit, ThreadedMatchesOneLoopBitForBit) {
    ASSERT_EQ(sv_init(20), 1 << 20);
    randomise(5);
    std::vector<double> ref_re(sv_re, sv_re + sv_dim), ref_im(sv_im, sv_im + sv_dim);
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int g = 0; g < 24; ++g) {
        // Takes turns between the top three qubits (17 to 19), the lowest three (0 to 2) and any
        // of the twenty; 24 gates give eight of each kind.
        const int q = g % 3 == 0 ? 19 - int(rng() % 3) : g % 3 == 1 ? int(rng() % 3) : int(rng() % 20);
        const int op = int(rng() % 9) - 1;
        double m[8];
        for (double& e : m) e = u(rng);
        if (op == -1) {
            sv_apply_mat(q, m);
        } else {
            sv_apply_gate(op, q);
        }
        // The reference kernel works on whatever the globals point to, so they are aimed at the
        // copy for one call. They must be set back before the next gate, and before the vectors
        // that own the copy are destroyed.
        double *const re = sv_re, *const im = sv_im;
        sv_re = ref_re.data();  // the reference loop works on the copy
        sv_im = ref_im.data();
        single_loop(op, q, m);
        sv_re = re;
        sv_im = im;
    }
    EXPECT_EQ(std::memcmp(sv_re, ref_re.data(), ref_re.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(sv_im, ref_im.data(), ref_im.size() * sizeof(double)), 0);
}

// Checks the size just under the threshold: 19 qubits must leave the counter alone, while the
// 20-qubit tests see it rise by one per gate.
TEST(QuantumStateVectorThreads, BelowTwentyQubitsNeverSplits) {
    sv_init(19);
    const uint64_t splits = sv_split_count;
    for (int q = 0; q < 19; ++q) sv_apply_mat(q, SV_G[0]);
    EXPECT_EQ(sv_split_count, splits);
}

// Stands in for the thread starter and reports failure for quarters 1 and 3, leaving t without a
// thread. At 20 qubits a quarter is 262,144 amplitudes, so starts 0 and 524,288 get a thread while
// 262,144 and 786,432 do not.
bool fail_odd_workers(std::thread& t, SvWorkerArgs* args) {
    if ((args->start / (sv_dim / 4)) % 2 == 1) return false;
    t = std::thread(sv_worker, static_cast<void*>(args));
    return true;
}

// The caller runs quarter 1 and, with worker 0, claims every slice left
// before worker 2 exists; worker 2 must then find its quarter taken and leave
// it alone (a second sweep would apply the gate twice).
TEST(QuantumStateVectorThreads, WorkerThatCannotStartRunsOnTheCaller) {
    sv_init(20);
    randomise(23);
    const Snapshot before = Snapshot::take();
    // The hook is global and has to be restored, or later tests would lose half their workers. The
    // check in between is an EXPECT, which does not leave the test before that happens.
    auto* saved = sv_detail::start_worker;
    sv_detail::start_worker = fail_odd_workers;
    const uint64_t splits = sv_split_count;
    sv_apply_mat(3, SV_G[0]);
    EXPECT_EQ(sv_split_count, splits + 1);
    sv_detail::start_worker = saved;
    const Snapshot split = Snapshot::take();
    before.restore();
    single_loop(-1, 3, SV_G[0]);
    EXPECT_TRUE(split.same_as_state());
}

TEST(QuantumStateVectorNoOps, BadArgumentsChangeNothing) {
    sv_init(5);
    randomise(29);
    const Snapshot before = Snapshot::take();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Qubit 5 is the first one past a five-qubit state, as 1 << 5 equals sv_dim, and 31 would
    // reach the sign bit of a 32-bit mask. Gates 8 and -1 lie just outside 0 to 7.
    sv_apply_mat(5, SV_G[0]);
    sv_apply_mat(31, SV_G[1]);
    sv_apply_gate(0, 5);
    sv_apply_gate(8, 0);
    sv_apply_gate(-1, 0);
    // These calls go straight to the reference kernel with a valid qubit, so it is the op alone
    // that must make it do nothing.
    for (int op : {8, -2, 100}) single_loop(op, 1, SV_G[0]);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(before.same_as_state());
}

TEST(QuantumStateVectorNoOps, NoStateMeansNoWork) {
    sv_init(2);
    const int32_t saved_dim = sv_dim;
    sv_dim = 0;  // as after a failed allocation
    sv_apply_mat(0, SV_G[0]);
    sv_apply_gate(1, 0);
    // Put back before the checks so that later code sees the real size again. Had either gate run,
    // amplitude 0 would no longer be 1: gate 1 swaps the pair and gate 0 mixes it.
    sv_dim = saved_dim;
    EXPECT_EQ(sv_re[0], 1.0);
    EXPECT_EQ(sv_re[1], 0.0);
}

}  // namespace
