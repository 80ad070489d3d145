/*
 * Checks that themes survive the trip to disk and back, and what happens when the file is odd or
 * cannot be used. Saved bytes are held against a golden file, hand-written files are loaded and
 * compared with the dark default plus the expected change, and failed loads and saves must leave
 * the theme or the old file as it was. Each test works in a temporary folder of its own, removed
 * afterwards. Before most successful loads the target holds another preset, so a value that the
 * load fails to write shows up as a difference.
 */
#include "shell/theme_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/comp_state.h"
#include "tests/shell/theme_expect.h"

namespace {

// Reads in binary, so line ends arrive as stored. A file that cannot be opened gives an empty
// string, which is why callers also check a line count or a size.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode keeps a "\r\n" or a missing final line feed just as the case wrote it. The stream
// closes on return, so the data is out before theme_load opens the file.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Gives each test an empty folder, so Entries can prove that a save left nothing else behind.
class ShellThemeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer; dir_ takes the
        // finished name only after success.
        std::string tmpl = ::testing::TempDir() + "shell_theme_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Removal is recursive because tests also leave folders, a FIFO and a link here. The
        // quotes keep a path with blanks in one piece.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // readdir gives no fixed order, so the comparisons in the tests expect just one name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
        return names;
    }
    std::string dir_;
};

TEST_F(ShellThemeFile, DarkDefaultSavesAsTheGoldenFile) {
    Theme dark;
    theme_default_dark(&dark);
    std::string path = Path("dark.vos");
    ASSERT_EQ(theme_save(&dark, path.c_str()), 0);
    std::string golden = ReadFile(SHELL_FIXTURE_DIR "/dark_default.vos");
    // Guards the comparison below: a golden file that was missing or cut short would not have 47
    // line feeds.
    ASSERT_EQ(std::count(golden.begin(), golden.end(), '\n'), 47);
    EXPECT_EQ(ReadFile(path), golden);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits. A plain fopen under the common umask 022 would give
    // 0644, so 0600 shows that the file is kept to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the file itself is left in the folder.
    EXPECT_EQ(Entries(), std::vector<std::string>{"dark.vos"});
}

TEST_F(ShellThemeFile, GoldenFileLoadsAsTheDarkDefault) {
    Theme t;
    // Starts from Mono, which differs from Dark in name, preset number and every colour, so one of
    // those left unset by the load would be seen.
    theme_preset(&t, 5);
    ASSERT_EQ(theme_load(&t, SHELL_FIXTURE_DIR "/dark_default.vos"), 0);
    ExpectSameTheme(kDark, t);
}

// Adds two themes to the six presets: one with extreme numbers and a full name, one whose name
// holds characters that mean something in the file format.
TEST_F(ShellThemeFile, ThemesRoundTrip) {
    std::vector<Theme> themes = {kDark, kLight, kOcean, kForest, kSunset, kMono};
    Theme custom = kLight;
    std::memset(custom.name, 0, sizeof custom.name);
    // 31 characters and the terminator fill the 32 bytes exactly, the longest name that fits.
    std::memset(custom.name, 'n', 31);
    custom.size = -3;
    custom.radius = INT_MIN;
    custom.dock_h = INT_MAX;
    custom.preset = -1;
    custom.bg = 0;
    custom.accent = 0xFFFFFF;
    themes.push_back(custom);
    Theme odd = kDark;
    std::memset(odd.name, 0, sizeof odd.name);
    // The leading blank, '=', ';' and '[' must come back as text: only the first '=' splits the
    // line, and a comment or heading mark counts only at its start.
    std::strcpy(odd.name, " spaced = name; [x]");
    odd.preset = 7;
    themes.push_back(odd);

    std::string path = Path("round.vos");
    // All themes share one path, so each save after the first must also replace an existing file.
    for (const Theme& theme : themes) {
        ASSERT_EQ(theme_save(&theme, path.c_str()), 0) << theme.name;
        Theme back;
        theme_preset(&back, theme.preset == 5 ? 4 : 5);  // something else before loading
        ASSERT_EQ(theme_load(&back, path.c_str()), 0) << theme.name;
        ExpectSameTheme(theme, back);
    }
}

