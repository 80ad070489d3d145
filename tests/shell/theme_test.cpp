/*
 * Pins down how themes are built, altered and put into use, with exact colour values. Builders are
 * run over memory filled with a pattern and compared byte for byte with the tables in
 * theme_expect.h. The functions that alter a theme start from a known preset, and the expected
 * result is that preset's table with only the affected fields changed. The last group installs
 * themes into the global g_comp and checks that dark mode and its switch follow the preset number,
 * so that group resets the shared state before each test.
 */
#include "shell/theme.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "shell/comp_state.h"
#include "tests/shell/theme_expect.h"

namespace {

// Pairs a requested number with the full theme it must build; the preset field inside expected may
// differ from the number asked for.
struct PresetCase {
    int32_t preset;
    Theme expected;
};

// Without this, googletest would print the struct as raw bytes on failure.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << "preset " << c.preset; }

// A minus sign is not allowed in a test name, so -1 becomes "minus_1". Widening to 64 bits comes
// before the negation because -INT_MIN does not fit in 32 bits.
std::string PresetCaseName(const ::testing::TestParamInfo<PresetCase>& info) {
    int32_t p = info.param.preset;
    return p < 0 ? "minus_" + std::to_string(-static_cast<int64_t>(p)) : std::to_string(p);
}

class ShellThemePreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(ShellThemePreset, BuildsEveryFieldOfTheTable) {
    Theme t;
    std::memset(&t, 0xA5, sizeof t);  // every byte must be written, name padding included
    // The builder also returns the pointer it was given.
    EXPECT_EQ(theme_preset(&t, GetParam().preset), &t);
    ExpectSameTheme(GetParam().expected, t);
}

// Numbers outside 0 to 5 build Dark, and the result carries preset 0, not the number asked for: 6
// gives kDark unchanged.
INSTANTIATE_TEST_SUITE_P(AllPresets, ShellThemePreset,
                         ::testing::Values(PresetCase{0, kDark}, PresetCase{1, kLight}, PresetCase{2, kOcean},
                                           PresetCase{3, kForest}, PresetCase{4, kSunset}, PresetCase{5, kMono},
                                           PresetCase{6, kDark}, PresetCase{-1, kDark}, PresetCase{INT_MIN, kDark},
                                           PresetCase{INT_MAX, kDark}),
                         PresetCaseName);

// The filled memory shows that both builders write the whole struct and do not rely on a cleared
// one.
TEST(ShellTheme, DefaultBuildersMatchTheirPresets) {
    Theme dark, light;
    std::memset(&dark, 0x5A, sizeof dark);
    std::memset(&light, 0x5A, sizeof light);
    EXPECT_EQ(theme_default_dark(&dark), &dark);
    EXPECT_EQ(theme_default_light(&light), &light);
    ExpectSameTheme(kDark, dark);
    ExpectSameTheme(kLight, light);
}

// Here an unknown number is "Custom", while theme_preset builds Dark for the same number.
TEST(ShellTheme, PresetNames) {
    const struct {
        int32_t preset;
        const char* name;
    } cases[] = {{0, "Dark"}, {1, "Light"},  {2, "Ocean"},   {3, "Forest"}, {4, "Sunset"},
                 {5, "Mono"}, {6, "Custom"}, {-1, "Custom"}, {7, "Custom"}, {INT_MIN, "Custom"}};
    for (const auto& c : cases) EXPECT_STREQ(theme_preset_name(c.preset), c.name) << c.preset;
}

// accent2 adds 0x28 to each channel, capped at 0xFF, and selection subtracts 0x50, stopping at 0.
// For 0xFF6600 that gives FF, 8E, 28 and AF, 16, 00. This selection is not the blend toward bg
// that theme_auto_derive makes.
TEST(ShellTheme, SetAccentChangesOnlyTheAccentFamily) {
    const struct {
        uint32_t rgb, accent2, selection;
    } cases[] = {
        {0xFF6600, 0xFF8E28, 0xAF1600},
        {0x000000, 0x282828, 0x000000},
        {0xFFFFFF, 0xFFFFFF, 0xAFAFAF},
        // The top byte is kept in accent but plays no part in the derived colours.
        {0xAB102030, 0x384858, 0x000000},
    };
    for (const auto& c : cases) {
        Theme t;
        theme_default_dark(&t);
        theme_set_accent(&t, c.rgb);
        Theme expected = kDark;
        expected.accent = c.rgb;
        expected.accent2 = c.accent2;
        expected.selection = c.selection;
        // A changed accent makes the theme a custom one, so the preset number becomes -1.
        expected.preset = -1;
        ExpectSameTheme(expected, t);
    }
}

// The size is held between 8 and 18; title is one more, mono the same, and small two less but at
// least 7. So 3 becomes 8, 9, 8, 7 and 40 becomes 18, 19, 18, 16.
TEST(ShellTheme, SetFontSizeClampsAndKeepsThePreset) {
    const struct {
        int32_t size;
        int32_t s, title, mono, small;
    } cases[] = {
        {14, 14, 15, 14, 12}, {3, 8, 9, 8, 7},     {9, 9, 10, 9, 7},      {40, 18, 19, 18, 16},      {8, 8, 9, 8, 7},
        {18, 18, 19, 18, 16}, {10, 10, 11, 10, 8}, {INT_MIN, 8, 9, 8, 7}, {INT_MAX, 18, 19, 18, 16},
    };
    for (const auto& c : cases) {
        Theme t;
        // Starts from Sunset so that a preset reset to 0 or -1 would be noticed; unlike a new
        // accent, a new font size keeps the number.
        theme_preset(&t, 4);
        theme_set_font_size(&t, c.size);
        Theme expected = kSunset;
        expected.size = c.s;
        expected.size_title = c.title;
        expected.size_mono = c.mono;
        expected.size_small = c.small;
        ExpectSameTheme(expected, t);
    }
}

// kDark's own values for these four fields differ from the derived ones, so a field left alone
// would fail. The red of selection, for example, is (77 * 155 + 17 * 100) / 255 = 53, or 0x35. The
// preset number stays 0.
TEST(ShellTheme, AutoDeriveRecomputesFromTheOtherColours) {
    Theme t = kDark;
    theme_auto_derive(&t);
    Theme expected = kDark;
    expected.accent2 = 0x75A8FF;    // accent + 40 per channel, capped
    expected.selection = 0x3554AA;  // accent toward bg by 100/255
    expected.border = 0x3C3C51;     // surface + 30
    expected.text_dim = 0x78788B;   // text toward bg by 128/255
    ExpectSameTheme(expected, t);
}

// w is the share of b out of 255: 0 gives a, 255 gives b. At 128 black toward white gives 0x80,
// but white toward black gives 0x7F, as 128 is just over half.
TEST(ShellTheme, Mix) {
    const struct {
        uint32_t a, b, w, expected;
    } cases[] = {
        {0x4D80FF, 0x111127, 100, 0x3554AA},   {0xFF4D80FF, 0x111127, 0, 0x4D80FF},  // top bytes are dropped
        {0x4D80FF, 0xEE111127, 255, 0x111127}, {0x000000, 0xFFFFFF, 128, 0x808080}, {0xFFFFFF, 0x000000, 128, 0x7F7F7F},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::mix(c.a, c.b, c.w), c.expected) << std::hex << c.a << " " << c.b;
}

// Reads at most six characters, each shifting the value by four bits, and counts a non-digit as 0.
// "12 4" is therefore 0x1204, and the '#' in "#FF8800" uses up one of the six places.
TEST(ShellTheme, ParseHex) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"", 0},          {"ff8800", 0xFF8800}, {"FF8800", 0xFF8800}, {"FF8800AA", 0xFF8800}, {"#FF8800", 0x0FF880},
        {"12 4", 0x1204}, {"fff", 0xFFF},       {"xyz", 0},           {"FFFFFFFF", 0xFFFFFF}, {"-1", 0x1},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::parse_hex(c.text), c.expected) << c.text;
}

