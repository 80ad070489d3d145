// Throughput of the quantum simulators:
//  - state-vector matrix application as bytes moved per second, against a
//    four-thread read-write loop over the same two arrays, in pairs;
//  - random H/S/CNOT gates on the row-major and on the bit-sliced tableau
//    (with the copy back), and their ratio; the 10n-gates-then-measure-all
//    workload on every path (compare_stim.py sets it beside Stim's);
//  - one two-site MPS gate at bond 128, step by step and whole against an
//    SVD-and-cut of the same matrix by LAPACK, and both eigen-solvers (the
//    LAPACK path and the Jacobi reference) against zheev on the same matrix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/quantum/mps.h"
#include "services/quantum/qmem.h"
#include "services/quantum/simd_clones.h"
#include "services/quantum/stabilizer.h"
#include "services/quantum/statevector.h"
#include "vm/q/q.h"

extern "C" void zheev_(const char* jobz, const char* uplo, const int* n, std::complex<double>* a, const int* lda,
                       double* w, std::complex<double>* work, const int* lwork, double* rwork, int* info);
extern "C" void zgesdd_(const char* jobz, const int* m, const int* n, std::complex<double>* a, const int* lda,
                        double* s, std::complex<double>* u, const int* ldu, std::complex<double>* vt, const int* ldvt,
                        std::complex<double>* work, const int* lwork, double* rwork, int* iwork, int* info);

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void record_cores(benchmark::State& state) { state.counters["cores"] = double(std::thread::hardware_concurrency()); }

// ---- state vector ---------------------------------------------------------

// One quarter of the yardstick, built for AVX2 like the kernels so that the
// yardstick is as fast as the machine allows.
VANTEL_SIMD_CLONES void rw_quarter(double* __restrict re, double* __restrict im, int64_t lo, int64_t hi) {
    const double s = 1e-9;
    for (int64_t i = lo; i < hi; ++i) {
        const double r = re[i], m = im[i];
        re[i] = r + s * m;
        im[i] = m - s * r;
    }
}

