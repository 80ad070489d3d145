// Saving an audio slot as a 16-bit PCM RIFF/WAVE file.
#include "services/audio/audio_slots.h"

#include <cstdio>
#include <cstring>

namespace {

void put_u16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, uint32_t v) {
    put_u16(p, v & 0xFFFFu);
    put_u16(p + 2, v >> 16);
}

// The samples go out through a fixed little-endian staging buffer so the file
// bytes do not depend on the host's byte order.
bool write_samples(FILE* f, const int16_t* x, int64_t n) {
    unsigned char buf[8192];
    const int64_t per = sizeof buf / 2;
    for (int64_t i = 0; i < n; i += per) {
        const int64_t m = n - i < per ? n - i : per;
        for (int64_t j = 0; j < m; ++j) put_u16(buf + 2 * j, static_cast<uint16_t>(x[i + j]));
        if (std::fwrite(buf, 2, static_cast<size_t>(m), f) != static_cast<size_t>(m)) return false;
    }
    return true;
}

}  // namespace

void aud_wav_header(unsigned char h[AUD_WAV_HEADER_BYTES], int64_t len, int32_t channels, int32_t rate_hz) {
    const uint32_t ch = static_cast<uint32_t>(channels);
    const uint32_t rate = static_cast<uint32_t>(rate_hz);
    const uint32_t data_size = static_cast<uint32_t>(len) * 2u;
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, data_size + 36u);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, ch & 0xFFFFu);
    put_u32(h + 24, rate);
    put_u32(h + 28, rate * ch * 2u);
    put_u16(h + 32, (ch * 2u) & 0xFFFFu);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_size);
}

int aud_write_wav(const char* path, int32_t slot) {
    if (slot < 0 || slot >= AUD_SLOTS || aud_data[slot] == nullptr || path == nullptr) return -1;
    const int64_t len = aud_len[slot] > 0 ? aud_len[slot] : 0;
    unsigned char h[AUD_WAV_HEADER_BYTES];
    aud_wav_header(h, len, aud_ch[slot], aud_rate[slot]);

    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    // A full disk must not leave a file whose header claims the full length
    // while the caller reports success: every step is checked.
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    ok = ok && write_samples(f, aud_data[slot], len);
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}
