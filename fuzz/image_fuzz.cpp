// Image files (PNG, JPEG, BMP, GIF) through the image slots as a program
// loads them, and through the in-memory decoder; every decoded pixel is read.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "gfx/image.h"

namespace {

// A header may announce a picture of gigabytes: a sound refusal is the
// decoder's business, but the fuzzer's memory limit would call it a crash.
constexpr int64_t kMaxPixels = 4 << 20;

uint32_t touch(const uint8_t* px, int w, int h) {
    uint32_t sum = 0;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    for (size_t i = 0; i < n; ++i) sum += px[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 262144) return -1;
    const std::string path = fuzz_write("picture", data, size);
    int w = 0, h = 0;
    if (vantel_image_info(path.c_str(), &w, &h) && static_cast<int64_t>(w) * h > kMaxPixels) return -1;
    volatile uint32_t sink = 0;
    const int handle = vantel_image_load_handle(path.c_str(), &w, &h);
    if (handle >= 0) {
        int hw = 0, hh = 0;
        if (vantel_image_handle_size(handle, &hw, &hh)) sink = sink + touch(vantel_image_handle_pixels(handle), hw, hh);
        vantel_image_handle_free(handle);
    }
    uint8_t* px = vantel_image_load_mem(data, static_cast<int>(size), &w, &h);
    if (px != nullptr) {
        sink = sink + touch(px, w, h);
        vantel_image_free(px);
    }
    return 0;
}
