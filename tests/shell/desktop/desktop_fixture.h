// A fresh 1280 x 800 desktop over the shared framebuffer, with the home folder
// in a private temporary directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/framebuffer.h"
#include "gfx/input_state.h"
#include "shell/comp_state.h"

class DesktopTest : public ::testing::Test {
protected:
    static constexpr int kW = 1280;
    static constexpr int kH = 800;

    void SetUp() override {
        // The in-process clipboard, never a real display's.
        unsetenv("DISPLAY");
        // Tests that start over by calling SetUp() again get a new home; the
        // old one goes first so no run leaves folders behind in /tmp.
        RemoveHome();
        char tmpl[] = "/tmp/vantel_desk_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        home_ = dir;
        std::snprintf(shell_home, sizeof shell_home, "%s", home_.c_str());
        std::snprintf(shell_user, sizeof shell_user, "tester");
        fb_width = kW;
        fb_height = kH;
        input_state_reset();
        comp_tick_reset();
        comp_set_enabled(0);
        comp_set_coh_hook(nullptr);
        comp_init(&g_comp, kW, kH);
        s = &g_comp;
    }

    void TearDown() override {
        comp_set_enabled(0);
        comp_set_coh_hook(nullptr);
        RemoveHome();
    }

    void RemoveHome() {
        if (home_.empty()) return;
        const std::string cmd = "rm -rf '" + home_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
        home_.clear();
    }

    // Index of the window with this id, -1 when none.
    int IndexOf(int32_t id) const {
        for (int i = 0; i < s->window_count; ++i)
            if (s->windows[i].id == id) return i;
        return -1;
    }
    CompWindow& Win(int32_t id) { return s->windows[IndexOf(id)]; }

    // Lets every open animation settle.
    void Settle() {
        for (int i = 0; i < 60; ++i) comp_render(s, fb_rgb);
    }

    static uint32_t Px(int x, int y) { return fb_rgb[y * kW + x] & 0xFFFFFF; }

    CompState* s = nullptr;
    std::string home_;
};
