// The six themes as the desktop defines them, and a field-by-field comparison
// that names the first differing field.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "shell/theme.h"

// Field order: name, bg, panel, surface, titlebar, accent, accent2, text, text_dim,
// border, success, warning, danger, menubar_bg, menubar_text, dock_bg, terminal_bg,
// terminal_text, terminal_prompt, editor_bg, editor_gutter, editor_line_hl, selection,
// size, size_title, size_mono, size_small, titlebar_h, dock_h, dock_icon, radius,
// padding, shadow, transparency, animation, preset.
inline const Theme kDark = {"VantelOS Dark",
                            0x111127,
                            0x1A1A2E,
                            0x1E1E33,
                            0x2A2A44,
                            0x4D80FF,
                            0x6699FF,
                            0xE0E0F0,
                            0x808098,
                            0x303050,
                            0x4DD96C,
                            0xFFCC33,
                            0xFF4D4D,
                            0x1E1E33,
                            0xC0C0D0,
                            0x0E0E1A,
                            0x050510,
                            0xC0C0D0,
                            0x50C878,
                            0x0E0E1A,
                            0x181828,
                            0x1A1A33,
                            0x335AB3,
                            11,
                            12,
                            11,
                            9,
                            28,
                            52,
                            44,
                            8,
                            6,
                            6,
                            82,
                            2,
                            0};
// Apart from shadow, 4 here against 6, and the preset number, the sizes and other plain numbers
// match kDark. Light also shares kDark's accent but pairs it with a darker accent2. Neither theme
// follows the plus-40 rule of theme_auto_derive, which would give 0x75A8FF for both.
inline const Theme kLight = {"VantelOS Light",
                             0xE8E8F0,
                             0xF0F0F5,
                             0xF8F8FD,
                             0xE8E8ED,
                             0x4D80FF,
                             0x3060CC,
                             0x303040,
                             0x808090,
                             0xD0D0D8,
                             0x4DD96C,
                             0xFFCC33,
                             0xFF4D4D,
                             0xF4F4F8,
                             0x404050,
                             0x0E0E1A,
                             0x1A1A28,
                             0xC0C0D0,
                             0x50C878,
                             0xFDFDFF,
                             0xF0F0F4,
                             0xF4F4FF,
                             0xD0DDFF,
                             11,
                             12,
                             11,
                             9,
                             28,
                             52,
                             44,
                             8,
                             6,
                             4,
                             82,
                             2,
                             1};
// Four colours here follow from others, with fractions dropped. accent2 is accent plus 0x28 per
// channel: 0x00BCD4 gives 0x28E4FC. border is surface plus 0x1E: 0x142840 gives 0x32465E.
// selection is accent moved toward bg by 100/255, so its red is (0 * 155 + 10 * 100) / 255 = 3.
// text_dim is text moved toward bg by 128/255, so its red is (224 * 127 + 10 * 128) / 255 = 116,
// or 0x74. A change to bg, surface, accent or text means working these out again.
inline const Theme kOcean = {"Ocean",  0x0A1628, 0x0E1E38, 0x142840, 0x1A3050, 0x00BCD4, 0x28E4FC, 0xE0E0F0, 0x747A8B,
                             0x32465E, 0x4DD96C, 0xFFCC33, 0xFF4D4D, 0x0E1E38, 0xC0C0D0, 0x081220, 0x060E18, 0xC0C0D0,
                             0x50C878, 0x060E18, 0x0A1628, 0x0E1E38, 0x037A90, 11,       12,       11,       9,
                             28,       52,       44,       8,        6,        6,        82,       2,        2};
