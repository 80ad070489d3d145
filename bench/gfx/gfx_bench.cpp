// Framebuffer primitives and UI labels, time per frame. The same work against
// pixman and plain FreeType is bench/gfx/compare_ref.py, which times both
// sides in turn as processes of gfx_side.
#include <benchmark/benchmark.h>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "gfx_cases.h"

namespace {

using gfx_cases::kH;
using gfx_cases::kW;

void BM_FillRectFullScreen(benchmark::State& state) {
    fb_width = kW;
    fb_height = kH;
    for (auto _ : state) {
        fb_fill_rect(0, 0, kW, kH, 0x336699);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillRectFullScreen);

void BM_BlendPixelFullScreen(benchmark::State& state) {
    fb_width = kW;
    fb_height = kH;
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) fb_blend_pixel(x, y, 0x336699, 128);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlendPixelFullScreen);

void BM_DesktopLabelsFrame(benchmark::State& state) {
    const auto labels = gfx_cases::desktop_labels();
    fb_width = kW;
    fb_height = kH;
    for (const auto& l : labels) fb_draw_text(l.x, l.y, l.text.c_str(), l.size, 0xFFFFFF);  // warm the caches
    for (auto _ : state) {
        for (const auto& l : labels) fb_draw_text(l.x, l.y, l.text.c_str(), l.size, 0xFFFFFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DesktopLabelsFrame);

}  // namespace

BENCHMARK_MAIN();
