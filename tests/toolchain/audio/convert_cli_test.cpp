// wav2caf and caf2wav as whole commands: messages, exit status and the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/toolchain/audio/cli_support.h"

namespace {

bool has_line(const std::string& text, const std::string& line) {
    // The added newline lets the first line match too. The line must be complete and end in a
    // newline, so a mere prefix of a longer line does not count.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // There is no bounds check: callers assert the size first, as at + 3 must lie inside b.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A CAF3 record of an integer cube (type +1, kind +1).
std::vector<uint8_t> int_record(int32_t v) {
    // Balanced ternary, lowest digit first, each digit -1, 0 or 1. 24 digits reach beyond 141
    // billion either way, so any int32_t fits, and the 25th stays 0 to fill the fifth byte.
    int8_t t[25] = {};
    int64_t x = v;
    for (int i = 0; i < 24; ++i) {
        // C++ gives -1 % 3 == -1, so the remainder is first brought into 0..2. A 2 then becomes
        // digit -1 with a carry: 200 gives -1 and leaves 67.
        int64_t r = ((x % 3) + 3) % 3;
        t[i] = static_cast<int8_t>(r == 2 ? -1 : r);
        // Taking the digit off first makes the division exact, for negative values too.
        x = (x - t[i]) / 3;
    }
    std::vector<uint8_t> rec;
    for (int r = 0; r < 5; ++r) {
        int v5 = 0;
        // Five digits, each shifted to 0..2, make one base-3 number with the first digit lowest.
        // For 600 the first five are 0, -1, 1, 1, 1, stored as 1 + 0*3 + 2*9 + 2*27 + 2*81 = 235,
        // or 0xEB. Five zero digits give 121, or 0x79.
        for (int i = 4; i >= 0; --i) v5 = v5 * 3 + t[5 * r + i] + 1;
        rec.push_back(static_cast<uint8_t>(v5));
    }
    // Type and kind are packed the same way: two +1 digits are stored as 2 and 2, and 2 + 2*3 = 8.
    rec.push_back(8);
    return rec;
}

std::vector<uint8_t> caf3(uint32_t n, const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> f = {'C', 'A', 'F', '3', 0, 0, 0, 0};
    // n is written as given and not checked against the number of records, so a file can announce
    // a count of its own.
    put_le32(f, 4, n);
    for (const auto& r : records) f.insert(f.end(), r.begin(), r.end());
    return f;
}

// Each test runs once for every executable in audio_cli_binaries, with GetParam naming the one in
// use. googletest builds a new fixture for each run, so dir_ starts empty and no files pass from
// one test to another.
class AudioConvertCli : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir_;
    const std::string& exe() const { return GetParam(); }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (cli_missing(exe())) GTEST_SKIP() << exe() << " is not built";
    }

    CliRun run(const std::vector<std::string>& args, const CliOptions& opt = {}) {
        CliOptions o = opt;
        // Running inside dir_ lets tests pass bare file names, and the messages they compare then
        // hold those names and no temporary path.
        if (o.cwd.empty()) o.cwd = dir_.path();
        return run_cli(exe(), args, o);
    }
    void sox(const std::vector<std::string>& args) {
        // -R makes sox repeat the same random numbers on every run, so the pink noise inputs do
        // not vary.
        std::vector<std::string> a = {"-R"};
        a.insert(a.end(), args.begin(), args.end());
        // sox works in the same directory as run, so its output files are found there under their
        // bare names.
        const CliRun r = run_cli("sox", a, {dir_.path(), {}, 0});
        ASSERT_EQ(r.status, 0) << "sox failed (is sox installed?): " << r.err;
    }
    std::vector<uint8_t> file(const std::string& name) { return read_file(dir_ / name); }
};

