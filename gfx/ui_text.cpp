#include "gfx/ui_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/utf8.h"
#include "gfx/framebuffer.h"
#include "gfx/pixel_index.h"
#include "platform/text/ui_font.h"

namespace {

// The pixels this call may touch: the text box clipped to the picture.
struct Clip {
    int64_t x0, y0, x1, y1;
};

// The text colour mixed with what lies beneath by coverage, so edges fade
// into the background instead of into black. A pixel whose colour would not
// change keeps its top byte too, so text on black looks exactly as if drawn
// on black, and black text on black changes nothing.
inline void put_at(int64_t i, uint32_t rgb, uint32_t v) {
    const uint32_t d = fb_rgb[i], m = gfx_detail::mix(d, rgb, v);
    if ((m ^ d) & 0xFFFFFFu) fb_rgb[i] = 0xFF000000u | m;
}

inline void put(int64_t px, int64_t py, uint32_t rgb, uint32_t v) {
    const int64_t i = gfx_detail::pixel_index(px, py);
    if (i >= 0) put_at(i, rgb, v);
}

// A glyph placed on the picture: bitmap top-left at (x, y).
struct Placed {
    const ui_font::Glyph* g = nullptr;
    int64_t x = 0, y = 0;

    uint32_t at(int64_t px, int64_t py) const {
        if (!g || !g->coverage) return 0;
        const int64_t c = px - x, r = py - y;
        if (c < 0 || r < 0 || c >= g->w || r >= g->h) return 0;
        return g->coverage[r * g->w + c];
    }
};

// Neighbouring glyphs may overlap by a pixel or two: where they do, the pixel
// ends at the stronger coverage, as when both are drawn onto one bitmap. The
// earlier glyph's part is already mixed in, so only the rest is added.
void draw_cached(const Placed& cur, const Placed& prev, const Clip& k, uint32_t rgb) {
    const ui_font::Glyph& g = *cur.g;
    const int64_t r0 = std::max<int64_t>(0, k.y0 - cur.y), r1 = std::min<int64_t>(g.h, k.y1 - cur.y);
    const int64_t c0 = std::max<int64_t>(0, k.x0 - cur.x), c1 = std::min<int64_t>(g.w, k.x1 - cur.x);
    // The clip box lies inside the picture and the clip rectangle, so only
    // the end of the array remains to be checked.
    const int64_t fw = fb_width;
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* row = g.coverage + r * g.w;
        const int64_t line = (cur.y + r) * fw + cur.x;
        for (int64_t c = c0; c < c1; ++c) {
            uint32_t v = row[c];
            if (!v) continue;
            const uint32_t p = prev.at(cur.x + c, cur.y + r);
            if (p) {
                if (v <= p) continue;
                v = (v - p) * 255 / (255 - p);
            }
            if (line + c < FB_CAPACITY) put_at(line + c, rgb, v);
        }
    }
}

struct SpanTarget {
    int64_t ox, oy;  // pen on the baseline
    uint32_t rgb;
};

void span_out(void* user, int y, int x, int len, uint8_t coverage) {
    const auto* t = static_cast<const SpanTarget*>(user);
    for (int i = 0; i < len; ++i) put(t->ox + x + i, t->oy + y, t->rgb, coverage);
}

}  // namespace

void vantel_ct_draw_text(int x, int y, const char* text, int size, uint32_t rgb) {
    if (!text || !*text || fb_width <= 0 || size <= 0) return;
    const int base = ui_font::baseline(size);
    if (base < 0) return;

    // The box a generous bitmap of (bytes * size + 8) x (size + 8) would give,
    // 2 pixels up and left of (x, y); only its part inside the picture is drawn.
    const int64_t bytes = static_cast<int64_t>(std::strlen(text));
    Clip k{static_cast<int64_t>(x) - 2, static_cast<int64_t>(y) - 2, 0, 0};
    k.x1 = k.x0 + bytes * size + 8;
    k.y1 = k.y0 + static_cast<int64_t>(size) + 8;
    const gfx_detail::ClipBox b = gfx_detail::writable_box();
    k.x0 = std::max(k.x0, b.x0);
    k.y0 = std::max(k.y0, b.y0);
    k.x1 = std::min(k.x1, b.x1);
    k.y1 = std::min(k.y1, b.y1);
    if (k.x0 >= k.x1 || k.y0 >= k.y1) return;

    ui_font::trim();
    const int64_t baseline = static_cast<int64_t>(y) + base;
    int64_t pen = static_cast<int64_t>(x) * 64;  // 1/64 pixel
    ui_font::Glyph cur{}, prev{};
    Placed placed_prev;
    const char* p = text;
    while (*p) {
        int32_t len = 1;
        const uint32_t cp = static_cast<uint32_t>(vantel_utf8_decode(p, &len));
        p += len > 0 ? len : 1;
        if (!ui_font::glyph(cp, size, &cur)) break;
        const int64_t ox = (pen + 32) >> 6;
        // Everything further along lies right of the box.
        if (ox - 2 * static_cast<int64_t>(size) >= k.x1) break;
        if (cur.coverage) {
            Placed placed{&cur, ox + cur.left, baseline - cur.top};
            draw_cached(placed, placed_prev, k, rgb);
            prev = cur;
            placed_prev = Placed{&prev, placed.x, placed.y};
        } else {
            // Too large to cache: rasterise only what lies in the clip box.
            const int64_t lim = int64_t{1} << 30;
            auto rel = [lim](int64_t v) { return static_cast<int>(std::clamp(v, -lim, lim)); };
            SpanTarget t{ox, baseline, rgb};
            ui_font::render_clipped(cur, size, rel(k.x0 - ox), rel(k.y0 - baseline), rel(k.x1 - ox),
                                    rel(k.y1 - baseline), span_out, &t);
            placed_prev = Placed{};
        }
        pen += cur.advance;
    }
}

