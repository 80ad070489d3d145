// The streaming converters against the whole-file ones they replaced: the
// same output bytes, messages and exit status on inputs that cross every
// block edge of the streams, in every layout the reader takes, and on CAF3
// files that are cut, overstated or foreign.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/toolchain/audio/cli_support.h"
#include "toolchain/audio/convert_reference.h"
#include "toolchain/audio/converters.h"

namespace {

struct Outcome {
    int status;
    std::string err;
    std::vector<uint8_t> out;
};

Outcome convert(int (*fn)(const char*, const char*), const std::string& in, const std::string& out) {
    std::remove(out.c_str());
    ::testing::internal::CaptureStderr();
    const int status = fn(in.c_str(), out.c_str());
    Outcome o{status, ::testing::internal::GetCapturedStderr(), {}};
    if (file_exists(out)) o.out = read_file(out);
    return o;
}

void expect_same(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.out.size(), want.out.size());
    EXPECT_TRUE(got.out == want.out) << "output bytes differ";
}

enum class Signal { silence, noise, loud_noise, walk, sine };

// Interleaved frames of `bytes` per sample; loud noise needs the widest
// residuals, a random walk a varying width, silence the narrowest.
std::vector<uint8_t> samples(Signal sig, int64_t frames, int channels, int bytes, std::mt19937& rng) {
    std::vector<uint8_t> b;
    b.reserve(static_cast<size_t>(frames * channels * bytes));
    int32_t walk = 0;
    for (int64_t i = 0; i < frames * channels; ++i) {
        int32_t v = 0;
        switch (sig) {
            case Signal::silence: v = 0; break;
            case Signal::noise: v = static_cast<int32_t>(rng() % 20001) - 10000; break;
            case Signal::loud_noise: v = static_cast<int32_t>(rng() % 65536) - 32768; break;
            case Signal::walk:
                walk += static_cast<int32_t>(rng() % 401) - 200;
                walk = walk > 32767 ? 32767 : (walk < -32768 ? -32768 : walk);
                v = walk;
                break;
            case Signal::sine: v = static_cast<int32_t>(12000.0 * __builtin_sin(0.031 * static_cast<double>(i))); break;
        }
        // 24-bit samples carry 8 more bits below the 16 that are kept.
        const int32_t wide = bytes == 3 ? v * 256 + static_cast<int32_t>(rng() % 256) : v;
        for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(wide) >> (8 * k)));
    }
    return b;
}

TEST(AudioStreamingConverters, MatchTheWholeFileConvertersByteForByte) {
    TempDir dir;
    std::mt19937 rng(2024);
    struct Input {
        const char* name;
        Signal sig;
        int64_t frames;
        int channels = 1;
        int bits = 16;
        int64_t cut = 0;  // bytes the data chunk lacks of what it announces
    };
    // 32768 samples are read and 4096 cubes unpacked at a time; 2048 cubes
    // are encoded and 8192 records written at a time: lengths on both sides
    // of those edges, short ones around the two header samples and the
    // 24-residual block, and every layout the reader converts.
    const std::vector<Input> inputs = {
        {"empty", Signal::noise, 0},
        {"one", Signal::noise, 1},
        {"two", Signal::noise, 2},
        {"three", Signal::noise, 3},
        {"one block", Signal::noise, 26},
        {"block and one", Signal::walk, 27},
        {"read edge - 1", Signal::noise, 32767},
        {"read edge", Signal::walk, 32768},
        {"read edge + 1", Signal::noise, 32769},
        {"read edge + 2", Signal::sine, 32770},
        {"two reads + 2", Signal::loud_noise, 65538},
        {"long walk", Signal::walk, 200003},
        {"silence", Signal::silence, 100000},
        {"loud noise", Signal::loud_noise, 120001},
        {"stereo", Signal::noise, 70001, 2},
        {"24-bit", Signal::walk, 50000, 1, 24},
        {"24-bit stereo", Signal::loud_noise, 40000, 2, 24},
        {"24-bit three channels", Signal::noise, 33000, 3, 24},
        {"data cut short", Signal::noise, 40000, 1, 16, 30001},
        {"stereo cut inside a frame", Signal::walk, 40000, 2, 16, 1001},
        {"24-bit cut inside a sample", Signal::noise, 40000, 1, 24, 5},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        std::vector<uint8_t> pcm = samples(in.sig, in.frames, in.channels, in.bits / 8, rng);
        const int64_t announced = static_cast<int64_t>(pcm.size());
        pcm.resize(static_cast<size_t>(announced - in.cut));
        write_file(dir / "in.wav", riff({{"fmt ", fmt_body(in.channels, 44100, in.bits)}, {"data", pcm, announced}}));

        // The same output name for both: it is in the messages.
        const Outcome want = convert(run_wav2caf_whole, dir / "in.wav", dir / "out.caf");
        const Outcome got = convert(run_wav2caf, dir / "in.wav", dir / "out.caf");
        ASSERT_EQ(want.status, 0) << want.err;
        expect_same(got, want);

        write_file(dir / "in.caf", want.out);
        const Outcome back_want = convert(run_caf2wav_whole, dir / "in.caf", dir / "out.wav");
        const Outcome back_got = convert(run_caf2wav, dir / "in.caf", dir / "out.wav");
        ASSERT_EQ(back_want.status, 0) << back_want.err;
        expect_same(back_got, back_want);
    }
}