TEST_P(AudioConvertCli, ToneConvertsBothWaysWithTheFullReport) {
    // Half a second at 48000 Hz is 24000 samples, or 48000 bytes of PCM. The report and the sizes
    // below rest on these two numbers.
    sox({"-n", "-r", "48000", "-c", "1", "-b", "16", "tone.wav", "synth", "0.5", "sine", "440"});
    const CliRun enc = run({"wav2caf", "tone.wav", "tone.caf"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const std::vector<uint8_t> caf = file("tone.caf");
    ASSERT_GE(caf.size(), 8u);
    // The cube count is taken from the file and not fixed here, so the test holds the report and
    // the file to each other without pinning how well the tone compresses.
    const uint32_t n = le32(caf, 4);
    const uint32_t bytes = 8 + 6 * n;
    EXPECT_EQ(
        enc.err,
        "WAV: 48000Hz 1ch 16bit 24000샘플 (0.5초)\n"
        "CAF: " +
            std::to_string(n) + " 큐브 (" + std::to_string(bytes) + " bytes)\n" +
            [&] {
                char line[128];
                std::snprintf(line, sizeof line, "압축률: %.1f배 (PCM 48000 → CAF %u bytes)\n", 48000.0 / bytes, bytes);
                return std::string(line);
            }() +
            "저장: tone.caf\n");

    // The file: magic, count, the magic cube's record (value 600), 6 bytes a cube.
    EXPECT_EQ(std::string(caf.begin(), caf.begin() + 4), "CAF3");
    EXPECT_EQ(caf.size(), bytes);
    // This is what int_record(600) yields, written out as bytes so that the packing is also
    // checked without that helper.
    EXPECT_EQ(std::vector<uint8_t>(caf.begin() + 8, caf.begin() + 14),
              (std::vector<uint8_t>{0xEB, 0x7B, 0x79, 0x79, 0x79, 0x08}));
    // The next two records carry the sample rate and the sample count. The last record in the file
    // repeats the cube count of the header.
    EXPECT_EQ(std::vector<uint8_t>(caf.begin() + 14, caf.begin() + 20), int_record(48000));
    EXPECT_EQ(std::vector<uint8_t>(caf.begin() + 20, caf.begin() + 26), int_record(24000));
    EXPECT_EQ(std::vector<uint8_t>(caf.end() - 6, caf.end()), int_record(static_cast<int32_t>(n)));

    const CliRun dec = run({"caf2wav", "tone.caf", "back.wav"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err, "CAF: " + std::to_string(n) + " 큐브 (" + std::to_string(bytes) +
                           " bytes)\n"
                           "복원: 48000Hz, 24000 샘플 (0.5초)\n"
                           "WAV 저장: back.wav (24000 샘플, 0.5초)\n");
    const std::vector<uint8_t> in = file("tone.wav"), back = file("back.wav");
    ASSERT_EQ(wav_data(in).size(), 48000u);
    // The round trip of mono 16-bit input is lossless, byte for byte.
    EXPECT_TRUE(wav_data(back) == wav_data(in));
    // 44 header bytes: 12 for RIFF, size and WAVE, 8 + 16 for the format chunk and 8 for the data
    // chunk's own header.
    EXPECT_EQ(back.size(), 44u + 48000u);
}

// The mono 16-bit samples a converter must produce from a file, worked out
// from sox's raw output of the same file.
enum class Oracle { mono16, stereo_mix, top16_of_24 };

// 16-bit mono passes through unchanged, 16-bit stereo is averaged, and 24-bit input gives the top
// 16 bits of its first channel, however many channels there are. Only the 24-bit case uses the
// channels argument.
std::vector<uint8_t> expected_samples(const std::vector<uint8_t>& raw, Oracle o, int channels) {
    std::vector<int16_t> x;
    if (o == Oracle::mono16) return raw;
    if (o == Oracle::stereo_mix) {
        for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
            // The cast to int16_t restores the sign: bytes FE FF join to 65534 and become -2.
            const int l = static_cast<int16_t>(raw[i] | raw[i + 1] << 8);
            const int r = static_cast<int16_t>(raw[i + 2] | raw[i + 3] << 8);
            // The sum is taken in int, so two samples of 32767 do not overflow. Division rounds
            // toward zero: -3 and 0 give -1, where a right shift would give -2.
            x.push_back(static_cast<int16_t>((l + r) / 2));
        }
    } else {
        // sox's s32 output takes 4 bytes per channel. Stepping a whole frame while reading only
        // its first 4 bytes picks the first channel.
        const size_t frame = 4u * static_cast<size_t>(channels);
        for (size_t i = 0; i + frame <= raw.size(); i += frame) {
            const int32_t s = static_cast<int32_t>(le32(raw, i));
            // sox puts a 24-bit sample in the upper bits of the 32: 0x123456 arrives as
            // 0x12345600, and the shift leaves 0x1234.
            x.push_back(static_cast<int16_t>(s >> 16));
        }
    }
    return pcm16(x);
}

TEST_P(AudioConvertCli, RoundTripsMatchTheSoxOracle) {
    struct Row {
        const char* name;
        std::vector<std::string> make;  // sox arguments after -n
        Oracle oracle;
        int channels;
        const char* raw_type;
        int rate;
    };
    // raw_type goes with the oracle: the 24-bit rows need s32 to keep their low byte, and
    // expected_samples reads the other rows as 2-byte samples.
    const std::vector<Row> rows = {
        {"sine 8000",
         {"-r", "8000", "-c", "1", "-b", "16", "in.wav", "synth", "0.3", "sine", "440"},
         Oracle::mono16,
         1,
         "s16",
         8000},
        {"sweep 44100",
         {"-r", "44100", "-c", "1", "-b", "16", "in.wav", "synth", "0.3", "sine", "50-15000"},
         Oracle::mono16,
         1,
         "s16",
         44100},
        {"pink 8000",
         {"-r", "8000", "-c", "1", "-b", "16", "in.wav", "synth", "0.4", "pinknoise"},
         Oracle::mono16,
         1,
         "s16",
         8000},
        {"pink 44100",
         {"-r", "44100", "-c", "1", "-b", "16", "in.wav", "synth", "0.4", "pinknoise"},
         Oracle::mono16,
         1,
         "s16",
         44100},
        {"pink 48000",
         {"-r", "48000", "-c", "1", "-b", "16", "in.wav", "synth", "0.4", "pinknoise"},
         Oracle::mono16,
         1,
         "s16",
         48000},
        {"stereo tones",
         {"-r", "44100", "-c", "2", "-b", "16", "in.wav", "synth", "0.3", "sine", "440", "sine", "1234"},
         Oracle::stereo_mix,
         2,
         "s16",
         44100},
        {"stereo pink",
         {"-r", "48000", "-c", "2", "-b", "16", "in.wav", "synth", "0.3", "pinknoise"},
         Oracle::stereo_mix,
         2,
         "s16",
         48000},
        {"24-bit mono",
         {"-r", "48000", "-c", "1", "-b", "24", "in.wav", "synth", "0.3", "sine", "440"},
         Oracle::top16_of_24,
         1,
         "s32",
         48000},
        {"24-bit stereo pink",
         {"-r", "44100", "-c", "2", "-b", "24", "in.wav", "synth", "0.3", "pinknoise"},
         Oracle::top16_of_24,
         2,
         "s32",
         44100},
        {"24-bit three channels",
         {"-r", "8000", "-c", "3", "-b", "24", "in.wav", "synth", "0.3", "sine", "300", "sine", "500", "sine", "700"},
         Oracle::top16_of_24,
         3,
         "s32",
         8000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> make = {"-n"};
        make.insert(make.end(), r.make.begin(), r.make.end());
        sox(make);
        // The raw copy comes from the same in.wav the converter reads, so both start from
        // identical samples. -L fixes the little-endian order that expected_samples and the WAV
        // data use.
        sox({"in.wav", "-L", "-t", r.raw_type, "in.raw"});
        const CliRun enc = run({"wav2caf", "in.wav", "in.caf"});
        ASSERT_EQ(enc.status, 0) << enc.err;
        const CliRun dec = run({"caf2wav", "in.caf", "back.wav"});
        ASSERT_EQ(dec.status, 0) << dec.err;
        const std::vector<uint8_t> back = file("back.wav");
        // The header fields below are read by index, so the size has to be settled first.
        ASSERT_GE(back.size(), 44u);
        // In a 44-byte WAV header the channel count is at offset 22 and the sample rate at 24.
        EXPECT_EQ(back[22], 1);  // always mono
        EXPECT_EQ(le32(back, 24), static_cast<uint32_t>(r.rate));
        const std::vector<uint8_t> want = expected_samples(file("in.raw"), r.oracle, r.channels);
        // Without this, an empty oracle would agree with a converter that wrote no samples.
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(wav_data(back) == want)
            << "decoded " << wav_data(back).size() << " bytes, expected " << want.size();
    }
}

TEST_P(AudioConvertCli, ChunkWalkFindsTheSamples) {
    // The values include both ends of the 16-bit range, where a sign or clipping error would show.
    const std::vector<int16_t> x = {1, -2, 300, -32768, 32767};
    struct Row {
        const char* name;
        std::vector<Chunk> chunks;
        const char* wav_line;
        std::vector<int16_t> restored;
    };
    // The extended format chunk has two more bytes after the usual 16, so a reader must move on by
    // the announced size and not by a fixed 16.
    std::vector<uint8_t> fmt18 = fmt_body(1, 8000, 16);
    fmt18.push_back(0);
    fmt18.push_back(0);
    // 17 bytes make the chunk odd, and riff adds a pad byte. The chunk header starts at 12 and its
    // body ends at 37, so data starts at 38; a walk that ignored the pad would look for it one
    // byte early.
    std::vector<uint8_t> fmt17 = fmt_body(1, 8000, 16);
    fmt17.push_back(7);
    // In the short data row, 10 announced bytes mean 5 samples while the file holds 2, and the
    // other 3 come back as 0. With no data chunk the count is 0, yet two zero samples are
    // restored, as SmallFiles also shows. Durations print as 0.0 because 5 samples at 8000 Hz last
    // less than a millisecond.
    const std::vector<Row> rows = {
        {"odd LIST chunk with its pad byte before data",
         {{"fmt ", fmt_body(1, 8000, 16)}, {"LIST", {'a', 'b', 'c'}}, {"data", pcm16(x)}},
         "WAV: 8000Hz 1ch 16bit 5샘플 (0.0초)",
         x},
        {"odd format chunk", {{"fmt ", fmt17}, {"data", pcm16(x)}}, "WAV: 8000Hz 1ch 16bit 5샘플 (0.0초)", x},
        {"extended format chunk",
         {{"fmt ", fmt18}, {"fact", {4, 0, 0, 0}}, {"data", pcm16(x)}},
         "WAV: 8000Hz 1ch 16bit 5샘플 (0.0초)",
         x},
        {"no format chunk: 48000 Hz mono 16-bit", {{"data", pcm16(x)}}, "WAV: 48000Hz 1ch 16bit 5샘플 (0.0초)", x},
        {"data shorter than announced",
         {{"fmt ", fmt_body(1, 8000, 16)}, {"data", pcm16({7, 8}), 10}},
         "WAV: 8000Hz 1ch 16bit 5샘플 (0.0초)",
         {7, 8, 0, 0, 0}},
        {"no data chunk", {{"fmt ", fmt_body(1, 8000, 16)}}, "WAV: 8000Hz 1ch 16bit 0샘플 (0.0초)", {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(dir_ / "in.wav", riff(r.chunks));
        const CliRun enc = run({"wav2caf", "in.wav", "in.caf"});
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_TRUE(has_line(enc.err, r.wav_line)) << enc.err;
        const CliRun dec = run({"caf2wav", "in.caf", "back.wav"});
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_TRUE(wav_data(file("back.wav")) == pcm16(r.restored));
    }
}

TEST_P(AudioConvertCli, LongInputIsCutAtTenMinutes) {
    // The data chunk claims about 4 GiB but holds three samples: the count is
    // cut to ten minutes at 48 kHz and the samples the file lacks are 0.
    write_file(dir_ / "long.wav", riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", pcm16({9, 8, 7}), 0xFFFFFFFE}}));
    // 0xFFFFFFFE bytes would be 2147483647 samples of 16 bits; the limit is 600 s * 48000 =
    // 28800000.
    const CliRun enc = run({"wav2caf", "long.wav", "long.caf"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(has_line(enc.err, "WAV: 48000Hz 1ch 16bit 28800000샘플 (600.0초)")) << enc.err;
    const std::vector<uint8_t> caf = file("long.caf");
    // The header and three records take 8 + 3 * 6 = 26 bytes, and the third record, at 20, holds
    // the sample count after the cut.
    ASSERT_GE(caf.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(caf.begin() + 20, caf.begin() + 26), int_record(28800000));
}

TEST_P(AudioConvertCli, SmallFiles) {
    write_file(dir_ / "two.wav", riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", pcm16({5, -5})}}));
    const CliRun enc = run({"wav2caf", "two.wav", "two.caf"});
    ASSERT_EQ(enc.status, 0);
    // Six cubes is the size for two samples: the magic, rate and count cubes, two sample cubes and
    // the closing cube count, so 8 + 6 * 6 = 44 bytes.
    EXPECT_TRUE(has_line(enc.err, "CAF: 6 큐브 (44 bytes)")) << enc.err;
    EXPECT_EQ(file("two.caf").size(), 44u);

    // No records at all: rate 48000 and 10 s announced, the two sample cubes restored.
    write_file(dir_ / "empty.caf", caf3(0, {}));
    // The announced 480000 samples are 10 s at 48000 Hz, while the last line reports the two
    // samples really written.
    const CliRun dec = run({"caf2wav", "empty.caf", "empty.wav"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err,
              "CAF: 0 큐브 (8 bytes)\n"
              "복원: 48000Hz, 480000 샘플 (10.0초)\n"
              "WAV 저장: empty.wav (2 샘플, 0.0초)\n");
    EXPECT_TRUE(wav_data(file("empty.wav")) == pcm16({0, 0}));

    // An empty WAV still makes a valid 6-cube CAF3. Its count cube 0 reads
    // back as "unknown", so like any 6-cube file it restores its two zero sample cubes.
    write_file(dir_ / "none.wav", riff({{"fmt ", fmt_body(1, 48000, 16)}, {"data", {}}}));
    ASSERT_EQ(run({"wav2caf", "none.wav", "none.caf"}).status, 0);
    EXPECT_EQ(file("none.caf").size(), 44u);
    ASSERT_EQ(run({"caf2wav", "none.caf", "none_back.wav"}).status, 0);
    EXPECT_TRUE(wav_data(file("none_back.wav")) == pcm16({0, 0}));
}

TEST_P(AudioConvertCli, RefusalsExitOneWithoutSuccessLines) {
    // The first three files are well-formed WAVs in formats the converter refuses: 8-bit, 32-bit
    // float and four channels.
    sox({"-n", "-r", "8000", "-c", "1", "-b", "8", "u8.wav", "synth", "0.1", "sine", "440"});
    sox({"-n", "-r", "8000", "-c", "1", "-b", "32", "-e", "floating-point", "f32.wav", "synth", "0.1", "sine", "440"});
    sox({"-n", "-r", "8000", "-c", "4", "-b", "16", "quad.wav", "synth", "0.1", "sine", "440"});
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", "ok.wav", "synth", "0.1", "sine", "440"});
    // The caf2wav rows on the output path need a good CAF3 input, so that only the output can be
    // the cause of the refusal.
    ASSERT_EQ(run({"wav2caf", "ok.wav", "ok.caf"}).status, 0);
    write_file(dir_ / "rifx.wav", riff({{"data", pcm16({1})}}, "RIFX"));
    write_file(dir_ / "avi.wav", riff({{"data", pcm16({1})}}, "RIFF", "AVI "));
    // Zero channels and 4 bits reach the same format message, which names only the bit depth:
    // 16bit for zero_ch.wav.
    write_file(dir_ / "zero_ch.wav", riff({{"fmt ", fmt_body(0, 8000, 16)}, {"data", pcm16({1, 2})}}));
    write_file(dir_ / "four_bit.wav", riff({{"fmt ", fmt_body(1, 8000, 4)}, {"data", pcm16({1, 2})}}));
    // A WAV under a .caf name has to be refused for its content, and the three-byte file ends
    // before the magic is complete.
    write_file(dir_ / "wav.caf", file("ok.wav"));
    write_file(dir_ / "short.caf", {'C', 'A', 'F'});
    ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0700), 0);

    struct Row {
        std::vector<std::string> args;
        std::string message;
        const char* output;
    };
    // /dev/full can be opened, but every write to it fails for lack of space, so those rows test
    // the write and not the open. Their output is null because the device is there before and
    // after. The other rows can share o.caf and o.wav, since each must leave no file behind.
    const std::vector<Row> rows = {
        {{"wav2caf", "missing.wav", "o.caf"}, "파일 오류: missing.wav", "o.caf"},
        {{"wav2caf", "folder", "o.caf"}, "파일 오류: folder", "o.caf"},
        {{"wav2caf", "rifx.wav", "o.caf"}, "RIFF 아님", "o.caf"},
        {{"wav2caf", "avi.wav", "o.caf"}, "WAVE 아님", "o.caf"},
        {{"wav2caf", "u8.wav", "o.caf"}, "지원 안 되는 포맷: 8bit", "o.caf"},
        {{"wav2caf", "f32.wav", "o.caf"}, "지원 안 되는 포맷: 32bit", "o.caf"},
        {{"wav2caf", "quad.wav", "o.caf"}, "지원 안 되는 포맷: 16bit", "o.caf"},
        {{"wav2caf", "zero_ch.wav", "o.caf"}, "지원 안 되는 포맷: 16bit", "o.caf"},
        {{"wav2caf", "four_bit.wav", "o.caf"}, "지원 안 되는 포맷: 4bit", "o.caf"},
        {{"wav2caf", "ok.wav", "no_such_dir/o.caf"}, "출력 파일 오류: no_such_dir/o.caf", "no_such_dir/o.caf"},
        {{"wav2caf", "ok.wav", "/dev/full"}, "출력 파일 오류: /dev/full", nullptr},
        {{"caf2wav", "missing.caf", "o.wav"}, "파일 오류: missing.caf", "o.wav"},
        {{"caf2wav", "folder", "o.wav"}, "파일 오류: folder", "o.wav"},
        {{"caf2wav", "wav.caf", "o.wav"}, "CAF3 아님", "o.wav"},
        {{"caf2wav", "short.caf", "o.wav"}, "CAF3 아님", "o.wav"},
        {{"caf2wav", "ok.caf", "no_such_dir/o.wav"}, "출력 파일 오류: no_such_dir/o.wav", "no_such_dir/o.wav"},
        {{"caf2wav", "ok.caf", "/dev/full"}, "출력 파일 오류: /dev/full", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1] + " " + r.args[2]);
        const CliRun c = run(r.args);
        EXPECT_EQ(c.status, 1);
        EXPECT_TRUE(has_line(c.err, r.message)) << c.err;
        // The refusal is the last word: nothing after it claims success.
        EXPECT_EQ(c.err.substr(c.err.size() - std::min(c.err.size(), r.message.size() + 1)), r.message + "\n");
        // Both commands use this word in the line that reports a saved file, so it must not appear
        // after a refusal.
        EXPECT_EQ(c.err.find("저장"), std::string::npos);
        if (r.output != nullptr) {
            // A refused run must not leave even a partly written output.
            EXPECT_FALSE(file_exists(dir_ / r.output));
        }
    }
}

// An output that names the input (by the same name, another spelling of it
// or a second hard link) is refused: the input is not replaced by its own
// conversion.
TEST_P(AudioConvertCli, OutputOverTheInputIsRefused) {
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", "ok.wav", "synth", "0.1", "sine", "440"});
    ASSERT_EQ(run({"wav2caf", "ok.wav", "ok.caf"}).status, 0);
    // A hard link is the same file under an unrelated name, so comparing path strings, even
    // normalized ones, would not find the match.
    ASSERT_EQ(link((dir_ / "ok.wav").c_str(), (dir_ / "same.wav").c_str()), 0);
    ASSERT_EQ(link((dir_ / "ok.caf").c_str(), (dir_ / "same.caf").c_str()), 0);
    const std::vector<uint8_t> wav = file("ok.wav"), caf = file("ok.caf");
    const std::vector<std::vector<std::string>> rows = {
        {"wav2caf", "ok.wav", "ok.wav"}, {"wav2caf", "ok.wav", "./ok.wav"}, {"wav2caf", "ok.wav", "same.wav"},
        {"caf2wav", "ok.caf", "ok.caf"}, {"caf2wav", "ok.caf", "./ok.caf"}, {"caf2wav", "ok.caf", "same.caf"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        const CliRun c = run(args);
        EXPECT_EQ(c.status, 1);
        // The whole of stderr is compared, so the refusal must be the only thing printed. It shows
        // the output name as typed, ./ included.
        EXPECT_EQ(c.err, "출력 파일 오류: 입력 파일과 같음 (output is the input file): " + args[2] + "\n");
        // Both inputs are compared after each row, as a later row would otherwise start from a
        // damaged file.
        EXPECT_TRUE(file("ok.wav") == wav);
        EXPECT_TRUE(file("ok.caf") == caf);
    }
}

// An output that is there already is replaced with its permissions kept: a
// private file stays private.
TEST_P(AudioConvertCli, ReplacedOutputKeepsItsPermissions) {
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", "ok.wav", "synth", "0.1", "sine", "440"});
    ASSERT_EQ(run({"wav2caf", "ok.wav", "ok.caf"}).status, 0);
    const std::vector<std::vector<std::string>> rows = {{"wav2caf", "ok.wav", "out.caf"},
                                                        {"caf2wav", "ok.caf", "out.wav"}};
    for (const auto& args : rows) {
        SCOPED_TRACE(args[0]);
        write_file(dir_ / args[2], {'o', 'l', 'd'});
        // The mode is set by hand because write_file leaves it to the umask, which often gives a
        // wider one such as 0644.
        ASSERT_EQ(chmod((dir_ / args[2]).c_str(), 0600), 0);
        ASSERT_EQ(run(args).status, 0);
        struct stat st {};
        ASSERT_EQ(stat((dir_ / args[2]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The old content was 3 bytes long, so a larger size shows that the file was really
        // replaced and not just left alone.
        EXPECT_GT(st.st_size, 3);
    }
}

TEST_P(AudioConvertCli, HostileHeadersNeverAskForHugeMemory) {
    // Small ramp: 50 samples, zero residuals, exactly 10 cubes.
    std::vector<int16_t> ramp(50);
    // The ramp runs from -2500 to 2400 in steps of 100.
    for (int i = 0; i < 50; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(100 * i - 2500);
    write_file(dir_ / "ramp.wav", riff({{"fmt ", fmt_body(1, 8000, 16)}, {"data", pcm16(ramp)}}));
    ASSERT_EQ(run({"wav2caf", "ramp.wav", "ramp.caf"}).status, 0);
    std::vector<uint8_t> claims = file("ramp.caf");
    // The patched copies below keep these 10 records and change only the count at offset 4, so
    // each one announces far more than it holds.
    ASSERT_EQ(le32(claims, 4), 10u);
    put_le32(claims, 4, 2000000000u);
    write_file(dir_ / "claims.caf", claims);
    // The longest sequence the encoder can write: ten minutes of samples,
    // every block at 12 trits. A count up to it is honoured, records the
    // file lacks read as zero cells; one more is no file of ours.
    put_le32(claims, 4, 15600006u);
    write_file(dir_ / "longest.caf", claims);
    put_le32(claims, 4, 15600007u);
    write_file(dir_ / "beyond.caf", claims);
    std::vector<uint8_t> negative = file("ramp.caf");
    // These bytes are -1 as a signed number. The expected message shows 4294967295, so the count
    // must be treated as unsigned and fail the upper limit.
    put_le32(negative, 4, 0xFFFFFFFFu);
    write_file(dir_ / "negative.caf", negative);
    // The third record claims 2^31 - 1 samples, but the file has just two sample cubes, 3 and 4.
    // The output must follow the cubes present, not the claim.
    write_file(dir_ / "huge_count.caf", caf3(6, {{0xEB, 0x7B, 0x79, 0x79, 0x79, 0x08},
                                                 int_record(48000),
                                                 int_record(2147483647),
                                                 int_record(3),
                                                 int_record(4),
                                                 int_record(6)}));
    // With a count cube of 0 the length is taken as ten seconds of the rate, as empty.caf shows.
    // Ten times 2147483647 is 21474836470, which does not fit in 32 bits.
    write_file(dir_ / "huge_rate.caf", caf3(6, {{0xEB, 0x7B, 0x79, 0x79, 0x79, 0x08},
                                                int_record(2147483647),
                                                int_record(0),
                                                int_record(3),
                                                int_record(4),
                                                int_record(6)}));

    // Without sanitizers the child gets a bounded address space, so a
    // gigabyte-sized allocation fails instead of passing unnoticed (their
    // shadow memory needs terabytes of it).
    CliOptions bounded;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    bounded.address_space_limit = exe() == AUDIO_CLI_STANDIN ? (1ull << 30) : (24ull << 30);
#endif
    struct Row {
        const char* name;
        const char* file;
        int status;
        std::string last_line;
        std::vector<int16_t> restored;
    };
    // 15600006 and 15600007 sit on either side of the limit, so a check that is off by one fails
    // one of the two rows.
    const std::vector<Row> rows = {
        {"longest count with 10 records", "longest.caf", 0, "WAV 저장: out.wav (50 샘플, 0.0초)", ramp},
        {"one past the longest count", "beyond.caf", 1, "큐브 수가 너무 많음: 15600007 (최대 15600006)", {}},
        {"count 2e9 with 10 records", "claims.caf", 1, "큐브 수가 너무 많음: 2000000000 (최대 15600006)", {}},
        {"count read as negative", "negative.caf", 1, "큐브 수가 너무 많음: 4294967295 (최대 15600006)", {}},
        {"sample count cube 2^31-1", "huge_count.caf", 0, "WAV 저장: out.wav (2 샘플, 0.0초)", {3, 4}},
        {"ten times the rate leaves 32 bits", "huge_rate.caf", 1, "메모리 부족", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one output name. An out.wav left by an earlier row would make a later
        // refusal look as if it had written a file.
        std::remove((dir_ / "out.wav").c_str());
        const CliRun c = run({"caf2wav", r.file, "out.wav"}, bounded);
        EXPECT_EQ(c.status, r.status) << c.err;
        EXPECT_EQ(c.err.substr(c.err.size() - std::min(c.err.size(), r.last_line.size() + 1)), r.last_line + "\n")
            << c.err;
        // Success must restore exactly these samples; a refusal must leave no output at all.
        if (r.status == 0) {
            EXPECT_TRUE(wav_data(file("out.wav")) == pcm16(r.restored));
        } else {
            EXPECT_FALSE(file_exists(dir_ / "out.wav"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, AudioConvertCli, ::testing::ValuesIn(audio_cli_binaries()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.index == 0 ? std::string("standin") : std::string("vantelc");
                         });

}  // namespace
