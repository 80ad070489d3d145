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
    // Writes `n` bytes into the file named (one character per cell from
    // cell 20000) and leaves it open; then, with `loop`, runs on for ever.
    const auto to_file = [](const std::string& name, int n, bool loop) {
        std::string src;
        for (size_t i = 0; i < name.size(); ++i)
            src += std::to_string(static_cast<unsigned char>(name[i])) + " " + std::to_string(20000 + i) + " STORE\n";
        src += "20000 1 FOPEN\n" + std::to_string(n) + "\n.fill\nOVER 97 PUTC_F DEC DUP @fill JMPIF\nPOP POP\n";
        return src + (loop ? ".spin\n@spin JMP\n" : "HALT\n");
    };
    const std::string print42 = "42 PRINT\nHALT\n";
    const std::string print42_spin = "42 PRINT\n.spin\n@spin JMP\n";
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

}  // namespace
