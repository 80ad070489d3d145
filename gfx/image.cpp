#include "gfx/image.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb/stb_image.h>

ImageHandle vantel_images[VANTEL_IMAGE_SLOTS];
int32_t vantel_image_count = 0;

namespace {

bool used(int handle) { return handle >= 0 && handle < VANTEL_IMAGE_SLOTS && vantel_images[handle].used; }

void put_size(int* w, int* h, int iw, int ih) {
    if (w) *w = iw;
    if (h) *h = ih;
}

// The decoder builds each JPEG Huffman table in room for 256 codes and takes
// a table's code count from the file unchecked: a table that claims more
// writes past that room into the decoder's other state. It also decodes a
// scan with whatever a table it names holds, defined or not: its tables are
// in memory it never cleared, and reading codes through one that no DHT
// filled walks off its arrays. Every table and scan header of the file is
// looked at first (tables may also come between the scans of a progressive
// picture); a file with an oversized table gives "bad DHT header", a scan
// naming a table not yet defined "bad huffman code". The same holds for the
// quantisation tables a scan's components take from the frame header: one
// that no DQT filled before the scan would scale every coefficient by
// whatever earlier work left in that memory, and gives "bad DQT table".
// Anything else that is wrong is left to the decoder to report.
const char* jpeg_refusal(const uint8_t* d, size_t n) {
    // The decoder takes the start marker after any number of fill bytes.
    size_t at = 0;
    while (at < n && d[at] == 0xFF) ++at;
    if (at == 0 || at >= n || d[at] != 0xD8) return nullptr;  // not a JPEG
    ++at;
    auto byte = [&](size_t i) -> size_t { return i < n ? d[i] : 0; };
    unsigned defined = 0;    // bit k: DC table k, bit 4 + k: AC table k
    unsigned quantised = 0;  // bit k: quantisation table k
    uint8_t table_of[256];   // by component id, from the frame header: its quantisation table
    std::memset(table_of, 0xFF, sizeof table_of);
    bool progressive = false;
    while (at + 4 <= n) {
        if (d[at] != 0xFF) {  // entropy-coded data: on to the next marker
            ++at;
            continue;
        }
        const uint8_t m = d[at + 1];
        if (m == 0xFF || m == 0x00 || (m >= 0xD0 && m <= 0xD8) || m == 0x01) {  // fill, stuffing, no length
            at += m == 0xFF ? 1 : 2;
            continue;
        }
        if (m == 0xD9) return nullptr;  // end of image
        const size_t len = static_cast<size_t>(d[at + 2]) << 8 | d[at + 3];
        if (len < 2) return nullptr;
        const size_t end = std::min(n, at + 2 + len);
        if (m == 0xC4) {
            // Tables are read as the decoder reads them: one after another
            // while the segment has length left, bytes past the end of the
            // file counting as 0; a segment whose tables do not fill it
            // exactly ends the decoder's reading.
            int64_t left = static_cast<int64_t>(len) - 2;
            size_t t = at + 4;
            while (left > 0) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += byte(t + i);
                if (codes > 256) return "bad DHT header";
                const size_t kind = byte(t) >> 4, id = byte(t) & 15;
                if (kind <= 1 && id <= 3) defined |= 1u << (kind * 4 + id);
                t += 17 + codes;
                left -= static_cast<int64_t>(17 + codes);
            }
            if (left != 0) return nullptr;
        }
        if (m == 0xDB) {
            // As the decoder reads them: 64 entries of one byte or, for
            // precision 1, of two, while the segment has length left.
            int64_t left = static_cast<int64_t>(len) - 2;
            size_t t = at + 4;
            while (left > 0) {
                const size_t precision = byte(t) >> 4, id = byte(t) & 15;
                if (precision > 1 || id > 3) return nullptr;  // the decoder's own refusal
                quantised |= 1u << id;
                const size_t size = precision == 1 ? 129 : 65;
                t += size;
                left -= static_cast<int64_t>(size);
            }
            if (left != 0) return nullptr;
        }
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            progressive = m == 0xC2;
            const size_t count = byte(at + 9);
            for (size_t i = 0; i < count; ++i)
                table_of[byte(at + 10 + 3 * i)] = static_cast<uint8_t>(byte(at + 12 + 3 * i));
        }
        if (m == 0xDA) {
            // A sequential scan decodes with both tables of each component;
            // a progressive one with the DC table in a first DC pass, none
            // in a DC refinement, the AC table in an AC pass.
            const size_t count = byte(at + 4);
            const size_t spectrum = at + 5 + 2 * count;
            const bool dc_pass = byte(spectrum) == 0;
            const bool first = (byte(spectrum + 2) >> 4) == 0;
            const bool need_dc = !progressive || (dc_pass && first);
            const bool need_ac = !progressive || !dc_pass;
            for (size_t i = 0; i < count; ++i) {
                // A component or table number the frame does not know the
                // decoder refuses itself.
                const size_t table = table_of[byte(at + 5 + 2 * i)];
                if (table <= 3 && !(quantised >> table & 1)) return "bad DQT table";
                const size_t dc = byte(at + 6 + 2 * i) >> 4, ac = byte(at + 6 + 2 * i) & 15;
                // Numbers past 3 the decoder refuses itself.
                if (need_dc && dc <= 3 && !(defined >> dc & 1)) return "bad huffman code";
                if (need_ac && ac <= 3 && !(defined >> (4 + ac) & 1)) return "bad huffman code";
            }
        }
        at = end;
    }
    return nullptr;
}

