// Windows as a person keeps them, under a real X server: the Terminal's wheel
// and Enter, closed windows staying closed whatever brings their app back, the
// dock shortcut bringing an open window forward, and the pointer above an open
// context menu. Each case starts its own Xvfb and `vantelc --desktop` through
// the shared driver and reads the pictures back by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_driver.h"

namespace {

using desk::Picture;

// The start-up windows: Finder (80, 50) 580 x 420 under the focused Terminal
// (320, 120) 600 x 380; a Terminal's output lines are 16 px apart from
// y + 37, twenty of them in that height; its content is dark in the default
// theme (background 0x050510, every other row 0x020208).
constexpr int kTermX = 320, kTermY = 120;
constexpr int kLine = 16;
constexpr int kOutTop = kTermY + 37, kOutRows = 20 * kLine;

bool terminal_dark(uint32_t p) { return p == 0x050510 || p == 0x020208; }

int count_terminal_dark(const Picture& p, int x, int y, int w, int h) {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) n += terminal_dark(p.at(xx, yy));
    return n;
}

// Rows of `later`'s output area equal `earlier`'s moved by `lines` lines
// (positive: the text moved down, as when the view went back to older
// lines). The columns of the scroll bar are left out.
int rows_differing_after_shift(const Picture& earlier, const Picture& later, int lines) {
    const int d = lines * kLine;
    int bad = 0;
    for (int y = kOutTop; y < kOutTop + kOutRows; ++y) {
        const int from = y - d;
        if (from < kOutTop || from >= kOutTop + kOutRows) continue;
        for (int x = kTermX + 4; x < kTermX + 580; ++x)  // up to the scroll bar and the pointer
            if (later.at(x, y) != earlier.at(x, from)) {
                ++bad;
                break;
            }
    }
    return bad;
}

class DesktopWindowsGui : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && d.running())
            d.picture().save_ppm(std::string("/tmp/desktop_windows_gui_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm");
        d.stop();
    }
    void Start(const std::vector<std::string>& env = {}) {
        desk::Options o;
        o.env = env;
        ASSERT_TRUE(d.start(o)) << d.log();
        ASSERT_TRUE(d.wait_still(kTermX, kTermY, 600, 28)) << "the Terminal never came to rest";
    }
    // The Terminal's output area once it has stopped changing.
    Picture Output() {
        EXPECT_TRUE(d.wait_still(kTermX + 4, kOutTop, 576, kOutRows));
        return d.picture();
    }
    bool Wheel(const char* button, int notches) {
        for (int i = 0; i < notches; ++i)
            if (!d.xdotool({"click", button})) return false;
        return true;
    }
    desk::DesktopDriver d;
};

TEST_F(DesktopWindowsGui, TerminalWheelMovesAFewLinesAndEnterBringsTheEndBack) {
    Start();
    for (int i = 0; i < 3; ++i) {  // plenty of output to scroll through
        ASSERT_TRUE(d.type("help"));
        ASSERT_TRUE(d.key("Return"));
    }
    ASSERT_TRUE(d.move(904, 300));  // over the Terminal, right of the compared text
    d.settle();
    const Picture end = Output();

    ASSERT_TRUE(Wheel("4", 1));  // one notch away from the user: older lines
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(end, kTermX + 4, kOutTop, 576, kOutRows) > 0; }));
    const Picture one = Output();
    EXPECT_EQ(rows_differing_after_shift(end, one, 3), 0) << "one notch moves the view three lines";

    ASSERT_TRUE(Wheel("4", 2));
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(one, kTermX + 4, kOutTop, 576, kOutRows) > 0; }));
    const Picture three = Output();
    EXPECT_EQ(rows_differing_after_shift(end, three, 9), 0) << "three notches: nine lines, not the oldest";

    // Far past the end: the view comes to rest on the newest line.
    ASSERT_TRUE(Wheel("5", 10));
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(three, kTermX + 4, kOutTop, 576, kOutRows) > 0; }));
    const Picture back = Output();
    EXPECT_EQ(back.differ(end, kTermX + 4, kOutTop, 576, kOutRows), 0) << "the bounce left the view short of the end";

    // Scrolled back, a new command shows with its output at the end.
    ASSERT_TRUE(Wheel("4", 2));
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(end, kTermX + 4, kOutTop, 576, kOutRows) > 0; }));
    ASSERT_TRUE(d.type("echo hi"));
    ASSERT_TRUE(d.key("Return"));
    Picture after;
    EXPECT_TRUE(d.wait_for([&](const Picture& p) { return rows_differing_after_shift(end, p, -2) == 0; }, 5000, &after))
        << "Enter left the view scrolled back: the command and its output are out of sight";
}

