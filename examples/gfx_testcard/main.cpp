// Draws the graphics test card: rounded panels, anti-aliased and thick lines,
// UI text in Hangul and Latin, a TrueType font slot, a PNG and a vector glyph.
// Usage: gfx_testcard [out.ppm]   (default card.ppm). Needs no display.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "examples/gfx_testcard/card_layout.h"
#include "gfx/draw.h"
#include "gfx/font_slots.h"
#include "gfx/framebuffer.h"
#include "gfx/glyph.h"
#include "gfx/image.h"
#include "gfx/lines.h"
#include "gfx/ui_text.h"

namespace {

// Paints everything into the shared fb_rgb framebuffer and then dumps that as a PPM. main sets the
// framebuffer size first, then fills the background, draws the panels and puts the elements over
// them, so call order is stacking order. The PNG and glyph steps each write a temporary file, draw
// from it and delete it, which leaves the directory empty for rmdir. A step that returns false
// does not stop the others: the card is still written, and only the message and exit status
// change.
void panel(const card::Rect& r) { fb_rounded_rect(r.x, r.y, r.w, r.h, card::kPanelRadius, card::kPanel); }

void draw_lines() {
    fb_line_aa_core(card::kLineX0, card::kThinY, card::kLineX1, card::kThinY, card::kThin);
    fb_line_thick(card::kLineX0, card::kThickY, card::kLineX1, card::kThickY, card::kThickness, card::kThick);
    fb_line_thick(card::kDiagX0, card::kDiagY0, card::kDiagX1, card::kDiagY1, 2, card::kDiagonal);
}

void draw_ui_text() {
    // Rows are spaced by the sizes above them: row 0 is at y 70, row 1 at 70 + 11 + 12 = 93, row 2
    // at 93 + 14 + 12 = 119.
    int row = 0;
    for (int size : card::kTextSizes)
        fb_draw_text(card::kTextX, card::text_row_y(row++), card::kUiText, size, card::kTextColour);
}

bool draw_font_slot() {
    const int font = vantel_font_load(card::kFontFile);
    if (font < 0) return false;
    vantel_text_draw_fb(font, card::kFontX, card::kFontY, card::kFontText, card::kFontPx, card::kFontColour);
    return true;
}

bool draw_png(const std::string& dir) {
    std::vector<unsigned char> rgb(card::kImageSize * card::kImageSize * 3);
    for (int y = 0; y < card::kImageSize; ++y)
        for (int x = 0; x < card::kImageSize; ++x) {
            const uint32_t p = card::image_pixel(x, y);
            // Three bytes per pixel, rows packed: pixel (3, 2) starts at (2 * 128 + 3) * 3 = 777
            // and holds 06 04 40.
            unsigned char* o = &rgb[(y * card::kImageSize + x) * 3];
            o[0] = static_cast<unsigned char>(p >> 16);
            o[1] = static_cast<unsigned char>(p >> 8);
            o[2] = static_cast<unsigned char>(p);
        }
    const std::string path = dir + "/ramp.png";
    if (!stbi_write_png(path.c_str(), card::kImageSize, card::kImageSize, 3, rgb.data(), card::kImageSize * 3))
        return false;
    int w = 0, h = 0;
    const int handle = vantel_image_load_handle(path.c_str(), &w, &h);
    // Removed before the handle is checked, so a failed load leaves nothing behind to block rmdir.
    std::remove(path.c_str());
    if (handle < 0) return false;
    const uint8_t* px = vantel_image_handle_pixels(handle);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The loaded picture has four bytes per pixel, unlike the three written above; the
            // fourth goes to the blend as alpha.
            const uint8_t* s = px + (static_cast<size_t>(y) * w + x) * 4;
            fb_blend_pixel(card::kImageX + x, card::kImageY + y, (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2],
                           s[3]);
        }
    vantel_image_handle_free(handle);
    return true;
}

bool draw_glyph(const std::string& dir) {
    const std::string path = dir + "/diamond.glyph";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs(card::kGlyphText, f);
    // Closing flushes the buffered text, which must be on disk before the glyph is read by path.
    std::fclose(f);
    fb_fill_glyph_v4(path.c_str(), card::kGlyphX, card::kGlyphY, card::kGlyphSize, card::kGlyphColour);
    std::remove(path.c_str());
    return true;
}

bool write_ppm(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", card::kWidth, card::kHeight);
    std::vector<unsigned char> row(card::kWidth * 3);
    for (int y = 0; y < card::kHeight; ++y) {
        for (int x = 0; x < card::kWidth; ++x) {
            const uint32_t p = fb_rgb[y * card::kWidth + x];
            row[x * 3] = static_cast<unsigned char>(p >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(p);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // fclose writes out what is still buffered, so an error at that late point also counts as
    // failure.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "card.ppm";
    // mkdtemp fills in the X's in place, so this must be a writable array, and dir points into it.
    char tmpl[] = "/tmp/vantel_card_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    fb_width = card::kWidth;
    fb_height = card::kHeight;
    fb_fill_rect(0, 0, card::kWidth, card::kHeight, card::kBackground);
    for (const card::Rect& r : {card::kLinesPanel, card::kTextPanel, card::kFontPanel, card::kMediaPanel}) panel(r);
    draw_lines();
    draw_ui_text();
    bool ok = draw_font_slot();
    // The call stands left of && so that it runs even when an earlier element failed.
    ok = draw_png(dir) && ok;
    ok = draw_glyph(dir) && ok;
    rmdir(dir);
    if (!write_ppm(out)) {
        std::fprintf(stderr, "gfx_testcard: cannot write %s\n", out);
        return 1;
    }
    std::printf("gfx_testcard: wrote %s (%dx%d)%s\n", out, card::kWidth, card::kHeight,
                ok ? "" : " with missing elements");
    return ok ? 0 : 2;
}
