// vantelc's window paths: `run --window`, `--desktop`, and no display.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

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

// A program shown in a window gets the end of run of `run` without one:
// the files it left open are closed with the machine's report for each that
// lost data, and output that never reached standard output is told on
// standard error and in the exit status (a reader that went away is no
// failure). A program that ends by itself is checked when it ends, while
// the window still shows; one still running when the window closes is cut
// off there, and what it wrote to standard output so far is checked.
TEST_F(WindowLauncher, LostOutputIsReported) {
    char dir[] = "/tmp/vantel_win_lost_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/o";
    // Every program shows red once it has done what its row is about, and
    // the window is closed only after that: a close that came first would
    // cut the run off before it printed or wrote anything.
    const std::string red = "0 0 160 120 255 0 0 FB_RGB_RECT\n";
    // Writes `n` bytes into the file named (one character per cell from
    // cell 20000) and leaves it open; then, with `loop`, runs on for ever.
    const auto to_file = [&red](const std::string& name, int n, bool loop) {
        std::string src;
        for (size_t i = 0; i < name.size(); ++i)
            src += std::to_string(static_cast<unsigned char>(name[i])) + " " + std::to_string(20000 + i) + " STORE\n";
        src += "20000 1 FOPEN\n" + std::to_string(n) + "\n.fill\nOVER 97 PUTC_F DEC DUP @fill JMPIF\nPOP POP\n";
        return src + red + (loop ? ".spin\n@spin JMP\n" : "HALT\n");
    };
    const std::string print42 = "42 PRINT\n" + red + "HALT\n";
    const std::string print42_spin = "42 PRINT\n" + red + ".spin\n@spin JMP\n";
    const std::string kLostLine = "출력 쓰기 실패 (output could not be written): ";
    const std::string kFileReport = "파일 2 쓰기 실패 (file 2: written data lost)";
    enum class Out { Collected, Full, Unread };
    struct Row {
        const char* name;
        std::string source;
        Out out;
        std::string ended_when;  // a text on standard error that says the program ended, or "file": o holds 3000 bytes
        int status;
        bool output_lost;
        bool file_lost;
    };
    const std::vector<Row> rows = {
        {"EndedPrintKept", print42, Out::Collected, "", 0, false, false},
        {"EndedPrintIntoFullDevice", print42, Out::Full, kLostLine, 1, true, false},
        {"RunningPrintIntoFullDevice", print42_spin, Out::Full, "", 1, true, false},
        {"RunningPrintIntoPipeNobodyReads", print42_spin, Out::Unread, "", 0, false, false},
        {"EndedFileLeftOpenKept", to_file(file, 3000, false), Out::Collected, "file", 0, false, false},
        {"EndedFileLeftOpenLosesData", to_file("/dev/full", 3000, false), Out::Collected, kFileReport, 1, false, true},
    };
    const std::string asm_path = std::string(dir) + "/p.asm", kelu = std::string(dir) + "/p.kelu";
    const std::string out_path = std::string(dir) + "/stdout";
    for (const Row& row : rows) {
        unlink(file.c_str());
        // Sized at once, so the window opens without waiting for a size.
        std::ofstream(asm_path) << "160 120 FB_INIT POP\n" << row.source;
        xt::Child compile({VANTELC, "compile", asm_path, kelu});
        ASSERT_EQ(compile.wait_exit(), 0) << row.name << ": " << compile.err();
        xt::ChildOut out;
        if (row.out == Out::Collected) out.file = out_path;
        if (row.out == Out::Full) out.file = "/dev/full";
        out.unread = row.out == Out::Unread;
        std::ofstream(out_path).close();
        xt::Child run({VANTELC, "run", "--window", kelu}, false, out);
        const ::Window w = xt::wait_for_window(dpy_, "VantelOS v7");
        ASSERT_NE(w, 0u) << row.name;
        EXPECT_TRUE(xt::wait_until([&] { return xt::pixel(dpy_, w, 0, 0) == 0xFF0000; }))
            << row.name << ": the program never got as far as its red: " << run.err();
        if (row.ended_when == "file") {
            EXPECT_TRUE(xt::wait_until([&] {
                struct stat st;
                return stat(file.c_str(), &st) == 0 && st.st_size == 3000;
            })) << row.name
                << ": the file the program left open is complete once it has ended";
        } else if (!row.ended_when.empty()) {
            EXPECT_TRUE(xt::wait_until([&] { return run.err().find(row.ended_when) != std::string::npos; }))
                << row.name << ": checked when the program ended: " << run.err();
        }
        press_escape(w);
        EXPECT_EQ(run.wait_exit(), row.status) << row.name << ": " << run.err();
        const std::string err = run.err();
        const size_t at = err.find(kLostLine);
        EXPECT_EQ(at != std::string::npos, row.output_lost) << row.name << ": " << err;
        if (at != std::string::npos) {
            EXPECT_EQ(err.find(kLostLine, at + 1), std::string::npos) << row.name << ": told once: " << err;
        }
        EXPECT_EQ(err.find(kFileReport) != std::string::npos, row.file_lost) << row.name << ": " << err;
        if (row.out == Out::Collected && row.source == print42) {
            std::ifstream f(out_path);
            std::stringstream got;
            got << f.rdbuf();
            EXPECT_EQ(got.str(), "42\n") << row.name;
        }
    }
    for (const std::string& p : {file, asm_path, kelu, out_path}) unlink(p.c_str());
    rmdir(dir);
}

