/*
 * Loads font files into a fixed array of slots and turns UTF-8 text into widths, coverage bitmaps
 * or pixels blended into the picture, with stb_truetype doing the outline work. A load reads the
 * whole file, checks its table directory and only then hands it to the library, which goes on
 * reading from that same buffer. Measuring, rendering and drawing share one path: usable() picks
 * the slot, scale_for() turns the pixel size into a factor, and walk() yields glyphs with their
 * kerning. Slots and their count are plain globals without a lock, and no slot is released here.
 */
#include "gfx/font_slots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "core/utf8.h"
#include "gfx/draw.h"

// Slots fill from index 0 upward, and the count rises only after a load has fully succeeded, so
// every index below it is a usable handle.
FontSlot vantel_fonts[VANTEL_FONT_SLOTS];
int32_t vantel_font_count = 0;

namespace {

// Pixel sizes above this are refused: a glyph bitmap of 4096 x 4096 is the
// largest the per-glyph rasteriser is asked for.
constexpr float kMaxPx = 4096.0f;
// A coverage bitmap larger than this is refused rather than allocated.
constexpr size_t kMaxRenderBytes = size_t{1} << 28;

// Each byte is widened to 32 unsigned bits before its shift, so a first byte of 0x80 or more
// cannot run into the sign bit of an int.
uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The same two bytes read as signed: FF 38 is 65336 unsigned and -200 here, which is how a descent
// below the baseline is stored.
int16_t bes16(const unsigned char* p) { return static_cast<int16_t>(be16(p)); }

// Reads four bytes, so the caller must have made sure that they exist. A WOFF2 file matches none
// of these tags and is refused here.
bool is_font_tag(const unsigned char* p) {
    return (p[0] == 0 && p[1] == 1 && p[2] == 0 && p[3] == 0) || std::memcmp(p, "OTTO", 4) == 0 ||
           std::memcmp(p, "true", 4) == 0 || std::memcmp(p, "typ1", 4) == 0 || (p[0] == '1' && !p[1] && !p[2] && !p[3]);
}

// The rasteriser trusts the file's table directory; check it first. Every
// table must lie inside the file, the tables read at fixed offsets must be
// long enough for what is read there (cmap records, one hmtx entry per
// metric, one loca entry per glyph), and the horizontal header must give a
// non-zero height, since the scale divides by it. Returns the font's offset
// in the file, or -1.
long checked_font_offset(const unsigned char* d, size_t n) {
    // Besides covering the 12-byte header, this keeps n - 12 below from wrapping around.
    if (n < 12) return -1;
    size_t off = 0;
    if (std::memcmp(d, "ttcf", 4) == 0) {
        // A collection lists its fonts' offsets from byte 12 on; only the first one is taken.
        if (n < 16 || be32(d + 8) < 1) return -1;
        off = be32(d + 12);
        if (off > n - 12) return -1;
    }
    if (!is_font_tag(d + off)) return -1;
    const size_t ntab = be16(d + off + 4);
    // Directory records are 16 bytes each after the 12-byte header: 10 tables at offset 0 need 172
    // bytes.
    if (off + 12 + 16 * ntab > n) return -1;

    // A null p means the tag was not found, which the checks below keep apart from a table that is
    // present but short.
    struct Table {
        const unsigned char* p = nullptr;
        uint64_t len = 0;
    } head, hhea, maxp, cmap, hmtx, loca;
    const std::pair<const char*, Table*> wanted[] = {{"head", &head}, {"hhea", &hhea}, {"maxp", &maxp},
                                                     {"cmap", &cmap}, {"hmtx", &hmtx}, {"loca", &loca}};
    for (size_t t = 0; t < ntab; ++t) {
        const unsigned char* rec = d + off + 12 + 16 * t;
        // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
        // test.
        const uint64_t toff = be32(rec + 8), tlen = be32(rec + 12);
        if (toff + tlen > n) return -1;
        for (const auto& [tag, table] : wanted)
            if (std::memcmp(rec, tag, 4) == 0) *table = Table{d + toff, tlen};
    }
    // 36 bytes reach through the metric count at offset 34, which the hmtx check reads.
    if (!hhea.p || hhea.len < 36) return -1;
    // Ascent minus descent, the divisor of the scale: 800 and -200 give 1000. Both are promoted to
    // int, so the difference cannot wrap.
    if (bes16(hhea.p + 4) - bes16(hhea.p + 6) == 0) return -1;
    if (head.p && head.len < 54) return -1;
    if (maxp.p && maxp.len < 6) return -1;
    if (cmap.p) {
        if (cmap.len < 4) return -1;
        const size_t records = be16(cmap.p + 2);
        if (cmap.len < 4 + 8 * records) return -1;
        // Each 8-byte record holds a subtable offset in its last four bytes; at least four bytes
        // must follow that offset inside the table.
        for (size_t r = 0; r < records; ++r)
            if (uint64_t{be32(cmap.p + 4 + 8 * r + 4)} + 4 > cmap.len) return -1;
    }
    if (hmtx.p && hmtx.len < 4 * uint64_t{be16(hhea.p + 34)}) return -1;
    if (loca.p && maxp.p && head.p) {
        // The field at offset 50 of head selects long or short loca entries. One entry more than
        // the glyph count is needed to end the last glyph: 100 glyphs with short entries take 202
        // bytes.
        const uint64_t entry = be16(head.p + 50) ? 4 : 2;
        if (loca.len < entry * (uint64_t{be16(maxp.p + 4)} + 1)) return -1;
    }
    return static_cast<long>(off);
}

const FontSlot* usable(int font) {
    if (font < 0 || font >= vantel_font_count || !vantel_fonts[font].loaded) return nullptr;
    return &vantel_fonts[font];
}

// Sums of very long texts saturate instead of overflowing int.
int sat_int(double v) {
    // The negated comparisons also catch NaN, which returns INT32_MIN; converting such a value, or
    // one out of range, to int would be undefined. 3e9 returns 2147483647.
    if (!(v > static_cast<double>(INT32_MIN))) return INT32_MIN;
    if (!(v < static_cast<double>(INT32_MAX))) return INT32_MAX;
    return static_cast<int>(v);
}

bool px_ok(float px) { return std::isfinite(px) && px > 0.0f && px <= kMaxPx; }

// The scale maps ascent minus descent, not the em square, to px: with 1000 units between them, 20
// pixels give 0.02.
float scale_for(const FontSlot& f, float px) { return stbtt_ScaleForPixelHeight(&f.info, px); }

// Calls fn(glyph, kern_units) for each code point of the text, stopping at the NUL.
template <typename Fn>
void walk(const FontSlot& f, const char* text, Fn fn) {
    // Zero stands for "no previous glyph", so neither the first glyph nor one that follows glyph 0
    // (a character the font lacks) is kerned.
    int prev = 0;
    const char* p = text;
    while (*p) {
        int32_t len = 1;
        const int32_t cp = vantel_utf8_decode(p, &len);
        // Moves on by at least one byte, so the loop cannot stall on a length of zero.
        p += len > 0 ? len : 1;
        const int glyph = stbtt_FindGlyphIndex(&f.info, cp);
        const int kern = prev ? stbtt_GetGlyphKernAdvance(&f.info, prev, glyph) : 0;
        fn(glyph, kern);
        prev = glyph;
    }
}

int advance_units(const FontSlot& f, int glyph) {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&f.info, glyph, &adv, &lsb);
    return adv;
}

