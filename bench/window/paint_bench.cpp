// What one 1280 x 800 paint of the host window costs per pixel, with MIT-SHM
// and without, and what x11perf's MIT-SHM put costs on the same server in the
// same run; the ratios are printed at the end.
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

double g_ns_shm = 0, g_ns_put = 0, g_ns_x11perf = 0;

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

// x11perf times ShmPutImage of a 500 x 500 square itself; read its "@ N msec".
void BM_X11perfShmPut500(benchmark::State& state) {
    for (auto _ : state) {
        FILE* p = popen("x11perf -shmput500 -repeat 1 -time 2 2>/dev/null", "r");
        if (!p) {
            state.SkipWithError("x11perf cannot run");
            return;
        }
        char line[512];
        double msec = 0;
        while (fgets(line, sizeof line, p)) {
            const char* at = strstr(line, "@");
            if (at && strstr(line, "ShmPutImage")) msec = strtod(at + 1, nullptr);
        }
        const int rc = pclose(p);
        if (rc != 0 || msec <= 0) {
            state.SkipWithError("x11perf (x11-apps) gave no result");
            return;
        }
        g_ns_x11perf = msec * 1e6 / (500.0 * 500.0);
        state.counters["ns_per_pixel"] = g_ns_x11perf;
    }
}

// Picks the per-pixel figures out of the finished runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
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
BENCHMARK(BM_X11perfShmPut500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    printf("\nper pixel: paint with MIT-SHM %.3f ns, plain XPutImage %.3f ns, x11perf -shmput500 %.3f ns\n", g_ns_shm,
           g_ns_put, g_ns_x11perf);
    if (g_ns_shm > 0 && g_ns_put > 0) printf("ratio paint(MIT-SHM) / paint(XPutImage): %.3f\n", g_ns_shm / g_ns_put);
    if (g_ns_shm > 0 && g_ns_x11perf > 0)
        printf("ratio paint(MIT-SHM) / x11perf -shmput500: %.3f\n", g_ns_shm / g_ns_x11perf);
    return 0;
}
