// In-process CAF3 speed: samples per second for encoding a slot into cells
// and decoding the cells back, on a minute of 48 kHz mono.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/core_state.h"
#include "core/memory.h"
#include "services/audio/audio_slots.h"
#include "services/audio/caf3_codec.h"

namespace {

// Two fixed test signals of 2,880,000 samples are built once and passed by reference to the encode
// and decode loops. Each loop makes a Stage, which points the global cell memory and audio slot 0
// at buffers of its own and undoes this when it leaves scope. These globals are shared, so only
// one Stage may be alive at a time. Decoding first encodes the signal once, untimed, to have cells
// to read.
constexpr int64_t kSamples = 60 * 48000;

// A logarithmic sine sweep from 20 Hz to 20 kHz.
std::vector<int16_t> sweep() {
    std::vector<int16_t> x(kSamples);
    double phase = 0;
    for (int64_t i = 0; i < kSamples; ++i) {
        // The exponent runs from 0 to just under 1, so halfway f is 20 * sqrt(1000), about 632 Hz.
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / kSamples);
        // Summing the phase step by step keeps the wave continuous while f changes.
        phase += 2 * M_PI * f / 48000.0;
        x[static_cast<size_t>(i)] = static_cast<int16_t>(20000 * std::sin(phase));
    }
    return x;
}

// Pink noise by Paul Kellet's filter over a fixed-seed white source.
std::vector<int16_t> pink() {
    std::vector<int16_t> x(kSamples);
    uint32_t s = 12345;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int64_t i = 0; i < kSamples; ++i) {
        // Xorshift never leaves zero, so the seed must not be 0.
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // Maps the 32-bit state to -1 up to just under 1: 0x80000000 gives 0.
        const double w = static_cast<double>(s) / 2147483648.0 - 1.0;
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double p = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        // Set after p is summed, so b6 feeds the next sample.
        b6 = w * 0.115926;
        // Clamped first, because converting an out-of-range double to int16_t is undefined.
        x[static_cast<size_t>(i)] = static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, p * 3000)));
    }
    return x;
}

struct Stage {
    Cube* cells;
    int64_t count;
    explicit Stage(const std::vector<int16_t>& x) : count(caf3_max_cubes(kSamples)) {
        cells = mem_map_cubes(count);
        memory = cells;
        MEM_MAX = static_cast<int32_t>(count);
        aud_sys_init();
        // Slot 0 is emptied before its pointer is overwritten below.
        aud_free(0);
        aud_data[0] = static_cast<int16_t*>(std::malloc(kSamples * sizeof(int16_t)));
        std::copy(x.begin(), x.end(), aud_data[0]);
        aud_len[0] = static_cast<int32_t>(kSamples);
        aud_rate[0] = 48000;
    }
    ~Stage() {
        aud_free(0);
        // Cleared before the unmapping, so the global never points at unmapped cells.
        memory = nullptr;
        mem_unmap_cubes(cells, count);
    }
};

void encode(benchmark::State& state, const std::vector<int16_t>& x) {
    Stage st(x);
    int32_t n = 0;
    for (auto _ : state) {
        n = aud_encode_caf(0, 0);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["cubes"] = n;
}

void decode(benchmark::State& state, const std::vector<int16_t>& x) {
    Stage st(x);
    const int32_t n = aud_encode_caf(0, 0);
    for (auto _ : state) {
        aud_len[0] = static_cast<int32_t>(kSamples);
        aud_decode_caf(0, n, 0);
        benchmark::DoNotOptimize(aud_data[0][kSamples - 1]);
    }
    // Compared after the loop, so the check adds nothing to the measured time.
    if (aud_len[0] != kSamples || !std::equal(x.begin(), x.end(), aud_data[0]))
        state.SkipWithError("round trip differs");
    state.SetItemsProcessed(state.iterations() * kSamples);
}

const std::vector<int16_t>& sweep_signal() {
    // Built on the first call, before the caller's timed loop starts, then reused.
    static const auto s = sweep();
    return s;
}
const std::vector<int16_t>& pink_signal() {
    static const auto s = pink();
    return s;
}

void BM_Caf3EncodeSweep(benchmark::State& s) { encode(s, sweep_signal()); }
void BM_Caf3EncodePink(benchmark::State& s) { encode(s, pink_signal()); }
void BM_Caf3DecodeSweep(benchmark::State& s) { decode(s, sweep_signal()); }
void BM_Caf3DecodePink(benchmark::State& s) { decode(s, pink_signal()); }

BENCHMARK(BM_Caf3EncodeSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Caf3EncodePink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Caf3DecodeSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Caf3DecodePink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