// Calls plot(col, row, coverage) for each lit pixel of the glyph, placed with
// its bitmap's origin at (pen_col + xoff, base_row + yoff).
template <typename Plot>
void raster_glyph(const FontSlot& f, int glyph, float scale, long pen_col, long base_row, Plot plot) {
    int gw = 0, gh = 0, xoff = 0, yoff = 0;
    // The subpixel shift is 0 on both axes: a glyph is always rasterised as if on a whole pixel,
    // and the callers truncate the pen to match.
    unsigned char* bm = stbtt_GetGlyphBitmapSubpixel(&f.info, scale, scale, 0.0f, 0.0f, glyph, &gw, &gh, &xoff, &yoff);
    // A glyph without an outline, such as a space, has no bitmap; the callers still add its
    // advance.
    if (!bm) return;
    for (int r = 0; r < gh; ++r)
        for (int u = 0; u < gw; ++u) {
            const unsigned char v = bm[static_cast<size_t>(r) * gw + u];
            if (v) plot(pen_col + xoff + u, base_row + yoff + r, v);
        }
    stbtt_FreeBitmap(bm, f.info.userdata);
}

}  // namespace

int vantel_font_load(const char* path) {
    if (vantel_font_count >= VANTEL_FONT_SLOTS) {
        std::fprintf(stderr, "[vantel_media] 폰트 슬롯 한계 (%d)\n", VANTEL_FONT_SLOTS);
        return -1;
    }
    FILE* fp = path ? std::fopen(path, "rb") : nullptr;
    if (!fp) {
        std::fprintf(stderr, "[vantel_media] 폰트 파일 열기 실패: %s\n", path ? path : "(null)");
        return -1;
    }
    // Stays -1 when seeking fails, so the range test below refuses that case too.
    long size = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) size = std::ftell(fp);
    if (size < 1 || size > VANTEL_FONT_MAX_BYTES) {
        std::fprintf(stderr, "[vantel_media] 폰트 크기 이상: %ld bytes\n", size);
        std::fclose(fp);
        return -1;
    }
    std::rewind(fp);
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!data) {
        std::fclose(fp);
        return -1;
    }
    if (std::fread(data, 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size)) {
        std::fputs("[vantel_media] 폰트 읽기 실패\n", stderr);
        std::free(data);
        std::fclose(fp);
        return -1;
    }
    std::fclose(fp);
    // The slot is filled in while its index is still beyond the count, so usable() does not hand
    // it out yet, and a failed load leaves it for the next one.
    FontSlot& slot = vantel_fonts[vantel_font_count];
    const long off = checked_font_offset(data, static_cast<size_t>(size));
    // The order matters: the library sees the data only after the directory check has passed.
    if (off < 0 || !stbtt_InitFont(&slot.info, data, static_cast<int>(off))) {
        std::fprintf(stderr, "[vantel_media] stbtt_InitFont 실패 (WOFF2는 지원 안 됨, TTF/OTF 필요): %s\n", path);
        std::free(data);
        // The info may already point into the buffer just freed, so the slot is wiped.
        slot = FontSlot{};
        return -1;
    }
    slot.data = data;
    slot.size = static_cast<int32_t>(size);
    slot.loaded = 1;
    return vantel_font_count++;
}

