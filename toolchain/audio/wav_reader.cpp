// The WAV reader behind `wav2caf`.
#include "toolchain/audio/wav_reader.h"

#include <cstring>
#include <vector>

namespace {

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

bool read_exact(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Skips forward; a seek past the end of the file is not an error here, the
// next read simply finds nothing.
bool skip(FILE* f, int64_t n) { return n <= 0 || fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0; }

void parse_fmt(const uint8_t* b, uint32_t have, WavFormat* fmt) {
    // Fields a short chunk does not hold keep their defaults.
    if (have >= 4) fmt->channels = static_cast<int32_t>(le16(b + 2));
    if (have >= 8) fmt->rate = static_cast<int32_t>(le32(b + 4));
    if (have >= 16) fmt->bits = static_cast<int32_t>(le16(b + 14));
}

}  // namespace

WavHeader wav_read_header(FILE* f, WavFormat* fmt) {
    *fmt = WavFormat{};
    uint8_t h[12];
    if (!read_exact(f, h, 4) || std::memcmp(h, "RIFF", 4) != 0) return WavHeader::not_riff;
    if (!read_exact(f, h + 4, 8) || std::memcmp(h + 8, "WAVE", 4) != 0) return WavHeader::not_wave;
    uint8_t ch[8];
    while (read_exact(f, ch, 8)) {
        const uint32_t size = le32(ch + 4);  // unsigned: a size above 2 GiB is a size, not a step back
        const int64_t padded = static_cast<int64_t>(size) + (size & 1u);
        if (std::memcmp(ch, "data", 4) == 0) {
            fmt->data_size = size;
            return WavHeader::ok;
        }
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            uint8_t b[16] = {};
            const uint32_t have = size < 16 ? size : 16;
            if (!read_exact(f, b, have)) break;
            parse_fmt(b, have, fmt);
            if (!skip(f, padded - have)) break;
        } else if (!skip(f, padded)) {
            break;
        }
    }
    fmt->data_size = 0;  // no "data" chunk: nothing to read
    return WavHeader::ok;
}

bool wav_countable(const WavFormat& fmt) { return fmt.bits >= 8 && fmt.channels >= 1; }

bool wav_supported(const WavFormat& fmt) {
    return (fmt.bits == 16 && (fmt.channels == 1 || fmt.channels == 2)) || (fmt.bits == 24 && fmt.channels >= 1);
}

int64_t wav_sample_count(const WavFormat& fmt) {
    const int64_t n = static_cast<int64_t>(fmt.data_size) / (fmt.bits / 8) / fmt.channels;
    return n < WAV_MAX_SAMPLES ? n : WAV_MAX_SAMPLES;
}

void wav_read_mono(FILE* f, const WavFormat& fmt, int16_t* out, int64_t samples) {
    const int64_t width = fmt.bits / 8;
    const int64_t frame = width * fmt.channels;
    const int64_t per_chunk = frame >= 65536 ? 1 : 65536 / frame;
    std::vector<uint8_t> buf(static_cast<size_t>(per_chunk * frame));
    for (int64_t i = 0; i < samples; i += per_chunk) {
        const int64_t m = samples - i < per_chunk ? samples - i : per_chunk;
        const size_t want = static_cast<size_t>(m * frame);
        const size_t got = std::fread(buf.data(), 1, want, f);
        if (got < want) std::memset(buf.data() + got, 0, want - got);
        const uint8_t* p = buf.data();
        int16_t* o = out + i;
        if (fmt.bits == 24) {
            // Channel 0 of each frame: sign-extend the 24-bit value, keep its top 16 bits.
            for (int64_t j = 0; j < m; ++j, p += frame) {
                const int32_t s = static_cast<int32_t>(le16(p) | static_cast<uint32_t>(p[2]) << 16);
                o[j] = static_cast<int16_t>(((s ^ 0x800000) - 0x800000) >> 8);
            }
        } else if (fmt.channels == 2) {
            for (int64_t j = 0; j < m; ++j, p += 4)
                o[j] = static_cast<int16_t>((static_cast<int16_t>(le16(p)) + static_cast<int16_t>(le16(p + 2))) / 2);
        } else {
            for (int64_t j = 0; j < m; ++j, p += 2) o[j] = static_cast<int16_t>(le16(p));
        }
        if (got < want) break;  // the rest stays as the zero-filled buffer has it
    }
}
