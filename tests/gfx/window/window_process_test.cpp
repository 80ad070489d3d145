// Window mode as a process: the start handshake, what the window shows, and
// how the process ends, with a stub program runner (window_probe).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/gfx/window/x_test_util.h"

namespace {

class WindowProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = xt::open_test_display();
        XT_REQUIRE_DISPLAY(dpy_);
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
    }
    void press_escape(::Window w) {
        xt::focus(dpy_, w);
        xt::key(dpy_, XK_Escape, true);
        xt::key(dpy_, XK_Escape, false);
    }
    Display* dpy_ = nullptr;
};

TEST_F(WindowProcess, HandshakeSizesTheWindowAndPaintsThePicture) {
    xt::Child probe({WINDOW_PROBE, "size", "640", "480", "FF0000"});
    ASSERT_TRUE(probe.started());
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(probe.err(), "[Win32] 640x480\n");
    int cw = 0, ch = 0;
    xt::client_size(dpy_, w, &cw, &ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    EXPECT_EQ(xt::class_of(dpy_, w), "VantelOS");
    EXPECT_TRUE(xt::wait_until([&] {
        return xt::pixel(dpy_, w, 0, 0) == 0xFF0000 && xt::pixel(dpy_, w, 639, 479) == 0xFF0000;
    })) << "a paint shows the program's red";
    press_escape(w);
    EXPECT_EQ(probe.wait_exit(), 0);
}

TEST_F(WindowProcess, UnsizedProgramGetsDefaultWindowAndCloseButtonEndsIt) {
    xt::Child probe({WINDOW_PROBE, "never"});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(probe.err(), "[Win32] 1280x800\n") << "the size the window opened at";
    int cw = 0, ch = 0;
    xt::client_size(dpy_, w, &cw, &ch);
    EXPECT_EQ(cw, 1280);
    EXPECT_EQ(ch, 800);
    xt::send_close(dpy_, w);
    EXPECT_EQ(probe.wait_exit(), 0);
}

TEST_F(WindowProcess, SizesChangedAfterOpeningNeverReadPastThePicture) {
    xt::Child probe({WINDOW_PROBE, "resize"});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(xt::wait_until([&] { return probe.err().find("resized\n") != std::string::npos; }));
    EXPECT_TRUE(xt::viewable(dpy_, w));
    press_escape(w);
    EXPECT_EQ(probe.wait_exit(), 0);
    EXPECT_EQ(probe.err(), "[Win32] 1280x800\nresized\n") << "no sanitizer report";
}

TEST_F(WindowProcess, EscapeEndsProcessWhileProgramStillRuns) {
    xt::Child probe({WINDOW_PROBE, "loop"});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    press_escape(w);
    EXPECT_EQ(probe.wait_exit(), 0);
    EXPECT_EQ(probe.err(), "[Win32] 320x200\n") << "no sanitizer report";
}

}  // namespace