int vantel_text_width(int font, const char* utf8, float px) {
    const FontSlot* f = usable(font);
    if (!f || !utf8 || !*utf8 || !px_ok(px)) return 0;
    const float scale = scale_for(*f, px);
    int64_t width = 0;
    walk(*f, utf8, [&](int glyph, int kern) {
        // Truncating each piece makes this differ from the drawn advance: three advances of 530
        // units at scale 0.02 add up to 30 here, while vantel_text_draw_fb returns 31 (from 31.8).
        width += static_cast<int>(static_cast<float>(kern) * scale);
        width += static_cast<int>(static_cast<float>(advance_units(*f, glyph)) * scale);
    });
    return sat_int(static_cast<double>(width));
}

void vantel_font_metrics(int font, float px, int* ascent, int* descent, int* line_gap) {
    int a = 0, d = 0, g = 0;
    if (font >= 0 && font < vantel_font_count && px_ok(px)) {
        const FontSlot& f = vantel_fonts[font];
        stbtt_GetFontVMetrics(&f.info, &a, &d, &g);
        const float scale = scale_for(f, px);
        // Truncation goes toward zero for negative values too: at scale 0.02 an ascent of 810
        // gives 16 and a descent of -190 gives -3.
        a = static_cast<int>(static_cast<float>(a) * scale);
        d = static_cast<int>(static_cast<float>(d) * scale);
        g = static_cast<int>(static_cast<float>(g) * scale);
    }
    if (ascent) *ascent = a;
    if (descent) *descent = d;
    if (line_gap) *line_gap = g;
}

