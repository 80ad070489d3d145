// `vantelc exec`, which assembles into the fixed /tmp/vantel_tmp.kelu. These
// tests share that file, so ctest runs them one at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/toolchain/support/tool_test_support.h"

namespace {

const std::string kVantelc = VANTELC_PATH;
const std::string kTmpKelu = "/tmp/vantel_tmp.kelu";

class LauncherExec : public ::testing::Test {
protected:
    ChildRun exec(const std::string& source) {
        write_text(dir_ / "p.asm", source);
        ChildOptions opt;
        opt.cwd = dir_.path();
        return run_child(kVantelc, {"exec", "p.asm"}, opt);
    }
    void TearDown() override { unlink(kTmpKelu.c_str()); }
    ScratchDir dir_;
};

TEST_F(LauncherExec, PrintsTopOfStack) {
    ChildRun r = exec("5 INC\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "어셈블 완료: p.asm → /tmp/vantel_tmp.kelu (2 cubes, 0 레이블)\n결과: 6\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LauncherExec, EmptyStackPrintsNoResult) {
    ChildRun r = exec("; nothing\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("결과"), std::string::npos);
}

TEST_F(LauncherExec, RunsThePeepholePass) {
    // 20 LOAD 20 LOAD becomes 20 LOAD DUP; the result must not change.
    ChildRun r = exec("50 20 STORE 20 LOAD 20 LOAD INC\n");
    ASSERT_NE(r.out.find("결과"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("결과")), "결과: 51\n");
}

TEST_F(LauncherExec, MissingSourceFails) {
    ChildOptions opt;
    opt.cwd = dir_.path();
    ChildRun r = run_child(kVantelc, {"exec", "none.asm"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "파일 오류: none.asm\n");
}

TEST_F(LauncherExec, PlantedSymlinkIsNotFollowed) {
    std::string victim = dir_ / "victim";
    write_text(victim, "keep");
    unlink(kTmpKelu.c_str());
    ASSERT_EQ(symlink(victim.c_str(), kTmpKelu.c_str()), 0);
    ChildRun r = exec("5 INC\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "출력 오류: /tmp/vantel_tmp.kelu\n");
    EXPECT_EQ(read_text(victim), "keep");
}

}  // namespace