// One file content and its effect. An empty change means the lines are ignored and the plain dark
// default comes out.
struct LineCase {
    const char* what;
    std::string content;
    std::function<void(Theme&)> change;  // applied to the dark default
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

// googletest allows only letters, digits and underscores in these names, so "255 + 45" becomes
// "255___45". Two descriptions that differ only in punctuation would clash. The cast is needed
// because isalnum is undefined for negative char values.
std::string LineCaseName(const ::testing::TestParamInfo<LineCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class ShellThemeFileLines : public ShellThemeFile, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ShellThemeFileLines, LoadsOverTheDarkDefault) {
    std::string path = Path("lines.vos");
    WriteFile(path, GetParam().content);
    Theme t;
    // Ocean must vanish completely: keys missing from the file take the dark default, not the
    // value the theme had before.
    theme_preset(&t, 2);
    ASSERT_EQ(theme_load(&t, path.c_str()), 0);
    Theme expected = kDark;
    GetParam().change(expected);
    ExpectSameTheme(expected, t);
}

// Clears all 32 bytes first because ExpectSameTheme also compares those after the text. The name
// may have at most 31 bytes, so that a terminator remains.
void SetName(Theme& t, const std::string& name) {
    std::memset(t.name, 0, sizeof t.name);
    std::memcpy(t.name, name.data(), name.size());
}

// A colour takes up to six characters, each pushing the value up one hex digit, and a character
// that is no digit counts as 0: "#112233" reads as 0, 1, 1, 2, 2, 3, or 0x011223. Lines are read
// in pieces of 255 characters, each treated as a line of its own, so in the 300-character case the
// second piece starts at "bg=".
const LineCase kLineCases[] = {
    {"empty file", "", [](Theme&) {}},
    {"comments and headings only", "; c\n[colors]\n\n[font]\n", [](Theme&) {}},
    {"blank around the key", "bg = 112233\n", [](Theme&) {}},
    {"keys are case-sensitive", "BG=112233\n", [](Theme&) {}},
    {"leading blank is no skip but a bad key", " bg=112233\n", [](Theme&) {}},
    {"comment with a key", ";bg=112233\n[bg=112233\n", [](Theme&) {}},
    {"no equals sign", "bg112233\n", [](Theme&) {}},
    {"hash is a zero digit", "bg=#112233\n", [](Theme& t) { t.bg = 0x011223; }},
    {"empty colour", "bg=\n", [](Theme& t) { t.bg = 0; }},
    {"short colour", "bg=fff\n", [](Theme& t) { t.bg = 0x000FFF; }},
    {"carriage return is a zero digit", "bg=FFF\r\n", [](Theme& t) { t.bg = 0x00FFF0; }},
    {"six digits with CR", "bg=123456\r\n", [](Theme& t) { t.bg = 0x123456; }},
    {"non-digits", "size=abc\n", [](Theme& t) { t.size = 0; }},
    {"negative", "size=-3\n", [](Theme& t) { t.size = -3; }},
    {"atoi rule", "size=  +42px\n", [](Theme& t) { t.size = 42; }},
    {"number with CR", "radius=12\r\n", [](Theme& t) { t.radius = 12; }},
    {"saturates high", "dock_h=99999999999999999999\n", [](Theme& t) { t.dock_h = INT_MAX; }},
    {"saturates low", "dock_h=-99999999999999999999\n", [](Theme& t) { t.dock_h = INT_MIN; }},
    {"int32 minimum", "dock_h=-2147483648\n", [](Theme& t) { t.dock_h = INT_MIN; }},
    {"empty name", "name=\n", [](Theme& t) { SetName(t, ""); }},
    {"name cut to 31", "name=" + std::string(40, 'N') + "\n", [](Theme& t) { SetName(t, std::string(31, 'N')); }},
    {"name keeps blanks and CR", "name= Mine \r\n", [](Theme& t) { SetName(t, " Mine \r"); }},
    {"last duplicate wins", "accent=111111\naccent=222222\n", [](Theme& t) { t.accent = 0x222222; }},
    {"accent alone, no final line feed", "accent=FF0000", [](Theme& t) { t.accent = 0xFF0000; }},
    {"keys count outside their section", "size=13\n[colors]\nshadow=1\n",
     [](Theme& t) {
         // size stands before any heading and shadow under [colors], yet both apply: headings are
         // skipped, not used to select keys.
         t.size = 13;
         t.shadow = 1;
     }},
    {"300-character line read as 255 + 45", std::string(255, 'a') + "bg=123456" + std::string(36, 'z') + "\n",
     [](Theme& t) { t.bg = 0x123456; }},
    {"first piece of a long line applies", "accent=ABCDEF" + std::string(300, 'q') + "\n",
     [](Theme& t) { t.accent = 0xABCDEF; }},
    {"preset stored as read", "preset=7\n", [](Theme& t) { t.preset = 7; }},
};

INSTANTIATE_TEST_SUITE_P(Lines, ShellThemeFileLines, ::testing::ValuesIn(kLineCases), LineCaseName);

TEST_F(ShellThemeFile, PresetSevenIsCustomAndDark) {
    std::string path = Path("seven.vos");
    WriteFile(path, "preset=7\n");
    Theme t;
    ASSERT_EQ(theme_load(&t, path.c_str()), 0);
    EXPECT_STREQ(theme_preset_name(t.preset), "Custom");
    // g_comp is a global shared with other tests; zeroing it means that the two ones below can
    // come only from theme_apply.
    std::memset(&g_comp, 0, sizeof g_comp);
    theme_apply(&g_comp, &t);
    EXPECT_EQ(g_comp.dark_mode, 1);
    EXPECT_EQ(g_comp.general_toggles[0], 1);
}

// The FIFO has no writer, so a plain blocking open would hang the test instead of returning -1.
// Sunset is used because it is not the default: a load that reset the theme before failing would
// show.
TEST_F(ShellThemeFile, LoadFailuresLeaveTheThemeUntouched) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string paths[] = {Path("missing.vos"), Path("folder"), Path("fifo"), Path("missing/x.vos"), ""};
    for (const std::string& path : paths) {
        Theme t = kSunset;
        EXPECT_EQ(theme_load(&t, path.c_str()), -1) << path;
        ExpectSameTheme(kSunset, t);
    }
}

