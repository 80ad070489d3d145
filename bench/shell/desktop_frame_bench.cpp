// Cost of desktop frames on 1280 x 800: an idle tick, a tick with the pointer
// moving, and a full redraw with 6 and 14 windows of every app; and the
// blend kernel the effects use against pixman's OVER of the same colour and
// area. "ms" is the median milliseconds per frame; "vs_pixman" the kernel's
// time over pixman's, measured alternately in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/input_state.h"
#include "shell/comp_state.h"

namespace {

constexpr int kW = 1280, kH = 800;
using Clock = std::chrono::steady_clock;

// A desktop with n windows spread over the screen, cycling through the apps,
// every open animation finished.
void make_desktop(int n) {
    static char home[] = "/tmp/vantel_bench_home_XXXXXX";
    static const char* dir = mkdtemp(home);
    std::snprintf(shell_home, sizeof shell_home, "%s", dir ? dir : "/tmp");
    fb_width = kW;
    fb_height = kH;
    input_state_reset();
    comp_tick_reset();
    comp_init(&g_comp, kW, kH);
    CompState* s = &g_comp;
    const char* names[8] = {"Finder", "Terminal", "Browser", "Editor", "Messenger", "Wallet", "Settings", "About"};
    for (int i = s->window_count; i < n; ++i)
        comp_create_window(s, names[i % 8], static_cast<float>(40 + (i * 61) % 600),
                           static_cast<float>(40 + (i * 37) % 300), 560, 420, i % 8);
    for (int i = 0; i < 80; ++i) comp_render(s, fb_rgb);
}

double median_ms(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2] * 1000.0;
}

template <typename F>
void run_frames(benchmark::State& state, F&& frame) {
    std::vector<double> t;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(fb_rgb[0]);
        benchmark::ClobberMemory();
    }
    state.counters["ms"] = median_ms(t);
}

void BM_IdleTick(benchmark::State& state) {
    make_desktop(2);
    comp_set_enabled(1);
    mouse_x = 700, mouse_y = 600;
    for (int i = 0; i < 5; ++i) vantel_compositor_tick();
    run_frames(state, [] { vantel_compositor_tick(); });
    comp_set_enabled(0);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

void BM_PointerMovingTick(benchmark::State& state) {
    make_desktop(static_cast<int>(state.range(0)));
    comp_set_enabled(1);
    int k = 0;
    run_frames(state, [&] {
        mouse_x = 300 + (k++ % 400), mouse_y = 500;
        vantel_compositor_tick();
    });
    comp_set_enabled(0);
}
BENCHMARK(BM_PointerMovingTick)->Arg(6)->Arg(14)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
    make_desktop(static_cast<int>(state.range(0)));
    run_frames(state, [] {
        g_comp.full_redraw = 1;
        comp_render(&g_comp, fb_rgb);
    });
}
BENCHMARK(BM_FullRedraw)->Arg(6)->Arg(14)->Unit(benchmark::kMicrosecond);

// Black at alpha 60 over a 560 x 420 window area, the darkening behind every
// panel: the kernel against pixman OVER, alternating A B A B.
void BM_BlendKernelVsPixmanOver(benchmark::State& state) {
    fb_width = kW;
    fb_height = kH;
    std::fill(fb_rgb, fb_rgb + kW * kH, 0x406080);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, fb_rgb, kW * 4);
    const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(60 * 257)};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    std::vector<double> mine, ref, ratio;
    for (auto _ : state) {
        auto t0 = Clock::now();
        fb_blend_rect(100, 100, 560, 420, 0x000000, 60);
        auto t1 = Clock::now();
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 100, 100, 560, 420);
        auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count(),
                     b = std::chrono::duration<double>(t2 - t1).count();
        mine.push_back(a), ref.push_back(b), ratio.push_back(a / b);
        benchmark::ClobberMemory();
    }
    state.counters["kernel_ms"] = median_ms(mine);
    state.counters["pixman_ms"] = median_ms(ref);
    state.counters["vs_pixman"] = median_ms(ratio) / 1000.0;
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_BlendKernelVsPixmanOver)->Unit(benchmark::kMicrosecond);

// The same area blended pixel by pixel through fb_blend_pixel, as the
// effects did before they had a span kernel.
void BM_BlendPixelLoopVsPixmanOver(benchmark::State& state) {
    fb_width = kW;
    fb_height = kH;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, fb_rgb, kW * 4);
    const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(60 * 257)};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    std::vector<double> ratio;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int y = 100; y < 520; ++y)
            for (int x = 100; x < 660; ++x) fb_blend_pixel(x, y, 0x000000, 60);
        auto t1 = Clock::now();
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 100, 100, 560, 420);
        auto t2 = Clock::now();
        ratio.push_back(std::chrono::duration<double>(t1 - t0).count() /
                        std::chrono::duration<double>(t2 - t1).count());
        benchmark::ClobberMemory();
    }
    state.counters["vs_pixman"] = median_ms(ratio) / 1000.0;
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_BlendPixelLoopVsPixmanOver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
