// The desktop under a real pointer: presses reach the shell and the apps
// whether they are held or quick taps, the Finder's rename keeps other files
// safe, and closed windows leave room for new ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop_driver.h"

namespace {

using desk::Picture;

class PointerGui : public ::testing::Test {
protected:
    void SetUp() override {}
    void Start(const desk::Options& o = {}) { ASSERT_TRUE(d.start(o)) << d.log(); }
    void TearDown() override {
        // A failing case leaves its last picture behind to look at.
        if (HasFailure() && d.running())
            d.picture().save_ppm(std::string("/tmp/desktop_gui_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm");
        d.stop();
    }
    desk::DesktopDriver d;
};

// The system menu's drop-down: 180 x 56 px of 0xF8F8FC below the logo.
bool menu_shown(const Picture& p) { return p.at(160, 95) == 0xF8F8FC && p.at(100, 85) == 0xF8F8FC; }
bool menu_hidden(const Picture& p) { return !menu_shown(p); }

TEST_F(PointerGui, HeldClickOnLogoOpensAndClosesTheMenu) {
    Start();
    ASSERT_FALSE(menu_shown(d.picture()));
    ASSERT_TRUE(d.click(40, 14));
    EXPECT_TRUE(d.wait_for(menu_shown));
    ASSERT_TRUE(d.click(40, 14));
    EXPECT_TRUE(d.wait_for(menu_hidden));
}

TEST_F(PointerGui, EveryQuickClickTogglesTheMenuOnce) {
    Start();
    // Eight taps with no hold, each seen once.
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(d.quick_click(40, 14));
        EXPECT_TRUE(d.wait_for(i % 2 ? menu_shown : menu_hidden)) << "tap " << i;
    }
    // Seven taps back to back, faster than the frames: all counted, none twice.
    ASSERT_TRUE(d.quick_click(40, 14, 7));
    EXPECT_TRUE(d.wait_for(menu_shown));
    d.settle(15);
    EXPECT_TRUE(menu_shown(d.picture())) << "an extra toggle closed it";
}

// Settings opens at (280, 180) with Alt+7; its category list highlights the
// selected row in the accent colour.
TEST_F(PointerGui, SettingsCategoryClickShowsThatPage) {
    Start();
    ASSERT_TRUE(d.key("alt+7"));
    ASSERT_TRUE(d.wait_for([](const Picture& p) { return p.at(430, 230) == 0x4D80FF; })) << "General first";
    ASSERT_TRUE(d.click(280 + 40, 180 + 78));  // "Display"
    Picture p;
    EXPECT_TRUE(d.wait_for([](const Picture& q) { return q.at(430, 262) == 0x4D80FF && q.at(430, 230) != 0x4D80FF; },
                           5000, &p));
    // The Display page's accent colour row (General has none there).
    EXPECT_EQ(p.at(560, 389), 0xFF2D55u);
}

// The Browser opens at (160, 100), 560 x 420, with Alt+3: tabs of 140 px at
// y 129..157, the address field from x 212 at y 160..184, the progress line at
// y 190 (0xD8D8DD when idle, the accent colour while loading). The loading
// line starts full width and shrinks towards x 160 over 30 frames, so only its
// left end shows for the whole load: near x 600 it lasts a fifth of a second,
// which pictures taken on a busy machine can miss.
bool browser_idle(const Picture& p) { return p.at(600, 190) == 0xD8D8DD; }

TEST_F(PointerGui, BrowserTabAndAddressFieldTakeClicks) {
    Start();
    ASSERT_TRUE(d.key("alt+3"));
    ASSERT_TRUE(d.wait_for([](const Picture& p) { return browser_idle(p) && p.at(250, 135) == 0xFDFDFF; }))
        << "Home is the active tab";
    ASSERT_TRUE(d.click(370, 143));  // "Docs"
    EXPECT_TRUE(d.wait_for([](const Picture& p) { return p.at(320, 135) == 0xFDFDFF && p.at(250, 135) != 0xFDFDFF; }))
        << "Docs became the active tab";
    ASSERT_TRUE(d.wait_for(browser_idle));

    const Picture before = d.picture();
    ASSERT_TRUE(d.click(500, 172));  // the address field
    ASSERT_TRUE(d.type("xyz"));
    Picture typed;
    EXPECT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(before, 310, 162, 90, 20) > 30; }, 30000, &typed))
        << "the typed text shows in the field";
    ASSERT_TRUE(d.key("Return"));
    EXPECT_TRUE(d.wait_for([](const Picture& p) { return p.at(170, 190) == 0x4D80FF; })) << "Return loads the address";
}

