// Pixel, blend and fill primitives over fb_rgb. All clip silently: whatever
// lies outside the picture, or past the 1,024,000-pixel array, is skipped.
#pragma once
#include <cstdint>

#include "gfx/framebuffer.h"

// Writes one pixel by linear index (not checked against the picture's size)
// and sets fb_dirty; an index outside the array does nothing.
void fb_set_pixel(int index, uint32_t rgb);

// Blends rgb over (x, y) in sRGB space: alpha < 1 draws nothing, >= 255 stores
// rgb whole (top byte included). Leaves fb_dirty alone.
void fb_blend_pixel(int x, int y, uint32_t rgb, int alpha);

// fb_blend_pixel over every pixel of the rectangle (clipped), with the same
// result pixel for pixel, several pixels at a time.
void fb_blend_rect(int x, int y, int w, int h, uint32_t rgb, int alpha);

// The same blend in linear light through two lookup tables; sets fb_dirty.
void fb_blend_pixel_gamma(int x, int y, uint32_t rgb, int alpha);

// Fills the rectangle clipped to the picture; sets fb_dirty only when it wrote.
void fb_fill_rect(int x, int y, int w, int h, uint32_t rgb);

// A rectangle with anti-aliased quarter-circle corners of the given radius
// (cut to half the width or height).
void fb_rounded_rect(int x, int y, int w, int h, int radius, uint32_t rgb);

// Scales every channel of every pixel of the rectangle (clipped) to
// (v * k) >> 8, k 0..256; the top byte becomes 0. Leaves fb_dirty alone.
void fb_scale_rect(int x, int y, int w, int h, int k);

// Clip rectangle of the calling thread: while set, every primitive (text,
// lines, glyphs and fills included) leaves the pixels outside it alone. Each
// drawing thread has its own; fb_set_clip replaces the previous one, and a
// negative width or height clips everything away.
void fb_set_clip(int x, int y, int w, int h);
void fb_clear_clip();
// The current clip rectangle; false when none is set.
bool fb_get_clip(int* x, int* y, int* w, int* h);

// Gamma tables, built together on the first gamma blend that needs them.
extern uint16_t srgb2lin[256];  // 8-bit sRGB -> 12-bit linear
extern uint8_t lin2srgb[4096];  // 12-bit linear -> 8-bit sRGB
extern int32_t gamma_lut_ready;
