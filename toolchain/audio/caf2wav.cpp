// `vantelc caf2wav IN OUT`: CAF3 records into cells into samples into a WAV
// file, a run at a time, so the memory it takes does not grow with the input.
#include <fcntl.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/large_data.h"
#include "platform/fs/durable_file.h"
#include "services/audio/audio_slots.h"
#include "services/audio/caf3_codec.h"
#include "toolchain/audio/caf3_file.h"
#include "toolchain/audio/convert_messages.h"
#include "toolchain/audio/converters.h"
#include "toolchain/audio/wav_reader.h"

namespace {

// The cells stand for the records and 100 spare cells after them.
constexpr int64_t kSpareCells = 100;

// The longest sequence the encoder can make: the longest input at the widest
// residuals. A count beyond it is no file of ours, and honouring it would
// only make the decoder walk (or the old converter allocate) for nothing.
int64_t max_records() { return caf3_max_cubes(WAV_MAX_SAMPLES); }

int64_t file_size(FILE* f) {
    const off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    fseeko(f, here, SEEK_SET);
    return size;
}

// Decoded samples into little-endian 16-bit values, written in large pieces.
class WavSamples final : public Caf3SampleOutput {
public:
    explicit WavSamples(DurableWriter& out) : out_(out) {}
    bool take(const int16_t* x, int32_t n) override {
        while (n > 0) {
            const int32_t m = n < kSamples - held_ ? n : kSamples - held_;
            unsigned char* p = buf_ + 2 * held_;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p, x, static_cast<size_t>(m) * 2);
            } else {
                for (int32_t i = 0; i < m; ++i) {
                    const uint16_t v = static_cast<uint16_t>(x[i]);
                    p[2 * i] = static_cast<unsigned char>(v);
                    p[2 * i + 1] = static_cast<unsigned char>(v >> 8);
                }
            }
            held_ += m;
            x += m;
            n -= m;
            if (held_ == kSamples && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        const bool ok = held_ == 0 || out_.write(buf_, static_cast<size_t>(held_) * 2);
        held_ = 0;
        return ok;
    }

private:
    static constexpr int32_t kSamples = 1 << 15;
    DurableWriter& out_;
    unsigned char buf_[2 * kSamples];
    int32_t held_ = 0;
};

// Everything after the magic check, with the file open at offset 8.
int restore(FILE* f, int32_t n, uint32_t raw, int64_t size, const char* out_path) {
    std::fprintf(stderr, "CAF: %d 큐브 (%ld bytes)\n", n, static_cast<long>(size));
    if (n < 0 || n > max_records()) {
        std::fprintf(stderr, "큐브 수가 너무 많음: %u (최대 %ld)\n", raw, static_cast<long>(max_records()));
        return 1;
    }
    // A header may claim more records than the file holds: the cells past
    // the last whole record are zero, as if the file went on with zeros.
    const int64_t present = size > CAF3_HEADER_BYTES ? (size - CAF3_HEADER_BYTES) / CAF3_RECORD_BYTES : 0;
    const int64_t records = n < present ? n : present;
    // The records are read once, front to back: the kernel may read far
    // ahead, so reading the file from disk overlaps the decoding.
    posix_fadvise(fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<Caf3FileCells> cells(new (std::nothrow) Caf3FileCells(f, records, kSpareCells));
    if (cells == nullptr || cells->peek() < 5) return convert_out_of_memory();

    int32_t rate = cube_to_int(&cells->cell(1));
    if (rate <= 0) rate = AUD_DEFAULT_RATE;
    int64_t count = cube_to_int(&cells->cell(2));
    if (count <= 0) count = 10 * static_cast<int64_t>(rate);
    if (count > INT32_MAX) return convert_out_of_memory();
    std::fprintf(stderr, "복원: %dHz, %d 샘플 (%.1f초)\n", rate, static_cast<int>(count),
                 static_cast<double>(count) / rate);

    // Each block header yields at most 24 samples and the two sample cubes
    // two more: the slot never needs to hold more than that.
    const int64_t reachable = 2 + CAF3_BLOCK * (records + kSpareCells);
    const int64_t capacity = count < reachable ? count : reachable;

    DurableWriter out(out_path, converter_output());
    if (!out.ok()) return convert_output_error(out_path);
    std::unique_ptr<WavSamples> samples(new (std::nothrow) WavSamples(out));
    if (samples == nullptr) return convert_out_of_memory();
    // The length is known once the last sample is out: the header is
    // written again then.
    unsigned char head[AUD_WAV_HEADER_BYTES];
    aud_wav_header(head, 0, 1, rate);
    if (!out.write(head, sizeof head)) return convert_output_error(out_path);
    const int64_t len = caf3_decode_stream(*cells, n, capacity, *samples);
    if (len < 0 || !samples->flush()) return convert_output_error(out_path);
    aud_wav_header(head, len, 1, rate);
    if (!out.write_at(0, head, sizeof head) || !out.commit()) return convert_output_error(out_path);
    std::fprintf(stderr, "WAV 저장: %s (%d 샘플, %.1f초)\n", out_path, static_cast<int>(len),
                 static_cast<double>(len) / rate);
    return 0;
}

}  // namespace

int run_caf2wav(const char* in_path, const char* out_path) {
    FILE* f = std::fopen(in_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "파일 오류: %s\n", in_path);
        return 1;
    }
    if (durable_same_file(out_path, fileno(f))) {
        std::fclose(f);
        return convert_same_file(out_path);
    }
    // Runs of records come in 24 KiB reads: through the default 4 KiB
    // buffer each took two system calls. (glibc ignores the size when it
    // is to allocate the buffer itself.)
    VANTEL_LARGE_ZERO static char in_buffer[1 << 16];
    std::setvbuf(f, in_buffer, _IOFBF, sizeof in_buffer);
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
    const int status = restore(f, static_cast<int32_t>(raw), raw, size, out_path);
    std::fclose(f);
    return status;
}
