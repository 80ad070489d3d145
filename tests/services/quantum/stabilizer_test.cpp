#include "services/quantum/stabilizer.h"
#include "services/quantum/statevector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Tableau {
    std::vector<uint64_t> x, z;
    std::vector<uint8_t> r;
    bool operator==(const Tableau&) const = default;
};

Tableau take_qn5() {
    const std::size_t words = std::size_t(qn5_rows) * qn5_wpr;
    return {std::vector<uint64_t>(qn5_x, qn5_x + words), std::vector<uint64_t>(qn5_z, qn5_z + words),
            std::vector<uint8_t>(qn5_r, qn5_r + qn5_rows)};
}

void restore_qn5(const Tableau& t) {
    std::memcpy(qn5_x, t.x.data(), t.x.size() * sizeof(uint64_t));
    std::memcpy(qn5_z, t.z.data(), t.z.size() * sizeof(uint64_t));
    std::memcpy(qn5_r, t.r.data(), t.r.size());
}

Tableau take_qn6() {
    const std::size_t words = std::size_t(qn6_n) * qn6_wr;
    std::vector<uint8_t> signs;
    for (std::size_t w = 0; w < std::size_t(qn6_wr); ++w)
        for (int b = 0; b < 64; ++b) signs.push_back(uint8_t((qn6_r[w] >> b) & 1));
    return {std::vector<uint64_t>(qn6_x, qn6_x + words), std::vector<uint64_t>(qn6_z, qn6_z + words), signs};
}

bool x_bit(int g, int q) { return (qn5_x[std::size_t(g) * qn5_wpr + q / 64] >> (q % 64)) & 1; }
bool z_bit(int g, int q) { return (qn5_z[std::size_t(g) * qn5_wpr + q / 64] >> (q % 64)) & 1; }

// A random H/S/CNOT/X/Z/Y gate on n qubits.
struct Gate {
    int code, q, q2;
};
std::vector<Gate> random_gates(std::mt19937& rng, int n, int count) {
    std::vector<Gate> gates;
    while (int(gates.size()) < count) {
        const int code = int(rng() % 6), q = int(rng() % n), q2 = int(rng() % n);
        if (code == 2 && q2 == q) continue;
        gates.push_back({code, q, q2});
    }
    return gates;
}

TEST(QuantumTableauInit, AllZerosStateAndClamping) {
    struct Case {
        int requested, n;
    };
    for (const Case c : {Case{5, 5}, Case{0, 1}, Case{-3, 1}, Case{64, 64}, Case{65, 65}}) {
        ASSERT_EQ(qn5_init(c.requested), 0);
        ASSERT_EQ(qn6_init(c.requested), 0);
        EXPECT_EQ(qn5_n, c.n);
        EXPECT_EQ(qn5_rows, 2 * c.n + 1);
        EXPECT_EQ(qn5_wpr, (c.n + 63) / 64);
        EXPECT_EQ(qn6_wr, 2 * c.n / 64 + 1);
        for (int g = 0; g <= 2 * c.n; ++g)
            for (int q = 0; q < c.n; ++q) {
                ASSERT_EQ(x_bit(g, q), g == q) << g << ' ' << q;
                ASSERT_EQ(z_bit(g, q), g == c.n + q) << g << ' ' << q;
            }
        const Tableau direct = take_qn5();
        ASSERT_EQ(qn6_copy_to_qn5(), 0);
        EXPECT_TRUE(take_qn5() == direct) << c.requested;
    }
    // One row word up to 64 qubits; qubit 64 is bit 0 of the second word.
    qn5_init(65);
    EXPECT_EQ(qn5_x[std::size_t(64) * 2 + 1], 1u);
    EXPECT_EQ(qn5_x[std::size_t(64) * 2 + 0], 0u);
    EXPECT_EQ(qn5_z[std::size_t(65 + 64) * 2 + 1], 1u);
    // Re-initialising at the largest size clamps and keeps every row in bounds.
    ASSERT_EQ(qn5_init(1 << 20), 0);
    EXPECT_EQ(qn5_n, QN_MAX_QUBITS);
    EXPECT_EQ(qn5_wpr, 256);
    qn5_gate(2, 0, QN_MAX_QUBITS - 1);
    EXPECT_TRUE(x_bit(0, QN_MAX_QUBITS - 1));
    qn5_init(4);
}

