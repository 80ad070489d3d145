// One frame of every control, written to ui_gallery.ppm in the test's working
// folder for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gfx/draw.h"
#include "tests/shell/ui_test_util.h"

namespace {

using ShellUiGallery = ShellUiFixture;

// Lays out one frame from top to bottom. The static values outlive the call, so each frame sees
// the same state and the eased colours can settle on it.
void DrawGallery(UiCtx* c) {
    const UiStyle style = {0x1E1E33, 0xE0E0F0, 0x4D80FF, 0x6699FF, 0x303050, 6, 11};
    const char* const tabs[] = {"General", "Display", "Sound"};
    const char* const sizes[] = {"Small", "Medium", "Large"};
    static int tab = 1, size = 1, dark = 1, sounds = 0, sync = 1, never = 0;
    static float volume = 0.6f;
    const int url_len = 19;

    fb_fill_rect(0, 0, kW, kH, 0x111127);
    ui_begin(c, 40, 30, 560, 740);
    ui_card(c, 560, 740, 0x1A1A2E, 10);
    ui_label(c, "Widget gallery", 16, 0xE0E0F0);
    ui_tab_bar(c, tabs, 3, &tab, 540);
    ui_spacing(c, 8);
    ui_button(c, "Apply", 90, 28, &style);
    ui_button(c, "Cancel", 90, 28, &style);
    ui_badge(c, 7, 0xFF4D4D);
    // Ends the button row: the cursor goes back to the left and down by 28 + 6. Without it the
    // toggle would start to the right of the buttons.
    ui_row(c, 0);
    ui_toggle(c, "Dark Mode", &dark, &style);
    ui_toggle(c, "Sounds", &sounds, &style);
    ui_input(c, "vantel://home/about", &url_len, 127, 300, 30, 1);
    ui_progress(c, 300, 10, 0.45f, 0x4DD96C, 0x303050);
    ui_slider(c, 300, &volume, 0x4D80FF, 0x303050);
    ui_dropdown(c, sizes, 3, &size, 200, &style);
    ui_checkbox(c, "Sync notes", &sync, &style);
    ui_checkbox(c, "Never", &never, &style);
    ui_separator(c, 540, 0x303050);
    ui_list_item(c, "Selected item", 1, 300, 28, &style);
    ui_list_item(c, "Hovered item", 0, 300, 28, &style);
    ui_list_item(c, "Idle item", 0, 300, 28, &style);
    ui_tooltip("A tooltip", 400, 300);
}

TEST_F(ShellUiGallery, WritesOneFrameOfEveryControl) {
    ctx.mouse_x = 100;
    // Adds up the cursor's steps in DrawGallery. They reach 363, the top of "Hovered item", and 10
    // more puts the pointer inside it at 373. A change in height above that item has to be made
    // here too.
    ctx.mouse_y = 30 + 6 + 20 + 29 + 8 + 34 + 28 + 28 + 36 + 14 + 20 + 32 + 22 + 22 + 6 + 28 + 10;
    for (int frame = 0; frame < 40; ++frame) {  // let the eased values settle
        // The last frame is 39, in the half of the blink where the input's caret is hidden.
        ctx.frame = frame;
        DrawGallery(&ctx);
    }
    const char* path = "ui_gallery.ppm";
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
    std::string row(kW * 3, '\0');
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Only the low 24 bits are written, red first; the 0xFF that glyph pixels carry in the
            // top byte is dropped.
            uint32_t p = Px(x, y);
            row[3 * x] = static_cast<char>(p >> 16);
            row[3 * x + 1] = static_cast<char>(p >> 8);
            row[3 * x + 2] = static_cast<char>(p);
        }
        ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), f), row.size());
    }
    // Buffered bytes may reach the disk only now, so a failed write can first show here.
    ASSERT_EQ(std::fclose(f), 0);

    // The controls left the background in their places.
    EXPECT_EQ(Px(1000, 700), 0x111127u);
    EXPECT_EQ(Px(590, 400), 0x1A1A2Eu);
    EXPECT_EQ(Px(400, 84), 0xD0D0D8u);  // the tab bar's bottom line
}

}  // namespace