// The yardstick: four threads that each read and write a quarter of both
// arrays once (re, im := re + s im, im - s re), the same 32 bytes per
// amplitude a one-qubit gate moves. Seconds for one pass.
double rw_loop_4_threads() {
    const auto t0 = Clock::now();
    std::thread workers[4];
    const int64_t quarter = int64_t{sv_dim} / 4;
    for (int k = 0; k < 4; ++k)
        workers[k] = std::thread([k, quarter] { rw_quarter(sv_re, sv_im, k * quarter, (k + 1) * quarter); });
    for (std::thread& w : workers) w.join();
    benchmark::ClobberMemory();
    return seconds_since(t0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A one-qubit gate on qubit 0, n - 3 and n - 1, each pass paired with a pass
// of the four-thread read-write loop over the same arrays (A B A B ...);
// medians and their ratio.
void BM_SvApplyMat(benchmark::State& state) {
    const int n = int(state.range(0));
    const int which = int(state.range(1));  // 0: qubit 0, 1: n - 3, 2: n - 1
    const int q = which == 0 ? 0 : which == 1 ? n - 3 : n - 1;
    if (sv_init(n) == 0) {
        state.SkipWithError("state vector allocation failed");
        return;
    }
    const double amp = 1.0 / double(1 << (n / 2));
    for (int32_t i = 0; i < sv_dim; ++i) sv_re[i] = amp, sv_im[i] = 0.0;
    const double bytes_per_pass = 32.0 * double(sv_dim);
    std::vector<double> gate, loop;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sv_apply_mat(q, SV_G[0]);
        benchmark::ClobberMemory();
        gate.push_back(seconds_since(t0));
        loop.push_back(rw_loop_4_threads());
    }
    const double g = median(gate), l = median(loop);
    state.counters["qubit"] = q;
    state.counters["gate_GBps"] = bytes_per_pass / g / 1e9;
    state.counters["rw4_GBps"] = bytes_per_pass / l / 1e9;
    state.counters["gate_per_rw4"] = l / g;
    record_cores(state);
}
BENCHMARK(BM_SvApplyMat)
    ->ArgsProduct({{24, 25, 26}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime();

// A one-qubit gate on every qubit in turn, each pass paired with a pass of
// the yardstick (A B A B ..., five pairs a qubit); per qubit the ratio of the
// medians (q<k>, above 1 when the gate is faster), and the lowest of them.
void BM_SvEveryQubit(benchmark::State& state) {
    const int n = int(state.range(0));
    if (sv_init(n) == 0) {
        state.SkipWithError("state vector allocation failed");
        return;
    }
    const double amp = 1.0 / double(1 << (n / 2));
    for (int32_t i = 0; i < sv_dim; ++i) sv_re[i] = amp, sv_im[i] = 0.0;
    for (auto _ : state) {
        double lowest = 1e9;
        for (int q = 0; q < n; ++q) {
            std::vector<double> gate, loop;
            for (int k = 0; k < 5; ++k) {
                const auto t0 = Clock::now();
                sv_apply_mat(q, SV_G[0]);
                benchmark::ClobberMemory();
                gate.push_back(seconds_since(t0));
                loop.push_back(rw_loop_4_threads());
            }
            const double ratio = median(loop) / median(gate);
            state.counters["q" + std::to_string(q)] = ratio;
            lowest = std::min(lowest, ratio);
        }
        state.counters["lowest"] = lowest;
    }
    record_cores(state);
}
BENCHMARK(BM_SvEveryQubit)->Arg(24)->Arg(25)->Arg(26)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// ---- tableaux -------------------------------------------------------------

struct TabGate {
    int code, q, q2;
};

std::vector<TabGate> random_hs_cnot(int n, int count) {
    std::mt19937 rng{uint32_t(n)};
    std::vector<TabGate> gates;
    while (int(gates.size()) < count) {
        static const int codes[3] = {0, 1, 2};
        const TabGate g{codes[rng() % 3], int(rng() % unsigned(n)), int(rng() % unsigned(n))};
        if (g.code == 2 && g.q2 == g.q) continue;
        gates.push_back(g);
    }
    return gates;
}

constexpr int kBatch = 512;

double run_qn5(const std::vector<TabGate>& gates) {
    const auto t0 = Clock::now();
    for (const TabGate& g : gates) qn5_gate(g.code, g.q, g.q2);
    return seconds_since(t0);
}

double run_qn6_and_copy(const std::vector<TabGate>& gates) {
    const auto t0 = Clock::now();
    for (const TabGate& g : gates) qn6_gate(g.code, g.q, g.q2);
    qn6_copy_to_qn5();
    return seconds_since(t0);
}

void BM_Qn5Gates(benchmark::State& state) {
    const int n = int(state.range(0));
    qn5_init(n);
    const auto gates = random_hs_cnot(n, kBatch);
    for (auto _ : state) run_qn5(gates);
    state.SetItemsProcessed(state.iterations() * kBatch);
    record_cores(state);
}
BENCHMARK(BM_Qn5Gates)->Arg(1000)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_Qn6GatesWithCopy(benchmark::State& state) {
    const int n = int(state.range(0));
    qn6_init(n);
    const auto gates = random_hs_cnot(n, kBatch);
    for (auto _ : state) run_qn6_and_copy(gates);
    state.SetItemsProcessed(state.iterations() * kBatch);
    record_cores(state);
}
BENCHMARK(BM_Qn6GatesWithCopy)->Arg(1000)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// Both tableaux in one run, so the ratio is free of run-to-run drift.
void BM_TableauSpeedRatio(benchmark::State& state) {
    const int n = int(state.range(0));
    qn5_init(n);
    qn6_init(n);
    const auto gates = random_hs_cnot(n, kBatch);
    double t5 = 0, t6 = 0;
    for (auto _ : state) {
        t5 += run_qn5(gates);
        t6 += run_qn6_and_copy(gates);
    }
    const double gates_run = double(state.iterations()) * kBatch;
    state.counters["qn5_gates_per_s"] = gates_run / t5;
    state.counters["qn6_gates_per_s"] = gates_run / t6;
    state.counters["qn6_per_qn5"] = t5 / t6;
    record_cores(state);
}
BENCHMARK(BM_TableauSpeedRatio)->Arg(1000)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// The tableau workload: 10n random H / S / CNOT gates (generator seeded with
// n), then every qubit measured. Rows: gates per second of the row-major
// kernel gate by gate (timed over a prefix, it is too slow for all 10n at
// 16,384); of the first batch at a new size (allocation and first touch
// included); of the single-gate opcode's path (one call per gate, which moves
// to the bit-sliced twin once the run is long enough; rows caught up at the
// end) and of the batch opcode's path, both with a twin already allocated at
// this size; of the bit-sliced tableau, and with its copy back; then the
// seconds to measure every qubit. bench/quantum/compare_stim.py runs the same
// workload through Stim, when it is installed, in turn with this one.
void BM_TableauWorkload(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool measure = state.range(1) != 0;
    const auto gates = random_hs_cnot(n, 10 * n);
    const std::vector<TabGate> prefix(gates.begin(), gates.begin() + std::min<std::size_t>(gates.size(), 2048));
    double t5 = 0, tsingle = 0, t5batch = 0, tfirst = 0, t6 = 0, tcopy = 0, tmeasure = 0;
    auto batch = [&] {
        const auto tb = Clock::now();
        if (qn5_batch_begin(int64_t(gates.size())))
            for (const TabGate& g : gates) qn5_gate_batched(g.code, g.q, g.q2);
        qn5_sync();
        return seconds_since(tb);
    };
    for (auto _ : state) {
        qn5_init(n);
        t5 += run_qn5(prefix);
        // A batch on a tableau whose size the twin had not seen: a one-qubit
        // tableau's batch first takes the twin to another size.
        qn5_init(1);
        qn5_batch_begin(1 << 20);
        qn5_sync();
        qn5_init(n);
        tfirst += batch();
        // The single-gate opcode's path, its twin allocated at this size as the
        // batch's is: one call per gate.
        qn5_init(n);
        const auto ts = Clock::now();
        for (const TabGate& g : gates) qn5_gate_batched(g.code, g.q, g.q2);
        qn5_sync();
        tsingle += seconds_since(ts);
        // The batch opcode's path again, its twin now allocated at this size.
        qn5_init(n);
        t5batch += batch();
        qn6_init(n);
        const auto t0 = Clock::now();
        for (const TabGate& g : gates) qn6_gate(g.code, g.q, g.q2);
        t6 += seconds_since(t0);
        const auto t1 = Clock::now();
        qn6_copy_to_qn5();
        tcopy += seconds_since(t1);
        if (measure) {
            qn5_init(n);
            batch();
            const auto t2 = Clock::now();
            for (int q = 0; q < n; ++q) q_tableau_measure(q, 0);
            tmeasure += seconds_since(t2);
        }
    }
    const double it = double(state.iterations());
    state.counters["row_major_gates_per_s"] = double(prefix.size()) * it / t5;
    state.counters["single_gates_per_s"] = double(gates.size()) * it / tsingle;
    state.counters["row_major_batch_gates_per_s"] = double(gates.size()) * it / t5batch;
    state.counters["first_batch_ms"] = 1e3 * tfirst / it;
    state.counters["batch_ms"] = 1e3 * t5batch / it;
    state.counters["sliced_gates_per_s"] = double(gates.size()) * it / t6;
    state.counters["sliced_copy_gates_per_s"] = double(gates.size()) * it / (t6 + tcopy);
    state.counters["copy_ms"] = 1e3 * tcopy / it;
    if (measure) state.counters["measure_all_s"] = tmeasure / it;
    record_cores(state);
}
// (arg 1: 1 measures every qubit after the gates.)
BENCHMARK(BM_TableauWorkload)
    ->Args({1000, 0})
    ->Args({4096, 0})
    ->Args({16384, 0})
    ->Args({1000, 1})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Measuring every qubit at 16,384 takes minutes (for the reference too): that
// row is registered only when VANTEL_BENCH_LONG is set.
const bool kLongTableauRow = [] {
    if (std::getenv("VANTEL_BENCH_LONG") != nullptr)
        benchmark::RegisterBenchmark("BM_TableauWorkload", BM_TableauWorkload)
            ->Args({16384, 1})
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    return true;
}();

// Where the bit-sliced twin pays for itself on a run of single gates (the
// single-gate opcode's path): one row-major gate, one gate on the twin, and
// the two conversions (rows to twin when the run moves over, twin to rows
// when they are next read), each timed in turn, round by round, medians.
// The twin pays once the gates it saves cover the conversions:
// break_even_gates = (to_twin + to_rows) / (row gate - twin gate), beside
// switch_after, the run length qn5_gate_batched waits for before it moves.
void BM_TwinBreakEven(benchmark::State& state) {
    const int n = int(state.range(0));
    constexpr int kGates = 64;
    const auto gates = random_hs_cnot(n, kGates);
    qn5_init(n);
    qn5_batch_begin(1 << 20);  // the twin allocated at this size
    qn5_sync();
    std::vector<double> row, twin, to_twin, to_rows;
    for (auto _ : state) {
        qn5_init(n);  // the twin is no longer current
        auto t0 = Clock::now();
        for (const TabGate& g : gates) qn5_gate(g.code, g.q, g.q2);
        row.push_back(seconds_since(t0) / kGates);
        t0 = Clock::now();
        qn5_batch_begin(1 << 20);
        to_twin.push_back(seconds_since(t0));
        t0 = Clock::now();
        for (const TabGate& g : gates) qn5_gate_batched(g.code, g.q, g.q2);
        twin.push_back(seconds_since(t0) / kGates);
        t0 = Clock::now();
        qn5_sync();
        to_rows.push_back(seconds_since(t0));
    }
    const double r = median(row), w = median(twin), c = median(to_twin) + median(to_rows);
    state.counters["row_gate_us"] = 1e6 * r;
    state.counters["twin_gate_us"] = 1e6 * w;
    state.counters["to_twin_ms"] = 1e3 * median(to_twin);
    state.counters["to_rows_ms"] = 1e3 * median(to_rows);
    state.counters["break_even_gates"] = r > w ? c / (r - w) : 0.0;
    state.counters["switch_after"] = double(qn5_twin_pays_after(n));
    record_cores(state);
}
BENCHMARK(BM_TwinBreakEven)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// One conversion between the layouts at the workload's sizes, both ways
// (arg 1: 0 columns to rows as in the copy back, 1 rows to columns as when a
// batch starts), the picked transpose against the portable one alternating.
void BM_TransposeBits(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool to_columns = state.range(1) != 0;
    const int32_t rows = 2 * n + 1, wpr = (n + 63) / 64, wr = 2 * n / 64 + 1;
    // Allocated as the tableaux are (huge pages when large) and touched once.
    const std::size_t col_words = std::size_t(n) * wr, row_words = std::size_t(rows) * wpr;
    auto* cols = static_cast<uint64_t*>(qmem::alloc_zeroed(col_words * 8));
    auto* rowm = static_cast<uint64_t*>(qmem::alloc_zeroed(row_words * 8));
    std::mt19937_64 rng{uint64_t(n)};
    for (std::size_t w = 0; w < col_words; ++w) cols[w] = rng();
    for (std::size_t w = 0; w < row_words; ++w) rowm[w] = rng();
    double t_fast = 0, t_portable = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto t0 = Clock::now();
            auto run = pass == 0 ? qn_transpose_bits : qn_transpose_bits_portable;
            if (to_columns) run(rowm, rows, wpr, cols, n, wr);
            else run(cols, n, wr, rowm, rows, wpr);
            (pass == 0 ? t_fast : t_portable) += seconds_since(t0);
        }
    }
    const double it = double(state.iterations());
    state.counters["fast_ms"] = 1e3 * t_fast / it;
    state.counters["portable_ms"] = 1e3 * t_portable / it;
    state.counters["portable_per_fast"] = t_portable / t_fast;
    record_cores(state);
    qmem::release(cols, col_words * 8);
    qmem::release(rowm, row_words * 8);
}
BENCHMARK(BM_TransposeBits)->ArgsProduct({{1000, 4096, 16384}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(7);

// A few measurements between two long batches (a syndrome round): taken on
// the batch's bit-sliced twin, which stays current for the next batch,
// against catching the rows up, measuring there and converting back for the
// next batch; alternating on the same state and random stream.
void BM_TableauMeasureAfterBatch(benchmark::State& state) {
    const int n = int(state.range(0)), count = int(state.range(1));
    const auto gates = random_hs_cnot(n, 10 * n);
    double t_twin = 0, t_rows = 0;
    auto prepare = [&] {
        qn5_init(n);
        if (qn5_batch_begin(int64_t(gates.size())))
            for (const TabGate& g : gates) qn5_gate_batched(g.code, g.q, g.q2);
        sv_rng_s = 99;
    };
    for (auto _ : state) {
        prepare();
        auto t0 = Clock::now();
        for (int q = 0; q < count; ++q) qn5_measure(q, 0);
        qn5_batch_begin(int64_t(gates.size()));
        t_twin += seconds_since(t0);
        prepare();
        t0 = Clock::now();
        for (int q = 0; q < count; ++q) qn5_measure_rows(q, 0);
        qn5_batch_begin(int64_t(gates.size()));
        t_rows += seconds_since(t0);
    }
    const double it = double(state.iterations());
    state.counters["twin_ms"] = 1e3 * t_twin / it;
    state.counters["rows_ms"] = 1e3 * t_rows / it;
    state.counters["rows_per_twin"] = t_rows / t_twin;
    record_cores(state);
}
BENCHMARK(BM_TableauMeasureAfterBatch)
    ->ArgsProduct({{1000, 4096, 16384}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- MPS ------------------------------------------------------------------

constexpr int kMpsSite = 1;  // gate on sites 1 and 2, every bond around them 128

struct MpsSetup {
    std::vector<double> re, im;  // sites 1 and 2
    std::vector<double> gram_re, gram_im;
};

MpsSetup& mps_setup() {
    static MpsSetup s = [] {
        MpsSetup m;
        mps_init(4, 128);
        std::mt19937_64 rng(99);
        std::normal_distribution<double> gauss;
        for (int k = 1; k <= 3; ++k) mps_chi_arr[k] = 128;
        const std::size_t begin = std::size_t(kMpsSite) * MPS_SITE_DOUBLES;
        const std::size_t count = 2 * std::size_t(MPS_SITE_DOUBLES);
        for (std::size_t i = begin; i < begin + count; ++i) mps_re[i] = gauss(rng), mps_im[i] = gauss(rng);
        m.re.assign(mps_re + begin, mps_re + begin + count);
        m.im.assign(mps_im + begin, mps_im + begin + count);
        mps_contract_pair(kMpsSite, 0);
        mps_gram(256, 256);
        m.gram_re.assign(mps_br, mps_br + 65536);
        m.gram_im.assign(mps_bi, mps_bi + 65536);
        return m;
    }();
    return s;
}

void restore_sites(const MpsSetup& s) {
    const std::size_t begin = std::size_t(kMpsSite) * MPS_SITE_DOUBLES;
    std::memcpy(mps_re + begin, s.re.data(), s.re.size() * sizeof(double));
    std::memcpy(mps_im + begin, s.im.data(), s.im.size() * sizeof(double));
    for (int k = 1; k <= 3; ++k) mps_chi_arr[k] = 128;
}

void restore_gram(const MpsSetup& s) {
    std::memcpy(mps_br, s.gram_re.data(), s.gram_re.size() * sizeof(double));
    std::memcpy(mps_bi, s.gram_im.data(), s.gram_im.size() * sizeof(double));
}

void BM_MpsContract(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    restore_sites(s);
    for (auto _ : state) mps_contract_pair(kMpsSite, 0);
    record_cores(state);
}
BENCHMARK(BM_MpsContract)->Unit(benchmark::kMillisecond);

void BM_MpsGram(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    restore_sites(s);
    mps_contract_pair(kMpsSite, 0);
    for (auto _ : state) mps_gram(256, 256);
    record_cores(state);
}
BENCHMARK(BM_MpsGram)->Unit(benchmark::kMillisecond);

void BM_MpsHeig(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    for (auto _ : state) {
        state.PauseTiming();
        restore_gram(s);
        state.ResumeTiming();
        mps_heig(256);
    }
    record_cores(state);
}
BENCHMARK(BM_MpsHeig)->Unit(benchmark::kMillisecond);

void BM_MpsRebuild(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    restore_sites(s);
    mps_contract_pair(kMpsSite, 0);
    mps_svd_prepare(256, 256);
    double total = 0, kept = 0;
    for (int i = 0; i < 256; ++i) total += mps_w[i];
    for (int j = 0; j < 128; ++j) kept += mps_w[mps_ord[j]];
    // The rebuild reads only the matrix, the eigenvectors and the outer bonds,
    // so it can be repeated on the same inputs.
    for (auto _ : state) mps_rebuild_pair(kMpsSite, 128, kept, total);
    record_cores(state);
}
BENCHMARK(BM_MpsRebuild)->Unit(benchmark::kMillisecond);

void BM_MpsTwoSiteGate(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    for (auto _ : state) {
        state.PauseTiming();
        restore_sites(s);
        state.ResumeTiming();
        mps_2q(kMpsSite, 0);
    }
    record_cores(state);
}
BENCHMARK(BM_MpsTwoSiteGate)->Unit(benchmark::kMillisecond);

double run_zheev(const MpsSetup& s) {
    const int n = 256, lda = 256;
    // Column-major copy of the Hermitian matrix.
    std::vector<std::complex<double>> a(std::size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[std::size_t(j) * n + i] = {s.gram_re[std::size_t(i) * n + j], s.gram_im[std::size_t(i) * n + j]};
    std::vector<double> w(n), rwork(std::size_t(3 * n - 2));
    int lwork = -1, info = 0;
    std::complex<double> query;
    zheev_("V", "U", &n, a.data(), &lda, w.data(), &query, &lwork, rwork.data(), &info);
    lwork = int(query.real());
    std::vector<std::complex<double>> work(static_cast<std::size_t>(lwork));
    const auto t0 = Clock::now();
    zheev_("V", "U", &n, a.data(), &lda, w.data(), work.data(), &lwork, rwork.data(), &info);
    return seconds_since(t0);
}

// The reference two-site step: the 256 x 256 matrix of the contracted pair
// decomposed by LAPACK's divide-and-conquer SVD (what numpy.linalg.svd runs)
// and cut to 128 singular values, U S and V^H of the kept part formed.
double run_svd_and_cut(const MpsSetup& s) {
    restore_sites(s);
    mps_contract_pair(kMpsSite, 0);
    const int n = 256, keep = 128;
    const auto t0 = Clock::now();
    std::vector<std::complex<double>> a(std::size_t(n) * n), u(std::size_t(n) * n), vt(std::size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[std::size_t(j) * n + i] = {mps_mr[std::size_t(i) * n + j], mps_mi[std::size_t(i) * n + j]};
    std::vector<double> sv(n), rwork(std::size_t(5 * n * n + 7 * n));
    std::vector<int> iwork(std::size_t(8 * n));
    int lwork = -1, info = 0;
    std::complex<double> query;
    zgesdd_("A", &n, &n, a.data(), &n, sv.data(), u.data(), &n, vt.data(), &n, &query, &lwork, rwork.data(),
            iwork.data(), &info);
    lwork = int(query.real());
    std::vector<std::complex<double>> work(static_cast<std::size_t>(lwork));
    zgesdd_("A", &n, &n, a.data(), &n, sv.data(), u.data(), &n, vt.data(), &n, work.data(), &lwork, rwork.data(),
            iwork.data(), &info);
    std::vector<std::complex<double>> left(std::size_t(n) * keep), right(std::size_t(keep) * n);
    for (int j = 0; j < keep; ++j)
        for (int i = 0; i < n; ++i) {
            left[std::size_t(j) * n + i] = u[std::size_t(j) * n + std::size_t(i)] * sv[std::size_t(j)];
            right[std::size_t(i) * keep + j] = vt[std::size_t(i) * n + std::size_t(j)];
        }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    return seconds_since(t0);
}

void BM_Zheev(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    double t = 0;
    for (auto _ : state) t += run_zheev(s);
    state.counters["zheev_ms"] = 1e3 * t / double(state.iterations());
    record_cores(state);
}
BENCHMARK(BM_Zheev)->Unit(benchmark::kMillisecond);

// The solvers and zheev on the same matrix in one run, alternating.
void BM_HeigPerZheev(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    const bool jacobi = state.range(0) == 1;
    double t_heig = 0, t_zheev = 0;
    for (auto _ : state) {
        restore_gram(s);
        const auto t0 = Clock::now();
        if (jacobi) mps_heig_jacobi(256);
        else mps_heig(256);
        t_heig += seconds_since(t0);
        t_zheev += run_zheev(s);
    }
    state.SetLabel(jacobi ? "jacobi" : "lapack");
    state.counters["heig_ms"] = 1e3 * t_heig / double(state.iterations());
    state.counters["zheev_ms"] = 1e3 * t_zheev / double(state.iterations());
    state.counters["heig_per_zheev"] = t_heig / t_zheev;
    record_cores(state);
}
BENCHMARK(BM_HeigPerZheev)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole two-site gate at bond 128 against the SVD-and-cut reference,
// alternating, medians of the pairs.
void BM_TwoSitePerSvdCut(benchmark::State& state) {
    const MpsSetup& s = mps_setup();
    std::vector<double> ours, ref;
    for (auto _ : state) {
        restore_sites(s);
        const auto t0 = Clock::now();
        mps_2q(kMpsSite, 0);
        ours.push_back(seconds_since(t0));
        ref.push_back(run_svd_and_cut(s));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(ref.begin(), ref.end());
    const double mo = ours[ours.size() / 2], mr = ref[ref.size() / 2];
    state.counters["two_site_ms"] = 1e3 * mo;
    state.counters["svd_cut_ms"] = 1e3 * mr;
    state.counters["two_site_per_svd_cut"] = mo / mr;
    record_cores(state);
}
BENCHMARK(BM_TwoSitePerSvdCut)->Unit(benchmark::kMillisecond)->Iterations(9);
}  // namespace

BENCHMARK_MAIN();
