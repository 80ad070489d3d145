// Decoded RGBA images (PNG, JPEG, BMP, GIF) and the 64 image handles of VM
// programs. Pixels are 4 bytes R, G, B, A, rows top first, freed with free().
// In every routine a NULL w or h is skipped; w and h are written only on success.
#pragma once
#include <cstdint>

struct ImageHandle {
    uint8_t* pixels;
    int32_t w;
    int32_t h;
    int32_t used;
};

inline constexpr int VANTEL_IMAGE_SLOTS = 64;

extern ImageHandle vantel_images[VANTEL_IMAGE_SLOTS];
extern int32_t vantel_image_count;  // one above the highest slot ever used

// Handle 0..63 owning rgba, or -1 (the caller keeps rgba) when all are used.
int vantel_image_alloc(uint8_t* rgba, int w, int h);

// Decodes a file; prints "[vantel_media] 이미지 로드 실패: <path> (<reason>)" on failure.
uint8_t* vantel_image_load(const char* path, int* w, int* h);
// Decodes an image held in memory; NULL without a message on failure.
uint8_t* vantel_image_load_mem(const uint8_t* data, int len, int* w, int* h);
// 1 when the file's header gives a size (nothing decoded), else 0.
int vantel_image_info(const char* path, int* w, int* h);
void vantel_image_free(void* pixels);

int vantel_image_load_handle(const char* path, int* w, int* h);
int vantel_image_handle_size(int handle, int* w, int* h);
void vantel_image_handle_free(int handle);
uint8_t* vantel_image_handle_pixels(int handle);