// The four rules of kOcean hold here too: accent 0x66BB6A gives accent2 0x8EE392, and surface
// 0x183020 gives border 0x364E3E.
inline const Theme kForest = {"Forest", 0x0A1A0E, 0x102818, 0x183020, 0x1E3828, 0x66BB6A, 0x8EE392, 0xE0E0F0, 0x747C7E,
                              0x364E3E, 0x4DD96C, 0xFFCC33, 0xFF4D4D, 0x102818, 0xC0C0D0, 0x081408, 0x060E08, 0xC0C0D0,
                              0x81C784, 0x060E08, 0x0A1A0E, 0x102818, 0x417B45, 11,       12,       11,       9,
                              28,       52,       44,       8,        6,        6,        82,       2,        3};
// kOcean's rules again, with the cap in play: the red of accent is already 0xFF and stays there in
// accent2, while 0x6B and 0x35 rise to 0x93 and 0x5D.
inline const Theme kSunset = {"Sunset", 0x1A0E14, 0x281420, 0x301A28, 0x382030, 0xFF6B35, 0xFF935D, 0xE0E0F0, 0x7C7681,
                              0x4E3846, 0x4DD96C, 0xFFAB40, 0xFF5252, 0x281420, 0xC0C0D0, 0x14080E, 0x0E060A, 0xC0C0D0,
                              0xFF8A65, 0x0E060A, 0x1A0E14, 0x281420, 0xA54628, 11,       12,       11,       9,
                              28,       52,       44,       8,        6,        6,        82,       2,        4};
// The kOcean rules do not apply: 0xBB plus 0x28 would be 0xE3, but accent2 is 0xDD. accent2,
// border, text_dim and selection are values of their own here.
inline const Theme kMono = {"Mono",   0x0A0A0A, 0x161616, 0x1E1E1E, 0x282828, 0xBBBBBB, 0xDDDDDD, 0xE0E0E0, 0x808080,
                            0x404040, 0x80C080, 0xC0C080, 0xC08080, 0x161616, 0xC0C0C0, 0x080808, 0x040404, 0xB0B0B0,
                            0xC0C0C0, 0x040404, 0x0A0A0A, 0x161616, 0x404040, 11,       12,       11,       9,
                            28,       52,       44,       8,        6,        6,        82,       2,        5};

// Reads both themes as raw memory: 32 bytes of name, then 35 values of 4 bytes each. The checks
// are EXPECTs, so one call reports each field that differs and the calling test goes on.
inline void ExpectSameTheme(const Theme& expected, const Theme& actual) {
    // Must stay in the order the fields have in Theme, since a name is matched to its value by
    // position alone.
    static const char* const kFields[] = {
        "bg",         "panel",         "surface",        "titlebar",    "accent",        "accent2",
        "text",       "text_dim",      "border",         "success",     "warning",       "danger",
        "menubar_bg", "menubar_text",  "dock_bg",        "terminal_bg", "terminal_text", "terminal_prompt",
        "editor_bg",  "editor_gutter", "editor_line_hl", "selection",   "size",          "size_title",
        "size_mono",  "size_small",    "titlebar_h",     "dock_h",      "dock_icon",     "radius",
        "padding",    "shadow",        "transparency",   "animation",   "preset"};
    // Compares all 32 bytes, not just the text, so bytes after the terminator count and a builder
    // or loader must zero them.
    EXPECT_EQ(0, std::memcmp(expected.name, actual.name, sizeof expected.name))
        << "name: \"" << std::string(actual.name, strnlen(actual.name, 32)) << "\"";
    // Entry i lies at byte 32 + 4 * i: bg at 32, preset, the last with i = 34, at 168.
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
        uint32_t e, a;
        // Copying the bytes lets signed and unsigned fields share one path; a preset of -1
        // therefore prints as 0xffffffff.
        std::memcpy(&e, reinterpret_cast<const char*>(&expected) + 32 + 4 * i, 4);
        std::memcpy(&a, reinterpret_cast<const char*>(&actual) + 32 + 4 * i, 4);
        EXPECT_EQ(e, a) << kFields[i] << std::hex << ": expected 0x" << e << ", got 0x" << a;
    }
    // Covers the whole struct once more, so a difference in bytes that kFields does not reach
    // still fails.
    EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof expected));
}