TEST_F(DesktopWindowsGui, ClosedWindowsStayClosedWhateverBringsTheirAppBack) {
    // The desktop's clock stands still: the two closes of the Editor below
    // are one right after the other however slowly the machine runs.
    desk::HeldClock clock;
    ASSERT_TRUE(clock.ok());
    clock.set(1'000'000'000'000'000);
    Start({"VANTEL_TEST_CLOCK=" + clock.path()});
    // Two more Terminals, then Alt+W three times: every Terminal closed.
    ASSERT_TRUE(d.key("alt+t"));
    ASSERT_TRUE(d.key("alt+t"));
    d.settle(10);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.key("alt+w"));
    // The start-up Terminal's right part lies beside the Finder and clear
    // of where a new window opens.
    ASSERT_TRUE(d.wait_for([](const Picture& p) { return count_terminal_dark(p, 810, 160, 100, 330) == 0; }))
        << "Alt+W left a Terminal open";

    // One click on the dock's Terminal: one new Terminal, at (210, 140).
    ASSERT_TRUE(d.click(483, 770));
    ASSERT_TRUE(d.wait_for([](const Picture& p) { return count_terminal_dark(p, 230, 200, 500, 300) > 100000; }))
        << "no new Terminal";
    ASSERT_TRUE(d.wait_still(210, 140, 560, 28));
    d.settle(10);
    EXPECT_EQ(count_terminal_dark(d.picture(), 810, 160, 100, 330), 0) << "a closed Terminal came back";

    // An Editor, written in, closed: its dock shortcut opens a fresh one,
    // never the closed one with what it held.
    // Its title strip settles once it is open; the text below holds the
    // blinking caret, which no wait for stillness may watch.
    ASSERT_TRUE(d.key("alt+4"));
    ASSERT_TRUE(d.wait_still(190, 120, 560, 28));
    const Picture fresh = d.picture();
    ASSERT_TRUE(d.type("QQQQQQQQ"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(fresh, 190, 150, 560, 380) > 2000; }))
        << "typing changed nothing";
    // The first close of unsaved text keeps the window and asks; the second,
    // right after it on the held clock, discards the text.
    ASSERT_TRUE(d.key("alt+w"));
    ASSERT_TRUE(d.key("alt+w"));
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return p.differ(fresh, 190, 150, 560, 380) > 20000; }));
    ASSERT_TRUE(d.key("alt+4"));
    ASSERT_TRUE(d.wait_still(190, 120, 560, 28));
    // The caret blinks (and covers the narrow ";" at the start of line 1,
    // about 400 pixels in all); the written lines change more than 2,000.
    EXPECT_LT(d.picture().differ(fresh, 190, 150, 560, 380), 1000) << "the closed Editor came back";
}

TEST_F(DesktopWindowsGui, DockShortcutBringsAnOpenTerminalForward) {
    Start();
    // Where the Terminal lies over the Finder.
    const int x = 400, y = 300, w = 240, h = 140;  // below its start-up lines
    ASSERT_GT(count_terminal_dark(d.picture(), x, y, w, h), w * h * 9 / 10);
    ASSERT_TRUE(d.click(150, 300));  // the Finder comes to the top
    ASSERT_TRUE(d.wait_for([&](const Picture& p) { return count_terminal_dark(p, x, y, w, h) < w * h / 10; }));
    ASSERT_TRUE(d.key("alt+2"));
    EXPECT_TRUE(d.wait_for([&](const Picture& p) { return count_terminal_dark(p, x, y, w, h) > w * h * 9 / 10; }))
        << "Alt+2 did not bring the Terminal forward";
    ASSERT_TRUE(d.key("alt+2"));  // pressed again, it stays
    d.settle(10);
    EXPECT_GT(count_terminal_dark(d.picture(), x, y, w, h), w * h * 9 / 10) << "Alt+2 closed the open Terminal";
    // The size line at start names the window's real size.
    EXPECT_NE(d.log().find("[Win32] 1280x800"), std::string::npos) << d.log();
    EXPECT_EQ(d.log().find("[Win32] 0x0"), std::string::npos) << d.log();
}

TEST_F(DesktopWindowsGui, PointerStaysAboveAnOpenContextMenu) {
    Start();
    ASSERT_TRUE(d.right_click(700, 560));  // bare desktop below the Terminal
    ASSERT_TRUE(d.move(730, 600));         // inside the menu, over its third row
    // The pointer's black tip and white body, drawn over the menu's rows.
    EXPECT_TRUE(d.wait_for([](const Picture& p) {
        return p.at(730, 600) == 0x000000 && p.at(731, 604) == 0xFFFFFF && p.at(732, 608) == 0xFFFFFF;
    })) << "the pointer is drawn under the context menu";
}

}  // namespace