unsigned char* vantel_text_render(int font, const char* utf8, float px, int* w, int* h) {
    const FontSlot* f = usable(font);
    if (!f || !utf8 || !*utf8 || !px_ok(px)) return nullptr;
    const float scale = scale_for(*f, px);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &asc, &desc, &gap);
    // Four spare columns leave room for what the truncated width loses; the floor of 1 covers
    // kerning that makes the sum negative.
    const long W = std::max(static_cast<long>(vantel_text_width(font, utf8, px)) + 4, 1L);
    const long H = static_cast<long>(static_cast<float>(asc - desc) * scale) + 2;
    // Dividing the limit avoids overflowing W * H, and testing H first keeps the divisor from
    // being zero.
    if (H < 1 || static_cast<size_t>(W) > kMaxRenderBytes / static_cast<size_t>(H)) return nullptr;
    auto* out = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(W) * static_cast<size_t>(H), 1));
    if (!out) return nullptr;
    const long base = static_cast<long>(static_cast<float>(asc) * scale);
    float pen = 0.0f;
    walk(*f, utf8, [&](int glyph, int kern) {
        // The pen keeps its fraction and is truncated only to place a glyph, so rounding errors do
        // not add up along the line.
        pen += static_cast<float>(kern) * scale;
        raster_glyph(*f, glyph, scale, static_cast<long>(pen), base, [&](long col, long row, unsigned char v) {
            // Parts of a glyph can reach outside its advance box, for example left of the first
            // column; they are cut off here.
            if (row < 0 || row >= H || col < 0 || col >= W) return;
            unsigned char& dst = out[static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(col)];
            if (v > dst) dst = v;  // overlapping glyphs never add up
        });
        pen += static_cast<float>(advance_units(*f, glyph)) * scale;
    });
    if (w) *w = static_cast<int>(W);
    if (h) *h = static_cast<int>(H);
    return out;
}

void vantel_text_free(void* bitmap) { std::free(bitmap); }

int vantel_text_draw_fb(int font, int x, int y, const char* utf8, float px, uint32_t rgb) {
    const FontSlot* f = usable(font);
    if (!f || !utf8 || !*utf8 || !px_ok(px)) return 0;
    const float scale = scale_for(*f, px);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &asc, &desc, &gap);
    const long base = static_cast<long>(y) + static_cast<long>(static_cast<float>(asc) * scale);
    // A double, starting at x itself, so that a large x does not swallow the fractions of the
    // advances.
    double pen = x;
    walk(*f, utf8, [&](int glyph, int kern) {
        pen += static_cast<float>(kern) * scale;
        // Keeps the conversion to long in range; the negation also stops NaN. Returning here skips
        // the glyph's advance as well.
        if (!(std::fabs(pen) < 1e15)) return;
        raster_glyph(*f, glyph, scale, static_cast<long>(pen), base, [&](long col, long row, unsigned char v) {
            // Without this test, narrowing to int could wrap a far-away pixel back into the
            // picture.
            if (col < INT32_MIN || col > INT32_MAX || row < INT32_MIN || row > INT32_MAX) return;
            // Coverage serves as alpha, so 255 stores the colour whole. Neither this blend nor
            // this function sets fb_dirty; the caller has to when the window should repaint.
            fb_blend_pixel(static_cast<int>(col), static_cast<int>(row), rgb, v);
        });
        pen += static_cast<float>(advance_units(*f, glyph)) * scale;
    });
    return sat_int(std::trunc(pen - x));
}
