// `vantelc exec`, which assembles into a file of a private folder of its own
// under TMPDIR. The case that plants files at the old fixed name
// /tmp/vantel_tmp.kelu holds a lock on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolchain/support/tool_test_support.h"

namespace {

const std::string kVantelc = VANTELC_PATH;
const std::string kTmpKelu = "/tmp/vantel_tmp.kelu";

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

class LauncherExec : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir(tmp().c_str(), 0755), 0); }
    std::string tmp() const { return dir_ / "tmp"; }
    ChildRun exec(const std::string& source, const std::string& name = "p.asm") {
        write_text(dir_ / name, source);
        ChildOptions opt;
        opt.cwd = dir_.path();
        opt.env = {"TMPDIR=" + tmp()};
        return run_child(kVantelc, {"exec", name}, opt);
    }
    ScratchDir dir_;
};

// The assembled program is written into a folder of this run's own, which is
// gone when the run ends.
TEST_F(LauncherExec, PrintsTopOfStack) {
    ChildRun r = exec("5 INC\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = "어셈블 완료: p.asm → " + tmp() + "/vantel_exec.";
    const std::string tail = "/vantel_tmp.kelu (2 cubes, 0 레이블)\n결과: 6\n";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    ASSERT_GE(r.out.size(), head.size() + 6 + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(head.size() + 6), tail) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries_of(tmp()), std::vector<std::string>{});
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

// A link, or another user's file, at the old fixed name is neither written
// through nor in the way: those runs used to fail for everyone but the
// file's owner.
TEST_F(LauncherExec, FilesLeftAtTheOldNameAreLeftAlone) {
    const std::string victim = dir_ / "victim";
    struct Row {
        const char* what;
        bool others_file;
    } rows[] = {{"link", false}, {"another user's file", true}};
    for (const Row& row : rows) {
        if (row.others_file && geteuid() != 0) continue;  // giving a file away needs root
        write_text(victim, "keep");
        unlink(kTmpKelu.c_str());
        if (row.others_file) {
            write_text(kTmpKelu, "theirs");
            ASSERT_EQ(chown(kTmpKelu.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(symlink(victim.c_str(), kTmpKelu.c_str()), 0);
        }
        ChildOptions opt;
        opt.cwd = dir_.path();
        opt.env = {"TMPDIR"};  // the folder is made in /tmp itself
        write_text(dir_ / "p.asm", "5 INC\n");
        ChildRun r = run_child(kVantelc, {"exec", "p.asm"}, opt);
        EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
        EXPECT_NE(r.out.find("결과: 6\n"), std::string::npos) << row.what << ": " << r.out;
        EXPECT_EQ(read_text(victim), "keep") << row.what;
        if (row.others_file) {
            EXPECT_EQ(read_text(kTmpKelu), "theirs");
        }
        unlink(kTmpKelu.c_str());
    }
}

// Runs at the same time each load their own program.
TEST_F(LauncherExec, RunsAtOnceEachRunTheirOwnProgram) {
    write_text(dir_ / "a.asm", "11\n");
    write_text(dir_ / "b.asm", "22 INC INC INC INC\n");
    for (int round = 0; round < 20; ++round) {
        ChildRun a, b;
        std::thread ta([&] { a = exec("11\n", "a.asm"); });
        std::thread tb([&] { b = exec("22 INC INC INC INC\n", "b.asm"); });
        ta.join();
        tb.join();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_NE(a.out.find("결과: 11\n"), std::string::npos) << a.out;
        ASSERT_NE(b.out.find("결과: 26\n"), std::string::npos) << b.out;
    }
    EXPECT_EQ(entries_of(tmp()), std::vector<std::string>{});
}

TEST_F(LauncherExec, NoFolderForTheProgram) {
    ChildOptions opt;
    opt.cwd = dir_.path();
    opt.env = {"TMPDIR=" + (dir_ / "none")};
    write_text(dir_ / "p.asm", "5 INC\n");
    ChildRun r = run_child(kVantelc, {"exec", "p.asm"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "출력 오류: " + (dir_ / "none") + "/vantel_exec.XXXXXX: No such file or directory\n");
}

}  // namespace
