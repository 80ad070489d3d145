/*
 * Turns a note's colour and size into the look and the click areas of its header band. Painting
 * and hit testing are separate functions that share no table: both compute the button places from
 * the width and the header height, so an offset changed in one must be changed in the other.
 * Nothing is drawn here; the result is an ordered list of steps.
 */
#include "sticky/header_layout.h"

#include <algorithm>

wl::Rgb header_color(int r, int g, int b) { return {9 * r / 10, 9 * g / 10, 9 * b / 10}; }

wl::Rgb ink_color(int r, int g, int b) {
    wl::Rgb h = header_color(r, g, b);
    // The weights add up to 1000, so the limit below stands for a brightness of 128. Note colour
    // (255, 245, 158) has the header (229, 220, 142) and a sum of 213799, which gives the dark
    // ink.
    long lum = 299L * h.r + 587L * h.g + 114L * h.b;
    if (lum < 128000) return {255, 255, 255};
    return {30, 30, 30};
}

// With W = 260 and hd = 24 the ranges are 5..20, 239..253, 218..233, 197..212 and 176..191, in the
// order tested. On a note so narrow that they overlap, the earlier test wins.
const char* header_button_hit(int x, int W, int hd) {
    if (hd - 8 <= 0) return "";
    if (x > 4 && x < hd - 3) return "닫기";
    if (x >= W - hd + 3 && x < W - 5) return "색상";
    if (x >= W - 2 * hd + 6 && x < W - hd - 2) return "연결";
    if (x >= W - 3 * hd + 9 && x < W - 2 * hd + 1) return "봉투";
    if (x >= W - 4 * hd + 12 && x < W - 3 * hd + 4) return "첨부";
    return "";
}

// The right edge stops short of the leftmost of the right-hand buttons: 171 against 176 for W =
// 260, hd = 24. On a narrow note it falls back to the left edge, giving an empty box, never a
// negative width.
HeaderBox header_title_box(int W, int hd) { return {hd + 1, 0, std::max(W - 4 * hd + 7, hd + 1), hd}; }

namespace {

wl::PaintOp glyph(const char* text, int l, int t, int r, int b, wl::FontRole font, wl::Rgb ink) {
    wl::PaintOp op;
    op.kind = wl::PaintOp::kText;
    op.left = l;
    op.top = t;
    op.right = r;
    op.bottom = b;
    op.ink = ink;
    op.font = font;
    op.text = text;
    op.center = true;
    return op;
}

}  // namespace

std::vector<wl::PaintOp> header_paint_ops(int r, int g, int b, int W, int H, int hd, const std::string& title,
                                          int linkCount) {
    wl::Rgb body{r, g, b};
    wl::Rgb head = header_color(r, g, b);
    wl::Rgb ink = ink_color(r, g, b);
    std::vector<wl::PaintOp> ops;
    wl::PaintOp fill;
    fill.kind = wl::PaintOp::kFill;
    fill.right = W;
    fill.bottom = H;
    fill.fill = body;
    ops.push_back(fill);
    // The same step is reused for the band, which must come after the body fill or be covered by
    // it.
    fill.bottom = hd;
    fill.fill = head;
    ops.push_back(fill);

    ops.push_back(glyph("✕", 5, 4, hd - 3, hd - 4, wl::FontRole::Header, ink));
    wl::PaintOp swatch;
    swatch.kind = wl::PaintOp::kRoundRect;
    swatch.left = W - hd + 4;
    swatch.top = 5;
    swatch.right = W - 6;
    swatch.bottom = hd - 5;
    swatch.fill = body;
    swatch.ink = ink;
    swatch.corner = 6;
    ops.push_back(swatch);
    ops.push_back(glyph("🔗", W - 2 * hd + 6, 4, W - hd - 2, hd - 4, wl::FontRole::Emoji, ink));
    ops.push_back(glyph("✉", W - 3 * hd + 9, 4, W - 2 * hd + 1, hd - 4, wl::FontRole::Emoji, ink));
    ops.push_back(glyph("📎", W - 4 * hd + 12, 4, W - 3 * hd + 4, hd - 4, wl::FontRole::Emoji, ink));

    HeaderBox tb = header_title_box(W, hd);
    if (!title.empty()) {
        wl::PaintOp t = glyph(title.c_str(), tb.left, tb.top, tb.right, tb.bottom, wl::FontRole::Header, ink);
        t.center = false;
        t.ellipsize = true;
        ops.push_back(t);
    }
    if (linkCount > 0) {
        // The count follows the title; the layer places it behind the title's
        // drawn width and drops it when no room is left.
        wl::PaintOp c = glyph(("  🔗" + std::to_string(linkCount)).c_str(), tb.left, tb.top, tb.right, tb.bottom,
                              wl::FontRole::Emoji, ink);
        c.center = false;
        // Set only when the title step was pushed just before this one; without a title the count
        // starts at the box's left edge.
        c.follows_previous = !title.empty();
        ops.push_back(c);
    }
    return ops;
}
