// The note header: colours derived from the note colour, the five buttons'
// hit ranges and glyph rectangles, the title rectangle, and the drawing steps
// of the background and header band.
#pragma once

#include <string>
#include <vector>

#include "platform/gtk/window_layer.h"

// Header colour: each channel becomes 9/10 of itself (truncated).
wl::Rgb header_color(int r, int g, int b);
// Ink for glyphs and title, chosen from the header colour's brightness:
// white on dark headers, (30,30,30) otherwise.
wl::Rgb ink_color(int r, int g, int b);

// Name of the header button under client x ("닫기", "색상", "연결", "봉투",
// "첨부"), or "" when none; always "" when hd < 9. Constant texts.
const char* header_button_hit(int x, int width, int hd);

struct HeaderBox {
    int left, top, right, bottom;
};
// Title rectangle: (hd + 1, 0, max(W - 4hd + 7, hd + 1), hd).
HeaderBox header_title_box(int width, int hd);

// Drawing steps for a note of colour (r, g, b), client size w x h, header
// height hd, its title (first line, UTF-8) and its number of links.
std::vector<wl::PaintOp> header_paint_ops(int r, int g, int b, int w, int h, int hd, const std::string& title,
                                          int linkCount);
