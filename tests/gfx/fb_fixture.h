// Shared fixture: a cleared framebuffer of a chosen size with fb_dirty at 0.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"

class FbTest : public ::testing::Test {
protected:
    void SetUp() override { reset(100, 100); }

    static void reset(int w, int h, uint32_t fill = 0) {
        fb_width = w;
        fb_height = h;
        std::fill(fb_rgb, fb_rgb + FB_CAPACITY, fill);
        fb_dirty = 0;
    }
    static uint32_t px(int x, int y) { return fb_rgb[static_cast<size_t>(y) * fb_width + x]; }
    static std::vector<uint32_t> snapshot() { return std::vector<uint32_t>(fb_rgb, fb_rgb + FB_CAPACITY); }
    // Indices whose pixel differs from the snapshot.
    static std::vector<size_t> changed_since(const std::vector<uint32_t>& before) {
        std::vector<size_t> out;
        for (size_t i = 0; i < before.size(); ++i)
            if (fb_rgb[i] != before[i]) out.push_back(i);
        return out;
    }
};
