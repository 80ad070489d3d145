// Value-core speed: each cube operation is timed against the same operation
// on native integers in the same run ("x_native" is the ratio), the string
// pool under churn that keeps its collector busy, and the memory a process
// holds after mapping its 144,000,000 cells.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cube.h"
#include "core/cube_inline.h"
#include "core/memory.h"
#include "core/strpool.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each side's interval holds about one clock read (~30 ns here) besides its
// ops. With 256 ops a batch that read was a fifth to a quarter of the native
// side's time, and the ratios came out 15-40% lower than the ops give; at
// 4096 it is under 2% (16384 gives the same ratios).
constexpr int kBatch = 4096;

// Runs `cube_op` and `native_op` kBatch times per iteration; the benchmark's
// time is the cube side, the counter the ratio of the two.
template <class CubeOp, class NativeOp>
void compare(benchmark::State& state, CubeOp cube_op, NativeOp native_op) {
    double cube_s = 0, native_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) cube_op(i);
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) native_op(i);
        const auto t2 = Clock::now();
        const double c = std::chrono::duration<double>(t1 - t0).count();
        cube_s += c;
        native_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(c);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["x_native"] = native_s > 0 ? cube_s / native_s : 0;
}

Cube cube_of(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

const int32_t kValues[4] = {123456789, -98765, 2147000003, -7};

void BM_cube_to_int(benchmark::State& state) {
    Cube cubes[4];
    for (int i = 0; i < 4; ++i) cubes[i] = cube_of(kValues[i]);
    volatile int32_t natives[4] = {kValues[0], kValues[1], kValues[2], kValues[3]};
    compare(
        state, [&](int i) { benchmark::DoNotOptimize(cube_inline::cube_to_int(&cubes[i & 3])); },
        [&](int i) { benchmark::DoNotOptimize(natives[i & 3]); });
}

void BM_int_to_cube(benchmark::State& state) {
    Cube out;
    volatile int32_t src[4] = {kValues[0], kValues[1], kValues[2], kValues[3]};
    int64_t wide = 0;
    compare(
        state,
        [&](int i) {
            int_to_cube(&out, src[i & 3]);
            benchmark::DoNotOptimize(out);
        },
        [&](int i) {
            wide = static_cast<int64_t>(src[i & 3]);
            benchmark::DoNotOptimize(wide);
        });
}

void BM_cube_add(benchmark::State& state) {
    Cube a = cube_of(kValues[0]), b = cube_of(kValues[1]), r;
    volatile int32_t x = kValues[0], y = kValues[1];
    compare(
        state,
        [&](int) {
            cube_inline::cube_add(&r, &a, &b);
            benchmark::DoNotOptimize(r);
        },
        [&](int) {
            uint32_t s = static_cast<uint32_t>(x) + static_cast<uint32_t>(y);
            benchmark::DoNotOptimize(s);
        });
}

void BM_cube_sub(benchmark::State& state) {
    Cube a = cube_of(kValues[0]), b = cube_of(kValues[1]), r;
    volatile int32_t x = kValues[0], y = kValues[1];
    compare(
        state,
        [&](int) {
            cube_inline::cube_sub(&r, &a, &b);
            benchmark::DoNotOptimize(r);
        },
        [&](int) {
            uint32_t s = static_cast<uint32_t>(x) - static_cast<uint32_t>(y);
            benchmark::DoNotOptimize(s);
        });
}

void BM_cube_neg(benchmark::State& state) {
    Cube a = cube_of(kValues[0]), r;
    volatile int32_t x = kValues[0];
    compare(
        state,
        [&](int) {
            cube_inline::cube_neg(&r, &a);
            benchmark::DoNotOptimize(r);
        },
        [&](int) {
            uint32_t s = 0u - static_cast<uint32_t>(x);
            benchmark::DoNotOptimize(s);
        });
}

void BM_cube_mul(benchmark::State& state) {
    Cube a = cube_of(kValues[0]), b = cube_of(kValues[1]), r;
    volatile int64_t x = kValues[0], y = kValues[1];
    compare(
        state,
        [&](int) {
            cube_inline::cube_mul(&r, &a, &b);
            benchmark::DoNotOptimize(r);
        },
        [&](int) {
            int64_t p = x * y;
            benchmark::DoNotOptimize(p);
        });
}

void BM_cube_divmod(benchmark::State& state) {
    Cube a = cube_of(kValues[0]), b = cube_of(kValues[1]), q, r;
    volatile int32_t x = kValues[0], y = kValues[1];
    compare(
        state,
        [&](int) {
            cube_divmod(&a, &b, &q, &r);
            benchmark::DoNotOptimize(q);
            benchmark::DoNotOptimize(r);
        },
        [&](int) {
            int32_t qq = x / y, rr = x % y;
            benchmark::DoNotOptimize(qq);
            benchmark::DoNotOptimize(rr);
        });
}

// Chains, as a program computes: each result is the next left operand and the
// right operands vary (mixed signs, small and past 32 bits' worth of trits),
// so every step waits for the one before. The native side runs the same chain
// on 64-bit integers with a plain add, which wraps in 64 bits. The "_value"
// forms chain what the run loop does with integers it holds in binary: the
// same rule on the values, with the trits written once at the end.
constexpr int kChain = 16;
// The native add of a chain: wraps in 64 bits.
int64_t native_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
const int32_t kChainValues[kChain] = {1, -3, 1000003, -77, 123456789,  -2, 98765, -1000000,
                                      5, 7,  -12345,  42,  -987654321, 11, 3,     -123456};

// The chain of `op`, each result the next left operand; the native side
// moves by `sign` times the same operands.
template <Cube* (*op)(Cube*, const Cube*, const Cube*), int sign>
void cube_chain(benchmark::State& state) {
    Cube operands[kChain];
    for (int i = 0; i < kChain; ++i) operands[i] = cube_of(kChainValues[i]);
    Cube acc = cube_of(0);
    volatile int64_t start = 0;
    int64_t nacc = start;
    compare(
        state, [&](int i) { op(&acc, &acc, &operands[i & (kChain - 1)]); },
        [&](int i) { nacc = native_add(nacc, sign * kChainValues[i & (kChain - 1)]); });
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(nacc);
}

void BM_cube_add_chain(benchmark::State& state) { cube_chain<cube_inline::cube_add, 1>(state); }
// cube_sub shares cube_add's road.
void BM_cube_sub_chain(benchmark::State& state) { cube_chain<cube_inline::cube_sub, -1>(state); }

void BM_cube_add_chain_value(benchmark::State& state) {
    volatile int64_t start = 0;
    int64_t acc = start, nacc = start;
    Cube out;
    compare(
        state,
        [&](int i) {
            acc = cube_wrap_sum(acc + kChainValues[i & (kChain - 1)]);
            if ((i & (kBatch - 1)) == kBatch - 1) cube_from_value(&out, acc);
        },
        [&](int i) { nacc = native_add(nacc, kChainValues[i & (kChain - 1)]); });
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(nacc);
}

void BM_cube_mul_chain(benchmark::State& state) {
    Cube operands[kChain];
    for (int i = 0; i < kChain; ++i) operands[i] = cube_of(kChainValues[i] % 1000);
    Cube acc = cube_of(1);
    volatile int64_t start = 1;
    int64_t nacc = start;
    compare(
        state,
        [&](int i) {
            cube_inline::cube_mul(&acc, &acc, &operands[i & (kChain - 1)]);
            if (cube_inline::cube_to_int(&acc) == 0) int_to_cube(&acc, 1);
        },
        [&](int i) {
            nacc = cube_wrap_sum(nacc * (kChainValues[i & (kChain - 1)] % 1000) % CUBE_MOD);
            if (static_cast<int32_t>(nacc) == 0) nacc = 1;
        });
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(nacc);
}

// Strings that nothing references: the pool fills and every collection frees
// all of them. Counts strings per second and the collections it took.
void BM_str_new_churn(benchmark::State& state) {
    setenv("VANTEL_NO_STRWARN", "1", 1);  // the churn passes the 90% mark on purpose
    mem_init();
    core_test_reset();
    const std::string text(static_cast<size_t>(state.range(0)), 'v');
    // An unreferenced filler leaves 1 MiB free, so collections start at once.
    const std::string filler(static_cast<size_t>(str_pool_size - (1 << 20)), 'f');
    str_new(filler.data(), static_cast<int32_t>(filler.size()));
    const int64_t runs_before = gc_runs;
    for (auto _ : state) benchmark::DoNotOptimize(str_new(text.data(), static_cast<int32_t>(text.size())));
    state.SetItemsProcessed(state.iterations());
    state.counters["gc_runs"] = static_cast<double>(gc_runs - runs_before);
    core_test_reset();
}

int64_t resident_bytes() {
    long total = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    const int got = std::fscanf(f, "%ld %ld", &total, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// Resident memory of the whole process once memory is mapped, against the
// mapped size of the cell array.
void BM_mem_init_resident(benchmark::State& state) {
    for (auto _ : state) mem_init();
    state.counters["resident_MiB"] = static_cast<double>(resident_bytes()) / (1 << 20);
    state.counters["mapped_MiB"] = static_cast<double>(int64_t{MEM_CELLS} * sizeof(Cube)) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_cube_to_int)->UseManualTime();
BENCHMARK(BM_int_to_cube)->UseManualTime();
BENCHMARK(BM_cube_add)->UseManualTime();
BENCHMARK(BM_cube_sub)->UseManualTime();
BENCHMARK(BM_cube_neg)->UseManualTime();
BENCHMARK(BM_cube_mul)->UseManualTime();
BENCHMARK(BM_cube_divmod)->UseManualTime();
BENCHMARK(BM_cube_add_chain)->UseManualTime();
BENCHMARK(BM_cube_sub_chain)->UseManualTime();
BENCHMARK(BM_cube_add_chain_value)->UseManualTime();
BENCHMARK(BM_cube_mul_chain)->UseManualTime();
BENCHMARK(BM_str_new_churn)->Arg(64)->Arg(4096);
BENCHMARK(BM_mem_init_resident)->Iterations(1);

BENCHMARK_MAIN();
