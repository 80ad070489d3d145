// The work both sides of the graphics comparisons draw: a 1280 x 800 picture
// and a desktop frame of 200 UI labels in Latin and Hangul.
#pragma once

#include <string>
#include <vector>

namespace gfx_cases {

constexpr int kW = 1280, kH = 800;

struct Label {
    std::string text;
    int size, x, y;
};

inline std::vector<Label> desktop_labels() {
    const char* words[] = {"Finder",      "Terminal",       "설정",      "종료",    "Browser", "메신저",
                           "Wallet 지갑", "About VantelOS", "Documents", "새 폴더", "Quit",    "편집기 Editor"};
    const int sizes[] = {11, 12, 13, 14, 16, 18};
    std::vector<Label> out;
    for (int i = 0; i < 200; ++i) out.push_back({words[i % 12], sizes[i % 6], 20 + (i % 8) * 150, 20 + (i / 8) * 30});
    return out;
}

}  // namespace gfx_cases
