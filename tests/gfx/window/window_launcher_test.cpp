// vantelc's window paths: `run --window`, `--desktop`, and no display.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/gfx/window/x_test_util.h"

namespace {

TEST(WindowLauncherNoDisplay, PrintsOneLineAndExits1) {
    xt::Child c({VANTELC, "run", "--window", "/nonexistent/x.kelu"}, /*without_display=*/true);
    ASSERT_TRUE(c.started());
    EXPECT_EQ(c.wait_exit(), 1);
    const std::string err = c.err();
    EXPECT_EQ(err.rfind("[Win32] ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

class WindowLauncher : public ::testing::Test {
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

TEST_F(WindowLauncher, ProgramThatNeverSizesTheScreen) {
    char dir[] = "/tmp/vantel_win_launch_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string kelu = std::string(dir) + "/factorial.kelu";
    xt::Child compile({VANTELC, "compile", EXAMPLES_DIR "/factorial.asm", kelu});
    ASSERT_EQ(compile.wait_exit(), 0) << compile.err();

    xt::Child run({VANTELC, "run", "--window", kelu});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    EXPECT_NE(run.err().find("[Win32] 1280x800\n"), std::string::npos) << run.err();
    press_escape(w);
    EXPECT_EQ(run.wait_exit(), 0);
    unlink(kelu.c_str());
    rmdir(dir);
}

TEST_F(WindowLauncher, MissingFileReportsAndStillOpensWindow) {
    xt::Child run({VANTELC, "run", "--window", "/nonexistent/x.kelu"});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    const std::string err = run.err();
    EXPECT_NE(err.find("/nonexistent/x.kelu"), std::string::npos) << "the loader's message: " << err;
    EXPECT_NE(err.find("[Win32] 1280x800\n"), std::string::npos) << err;
    xt::send_close(dpy_, w);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(WindowLauncher, DesktopWithoutProgramOpensDefaultWindow) {
    xt::Child run({VANTELC, "--desktop"});
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(run.err(), "[Win32] 1280x800\n");
    int cw = 0, ch = 0;
    xt::client_size(dpy_, w, &cw, &ch);
    EXPECT_EQ(cw, 1280);
    EXPECT_EQ(ch, 800);
    // The desktop draws every frame: its menu bar shows along the top.
    EXPECT_TRUE(xt::wait_until([&] {
        for (int x = 0; x < 1280; x += 64)
            if (xt::pixel(dpy_, w, x, 10) != 0) return true;
        return false;
    }));
    // With the desktop attached Escape is the desktop's key; the close button ends it.
    press_escape(w);
    xt::send_close(dpy_, w);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