TEST_F(PointerGui, TitleBarAtTheTopSnapsOnlyWhenDragged) {
    Start();
    // The Terminal's title bar (y 120..148) dragged up to y 36..64: released
    // below the maximise band, so it stays as it is.
    ASSERT_TRUE(d.drag(620, 134, 620, 50));
    // Maximised, the Terminal's near-black content spans the screen's width
    // where the wallpaper shows otherwise.
    auto dark = [](uint32_t rgb) {
        return (rgb >> 16 & 0xFF) < 0x10 && (rgb >> 8 & 0xFF) < 0x10 && (rgb & 0xFF) < 0x10;
    };
    auto maximised = [&](const Picture& p) { return dark(p.at(1100, 400)) && dark(p.at(20, 400)); };
    d.settle(10);
    ASSERT_FALSE(maximised(d.picture()));
    // A plain click there is no drag: no snap.
    ASSERT_TRUE(d.click(620, 40));
    d.settle(15);
    EXPECT_FALSE(maximised(d.picture()));
    // A double click maximises it, once.
    ASSERT_TRUE(d.xdotool({"mousemove", "620", "40", "click", "--repeat", "2", "--delay", "120", "1"}));
    EXPECT_TRUE(d.wait_for(maximised));
    d.settle(15);
    EXPECT_TRUE(maximised(d.picture()));
}

TEST_F(PointerGui, TheClockOpensAndClosesTheNotificationCentre) {
    Start();
    auto panel_out = [](const Picture& p) { return p.at(1200, 146) == 0x252540; };
    ASSERT_FALSE(panel_out(d.picture()));
    ASSERT_TRUE(d.click(1120, 14));
    ASSERT_TRUE(d.wait_for(panel_out));
    ASSERT_TRUE(d.click(1120, 14));
    EXPECT_TRUE(d.wait_for([&](const Picture& p) { return !panel_out(p); }));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(PointerGui, FinderRenameRefusesToReplaceOrLeaveTheFolder) {
    char tmpl[] = "/tmp/desktop_gui_home_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string home = tmpl, dir = home + "/VantelOS/vantelc";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/a.txt") << "AAA";
    std::ofstream(dir + "/b.txt") << "BBB";
    desk::Options o;
    o.home = home;
    Start(o);

    // a.txt is the Finder's first entry at (290, 150); select it, then
    // "Rename..." from its context menu (second row).
    ASSERT_TRUE(d.click(290, 150));
    ASSERT_TRUE(d.right_click(290, 150));
    d.settle(4);
    ASSERT_TRUE(d.click(290 + 50, 150 + 40));
    d.settle(4);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d.key("BackSpace"));
    ASSERT_TRUE(d.type("b.txt"));
    ASSERT_TRUE(d.key("Return"));
    d.settle(6);
    EXPECT_EQ(slurp(dir + "/a.txt"), "AAA");
    EXPECT_EQ(slurp(dir + "/b.txt"), "BBB");

    // The field stays open for another name.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d.key("BackSpace"));
    ASSERT_TRUE(d.type("../x"));
    ASSERT_TRUE(d.key("Return"));
    d.settle(6);
    EXPECT_EQ(slurp(dir + "/a.txt"), "AAA");
    EXPECT_FALSE(std::filesystem::exists(home + "/VantelOS/x"));

    // Both refusals are told: the notification centre holds five cards now
    // (three from start-up), the fifth at y 274..322.
    ASSERT_TRUE(d.click(1280 - 160, 14));
    EXPECT_TRUE(
        d.wait_for([](const Picture& p) { return p.at(1200, 250) == 0x252540 && p.at(1200, 302) == 0x252540; }));
    d.stop();
    std::filesystem::remove_all(home);
}

// Alt+N opens a Finder at (120, 80), 580 x 420, on top: its sidebar's
// selected row at y 130..150 and its empty listing right of x 281 are drawn
// where the start-up Finder shows other rows and the Terminal.
bool new_finder_shown(const Picture& p) {
    return p.at(200, 140) == 0x4D80FF && p.at(250, 140) == 0x4D80FF && p.at(690, 300) == 0x1E1E33;
}

TEST_F(PointerGui, ClosedWindowsLeaveRoomForNewOnes) {
    Start();
    // Twenty opened and closed (its close button at (138, 94)); the
    // twenty-first still opens.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(d.key("alt+n"));
        ASSERT_TRUE(d.wait_for(new_finder_shown)) << "window " << i;
        ASSERT_TRUE(d.click(138, 94));
        ASSERT_TRUE(d.wait_for([](const Picture& p) { return p.at(250, 140) != 0x4D80FF; })) << "window " << i;
    }
    ASSERT_TRUE(d.key("alt+n"));
    EXPECT_TRUE(d.wait_for(new_finder_shown)) << "the twenty-first window";
}

}  // namespace
