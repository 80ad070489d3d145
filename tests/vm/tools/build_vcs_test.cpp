// Build and version-control opcodes driving stub cc, morunc_high, git and
// node programs; every argument reaches them as one quoted word or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/vm/tools/tools_rows.h"

namespace {

// Runs build and git opcodes against stub tools in a temporary folder and checks three things: the
// answer on the stack, the arguments the tools noted, and the files left behind. A typical test
// writes its stubs, puts their folder on PATH through run_with_stubs, runs one program and then
// reads the "<tool>.args" files, where each argument stands in brackets and each start of the tool
// has its own line. Opcodes that depend on the working folder run while an InFolder object is
// alive. Since TempDir is declared before InFolder, the old working folder is restored before the
// temporary one is destroyed.
constexpr int32_t H = HEAP_TOP;

// Runs in another working folder for the lifetime of the object.
class InFolder {
public:
    // The old folder is saved before the change; if it cannot be read, the destructor goes to "/"
    // instead. The working folder belongs to the whole process, so other tests would see the
    // change if it were not undone.
    explicit InFolder(const std::string& path) {
        char buf[4096];
        old_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

// PATH is added here, after the caller's own variables, so callers pass only what else the program
// needs.
ProgramResult run_with_stubs(const TempDir& dir, std::vector<ProgItem> items,
                             std::vector<std::pair<std::string, std::string>> env = {}) {
    ProgramSpec s(std::move(items));
    s.env = std::move(env);
    s.env.emplace_back("PATH", stub_path(dir));
    return run_program(s);
}

TEST(BuildCc, CompilesWithQuotedPaths) {
    TempDir dir;
    write_stub(dir, "cc", "");
    const ProgramResult r = run_with_stubs(dir, {Str("my src.c"), Str("out bin"), "BUILD_CC"});
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1}) << r.err;
    // The operands are pushed as source, then output, but the command names the output first. Each
    // path has a space and must arrive as one bracketed word.
    EXPECT_EQ(read_file(dir / "cc.args"), "[-O2][-o][out bin][my src.c][-lm]\n");
}

// Unlike the mail rows, these carry their own answer, because refusal is not -1 for every opcode.
// The unnamed namespace lets app_test.cpp have a different struct of the same name in the same
// program.
struct RefusedRow {
    std::string name;
    std::vector<ProgItem> items;
    int32_t answer;
};
void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

// Refused text and non-strings run no tool at all.
class BuildRefused : public testing::TestWithParam<RefusedRow> {};
TEST_P(BuildRefused, RunsNothing) {
    TempDir dir;
    // Stubs for rm and ls are included so that cleaning or counting through a shell tool would be
    // noticed too.
    for (const char* tool : {"cc", "git", "node", "rm", "ls"}) write_stub(dir, tool, "");
    // A hub tool is configured, so the GIT_COMMIT2 and GIT_STATUS2 rows are not turned away merely
    // for lack of one.
    const ProgramResult r = run_with_stubs(dir, GetParam().items, {{"VANTEL_HUB_CLI", dir / "cli.js"}});
    EXPECT_EQ(r.ints(), std::vector<int32_t>{GetParam().answer}) << r.err;
    for (const char* tool : {"cc", "git", "node", "rm", "ls"})
        EXPECT_FALSE(exists(dir / (std::string(tool) + ".args"))) << tool;
}
// BUILD_TEST answers a count, so refused input gives 0. BUILD_CLEAN tells two cases apart: a
// non-string gives 1 with nothing done, while a refused string, the empty one included, gives -1.
INSTANTIATE_TEST_SUITE_P(
    Filter, BuildRefused,
    testing::Values(RefusedRow{"cc_dollar", {Str("a$b.c"), Str("out"), "BUILD_CC"}, -1},
                    RefusedRow{"cc_non_string", {Str("a.c"), 5, "BUILD_CC"}, -1},
                    RefusedRow{"cc_option_injection", {Str("a.c"), Str("-fplugin=x"), "BUILD_CC"}, -1},
                    RefusedRow{"cc_too_long", {Str(std::string(1100, 'a')), Str("out"), "BUILD_CC"}, -1},
                    RefusedRow{"morun_quote", {Str("a'b"), "BUILD_MORUN"}, -1},
                    RefusedRow{"test_refused_counts_zero", {Str("x;ls"), "BUILD_TEST"}, 0},
                    RefusedRow{"test_non_string_counts_zero", {4, "BUILD_TEST"}, 0},
                    RefusedRow{"clean_non_string_is_one", {4, "BUILD_CLEAN"}, 1},
                    RefusedRow{"clean_refused", {Str("a|b"), "BUILD_CLEAN"}, -1},
                    RefusedRow{"clean_empty_is_not_root", {Str(""), "BUILD_CLEAN"}, -1},
                    RefusedRow{"git_init_pipe", {Str("a|b"), "GIT_INIT"}, -1},
                    RefusedRow{"git_commit_non_string", {3, "GIT_COMMIT"}, -1},
                    RefusedRow{"git_commit_semicolon", {Str("m; rm x"), "GIT_COMMIT"}, -1},
                    RefusedRow{"git_pull_refused", {Str("$(id)"), "GIT_PULL"}, -1},
                    RefusedRow{"git_commit2_message", {Str("a`b`"), Str("."), "GIT_COMMIT2"}, -1},
                    RefusedRow{"git_commit2_folder", {Str("msg"), Str("a&b"), "GIT_COMMIT2"}, -1},
                    RefusedRow{"git_status2_folder", {Str("a>b"), "GIT_STATUS2"}, -1}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

// A compiler that cannot be found and one that exits with 1 must look the same to the program.
TEST(BuildCc, MissingOrFailingCompilerGivesMinusOne) {
    TempDir empty;
    ProgramSpec s({Str("a.c"), Str("out"), "BUILD_CC"});
    s.env = {{"PATH", empty.path()}};
    EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{-1});
    TempDir dir;
    write_stub(dir, "cc", "exit 1");
    EXPECT_EQ(run_with_stubs(dir, {Str("a.c"), Str("out"), "BUILD_CC"}).ints(), std::vector<int32_t>{-1});
}

// The compiler's output lands in /tmp/_.kelu; a link planted under that name
// is not followed (its target stays as it was) and the build says -1.
// BUILD_DEPS looks into libs/ of the working folder.
TEST(BuildInFolder, MorunOutputDepsAndLinkRefusal) {
    const std::string kelu = "/tmp/_.kelu";
    TempDir dir;
    // This stub is written by hand because its standard output is what matters: it becomes the
    // content of the output file, and $1 shows that the name with a space came through whole.
    write_file(dir / "morunc_high", "#!/bin/sh\nprintf 'KELU for %s\\n' \"$1\"\n");
    chmod((dir / "morunc_high").c_str(), 0755);
    // PATH is not set in this test, so the stub is reached through the working folder, and
    // BUILD_DEPS looks for libs/ there as well.
    InFolder here(dir.path());
    // The output name is fixed and shared by the whole system, so a file left by an earlier run is
    // removed first. The test removes it again at its end.
    unlink(kelu.c_str());
    // The build works and answers 1; BUILD_DEPS answers -1 because libs/ does not exist yet.
    EXPECT_EQ(run_program(ProgramSpec({Str("prog 1.모룬"), "BUILD_MORUN", "BUILD_DEPS"})).ints(),
              (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(read_file(kelu), "KELU for prog 1.모룬\n");
    struct stat st {};
    ASSERT_EQ(stat(kelu.c_str(), &st), 0);
    // Only the owner may read or write the output, which matters in a folder that all users share.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(mkdir((dir / "libs").c_str(), 0700), 0);
    write_file(dir / "libs/m.모룬", "x");
    unlink(kelu.c_str());
    write_file(dir / "target", "keep");
    // The output name now points at a file with known content. Opening it through the link would
    // truncate or replace "keep", so the read below detects that. The answers also swap: the build
    // fails, and BUILD_DEPS finds the new libs/.
    ASSERT_EQ(symlink((dir / "target").c_str(), kelu.c_str()), 0);
    EXPECT_EQ(run_program(ProgramSpec({Str("p.모룬"), "BUILD_MORUN", "BUILD_DEPS"})).ints(),
              (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(read_file(dir / "target"), "keep");
    // Removes the link itself, not the file it points to.
    unlink(kelu.c_str());

    write_file(dir / "morunc_high", "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(run_program(ProgramSpec({Str("p.모룬"), "BUILD_MORUN"})).ints(), std::vector<int32_t>{-1});
    unlink(kelu.c_str());
}

TEST(BuildFiles, TestCountsLintSizesCleanRemovesKelu) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "src dir").c_str(), 0700), 0);
    for (const char* name : {"a.모룬", "b.모룬", "c.txt", "d.kelu", "e.kelu"})
        write_file(dir / ("src dir/" + std::string(name)), "x");
    // The two sizes sit on either side of the lint limit: 10001 bytes are reported with 1, exactly
    // 10000 bytes pass with 0.
    write_file(dir / "big", std::string(10001, 'x'));
    write_file(dir / "edge", std::string(10000, 'x'));
    const std::string folder = dir / "src dir";
    ProgramSpec s({Str(folder), "BUILD_TEST", Str(dir / "none"), "BUILD_TEST", Str(dir / "big"), "BUILD_LINT",
                   Str(dir / "edge"), "BUILD_LINT", Str(dir / "none"), "BUILD_LINT", 6, "BUILD_LINT", Str(folder),
                   "BUILD_CLEAN"});
    const ProgramResult r = run_program(s);
    // In program order: two .모룬 files counted, 0 for a missing folder, 1 and 0 for the two sizes,
    // -1 for a missing file, 0 for a non-string, and 1 for the clean, which may remove only the
    // .kelu files.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{2, 0, 1, 0, -1, 0, 1})) << r.err;
    EXPECT_FALSE(exists(folder + "/d.kelu"));
    EXPECT_FALSE(exists(folder + "/e.kelu"));
    EXPECT_TRUE(exists(folder + "/c.txt"));
    EXPECT_TRUE(exists(folder + "/a.모룬"));
}

// BUILD_START answers 1 rather than an address, so FW_LIST is used to find the record: the heap
// pointer ends at H - 15, and the record's first three cells are H - 14 to H - 12. The second
// BUILD_START has the number 5 as its name and answers -1.
TEST(BuildRecord, StartStoresNameValueAndFlag) {
    ProgramSpec s({Str("job"), 42, "BUILD_START", "FW_LIST", "POP", 5, 1, "BUILD_START", 0, "BUILD_STATUS", 0,
                   "BUILD_ARTIFACT", 0, "GIT_DIFF"});
    s.read_cells = {H - 14, H - 13, H - 12};
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.shown.size(), 6u) << r.err;
    EXPECT_EQ(r.shown,
              (std::vector<std::string>{"1", std::to_string(H - 15), "-1", "1", "'/tmp/vantel_build_output'", "''"}));
    EXPECT_EQ(cell_shown(r), (std::vector<std::string>{"'job'", "42", "1"}));
}

TEST(Git, PushOnlyWarns) {
    const ProgramResult r = run_program(ProgramSpec({0, "GIT_PUSH"}));
    EXPECT_EQ(r.ints(), std::vector<int32_t>{-1});
    // The whole of standard error is compared, so a message from a git process would fail the test
    // as well.
    EXPECT_EQ(r.err, "[경고] GIT_PUSH 호출됨 — vantel-hub 사용 권장\n");
}

TEST(Git, InitCommitPull) {
    TempDir dir;
    write_stub(dir, "git", "");
    const ProgramResult r = run_with_stubs(
        dir, {Str(dir / "repo"), "GIT_INIT", Str("fix: a, b (2)"), "GIT_COMMIT", 7, "GIT_PULL", Str("up"), "GIT_PULL"});
    // Four opcodes lead to five starts of git, because GIT_COMMIT stages everything before it
    // commits. GIT_PULL with a non-string falls back to origin, while a refused string in the rows
    // above gives -1 and no pull.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1, 1, 1})) << r.err;
    EXPECT_EQ(read_file(dir / "git.args"),
              "[init][" + (dir / "repo") + "]\n[add][-A]\n[commit][-m][fix: a, b (2)]\n[pull][origin]\n[pull][up]\n");
}

struct StatusRow {
    std::string name;
    std::string stub;  // git's behaviour; "" = no git at all
    std::string shown;
};
void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }

// "clean" only for a work tree git looked at; a failing or missing git is -1.
class GitStatus : public testing::TestWithParam<StatusRow> {};
TEST_P(GitStatus, Row) {
    TempDir dir;
    if (!GetParam().stub.empty()) write_stub(dir, "git", GetParam().stub);
    ProgramSpec s({"GIT_STATUS"});
    // For the row without git, PATH holds only the empty temporary folder, so a git installed on
    // the machine cannot be found.
    s.env = {{"PATH", GetParam().stub.empty() ? dir.path() : stub_path(dir)}};
    EXPECT_EQ(run_program(s).shown, std::vector<std::string>{GetParam().shown});
}
// The stub "true" prints nothing and succeeds, which is what makes the answer 'clean'. "exit 128"
// prints nothing either, so the exit status has to be checked before the empty output is taken as
// clean.
INSTANTIATE_TEST_SUITE_P(Status, GitStatus,
                         testing::Values(StatusRow{"changes", "printf ' M a.c\\n?? b\\n'", "' M a.c\n?? b\n'"},
                                         StatusRow{"clean_tree", "true", "'clean'"},
                                         StatusRow{"not_a_repository", "exit 128", "-1"}, StatusRow{"no_git", "", "-1"},
                                         // 150 kB of changes: the first 1000 bytes are kept, and git
                                         // ending on the closed pipe is not a failure.
                                         StatusRow{
                                             "long_output_cut",
                                             "i=10; while [ $i -lt 3000 ]; do printf '%049d\\n' $i; i=$((i+1)); done",
                                             [] {
                                                 std::string t;
                                                 // Each line is 49 digits and a newline, 50 bytes, so
                                                 // 1000 bytes hold exactly 20 lines: the numbers 10
                                                 // to 29, each as 47 zeros and two digits.
                                                 for (int i = 10; i < 30; ++i)
                                                     t += std::string(47, '0') + std::to_string(i) + "\n";
                                                 return "'" + t + "'";
                                             }()}),
                         [](const testing::TestParamInfo<StatusRow>& info) { return info.param.name; });

struct LogRow {
    std::string name;
    int32_t n;
    int32_t asked;  // the count git is asked for
};
void PrintTo(const LogRow& row, std::ostream* os) { *os << row.name; }

// Lines go into cells read upward from the address; a line longer than 255
// bytes keeps its first 255 and does not spill into further entries.
class GitLog : public testing::TestWithParam<LogRow> {};
TEST_P(GitLog, Row) {
    const LogRow& row = GetParam();
    TempDir dir;
    // The stub ignores -n and prints four lines, so the VM must apply the limit itself: the row
    // "one" stores a single entry. The third line has 300 characters, 299 zeros and a 7, so its
    // first 255 are all zeros.
    write_stub(dir, "git", "echo 'abc one'; echo 'def two'; printf '%0300d\\n' 7; echo 'ghi four'");
    ProgramSpec s({0, row.n, "GIT_LOG", "FW_LIST", "POP"});
    s.env = {{"PATH", stub_path(dir)}};
    // Space is reserved for the number of lines asked for, not for those received. With n = 100,
    // 20 are asked for: the list starts at H - 20, its count is 4, and the heap pointer ends at H
    // - 21.
    const int32_t a = H - row.asked;
    s.read_cells = {a, a + 1, a + 2};
    const ProgramResult r = run_program(s);
    // If the long line spilled into a second entry, the rows asking for five or more would count 5
    // here instead of 4.
    const int32_t stored = row.asked < 4 ? row.asked : 4;
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{a, stored, a - 1})) << r.err;
    EXPECT_EQ(read_file(dir / "git.args"), "[log][--oneline][-n][" + std::to_string(row.asked) + "]\n");
    const std::vector<std::string> lines = {"'abc one'", "'def two'", "'" + std::string(255, '0') + "'"};
    EXPECT_EQ(cell_shown(r)[0], lines[0]);
    // With one entry asked for, the second and third cells read lie outside the list, so only the
    // first is compared.
    if (stored >= 3) {
        EXPECT_EQ(cell_shown(r), lines);
    }
}
// A count of 0 or less becomes 5, and 100 is cut to 20.
INSTANTIATE_TEST_SUITE_P(Counts, GitLog,
                         testing::Values(LogRow{"zero_asks_five", 0, 5}, LogRow{"negative_asks_five", -3, 5},
                                         LogRow{"hundred_asks_twenty", 100, 20}, LogRow{"one", 1, 1},
                                         LogRow{"three", 3, 3}),
                         [](const testing::TestParamInfo<LogRow>& info) { return info.param.name; });

