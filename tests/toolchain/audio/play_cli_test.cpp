// `play` with stub players on PATH: what the player is given, the temporary
// WAV's life, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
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

// The old fixed name of the decoded WAV, which must stay unused.
std::string tmp_name(pid_t pid) { return "/tmp/vantelc_play_" + std::to_string(pid) + ".wav"; }

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

class AudioPlayCli : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir_;
    std::string work_ = dir_ / "work", bin_ = dir_ / "bin", log_ = dir_ / "player.log", tmp_ = dir_ / "tmp";
    const std::vector<int16_t> samples_ = {10, -20, 30000, -32768, 32767, 0, 5, 5, 5};

    void SetUp() override {
        if (cli_missing(GetParam())) GTEST_SKIP() << GetParam() << " is not built";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(tmp_.c_str(), 0755), 0);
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
        return run_cli(GetParam(), {"play", file}, {work_, {"PATH=" + bin_, "STUB_LOG=" + log_, "TMPDIR=" + tmp_}, 0});
    }

    // The decoded WAV's name: a file of a private folder of the run's own
    // under TMPDIR, "<TMPDIR>/vantelc_play.XXXXXX/vantelc_play.wav".
    bool decoded_name(const std::string& path) const {
        const std::string head = tmp_ + "/vantelc_play.", tail = "/vantelc_play.wav";
        return path.size() == head.size() + 6 + tail.size() && path.rfind(head, 0) == 0 &&
               path.compare(head.size() + 6, std::string::npos, tail) == 0;
    }
    // Nothing of a run is left under TMPDIR, nor at the old fixed name.
    void nothing_left(pid_t pid) const {
        EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
        EXPECT_FALSE(file_exists(tmp_name(pid)));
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
        const std::vector<std::string> args = lines(read_file(log_));
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "1");
        EXPECT_TRUE(decoded_name(args[1])) << args[1];
        EXPECT_TRUE(wav_data(read_file(log_ + ".wav")) == pcm16(samples_));
        nothing_left(r.pid);
    }
    EXPECT_FALSE(file_exists(work_ + "/pwned"));
    EXPECT_FALSE(file_exists(bin_ + "/pwned"));
}

// The decoded temporary WAV, and the folder that holds it, are its user's
// alone.
TEST_P(AudioPlayCli, TemporaryWavIsPrivate) {
    stub("afplay",
         "#!/bin/sh\n"
         "for a in \"$@\"; do last=\"$a\"; done\n"
         "/usr/bin/stat -c %a \"$last\" \"${last%/*}\" > \"$STUB_LOG\"\n");
    const CliRun r = play("good.caf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(read_file(log_)), (std::vector<std::string>{"600", "700"}));
    nothing_left(r.pid);
}

// Two plays at once each hand their own decoded file to the player: the stub
// player waits until both have been given theirs before it reads either.
TEST_P(AudioPlayCli, PlaysAtOnceDecodeIntoFilesOfTheirOwn) {
    stub("afplay",
         "#!/bin/sh\n"
         "for a in \"$@\"; do last=\"$a\"; done\n"
         "/usr/bin/touch \"$STUB_LOG.$STUB_NAME\"\n"
         // A bound that only guards against a hang.
         "i=0; until [ -e \"$STUB_LOG.one\" ] && [ -e \"$STUB_LOG.two\" ] || [ $i -ge 3000 ]; do /bin/sleep 0.01; "
         "i=$((i+1)); done\n"
         "/bin/cp \"$last\" \"$STUB_LOG.$STUB_NAME.wav\"\n");
    const std::vector<int16_t> other = {1, 2, 3};
    write_file(work_ + "/b.wav", riff({{"fmt ", fmt_body(1, 16000, 16)}, {"data", pcm16(other)}}));
    ASSERT_EQ(run_cli(GetParam(), {"wav2caf", "b.wav", "other.caf"}, {work_, {}, 0}).status, 0);
    CliRun one, two;
    std::thread t1([&] {
        one = run_cli(GetParam(), {"play", "good.caf"},
                      {work_, {"PATH=" + bin_, "STUB_LOG=" + log_, "STUB_NAME=one", "TMPDIR=" + tmp_}, 0});
    });
    std::thread t2([&] {
        two = run_cli(GetParam(), {"play", "other.caf"},
                      {work_, {"PATH=" + bin_, "STUB_LOG=" + log_, "STUB_NAME=two", "TMPDIR=" + tmp_}, 0});
    });
    t1.join();
    t2.join();
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(wav_data(read_file(log_ + ".one.wav")) == pcm16(samples_));
    EXPECT_TRUE(wav_data(read_file(log_ + ".two.wav")) == pcm16(other));
    nothing_left(one.pid);
    nothing_left(two.pid);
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
        nothing_left(r.pid);
    }
}

TEST_P(AudioPlayCli, WithoutAfplayAplayPlaysAndWithNoPlayerOneLineSaysSo) {
    stub("aplay");
    CliRun r = play("good.caf");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> args = lines(read_file(log_));
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "-q");
    EXPECT_TRUE(decoded_name(args[2])) << args[2];
    nothing_left(r.pid);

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
        nothing_left(r.pid);
        EXPECT_FALSE(file_exists(log_));
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, AudioPlayCli, ::testing::ValuesIn(audio_cli_binaries()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.index == 0 ? std::string("standin") : std::string("vantelc");
                         });

}  // namespace