// g_comp outlives each test, so it is rebuilt here as a dark desktop with some switches on and
// some off.
class ShellThemeApply : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&g_comp, 0, sizeof g_comp);
        theme_default_dark(&g_comp.theme);
        g_comp.dark_mode = 1;
        g_comp.general_toggles[0] = 1;
        g_comp.general_toggles[1] = 1;
        g_comp.general_toggles[4] = 1;
    }
};

TEST_F(ShellThemeApply, DarkModeFollowsThePresetNumberAlone) {
    const struct {
        int32_t build;   // preset to build
        int32_t preset;  // preset number stored before applying
        int32_t dark;
    } cases[] = {
        {3, 3, 1}, {1, 1, 0}, {0, 0, 1}, {5, 5, 1}, {1, -1, 1},  // the light colours with a custom number: dark mode on
        {0, 1, 0},  // dark colours numbered as the light preset: dark mode off
        {0, 7, 1},
    };
    for (const auto& c : cases) {
        // googletest calls SetUp once per test, so the loop calls it again to keep one case from
        // leaking into the next.
        SetUp();
        // Both flags start opposite to the expected result, so theme_apply has to write them to
        // pass.
        g_comp.dark_mode = 1 - c.dark;
        g_comp.general_toggles[0] = 1 - c.dark;
        Theme t;
        theme_preset(&t, c.build);
        // Set after building, so that colours and number can disagree; only preset 1 turns dark
        // mode off.
        t.preset = c.preset;
        theme_apply(&g_comp, &t);
        EXPECT_EQ(0, std::memcmp(&g_comp.theme, &t, sizeof t)) << c.build << "/" << c.preset;
        EXPECT_EQ(g_comp.dark_mode, c.dark) << c.build << "/" << c.preset;
        EXPECT_EQ(g_comp.general_toggles[0], c.dark) << c.build << "/" << c.preset;
        // The other switches are not the theme's business.
        EXPECT_EQ(g_comp.general_toggles[1], 1);
        // Switches 2 and 3 start at 0, while 1 and 4 start at 1, so a stray write of either value
        // would show.
        EXPECT_EQ(g_comp.general_toggles[2], 0);
        EXPECT_EQ(g_comp.general_toggles[3], 0);
        EXPECT_EQ(g_comp.general_toggles[4], 1);
    }
}

