// The Terminal under a real X server: a long host command leaves the rest of
// the desktop working, Ctrl+C ends it and brings the prompt back, and with no
// home folder a planted tool in /tmp is never run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "desktop_driver.h"

namespace {

namespace fs = std::filesystem;
using desk::Picture;

// A click that a sanitized build, drawing a frame far slower than 33 ms,
// still sees held.
constexpr int kSlowHoldMs = 400;

class TerminalGui : public ::testing::Test {
protected:
    void TearDown() override {
        // A failing case leaves its last picture behind to look at.
        if (HasFailure() && d.running())
            d.picture().save_ppm(std::string("/tmp/terminal_gui_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm");
        d.stop();
    }
    // Starts the desktop and waits until the start-up Terminal, which has
    // the focus, has opened fully.
    void Start(const desk::Options& o = {}) {
        ASSERT_TRUE(d.start(o)) << d.log();
        ASSERT_TRUE(d.wait_still(320, 120, 600, 28)) << "the Terminal never came to rest";
    }
    desk::DesktopDriver d;
};

// Processes below pid, with their command names.
std::vector<std::string> descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> links;  // child, parent
    std::vector<std::string> names;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const pid_t parent = std::atoi(text.c_str() + close + 4);
        links.emplace_back(p, parent);
        names.push_back(text.substr(open + 1, close - open - 1) + (text[close + 2] == 'Z' ? " (zombie)" : ""));
    }
    if (d) closedir(d);
    std::set<pid_t> below{pid};
    std::vector<std::string> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < links.size(); ++i)
            if (below.count(links[i].second) && !below.count(links[i].first)) {
                below.insert(links[i].first);
                out.push_back(names[i]);
                grew = true;
            }
    }
    return out;
}

bool reddish(uint32_t p) { return (p >> 16) > 200 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) < 120; }

int count_reddish(const Picture& pic, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) n += reddish(pic.at(x, y));
    return n;
}

