// A 1280 x 800 framebuffer fixture for the widget toolkit, with pixel and
// text-mask probes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "shell/ui.h"
#include "shell/ui_layout.h"

inline constexpr int kW = 1280;
inline constexpr int kH = 800;

class ShellUiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fb_width = kW;
        fb_height = kH;
        Clear(0);
        std::memset(anim_hover, 0, sizeof anim_hover);
        std::memset(anim_state, 0, sizeof anim_state);
        std::memset(&ctx, 0, sizeof ctx);
        ctx.screen_w = kW;
        ctx.screen_h = kH;
    }

    static void Clear(uint32_t rgb) {
        for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = rgb;
    }
    static uint32_t Px(int x, int y) { return fb_rgb[y * kW + x]; }

    // Glyph pixels carry a top byte of 0xFF; shapes never do. The mask of a
    // region lists them with their colours.
    struct Ink {
        int x, y;
        uint32_t rgb;
        bool operator==(const Ink&) const = default;
    };
    static std::vector<Ink> InkIn(int x0, int y0, int x1, int y1) {
        std::vector<Ink> ink;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < kH; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < kW; ++x)
                if ((Px(x, y) >> 24) == 0xFF) ink.push_back({x, y, Px(x, y)});
        return ink;
    }
    // The ink that fb_draw_text alone leaves in the same region, drawn over
    // the colour the control has beneath its text (text blends with it).
    static std::vector<Ink> ReferenceInk(int x, int y, const char* text, int size, uint32_t rgb, int x0, int y0, int x1,
                                         int y1, uint32_t bg = 0) {
        std::vector<uint32_t> saved(fb_rgb, fb_rgb + kW * kH);
        Clear(bg);
        fb_draw_text(x, y, text, size, rgb);
        std::vector<Ink> ink = InkIn(x0, y0, x1, y1);
        std::copy(saved.begin(), saved.end(), fb_rgb);
        return ink;
    }

    void Begin(int x, int y, int w, int h) { ui_begin(&ctx, x, y, w, h); }
    void Pointer(int mx, int my, int clicked) {
        ctx.mouse_x = mx;
        ctx.mouse_y = my;
        ctx.clicked = clicked;
    }

    UiCtx ctx;
};