// The display going away under `run --window` (the server killed, the
// connection broken) ends the run as a close of its window does: standard
// output so far reaches its file and is checked, the files of a program still
// running are left to it, those of a program that has ended are complete,
// and the process says once that the display was lost and ends with status 1.
// Each row has its own server, taken away once the program has observably
// got as far as the row needs: its picture shows red, or its file is whole.
TEST(WindowLauncherDisplayLost, EndsTheRunAsACloseDoes) {
    char dir[] = "/tmp/vantel_win_xloss_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/o";
    // Writes 3000 bytes into `file` and leaves it open.
    std::string to_file;
    for (size_t i = 0; i < file.size(); ++i)
        to_file += std::to_string(static_cast<unsigned char>(file[i])) + " " + std::to_string(20000 + i) + " STORE\n";
    to_file += "20000 1 FOPEN\n3000\n.fill\nOVER 97 PUTC_F DEC DUP @fill JMPIF\nPOP POP\n";
    const std::string red = "0 0 160 120 255 0 0 FB_RGB_RECT\n";
    const std::string spin = ".spin\n@spin JMP\n";
    const std::string kLostLine = "출력 쓰기 실패 (output could not be written): ";
    struct Row {
        const char* name;
        std::string source;
        bool ended;       // the program ends by itself: its file is whole before the display goes
        bool full;        // standard output is /dev/full
        std::string out;  // what reaches standard output (when not full)
        long file_size;   // what the file holds at the end, -1 not looked at
    };
    // Opens the file, shows red, then writes to it and prints without end.
    const std::string writer =
        to_file.substr(0, to_file.find("3000\n")) + red + ".w\nDUP 98 PUTC_F\n42 PRINT\n@w JMP\n";
    const std::vector<Row> rows = {
        {"RunningAfterPrint", "42 PRINT\n" + red + spin, false, false, "42\n", -1},
        // As a close leaves it: the bytes wait in the program's own stream,
        // which nobody flushes or closes under it.
        {"RunningWithFileOpen", "42 PRINT\n" + to_file + red + spin, false, false, "42\n", 0},
        // Standard output holds whole lines, each as the program printed it.
        {"RunningKeepsWriting", writer, false, false, "42\n...", -1},
        {"RunningPrintIntoFullDevice", "42 PRINT\n" + red + spin, false, true, "", -1},
        {"Ended", "42 PRINT\n" + to_file + "HALT\n", true, false, "42\n", 3000},
    };
    const std::string asm_path = std::string(dir) + "/p.asm", kelu = std::string(dir) + "/p.kelu";
    const std::string out_path = std::string(dir) + "/stdout";
    const auto size_of = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unlink(file.c_str());
        std::ofstream(asm_path) << "160 120 FB_INIT POP\n" << row.source;
        xt::Child compile({VANTELC, "compile", asm_path, kelu});
        ASSERT_EQ(compile.wait_exit(), 0) << compile.err();
        xt::Server server;
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        Display* dpy = XOpenDisplay(server.display().c_str());
        ASSERT_NE(dpy, nullptr);
        XSetErrorHandler(xt::ignore_errors);
        xt::ChildOut out;
        out.file = row.full ? "/dev/full" : out_path;
        std::ofstream(out_path).close();
        xt::Child run({VANTELC, "run", "--window", kelu}, false, out, server.display());
        const ::Window w = xt::wait_for_window(dpy, "VantelOS v7");
        EXPECT_NE(w, 0u);
        if (row.ended) {
            EXPECT_TRUE(xt::wait_until([&] { return size_of(file) == 3000; })) << run.err();
        } else {
            EXPECT_TRUE(xt::wait_until([&] { return xt::pixel(dpy, w, 0, 0) == 0xFF0000; })) << run.err();
        }
        // Our own connection goes first: Xlib would end this test too.
        XCloseDisplay(dpy);
        server.kill();
        EXPECT_EQ(run.wait_exit(), 1) << run.err();
        const std::string err = run.err();
        const std::string said = "X connection to " + server.display() + " broken";
        const size_t at = err.find(said);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(said, at + 1), std::string::npos) << "said once: " << err;
        EXPECT_EQ(err.find(kLostLine) != std::string::npos, row.full) << err;
        // Nothing else: no file report, no sanitizer report.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), row.full ? 3 : 2) << err;
        if (!row.full) {
            std::ifstream f(out_path);
            std::stringstream got;
            got << f.rdbuf();
            if (row.out == "42\n...") {
                const std::string o = got.str();
                EXPECT_FALSE(o.empty());
                for (size_t i = 0; i < o.size(); i += 3) EXPECT_EQ(o.substr(i, 3), "42\n") << "at " << i;
            } else {
                EXPECT_EQ(got.str(), row.out);
            }
        }
        if (row.file_size >= 0) {
            EXPECT_EQ(size_of(file), row.file_size);
        }
    }
    for (const std::string& p : {file, asm_path, kelu, out_path}) unlink(p.c_str());
    rmdir(dir);
}

