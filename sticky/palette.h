// The 16 named note colours. A note's palette index is the first entry equal
// to its colour, or -1 for any other colour.
#pragma once

constexpr int kPaletteSize = 16;

extern const int g_palette_rgb[kPaletteSize][3];
extern const char* const g_palette_name[kPaletteSize];

int palette_index_of(int r, int g, int b);