// Runs the same random circuit before each check, on a fresh 7-qubit tableau.
void random_state(uint32_t seed) {
    qn5_init(7);
    std::mt19937 rng(seed);
    for (const Gate& g : random_gates(rng, 7, 60)) qn5_gate(g.code, g.q, g.q2);
}

TEST(QuantumTableauGates, IdentitiesOnRandomStates) {
    struct Case {
        const char* name;
        std::vector<int> lhs, rhs;  // gate codes on one qubit
    };
    const Case cases[] = {
        {"S S = Z", {1, 1}, {4}},      {"H H = I", {0, 0}, {}},           {"X Z = Y (up to phase)", {3, 4}, {5}},
        {"H Z H = X", {0, 4, 0}, {3}}, {"S S S S = I", {1, 1, 1, 1}, {}},
    };
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 5; ++seed)
            for (int q = 0; q < 7; ++q) {
                random_state(seed);
                for (int g : c.lhs) qn5_gate(g, q, 0);
                const Tableau lhs = take_qn5();
                random_state(seed);
                for (int g : c.rhs) qn5_gate(g, q, 0);
                ASSERT_TRUE(take_qn5() == lhs) << c.name << " seed " << seed << " q " << q;
            }
}

TEST(QuantumTableauGates, HadamardThenZOnZeros) {
    for (int n : {1, 3, 70}) {
        qn5_init(n);
        qn5_gate(0, 0, 0);
        for (int q = 0; q < n; ++q) {
            EXPECT_EQ(x_bit(n, q), q == 0);
            EXPECT_FALSE(z_bit(n, q));
        }
        EXPECT_EQ(qn5_r[n], 0);
        qn5_gate(4, 0, 0);
        EXPECT_EQ(qn5_r[n], 1);
        // The destabilizer of qubit 0 became Z0, which Z leaves alone.
        EXPECT_EQ(qn5_r[0], 0);
        EXPECT_TRUE(z_bit(0, 0));
    }
}

TEST(QuantumTableauGates, InvalidArgumentsChangeNothing) {
    struct Case {
        int code, q, q2;
    };
    const int n = 9;
    const Case cases[] = {{2, 3, 3},  {2, 3, -1},  {2, 3, n},  {2, -1, 3}, {2, n, 3}, {6, 0, 1},
                          {-1, 0, 1}, {100, 0, 1}, {0, -1, 0}, {0, n, 0},  {1, n, 0}, {5, -5, 0}};
    qn6_init(n);
    std::mt19937 rng(5);
    for (const Gate& g : random_gates(rng, n, 80)) qn6_gate(g.code, g.q, g.q2);
    for (const Case& c : cases) {
        qn5_init(n);
        for (const Gate& g : random_gates(rng, n, 40)) qn5_gate(g.code, g.q, g.q2);
        const Tableau before5 = take_qn5();
        const Tableau before6 = take_qn6();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        qn5_gate(c.code, c.q, c.q2);
        qn6_gate(c.code, c.q, c.q2);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(take_qn5() == before5) << c.code << ' ' << c.q << ' ' << c.q2;
        EXPECT_TRUE(take_qn6() == before6) << c.code << ' ' << c.q << ' ' << c.q2;
    }
}

