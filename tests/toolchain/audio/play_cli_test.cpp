// `play` with stub players on PATH: what the player is given, the temporary
// WAV's life, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/toolchain/audio/cli_support.h"

namespace {

// Records its arguments (count first, one a line) and copies the file it was
// given, then fails: `play` must not care about the player's status.
const char* kStub =
    "#!/bin/sh\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$STUB_LOG\"\n"
    "for a in \"$@\"; do last=\"$a\"; done\n"
    "/bin/cp \"$last\" \"$STUB_LOG.wav\"\n"
    "exit 3\n";

// Records the permissions of the file it was given.
const char* kModeStub =
    "#!/bin/sh\n"
    "for a in \"$@\"; do last=\"$a\"; done\n"
    "/usr/bin/stat -c %a \"$last\" > \"$STUB_LOG\"\n";

std::vector<std::string> lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(b);
        }
    }
    return out;
}

std::string tmp_name(pid_t pid) { return "/tmp/vantelc_play_" + std::to_string(pid) + ".wav"; }

class AudioPlayCli : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir_;
    std::string work_ = dir_ / "work", bin_ = dir_ / "bin", log_ = dir_ / "player.log";
    const std::vector<int16_t> samples_ = {10, -20, 30000, -32768, 32767, 0, 5, 5, 5};

    void SetUp() override {
        if (cli_missing(GetParam())) GTEST_SKIP() << GetParam() << " is not built";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        write_file(work_ + "/a.wav", riff({{"fmt ", fmt_body(1, 16000, 16)}, {"data", pcm16(samples_)}}));
        const CliRun enc = run_cli(GetParam(), {"wav2caf", "a.wav", "good.caf"}, {work_, {}, 0});
        ASSERT_EQ(enc.status, 0) << enc.err;
    }

    void stub(const std::string& name, const char* script = kStub) {
        const std::string path = bin_ + "/" + name;
        write_file(path, std::vector<uint8_t>(script, script + std::char_traits<char>::length(script)));
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }

    CliRun play(const std::string& file) {
        return run_cli(GetParam(), {"play", file}, {work_, {"PATH=" + bin_, "STUB_LOG=" + log_}, 0});
    }
};

TEST_P(AudioPlayCli, CafFilesAreDecodedIntoOneTemporaryArgument) {
    stub("afplay");
    const std::vector<uint8_t> caf = read_file(work_ + "/good.caf");
    const std::string weird = "x\"; touch pwned; \".caf";
    write_file(work_ + "/X.CAF", caf);
    write_file(work_ + "/" + weird, caf);
    for (const std::string& name : {std::string("good.caf"), std::string("X.CAF"), weird}) {
        SCOPED_TRACE(name);
        std::remove(log_.c_str());
        const CliRun r = play(name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(read_file(log_)), (std::vector<std::string>{"1", tmp_name(r.pid)}));
        EXPECT_TRUE(wav_data(read_file(log_ + ".wav")) == pcm16(samples_));
        EXPECT_FALSE(file_exists(tmp_name(r.pid)));
    }
    EXPECT_FALSE(file_exists(work_ + "/pwned"));
    EXPECT_FALSE(file_exists(bin_ + "/pwned"));
}

// The decoded temporary WAV in the shared /tmp is readable by its user only.
TEST_P(AudioPlayCli, TemporaryWavIsPrivate) {
    stub("afplay", kModeStub);
    const CliRun r = play("good.caf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(read_file(log_)), (std::vector<std::string>{"600"}));
    EXPECT_FALSE(file_exists(tmp_name(r.pid)));
}

TEST_P(AudioPlayCli, OtherFilesGoToThePlayerAsTheyAre) {
    stub("afplay");
    write_file(work_ + "/noext", read_file(work_ + "/a.wav"));
    for (const std::string& name : {std::string("a.wav"), std::string("noext"), std::string("missing.wav")}) {
        SCOPED_TRACE(name);
        std::remove(log_.c_str());
        const CliRun r = play(name);
        EXPECT_EQ(r.status, 0);  // whatever the player returned (3)
        EXPECT_EQ(lines(read_file(log_)), (std::vector<std::string>{"1", name}));
    }
}

TEST_P(AudioPlayCli, UndecodableFilesFailWithoutPlayingOrLeavingTheTemporary) {
    stub("afplay");
    write_file(work_ + "/broken.caf", {'C', 'A', 'F', '?', 1, 2, 3});
    write_file(work_ + "/wave.caf", read_file(work_ + "/a.wav"));
    for (const std::string& name : {std::string("broken.caf"), std::string("wave.caf"), std::string("missing.caf")}) {
        SCOPED_TRACE(name);
        const CliRun r = play(name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("디코딩 실패\n"), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(log_));
        EXPECT_FALSE(file_exists(tmp_name(r.pid)));
    }
}

TEST_P(AudioPlayCli, WithoutAfplayAplayPlaysAndWithNoPlayerOneLineSaysSo) {
    stub("aplay");
    CliRun r = play("good.caf");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(read_file(log_)), (std::vector<std::string>{"2", "-q", tmp_name(r.pid)}));
    EXPECT_FALSE(file_exists(tmp_name(r.pid)));

    std::remove((bin_ + "/aplay").c_str());
    std::remove(log_.c_str());
    write_file(work_ + "/broken.caf", {'C', 'A', 'F', '?'});
    for (const char* name : {"good.caf", "a.wav", "broken.caf"}) {
        SCOPED_TRACE(name);
        r = play(name);
        EXPECT_EQ(r.status, 0) << r.err;
        // One line says what is missing, and nothing was decoded first (the
        // decoder would have had its say, or failed on the broken file).
        EXPECT_EQ(r.err, "[vantelc] 재생 불가: no audio player (aplay, from alsa-utils, or afplay) found on PATH\n");
        EXPECT_FALSE(file_exists(tmp_name(r.pid)));
        EXPECT_FALSE(file_exists(log_));
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, AudioPlayCli, ::testing::ValuesIn(audio_cli_binaries()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.index == 0 ? std::string("standin") : std::string("vantelc");
                         });

}  // namespace
