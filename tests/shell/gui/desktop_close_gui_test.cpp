// Closing what the person looks at, under a real X server: Escape leaves the
// spotlight and keeps the window behind it, and an Editor holding unsaved
// text is kept at the first close, whichever way it was asked for, with a
// banner saying so; a second close soon after discards. The desktop's clock
// is held by the test (VANTEL_TEST_CLOCK), so "soon" does not depend on how
// busy the machine is. Each case starts its own Xvfb and `vantelc --desktop`
// through the shared driver and reads the pictures back by pixel. When
// VANTEL_GUI_SHOTS names a folder, the pictures checked are saved there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop_driver.h"
#include "shell/theme.h"
#include "tests/gfx/window/x_test_util.h"

namespace {

using desk::HeldClock;
using desk::Picture;

// The start-up Terminal, focused, at (320, 120), 600 x 380; its title bar
// text and buttons stay still (the caret blinks lower down).
constexpr int kTermX = 320, kTermY = 120;
// An Editor from the spotlight: (150, 90), 560 x 420; its close button at
// x + 12 .. x + 24, y + 8 .. y + 20.
constexpr int kEdX = 150, kEdY = 90;
// The banner: 340 x 44 at (932, 36); its icon a 20 px disc from (944, 48).
constexpr int kBannerX = 932, kBannerY = 36, kBannerW = 340, kBannerH = 44;
constexpr uint32_t kBannerFill = 0x252540;

bool banner_shown(const Picture& p) { return p.at(kBannerX + kBannerW - 6, kBannerY + kBannerH - 6) == kBannerFill; }

class DesktopCloseGui : public ::testing::Test {
protected:
    void SetUp() override { theme_default_dark(&theme); }
    void TearDown() override {
        if (HasFailure() && d.running()) Shot("failed_" + Name());
        d.stop();
    }
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    void Shot(const std::string& name) {
        if (const char* dir = std::getenv("VANTEL_GUI_SHOTS"))
            d.picture().save_ppm(std::string(dir) + "/close_" + name + ".ppm");
    }
    void Start(const std::vector<std::string>& env = {}) {
        desk::Options o;
        o.env = env;
        ASSERT_TRUE(d.start(o)) << d.log();
        ASSERT_TRUE(d.wait_still(kTermX, kTermY, 600, 28)) << "the Terminal never came to rest";
    }
    // Opens the notification centre from the clock and shuts it again: the
    // banner is put away, so the next one is seen coming.
    void PutBannerAway() {
        ASSERT_TRUE(d.click(1120, 14));
        ASSERT_TRUE(d.wait_for([](const Picture& q) { return q.at(1025, 300) == 0x18182C; }));
        ASSERT_TRUE(d.click(1120, 14));
        ASSERT_TRUE(d.wait_for([&](const Picture& q) { return q.at(1279, 300) != 0x18182C && !banner_shown(q); }));
    }
    // Opens an Editor from the spotlight and types into it; shown_ is the
    // picture of it then.
    void OpenUnsavedEditor() {
        ASSERT_TRUE(d.key("alt+space"));
        ASSERT_TRUE(d.type("e"));
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.wait_still(kEdX, kEdY, 560, 28)) << "no Editor came to rest";
        ASSERT_TRUE(d.type("hello"));
        d.settle(6);
        shown_ = d.picture();
    }
    bool EditorShown(const Picture& q) const { return q.differ(shown_, kEdX + 60, kEdY + 4, 440, 20) == 0; }
    struct Way {
        const char* name;
        std::function<bool()> ask;
    };
    // Each way, asked once, keeps the Editor and its text with a warning
    // banner; the clock then moves on far, so the next ask is a first one.
    void ExpectKeptEachWay(const std::vector<Way>& ways, HeldClock& clock, const std::string& shot) {
        for (const Way& way : ways) {
            ASSERT_TRUE(way.ask()) << way.name;
            Picture p;
            ASSERT_TRUE(d.wait_for([](const Picture& q) { return banner_shown(q); }, 30000, &p))
                << way.name << ": nothing was said";
            Shot(shot + way.name);
            EXPECT_EQ(p.at(kBannerX + 14, kBannerY + 22), theme.warning) << way.name << ": not a warning";
            d.settle(4);
            ASSERT_TRUE(d.running()) << way.name << ": the desktop quit with the text";
            EXPECT_TRUE(EditorShown(d.picture())) << way.name << ": the window closed with its text";
            PutBannerAway();
            clock.step(60'000'000'000);
        }
    }
    desk::DesktopDriver d;
    Theme theme{};
    Picture shown_;
};

TEST_F(DesktopCloseGui, EscapeLeavesTheSpotlightAndKeepsTheWindowBehindIt) {
    Start();
    const Picture before = d.picture();
    ASSERT_TRUE(d.key("alt+space"));
    // The spotlight darkens the whole screen, the Terminal's title bar too.
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return q.differ(before, kTermX + 60, kTermY + 4, 400, 20) > 1000; }))
        << "the spotlight never opened";
    Shot("spotlight_open");
    ASSERT_TRUE(d.key("Escape"));
    Picture after;
    EXPECT_TRUE(d.wait_for(
        [&](const Picture& q) {
            return q.differ(before, kTermX + 60, kTermY + 4, 400, 20) == 0 && q.differ(before, 430, 190, 420, 60) == 0;
        },
        30000, &after))
        << "the spotlight stayed, or the Terminal behind it went: "
        << after.differ(before, kTermX + 60, kTermY + 4, 400, 20) << " px of its title bar differ";
    Shot("spotlight_escaped");
}