// Checks that no bit above qubit n - 1 is set in any row of the row-major
// tableau, and none above generator 2n in the bit-sliced one.
void expect_clean_padding() {
    if (qn5_n % 64 != 0) {
        const uint64_t pad = ~uint64_t{0} << (qn5_n % 64);
        for (int g = 0; g < qn5_rows; ++g) {
            const std::size_t w = std::size_t(g) * qn5_wpr + qn5_wpr - 1;
            ASSERT_EQ(qn5_x[w] & pad, 0u) << "row " << g;
            ASSERT_EQ(qn5_z[w] & pad, 0u) << "row " << g;
        }
    }
    const int gens = 2 * qn6_n + 1;
    const uint64_t pad = gens % 64 ? ~uint64_t{0} << (gens % 64) : 0;
    const int last = gens / 64;
    for (int w = last; w < qn6_wr; ++w) {
        const uint64_t mask = w == last ? pad : ~uint64_t{0};
        ASSERT_EQ(qn6_r[w] & mask, 0u);
        for (int q = 0; q < qn6_n; ++q) {
            ASSERT_EQ(qn6_x[std::size_t(q) * qn6_wr + w] & mask, 0u) << "qubit " << q;
            ASSERT_EQ(qn6_z[std::size_t(q) * qn6_wr + w] & mask, 0u) << "qubit " << q;
        }
    }
}

TEST(QuantumTableauLayouts, BitSlicedBatchCopiedBackEqualsRowMajor) {
    for (int n : {1, 64, 65, 127, 1000}) {
        std::mt19937 rng{uint32_t(n)};
        const std::vector<Gate> gates = random_gates(rng, n, 500);
        ASSERT_EQ(qn5_init(n), 0);
        ASSERT_EQ(qn6_init(n), 0);
        for (const Gate& g : gates) {
            qn5_gate(g.code, g.q, g.q2);
            qn6_gate(g.code, g.q, g.q2);
        }
        expect_clean_padding();
        const Tableau direct = take_qn5();
        // Copy into a row-major tableau of another size: it is resized to n.
        qn5_init(n == 1 ? 3 : 1);
        ASSERT_EQ(qn6_copy_to_qn5(), 0);
        EXPECT_EQ(qn5_n, n);
        EXPECT_EQ(qn5_rows, 2 * n + 1);
        EXPECT_EQ(qn5_wpr, (n + 63) / 64);
        expect_clean_padding();
        EXPECT_TRUE(take_qn5() == direct) << "n " << n;
    }
}

// The blocked transpose against a copy bit by bit, on random contents whose
// sizes end inside a 64-bit word, a 64 x 64 block and a strip of blocks.
TEST(QuantumTableauLayouts, TransposeMatchesBitByBitCopy) {
    for (int n : {1, 63, 64, 65, 700, 1100}) {
        std::mt19937_64 rng{uint64_t(n)};
        ASSERT_EQ(qn6_init(n), 0);
        const int32_t rows = 2 * n + 1;
        for (int32_t q = 0; q < n; ++q)
            for (int32_t w = 0; w < qn6_wr; ++w) {
                // Generator bits above 2n stay 0, as the layout requires.
                const int32_t left = rows - 64 * w;
                const uint64_t mask = left >= 64 ? ~uint64_t{0} : left <= 0 ? 0 : (uint64_t{1} << left) - 1;
                qn6_x[std::size_t(q) * qn6_wr + w] = rng() & mask;
                qn6_z[std::size_t(q) * qn6_wr + w] = rng() & mask;
            }
        for (int32_t w = 0; w < qn6_wr; ++w)
            qn6_r[w] = rng() & (64 * w + 64 <= rows ? ~uint64_t{0} : (uint64_t{1} << (rows - 64 * w)) - 1);
        ASSERT_EQ(qn6_copy_to_qn5(), 0);
        for (int32_t g = 0; g < rows; ++g) {
            for (int32_t q = 0; q < qn5_wpr * 64; ++q) {
                const uint64_t want_x = q < n ? (qn6_x[std::size_t(q) * qn6_wr + (g >> 6)] >> (g & 63)) & 1 : 0;
                const uint64_t want_z = q < n ? (qn6_z[std::size_t(q) * qn6_wr + (g >> 6)] >> (g & 63)) & 1 : 0;
                ASSERT_EQ((qn5_x[std::size_t(g) * qn5_wpr + (q >> 6)] >> (q & 63)) & 1, want_x)
                    << "n " << n << " g " << g << " q " << q;
                ASSERT_EQ((qn5_z[std::size_t(g) * qn5_wpr + (q >> 6)] >> (q & 63)) & 1, want_z)
                    << "n " << n << " g " << g << " q " << q;
            }
            ASSERT_EQ(qn5_r[g], (qn6_r[g >> 6] >> (g & 63)) & 1) << "n " << n << " g " << g;
        }
    }
}

