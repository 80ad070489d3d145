// The desktop's UI face: the system "sans-serif" font chosen by fontconfig,
// with a per-code-point fallback to any installed face that holds the
// character (Hangul comes from NanumGothic, symbols from DejaVu). Rendered by
// FreeType with grey-scale anti-aliasing; needs no display.
//
// Sizes are cell heights: the face is scaled so that its Windows ascent plus
// descent (OS/2 usWinAscent + usWinDescent) spans `size` pixels, and the
// baseline lies at the scaled ascent below the cell's top.
//
// Faces are opened once per thread and glyph bitmaps are cached per thread by
// (face, size, glyph), so concurrent drawing threads never share FreeType state.
#pragma once
#include <cstdint>

namespace ui_font {

// Cell heights above this are refused (nothing is drawn): the FreeType size
// machinery keeps pixel sizes in 16 bits.
inline constexpr int kMaxSize = 16384;
// Glyphs up to this cell height are kept as cached coverage bitmaps; larger
// ones are rasterised straight into the caller's clip box.
inline constexpr int kMaxCachedSize = 256;

struct Glyph {
    int32_t advance;          // pen advance in 1/64 pixel
    int32_t left, top;        // bitmap origin: columns right of the pen, rows above the baseline
    int32_t w, h;             // bitmap size in pixels (0 x 0 for a blank glyph)
    const uint8_t* coverage;  // w * h bytes, rows top first; null for a large glyph
    int32_t face;             // which face of the fallback list
    uint32_t index;           // glyph index within that face
};

// Rows from the cell's top to the baseline for this cell height; -1 when no
// face is available or the size is out of range.
int baseline(int size);

// Looks up the glyph for code point cp at this cell height. False when no face
// can draw at that size. A code point no face holds gives the primary face's
// missing-glyph shape. The returned bitmap stays valid until the next trim().
bool glyph(uint32_t cp, int size, Glyph* out);

// Lets the calling thread's glyph cache drop entries if it has grown too big.
// Call between texts, never while holding Glyph pointers.
void trim();

// Rasterises a glyph (large or not) directly, reporting only the pixels that
// fall inside the clip box [x0, x1) x [y0, y1), given in pixels relative to the
// pen on the baseline with y growing downward. Calls span(user, y, x, len, coverage)
// once per run of equal coverage.
using SpanFn = void (*)(void* user, int y, int x, int len, uint8_t coverage);
void render_clipped(const Glyph& g, int size, int x0, int y0, int x1, int y1, SpanFn span, void* user);

}  // namespace ui_font
