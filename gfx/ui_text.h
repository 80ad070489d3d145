// User-interface text: UTF-8 labels drawn in the system sans-serif face.
// The cell's top-left corner lands on (x, y); size is the cell height in
// pixels. Lit pixels are rgb scaled by coverage with top byte 0xFF and replace
// what was below (black text therefore draws nothing). Drawing is clipped to
// the box (bytes * size + 8) x (size + 8) that starts 2 pixels above and left
// of (x, y), and to the picture. fb_dirty is left alone. Invalid UTF-8 bytes
// show as U+FFFD; cell heights above 16384 draw nothing.
#pragma once
#include <cstdint>

void fb_draw_text(int x, int y, const char* text, int size, uint32_t rgb);
void vantel_ct_draw_text(int x, int y, const char* text, int size, uint32_t rgb);