// The vector transpose against the portable one and both against the
// definition bit by bit, in the shapes the tableau conversions take (sizes
// ending inside a word, a 64 x 64 block and a 512 x 256 tile) and in
// neither direction padded alike: destination words past the source rows
// come out 0, destination rows stop at dst_rows.
TEST(QuantumTableauLayouts, TransposeBitsMatchesDefinition) {
    struct Shape {
        int32_t src_rows, src_words, dst_rows, dst_words;
    };
    const Shape shapes[] = {
        {1, 1, 3, 1},                            // one qubit to three generator rows
        {3, 1, 1, 1},                            // and back
        {700, 22, 1401, 11},                     // qubits to generators, n = 700
        {1401, 11, 700, 22},                     // generators to qubits
        {1100, 35, 2200, 18},                    // the scratch row left out
        {2201, 18, 1100, 35}, {512, 4, 256, 8},  // exactly one tile
        {513, 5, 257, 9},                        // one tile and a row more each way
        {64, 9, 520, 1},      {512, 8, 512, 8},  // exactly one 512 x 512 tile
        {1025, 17, 1033, 17},                    // two tiles and a row and a word more each way
        {4100, 3, 190, 65},                      // narrow source, many destination words
    };
    for (const Shape& sh : shapes) {
        std::mt19937_64 rng{uint64_t(sh.src_rows) * 131 + uint64_t(sh.src_words)};
        std::vector<uint64_t> src(std::size_t(sh.src_rows) * sh.src_words);
        for (uint64_t& w : src) w = rng();
        const std::size_t out_words = std::size_t(sh.dst_rows) * sh.dst_words;
        std::vector<uint64_t> fast(out_words, 0x5a5a5a5a5a5a5a5aull), portable(out_words, 0xa5a5a5a5a5a5a5a5ull);
        qn_transpose_bits(src.data(), sh.src_rows, sh.src_words, fast.data(), sh.dst_rows, sh.dst_words);
        qn_transpose_bits_portable(src.data(), sh.src_rows, sh.src_words, portable.data(), sh.dst_rows, sh.dst_words);
        for (int32_t c = 0; c < sh.dst_rows; ++c)
            for (int32_t r = 0; r < sh.dst_words * 64; ++r) {
                const uint64_t want =
                    r < sh.src_rows ? (src[std::size_t(r) * sh.src_words + std::size_t(c >> 6)] >> (c & 63)) & 1 : 0;
                const std::size_t w = std::size_t(c) * sh.dst_words + std::size_t(r >> 6);
                ASSERT_EQ((fast[w] >> (r & 63)) & 1, want)
                    << sh.src_rows << 'x' << sh.src_words << " c " << c << " r " << r;
                ASSERT_EQ((portable[w] >> (r & 63)) & 1, want)
                    << sh.src_rows << 'x' << sh.src_words << " c " << c << " r " << r;
            }
        // Every vector form this processor has gives the portable form's words,
        // not only the one picked.
        for (int32_t form = 1; form <= 2; ++form) {
            std::vector<uint64_t> out(out_words, 0x3c3c3c3c3c3c3c3cull);
            if (!qn_transpose_bits_form(form, src.data(), sh.src_rows, sh.src_words, out.data(), sh.dst_rows,
                                        sh.dst_words))
                continue;
            EXPECT_TRUE(out == portable) << "form " << form << ' ' << sh.src_rows << 'x' << sh.src_words;
        }
    }
}

