// TrueType/OpenType font slots for VM programs: load up to 8 fonts, then
// measure, render and draw UTF-8 text with them. Independent of the UI text.
#pragma once
#include <cstdint>

#include <stb/stb_truetype.h>

struct FontSlot {
    stbtt_fontinfo info;
    unsigned char* data;  // the whole file; info points into it, kept until exit
    int32_t size;         // file size in bytes
    int32_t loaded;       // 1 when usable
};

inline constexpr int VANTEL_FONT_SLOTS = 8;
inline constexpr long VANTEL_FONT_MAX_BYTES = 52428800;  // 50 MiB

// Pixel sizes px must be finite and in (0, 4096]; any other size gives 0, zeros
// or NULL, as a bad font does.

extern FontSlot vantel_fonts[VANTEL_FONT_SLOTS];
extern int32_t vantel_font_count;

// Slot 0..7, or -1 after one "[vantel_media]" line on standard error.
int vantel_font_load(const char* path);

// Width in pixels, each kerning and advance truncated separately; 0 for a bad
// font, empty text or a bad size.
int vantel_text_width(int font, const char* utf8, float px);

// Each non-NULL pointer gets the scaled, truncated value (0 for a bad font).
void vantel_font_metrics(int font, float px, int* ascent, int* descent, int* line_gap);

// w x h coverage bytes (calloc'd, caller frees with vantel_text_free) with the
// baseline on row trunc(ascent * scale); NULL with w and h untouched on failure.
unsigned char* vantel_text_render(int font, const char* utf8, float px, int* w, int* h);
void vantel_text_free(void* bitmap);

// Draws anti-aliased text with its top at y; returns the advance in pixels.
int vantel_text_draw_fb(int font, int x, int y, const char* utf8, float px, uint32_t rgb);
