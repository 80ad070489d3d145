// The host window without any X server: it must fail at once, say so in one
// line, and never start the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "gfx/host_window.h"
#include "tests/support/param_names.h"

namespace {

// Atomic, so the count holds whichever thread calls the runner. Each test that reads it sets it to
// zero first.
std::atomic<int> g_runs{0};
void counting_runner(const char*) { g_runs.fetch_add(1); }

class NoDisplay : public ::testing::Test {
protected:
    // Acts on the environment of the whole process, so the variable is gone for any thread the
    // tested call starts too.
    void SetUp() override { unsetenv("DISPLAY"); }
};

TEST_F(NoDisplay, WindowModeReportsOnceAndReturnsFailure) {
    vantel_set_program_runner(counting_runner);
    g_runs = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vantel_window_main("prog.kelu"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole text is compared, not a prefix, so a second line or a repeated message fails as
    // well.
    EXPECT_EQ(err, "[Win32] 창을 열 수 없음: DISPLAY is not set\n");
    EXPECT_EQ(g_runs.load(), 0) << "no program starts without a window";
    // The runner is set for the process, not for one test; nullptr takes the counting one out
    // again.
    vantel_set_program_runner(nullptr);
}

struct OpenCase {
    int w, h;
    bool says_why;  // a non-positive size is refused silently (FB_WINDOW's own check)
};

class OpenWindowFails : public NoDisplay, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenWindowFails, ReturnsMinusOne) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(vantel_open_window(GetParam().w, GetParam().h, "VantelOS"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Silence is checked as strictly as the message: 320x200 fails if nothing is printed, 0x200
    // fails if anything is.
    EXPECT_EQ(err.empty(), !GetParam().says_why) << err;
    if (GetParam().says_why) {
        // With position 0, rfind can match at the very start and nowhere else, which makes this a
        // prefix test; the reason after the colon is left open.
        EXPECT_EQ(err.rfind("[Win32] 창을 열 수 없음: ", 0), 0u) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenWindowFails,
                         ::testing::Values(OpenCase{320, 200, true}, OpenCase{0, 200, false}, OpenCase{320, -1, false}),
                         [](const auto& info) {
                             // GoogleTest allows letters, digits and underscores in a test name,
                             // so a size such as -1 cannot go in as it is.
                             return param_names::name_of(info.param.w) + "x" + param_names::name_of(info.param.h);
                         });

TEST_F(NoDisplay, VmThreadWithoutPathRunsNothing) {
    vantel_set_program_runner(counting_runner);
    g_runs = 0;
    vm_thread_func(nullptr);
    // The count is read right after the call, with no wait: vm_thread_func runs the program on the
    // calling thread. The second call shows that the runner was in place all along, so the 0 is
    // due to the null path.
    EXPECT_EQ(g_runs.load(), 0);
    vm_thread_func("x.kelu");
    EXPECT_EQ(g_runs.load(), 1);
    vantel_set_program_runner(nullptr);
}

}  // namespace
