// User-interface text: UTF-8 labels drawn in the system sans-serif face.
// The cell's top-left corner lands on (x, y); size is the cell height in
// pixels. Each inked pixel is rgb mixed with the pixel beneath by the glyph's
// coverage, with top byte 0xFF; pixels whose colour stays the same are left
// untouched (on black, text looks as if drawn on black). Drawing is clipped to
// the box (bytes * size + 8) x (size + 8) that starts 2 pixels above and left
// of (x, y), and to the picture. fb_dirty is left alone. Invalid UTF-8 bytes
// show as U+FFFD; cell heights above 16384 draw nothing.
#pragma once
#include <cstdint>

void fb_draw_text(int x, int y, const char* text, int size, uint32_t rgb);
// While a ratio above 1 is set (on the drawing thread), fb_draw_text first
// holds rgb against the commonest colour beneath the text and, when their
// contrast ratio (relative luminance, as accessibility guidelines measure it)
// is below the ratio, moves rgb toward white or black, whichever side reaches
// it, or the farther one when neither does. 0 turns it off, as at start.
// vantel_ct_draw_text never adjusts.
void fb_text_set_min_contrast(float ratio);
// The contrast ratio of two colours, 1 to 21.
double fb_contrast_ratio(uint32_t a, uint32_t b);
void vantel_ct_draw_text(int x, int y, const char* text, int size, uint32_t rgb);

// How far fb_draw_text moves right for the whole characters among the first
// nbytes bytes of text at this size: where a caret after them belongs. A
// character cut by the limit is left out; 0 when nothing can be measured.
int fb_text_width(const char* text, int nbytes, int size);

// text when it is at most max_w pixels wide at this size; otherwise its
// longest start of whole characters followed by "…" that fits (just "…"
// when nothing does), written into out (cap bytes) and returned.
const char* fb_text_fit(const char* text, int size, int max_w, char* out, int cap);
