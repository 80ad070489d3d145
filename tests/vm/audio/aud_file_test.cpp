// WAV files written and read by the audio opcodes, and background playback
// through a stub player on PATH.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/fs/durable_file.h"
#include "tests/vm/audio/audio_rows.h"

namespace {

constexpr int32_t H0 = 40000;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vm_audio_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path_ = p != nullptr ? p : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint32_t le16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

std::vector<int16_t> ramp(int n) {
    std::vector<int16_t> x;
    for (int i = 0; i < n; ++i) x.push_back(static_cast<int16_t>(i * 1111 - 20000));
    return x;
}

// A file written by AUD_SAVE2 is a 16-bit PCM WAV of the slot; AUD_RECORD
// reads its samples back into a 48 kHz mono slot.
TEST(AudWav, SaveThenRecordRoundTrip) {
    TempDir dir;
    const std::string path = dir / "take.wav";
    const std::vector<int16_t> x = ramp(50);
    ProgramSpec spec({H0, Str(path), "AUD_SAVE2", Str(path), "AUD_RECORD", "DUP", "AUD_RATE2"});
    const ProgramResult r = run_audio({x}, spec, 22050);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 40001, 48000})) << r.err;
    const std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 100u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 22), 1u);
    EXPECT_EQ(le32(b, 24), 22050u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le32(b, 40), 100u);
    EXPECT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * 49)), x[49]);
    EXPECT_EQ(slot_samples(1), x);
}

// A save that cannot happen says so: nothing may report success for a file
// that was never written.
TEST(AudWav, SaveFailuresGiveMinusOne) {
    TempDir dir;
    const std::string long_path = dir / std::string(1100, 'a');
    ProgramSpec spec({H0, Str(dir / "missing/x.wav"), "AUD_SAVE2", 40005, Str(dir / "y.wav"), "AUD_SAVE2", H0,
                      2147000000 + 5000, "AUD_SAVE2", H0, 7, "AUD_SAVE2", H0, Str(long_path), "AUD_SAVE2", H0,
                      Str(dir.path()), "AUD_SAVE2"});
    const ProgramResult r = run_audio({ramp(3)}, spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1})) << r.err;
    EXPECT_NE(access((dir / "y.wav").c_str(), F_OK), 0);
}

// A save in a folder others may write to: a link planted where the file or
// the writer's temporary goes is replaced, never written through; a file
// saved over keeps its mode.
TEST(AudWav, SaveDoesNotFollowPlantedLinks) {
    TempDir dir;
    const std::string path = dir / "take.wav", victim = dir / "victim";
    durable_seed_temp_names(11);
    const std::string next_temporary = durable_temp_name(path);
    for (const std::string& planted : {path, next_temporary}) {
        SCOPED_TRACE(planted);
        write_file(victim, "keep me");
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        durable_seed_temp_names(11);
        const ProgramResult r = run_audio({ramp(5)}, ProgramSpec({H0, Str(path), "AUD_SAVE2"}));
        EXPECT_EQ(r.ints(), std::vector<int32_t>{1}) << r.err;
        EXPECT_EQ(read_file(victim), "keep me");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(path).size(), 44u + 10u);
        unlink(planted.c_str());
        unlink(path.c_str());
    }
    write_file(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(run_audio({ramp(5)}, ProgramSpec({H0, Str(path), "AUD_SAVE2"})).ints(), std::vector<int32_t>{1});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file(path).size(), 44u + 10u);
}

struct RecordRow {
    std::string name;
    long size;  // bytes of the file made for the row; -1: no file, -2: a directory
    int32_t pushed;
    int32_t samples;  // length of the new slot
};
void PrintTo(const RecordRow& row, std::ostream* os) { *os << row.name; }

