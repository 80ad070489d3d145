// Vector glyph files: read into an outline and filled at a few sizes and
// places, including ones that reach past the picture's edges.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "gfx/framebuffer.h"
#include "gfx/glyph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    const std::string path = fuzz_write("shape.glyph", data, size);
    gv_ncache = 0;  // the cache is keyed by path: forget the last input
    fb_width = 320;
    fb_height = 200;
    fb_fill_glyph_v4(path.c_str(), 10, 10, 24, 0xFFFFFF);
    fb_fill_glyph_v4(path.c_str(), -40, 150, 300, 0x00FF00);
    fb_fill_glyph_v4(path.c_str(), 310, -5, 1, 0xFF0000);
    return 0;
}
