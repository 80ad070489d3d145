// One side of a graphics comparison, as a process of its own, so that
// bench/gfx/compare_ref.py can time ours and the reference library in turn
// through bench/alternate.py like every other comparison:
//
//   gfx_side ours|ref fill|blend|labels REPS
//
// sets up (picture, pixman images, FreeType faces), draws the case once to
// warm caches, then REPS more times, and exits. REPS 0 is the side's base:
// everything but the measured drawing.
#include <pixman.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/utf8.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "gfx_cases.h"

namespace {

using gfx_cases::kH;
using gfx_cases::kW;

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
    PlainFreeType(const PlainFreeType&) = delete;
    PlainFreeType& operator=(const PlainFreeType&) = delete;
    void draw(const gfx_cases::Label& l) {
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
                    if (v && x >= 0 && y >= 0 && x < kW && y < kH)
                        fb_rgb[static_cast<int64_t>(y) * kW + x] = 0xFF000000u | (v * 0x010101u);
                }
            pen += static_cast<int>(f->glyph->advance.x >> 6);
        }
    }
};

int usage() {
    std::fprintf(stderr, "usage: gfx_side ours|ref fill|blend|labels REPS\n");
    return 2;
}

void repeat(const std::function<void()>& draw, long reps) {
    draw();  // warm up
    for (long i = 0; i < reps; ++i) draw();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    if (!ours && std::strcmp(argv[1], "ref") != 0) return usage();
    const char* what = argv[2];
    const long reps = std::strtol(argv[3], nullptr, 10);
    fb_width = kW;
    fb_height = kH;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, fb_rgb, kW * 4);
    if (std::strcmp(what, "fill") == 0) {
        const pixman_color_t c{0x3333, 0x6666, 0x9999, 0xFFFF};
        const pixman_rectangle16_t rect{0, 0, kW, kH};
        if (ours) repeat([] { fb_fill_rect(0, 0, kW, kH, 0x336699); }, reps);
        else repeat([&] { pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &rect); }, reps);
    } else if (std::strcmp(what, "blend") == 0) {
        const pixman_color_t c{0x3333, 0x6666, 0x9999, 0x8080};  // alpha 128
        pixman_image_t* src = pixman_image_create_solid_fill(&c);
        if (ours)
            repeat(
                [] {
                    for (int y = 0; y < kH; ++y)
                        for (int x = 0; x < kW; ++x) fb_blend_pixel(x, y, 0x336699, 128);
                },
                reps);
        else
            repeat([&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); },
                   reps);
        pixman_image_unref(src);
    } else if (std::strcmp(what, "labels") == 0) {
        const auto labels = gfx_cases::desktop_labels();
        if (ours) {
            repeat(
                [&] {
                    for (const auto& l : labels) fb_draw_text(l.x, l.y, l.text.c_str(), l.size, 0xFFFFFF);
                },
                reps);
        } else {
            PlainFreeType ft;
            repeat(
                [&] {
                    for (const auto& l : labels) ft.draw(l);
                },
                reps);
        }
    } else {
        pixman_image_unref(dst);
        return usage();
    }
    pixman_image_unref(dst);
    // What was drawn, so the drawing cannot be left out.
    std::printf("%08x\n", fb_rgb[static_cast<int64_t>(kH / 2) * kW + kW / 2]);
    return 0;
}
