// `vantelc wav2caf IN OUT`: WAV into slot 0, slot 0 into CAF3 cubes, cubes into a file.
#include <cstdio>
#include <cstdlib>

#include "services/audio/audio_slots.h"
#include "toolchain/audio/caf3_file.h"
#include "toolchain/audio/converters.h"
#include "toolchain/audio/wav_reader.h"

namespace {

// Reads the WAV file into slot 0 (16-bit mono). 0, or the exit status after
// the failure message.
int load_wav(const char* in_path) {
    FILE* f = std::fopen(in_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "파일 오류: %s\n", in_path);
        return 1;
    }
    WavFormat fmt;
    const WavHeader h = wav_read_header(f, &fmt);
    if (h != WavHeader::ok) {
        std::fputs(h == WavHeader::not_riff ? "RIFF 아님\n" : "WAVE 아님\n", stderr);
        std::fclose(f);
        return 1;
    }
    // Fewer than 8 bits or no channel would make the sample count a division by zero.
    if (!wav_countable(fmt)) {
        std::fprintf(stderr, "지원 안 되는 포맷: %dbit\n", fmt.bits);
        std::fclose(f);
        return 1;
    }
    const int64_t samples = wav_sample_count(fmt);
    std::fprintf(stderr, "WAV: %dHz %dch %dbit %d샘플 (%.1f초)\n", fmt.rate, fmt.channels, fmt.bits,
                 static_cast<int>(samples), fmt.rate > 0 ? static_cast<double>(samples) / fmt.rate : 0.0);
    if (!wav_supported(fmt)) {
        std::fprintf(stderr, "지원 안 되는 포맷: %dbit\n", fmt.bits);
        std::fclose(f);
        return 1;
    }
    aud_sys_init();
    aud_free(0);
    auto* buf = static_cast<int16_t*>(std::calloc(samples > 0 ? static_cast<size_t>(samples) : 1u, sizeof(int16_t)));
    if (buf == nullptr) {
        std::fputs("메모리 부족\n", stderr);
        std::fclose(f);
        return 1;
    }
    wav_read_mono(f, fmt, buf, samples);
    std::fclose(f);
    aud_data[0] = buf;
    aud_len[0] = static_cast<int32_t>(samples);
    aud_rate[0] = fmt.rate;
    aud_ch[0] = 1;
    aud_pos[0] = 0;
    return 0;
}

int encode_and_save(const char* out_path) {
    const int64_t samples = aud_len[0];
    const int64_t n = caf3_encode_file(0, out_path);
    // Even an empty slot encodes to 6 cubes: 0 means the encoder had no room.
    if (n == 0) {
        std::fputs("메모리 부족\n", stderr);
        return 1;
    }
    if (n < 0) {
        std::fprintf(stderr, "출력 파일 오류: %s\n", out_path);
        return 1;
    }
    const int64_t bytes = CAF3_HEADER_BYTES + CAF3_RECORD_BYTES * static_cast<int64_t>(n);
    std::fprintf(stderr, "CAF: %d 큐브 (%d bytes)\n", static_cast<int>(n), static_cast<int>(bytes));
    std::fprintf(stderr, "압축률: %.1f배 (PCM %d → CAF %d bytes)\n", 2.0 * static_cast<double>(samples) / static_cast<double>(bytes),
                 static_cast<int>(2 * samples), static_cast<int>(bytes));
    std::fprintf(stderr, "저장: %s\n", out_path);
    return 0;
}

}  // namespace

int run_wav2caf(const char* in_path, const char* out_path) {
    int status = load_wav(in_path);
    if (status == 0) status = encode_and_save(out_path);
    aud_free(0);
    return status;
}
