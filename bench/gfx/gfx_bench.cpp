// Framebuffer primitives against pixman, and UI labels against plain FreeType.
// Each of our benchmarks also reports "vs_ref": our time per frame divided by
// the reference library's time for the same work (below 1 means faster).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"

namespace {

constexpr int kW = 1280, kH = 800;

template <typename Fn>
double seconds_per_call(Fn fn, int reps) {
    fn();  // warm up
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

template <typename Fn>
void run_with_ratio(benchmark::State& state, Fn ours, double ref_seconds) {
    fb_width = kW;
    fb_height = kH;
    const auto t0 = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
        ++n;
    }
    const double mine = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(n);
    state.counters["vs_ref"] = mine / ref_seconds;
}

// ---- Fill and blend against pixman on the same 1280 x 800 picture ----

pixman_image_t* fb_image() {
    return pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, fb_rgb, kW * 4);
}

double pixman_fill_seconds() {
    pixman_image_t* dst = fb_image();
    const pixman_color_t c{0x3333, 0x6666, 0x9999, 0xFFFF};
    const pixman_rectangle16_t rect{0, 0, kW, kH};
    const double s = seconds_per_call([&] { pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &rect); }, 50);
    pixman_image_unref(dst);
    return s;
}

double pixman_over_seconds() {
    pixman_image_t* dst = fb_image();
    const pixman_color_t c{0x3333, 0x6666, 0x9999, 0x8080};  // alpha 128
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    const double s = seconds_per_call(
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); }, 50);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return s;
}

void BM_FillRectFullScreen(benchmark::State& state) {
    const double ref = pixman_fill_seconds();
    run_with_ratio(state, [] { fb_fill_rect(0, 0, kW, kH, 0x336699); }, ref);
}
BENCHMARK(BM_FillRectFullScreen);

void BM_BlendPixelFullScreen(benchmark::State& state) {
    const double ref = pixman_over_seconds();
    run_with_ratio(state, [] {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) fb_blend_pixel(x, y, 0x336699, 128);
    }, ref);
}
BENCHMARK(BM_BlendPixelFullScreen);

// ---- A desktop frame of 200 labels ----

struct Label {
    std::string text;
    int size, x, y;
};

std::vector<Label> desktop_labels() {
    const char* words[] = {"Finder", "Terminal", "설정", "종료", "Browser", "메신저", "Wallet 지갑", "About VantelOS",
                           "Documents", "새 폴더", "Quit", "편집기 Editor"};
    const int sizes[] = {11, 12, 13, 14, 16, 18};
    std::vector<Label> out;
    for (int i = 0; i < 200; ++i)
        out.push_back({words[i % 12], sizes[i % 6], 20 + (i % 8) * 150, 20 + (i / 8) * 30});
    return out;
}

// Reference: FreeType loading and rendering every character of every label,
// faces opened once, nothing cached, coverage copied into the picture.
struct PlainFreeType {
    FT_Library lib = nullptr;
    FT_Face latin = nullptr, hangul = nullptr;
    PlainFreeType() {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &latin);
        FT_New_Face(lib, "/usr/share/fonts/truetype/nanum/NanumGothic.ttf", 0, &hangul);
    }
    ~PlainFreeType() {
        if (latin) FT_Done_Face(latin);
        if (hangul) FT_Done_Face(hangul);
        FT_Done_FreeType(lib);
    }
    void draw(const Label& l) {
        int pen = l.x;
        for (const char* p = l.text.c_str(); *p;) {
            int32_t len = 1;
            const uint32_t cp = static_cast<uint32_t>(vantel_utf8_decode(p, &len));
            p += len;
            FT_Face f = (cp >= 0xAC00 && cp <= 0xD7A3 && hangul) ? hangul : latin;
            if (!f) return;
            FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(l.size));
            if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
            const FT_Bitmap& bm = f->glyph->bitmap;
            const int gx = pen + f->glyph->bitmap_left, gy = l.y + l.size - f->glyph->bitmap_top;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned c = 0; c < bm.width; ++c) {
                    const unsigned v = bm.buffer[r * bm.pitch + c];
                    const int x = gx + static_cast<int>(c), y = gy + static_cast<int>(r);
                    if (v && x >= 0 && y >= 0 && x < kW && y < kH) fb_rgb[y * kW + x] = 0xFF000000u | (v * 0x010101u);
                }
            pen += static_cast<int>(f->glyph->advance.x >> 6);
        }
    }
};

void BM_DesktopLabelsFrame(benchmark::State& state) {
    const auto labels = desktop_labels();
    PlainFreeType ft;
    const double ref = seconds_per_call([&] { for (const auto& l : labels) ft.draw(l); }, 20);
    fb_width = kW;
    fb_height = kH;
    for (const auto& l : labels) fb_draw_text(l.x, l.y, l.text.c_str(), l.size, 0xFFFFFF);  // warm the caches
    run_with_ratio(state, [&] { for (const auto& l : labels) fb_draw_text(l.x, l.y, l.text.c_str(), l.size, 0xFFFFFF); }, ref);
}
BENCHMARK(BM_DesktopLabelsFrame);

}  // namespace

BENCHMARK_MAIN();