int fb_text_width(const char* text, int nbytes, int size) {
    if (!text || size <= 0 || nbytes <= 0 || ui_font::baseline(size) < 0) return 0;
    const char* end = text + strnlen(text, static_cast<size_t>(nbytes));
    int64_t pen = 0;
    ui_font::Glyph g{};
    for (const char* p = text; p < end;) {
        int32_t len = 1;
        const uint32_t cp = static_cast<uint32_t>(vantel_utf8_decode(p, &len));
        if (len < 1) len = 1;
        // A character cut by the byte limit is not counted.
        if (p + len > end) break;
        if (!ui_font::glyph(cp, size, &g)) break;
        pen += g.advance;
        p += len;
    }
    ui_font::trim();
    return static_cast<int>(std::min<int64_t>((pen + 32) >> 6, INT32_MAX));
}

const char* fb_text_fit(const char* text, int size, int max_w, char* out, int cap) {
    if (!text || !out || cap < 1) return "";
    const int n = static_cast<int>(strnlen(text, 1 << 20));
    if (fb_text_width(text, n, size) <= max_w) return text;
    static const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
    const int room = max_w - fb_text_width(kEllipsis, 3, size);
    // The longest run of whole characters that leaves room for the ellipsis.
    int keep = 0;
    for (int at = 0; at < n;) {
        int32_t len = 1;
        vantel_utf8_decode(text + at, &len);
        const int next = at + (len > 0 ? len : 1);
        if (next + 4 > cap || fb_text_width(text, next, size) > room) break;
        keep = at = next;
    }
    std::memcpy(out, text, static_cast<size_t>(keep));
    if (keep + 4 <= cap) {
        std::memcpy(out + keep, kEllipsis, 4);
    } else {
        out[keep] = 0;
    }
    return out;
}

namespace {

thread_local float t_min_contrast = 0;

// sRGB channel to linear light, by table: the ratio is asked for every text.
const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[static_cast<size_t>(i)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double luminance(uint32_t rgb) {
    const auto& t = linear_table();
    return 0.2126 * t[(rgb >> 16) & 0xFF] + 0.7152 * t[(rgb >> 8) & 0xFF] + 0.0722 * t[rgb & 0xFF];
}

// The commonest colour on three rows across the text's box (its top, middle
// and bottom), every fourth column; false when none of it is drawable.
bool colour_beneath(int x, int y, int w, int size, uint32_t* out) {
    constexpr int kKinds = 8;
    uint32_t kind[kKinds];
    int count[kKinds] = {}, kinds = 0;
    const int64_t rows[3] = {int64_t{y} + 1, int64_t{y} + size / 2, int64_t{y} + size - 1};
    for (const int64_t py : rows)
        for (int64_t px = x; px < int64_t{x} + w; px += 4) {
            const int64_t i = gfx_detail::pixel_index(px, py);
            if (i < 0) continue;
            const uint32_t v = fb_rgb[i] & 0xFFFFFFu;
            int k = 0;
            while (k < kinds && kind[k] != v) ++k;
            if (k == kinds) {
                if (kinds == kKinds) continue;  // a busy picture: the first kinds decide
                kind[kinds++] = v;
            }
            ++count[k];
        }
    int best = -1;
    for (int k = 0; k < kinds; ++k)
        if (best < 0 || count[k] > count[best]) best = k;
    if (best < 0) return false;
    *out = kind[best];
    return true;
}

uint32_t readable(uint32_t rgb, uint32_t under, double want) {
    if (fb_contrast_ratio(rgb, under) >= want) return rgb;
    const double to_white = fb_contrast_ratio(0xFFFFFF, under), to_black = fb_contrast_ratio(0, under);
    uint32_t end;
    if (to_white >= want && to_black >= want) end = luminance(under) < 0.18 ? 0xFFFFFF : 0;
    else end = to_white >= to_black ? 0xFFFFFF : 0;
    if (fb_contrast_ratio(end, under) < want) return end;
    // The least step toward `end` that reaches the ratio keeps the hue.
    uint32_t lo = 0, hi = 255;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (fb_contrast_ratio(gfx_detail::mix(rgb, end, mid), under) >= want) hi = mid;
        else lo = mid + 1;
    }
    return gfx_detail::mix(rgb, end, lo) & 0xFFFFFFu;
}

}  // namespace

void fb_text_set_min_contrast(float ratio) { t_min_contrast = ratio > 1 ? ratio : 0; }

double fb_contrast_ratio(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

void fb_draw_text(int x, int y, const char* text, int size, uint32_t rgb) {
    if (t_min_contrast > 0 && text && *text && size > 0 && fb_width > 0) {
        const int w = fb_text_width(text, static_cast<int>(strnlen(text, 4096)), size);
        // Small glyphs' strokes rarely reach full ink: their colour must go
        // further for the pixels to show the asked ratio.
        const double want = t_min_contrast * (size <= 9 ? 2.6 : size <= 10 ? 1.8 : size <= 12 ? 1.5 : 1.0);
        uint32_t under;
        if (colour_beneath(x, y, w, size, &under)) rgb = readable(rgb & 0xFFFFFFu, under, want);
    }
    vantel_ct_draw_text(x, y, text, size, rgb);
}
