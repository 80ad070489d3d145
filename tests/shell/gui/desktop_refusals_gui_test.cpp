// What the desktop refuses or cuts short, as a person sees it: a seventeenth
// window refused whichever way it was asked for shows a banner, the Terminal's
// `open` says so in red, a saved file's long name stays inside the banner and
// the notification centre, and a Finder folder of 5,000 entries says its list
// shows 64 of them. Each case starts its own Xvfb and `vantelc --desktop`
// through the shared driver and reads the pictures back by pixel. When
// VANTEL_GUI_SHOTS names a folder, the pictures checked are saved there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_driver.h"
#include "gfx/ui_text.h"
#include "shell/theme.h"

namespace {

using desk::Picture;
namespace fs = std::filesystem;

// The banner: 340 x 44 at (932, 36), below the menu bar at the right edge;
// its icon a 20 px disc from (944, 48), in the danger colour for a refusal.
constexpr int kBannerX = 932, kBannerY = 36, kBannerW = 340, kBannerH = 44;
constexpr uint32_t kBannerFill = 0x252540;

bool banner_shown(const Picture& p) { return p.at(kBannerX + kBannerW - 6, kBannerY + kBannerH - 6) == kBannerFill; }

// Pixels of the text line of the banner that are not its fill, in x0..x1.
int banner_ink(const Picture& p, int x0, int x1) {
    int n = 0;
    for (int y = kBannerY + 5; y < kBannerY + 21; ++y)
        for (int x = x0; x < x1; ++x) n += p.at(x, y) != kBannerFill;
    return n;
}

class DesktopRefusalsGui : public ::testing::Test {
protected:
    void SetUp() override { theme_default_dark(&theme); }
    void TearDown() override {
        if (HasFailure() && d.running()) Shot("failed_" + Name());
        d.stop();
        if (!home.empty()) fs::remove_all(home);
    }
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    // Saves the desktop as it is now when the run asks for pictures.
    void Shot(const std::string& name) {
        if (const char* dir = std::getenv("VANTEL_GUI_SHOTS"))
            d.picture().save_ppm(std::string(dir) + "/" + name + ".ppm");
    }
    // A home folder of our own with the Finder's start folder in it.
    std::string MakeHome() {
        char tmpl[] = "/tmp/desktop_refusals_home_XXXXXX";
        EXPECT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        fs::create_directories(home + "/VantelOS/vantelc");
        fs::permissions(home + "/VantelOS", fs::perms(0755));
        fs::permissions(home + "/VantelOS/vantelc", fs::perms(0755));
        return home + "/VantelOS/vantelc";
    }
    void Start() {
        desk::Options o;
        o.home = home;
        ASSERT_TRUE(d.start(o)) << d.log();
    }
    // The banner comes for a refusal, with the refusal's icon. Opening the
    // notification centre (from the clock), which lists it, puts it away.
    void ExpectRefusalBanner(const std::string& way) {
        Picture p;
        EXPECT_TRUE(d.wait_for([](const Picture& q) { return banner_shown(q); }, 30000, &p))
            << way << ": nothing shows";
        EXPECT_EQ(p.at(kBannerX + 14, kBannerY + 22), theme.danger) << way;
        Shot("refused_by_" + way);
        ASSERT_TRUE(d.click(1120, 14));
        EXPECT_TRUE(d.wait_for([](const Picture& q) { return q.at(1025, 300) == 0x18182C; })) << way;
        ASSERT_TRUE(d.click(1120, 14));
        // Shut (its panel gone from the screen's edge), with no banner back.
        EXPECT_TRUE(d.wait_for([&](const Picture& q) { return q.at(1279, 300) != 0x18182C && !banner_shown(q); }))
            << way << ": the banner stays";
    }

