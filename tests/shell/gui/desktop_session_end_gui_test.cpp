// The session ending under the desktop without asking it (a logout or a
// shutdown sends SIGTERM or SIGHUP, the X server goes away): the Editors'
// unsaved text is kept in new files beside their own files, or in the home
// folder for an Editor that has none, and standard error says where; the
// person's own file is never written, nor a kept file of an earlier session.
// The process still ends as that cause ends it. Each case starts its own Xvfb
// and `vantelc --desktop` through the shared driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_driver.h"

namespace {

namespace fs = std::filesystem;
using desk::Picture;

// An Editor from the spotlight opens at (150, 90); the Finder's file opens
// one at (150, 80); both 560 x 420.
constexpr int kEdX = 150, kEdY = 90;

const std::string kKept = "[COMP] 저장하지 않은 글을 남김 (unsaved text kept): ";

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class DesktopSessionEndGui : public ::testing::Test {
protected:
    void TearDown() override {
        d.stop();
        if (!home.empty()) fs::remove_all(home);
    }
    // A home folder of our own; the Finder's start folder holds note.txt,
    // whose last line has no line feed.
    void MakeHome() {
        char tmpl[] = "/tmp/desktop_session_home_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = fs::canonical(tmpl).string();
        folder = home + "/VantelOS/vantelc";
        fs::create_directories(folder);
        fs::permissions(home + "/VantelOS", fs::perms(0755));
        fs::permissions(folder, fs::perms(0755));
        note = folder + "/note.txt";
        std::ofstream(note) << "first line";
    }
    void Start() {
        desk::Options o;
        o.home = home;
        ASSERT_TRUE(d.start(o)) << d.log();
    }
    // note.txt from the Finder's list, then `typed` into it.
    void OpenNote(const std::string& typed) {
        ASSERT_TRUE(d.click(640, 90));  // the Finder's list view
        d.settle(6);
        ASSERT_TRUE(d.click(300, 138));  // its one row, opened with Return
        d.settle(4);
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.wait_still(kEdX, kEdY - 10, 560, 28)) << "no Editor came to rest";
        if (!typed.empty()) {
            ASSERT_TRUE(d.type(typed));
        }
        d.settle(6);
    }
    // An Editor without a file, from the spotlight, then `typed` into it.
    void OpenUntitled(const std::string& typed) {
        ASSERT_TRUE(d.key("alt+space"));
        ASSERT_TRUE(d.type("e"));
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.wait_still(kEdX, kEdY, 560, 28)) << "no Editor came to rest";
        if (!typed.empty()) {
            ASSERT_TRUE(d.type(typed));
        }
        d.settle(6);
    }
    desk::DesktopDriver d;
    std::string home, folder, note;
};

struct Ending {
    const char* name;
    std::function<void(desk::DesktopDriver&)> end;
    int status;       // how the desktop ends: exit status, or 128 + the signal
    bool save_taken;  // note.txt.save is there from before
    // A paste first: the clipboard's own thread then holds a connection to
    // the server too, which may be the first to find it gone.
    bool paste;
};

void PrintTo(const Ending& r, std::ostream* os) { *os << r.name; }

class SessionEndsWithUnsavedText : public DesktopSessionEndGui, public ::testing::WithParamInterface<Ending> {};

TEST_P(SessionEndsWithUnsavedText, KeepsEachEditorsTextInANewFile) {
    const Ending& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeHome());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenNote("abc"));
    ASSERT_NO_FATAL_FAILURE(OpenUntitled("hello"));
    if (r.paste) {
        ASSERT_TRUE(d.set_clipboard("zz")) << d.log();
        ASSERT_TRUE(d.key("alt+v"));
        d.settle(6);
    }
    if (r.save_taken) std::ofstream(note + ".save") << "an earlier session\n";
    ASSERT_TRUE(d.running());

    r.end(d);
    EXPECT_EQ(d.wait_end(), r.status) << d.log();

    EXPECT_EQ(slurp(note), "first line") << "the person's own file was written";
    const std::string kept = note + (r.save_taken ? ".save.1" : ".save");
    // The bytes a save would have written: no line feed added at the end.
    EXPECT_EQ(slurp(kept), "abcfirst line") << d.log();
    if (r.save_taken) {
        EXPECT_EQ(slurp(note + ".save"), "an earlier session\n") << "an earlier kept file was replaced";
    }
    const std::string untitled = slurp(home + "/vantelos-editor.save");
    EXPECT_EQ(untitled.rfind(r.paste ? "hellozz" : "hello", 0), 0u) << untitled;
    const std::string log = d.log();
    EXPECT_NE(log.find(kKept + kept + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(kKept + home + "/vantelos-editor.save\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionEndsWithUnsavedText,
    ::testing::Values(
        Ending{"sigterm", [](desk::DesktopDriver& d) { kill(d.pid(), SIGTERM); }, 128 + SIGTERM, false, false},
        Ending{"sighup", [](desk::DesktopDriver& d) { kill(d.pid(), SIGHUP); }, 128 + SIGHUP, true, false},
        // Xlib ends a process whose display went away with status 1.
        Ending{"display_gone", [](desk::DesktopDriver& d) { kill(d.server_pid(), SIGTERM); }, 1, false, false},
        Ending{"display_gone_after_paste", [](desk::DesktopDriver& d) { kill(d.server_pid(), SIGTERM); }, 1, false,
               true}),
    [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

// Editors whose text is as it was opened leave no file behind.
TEST_F(DesktopSessionEndGui, UnmodifiedEditorsLeaveNothing) {
    ASSERT_NO_FATAL_FAILURE(MakeHome());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenNote(""));
    ASSERT_NO_FATAL_FAILURE(OpenUntitled(""));
    kill(d.pid(), SIGTERM);
    EXPECT_EQ(d.wait_end(), 128 + SIGTERM);
    EXPECT_FALSE(exists(note + ".save"));
    EXPECT_FALSE(exists(home + "/vantelos-editor.save"));
    EXPECT_EQ(d.log().find("[COMP] 저장하지 않은"), std::string::npos) << d.log();
}

}  // namespace
