// Anti-aliased (Wu) lines and thick lines made of parallel Wu lines. Every
// pixel goes through fb_blend_pixel, so lines clip and leave fb_dirty alone.
#pragma once
#include <cstdint>

// One pixel wide, both ends included.
void fb_line_aa_core(int x0, int y0, int x1, int y1, uint32_t rgb);

// thickness <= 1 is one Wu line; equal ends store one unblended pixel.
void fb_line_thick(int x0, int y0, int x1, int y1, int thickness, uint32_t rgb);