    desk::DesktopDriver d;
    std::string home;
    Theme theme{};
};

TEST_F(DesktopRefusalsGui, ASeventeenthWindowIsRefusedOnScreenWhicheverWayItWasAskedFor) {
    Start();
    // Two windows at start; fourteen Terminals more make sixteen.
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(d.key("alt+t"));
    d.settle(10);
    ASSERT_FALSE(banner_shown(d.picture())) << "a banner before anything was refused";

    ASSERT_TRUE(d.key("alt+t"));
    ExpectRefusalBanner("shortcut");
    ASSERT_TRUE(d.click(718, 770));  // the dock's Wallet: no Wallet open yet
    ExpectRefusalBanner("dock");
    ASSERT_TRUE(d.click(210, 14));  // File, then its first row
    d.settle(6);
    ASSERT_TRUE(d.click(230, 45));
    ExpectRefusalBanner("menu");
    ASSERT_TRUE(d.key("alt+space"));
    ASSERT_TRUE(d.type("w"));
    ASSERT_TRUE(d.key("Return"));
    ExpectRefusalBanner("spotlight");

    // The focused Terminal, the last one opened at (200, 100): its welcome
    // lines, the command, then the answer on the fourth line, y 185..200.
    ASSERT_TRUE(d.type("open about"));
    ASSERT_TRUE(d.key("Return"));
    ExpectRefusalBanner("terminal");
    // Text is drawn lighter where its colour lacks contrast: red or green
    // is told by the channels.
    const Picture p = d.picture();
    int refused = 0, opened = 0;
    for (int y = 185; y < 201; ++y)
        for (int x = 204; x < 780; ++x) {
            const int r = p.at(x, y) >> 16 & 0xFF, g = p.at(x, y) >> 8 & 0xFF, b = p.at(x, y) & 0xFF;
            refused += r >= 200 && g <= 150 && b <= 150;
            opened += g >= 150 && r <= 150;
        }
    EXPECT_GT(refused, 20) << "the Terminal's answer is not the refusal";
    EXPECT_EQ(opened, 0) << "the Terminal says it opened the window";
}

// A long path: the banner shortens the middle and keeps the name at its end,
// inside the box; so does the notification centre's card.
TEST_F(DesktopRefusalsGui, ASavedFilesNameShowsInsideTheBannerAndTheCentre) {
    const std::string dir = MakeHome();
    const std::string name = "quarterly-report-for-the-board-meeting-final.txt";
    std::ofstream(dir + "/" + name) << "first line\n";
    Start();
    ASSERT_TRUE(d.click(640, 90));  // the Finder's list view
    d.settle(6);
    ASSERT_TRUE(d.click(300, 138));  // its one row, opened with Return
    d.settle(4);
    ASSERT_TRUE(d.key("Return"));
    d.settle(10);
    ASSERT_TRUE(d.type("x"));
    ASSERT_TRUE(d.key("alt+s"));
    Picture p;
    ASSERT_TRUE(d.wait_for([](const Picture& q) { return banner_shown(q); }, 30000, &p)) << "the save showed nothing";
    Shot("saved_long_name_banner");
    EXPECT_EQ(p.at(kBannerX + 14, kBannerY + 22), theme.success);
    // The text reaches the box's right margin (the name's end) and stays in it.
    EXPECT_GT(banner_ink(p, kBannerX + kBannerW - 60, kBannerX + kBannerW - 12), 10) << "the name's end is missing";
    EXPECT_EQ(banner_ink(p, kBannerX + kBannerW - 8, kBannerX + kBannerW - 1), 0) << "the text runs out of the box";

    // In the centre the save is the fourth card (48 px high, 52 apart from
    // y 66): its text ends inside the card, clear of the screen's edge.
    ASSERT_TRUE(d.click(1120, 14));
    ASSERT_TRUE(d.wait_for([](const Picture& q) { return q.at(1200, 66 + 3 * 52 + 42) == 0x252540; }));
    ASSERT_TRUE(d.wait_still(1020, 60, 260, 220));
    p = d.picture();
    Shot("saved_long_name_centre");
    int outside = 0, inside = 0;
    for (int y = 66 + 3 * 52 + 4; y < 66 + 3 * 52 + 20; ++y) {
        for (int x = 1268; x < 1280; ++x) outside += p.at(x, y) != 0x18182C;
        for (int x = 1210; x < 1260; ++x) inside += p.at(x, y) != 0x252540;
    }
    EXPECT_EQ(outside, 0) << "the card's text runs off the screen";
    EXPECT_GT(inside, 10) << "the name's end is missing from the card";
}

// 5,000 entries: the status bar counts the 64 shown and says how many there
// are; its text reaches as far as "64 / 5,000 items (0 folders, 64 files)".
TEST_F(DesktopRefusalsGui, AFinderListCutAt64SaysSo) {
    const std::string dir = MakeHome();
    for (int i = 0; i < 5000; ++i) std::ofstream(dir + "/f" + std::to_string(i) + ".txt");
    Start();
    ASSERT_TRUE(d.click(150, 300));  // the Finder comes to the top
    const char* cut = "64 / 5,000 items (0 folders, 64 files)";
    const char* plain = "64 items (0 folders, 64 files)";
    const int cut_w = fb_text_width(cut, static_cast<int>(std::strlen(cut)), 9);
    const int plain_w = fb_text_width(plain, static_cast<int>(std::strlen(plain)), 9);
    ASSERT_GT(cut_w, plain_w + 20) << "no font to measure with";
    // The status bar: (80, 448) 580 x 22 in the panel colour, its text from x 90.
    const auto text_right = [&](const Picture& p) {
        int right = 0;
        for (int y = 452; y < 466; ++y)
            for (int x = 90; x < 470; ++x)
                if (p.at(x, y) != theme.panel) right = std::max(right, x);
        return right - 90;
    };
    // Until the window has come to rest anything may cross the bar (the
    // opening animation, the window coming to the top): wait for the text
    // itself, longer than the plain count and no longer than the cut one.
    Picture p;
    EXPECT_TRUE(d.wait_for(
        [&](const Picture& q) {
            const int r = text_right(q);
            return r > plain_w + 10 && r <= cut_w + 2;
        },
        30000, &p))
        << "the status bar does not say the list is cut (text " << text_right(p) << " px; " << plain_w
        << " without the cut, " << cut_w << " with it)";
    Shot("finder_5000_entries");
}

}  // namespace