// Long gate batches on the row-major tableau run on its bit-sliced twin: the
// rows after catching up must be what the gates give one by one, the scratch
// row untouched, also when single gates, row products and a second batch (on
// a twin that stayed current) come in between.
TEST(QuantumTableauBatches, TwinGivesTheRowMajorResult) {
    for (int n : {1, 65, 300}) {
        std::mt19937 rng{uint32_t(n) + 5};
        ASSERT_EQ(qn5_init(n), 0);
        for (const Gate& g : random_gates(rng, n, 20)) qn5_gate(g.code, g.q, g.q2);
        // Something in the scratch row that no gate may change.
        qn5_x[std::size_t(2 * n) * qn5_wpr] = 1, qn5_r[2 * n] = 1;
        const Tableau start = take_qn5();
        const std::vector<Gate> first = random_gates(rng, n, 400), second = random_gates(rng, n, 3);
        const int32_t h = int32_t(rng() % uint32_t(2 * n)), i = n + int32_t(rng() % uint32_t(n));

        // Reference: everything gate by gate on the rows.
        for (const Gate& g : first) qn5_gate(g.code, g.q, g.q2);
        const Tableau after_first = take_qn5();
        for (const Gate& g : second) qn5_gate(g.code, g.q, g.q2);
        const Tableau after_second = take_qn5();
        qn5_rowsum(h, i);
        qn5_gate(0, 0, 0);
        for (const Gate& g : first) qn5_gate(g.code, g.q, g.q2);
        const Tableau after_all = take_qn5();

        qn5_will_write();
        restore_qn5(start);
        ASSERT_TRUE(qn5_batch_begin(int64_t(first.size()))) << n;
        for (const Gate& g : first) qn5_gate_batched(g.code, g.q, g.q2);
        qn5_sync();
        EXPECT_TRUE(take_qn5() == after_first) << "n " << n;
        // Only read since: the twin is still current, so even a short batch stays on it.
        ASSERT_TRUE(qn5_batch_begin(int64_t(second.size()))) << n;
        for (const Gate& g : second) qn5_gate_batched(g.code, g.q, g.q2);
        qn5_sync();
        EXPECT_TRUE(take_qn5() == after_second) << "n " << n;
        qn5_gate_batched(1, 0, 0);  // stale again, and undone by S three more times
        for (int k = 0; k < 3; ++k) qn5_gate_batched(1, 0, 0);
        qn5_rowsum(h, i);  // catches the rows up before writing them
        qn5_gate(0, 0, 0);
        EXPECT_FALSE(qn5_batch_begin(1));  // the rows were written: a short batch stays on them
        ASSERT_TRUE(qn5_batch_begin(int64_t(first.size())));
        for (const Gate& g : first) qn5_gate_batched(g.code, g.q, g.q2);
        qn5_sync();
        EXPECT_TRUE(take_qn5() == after_all) << "n " << n;
    }
}

// A program that applies its gates one at a time: once the run of single
// gates is as long as a batch that would take the twin, the gates go to the
// twin; reads in between catch the rows up without dropping it. The rows
// must be those of the gates applied one by one on them.
TEST(QuantumTableauBatches, LongRunOfSingleGatesMovesToTheTwin) {
    for (int n : {2, 65, 300, 1000}) {
        std::mt19937 rng{uint32_t(n) + 11};
        const std::vector<Gate> gates = random_gates(rng, n, 3 * (n / 32 + 16) + 7);
        ASSERT_EQ(qn5_init(n), 0);
        std::vector<Tableau> reference;
        for (std::size_t k = 0; k < gates.size(); ++k) {
            qn5_gate(gates[k].code, gates[k].q, gates[k].q2);
            if (k % 37 == 0) reference.push_back(take_qn5());
        }
        reference.push_back(take_qn5());

        ASSERT_EQ(qn5_init(n), 0);
        EXPECT_FALSE(qn5_batch_begin(1)) << "n " << n;  // a fresh tableau has no twin
        std::size_t seen = 0;
        for (std::size_t k = 0; k < gates.size(); ++k) {
            qn5_gate_batched(gates[k].code, gates[k].q, gates[k].q2);
            if (k % 37 == 0) {
                qn5_sync();  // as the bit and phase reads do
                EXPECT_TRUE(take_qn5() == reference[seen]) << "n " << n << " after gate " << k;
                ++seen;
            }
        }
        qn5_sync();
        EXPECT_TRUE(take_qn5() == reference.back()) << "n " << n;
        // The twin is current: even a one-gate batch is taken on it.
        EXPECT_TRUE(qn5_batch_begin(1)) << "n " << n;
    }
}

