// Where the test card puts each element, shared by the card and its pixel probes.
#pragma once
#include <cstdint>

namespace card {

inline constexpr int kWidth = 1280, kHeight = 800;
inline constexpr uint32_t kBackground = 0x1E1E2E;

// Rounded panels.
inline constexpr int kPanelRadius = 18;
inline constexpr uint32_t kPanel = 0x2E3440;
struct Rect {
    int x, y, w, h;
};
inline constexpr Rect kLinesPanel{40, 40, 560, 340};
inline constexpr Rect kTextPanel{640, 40, 600, 340};
inline constexpr Rect kFontPanel{40, 420, 560, 340};
inline constexpr Rect kMediaPanel{640, 420, 600, 340};

// Lines inside the lines panel.
inline constexpr uint32_t kThin = 0xFFFFFF, kThick = 0xFF5555, kDiagonal = 0xA3BE8C;
inline constexpr int kThinY = 90, kThickY = 140, kThickness = 5;
inline constexpr int kLineX0 = 80, kLineX1 = 560;
inline constexpr int kDiagX0 = 80, kDiagY0 = 180, kDiagX1 = 560, kDiagY1 = 350;

// UI text rows: "종료 Quit 설정" at sizes 11 to 24.
inline constexpr const char* kUiText = "종료 Quit 설정";
inline constexpr int kTextSizes[] = {11, 14, 16, 18, 20, 24};
inline constexpr int kTextX = 670, kTextY0 = 70, kTextRowGap = 12;
inline constexpr uint32_t kTextColour = 0xECEFF4;
inline constexpr int text_row_y(int row) {
    int y = kTextY0;
    for (int i = 0; i < row; ++i) y += kTextSizes[i] + kTextRowGap;
    return y;
}

// DejaVu Sans through a TrueType font slot.
inline constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kFontText = "DejaVu Sans 32";
inline constexpr int kFontX = 70, kFontY = 460;
inline constexpr float kFontPx = 32.0f;
inline constexpr uint32_t kFontColour = 0xFFD580;

// A PNG decoded through an image handle: a 128 x 128 red/green ramp, blue 0x40.
inline constexpr int kImageX = 680, kImageY = 470, kImageSize = 128;
inline constexpr uint32_t image_pixel(int x, int y) {
    return (static_cast<uint32_t>(x * 2) << 16) | (static_cast<uint32_t>(y * 2) << 8) | 0x40u;
}

// A vector glyph: a diamond with a square hole, at this size and colour.
inline constexpr int kGlyphX = 900, kGlyphY = 470, kGlyphSize = 240;
inline constexpr uint32_t kGlyphColour = 0x88C0D0;
inline constexpr const char* kGlyphText =
    "EM: 1000\n어드밴스: 1000\n경계: 0 0 1000 1000\n---\n"
    "M 500 0\nL 1000 500\nQ 750 750 500 1000\nC 300 900 100 700 0 500\n"
    "M 400 400\nL 400 600\nL 600 600\nL 600 400\n";

}  // namespace card