// The list is still reserved and its address H - 2 returned; the count 0 is the only sign that
// nothing was stored.
TEST(Git, LogWithoutGitStoresNothing) {
    TempDir empty;
    ProgramSpec s({0, 2, "GIT_LOG"});
    s.env = {{"PATH", empty.path()}};
    EXPECT_EQ(run_program(s).ints(), (std::vector<int32_t>{H - 2, 0}));
}

// The hub tool runs with node from its configured place, in the given folder
// or in "." for a non-string.
TEST(GitHub, CommitAllAndContext) {
    TempDir dir;
    // The stub appends its working folder at each start, giving one line per opcode. It prints
    // seven lines so that the cut to five by GIT_STATUS2 can be seen.
    write_stub(dir, "node", "pwd >> \"$D/node.pwd\"; i=1; while [ $i -le 7 ]; do echo \"line $i\"; i=$((i+1)); done");
    ASSERT_EQ(mkdir((dir / "work").c_str(), 0700), 0);
    // This file is never created: the stub takes its path as a plain argument and only records it.
    const std::string hub = dir / "cli.js";
    InFolder here(dir.path());
    const ProgramResult r = run_with_stubs(
        dir, {Str("first commit"), Str(dir / "work"), "GIT_COMMIT2", Str("second"), 0, "GIT_COMMIT2", 0, "GIT_STATUS2"},
        {{"VANTEL_HUB_CLI", hub}});
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1", "1", "'line 1\nline 2\nline 3\nline 4\nline 5\n'"})) << r.err;
    EXPECT_EQ(read_file(dir / "node.args"),
              "[" + hub + "][commit-all][first commit]\n[" + hub + "][commit-all][second]\n[" + hub + "][context]\n");
    // The first commit runs in the folder it was given. The other two calls got a non-string, so
    // they run in ".", which InFolder has made the temporary folder.
    EXPECT_EQ(read_file(dir / "node.pwd"), (dir / "work") + "\n" + dir.path() + "\n" + dir.path() + "\n");
}

// The two opcodes fail differently: GIT_COMMIT2 answers -1, but GIT_STATUS2 answers an empty
// string, where GIT_STATUS would give -1.
TEST(GitHub, MissingNodeGivesFailureAndEmptyText) {
    TempDir empty;
    ProgramSpec s({Str("m"), Str("."), "GIT_COMMIT2", Str("."), "GIT_STATUS2"});
    s.env = {{"PATH", empty.path() + ":/usr/bin:/bin"}, {"VANTEL_HUB_CLI", empty / "cli.js"}};
    // The real node (when installed) fails on the missing script: -1 either way.
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"-1", "''"}));
}

}  // namespace