class AudRecord : public testing::TestWithParam<RecordRow> {};
TEST_P(AudRecord, Row) {
    const RecordRow& row = GetParam();
    TempDir dir;
    const std::string path = dir / "in.wav";
    if (row.size == -2) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    if (row.size >= 0) {
        std::string bytes(static_cast<size_t>(std::min(row.size, 64L)), '\0');
        for (size_t i = 44; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
        write_file(path, bytes);
        ASSERT_EQ(truncate(path.c_str(), row.size), 0);
    }
    const ProgramResult r = run_audio({}, ProgramSpec({Str(path), "AUD_RECORD"}));
    EXPECT_EQ(r.ints(), std::vector<int32_t>{row.pushed}) << r.err;
    if (row.pushed >= 0) {
        EXPECT_EQ(aud_len[row.pushed - 40000], row.samples);
        EXPECT_EQ(aud_rate[row.pushed - 40000], 48000);
        if (row.samples >= 2) {
            EXPECT_EQ(aud_data[row.pushed - 40000][1], 0x2F2E);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AudRecord,
                         testing::Values(RecordRow{"missing_file", -1, -1, 0}, RecordRow{"directory", -2, -1, 0},
                                         // Shorter than the header: there is no sample data to take.
                                         RecordRow{"shorter_than_header", 10, -1, 0},
                                         RecordRow{"header_only", 44, 40000, 0},
                                         RecordRow{"odd_byte_dropped", 49, 40000, 2},
                                         RecordRow{"large_file_capped", 2000044, 40000, 960000}),
                         [](const testing::TestParamInfo<RecordRow>& info) { return info.param.name; });

TEST(AudWav, RecordRefusesPathsItCannotName) {
    TempDir dir;
    const std::string real = dir / "in.wav";
    write_file(real, std::string(48, '\0'));
    // A name longer than the path buffer would be opened shortened.
    const std::string long_path = dir.path() + "/" + std::string(300, 'b');
    const ProgramResult r = run_audio({}, ProgramSpec({Str(long_path), "AUD_RECORD", 2147000000 + 4000, "AUD_RECORD",
                                                       12, "AUD_RECORD", Str(real), "AUD_RECORD"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{-1, -1, -1, 40000})) << r.err;
}

// ---- playback ----------------------------------------------------------------

// A stub player: copies the file it is given and records its arguments.
class StubPlayer {
public:
    StubPlayer() {
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n/bin/cp \"$last\" '" +
                                   (dir_ / "played.wav") + "'\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args.tmp") +
                                   "'\n/bin/mv '" + (dir_ / "args.tmp") + "' '" + (dir_ / "args") + "'\n";
        write_file(dir_ / "aplay", script);
        chmod((dir_ / "aplay").c_str(), 0755);
    }
    const std::string& dir() const { return dir_.path(); }
    // The arguments of the finished run ("" when none came in 30 s).
    std::string wait_args() const {
        for (int i = 0; i < 3000; ++i) {
            if (access((dir_ / "args").c_str(), F_OK) == 0) return read_file(dir_ / "args");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::string played() const { return read_file(dir_ / "played.wav"); }

private:
    TempDir dir_;
};

// The player is handed the WAV as an open file with no name (its descriptor
// 3), so nothing is left in TMPDIR, even while it plays.
TEST(AudPlay, Play2RunsQuietPlayerOnTheWrittenFile) {
    StubPlayer player;
    TempDir out, tmp;
    ProgramSpec spec({H0, "AUD_PLAY2", H0, Str(out / "ref.wav"), "AUD_SAVE2"});
    spec.env = {{"PATH", player.dir()}, {"TMPDIR", tmp.path()}};
    const ProgramResult r = run_audio({ramp(20)}, spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1})) << r.err;
    EXPECT_EQ(player.wait_args(), "-q\n/dev/fd/3\n");
    EXPECT_EQ(player.played(), read_file(out / "ref.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(AudPlay, MonitorPlaysTheSlotFile) {
    StubPlayer player;
    TempDir out, tmp;
    ProgramSpec spec({40001, "AUD_MONITOR", 40001, Str(out / "ref.wav"), "AUD_SAVE2"});
    spec.env = {{"PATH", player.dir()}, {"TMPDIR", tmp.path()}};
    const ProgramResult r = run_audio({ramp(3), ramp(9)}, spec);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1}) << r.err;
    EXPECT_EQ(player.wait_args(), "/dev/fd/3\n");
    EXPECT_EQ(player.played(), read_file(out / "ref.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Two monitors of one slot whose players both start before either reads:
// each plays the sound the slot held when it was asked for. With one file
// name per slot, the second write replaced the first's sound.
TEST(AudPlay, MonitorsAtOnceEachPlayTheirOwnSound) {
    TempDir dir, out;
    const std::string d = dir.path();
    write_file(dir / "aplay",
               "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
               "if /bin/mkdir '" +
                   d + "/p1' 2>/dev/null; then n=1; else n=2; /bin/mkdir '" + d +
                   "/p2'; fi\n"
                   // A bound that only guards against a hang.
                   "i=0; until [ -d '" +
                   d + "/p1' ] && [ -d '" + d +
                   "/p2' ] || [ $i -ge 3000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                   "/bin/cp \"$last\" '" +
                   d + "/played.tmp'$n && /bin/mv '" + d + "/played.tmp'$n '" + d + "/played'$n\n");
    chmod((dir / "aplay").c_str(), 0755);
    ProgramSpec spec({40001, "AUD_MONITOR", 40001, Str(out / "first.wav"), "AUD_SAVE2", 40001, "AUD_MUTE", 40001,
                      "AUD_MONITOR", 40001, Str(out / "second.wav"), "AUD_SAVE2"});
    spec.env = {{"PATH", d}};
    const ProgramResult r = run_audio({ramp(3), ramp(9)}, spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1})) << r.err;
    for (int i = 0;
         i < 3000 && !(access((dir / "played1").c_str(), F_OK) == 0 && access((dir / "played2").c_str(), F_OK) == 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> played = {read_file(dir / "played1"), read_file(dir / "played2")};
    std::vector<std::string> asked = {read_file(out / "first.wav"), read_file(out / "second.wav")};
    ASSERT_NE(asked[0], asked[1]);
    std::sort(played.begin(), played.end());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(played, asked);
}

TEST(AudPlay, MissingPlayerOrSlotFails) {
    TempDir empty;
    ProgramSpec spec(
        {H0, "AUD_PLAY2", 40005, "AUD_PLAY2", 39999, "AUD_PLAY2", H0, "AUD_MONITOR", 40005, "AUD_MONITOR"});
    spec.env = {{"PATH", empty.path()}};
    const ProgramResult r = run_audio({ramp(4)}, spec);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{-1, -1, -1})) << r.err;
}

// Files at the names the players were once handed in /tmp (a link, another
// user's file) are neither written nor replaced, and the sound still plays.
TEST(AudPlay, FilesLeftAtTheOldNamesAreLeftAlone) {
    TempDir dir;
    const std::string victim = dir / "victim";
    const std::string monitor = "/tmp/vantelc_mon_7.wav";
    const std::string play2 = "/tmp/vantelc_play2_" + std::to_string(getpid()) + ".wav";
    struct Row {
        const char* what;
        bool others_file;
    } rows[] = {{"link", false}, {"another user's file", true}};
    for (const Row& row : rows) {
        if (row.others_file && geteuid() != 0) continue;  // giving a file away needs root
        for (const std::string& old : {monitor, play2}) {
            write_file(victim, "keep me");
            unlink(old.c_str());
            if (row.others_file) {
                write_file(old, "theirs");
                ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
            } else {
                ASSERT_EQ(symlink(victim.c_str(), old.c_str()), 0);
            }
            StubPlayer player;
            TempDir out;
            const bool mon = old == monitor;
            ProgramSpec spec(mon ? std::vector<ProgItem>{40007, "AUD_MONITOR", 40007, Str(out / "ref.wav"), "AUD_SAVE2"}
                                 : std::vector<ProgItem>{40007, "AUD_PLAY2", 40007, Str(out / "ref.wav"), "AUD_SAVE2"});
            spec.env = {{"PATH", player.dir()}, {"TMPDIR", "/tmp"}};
            std::vector<std::vector<int16_t>> slots(8, ramp(2));
            const ProgramResult r = run_audio(slots, spec);
            const std::vector<int32_t> pushed = mon ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 1};
            EXPECT_EQ(r.ints(), pushed) << row.what << " " << old;
            EXPECT_NE(player.wait_args(), "") << row.what << " " << old;
            EXPECT_EQ(player.played(), read_file(out / "ref.wav")) << row.what << " " << old;
            EXPECT_EQ(read_file(victim), "keep me") << row.what << " " << old;
            struct stat st;
            ASSERT_EQ(lstat(old.c_str(), &st), 0) << row.what << " " << old;
            if (row.others_file) {
                EXPECT_EQ(st.st_uid, 65534u) << old;
                EXPECT_EQ(read_file(old), "theirs") << old;
            } else {
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << old;
            }
            unlink(old.c_str());
        }
    }
}

}  // namespace
