// The Terminal under a real X server: a long host command leaves the rest of
// the desktop working, Ctrl+C ends it and brings the prompt back, and with no
// home folder a planted tool in /tmp is never run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/shell/terminal_gui/desktop_session.h"

namespace {

namespace fs = std::filesystem;

struct Home {
    Home() {
        std::string p = (fs::temp_directory_path() / "vos_gui_XXXXXX").string();
        path = mkdtemp(p.data()) ? p : "";
        fs::create_directories(tools());
        chmod((path + "/VantelOS").c_str(), 0755);
        chmod(tools().c_str(), 0755);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string tools() const { return path + "/VantelOS/vantelc"; }
    std::string path;
};

// Processes below pid, with their command names.
std::vector<std::string> descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> links;  // child, parent
    std::vector<std::string> names;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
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

int count_reddish(const dsk::Picture &pic, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) n += reddish(pic.at(x, y));
    return n;
}

TEST(TerminalGui, LongCommandLeavesTheDesktopWorkingAndCtrlCEndsIt) {
    Home home;
    dsk::Desktop desk(home.path);
    ASSERT_TRUE(desk.up()) << "no desktop window";

    // The start-up Terminal has the focus.
    desk.type("!sleep 29.5");
    desk.key("Return");
    desk.type("!touch early");
    desk.key("Return");  // refused: the first command still runs

    const dsk::Picture before = desk.picture();
    ASSERT_TRUE(before.ok());
    desk.key("alt+3");  // the Browser's dock place
    // The Browser opens at (160, 100), 560 x 420, while the command runs on.
    const int area = 540 * 400;
    EXPECT_TRUE(dsk::wait_until([&] {
        const dsk::Picture now = desk.picture();
        return now.ok() && dsk::changed(before, now, 170, 110, 540, 400) > area / 2;
    }, 10000)) << "the desktop did not react while the command ran";
    bool sleeping = false;
    for (const std::string &name : descendants(desk.pid())) sleeping = sleeping || name == "sleep";
    EXPECT_TRUE(sleeping) << "the command runs on";

    desk.click(850, 300);  // back to the Terminal, on its part the Browser leaves free
    desk.key("ctrl+c");
    EXPECT_TRUE(dsk::wait_until([&] {
        for (const std::string &name : descendants(desk.pid()))
            if (name.rfind("sleep", 0) == 0) return false;
        return true;
    }, 10000)) << "Ctrl+C leaves the command running";

    desk.type("!touch late");
    desk.key("Return");
    EXPECT_TRUE(dsk::wait_until([&] { return fs::exists(home.tools() + "/late"); }, 10000))
        << "the Terminal takes commands again after Ctrl+C";
    EXPECT_FALSE(fs::exists(home.tools() + "/early")) << "a second command ran beside the first";
    EXPECT_TRUE(desk.running());
}

// With HOME unset the tool folder is never a shared one: a morunc_high
// planted in /tmp/VantelOS/vantelc does not run, and the Terminal says why.
TEST(TerminalGui, NoHomeNeverRunsAToolPlantedInTmp) {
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
    {
        dsk::Desktop desk("");
        ASSERT_TRUE(desk.up());
        // The Terminal's content: (320, 149) to (920, 500).
        const dsk::Picture before = desk.picture();
        ASSERT_TRUE(before.ok());
        const int red_before = count_reddish(before, 320, 149, 600, 351);
        desk.type("compile x.asm");
        desk.key("Return");
        EXPECT_TRUE(dsk::wait_until([&] {
            const dsk::Picture now = desk.picture();
            return now.ok() && count_reddish(now, 320, 149, 600, 351) > red_before + 20;
        }, 10000)) << "no refusal line shown";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_FALSE(fs::exists(planted.marker)) << "the planted tool ran";
}

}  // namespace
