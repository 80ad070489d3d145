// vantelc without a sub-command, driven through a pipe as a user would type:
// commands, RPN mode, lines of source handed to a stub `morunc_high`, and the
// way the REPL ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolchain/support/tool_test_support.h"

namespace {

const std::string kVantelc = VANTELC_PATH;

const std::string kBannerLines =
    "\n\033[1m모룬씨(반텔리어) 1.0\033[0m — 4상균형3진 REPL\n"
    "\033[2m명령: 도움 스택 히스토리 완성<접두사> rpn 종료\033[0m\n"
    "\033[2m모룬씨 코드를 직접 입력하면 실행됩니다.\033[0m\n";
// With a compiler to hand.
const std::string kBanner = kBannerLines + "\n";
// With none in the tool folder or on PATH: one more line says so.
std::string banner_without_compiler(const std::string& tool) {
    return kBannerLines + "\033[2m코드 실행에는 컴파일러 morunc_high가 필요합니다 (" + tool +
           "에도, PATH에도 없음). rpn 계산기와 위 명령은 그대로 됩니다.\033[0m\n\n";
}
const std::string kPrompt = "\033[32m반텔>\033[0m ";
const std::string kRpnPrompt = "\033[36m>> \033[0m";
const std::string kRpnBanner = "\033[1mRPN 모드\033[0m — 숫자:push +-\033[2m*/%:연산 .:출력 =:스택 q:나가기\033[0m\n";
const std::string kHelp =
    "\n  \033[36m모룬씨 코드\033[0m  직접 입력하면 실행 (출력값, 변수, 함수 등)\n"
    "  \033[36mrpn\033[0m        RPN 스택 계산기 모드\n"
    "  \033[36m스택\033[0m       현재 스택 표시\n"
    "  \033[36m히스토리\033[0m   입력 이력\n"
    "  \033[36m완성 <접두사>\033[0m 키워드 자동완성\n"
    "  \033[36m종료\033[0m       REPL 종료\n\n";
const std::string kNoMatch = "  \033[2m일치 없음\033[0m\n";

// The names in the shared /tmp a REPL must leave alone: files planted there
// are someone else's.
const char* const kSrc = "/tmp/_vantel_repl.모룬";
const char* const kKelu = "/tmp/_vantel_repl.kelu";
const char* const kErr = "/tmp/_vantel_repl_err.txt";

// What a folder holds, by name.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

std::string cyan_lines(const std::vector<std::string>& words) {
    std::string s = "\n";
    for (const auto& w : words) s += "  \033[36m" + w + "\033[0m\n";
    return s;
}

class Repl : public ::testing::Test {
protected:
    void SetUp() override {
        stubs_ = dir_ / "bin";
        std::filesystem::create_directories(stubs_);
        tmp_ = dir_ / "tmp";
        std::filesystem::create_directories(tmp_);
    }
    ChildRun repl(const std::string& input, std::vector<std::string> env = {}, std::vector<std::string> args = {}) {
        ChildOptions opt;
        opt.cwd = dir_.path();
        opt.input = input;
        opt.env = {"HOME=" + dir_.path(), "PATH=" + stubs_ + ":/usr/bin:/bin", "VANTEL_TOOL_DIR", "VANTEL_SEED=3",
                   "TMPDIR=" + tmp_};
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        return run_child(kVantelc, args, opt);
    }
    // Assembles source into the KELU file name.kelu in the scratch folder, for
    // the stub compiler to hand back.
    std::string assemble(const std::string& source, const std::string& name = "p") {
        write_text(dir_ / (name + ".asm"), source);
        ChildOptions opt;
        opt.cwd = dir_.path();
        ChildRun r = run_child(kVantelc, {"compile", name + ".asm", name + ".kelu"}, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir_ / (name + ".kelu");
    }
    // A compiler that keeps what it was given and where it ran, then prints kelu.
    void compiler_stub(const std::string& folder, const std::string& kelu) {
        write_stub(folder, "morunc_high",
                   "cp \"$1\" '" + (dir_ / "seen.src") + "'\npwd > '" + (dir_ / "seen.cwd") +
                       "'\necho '[morunc] ok' >&2\ncat '" + kelu + "'\n");
    }
    ScratchDir dir_;
    std::string stubs_;
    std::string tmp_;  // TMPDIR of the REPLs started here
};

// ---- commands -----------------------------------------------------------------

struct SessionCase {
    const char* name;
    std::string input;
    std::string out;  // everything after the banner
};
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class ReplSessions : public Repl, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(ReplSessions, PrintsExactly) {
    ChildRun r = repl(GetParam().input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_without_compiler(dir_ / "VantelOS/vantelc") + GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplSessions,
    ::testing::Values(
        SessionCase{"EndOfInput", "", kPrompt}, SessionCase{"QuitKorean", "종료\n도움\n", kPrompt},
        SessionCase{"QuitQ", "q\n도움\n", kPrompt}, SessionCase{"QuitExit", "exit\n도움\n", kPrompt},
        SessionCase{"Help", "도움\nhelp\n?\n", kPrompt + kHelp + kPrompt + kHelp + kPrompt + kHelp + kPrompt},
        SessionCase{"EmptyLinesSkipped", "\n\n히스토리\n",
                    kPrompt + kPrompt + kPrompt + "  \033[2m  1\033[0m 히스토리\n" + kPrompt},
        SessionCase{"CompleteTcp", "완성 TCP\n",
                    kPrompt + cyan_lines({"TCP대기", "TCP수락", "TCP읽기", "TCP쓰기", "TCP닫기"}) + kPrompt},
        SessionCase{"CompleteNoBlank", "완성TCP닫\n", kPrompt + cyan_lines({"TCP닫기"}) + kPrompt},
        SessionCase{"CompleteWordIsPrefix", "완성하\n", kPrompt + kNoMatch + kPrompt},
        SessionCase{"CompleteTwoBlanks", "완성  TCP\n", kPrompt + kNoMatch + kPrompt},
        SessionCase{"StackEmpty", "스택\nstack\n",
                    kPrompt + "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n" + kPrompt +
                        "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n" + kPrompt},
        SessionCase{"HistoryStoresRepeatOnce", "history\nhistory\n도움\nhistory\n",
                    kPrompt + "  \033[2m  1\033[0m history\n" + kPrompt + "  \033[2m  1\033[0m history\n" + kPrompt +
                        kHelp + kPrompt +
                        "  \033[2m  1\033[0m history\n  \033[2m  2\033[0m 도움\n  \033[2m  3\033[0m history\n" +
                        kPrompt},
        SessionCase{"RpnBackToMainPrompt", "rpn\n3 4 -\n\n3 -4 + =\nquit\n스택\nq\n",
                    kPrompt + kRpnBanner + kRpnPrompt + kRpnPrompt + kRpnPrompt +
                        "\033[2m[\033[0m-1, -1\033[2m]\033[0m (깊이 2)\n" + kRpnPrompt + kPrompt +
                        "\033[2m[\033[0m-1, -1\033[2m]\033[0m (깊이 2)\n" + kPrompt},
        SessionCase{"RpnPrintAndEndOfInput", "rpn\n1 2+.\n5-x -x =",
                    kPrompt + kRpnBanner + kRpnPrompt + "3\n" + kRpnPrompt +
                        "\033[2m[\033[0m5\033[2m]\033[0m (깊이 1)\n" + kRpnPrompt},
        SessionCase{"RpnStackKeptAcrossVisits", "rpn\n7\nq\nrpn\n6 *=\nq\n",
                    kPrompt + kRpnBanner + kRpnPrompt + kRpnPrompt + kPrompt + kRpnBanner + kRpnPrompt +
                        "\033[2m[\033[0m42\033[2m]\033[0m (깊이 1)\n" + kRpnPrompt + kPrompt}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST_F(Repl, OptionsAloneStartTheRepl) {
    // Options leave no sub-command; the window flag only matters to `run`.
    for (std::vector<std::string> args : {std::vector<std::string>{"--window"}, {"--trace", "--opt"}, {"--profile"}}) {
        ChildRun r = repl("rpn\n2 3*.\n", {}, args);
        EXPECT_EQ(r.status, 0) << args[0];
        const std::string banner = banner_without_compiler(dir_ / "VantelOS/vantelc");
        EXPECT_EQ(r.out.substr(0, banner.size() + kPrompt.size()), banner + kPrompt) << args[0];
        EXPECT_NE(r.out.find(kRpnPrompt + "6\n"), std::string::npos) << args[0];
    }
}

TEST_F(Repl, CompleteAloneListsAllSixtyFour) {
    ChildRun r = repl("완성\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_of(r.out, "  \033[36m"), 64);
    EXPECT_NE(r.out.find(kPrompt + "\n  \033[36m변수\033[0m\n  \033[36m함수\033[0m\n"), std::string::npos);
    EXPECT_NE(r.out.find("  \033[36m치환\033[0m\n" + kPrompt), std::string::npos);
}

TEST_F(Repl, HistoryListsLastTwentyOfTheSession) {
    std::string input;
    for (int i = 1; i <= 30; ++i) input += "rpn\n" + std::to_string(i) + "\nq\n";  // rpn stored once per visit
    input += "히스토리\n";
    ChildRun r = repl(input);
    EXPECT_EQ(r.status, 0);
    // 30 numbers and "rpn" alternate: 60 lines, then 히스토리 as the 61st.
    EXPECT_EQ(count_of(r.out, "  \033[2m"), 20);
    EXPECT_NE(r.out.find("  \033[2m 42\033[0m 21\n"), std::string::npos);
    EXPECT_NE(r.out.find("  \033[2m 61\033[0m 히스토리\n"), std::string::npos);
    EXPECT_EQ(r.out.find("  \033[2m 41\033[0m"), std::string::npos);
}

// ---- lines of source ----------------------------------------------------------

TEST_F(Repl, SourceLineCompiledAndRunByAnotherVantelc) {
    compiler_stub(stubs_, assemble("5 7 + .\n9\n"));
    ChildRun r = repl("출력값 5 + 7\n스택\n");
    EXPECT_EQ(r.status, 0);
    // The program's output, without the second vantelc's load and stack lines;
    // the REPL's own stack is untouched.
    EXPECT_EQ(r.out, kBanner + kPrompt + "12\n" + kPrompt + "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n" + kPrompt);
    EXPECT_EQ(read_text(dir_ / "seen.src"), "출력값 5 + 7\n");
    EXPECT_EQ(read_text(dir_ / "seen.cwd"), dir_.path() + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Repl, ToolFolderCompilerRunsThereWithItsOwnVantelc) {
    // A folder name with a blank and a quote still reaches the shell as one word.
    const std::string tool = dir_ / "my tools's";
    std::filesystem::create_directories(tool);
    compiler_stub(tool, assemble("1\n"));
    write_stub(tool, "vantelc", "echo \"runner $1 $2\"\necho '로드: 1 cubes' >&2\necho '스택: [1]' >&2\n");
    ChildRun r = repl("변수 a = 1\n", {"VANTEL_TOOL_DIR=" + tool});
    EXPECT_EQ(r.status, 0);
    // The program file is the REPL's own, in a folder it made under TMPDIR.
    const std::string runs = kBanner + kPrompt + "runner run " + tmp_ + "/vantel_repl.";
    const std::string ends = "/_vantel_repl.kelu\n" + kPrompt;
    EXPECT_EQ(r.out.rfind(runs, 0), 0u) << r.out;
    ASSERT_GE(r.out.size(), runs.size() + 6 + ends.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - ends.size()), ends) << r.out;
    EXPECT_EQ(r.out.size(), runs.size() + 6 + ends.size()) << r.out;
    EXPECT_EQ(read_text(dir_ / "seen.cwd"), tool + "\n");
}

TEST_F(Repl, DefaultToolFolderUnderHome) {
    const std::string tool = dir_ / "VantelOS/vantelc";
    std::filesystem::create_directories(tool);
    compiler_stub(tool, assemble("1\n"));
    ChildRun r = repl("변수 a = 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(dir_ / "seen.cwd"), tool + "\n");
}

TEST_F(Repl, CompilerErrorsFilteredInRed) {
    write_stub(stubs_, "morunc_high",
               "echo '[morunc] 컴파일 중' >&2\necho '오류: 3행 문법' >&2\n"
               "echo '[가져오기] lib' >&2\necho 'second line' >&2\nexit 1\n");
    ChildRun r = repl("만약 (\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kPrompt + kPrompt);
    EXPECT_EQ(r.err, "\033[31m오류: 3행 문법\n\033[0m\033[31msecond line\n\033[0m");
}

TEST_F(Repl, MissingCompilerReportedAndLoopGoesOn) {
    ChildRun r = repl("출력값 1\n도움\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_without_compiler(dir_ / "VantelOS/vantelc") + kPrompt + kPrompt + kHelp + kPrompt);
    EXPECT_EQ(r.err.rfind("\033[31m", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("morunc_high: not found"), std::string::npos) << r.err;
}

TEST_F(Repl, EarlierErrorsNeverShownAgain) {
    // The first line fails with a message; the second fails silently and must
    // not repeat the first one's message.
    write_stub(stubs_, "morunc_high", "if grep -q first \"$1\"; then echo 'E-first' >&2; fi\nexit 1\n");
    ChildRun r = repl("first\nsecond\n");
    EXPECT_EQ(r.err, "\033[31mE-first\n\033[0m");
}

// Links and files that others left at the fixed names in /tmp: the REPL
// neither writes through them nor reads them, and the line runs as its own.
struct Planted {
    const char* name;
    bool link;    // a link to a file of the test's; else a file of that content
    uid_t owner;  // owner of a planted file (0: whoever runs the test)
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

// The names in /tmp are shared by every copy of this test on the machine (other
// build folders included): one case at a time plants there, and no other case
// touches them.
class ReplPlanted : public Repl, public ::testing::WithParamInterface<Planted> {
protected:
    void SetUp() override {
        // The lock file stays for the next run, perhaps another user's: an
        // existing one is opened without O_CREAT, which a /tmp protecting
        // files of others refuses for them.
        lock_ = open("/tmp/vantel_repl_test.lock", O_RDONLY | O_CLOEXEC);
        if (lock_ < 0) lock_ = open("/tmp/vantel_repl_test.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(flock(lock_, LOCK_EX), 0);
        for (const char* p : {kSrc, kKelu, kErr}) unlink(p);
        Repl::SetUp();
    }
    void TearDown() override {
        for (const char* p : {kSrc, kKelu, kErr}) unlink(p);
        if (lock_ >= 0) close(lock_);
    }
    int lock_ = -1;
};

TEST_P(ReplPlanted, LeftAloneAndLineRunsAsItsOwn) {
    const Planted& c = GetParam();
    const std::string victim = dir_ / "victim";
    write_text(victim, "keep me\n");
    for (const char* p : {kSrc, kKelu, kErr}) {
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), p), 0) << p;
        } else {
            // A program that prints 99 at the program's name, a message at the others.
            write_text(p, p == kKelu ? read_text(assemble("99 .\n", "planted")) : "E-planted\n");
            if (c.owner != 0 && chown(p, c.owner, c.owner) != 0) GTEST_SKIP() << "cannot give a file away";
        }
    }
    write_stub(stubs_, "morunc_high", "if grep -q fails \"$1\"; then exit 1; fi\ncat '" + assemble("7 .\n") + "'\n");
    // Under the default folder, /tmp.
    ChildRun r = repl("출력값 7\nfails\n", {"TMPDIR"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kPrompt + "7\n" + kPrompt + kPrompt);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(victim), "keep me\n");
    struct stat st;
    for (const char* p : {kSrc, kKelu, kErr}) {
        ASSERT_EQ(lstat(p, &st), 0) << p;
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << p;
    }
    if (!c.link) {
        EXPECT_EQ(read_text(kErr), "E-planted\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ReplPlanted,
                         ::testing::Values(Planted{"Links", true, 0}, Planted{"OurOwnFiles", false, 0},
                                           // nobody
                                           Planted{"AnotherUsersFiles", false, 65534}),
                         [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST_F(Repl, TwoReplsAtOnceEachRunTheirOwnLine) {
    // Both compilers have written their program before either REPL runs it:
    // the first waits at a pipe until the second has written.
    const std::string go = dir_ / "go";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const std::string first = assemble("11 .\n", "first"), second = assemble("22 .\n", "second");
    const std::string paths =
        "seen='" + (dir_ / "seen.") + "' first='" + first + "' second='" + second + "' go='" + go + "'\n";
    write_stub(stubs_, "morunc_high",
               paths +
                   "cp \"$1\" \"$seen$ROLE\"\n"
                   "case \"$ROLE\" in\n"
                   "  first) cat \"$first\"; read x < \"$go\" ;;\n"
                   "  second) cat \"$second\"; echo go > \"$go\" ;;\n"
                   "esac\n");
    ChildRun a, b;
    std::thread ta([&] { a = repl("출력값 11\n", {"ROLE=first"}); });
    std::thread tb([&] { b = repl("출력값 22\n", {"ROLE=second"}); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.out, kBanner + kPrompt + "11\n" + kPrompt);
    EXPECT_EQ(b.out, kBanner + kPrompt + "22\n" + kPrompt);
    EXPECT_EQ(a.err + b.err, "");
    EXPECT_EQ(read_text(dir_ / "seen.first"), "출력값 11\n");
    EXPECT_EQ(read_text(dir_ / "seen.second"), "출력값 22\n");
}

// The folder of a REPL's files: where it is made, that it is private, and
// that it goes with the REPL however the REPL ends.
struct FolderCase {
    const char* name;
    std::string input;  // after a line of source
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ReplFolder : public Repl, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ReplFolder, PrivateAndRemovedAtTheEnd) {
    write_stub(stubs_, "morunc_high",
               "d=$(dirname \"$1\")\necho \"$d\" > '" + (dir_ / "seen.dir") + "'\nstat -c %a \"$d\" > '" +
                   (dir_ / "seen.mode") + "'\nls \"$d\" > '" + (dir_ / "seen.ls") + "'\nexit 1\n");
    ChildRun r = repl("출력값 1\n" + GetParam().input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string dir = read_text(dir_ / "seen.dir");
    EXPECT_EQ(dir.rfind(tmp_ + "/vantel_repl.", 0), 0u) << dir;
    EXPECT_EQ(read_text(dir_ / "seen.mode"), "700\n");
    EXPECT_EQ(read_text(dir_ / "seen.ls"), "_vantel_repl.kelu\n_vantel_repl.모룬\n_vantel_repl_err.txt\n");
    EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, ReplFolder,
                         ::testing::Values(FolderCase{"Quit", "종료\n"}, FolderCase{"EndOfInput", "도움\n"},
                                           FolderCase{"EndOfInputInRpn", "rpn\n1 2 +\n"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A REPL left open for days may find its folder gone (a cleaner of /tmp), or
// its name taken by a folder that is not private: the next line is written
// into a fresh folder of its own.
struct LostFolder {
    const char* name;
    const char* after_removal;  // shell commands, with the folder in $d
};
void PrintTo(const LostFolder& c, std::ostream* os) { *os << c.name; }

class ReplLostFolder : public Repl, public ::testing::WithParamInterface<LostFolder> {};

TEST_P(ReplLostFolder, NextLineGetsAFreshOne) {
    const std::string paths =
        "old='" + (dir_ / "seen.old") + "' new='" + (dir_ / "seen.new") + "' program='" + assemble("5 .\n") + "'\n";
    write_stub(stubs_, "morunc_high",
               paths + "d=$(dirname \"$1\")\n" + "if grep -q first \"$1\"; then\n  rm -rf \"$d\"\n  " +
                   GetParam().after_removal +
                   "\n  echo \"$d\" > \"$old\"\n  exit 1\nfi\n"
                   "echo \"$d\" > \"$new\"\n"
                   "cat \"$program\"\n");
    ChildRun r = repl("first\n출력값 5\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kPrompt + kPrompt + "5\n" + kPrompt);
    EXPECT_EQ(r.err, "");
    std::string old_dir = read_text(dir_ / "seen.old"), new_dir = read_text(dir_ / "seen.new");
    EXPECT_EQ(new_dir.rfind(tmp_ + "/vantel_repl.", 0), 0u) << new_dir;
    EXPECT_NE(new_dir, old_dir);
    // Nothing of ours went into a folder that took the old name.
    old_dir.pop_back();
    if (path_exists(old_dir)) {
        EXPECT_EQ(entries_of(old_dir), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplLostFolder,
                         ::testing::Values(LostFolder{"Removed", ""},
                                           LostFolder{"NameTakenOpenToAll", "mkdir -m 777 \"$d\""}),
                         [](const ::testing::TestParamInfo<LostFolder>& info) { return std::string(info.param.name); });

TEST_F(Repl, TempFolderFromTmpdirOrTmp) {
    write_stub(stubs_, "morunc_high", "dirname \"$1\" >> '" + (dir_ / "seen.dir") + "'\nexit 1\n");
    // A TMPDIR that names no folder: the line fails, the REPL goes on.
    ChildRun r = repl("출력값 1\n스택\n", {"TMPDIR=" + (dir_ / "none")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\033[31m파일 생성 실패\033[0m\n");
    EXPECT_EQ(r.out, kBanner + kPrompt + kPrompt + "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n" + kPrompt);
    EXPECT_FALSE(path_exists(dir_ / "seen.dir"));
    // Unset, empty or relative (the compiler runs in another folder): /tmp.
    for (std::string env : {"TMPDIR", "TMPDIR=", "TMPDIR=tmp"}) {
        unlink((dir_ / "seen.dir").c_str());
        r = repl("출력값 1\n", {env});
        EXPECT_EQ(r.err, "") << env;
        const std::string dir = read_text(dir_ / "seen.dir");
        EXPECT_EQ(dir.rfind("/tmp/vantel_repl.", 0), 0u) << env << ": " << dir;
        EXPECT_FALSE(path_exists(dir.substr(0, dir.size() - 1))) << env;
    }
    EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

TEST_F(Repl, LongSourceLineHandedOverWhole) {
    compiler_stub(stubs_, assemble("1\n"));
    const std::string longl = "출력값 \"" + std::string(3000, 'a') + "\"";
    ChildRun r = repl(longl + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(dir_ / "seen.src"), longl + "\n");
    EXPECT_EQ(count_of(r.out, kPrompt), 2);
}

// Ctrl+D typed at a terminal ends the REPL (or RPN mode) on a line of its
// own, so the shell's next prompt does not land after "반텔> ".
struct TerminalEnd {
    const char* name;
    const char* typed;   // before Ctrl+D
    const char* prompt;  // the last prompt shown
};
void PrintTo(const TerminalEnd& c, std::ostream* os) { *os << c.name; }

class ReplAtTerminal : public Repl, public ::testing::WithParamInterface<TerminalEnd> {};

TEST_P(ReplAtTerminal, CtrlDEndsTheLine) {
    int tty = -1;
    const pid_t pid = forkpty(&tty, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        setenv("HOME", dir_.path().c_str(), 1);
        execl(kVantelc.c_str(), "vantelc", static_cast<char*>(nullptr));
        _exit(127);
    }
    // What the terminal shows. Reads once; false at the end (EIO once the
    // child has closed the terminal) or after a minute without output.
    std::string screen;
    bool stuck = false;
    const auto read_more = [&] {
        pollfd pfd{tty, POLLIN, 0};
        if (poll(&pfd, 1, 60000) != 1) return !(stuck = true);
        char buf[512];
        const ssize_t n = read(tty, buf, sizeof buf);
        if (n <= 0) return false;
        screen.append(buf, static_cast<size_t>(n));
        return true;
    };
    const auto shows_last = [&](const std::string& text) {
        return screen.size() >= text.size() && screen.compare(screen.size() - text.size(), text.size(), text) == 0;
    };
    const std::string typed = GetParam().typed, prompt = GetParam().prompt;
    bool ok = true;
    while (ok && !shows_last(kPrompt)) ok = read_more();
    if (ok && !typed.empty()) {
        ok = write(tty, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        while (ok && !shows_last(prompt)) ok = read_more();
    }
    const bool sent = ok && write(tty, "\x04", 1) == 1;
    while (read_more()) {}
    close(tty);
    if (stuck) kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(sent) << screen;
    // The terminal may echo the key as "^D"; then the line must end.
    const size_t last = screen.rfind(prompt);
    ASSERT_NE(last, std::string::npos) << screen;
    std::string tail = screen.substr(last + prompt.size());
    if (tail.rfind("^D", 0) == 0) tail.erase(0, 2);
    EXPECT_EQ(tail, "\r\n") << screen;
}

INSTANTIATE_TEST_SUITE_P(Prompts, ReplAtTerminal,
                         ::testing::Values(TerminalEnd{"Main", "", "\033[32m반텔>\033[0m "},
                                           TerminalEnd{"Rpn", "rpn\n", "\033[36m>> \033[0m"}),
                         [](const ::testing::TestParamInfo<TerminalEnd>& info) {
                             return std::string(info.param.name);
                         });

// A REPL on a terminal of its own, as a person meets it: the screen it
// shows, keys typed into it, and how it ended.
class TerminalRepl {
public:
    // Starts vantelc in folder with the environment changes env ("NAME=value").
    TerminalRepl(const std::string& folder, const std::vector<std::string>& env) {
        pid_ = forkpty(&tty_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            unsetenv("VANTEL_TOOL_DIR");
            // As a terminal starts a program: a test run as a background job
            // has SIGINT and SIGQUIT ignored, and the REPL keeps what it was
            // started with.
            signal(SIGINT, SIG_DFL);
            signal(SIGQUIT, SIG_DFL);
            execl(kVantelc.c_str(), "vantelc", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRepl() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (tty_ >= 0) close(tty_);
    }
    TerminalRepl(const TerminalRepl&) = delete;
    TerminalRepl& operator=(const TerminalRepl&) = delete;
    bool started() const { return pid_ > 0; }
    // Reads until the screen ends with text (true), or until the terminal
    // closes or stays silent for a minute (false).
    bool wait_for_last(const std::string& text) {
        while (
            !(screen_.size() >= text.size() && screen_.compare(screen_.size() - text.size(), text.size(), text) == 0))
            if (!read_more()) return false;
        return true;
    }
    bool type(const std::string& keys) {
        return write(tty_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    // Reads to the end of the output and waits for the REPL; its wait status.
    int end_status() {
        while (read_more()) {}
        if (stuck_) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }
    const std::string& screen() const { return screen_; }

private:
    bool read_more() {
        pollfd pfd{tty_, POLLIN, 0};
        if (poll(&pfd, 1, 60000) != 1) return !(stuck_ = true);
        char buf[512];
        const ssize_t n = read(tty_, buf, sizeof buf);
        if (n <= 0) return false;
        screen_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int tty_ = -1;
    pid_t pid_ = -1;
    bool waited_ = false;
    bool stuck_ = false;
    std::string screen_;
};

TEST_F(Repl, CtrlCEndsTheRunningLineNotTheRepl) {
    // A compiler that never ends by itself; it shows on the terminal that it
    // has started.
    const std::string never = dir_ / "never";
    ASSERT_EQ(mkfifo(never.c_str(), 0600), 0);
    write_stub(stubs_, "morunc_high", "echo compiling > /dev/tty\nread x < '" + never + "'\n");
    TerminalRepl t(dir_.path(), {"HOME=" + dir_.path(), "PATH=" + stubs_ + ":/usr/bin:/bin", "TMPDIR=" + tmp_});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_last(kPrompt)) << t.screen();
    ASSERT_TRUE(t.type("출력값 1\n"));
    ASSERT_TRUE(t.wait_for_last("compiling\r\n")) << t.screen();
    ASSERT_TRUE(t.type("\x03"));
    // Back at the prompt, with what was typed still in the history.
    ASSERT_TRUE(t.wait_for_last(kPrompt)) << t.screen();
    ASSERT_TRUE(t.type("히스토리\n"));
    ASSERT_TRUE(t.wait_for_last("  \033[2m  1\033[0m 출력값 1\r\n  \033[2m  2\033[0m 히스토리\r\n" + kPrompt))
        << t.screen();
    EXPECT_EQ(entries_of(tmp_).size(), 1u);
    // At the prompt Ctrl+C ends the REPL, which takes its folder along.
    ASSERT_TRUE(t.type("\x03"));
    const int status = t.end_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

}  // namespace
