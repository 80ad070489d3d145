// Font, image and text opcodes: they check and convert their operands and
// call the font slots, image handles, UI text and vector glyphs of gfx/.
#include <cstdint>
#include <cstdlib>

#include "core/strpool.h"
#include "gfx/draw.h"
#include "gfx/font_slots.h"
#include "gfx/glyph.h"
#include "gfx/image.h"
#include "gfx/ui_text.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Operands come off in reverse, so a program pushes red, green, blue and blue is on top. Each
// channel keeps only its low 8 bits: 1, 2, 3 gives 0x010203, 256 becomes 0 and -1 becomes 255.
uint32_t pop_rgb() {
    const int32_t b = pop_int();
    const int32_t g = pop_int();
    const int32_t r = pop_int();
    return (static_cast<uint32_t>(r) & 255u) << 16 | (static_cast<uint32_t>(g) & 255u) << 8 |
           (static_cast<uint32_t>(b) & 255u);
}

// The bytes of a live string handle, or null.
const char* live_text(int32_t s) { return str_valid(s) ? str_ptr(s) : nullptr; }

// Pushes no result. All seven operands are popped before the handle is tested, so a dead string
// draws nothing yet leaves the stack at the same depth.
void op_rgb_text() {
    const uint32_t rgb = pop_rgb();
    const int32_t px = pop_int();
    const int32_t s = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    if (const char* text = live_text(s)) fb_draw_text(x, y, text, px, rgb);
}

void op_font_load() {
    const char* path = live_text(pop_int());
    if (path == nullptr) {
        push_int(-1);
        return;
    }
    // Every negative slot is folded into -1, the same answer a dead path handle gets.
    const int slot = vantel_font_load(path);
    push_int(slot < 0 ? -1 : slot);
}

void op_text_width() {
    const int32_t px = pop_int();
    const int32_t s = pop_int();
    const int32_t font = pop_int();
    const char* text = live_text(s);
    push_int(text == nullptr ? 0 : vantel_text_width(font, text, static_cast<float>(px)));
}

void op_font_metrics() {
    const int32_t px = pop_int();
    const int32_t font = pop_int();
    int ascent = 0, descent = 0, gap = 0;
    vantel_font_metrics(font, static_cast<float>(px), &ascent, &descent, &gap);
    // The subtraction is done unsigned because signed overflow would be undefined. An ascent of 12
    // and a descent of -3 push 15; the line gap is dropped.
    push_int(static_cast<int32_t>(static_cast<uint32_t>(ascent) - static_cast<uint32_t>(descent)));
}

// White pixels with the coverage as alpha, registered as an image handle.
// Both buffers are released on every failure path.
void op_text_render() {
    const int32_t px = pop_int();
    const int32_t s = pop_int();
    const int32_t font = pop_int();
    const char* text = live_text(s);
    if (text == nullptr) {
        push_int(-1);
        return;
    }
    int w = 0, h = 0;
    unsigned char* cov = vantel_text_render(font, text, static_cast<float>(px), &w, &h);
    if (cov == nullptr) {
        push_int(-1);
        return;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The signs are tested before n is used, since a negative size cast to size_t turns huge. The
    // division keeps n * 4 from wrapping into a block too small for the loop below.
    uint8_t* rgba = (w > 0 && h > 0 && n <= SIZE_MAX / 4) ? static_cast<uint8_t*>(std::malloc(n * 4)) : nullptr;
    int32_t handle = -1;
    if (rgba != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 255;
            // Coverage 128 becomes the pixel 255, 255, 255, 128.
            rgba[4 * i + 3] = cov[i];
        }
        handle = vantel_image_alloc(rgba, w, h);
        // The pixels are freed here only when no handle was given; after a success they must stay
        // allocated for the image.
        if (handle < 0) std::free(rgba);
    }
    // The coverage was copied into the alpha bytes, so it is released whether or not a handle was
    // made.
    vantel_text_free(cov);
    push_int(handle < 0 ? -1 : handle);
}

void op_image_load() {
    const char* path = live_text(pop_int());
    int w = 0, h = 0;
    push_int(path == nullptr ? -1 : vantel_image_load_handle(path, &w, &h));
}

void op_image_size() {
    const int32_t image = pop_int();
    int w = 0, h = 0;
    if (vantel_image_handle_size(image, &w, &h) == 0) w = h = 0;
    // Width goes first, leaving height on top; a failed lookup pushes 0 and 0.
    push_int(w);
    push_int(h);
}

void op_image_free() {
    vantel_image_handle_free(pop_int());
    push_int(1);
}

// The font lies above the string here, whereas op_text_width and op_text_render take it from
// below.
void op_text_aa() {
    const uint32_t rgb = pop_rgb();
    const int32_t px = pop_int();
    const int32_t font = pop_int();
    const int32_t s = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    const char* text = live_text(s);
    push_int(text == nullptr ? 0 : vantel_text_draw_fb(font, x, y, text, static_cast<float>(px), rgb));
    fb_dirty = 1;
}

void op_glyph_vector() {
    const uint32_t rgb = pop_rgb();
    const int32_t size = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    // The path handle is the deepest operand and is popped even when it proves dead. No result is
    // pushed.
    if (const char* path = live_text(pop_int())) fb_fill_glyph_v4(path, x, y, size, rgb);
}

}  // namespace

// The handlers are local to this source, so this table is what makes them reachable by opcode.
VANTEL_FAMILY_PART(fb, media) {
    family.add(OP_FB_RGB_TEXT, op_rgb_text);
    family.add(OP_FONT_LOAD, op_font_load);
    family.add(OP_TEXT_WIDTH, op_text_width);
    family.add(OP_FONT_METRICS, op_font_metrics);
    family.add(OP_TEXT_RENDER, op_text_render);
    family.add(OP_IMAGE_LOAD, op_image_load);
    family.add(OP_IMAGE_SIZE, op_image_size);
    family.add(OP_IMAGE_FREE, op_image_free);
    family.add(OP_FB_TEXT_AA, op_text_aa);
    family.add(OP_FB_GLYPH_VECTOR, op_glyph_vector);
}
