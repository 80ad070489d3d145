// What one 1280 x 800 paint of the host window costs per pixel, with MIT-SHM
// and without; the ratio is printed at the end. The same paint against
// x11perf's own MIT-SHM put is bench/window/compare_x11perf.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gfx/framebuffer.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_window.h"

namespace {

constexpr int W = 1280, H = 800;
constexpr double PIXELS = double(W) * H;

double g_ns_shm = 0, g_ns_put = 0;

void paint_loop(benchmark::State& state, bool shm) {
    std::string reason;
    std::unique_ptr<x11::Window> win = x11::Window::open(W, H, "VantelOS bench", "VantelOS", &reason, shm);
    if (!win) {
        state.SkipWithError(("no window: " + reason).c_str());
        return;
    }
    if (shm && !win->uses_shm()) {
        state.SkipWithError("the server offers no MIT-SHM");
        return;
    }
    for (int i = 0; i < W * H; ++i) fb_rgb[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) win->paint(fb_rgb, W, H, W);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PIXELS));
}

void BM_PaintShm(benchmark::State& state) { paint_loop(state, true); }
void BM_PaintPutImage(benchmark::State& state) { paint_loop(state, false); }

// Whether a run stopped with an error. Google Benchmark 1.8 replaced the
// flag error_occurred (1.7, Debian 12's) by skipped, which also covers a
// run skipped on purpose; either way it has no figures.
template <class R>
bool run_failed(const R& r) {
    if constexpr (requires { r.skipped; }) return static_cast<int>(r.skipped) != 0;
    else return r.error_occurred;
}

// Picks the per-pixel figures out of the finished runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (run_failed(r) || r.iterations == 0) continue;
            const double ns = r.real_accumulated_time * 1e9 / double(r.iterations) / PIXELS;
            const std::string name = r.benchmark_name();
            if (name.rfind("BM_PaintShm", 0) == 0) g_ns_shm = ns;
            if (name.rfind("BM_PaintPutImage", 0) == 0) g_ns_put = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_PaintShm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintPutImage)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Without a server there is nothing to time: say so rather than print zeros.
    std::string reason;
    if (!x11::display_reachable(&reason)) {
        printf("window_paint_bench: skipped: no display (%s)\n", reason.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printf("\nper pixel: paint with MIT-SHM %.3f ns, plain XPutImage %.3f ns\n", g_ns_shm, g_ns_put);
    if (g_ns_shm > 0 && g_ns_put > 0) printf("ratio paint(MIT-SHM) / paint(XPutImage): %.3f\n", g_ns_shm / g_ns_put);
    return 0;
}
