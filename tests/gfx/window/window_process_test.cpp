// Window mode as a process: the start handshake, what the window shows, and
// how the process ends, with a stub program runner (window_probe).
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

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

// The ends of a session that wait for nobody (a logout, a kill, Ctrl+C) let
// the desktop keep its unsaved text first, then end the process as they
// would have; so does a close the desktop never took, which ends the window
// without asking it. The probe's session hook says "kept" (or "keeping" and
// hangs); its frame hook never takes a close and says "frame" once the loop
// runs, so the signals are sent only once the loop is watching for them.
struct SessionEnd {
    const char* name;
    const char* hook;  // "keeps", "stuck", or null for a plain window
    bool hup_ignored;  // the probe is started with SIGHUP ignored
    std::function<void(xt::Child&, Display*, ::Window)> end;
    int signal;        // the signal that ends the probe, or 0 for exit status 0
    const char* said;  // what the session hook said
};

const std::vector<SessionEnd> kSessionEnds = {
    {"sigterm", "keeps", false, [](xt::Child& p, Display*, ::Window) { kill(p.pid(), SIGTERM); }, SIGTERM, "kept\n"},
    {"sighup", "keeps", false, [](xt::Child& p, Display*, ::Window) { kill(p.pid(), SIGHUP); }, SIGHUP, "kept\n"},
    {"sigint", "keeps", false, [](xt::Child& p, Display*, ::Window) { kill(p.pid(), SIGINT); }, SIGINT, "kept\n"},
    // Both closes reach the window before the frame hook could take one.
    {"two closes never taken", "keeps", false,
     [](xt::Child&, Display* dpy, ::Window w) {
         xt::send_close(dpy, w);
         xt::send_close(dpy, w);
     },
     0, "kept\n"},
    // A keeping that never ends: a second SIGTERM still ends the process.
    {"second sigterm while stuck", "stuck", false,
     [](xt::Child& p, Display*, ::Window) {
         kill(p.pid(), SIGTERM);
         ASSERT_TRUE(xt::wait_until([&] { return p.err().find("keeping\n") != std::string::npos; }));
         kill(p.pid(), SIGTERM);
     },
     SIGTERM, "keeping\n"},
    // Ignored at the start (nohup): still ignored; SIGTERM then ends it.
    {"ignored sighup stays ignored", "keeps", true,
     [](xt::Child& p, Display*, ::Window) {
         kill(p.pid(), SIGHUP);
         kill(p.pid(), SIGTERM);
     },
     SIGTERM, "kept\n"},
    // A window without a session hook ends at once, as it always did.
    {"plain window", nullptr, false, [](xt::Child& p, Display*, ::Window) { kill(p.pid(), SIGTERM); }, SIGTERM, ""},
};

void PrintTo(const SessionEnd& r, std::ostream* os) { *os << r.name; }

class WindowSessionEnd : public WindowProcess, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(WindowSessionEnd, KeepsWhatWouldBeLostThenEndsAsBefore) {
    const SessionEnd& r = GetParam();
    std::vector<std::string> args = {WINDOW_PROBE, "session", r.hook ? r.hook : "none"};
    if (r.hook == nullptr) args = {WINDOW_PROBE, "size", "320", "200", "204060"};
    if (r.hup_ignored) signal(SIGHUP, SIG_IGN);
    xt::Child probe(args);
    if (r.hup_ignored) signal(SIGHUP, SIG_DFL);
    ASSERT_TRUE(probe.started());
    const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
    ASSERT_NE(w, 0u);
    if (r.hook) {
        ASSERT_TRUE(xt::wait_until([&] { return probe.err().find("frame\n") != std::string::npos; })) << probe.err();
    }
    ASSERT_NO_FATAL_FAILURE(r.end(probe, dpy_, w));
    const int st = probe.wait_status();
    ASSERT_NE(st, -1) << "still running";
    if (r.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == r.signal)
            << "status " << st << " (exited " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1) << ")";
    } else {
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    }
    const std::string err = probe.err();
    const std::string frame = r.hook ? "frame\n" : "";
    EXPECT_EQ(err, "[Win32] 320x200\n" + frame + r.said) << "kept once, before the end";
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowSessionEnd, ::testing::ValuesIn(kSessionEnds),
                         [](const ::testing::TestParamInfo<SessionEnd>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

// The scratch folders of the process still go with it, whether they were
// made before the session was watched for its end or while it was.
struct ScratchEnd {
    const char* name;
    const char* hook;  // "keeps" or "stuck" (then a second SIGTERM ends it)
    const char* when;  // "before" the window opens, or "after" its first frame
};

void PrintTo(const ScratchEnd& r, std::ostream* os) { *os << r.name; }

class WindowSessionScratch : public WindowProcess, public ::testing::WithParamInterface<ScratchEnd> {};

TEST_P(WindowSessionScratch, FoldersAreRemovedAtTheEnd) {
    const ScratchEnd& r = GetParam();
    xt::Child probe({WINDOW_PROBE, "session", r.hook, r.when});
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(xt::wait_until([&] { return probe.err().find("frame\n") != std::string::npos; })) << probe.err();
    const std::string err = probe.err();
    const size_t at = err.find("scratch /");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string folder = err.substr(at + 8, err.find('\n', at) - at - 8);
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    kill(probe.pid(), SIGTERM);
    if (std::string(r.hook) == "stuck") {
        ASSERT_TRUE(xt::wait_until([&] { return probe.err().find("keeping\n") != std::string::npos; }));
        kill(probe.pid(), SIGTERM);
    }
    const int status = probe.wait_status();
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(lstat(folder.c_str(), &st), 0) << folder << " was left behind";
}

INSTANTIATE_TEST_SUITE_P(Made, WindowSessionScratch,
                         ::testing::Values(ScratchEnd{"before", "keeps", "before"},
                                           ScratchEnd{"after", "keeps", "after"},
                                           ScratchEnd{"after_stuck", "stuck", "after"}),
                         [](const ::testing::TestParamInfo<ScratchEnd>& i) { return std::string(i.param.name); });

}  // namespace
