// vantelc as users run it: sub-commands, options wherever they stand, usage,
// exit statuses and the messages of bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/param_names.h"
#include "tests/toolchain/support/tool_test_support.h"

namespace {

// Runs the built vantelc binary as a child process in a scratch folder and checks exit status,
// standard output and standard error against exact Korean messages. A test writes source or
// program text into that folder, may turn it into a .kelu with assemble(), then calls vantelc()
// with relative names. Because run needs a program that compile has already written, assemble()
// must come before it. The last test fills in its own child options, since it also sends output to
// a full device or an unread pipe and caps file sizes.
const std::string kVantelc = VANTELC_PATH;

// Compared whole with standard output, so a change to the usage text, down to its spacing, has to
// be made here too.
const std::string kUsage =
    "모룬씨(반텔리어) 1.0 — vantelc 11.0.5\n"
    "  vantelc                           REPL\n"
    "  vantelc run file.kelu             실행\n"
    "  vantelc run --trace file.kelu     트레이스 실행\n"
    "  vantelc compile in.asm out.kelu   컴파일\n"
    "  vantelc exec file.asm             컴파일+실행\n"
    "  vantelc wav2caf in.wav out.caf    WAV→CAF 변환\n"
    "  vantelc caf2wav in.caf out.wav    CAF→WAV 변환\n"
    "  vantelc play file.caf             CAF/WAV 재생\n"
    "  vantelc test                      GUI 헤드리스 테스트\n";

class LauncherCli : public ::testing::Test {
protected:
    // The child starts in the scratch folder, so the relative names in args resolve there and the
    // messages can be compared without a path. With the default input the child finds its standard
    // input empty.
    ChildRun vantelc(const std::vector<std::string>& args, const std::string& input = "") {
        ChildOptions opt;
        opt.cwd = dir_.path();
        opt.input = input;
        opt.env = {"VANTEL_SEED=5"};
        return run_child(kVantelc, args, opt);
    }
    // Assembles source into name.kelu in the scratch folder.
    void assemble(const std::string& source, const std::string& name) {
        // The ASSERT below leaves this helper only, not the calling test: after a failed compile
        // the test goes on without a fresh .kelu and fails again at its own checks.
        write_text(dir_ / (name + ".asm"), source);
        ChildRun r = vantelc({"compile", name + ".asm", name + ".kelu"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ScratchDir dir_;
};

class UsageCases : public LauncherCli, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UsageCases, PrintsTheTenLines) {
    ChildRun r = vantelc(GetParam());
    // A wrong command line is answered with the usage on standard output and status 0, not with an
    // error status.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
}

// The rows lack one or more operands, or hold an unknown option or sub-command. In the last one
// --trace stands before the sub-command, so frobnicate is still the word that decides.
INSTANTIATE_TEST_SUITE_P(WrongCommandLines, UsageCases,
                         ::testing::Values(std::vector<std::string>{"run"}, std::vector<std::string>{"compile", "a"},
                                           std::vector<std::string>{"--foo"}, std::vector<std::string>{"exec"},
                                           std::vector<std::string>{"wav2caf", "a.wav"},
                                           std::vector<std::string>{"caf2wav", "a.caf"},
                                           std::vector<std::string>{"play"},
                                           std::vector<std::string>{"--trace", "frobnicate", "x"}),
                         param_names::RowName());

TEST_F(LauncherCli, CompileWritesProgramAndSummary) {
    write_text(dir_ / "in.asm", "5 7 + . ; c\n");
    ChildRun r = vantelc({"compile", "in.asm", "out.kelu"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "어셈블 완료: in.asm → out.kelu (4 cubes, 0 레이블)\n");
    // Four words stand before the semicolon, so four cubes of 28 letters are written: 112 bytes,
    // with no line ends between them.
    EXPECT_EQ(read_text(dir_ / "out.kelu").size(), 4u * 28u);
}

TEST_F(LauncherCli, RunPrintsLoadLineAndFinalStack) {
    assemble("5 INC 9\n", "p");
    ChildRun r = vantelc({"run", "p.kelu"});
    EXPECT_EQ(r.status, 0);
    // 5 INC leaves 6 and 9 goes on top, so the stack is listed from the bottom up. Both lines
    // belong on standard error, which leaves standard output to the program.
    EXPECT_EQ(r.err, "로드: 3 cubes\n스택: [6, 9]\n");
}

TEST_F(LauncherCli, TraceOptionWhereverItStands) {
    assemble("5 INC\n", "p");
    // The last form adds --opt and gives --trace twice, and neither may change what is printed.
    // Each form has at least three words, which the f[2] in the failure message relies on.
    std::vector<std::vector<std::string>> forms = {{"--trace", "run", "p.kelu"},
                                                   {"run", "--trace", "p.kelu"},
                                                   {"run", "p.kelu", "--trace"},
                                                   {"--opt", "run", "--trace", "p.kelu", "--trace"}};
    ChildRun first = vantelc(forms[0]);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.err.find("── 트레이스 시작 ──\n[000] DATA  5\n"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("── 트레이스 끝 ──\n스택: [6]\n"), std::string::npos) << first.err;
    // The loop runs forms[0] a second time as well, so it also shows that the same command line
    // gives the same trace twice.
    for (const auto& f : forms) {
        ChildRun r = vantelc(f);
        EXPECT_EQ(r.status, first.status);
        EXPECT_EQ(r.err, first.err) << f[0] << ' ' << f[1] << ' ' << f[2];
        EXPECT_EQ(r.out, first.out);
    }
}

// run given a source: the same run as of the same bytes under a program's
// name, with a line after it naming the commands that were meant.
TEST_F(LauncherCli, RunOfAssemblySourceSaysWhatWasMeant) {
    struct Row {
        std::string name;
        bool hinted;
    };
    // The same bytes go under each name, so a difference from the plain run can come from the name
    // alone.
    const std::string source = "5 7 + . ; c\n";
    write_text(dir_ / "same.kelu", source);
    ChildRun plain = vantelc({"run", "same.kelu"});
    // The hint depends on the last extension, in either letter case: x.asm.kelu ends in .kelu, and
    // the bare name asm has no extension at all.
    const std::vector<Row> rows = {
        {"x.asm", true}, {"UP.ASM", true}, {"x.asm.kelu", false}, {"asm", false}, {"x.kelu", false}};
    for (const Row& row : rows) {
        write_text(dir_ / row.name, source);
        ChildRun r = vantelc({"run", row.name});
        EXPECT_EQ(r.status, plain.status) << row.name;
        EXPECT_EQ(r.out, plain.out) << row.name;
        if (!row.hinted) {
            EXPECT_EQ(r.err, plain.err) << row.name;
            continue;
        }
        // rfind with position 0 matches at the start only, so this asks whether r.err begins with
        // plain.err. It has to be an ASSERT, because the substr below throws when r.err is the
        // shorter of the two.
        ASSERT_EQ(r.err.rfind(plain.err, 0), 0u) << row.name << ": " << r.err;
        const std::string hint = r.err.substr(plain.err.size());
        // Cuts the four characters of the extension: UP.ASM gives UP, so the hint must suggest
        // "vantelc compile UP.ASM UP.kelu".
        const std::string stem = row.name.substr(0, row.name.size() - 4);
        EXPECT_NE(hint.find("vantelc exec " + row.name), std::string::npos) << hint;
        EXPECT_NE(hint.find("vantelc compile " + row.name + " " + stem + ".kelu"), std::string::npos) << hint;
        EXPECT_EQ(hint.find('\n'), hint.size() - 1) << "one line: " << hint;
    }
}

TEST_F(LauncherCli, MissingProgramFailsWithEmptyStack) {
    ChildRun r = vantelc({"run", "missing.kelu"});
    EXPECT_EQ(r.status, 1);
    // The load line and the empty stack are still printed after the open error. What tells this
    // from an empty program is the first line and the status of 1.
    EXPECT_EQ(r.err, "파일 열기 실패 (cannot open file): missing.kelu\n로드: 0 cubes\n스택: []\n");
}

TEST_F(LauncherCli, DamagedProgramFails) {
    // The literal is split after \x1b because the C and B that follow are hex digits and would be
    // read as part of the escape. The length of 12 is given because the bytes contain zeros, at
    // the first of which the string would otherwise end.
    write_text(dir_ / "bad.kelub", std::string("\x1b"
                                               "CB1\0\0\0\0\x03\0\0\0",
                                               12) +
                                       std::string(7, '\0'));
    ChildRun r = vantelc({"run", "bad.kelub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, ".kelub 본문 손상 (cube 1/3)\n로드: 0 cubes\n스택: []\n");
}

TEST_F(LauncherCli, EmptyProgramIsNoError) {
    // A file of zero bytes is a valid program of 0 cubes. It ends with the same two lines as a
    // missing file, but with status 0.
    write_text(dir_ / "empty.kelu", "");
    ChildRun r = vantelc({"run", "empty.kelu"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "로드: 0 cubes\n스택: []\n");
}

TEST_F(LauncherCli, CompileErrors) {
    write_text(dir_ / "in.asm", "1\n");
    ChildRun r = vantelc({"compile", "in.asm", "no/such/dir/out.kelu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "출력 오류: no/such/dir/out.kelu\n");

    r = vantelc({"compile", "nothing.asm", "out.kelu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "파일 오류: nothing.asm\n");
    // An unreadable source must not leave an empty output file behind.
    EXPECT_FALSE(path_exists(dir_ / "out.kelu"));
}

TEST_F(LauncherCli, SoftDiagnosticsKeepExitZero) {
    // The unknown word gives no cube, while the undefined label keeps its place as a cube of value
    // 0, so one cube of 28 letters is written. The label stands first in the source but is
    // reported second.
    write_text(dir_ / "in.asm", "@nowhere bogus\n");
    ChildRun r = vantelc({"compile", "in.asm", "out.kelu"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "어셈블러: 미인식 'bogus'\n미정의 레이블: @nowhere\n");
    EXPECT_EQ(read_text(dir_ / "out.kelu"), "OOOOOOOOOOOOOOOOOOOOOOOOOTTU");
}

TEST_F(LauncherCli, TooManyItemsWritesNothing) {
    std::string src;
    // One number more than the 16384 items the assembler takes; the message has to name that
    // limit.
    for (int i = 0; i < 16385; ++i) src += "7\n";
    write_text(dir_ / "big.asm", src);
    ChildRun r = vantelc({"compile", "big.asm", "big.kelu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(path_exists(dir_ / "big.kelu"));
    EXPECT_NE(r.err.find("16384"), std::string::npos) << r.err;
}

TEST_F(LauncherCli, ThreeLayerOption) {
    // A text-layer 5 and an ordinary 7: the filter drops the first.
    std::string text_five = "AAT" + std::string(21, 'O') + "TTTU";
    // Digits run from the least significant, so TAT is 1 - 3 + 9 = 7, as AAT is -1 - 3 + 9 = 5.
    // Apart from the value, the cubes differ in the 25th letter, T in the text-layer one and O
    // here.
    std::string seven = "TAT" + std::string(21, 'O') + "OTTU";
    write_text(dir_ / "p.kelu", text_five + seven);
    ChildRun r = vantelc({"run", "--3layer", "p.kelu"});
    EXPECT_EQ(r.status, 0);
    // The filter's note ends without a line break, so the load line follows it directly.
    EXPECT_EQ(r.err, " (3레이어: 1 T/O큐브 제거, 1 A큐브만 로드)로드: 1 cubes\n스택: [7]\n");
    // Without the option both cubes are loaded, yet the text-layer 5 still does not show on the
    // stack.
    r = vantelc({"run", "p.kelu"});
    EXPECT_EQ(r.err, "로드: 2 cubes\n스택: [7]\n");
}

TEST_F(LauncherCli, DebugPromptCollectsBreakpoints) {
    assemble("1 2 3 4 5\n", "p");
    // b3 sets a breakpoint and the empty line starts the run. After that the input is used up, so
    // the debugger meets end of input when it stops at PC 3.
    ChildRun r = vantelc({"--debug", "run", "p.kelu"}, "b3\n\n");
    EXPECT_EQ(r.status, 0);
    // The child's input is not echoed, so the breakpoint's line follows the prompt with no line
    // break between them.
    EXPECT_NE(r.err.find("[디버거] 활성화. 브레이크포인트: b<PC> 입력\n"
                         "  중단점의 디버그> 에서: c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n"
                         "디버그 설정> (b<PC> 추가, 엔터=시작): "
                         "  BP#1 @ PC=3\n디버그 설정> "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("BREAKPOINT"), std::string::npos);
    // All five numbers are there, so end of input at the breakpoint lets the program go on instead
    // of quitting it.
    EXPECT_NE(r.err.find("스택: [1, 2, 3, 4, 5]\n"), std::string::npos) << r.err;
}

TEST_F(LauncherCli, DebugPromptIgnoresThe28thBreakpoint) {
    assemble("1\n", "p");
    std::string lines;
    // Asks for b100 to b127. The 27th is PC 100 + 26 = 126, and b127 is the one too many, which
    // must leave no line with its number or its PC. The last empty line starts the run.
    for (int i = 0; i < 28; ++i) lines += "b" + std::to_string(100 + i) + "\n";
    ChildRun r = vantelc({"run", "p.kelu", "--debug"}, lines + "\n");
    EXPECT_NE(r.err.find("  BP#27 @ PC=126\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("BP#28"), std::string::npos);
    EXPECT_EQ(r.err.find("PC=127"), std::string::npos);
}

TEST_F(LauncherCli, ExamplesAssembleWithoutDiagnostics) {
    // Counts the sources found, since a folder without any would otherwise pass with nothing
    // checked.
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        if (e.path().extension() != ".asm") continue;
        ++seen;
        ChildRun r = vantelc({"compile", e.path().string(), "ex.kelu"});
        EXPECT_EQ(r.status, 0) << e.path();
        EXPECT_EQ(r.err, "") << e.path();
    }
    EXPECT_GT(seen, 0);
    // Compiled again under a name of its own: ex.kelu holds whichever example came last, and the
    // order of a directory listing is not fixed.
    vantelc({"compile", std::string(EXAMPLES_DIR) + "/stack_tour.asm", "tour.kelu"});
    ChildRun r = vantelc({"run", "tour.kelu"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "로드: 31 cubes\n스택: [8, 7, 9, 8, 31]\n");
}

}  // namespace

// Output the program wrote that never reached standard output or a file it
// opened is told on standard error and in the exit status of run and exec; a
// reader of standard output that went away (`| head`) is no failure.
TEST_F(LauncherCli, LostOutputIsReported) {
    const std::string print42 = "42 PRINT\nHALT\n";
    // 5000 bytes by PUTC: more than the stream holds, so a write fails while
    // the program runs and again at the end.
    const std::string putc_many = "5000\n.loop\n97 PUTC DEC DUP @loop JMPIF\nPOP HALT\n";
    // Writes `n` bytes into the file "o" (cell 20000 holds its name) and,
    // with close, closes it; else leaves it open for the end of the run.
    const auto to_file = [](int n, bool close) {
        // 111 is the character code of "o". OVER copies the file number from under the counter for
        // each PUTC_F; after the loop the first POP drops the counter, and FCLOSE or the second
        // POP takes the file number.
        return "111 20000 STORE\n20000 1 FOPEN\n" + std::to_string(n) +
               "\n.loop\nOVER 97 PUTC_F DEC DUP @loop JMPIF\nPOP " + (close ? "FCLOSE" : "POP") + "\nHALT\n";
    };
    // The program without its HALT, then strings made and kept until the pool
    // ends the process with its fixed code 43.
    const auto then_pool_exit = [](std::string src) {
        // Cuts exactly the last five characters, so src has to end in "HALT\n", as print42 and the
        // text from to_file do. The added loop then starts once the program's own output is done.
        src.resize(src.size() - std::string("HALT\n").size());
        return src + "480001\n.more\nDUP TOSTR POP STR_PROTECT DEC DUP @more JMPIF\nHALT\n";
    };
    // Collected output lands in r.out, Full goes to /dev/full, where writes fail for lack of
    // space, and Unread is a pipe without a reader, which must not count as lost output.
    enum class Out { Collected, Full, Unread };
    struct Row {
        const char* name;
        std::string sub;  // run or exec
        std::string source;
        Out out;
        rlim_t limit;  // file-size limit of the child (a disk that fills), 0: none
        int status;
        bool output_lost;  // the line on standard error
        bool file_lost;    // the machine's report for file 2
        // Expected size of "o"; 0 means the size is not checked, not that the file must be empty.
        size_t file_bytes;
    };
    const std::string kLostLine = "출력 쓰기 실패 (output could not be written): ";
    const std::string kFileReport = "원인: 파일 2 쓰기 실패 (file 2: written data lost)\n";
    // The limited rows allow 2000 bytes for a file of 3000, so its end cannot be stored, whether
    // the program closes the file or leaves it open.
    const std::vector<Row> rows = {
        {"RunPrintKept", "run", print42, Out::Collected, 0, 0, false, false, 0},
        {"RunPrintIntoFullDevice", "run", print42, Out::Full, 0, 1, true, false, 0},
        {"ExecPrintIntoFullDevice", "exec", print42, Out::Full, 0, 1, true, false, 0},
        {"RunPutcIntoFullDevice", "run", putc_many, Out::Full, 0, 1, true, false, 0},
        {"RunIntoPipeNobodyReads", "run", putc_many, Out::Unread, 0, 0, false, false, 0},
        {"ExecIntoPipeNobodyReads", "exec", print42, Out::Unread, 0, 0, false, false, 0},
        {"RunFileLeftOpenKept", "run", to_file(3000, false), Out::Collected, 0, 0, false, false, 3000},
        {"RunFileLeftOpenLosesData", "run", to_file(3000, false), Out::Collected, 2000, 1, false, true, 0},
        {"ExecFileLeftOpenLosesData", "exec", to_file(3000, false), Out::Collected, 2000, 1, false, true, 0},
        {"RunFileClosedLosesData", "run", to_file(3000, true), Out::Collected, 2000, 1, false, true, 0},
        {"RunFileClosedKept", "run", to_file(3000, true), Out::Collected, 0, 0, false, false, 3000},
        // A run the string pool ends keeps the pool's exit code, which says
        // it failed, and still tells what was lost.
        {"RunPrintIntoFullDeviceThenPoolExit", "run", then_pool_exit(print42), Out::Full, 0, 43, true, false, 0},
        {"ExecPrintIntoFullDeviceThenPoolExit", "exec", then_pool_exit(print42), Out::Full, 0, 43, true, false, 0},
        {"RunFileLeftOpenLosesDataThenPoolExit", "run", then_pool_exit(to_file(3000, false)), Out::Collected, 2000, 43,
         false, true, 0},
        {"RunFileLeftOpenKeptThenPoolExit", "run", then_pool_exit(to_file(3000, false)), Out::Collected, 0, 43, false,
         false, 3000},
    };
    for (const Row& row : rows) {
        // Takes away the file of the row before, whose 3000 bytes could pass for this row's. A
        // missing file is no error here.
        std::filesystem::remove(dir_ / "o");
        std::string prog = "p.asm";
        if (row.sub == "run") {
            // Done before the limit is set, so the limit bears on the run and not on this compile.
            assemble(row.source, "p");
            prog = "p.kelu";
        } else {
            // Here the child assembles the source itself, under the row's file-size limit, so the
            // assembled program must stay below 2000 bytes or exec would fail before running it.
            write_text(dir_ / prog, row.source);
        }
        ChildOptions opt;
        opt.cwd = dir_.path();
        // exec makes its private folder under TMPDIR, which keeps it inside the scratch folder.
        opt.env = {"VANTEL_SEED=5", "TMPDIR=" + dir_.path()};
        if (row.out == Out::Full) opt.out_file = "/dev/full";
        opt.out_unread = row.out == Out::Unread;
        ChildRun r;
        {
            // The inner block ends the limit's life right after the child's run, before the checks
            // and the next row's files. The pointer stays null in rows without a limit.
            std::unique_ptr<FileSizeLimit> limit;
            if (row.limit > 0) {
                limit = std::make_unique<FileSizeLimit>(row.limit);
                ASSERT_TRUE(limit->ok()) << row.name;
            }
            r = run_child(kVantelc, {row.sub, prog}, opt);
        }
        EXPECT_EQ(r.status, row.status) << row.name << ": " << r.err;
        const size_t at = r.err.find(kLostLine);
        EXPECT_EQ(at != std::string::npos, row.output_lost) << row.name << ": " << r.err;
        if (at != std::string::npos) {
            // The first line end after the message is the last character of standard error, so
            // nothing may follow the report.
            EXPECT_EQ(r.err.find('\n', at), r.err.size() - 1) << row.name << ": one line, the last: " << r.err;
        }
        // Exactly one report is wanted: a loss noticed during the run must not be told again at
        // its end.
        EXPECT_EQ(count_of(r.err, kFileReport), row.file_lost ? 1 : 0) << row.name << ": " << r.err;
        // The pool rows carry a longer source and so fail this comparison, which leaves the row
        // that collects a plain 42.
        if (row.out == Out::Collected && row.source == print42) {
            EXPECT_EQ(r.out, "42\n") << row.name;
        }
        if (row.file_bytes > 0) {
            EXPECT_EQ(read_text(dir_ / "o").size(), row.file_bytes) << row.name;
        }
    }
}