TEST_F(TerminalGui, LongCommandLeavesTheDesktopWorkingAndCtrlCEndsIt) {
    Start();
    const std::string tools = d.home() + "/VantelOS/vantelc";

    // The start-up Terminal has the focus.
    ASSERT_TRUE(d.type("!sleep 29.5"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.type("!touch early"));
    ASSERT_TRUE(d.key("Return"));  // refused: the first command still runs

    const Picture before = d.picture();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(d.key("alt+3"));  // the Browser's dock place
    // The Browser opens at (160, 100), 560 x 420, while the command runs on.
    const int area = 540 * 400;
    EXPECT_TRUE(
        d.wait_for([&](const Picture& now) { return before.differ(now, 170, 110, 540, 400) > area / 2; }, 10000))
        << "the desktop did not react while the command ran";
    bool sleeping = false;
    for (const std::string& name : descendants(d.pid())) sleeping = sleeping || name == "sleep";
    EXPECT_TRUE(sleeping) << "the command runs on";

    // Back to the Terminal, on its part the Browser leaves free.
    ASSERT_TRUE(d.click(850, 300, kSlowHoldMs));
    ASSERT_TRUE(d.key("ctrl+c"));
    EXPECT_TRUE(desk::wait_until([&] {
        for (const std::string& name : descendants(d.pid()))
            if (name.rfind("sleep", 0) == 0) return false;
        return true;
    })) << "Ctrl+C leaves the command running";

    ASSERT_TRUE(d.type("!touch late"));
    ASSERT_TRUE(d.key("Return"));
    EXPECT_TRUE(desk::wait_until([&] { return fs::exists(tools + "/late"); }))
        << "the Terminal takes commands again after Ctrl+C";
    EXPECT_FALSE(fs::exists(tools + "/early")) << "a second command ran beside the first";
    EXPECT_TRUE(d.running());
}

// With HOME unset the tool folder is never a shared one: a morunc_high
// planted in /tmp/VantelOS/vantelc does not run, and the Terminal says why.
TEST_F(TerminalGui, NoHomeNeverRunsAToolPlantedInTmp) {
    const std::string shared = "/tmp/VantelOS";
    if (fs::exists(shared)) GTEST_SKIP() << shared << " exists already; not ours to plant into";
    // Removed again however the test ends.
    struct Planted {
        std::string dir, marker;
        ~Planted() {
            std::error_code ec;
            fs::remove(marker, ec);
            fs::remove_all(dir, ec);
        }
    } planted{shared, "/tmp/vos_gui_planted_ran_" + std::to_string(getpid())};
    fs::create_directories(shared + "/vantelc");
    {
        std::ofstream tool(shared + "/vantelc/morunc_high");
        tool << "#!/bin/sh\ntouch " << planted.marker << "\n";
    }
    chmod((shared + "/vantelc/morunc_high").c_str(), 0755);
    desk::Options o;
    o.env = {"HOME"};  // no home folder at all
    Start(o);
    // The Terminal's content: (320, 149) to (920, 500).
    const Picture before = d.picture();
    ASSERT_FALSE(before.empty());
    const int red_before = count_reddish(before, 320, 149, 600, 351);
    ASSERT_TRUE(d.type("compile x.asm"));
    ASSERT_TRUE(d.key("Return"));
    Picture last;
    EXPECT_TRUE(d.wait_for([&](const Picture& now) { return count_reddish(now, 320, 149, 600, 351) > red_before + 20; },
                           10000, &last))
        << "no refusal line shown";
    if (HasFailure()) last.save_ppm("/tmp/terminal_gui_NoHomeNeverRunsAToolPlantedInTmp.ppm");
    // Time for a tool that did start to leave its mark, then the desktop ends.
    d.settle(10);
    d.stop();
    EXPECT_FALSE(fs::exists(planted.marker)) << "the planted tool ran";
}

// However the desktop's session ends (Quit, a kill, the display gone), every
// Terminal goes, and a command still running goes with its Terminal, as when
// one Terminal closes; the Terminal's private folder (under TMPDIR) goes too.
struct SessionEnd {
    const char* name;
    std::function<void(desk::DesktopDriver&)> end;
    int status;  // the desktop's exit status, 128 + a signal
};
void PrintTo(const SessionEnd& e, std::ostream* os) { *os << e.name; }

class TerminalGuiEnds : public TerminalGui, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(TerminalGuiEnds, TheTerminalsCommandGoesAndItsFolderToo) {
    // Long enough to outlive any wait below, and a number no other sleep uses.
    constexpr const char* kStandInSeconds = "61.25";
    char base_tmpl[] = "/tmp/vantel_term_quit_XXXXXX";
    ASSERT_NE(mkdtemp(base_tmpl), nullptr);
    const std::string base = base_tmpl, home = base + "/home", tmpdir = base + "/tmp";
    const std::string tools = home + "/VantelOS/vantelc", started = base + "/started";
    // The folders go however the case ends. The compile's stand-in is never
    // signalled from here: once it is gone its number may be another
    // process's; should it outlive the desktop, it ends by itself.
    struct Cleanup {
        std::string base;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(base, ec);
        }
    } cleanup{base};
    fs::create_directories(tools);
    fs::create_directories(tmpdir);
    // Whatever the umask: the desktop refuses a tool folder others may write.
    for (const std::string& dir : {base, home, home + "/VantelOS", tools}) chmod(dir.c_str(), 0755);
    {
        std::ofstream tool(tools + "/morunc_high");
        tool << "#!/bin/sh\necho $$ > " << started << ".tmp && mv " << started << ".tmp " << started << "\nexec sleep "
             << kStandInSeconds << "\n";
    }
    chmod((tools + "/morunc_high").c_str(), 0755);
    desk::Options o;
    o.home = home;
    o.env = {"TMPDIR=" + tmpdir};
    Start(o);
    auto private_folders = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmpdir))
            if (e.path().filename().string().rfind("vantelos_term.", 0) == 0) names.push_back(e.path().string());
        return names;
    };
    ASSERT_TRUE(d.type("compile x.asm"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(desk::wait_until([&] { return fs::exists(started); })) << "the compile never started";
    ASSERT_EQ(private_folders().size(), 1u) << "the compile made no private folder under TMPDIR";
    GetParam().end(d);
    EXPECT_EQ(d.wait_end(), GetParam().status) << "the desktop kept running, or ended otherwise";
    const std::vector<std::string> left = private_folders();
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    pid_t tool = 0;
    std::ifstream(started) >> tool;
    ASSERT_GT(tool, 0);
    // Killed and reaped by the desktop, or by init once the desktop is gone;
    // its number, free again, may already name some other process.
    const std::string standin = std::string("sleep") + '\0' + kStandInSeconds + '\0';
    auto standin_running = [&] {
        std::ifstream in("/proc/" + std::to_string(tool) + "/cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return cmdline == standin;
    };
    EXPECT_TRUE(desk::wait_until([&] { return !standin_running(); }, 10000)) << "the compile runs on after the end";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalGuiEnds,
    ::testing::Values(
        // The system menu: the logo opens it, its third row (y 81..104) is Quit.
        SessionEnd{"quit",
                   [](desk::DesktopDriver& d) {
                       ASSERT_TRUE(d.click(40, 14));
                       ASSERT_TRUE(d.click(60, 92));
                   },
                   0},
        SessionEnd{"sigterm", [](desk::DesktopDriver& d) { kill(d.pid(), SIGTERM); }, 128 + SIGTERM},
        SessionEnd{"sighup", [](desk::DesktopDriver& d) { kill(d.pid(), SIGHUP); }, 128 + SIGHUP},
        SessionEnd{"display_gone", [](desk::DesktopDriver& d) { kill(d.server_pid(), SIGTERM); }, 1}),
    [](const ::testing::TestParamInfo<SessionEnd>& i) { return std::string(i.param.name); });

}  // namespace