TEST_F(ShellThemeFile, SaveFailuresReturnMinusOne) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    Theme dark = kDark;
    EXPECT_EQ(theme_save(&dark, Path("missing/x.vos").c_str()), -1);
    EXPECT_EQ(theme_save(&dark, Path("folder").c_str()), -1);  // a folder is not replaced
    struct stat st;
    ASSERT_EQ(stat(Path("folder").c_str(), &st), 0);
    // An empty folder could be removed without any error, so the return value alone would not
    // prove that it survived.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});  // no temporary left behind
}

TEST_F(ShellThemeFile, SaveReplacesALinkNotItsTarget) {
    std::string victim = Path("victim.txt");
    WriteFile(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), Path("link.vos").c_str()), 0);
    Theme dark = kDark;
    ASSERT_EQ(theme_save(&dark, Path("link.vos").c_str()), 0);
    EXPECT_EQ(ReadFile(victim), "keep me");
    struct stat st;
    // lstat looks at the link itself; stat would follow a surviving link and report the regular
    // file behind it.
    ASSERT_EQ(lstat(Path("link.vos").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ShellThemeFile, FailedWriteKeepsTheOldFile) {
    std::string path = Path("old.vos");
    Theme ocean = kOcean;
    ASSERT_EQ(theme_save(&ocean, path.c_str()), 0);
    std::string before = ReadFile(path);
    // Makes sure that a theme file is longer than the 100-byte limit set below, so the second save
    // must run into it.
    ASSERT_GT(before.size(), 100u);

    // The size limit holds for a whole process, so the save runs in a child and the test program
    // keeps its own limits.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The file would grow past the limit: the write fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        Theme dark;
        theme_default_dark(&dark);
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or print twice. Status 0 means that theme_save returned -1 as wanted.
        _exit(theme_save(&dark, path.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells a child killed by a signal apart from one that reported a result.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "theme_save reported success past the size limit";
    // The old file holds Ocean and the child tried to save Dark, so even a partial overwrite
    // changes these bytes.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.vos"});
}

}  // namespace
