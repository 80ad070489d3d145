// Shared set-up for the framebuffer opcode tests: the picture, the
// interpreter's screen buffers, the input state and the image slots are not
// part of the machine the program fixture resets, so every run starts here.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/font_slots.h"
#include "gfx/framebuffer.h"
#include "gfx/image.h"
#include "gfx/input_state.h"
#include "tests/vm/program_fixture.h"
#include "vm/fb/fb.h"

inline void reset_graphics() {
    fb_width = 0;
    fb_height = 0;
    fb_dirty = 0;
    fb_stat_bg = 0;
    fb_stat_inited = 0;
    std::memset(fb_rgb, 0, sizeof fb_rgb);
    fb_vm_state_reset();
    input_state_reset();
    for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) vantel_image_handle_free(i);
    vantel_image_count = 0;
}

// Runs items on a freshly reset picture.
inline ProgramResult run_gfx(const ProgramSpec& spec) {
    reset_graphics();
    return run_program(spec);
}

// Items that set a w x h screen (FB_INIT) and drop its result.
inline std::vector<ProgItem> screen(int32_t w, int32_t h, std::vector<ProgItem> then) {
    std::vector<ProgItem> items = {w, h, "FB_INIT", "POP"};
    items.insert(items.end(), then.begin(), then.end());
    return items;
}

// A scratch directory removed with its files.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/vantel_fbop_XXXXXX";
        const char* p = mkdtemp(tmpl);
        dir_ = p != nullptr ? p : "/tmp";
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::string dir_;
};

inline std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels of the picture that are not `bg`, as indices.
inline std::vector<int64_t> lit_pixels(uint32_t bg = 0, int64_t count = FB_CAPACITY) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < count; ++i)
        if (fb_rgb[i] != bg) out.push_back(i);
    return out;
}
