// `vantelc wav2caf IN OUT`: WAV samples into CAF3 cubes into records, a block
// at a time, so the memory it takes does not grow with the input.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/fs/durable_file.h"
#include "services/audio/caf3_codec.h"
#include "toolchain/audio/caf3_file.h"
#include "toolchain/audio/convert_messages.h"
#include "toolchain/audio/converters.h"
#include "toolchain/audio/wav_reader.h"

namespace {

// Samples read and encoded per step.
constexpr int64_t kBlockSamples = 1 << 15;

// Everything after the WAV header, with f standing at the first sample.
int convert(FILE* f, const WavFormat& fmt, int64_t samples, const char* out_path) {
    std::vector<int16_t> block;
    std::unique_ptr<Caf3RecordWriter> records;
    DurableWriter out(out_path, converter_output());
    if (!out.ok()) return convert_output_error(out_path);
    try {
        block.resize(static_cast<size_t>(kBlockSamples));
        records.reset(new Caf3RecordWriter(out));
    } catch (const std::bad_alloc&) {
        return convert_out_of_memory();
    }
    // The count is known once the last cube is out: the header is written
    // again then.
    uint8_t head[CAF3_HEADER_BYTES];
    caf3_header(0, head);
    if (!out.write(head, sizeof head)) return convert_output_error(out_path);
    Caf3Encoder enc(fmt.rate, static_cast<int32_t>(samples), *records);
    if (!enc.ok()) return convert_out_of_memory();
    bool ok = true;
    for (int64_t i = 0; ok && i < samples; i += kBlockSamples) {
        const int64_t m = samples - i < kBlockSamples ? samples - i : kBlockSamples;
        // Samples the file lacks are 0.
        std::fill(block.begin(), block.begin() + m, int16_t{0});
        wav_read_mono(f, fmt, block.data(), m);
        ok = enc.feed(block.data(), m);
    }
    const int32_t n = enc.finish();
    // Even an empty input encodes to 6 cubes: 0 means the records could not be written.
    if (n == 0 || !records->flush()) return convert_output_error(out_path);
    caf3_header(static_cast<uint32_t>(n), head);
    if (!out.write_at(0, head, sizeof head) || !out.commit()) return convert_output_error(out_path);

    const int64_t bytes = CAF3_HEADER_BYTES + CAF3_RECORD_BYTES * static_cast<int64_t>(n);
    std::fprintf(stderr, "CAF: %d 큐브 (%d bytes)\n", static_cast<int>(n), static_cast<int>(bytes));
    std::fprintf(stderr, "압축률: %.1f배 (PCM %d → CAF %d bytes)\n",
                 2.0 * static_cast<double>(samples) / static_cast<double>(bytes), static_cast<int>(2 * samples),
                 static_cast<int>(bytes));
    std::fprintf(stderr, "저장: %s\n", out_path);
    return 0;
}

}  // namespace

int run_wav2caf(const char* in_path, const char* out_path) {
    FILE* f = std::fopen(in_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "파일 오류: %s\n", in_path);
        return 1;
    }
    if (durable_same_file(out_path, fileno(f))) {
        std::fclose(f);
        return convert_same_file(out_path);
    }
    WavFormat fmt;
    const WavHeader h = wav_read_header(f, &fmt);
    int status = 1;
    if (h != WavHeader::ok && std::ferror(f)) {
        convert_input_error(in_path);
    } else if (h != WavHeader::ok) {
        std::fputs(h == WavHeader::not_riff ? "RIFF 아님\n" : "WAVE 아님\n", stderr);
    } else if (!wav_countable(fmt)) {
        // Fewer than 8 bits or no channel would make the sample count a division by zero.
        std::fprintf(stderr, "지원 안 되는 포맷: %dbit\n", fmt.bits);
    } else {
        const int64_t samples = wav_sample_count(fmt);
        std::fprintf(stderr, "WAV: %dHz %dch %dbit %d샘플 (%.1f초)\n", fmt.rate, fmt.channels, fmt.bits,
                     static_cast<int>(samples), fmt.rate > 0 ? static_cast<double>(samples) / fmt.rate : 0.0);
        if (!wav_supported(fmt)) {
            std::fprintf(stderr, "지원 안 되는 포맷: %dbit\n", fmt.bits);
        } else {
            status = convert(f, fmt, samples, out_path);
        }
    }
    std::fclose(f);
    return status;
}