// Measurements right after a batch run on its twin while the outcome is
// random: outcomes, draws used and the tableau afterwards (scratch row
// included) must be the rows' own, for the same random stream. Rounds of a
// batch then a few measurements, some repeated (deterministic the second
// time, both modes) and some only looked at, on sizes ending inside a word
// and a twin word; enough rounds that the twin hands over to the rows too.
// Scrambled: the tableau starts as random bits (as an imported text may), no
// stabilizer state, where row products can have odd phase counts.
TEST(QuantumTableauMeasure, TwinMeasuresLikeTheRows) {
    struct Case {
        int n, rounds;
        bool scrambled;
    };
    const Case cases[] = {{1, 4, false},   {5, 6, false}, {64, 5, false}, {97, 8, false},
                          {300, 6, false}, {7, 6, true},  {130, 5, true}};
    auto start = [](const Case& c) {
        ASSERT_EQ(qn5_init(c.n), 0);
        if (!c.scrambled) return;
        std::mt19937_64 bits{uint64_t(c.n)};
        const uint64_t last = c.n % 64 ? (uint64_t{1} << (c.n % 64)) - 1 : ~uint64_t{0};
        for (int g = 0; g < qn5_rows; ++g) {
            for (int w = 0; w < qn5_wpr; ++w) {
                const uint64_t keep = w == qn5_wpr - 1 ? last : ~uint64_t{0};
                qn5_x[std::size_t(g) * qn5_wpr + w] = bits() & keep;
                qn5_z[std::size_t(g) * qn5_wpr + w] = bits() & keep;
            }
            qn5_r[g] = uint8_t(bits() & 1);
        }
        // No stabilizer has X on an even qubit: those outcomes are deterministic.
        for (int g = c.n; g < 2 * c.n; ++g)
            for (int q = 0; q < c.n; q += 2) qn5_x[std::size_t(g) * qn5_wpr + q / 64] &= ~(uint64_t{1} << (q % 64));
    };
    for (const Case& c : cases) {
        std::mt19937 rng{uint32_t(c.n) * 7 + 1};
        struct Round {
            std::vector<Gate> gates;
            std::vector<std::pair<int, int>> measures;  // qubit, mode
        };
        std::vector<Round> rounds;
        for (int k = 0; k < c.rounds; ++k) {
            Round r{random_gates(rng, c.n, 3 * c.n + 40), {}};
            if (c.scrambled && k == 0) {  // the even qubits first, before any gate
                r.gates.clear();
                for (int q = 0; q < c.n && q < 12; q += 2) r.measures.push_back({q, q % 4 == 0});
            }
            const int count = 1 + int(rng() % 6);
            for (int m = 0; m < count; ++m) {
                const int q = int(rng() % uint32_t(c.n));
                r.measures.push_back({q, int(rng() % 4 == 0)});
                if (rng() % 3 == 0) r.measures.push_back({q, int(rng() % 2)});
            }
            rounds.push_back(r);
        }
        // Reference: gate by gate and on the rows alone.
        std::vector<int32_t> want_out;
        std::vector<Tableau> want_tab;
        start(c);
        sv_rng_s = 12345;
        for (const Round& r : rounds) {
            for (const Gate& g : r.gates) qn5_gate(g.code, g.q, g.q2);
            for (const auto& [q, mode] : r.measures) want_out.push_back(qn5_measure_rows(q, mode));
            want_tab.push_back(take_qn5());
        }
        const uint64_t want_rng = sv_rng_s;

        start(c);
        sv_rng_s = 12345;
        std::size_t at = 0;
        for (std::size_t k = 0; k < rounds.size(); ++k) {
            ASSERT_TRUE(qn5_batch_begin(int64_t(c.n) * 1000));
            for (const Gate& g : rounds[k].gates) qn5_gate_batched(g.code, g.q, g.q2);
            for (const auto& [q, mode] : rounds[k].measures) {
                ASSERT_EQ(qn5_measure(q, mode), want_out[at]) << "n " << c.n << (c.scrambled ? " scrambled" : "")
                                                              << " round " << k << " q " << q << " mode " << mode;
                ++at;
            }
            qn5_sync();
            ASSERT_TRUE(take_qn5() == want_tab[k])
                << "n " << c.n << (c.scrambled ? " scrambled" : "") << " round " << k;
        }
        EXPECT_EQ(sv_rng_s, want_rng) << "n " << c.n;
    }
}