// An X server started without -noreset (Xvfb, xvfb-run) resets when its last
// client leaves, and a client connecting meanwhile (an xdotool started beside
// vantelc) is refused. vantelc's look for a display before anything else
// must therefore never leave the server without a client: its connection
// stays until the window's own is open. A server with -terminate ends where
// it would reset, which makes such a moment show.
TEST(WindowLauncherServerReset, TheLookForADisplayNeverLeavesTheServerAlone) {
    char dir[] = "/tmp/vantel_win_reset_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string asm_path = std::string(dir) + "/p.asm", kelu = std::string(dir) + "/p.kelu";
    std::ofstream(asm_path) << "160 120 FB_INIT POP\n0 0 160 120 255 0 0 FB_RGB_RECT\n.spin\n@spin JMP\n";
    xt::Child compile({VANTELC, "compile", asm_path, kelu});
    ASSERT_EQ(compile.wait_exit(), 0) << compile.err();
    for (const char* how : {"--window", "--desktop"}) {
        SCOPED_TRACE(how);
        xt::Server server({"-terminate"});
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        const std::vector<std::string> args = std::string(how) == "--window"
                                                  ? std::vector<std::string>{VANTELC, "run", "--window", kelu}
                                                  : std::vector<std::string>{VANTELC, "--desktop"};
        xt::Child run(args, false, {}, server.display());
        // The test's own connection only once vantelc has opened its window's:
        // until then vantelc is the server's only client.
        ASSERT_TRUE(xt::wait_until([&] { return run.err().find("[Win32] ") != std::string::npos; })) << run.err();
        Display* dpy = nullptr;
        EXPECT_TRUE(xt::wait_until([&] { return (dpy = XOpenDisplay(server.display().c_str())) != nullptr; }, 5000))
            << "the server ended: " << run.err();
        if (dpy == nullptr) continue;
        XSetErrorHandler(xt::ignore_errors);
        const ::Window w = xt::wait_for_window(dpy, "VantelOS v7");
        EXPECT_NE(w, 0u) << run.err();
        if (w != 0) xt::send_close(dpy, w);
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
        EXPECT_EQ(run.err().find("창을 열 수 없음"), std::string::npos) << run.err();
        XCloseDisplay(dpy);
    }
    for (const std::string& p : {asm_path, kelu}) unlink(p.c_str());
    rmdir(dir);
}

}  // namespace
