// The interpreter's side of the framebuffer: the ternary screen mirror, the
// depth buffer of the triangle opcode, the presented frame and the input-method
// text a host may fill. The picture itself (fb_rgb, its size) lives in gfx/.
#pragma once
#include <cstdint>

#include "gfx/framebuffer.h"

// The ternary screen mirror: pixel i is cell FB_MIRROR_BASE + i; the size that
// FB_INIT was given sits in the two cells below the pointer mirror.
inline constexpr int32_t FB_MIRROR_BASE = 50000;
inline constexpr int32_t CELL_SCREEN_W = 49990;
inline constexpr int32_t CELL_SCREEN_H = 49991;

extern uint8_t memory_trits[FB_CAPACITY];  // low byte of the colour index last drawn per pixel
extern int32_t fb_zbuf[FB_CAPACITY];       // depth of FB_RGB_TRI; smaller is nearer
extern uint32_t fb_present[FB_CAPACITY];   // the frame FB_PRESENT copied
extern int32_t fb_double_buffered;         // 1 once FB_PRESENT ran
extern int32_t vm_wants_redraw;            // 1 once REDRAW ran

// Input-method text a host may provide (nothing here fills it).
inline constexpr int32_t IME_MARKED_BYTES = 1024;
inline constexpr int32_t IME_COMMITTED_BYTES = 4096;
extern char ime_marked[IME_MARKED_BYTES];        // NUL-terminated text being composed
extern char ime_committed[IME_COMMITTED_BYTES];  // committed text, first ime_committed_len bytes
extern int32_t ime_committed_len;

// Back to the start state (all zero). For tests; not thread-safe.
void fb_vm_state_reset();