// A twin large enough to be written past the caches has its columns padded
// to whole lines: gates, a random and a deterministic measurement on it must
// still come back as the rows give them.
TEST(QuantumTableauBatches, LargeTwinGivesTheRowMajorResult) {
    const int n = 8200;
    std::mt19937 rng{77};
    const std::vector<Gate> gates = random_gates(rng, n, 300);
    ASSERT_EQ(qn5_init(n), 0);
    sv_rng_s = 4321;
    for (const Gate& g : gates) qn5_gate(g.code, g.q, g.q2);
    const int q = gates.front().q;
    std::vector<int32_t> want = {qn5_measure_rows(q, 0), qn5_measure_rows(q, 1), qn5_measure_rows(n - 1, 0)};
    const Tableau after = take_qn5();

    ASSERT_EQ(qn5_init(n), 0);
    sv_rng_s = 4321;
    ASSERT_TRUE(qn5_batch_begin(int64_t(n)));
    for (const Gate& g : gates) qn5_gate_batched(g.code, g.q, g.q2);
    EXPECT_EQ(qn5_measure(q, 0), want[0]);
    EXPECT_EQ(qn5_measure(q, 1), want[1]);
    EXPECT_EQ(qn5_measure(n - 1, 0), want[2]);
    qn5_sync();
    EXPECT_TRUE(take_qn5() == after);
}

TEST(QuantumTableauBatches, ReinitialisingDropsAPendingBatch) {
    ASSERT_EQ(qn5_init(100), 0);
    const Tableau zeros = take_qn5();
    ASSERT_TRUE(qn5_batch_begin(1000));
    qn5_gate_batched(0, 3, 0);
    ASSERT_EQ(qn5_init(100), 0);
    qn5_sync();
    EXPECT_TRUE(take_qn5() == zeros);
    // And a copy from the bit-sliced tableau replaces a pending batch too.
    ASSERT_EQ(qn6_init(100), 0);
    ASSERT_TRUE(qn5_batch_begin(1000));
    qn5_gate_batched(0, 3, 0);
    ASSERT_EQ(qn6_copy_to_qn5(), 0);
    qn5_sync();
    EXPECT_TRUE(take_qn5() == zeros);
}

struct RowsumCase {
    const char* name;
    uint64_t hx, hz;
    uint8_t hr;
    uint64_t ix, iz;
    uint8_t ir;
    uint64_t want_x, want_z;
    uint8_t want_r;
};

TEST(QuantumTableauRowsum, ProductAndSign) {
    // Qubits 0 and 1 of a 3-qubit tableau; rows 0 (h) and 1 (i) are overwritten.
    const RowsumCase cases[] = {
        {"Z0Z1 * X0X1 = -Y0Y1", 0b11, 0, 0, 0, 0b11, 0, 0b11, 0b11, 1},
        {"Z0Z1 * -X0X1 = Y0Y1", 0b11, 0, 1, 0, 0b11, 0, 0b11, 0b11, 0},
        {"X0 * X0 = I", 0b01, 0, 0, 0b01, 0, 0, 0, 0, 0},
        {"-Z1 * -Z1 = I", 0, 0b10, 1, 0, 0b10, 1, 0, 0, 0},
        {"Y0 * Y0 = I", 0b01, 0b01, 0, 0b01, 0b01, 0, 0, 0, 0},
        {"Z0 * X1 = Z0X1", 0b10, 0, 0, 0, 0b01, 0, 0b10, 0b01, 0},
        {"Y0Z1 * X0X1 = (-iZ0)(iY1) = Z0Y1", 0b11, 0, 0, 0b01, 0b11, 0, 0b10, 0b11, 0},
        {"Y0Z1 * -X0X1 = -Z0Y1", 0b11, 0, 1, 0b01, 0b11, 0, 0b10, 0b11, 1},
        {"X0Z1 * Y0Y1 = (iZ0)(-iX1) = Z0X1", 0b11, 0b11, 0, 0b01, 0b10, 0, 0b10, 0b01, 0},
    };
    for (const RowsumCase& c : cases) {
        qn5_init(3);
        qn5_x[0] = c.hx, qn5_z[0] = c.hz, qn5_r[0] = c.hr;
        qn5_x[1] = c.ix, qn5_z[1] = c.iz, qn5_r[1] = c.ir;
        qn5_rowsum(0, 1);
        EXPECT_EQ(qn5_x[0], c.want_x) << c.name;
        EXPECT_EQ(qn5_z[0], c.want_z) << c.name;
        EXPECT_EQ(qn5_r[0], c.want_r) << c.name;
        EXPECT_EQ(qn5_x[1], c.ix) << c.name;
        EXPECT_EQ(qn5_z[1], c.iz) << c.name;
    }
}