TEST_F(ShellThemeApply, ForestInstalled) {
    Theme t;
    theme_preset(&t, 3);
    theme_apply(&g_comp, &t);
    EXPECT_EQ(g_comp.theme.accent, 0x66BB6Au);
    EXPECT_EQ(g_comp.dark_mode, 1);
}

// The colours stay light throughout, but theme_set_accent changes the preset from 1 to -1, and the
// next theme_apply takes any number other than 1 as dark.
TEST_F(ShellThemeApply, LightThenAccentOnTheActiveThemeTurnsDarkModeBackOn) {
    Theme light;
    theme_default_light(&light);
    theme_apply(&g_comp, &light);
    EXPECT_EQ(g_comp.dark_mode, 0);
    EXPECT_EQ(g_comp.general_toggles[0], 0);

    theme_set_accent(&g_comp.theme, 0x00FF00);
    // A separate copy is needed because source and destination are the same object below;
    // comparing g_comp.theme with itself would prove nothing.
    Theme before = g_comp.theme;
    theme_apply(&g_comp, &g_comp.theme);  // installing the active theme itself
    EXPECT_EQ(0, std::memcmp(&g_comp.theme, &before, sizeof before));
    EXPECT_EQ(g_comp.dark_mode, 1);
    EXPECT_EQ(g_comp.general_toggles[0], 1);
}

}  // namespace