// The decoder makes room for a PNG data chunk as long as its header claims
// before it reads the chunk, so a file of a few bytes could have it take
// gigabytes: a data chunk longer than what follows it in the file is refused
// first, with the decoder's own reason for a cut file.
bool png_chunks_fit(const uint8_t* d, size_t n) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 8 || std::memcmp(d, kSignature, 8) != 0) return true;  // not a PNG
    auto be32 = [&](size_t i) {
        return static_cast<uint32_t>(d[i]) << 24 | static_cast<uint32_t>(d[i + 1]) << 16 |
               static_cast<uint32_t>(d[i + 2]) << 8 | d[i + 3];
    };
    for (size_t at = 8; at + 8 <= n;) {
        const uint64_t len = be32(at);
        const uint32_t type = be32(at + 4);
        if (type == 0x49444154 && len > n - (at + 8)) return false;  // "IDAT"
        if (type == 0x49454E44) return true;                         // "IEND"
        at += 12 + len;                                              // length, type, data, CRC
    }
    return true;
}

// The decoder makes room for the whole picture its header announces before
// it reads a pixel, and a BMP cut short decodes as if the missing rows were
// black: a file of a few bytes can claim 16384 x 32767 and take 2 GiB. No
// program can show more than the 1280 x 800 framebuffer at once; the limit
// still leaves room for photographs far larger than the screen (a
// 16-megapixel camera picture, 64 MiB decoded).
constexpr int64_t kMaxPixels = int64_t{4096} * 4096;

// Whether the header announces a picture past kMaxPixels. A header the
// library cannot read is left to the decoder, which gives its own reason.
bool too_large(const uint8_t* d, size_t n) {
    int w = 0, h = 0, channels = 0;
    if (n == 0 || n > static_cast<size_t>(INT_MAX) || !stbi_info_from_memory(d, static_cast<int>(n), &w, &h, &channels))
        return false;
    // A top-down BMP gives its height negative.
    const int64_t pixels = static_cast<int64_t>(w < 0 ? -int64_t{w} : w) * (h < 0 ? -int64_t{h} : h);
    return pixels > kMaxPixels;
}

// Why an image must not reach the decoder, or null when it may.
const char* refusal(const uint8_t* d, size_t n) {
    if (const char* why = jpeg_refusal(d, n)) return why;
    if (!png_chunks_fit(d, n)) return "outofdata";
    if (too_large(d, n)) return "too large";
    return nullptr;
}

// The whole file, or false when it cannot be read.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* fp = path ? std::fopen(path, "rb") : nullptr;
    if (!fp) return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) out.insert(out.end(), chunk, chunk + got);
    const bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

// stb takes an int length.
bool fits_int(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

// The start of a file's bytes for stb, which must not get a null buffer even
// for an empty file (it reports an unknown image type then).
const stbi_uc* start_of(const std::vector<uint8_t>& bytes) {
    static const stbi_uc kNothing = 0;
    return bytes.empty() ? &kNothing : bytes.data();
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
    std::vector<uint8_t> bytes;
    if (read_file(path, bytes)) {
        if (const char* refused = refusal(bytes.data(), bytes.size())) {
            reason = refused;
        } else if (!fits_int(bytes.size())) {
            reason = "too large";
        } else {
            int iw = 0, ih = 0, channels = 0;
            stbi_uc* px =
                stbi_load_from_memory(start_of(bytes), static_cast<int>(bytes.size()), &iw, &ih, &channels, 4);
            if (px) {
                put_size(w, h, iw, ih);
                return px;
            }
            reason = stbi_failure_reason();
            if (!reason) reason = "unknown";
        }
    }
    std::fprintf(stderr, "[vantel_media] 이미지 로드 실패: %s (%s)\n", path ? path : "(null)", reason);
    return nullptr;
}

uint8_t* vantel_image_load_mem(const uint8_t* data, int len, int* w, int* h) {
    if (!data || len <= 0 || refusal(data, static_cast<size_t>(len))) return nullptr;
    int iw = 0, ih = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data, len, &iw, &ih, &channels, 4);
    if (px) put_size(w, h, iw, ih);
    return px;
}

int vantel_image_info(const char* path, int* w, int* h) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes) || !fits_int(bytes.size()) || jpeg_refusal(bytes.data(), bytes.size()) != nullptr)
        return 0;
    int iw = 0, ih = 0, channels = 0;
    if (!stbi_info_from_memory(start_of(bytes), static_cast<int>(bytes.size()), &iw, &ih, &channels)) return 0;
    // A BMP stored top-down gives its height negative, and the library's size
    // query passes that on as it stands while its decoder draws the picture
    // with the height's magnitude: the size given is the one a load gives.
    // A header past what an int holds the decoder refuses as too large.
    if (iw < 0 || ih == INT_MIN) return 0;
    put_size(w, h, iw, ih < 0 ? -ih : ih);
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