TEST_F(DesktopCloseGui, AnUnsavedEditorIsKeptAtTheFirstCloseAndDiscardedAtASecond) {
    HeldClock clock;
    ASSERT_TRUE(clock.ok());
    clock.set(1'000'000'000'000'000);
    Start({"VANTEL_TEST_CLOCK=" + clock.path()});
    ASSERT_NO_FATAL_FAILURE(OpenUnsavedEditor());
    ASSERT_NO_FATAL_FAILURE(ExpectKeptEachWay({{"escape", [&] { return d.key("Escape"); }},
                                               {"alt_w", [&] { return d.key("alt+w"); }},
                                               {"red_button", [&] { return d.click(kEdX + 18, kEdY + 14); }}},
                                              clock, "asked_by_"));

    // Twice with the clock held: the second close discards.
    ASSERT_TRUE(d.key("Escape"));
    ASSERT_TRUE(d.wait_for([](const Picture& q) { return banner_shown(q); }));
    EXPECT_TRUE(EditorShown(d.picture()));
    ASSERT_TRUE(d.key("Escape"));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return q.differ(shown_, kEdX + 60, kEdY + 4, 440, 20) > 1000; }))
        << "the second close kept the window";
    Shot("discarded");
}

// The Terminal's kill names a window by its number: typed once at an Editor
// holding unsaved text, it keeps the window and its text; typed again soon
// after, it discards them.
TEST_F(DesktopCloseGui, KillFromTheTerminalKeepsAnUnsavedEditorTheFirstTime) {
    HeldClock clock;
    ASSERT_TRUE(clock.ok());
    clock.set(1'000'000'000'000'000);
    Start({"VANTEL_TEST_CLOCK=" + clock.path()});
    ASSERT_NO_FATAL_FAILURE(OpenUnsavedEditor());
    // The Terminal's title bar right of the Editor brings it to the front,
    // focused; the Editor's title bar above it stays in view.
    ASSERT_TRUE(d.click(kTermX + 560, kTermY + 10));
    ASSERT_TRUE(d.wait_still(kEdX, kEdY, 560, 28));
    d.settle(4);
    const Picture behind = d.picture();
    auto editor_there = [&](const Picture& q) { return q.differ(behind, kEdX + 60, kEdY + 4, 440, 20) == 0; };
    ASSERT_TRUE(d.wait_for([](const Picture& q) { return !banner_shown(q); }));
    // Windows are numbered from 1 as they open: the Finder, the Terminal,
    // then this Editor.
    ASSERT_TRUE(d.type("kill 3"));
    ASSERT_TRUE(d.key("Return"));
    d.settle(8);
    Shot("kill_once");
    ASSERT_TRUE(d.running());
    EXPECT_TRUE(editor_there(d.picture())) << "one kill dropped the unsaved text";

    ASSERT_TRUE(d.type("kill 3"));
    ASSERT_TRUE(d.key("Return"));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return q.differ(behind, kEdX + 60, kEdY + 4, 440, 20) > 1000; }))
        << "the second kill kept the window";
    Shot("kill_twice");
}

// Quitting the whole desktop drops every window's text at once: while an
// Editor holds unsaved text, the system menu's Quit and the window's own
// close (what a window manager's close button sends) keep the desktop
// running the first time, with the banner; a second quit soon after ends it.
TEST_F(DesktopCloseGui, QuittingWithAnUnsavedEditorIsAskedFirstWhicheverWay) {
    HeldClock clock;
    ASSERT_TRUE(clock.ok());
    clock.set(1'000'000'000'000'000);
    Start({"VANTEL_TEST_CLOCK=" + clock.path()});
    Display* dpy = XOpenDisplay(d.display().c_str());
    ASSERT_NE(dpy, nullptr);
    const ::Window desktop = xt::wait_for_window(dpy, "VantelOS v7");
    ASSERT_NE(desktop, 0u);
    ASSERT_NO_FATAL_FAILURE(OpenUnsavedEditor());
    // The system menu: the logo opens it, its third row (y 81..104) is Quit.
    const std::vector<Way> ways = {{"system_menu", [&] { return d.click(40, 14) && d.click(60, 92); }},
                                   {"window_close", [&] {
                                        xt::send_close(dpy, desktop);
                                        return true;
                                    }}};
    ASSERT_NO_FATAL_FAILURE(ExpectKeptEachWay(ways, clock, "quit_asked_by_"));

    // Twice with the clock held: the second quit ends the desktop.
    xt::send_close(dpy, desktop);
    ASSERT_TRUE(d.wait_for([](const Picture& q) { return banner_shown(q); }));
    ASSERT_TRUE(d.running());
    xt::send_close(dpy, desktop);
    EXPECT_TRUE(desk::wait_until([&] { return !d.running(); })) << "the second quit kept the desktop";
    XCloseDisplay(dpy);
}

}  // namespace
