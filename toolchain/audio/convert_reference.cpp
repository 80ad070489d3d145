// The converters as they were before they streamed: the whole input in slot
// 0 or in cells, the whole output in memory before it is written. Slow and
// large, but plainly what the format says; the tests hold the streaming
// converters to the same bytes.
#include "toolchain/audio/convert_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core_state.h"
#include "services/audio/audio_slots.h"
#include "services/audio/caf3_codec.h"
#include "toolchain/audio/caf3_file.h"
#include "toolchain/audio/cell_scope.h"
#include "toolchain/audio/convert_messages.h"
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
        const bool unreadable = std::ferror(f) != 0;
        std::fclose(f);
        if (unreadable) return convert_input_error(in_path);
        std::fputs(h == WavHeader::not_riff ? "RIFF 아님\n" : "WAVE 아님\n", stderr);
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
    std::fprintf(stderr, "압축률: %.1f배 (PCM %d → CAF %d bytes)\n",
                 2.0 * static_cast<double>(samples) / static_cast<double>(bytes), static_cast<int>(2 * samples),
                 static_cast<int>(bytes));
    std::fprintf(stderr, "저장: %s\n", out_path);
    return 0;
}

}  // namespace

int run_wav2caf_whole(const char* in_path, const char* out_path) {
    int status = load_wav(in_path);
    if (status == 0) status = encode_and_save(out_path);
    aud_free(0);
    return status;
}

namespace {

constexpr int64_t kSpareCells = 100;

int64_t file_size(FILE* f) {
    const off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    fseeko(f, here, SEEK_SET);
    return size;
}

int out_of_memory() {
    std::fputs("메모리 부족\n", stderr);
    return 1;
}

// Everything after the magic check, with the file open at offset 8.
int restore(FILE* f, int32_t n, int64_t size, const char* out_path) {
    std::fprintf(stderr, "CAF: %d 큐브 (%ld bytes)\n", n, static_cast<long>(size));
    // The cells hold the records and 100 spare cells; MEM_MAX is an int32.
    if (n < 0 || static_cast<int64_t>(n) + kSpareCells > INT32_MAX) return out_of_memory();
    // A header may claim far more records than the file holds: map only what
    // can be filled. The decoder still gets n, and its end bound, clamped to
    // MEM_MAX, gives what the claimed count would give.
    const int64_t present = size > CAF3_HEADER_BYTES ? (size - CAF3_HEADER_BYTES) / CAF3_RECORD_BYTES : 0;
    const int64_t records = n < present ? n : present;
    CellScope cells;
    if (!cells.take(records + kSpareCells)) return out_of_memory();
    caf3_read_records(f, memory, records);

    int32_t rate = cube_to_int(&memory[1]);
    if (rate <= 0) rate = AUD_DEFAULT_RATE;
    int64_t count = cube_to_int(&memory[2]);
    if (count <= 0) count = 10 * static_cast<int64_t>(rate);
    if (count > INT32_MAX) return out_of_memory();
    std::fprintf(stderr, "복원: %dHz, %d 샘플 (%.1f초)\n", rate, static_cast<int>(count),
                 static_cast<double>(count) / rate);

    // Each block header yields at most 24 samples and the two sample cubes
    // two more, so a buffer beyond that bound would never be filled.
    const int64_t reachable = 2 + CAF3_BLOCK * (records + kSpareCells);
    const int64_t capacity = count < reachable ? count : reachable;
    aud_sys_init();
    aud_free(0);
    auto* buf = static_cast<int16_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(int16_t)));
    if (buf == nullptr) return out_of_memory();
    aud_data[0] = buf;
    aud_rate[0] = rate;
    aud_len[0] = static_cast<int32_t>(capacity);
    aud_ch[0] = 1;
    aud_pos[0] = 0;

    aud_decode_caf(0, n, 0);
    if (aud_write_wav(out_path, 0) != 0) {
        std::fprintf(stderr, "출력 파일 오류: %s\n", out_path);
        return 1;
    }
    std::fprintf(stderr, "WAV 저장: %s (%d 샘플, %.1f초)\n", out_path, aud_len[0],
                 static_cast<double>(aud_len[0]) / rate);
    return 0;
}

}  // namespace

int run_caf2wav_whole(const char* in_path, const char* out_path) {
    FILE* f = std::fopen(in_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "파일 오류: %s\n", in_path);
        return 1;
    }
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    if (got < 4 || std::memcmp(head, "CAF3", 4) != 0) {
        const bool unreadable = std::ferror(f) != 0;
        std::fclose(f);
        if (unreadable) return convert_input_error(in_path);
        std::fputs("CAF3 아님\n", stderr);
        return 1;
    }
    // A file cut inside the count field holds no record: a count of 0.
    const uint32_t raw = got == sizeof head
                             ? (static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                                static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24)
                             : 0u;
    const int64_t size = file_size(f);
    if (fseeko(f, CAF3_HEADER_BYTES, SEEK_SET) != 0) fseeko(f, 0, SEEK_END);
    const int status = restore(f, static_cast<int32_t>(raw), size, out_path);
    std::fclose(f);
    aud_free(0);
    return status;
}