TEST(AudioStreamingConverters, DecodeDamagedFilesAsTheWholeFileConverterDid) {
    TempDir dir;
    std::mt19937 rng(77);
    std::vector<uint8_t> pcm = samples(Signal::walk, 150000, 1, 2, rng);
    write_file(dir / "in.wav", riff({{"fmt ", fmt_body(1, 22050, 16)}, {"data", pcm}}));
    const Outcome encoded = convert(run_wav2caf_whole, dir / "in.wav", dir / "good.caf");
    ASSERT_EQ(encoded.status, 0);
    const std::vector<uint8_t> good = encoded.out;
    const uint32_t n = static_cast<uint32_t>(good[4] | good[5] << 8 | good[6] << 16 | good[7] << 24);
    ASSERT_GT(n, 8200u);

    auto with_count = [&](uint32_t count) {
        std::vector<uint8_t> f = {'C', 'A', 'F', '3'};
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(count >> (8 * i)));
        f.insert(f.end(), good.begin() + 8, good.end());
        return f;
    };
    auto cut_at_record = [&](size_t records, size_t extra) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(8 + 6 * records + extra));
    };
    std::vector<uint8_t> foreign = good;
    for (int i = 0; i < 3000; ++i) foreign[8 + rng() % (foreign.size() - 8)] = static_cast<uint8_t>(rng());
    // The five header cubes all zero.
    std::vector<uint8_t> lost_header(good.begin(), good.begin() + 8);
    lost_header.insert(lost_header.end(), 6 * 5, uint8_t{0x79});
    lost_header.insert(lost_header.end(), good.begin() + 8 + 6 * 5, good.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The cells are read 4096 at a time: cuts on both sides of those edges.
    const std::vector<Case> cases = {
        {"whole", good},
        {"cut at 4095 records", cut_at_record(4095, 0)},
        {"cut at 4096 records", cut_at_record(4096, 0)},
        {"cut inside record 4097", cut_at_record(4096, 4)},
        {"cut at 8193 records", cut_at_record(8193, 0)},
        {"cut inside the header cubes", cut_at_record(3, 2)},
        {"count beyond the records", with_count(n + 5000)},
        {"count half the records", with_count(n / 2)},
        {"count of four", with_count(4)},
        {"count zero", with_count(0)},
        {"foreign bytes", foreign},
        {"header cubes zero", lost_header},
        {"only the magic", {'C', 'A', 'F', '3'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.caf", c.bytes);
        const Outcome want = convert(run_caf2wav_whole, dir / "in.caf", dir / "out.wav");
        const Outcome got = convert(run_caf2wav, dir / "in.caf", dir / "out.wav");
        expect_same(got, want);
    }
}

}  // namespace
