// Vector glyphs stored one per text file: a header (EM:, 어드밴스, 경계) and,
// after a "---" line, a path of M/L/Q/C commands in font units (y up). Curves
// are flattened once at load; outlines are cached by path.
#pragma once
#include <cstdint>

inline constexpr int GV_MAX_POINTS = 8192;
inline constexpr int GV_MAX_CONTOURS = 128;
inline constexpr int GV_CACHE_SIZE = 512;
inline constexpr int GV_COV_BYTES = 360000;

struct GlyphOutline {
    char path[256];
    int32_t units_per_em;
    int32_t advance;
    int32_t xmin, ymin, xmax, ymax;
    float pts[GV_MAX_POINTS][2];
    int32_t npts;
    int32_t contour_start[GV_MAX_CONTOURS];
    int32_t contour_len[GV_MAX_CONTOURS];
    int32_t ncontours;
    int32_t valid;  // 0 when the file could not be opened
};

extern GlyphOutline* gv_cache;  // GV_CACHE_SIZE records, allocated on first load
extern int32_t gv_ncache;

// The cached outline for path (loaded on a miss), or NULL when the cache
// cannot be allocated. A missing file is cached as an invalid record.
GlyphOutline* gv_load(const char* path);

// Fills the glyph at pixel size `size`: em square's left edge at x, baseline
// at y + 0.8 * size; 4 x 4 supersampling, non-zero winding, blended.
void fb_fill_glyph_v4(const char* glyph_path, int x, int y, int size, uint32_t rgb);
