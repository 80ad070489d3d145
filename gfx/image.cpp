#include "gfx/image.h"

#include <cstdio>
#include <cstdlib>

#include <stb/stb_image.h>

ImageHandle vantel_images[VANTEL_IMAGE_SLOTS];
int32_t vantel_image_count = 0;

namespace {

bool used(int handle) {
    return handle >= 0 && handle < VANTEL_IMAGE_SLOTS && vantel_images[handle].used;
}

void put_size(int* w, int* h, int iw, int ih) {
    if (w) *w = iw;
    if (h) *h = ih;
}

}  // namespace

int vantel_image_alloc(uint8_t* rgba, int w, int h) {
    for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) {
        ImageHandle& s = vantel_images[i];
        if (s.used) continue;
        s.pixels = rgba;
        s.w = w;
        s.h = h;
        s.used = 1;
        if (i >= vantel_image_count) vantel_image_count = i + 1;
        return i;
    }
    return -1;
}

uint8_t* vantel_image_load(const char* path, int* w, int* h) {
    const char* reason = "can't fopen";
    FILE* fp = path ? std::fopen(path, "rb") : nullptr;
    if (fp) {
        int iw = 0, ih = 0, channels = 0;
        stbi_uc* px = stbi_load_from_file(fp, &iw, &ih, &channels, 4);
        std::fclose(fp);
        if (px) {
            put_size(w, h, iw, ih);
            return px;
        }
        reason = stbi_failure_reason();
        if (!reason) reason = "unknown";
    }
    std::fprintf(stderr, "[vantel_media] 이미지 로드 실패: %s (%s)\n", path ? path : "(null)", reason);
    return nullptr;
}

uint8_t* vantel_image_load_mem(const uint8_t* data, int len, int* w, int* h) {
    if (!data || len <= 0) return nullptr;
    int iw = 0, ih = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data, len, &iw, &ih, &channels, 4);
    if (px) put_size(w, h, iw, ih);
    return px;
}

int vantel_image_info(const char* path, int* w, int* h) {
    FILE* fp = path ? std::fopen(path, "rb") : nullptr;
    if (!fp) return 0;
    int iw = 0, ih = 0, channels = 0;
    const int ok = stbi_info_from_file(fp, &iw, &ih, &channels);
    std::fclose(fp);
    if (!ok) return 0;
    put_size(w, h, iw, ih);
    return 1;
}

void vantel_image_free(void* pixels) { stbi_image_free(pixels); }

int vantel_image_load_handle(const char* path, int* w, int* h) {
    int iw = 0, ih = 0;
    uint8_t* px = vantel_image_load(path, &iw, &ih);
    if (!px) return -1;
    const int handle = vantel_image_alloc(px, iw, ih);
    if (handle < 0) {
        vantel_image_free(px);
        return -1;
    }
    put_size(w, h, iw, ih);
    return handle;
}

int vantel_image_handle_size(int handle, int* w, int* h) {
    if (!used(handle)) return 0;
    put_size(w, h, vantel_images[handle].w, vantel_images[handle].h);
    return 1;
}

void vantel_image_handle_free(int handle) {
    if (!used(handle)) return;
    ImageHandle& s = vantel_images[handle];
    std::free(s.pixels);
    s.pixels = nullptr;
    s.used = 0;
}

uint8_t* vantel_image_handle_pixels(int handle) { return used(handle) ? vantel_images[handle].pixels : nullptr; }
