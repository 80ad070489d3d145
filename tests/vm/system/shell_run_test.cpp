// The shell runner: output through a pipe, exit statuses, and commands that
// outlive our reading.
#include "platform/shell_run/shell_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

namespace {

// One command, the buffer size offered to shell_capture, and the output and status it must give.
// The size is passed on unchanged, so out can fill all cap bytes: with cap 4, "abcdef" gives
// "abcd" and no room is kept for a terminator.
struct Capture {
    const char* name;
    const char* cmd;
    size_t cap;
    std::string out;
    int status;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const Capture& c, std::ostream* os) { *os << c.name; }

class ShellRunCapture : public testing::TestWithParam<Capture> {};

TEST_P(ShellRunCapture, ReadsOutputAndStatus) {
    const Capture& c = GetParam();
    std::string buf(c.cap, '\0');
    // No case expects -2, so a status that was never written shows up as a mismatch.
    int status = -2;
    const long n = shell_capture(c.cmd, buf.data(), buf.size(), &status);
    // Must stop the test here: a negative n cast to size_t below would become a huge length.
    ASSERT_GE(n, 0);
    EXPECT_EQ(buf.substr(0, static_cast<size_t>(n)), c.out);
    EXPECT_EQ(status, c.status);
}

INSTANTIATE_TEST_SUITE_P(ShellRun, ShellRunCapture,
                         testing::Values(Capture{"Printf", "printf 'a b\\n'", 64, "a b\n", 0},
                                         Capture{"ExitStatus", "printf x; exit 3", 64, "x", 3},
                                         Capture{"StderrNotCaptured", "echo e >&2; echo o", 64, "o\n", 0},
                                         Capture{"CapLimitsTheRead", "printf abcdef", 4, "abcd", 0},
                                         // One read waits for the whole output, not one pipe write.
                                         Capture{"ReadSpansWrites", "printf ab; sleep 0.1; printf cd", 64, "abcd", 0},
                                         Capture{"KilledBySignal", "kill -TERM $$", 64, "", 128 + SIGTERM}),
                         [](const testing::TestParamInfo<Capture>& info) { return std::string(info.param.name); });

// The VM's process ignores SIGPIPE; the command must not inherit that, or a
// writer like `yes` would never end after we stop reading.
TEST(ShellRun, EndlessWriterEndsWhenWeStopReading) {
    struct sigaction old {
    }, ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    char buf[10];
    int status = -2;
    const long n = shell_capture("yes", buf, sizeof buf, &status);
    // Restored before the ASSERT, which returns on failure and would otherwise leave SIGPIPE
    // ignored for later tests.
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(buf, 10), "y\ny\ny\ny\ny\n");
    EXPECT_EQ(status, 128 + SIGPIPE);
}

TEST(ShellRun, RunInheritsOutputAndGivesStatus) {
    EXPECT_EQ(shell_run("exit 7"), 7);
    EXPECT_EQ(shell_run("true"), 0);
}

TEST(ShellRun, MissingProgramIsShellStatus) {
    char buf[8];
    int status = -2;
    // The shell itself starts and only the program is missing, so this is an empty read with
    // status 127, not a failed capture.
    EXPECT_EQ(shell_capture("/nonexistent/program 2>/dev/null", buf, sizeof buf, &status), 0);
    EXPECT_EQ(status, 127);
}

TEST(ShellRun, StepwiseReads) {
    ShellPipe* p = shell_open_read("printf 'abcdef'");
    ASSERT_NE(p, nullptr);
    char buf[4];
    EXPECT_EQ(shell_read(p, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(shell_read(p, buf, 4), 2u);
    // A count of 0 marks the end of the output, after the six bytes came as 4 and 2.
    EXPECT_EQ(shell_read(p, buf, 4), 0u);
    EXPECT_EQ(shell_close(p), 0);
    EXPECT_EQ(shell_close(nullptr), -1);
}

}  // namespace
