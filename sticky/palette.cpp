/*
 * Keeps the note colours and their names in two arrays that share one index, and finds a colour's
 * index by exact match.
 */
#include "sticky/palette.h"

const int g_palette_rgb[kPaletteSize][3] = {{255, 245, 158}, {250, 232, 110}, {255, 204, 133}, {255, 199, 176},
                                            {255, 189, 212}, {247, 148, 166}, {209, 181, 237}, {189, 194, 245},
                                            {158, 214, 252}, {179, 235, 242}, {173, 237, 204}, {194, 235, 148},
                                            {219, 240, 153}, {219, 222, 227}, {77, 82, 92},    {252, 252, 247}};

// Must stay in the order of g_palette_rgb: entry 14 names the colour {77, 82, 92} there.
const char* const g_palette_name[kPaletteSize] = {"노랑", "레몬", "주황", "복숭아", "분홍", "장미", "보라", "라벤더",
                                                  "파랑", "하늘", "민트", "초록",   "연두", "회색", "숯",   "흰색"};

int palette_index_of(int r, int g, int b) {
    for (int i = 0; i < kPaletteSize; ++i)
        if (g_palette_rgb[i][0] == r && g_palette_rgb[i][1] == g && g_palette_rgb[i][2] == b) return i;
    // One channel off is enough for -1, as with 255, 245, 157.
    return -1;
}