// The product with its sign summed qubit by qubit, as rowsum was first
// written: the reference for the counter form, on rows of random tableaux.
void rowsum_by_popcount(int32_t h, int32_t i) {
    const int32_t wpr = qn5_wpr;
    const uint64_t *x1 = qn5_x + std::size_t(i) * wpr, *z1 = qn5_z + std::size_t(i) * wpr;
    uint64_t *x2 = qn5_x + std::size_t(h) * wpr, *z2 = qn5_z + std::size_t(h) * wpr;
    int64_t s = 2 * (int64_t{qn5_r[h]} + int64_t{qn5_r[i]});
    for (int32_t w = 0; w < wpr; ++w) {
        const uint64_t a = x1[w], b = z1[w], c = x2[w], d = z2[w];
        const uint64_t plus = (a & b & ~c & d) | (a & ~b & c & d) | (~a & b & c & ~d);
        const uint64_t minus = (a & b & c & ~d) | (a & ~b & ~c & d) | (~a & b & c & d);
        s += std::popcount(plus) - std::popcount(minus);
        x2[w] = c ^ a;
        z2[w] = d ^ b;
    }
    qn5_r[h] = (((s % 4) + 4) % 4) == 2 ? 1 : 0;
}

TEST(QuantumTableauRowsum, MatchesTheQubitByQubitSum) {
    for (int n : {3, 64, 200, 300, 1000}) {  // words: a tail only, whole vectors, both
        std::mt19937 rng(uint32_t(n) * 11);
        ASSERT_EQ(qn5_init(n), 0);
        for (const Gate& g : random_gates(rng, n, 6 * n)) qn5_gate(g.code, g.q, g.q2);
        for (int k = 0; k < 40; ++k) {
            const int32_t h = int32_t(rng() % uint32_t(qn5_rows)), i = int32_t(rng() % uint32_t(qn5_rows));
            const Tableau before = take_qn5();
            rowsum_by_popcount(h, i);
            const Tableau want = take_qn5();
            restore_qn5(before);
            qn5_rowsum(h, i);
            ASSERT_TRUE(take_qn5() == want) << "n " << n << " rows " << h << ", " << i;
        }
    }
}

TEST(QuantumTableauRowsum, RowWithItselfIsTheIdentity) {
    for (int n : {5, 130}) {
        qn5_init(n);
        std::mt19937 rng(3);
        for (const Gate& g : random_gates(rng, n, 300)) qn5_gate(g.code, g.q, g.q2);
        for (int row : {0, n - 1, n, 2 * n - 1}) {
            qn5_rowsum(row, row);
            for (int w = 0; w < qn5_wpr; ++w) {
                EXPECT_EQ(qn5_x[std::size_t(row) * qn5_wpr + w], 0u);
                EXPECT_EQ(qn5_z[std::size_t(row) * qn5_wpr + w], 0u);
            }
            EXPECT_EQ(qn5_r[row], 0);
        }
    }
}

}  // namespace
