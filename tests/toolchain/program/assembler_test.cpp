// The assembler: tokens, numbers, mnemonics, labels, limits, and the KELU text
// it writes, read back through the loader.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/toolchain/program/program_fixture.h"

namespace {

// Calls the assembler inside the test process and checks its status, its messages and the file it
// writes. assemble() puts a source into the scratch folder, runs compile_file with both output
// streams captured, then loads the written file again and turns the cubes into short text. Tests
// about sources and limits compare that Result; those about output files call compile_file
// directly, because they need an earlier file, a link, a device or a size limit in place first.
// Captures have to be closed before new ones begin, as gtest allows one per stream.
class AssemblerTest : public ProgramFixture {
protected:
    struct Result {
        int status;
        std::string kelu;  // the written file ("" when none)
        // Tells an empty program from a refused one, since kelu is "" in both cases.
        bool written;
        std::string program;  // the loaded cubes in the test notation
        std::string err;
        std::string out;
    };

    Result assemble(const std::string& source) {
        std::string in = dir_ / "in.asm", out = dir_ / "out.kelu";
        write_text(in, source);
        Result r;
        // Both captures end before the loader runs, so err and out hold the assembler's messages
        // alone.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.status = compile_file(in.c_str(), out.c_str());
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        r.written = path_exists(out);
        if (r.written) {
            r.kelu = read_text(out);
            int n = load_kelu(out.c_str());
            // The first argument is the array of loaded cubes, not the Result member of the same
            // name; n is the number of cubes load_kelu returned.
            r.program = describe(program, n);
        }
        return r;
    }
};

// Holds bare pointers and owns nothing, so a text built at run time, such as kCommentTail, has to
// outlive the tests.
struct AsmCase {
    const char* name;
    const char* source;
    const char* program;     // expected cubes in the test notation
    const char* stderr_has;  // "" when nothing must be printed
};

class AssemblerCases : public AssemblerTest, public ::testing::WithParamInterface<AsmCase> {};

TEST_P(AssemblerCases, AssemblesTo) {
    const AsmCase& c = GetParam();
    Result r = assemble(c.source);
    // Unknown words and undefined labels are diagnostics only: these cases also end in ASM_OK with
    // a file written.
    EXPECT_EQ(r.status, ASM_OK);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.program, c.program);
    if (c.stderr_has[0] == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    }
}

const std::string kLong70(70, 'Q');
// The 5 stands more than 1100 characters into the line, still within the comment. A reader that
// took long lines in pieces and forgot the comment between them would assemble it as a number.
const std::string kCommentTail = "1 ; " + std::string(1100, 'x') + " 5\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, AssemblerCases,
    ::testing::Values(AsmCase{"SymbolsAndComment", "5 7 + . ; c\n", "5 7 ADD PRINT", ""},
                      AsmCase{"LabelAfterTwoCubeOpcode", "STR_MARK .after @after\n", "736 MACRO 2", ""},
                      AsmCase{"LabelUsedBeforeDefinition", "@end 1 .end HALT\n", "2 1 HALT", ""},
                      AsmCase{"FirstOfTwoLabelsWins", ".a 1 .a 2 @a\n", "1 2 0", ""},
                      AsmCase{"SignedNumbers", "-5 +5 0\n", "-5 5 0", ""},
                      AsmCase{"NumbersClampToInt32", "99999999999 -99999999999\n", "2147483647 -2147483648", ""},
                      AsmCase{"LoneMinusIsUnknown", "1 - 2\n", "1 2", "어셈블러: 미인식 '-'\n"},
                      AsmCase{"HexIsUnknown", "0x10\n", "", "어셈블러: 미인식 '0x10'\n"},
                      AsmCase{"CarriageReturnStaysInToken", "1 HALT\r\n", "1", "어셈블러: 미인식 'HALT\r'\n"},
                      AsmCase{"NamesAreCaseSensitive", "halt\n", "", "어셈블러: 미인식 'halt'\n"},
                      AsmCase{"UndefinedLabelEmitsZero", "7 @nowhere\n", "7 0", "미정의 레이블: @nowhere\n"},
                      AsmCase{"NumberInCommentTailOfLongLine", kCommentTail.c_str(), "1", ""},
                      AsmCase{"SemicolonInsideWordEndsLine", "3;4\n4\n", "3 4", ""},
                      AsmCase{"TabsAndBlankLines", "\n\t \n\t1\t2 ;x\n;only comment\n", "1 2", ""},
                      AsmCase{"FurtherNames", "DROP FILE_WRITE NUM_TOSTR CELL\n", "POP FILE_WRITE TOSTR CELL_NEW", ""}),
    [](const ::testing::TestParamInfo<AsmCase>& i) { return std::string(i.param.name); });

TEST_F(AssemblerTest, WritesOneLineOf28LettersPerCube) {
    Result r = assemble("5 7 + . ; c\n");
    EXPECT_EQ(r.kelu.size(), 4u * 28u);
    // Finding no other character also rules out line breaks between the cubes.
    EXPECT_EQ(r.kelu.find_first_not_of("TOAU"), std::string::npos);
    // 5 = -1 -1 +1 (9 - 3 - 1) in balanced ternary; integer tags T T; end mark.
    EXPECT_EQ(r.kelu.substr(0, 28), "AATOOOOOOOOOOOOOOOOOOOOOOTTU");
    EXPECT_NE(r.out.find(" (4 cubes, 0 레이블)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("어셈블 완료: ", 0), 0u) << r.out;
}

TEST_F(AssemblerTest, LongWordIsCutIntoTokensOf63) {
    // 70 letters give one token of 63 and one of 7. Each is reported as unknown by itself, and
    // neither yields a cube.
    Result r = assemble(kLong70 + "\n");
    EXPECT_EQ(r.err,
              "어셈블러: 미인식 '" + std::string(63, 'Q') + "'\n어셈블러: 미인식 '" + std::string(7, 'Q') + "'\n");
    EXPECT_EQ(r.program, "");
}

TEST_F(AssemblerTest, TooManyItemsWritesNothing) {
    std::string src;
    // One item past the table. The whole source is refused, not cut to the part that fits.
    for (int i = 0; i < ASM_MAX_ITEMS + 1; ++i) src += "1\n";
    Result r = assemble(src);
    EXPECT_EQ(r.status, ASM_TOO_MANY_ITEMS);
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.err.find("16384"), std::string::npos) << r.err;
}

TEST_F(AssemblerTest, ExactlyFullItemTableAssembles) {
    std::string src;
    // Separated by spaces, the numbers also form a single line of 32768 characters, which must be
    // read without losing or splitting one.
    for (int i = 0; i < ASM_MAX_ITEMS; ++i) src += "1 ";
    Result r = assemble(src + "\n");
    EXPECT_EQ(r.status, ASM_OK);
    EXPECT_EQ(r.kelu.size(), static_cast<size_t>(ASM_MAX_ITEMS) * 28u);
}

TEST_F(AssemblerTest, LabelsPast512AreIgnored) {
    std::string src;
    // Defines l0 to l512, which is 513 labels, each before a 9, so label li stands at cube i. With
    // the two references that makes 515 cubes. l511 is the last to fit and gives 511; l512 is
    // dropped, so its reference is reported and becomes 0.
    for (int i = 0; i < ASM_MAX_LABELS + 1; ++i) src += ".l" + std::to_string(i) + " 9\n";
    src += "@l511 @l512\n";
    Result r = assemble(src);
    EXPECT_NE(r.out.find("(515 cubes, 512 레이블)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("미정의 레이블: @l512"), std::string::npos);
    EXPECT_EQ(r.program.substr(r.program.size() - 5), "511 0");
}

TEST_F(AssemblerTest, MissingInputAndUnwritableOutput) {
    testing::internal::CaptureStderr();
    std::string missing = dir_ / "missing.asm";
    EXPECT_EQ(compile_file(missing.c_str(), (dir_ / "o.kelu").c_str()), ASM_INPUT_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "파일 오류: " + missing + "\n");

    write_text(dir_ / "in.asm", "1\n");
    std::string bad_out = dir_ / "no/such/dir/o.kelu";
    testing::internal::CaptureStderr();
    EXPECT_EQ(compile_file((dir_ / "in.asm").c_str(), bad_out.c_str()), ASM_OUTPUT_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "출력 오류: " + bad_out + "\n");

    testing::internal::CaptureStderr();
    // /dev/full opens without trouble and fails on writing, so the error must be noticed as late
    // as the flush and told in the same words as a failed open.
    EXPECT_EQ(compile_file((dir_ / "in.asm").c_str(), "/dev/full"), ASM_OUTPUT_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "출력 오류: /dev/full\n");
}

TEST_F(AssemblerTest, EmptySourceWritesEmptyFile) {
    Result r = assemble("; nothing\n");
    EXPECT_EQ(r.status, ASM_OK);
    // A source without items still yields a file, of zero bytes, which the loader takes as a
    // program of 0 cubes.
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.kelu, "");
    EXPECT_NE(r.out.find("(0 cubes, 0 레이블)"), std::string::npos);
}

// The output is rewritten in place and cut at its new end: nothing of an
// earlier, longer file survives, in either mode; a device is written as is.
TEST_F(AssemblerTest, RewritesAnEarlierLongerOutputCompletely) {
    const std::string in = dir_ / "in.asm";
    write_text(in, "1 2 ADD\n");
    std::vector<std::string> outs;
    testing::internal::CaptureStdout();
    for (int mode : {ASM_OUT_PLAIN, ASM_OUT_PRIVATE}) {
        const std::string out = dir_ / ("old" + std::to_string(mode) + ".kelu");
        // X is not one of the letters T, O, A and U, so a single one left in the output gives away
        // the old content. The old 4000 bytes far exceed the 84 of the new program.
        write_text(out, std::string(4000, 'X'));
        EXPECT_EQ(compile_file(in.c_str(), out.c_str(), mode), ASM_OK) << mode;
        outs.push_back(read_text(out));
    }
    EXPECT_EQ(compile_file(in.c_str(), "/dev/null"), ASM_OK);
    // Drops the success lines of the three compiles, which are not checked here.
    testing::internal::GetCapturedStdout();
    for (const std::string& kelu : outs) {
        EXPECT_EQ(kelu.size(), 3u * 28);  // three cubes of 28 letters
        EXPECT_EQ(kelu.find('X'), std::string::npos);
    }
}

// Returns a set, so the comparison does not depend on the order in which the directory is listed.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A compile that cannot write its whole program leaves an earlier program
// under that name as it was (shorter or longer than the new one), and no
// temporary file beside it.
TEST_F(AssemblerTest, FailedWriteKeepsTheEarlierOutput) {
    const std::string in = dir_ / "in.asm", out = dir_ / "out.kelu";
    std::string src;
    for (int i = 0; i < 200; ++i) src += "7\n";  // 200 cubes: 5600 bytes
    write_text(in, src);
    for (const size_t old_size : {size_t{28}, size_t{1500}}) {
        SCOPED_TRACE(old_size);
        const std::string old(old_size, 'K');
        // Written before the limit is set, so the earlier output is complete when the compile
        // starts.
        write_text(out, old);
        int status;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            // 2048 bytes hold only part of the 5600, so writing starts and then fails. The limit
            // applies to the test process itself, hence the block that ends it before the checks.
            FileSizeLimit limit(2048);
            ASSERT_TRUE(limit.ok());
            status = compile_file(in.c_str(), out.c_str());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, ASM_OUTPUT_ERROR);
        EXPECT_EQ(err, "출력 오류: " + out + "\n");
        // The success line may not be printed ahead of the write that fails.
        EXPECT_EQ(said.find("어셈블 완료"), std::string::npos) << said;
        EXPECT_EQ(read_text(out), old);
        // A temporary file left beside the output would show up here as a third name.
        EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"in.asm", "out.kelu"}));
    }
}

// An output that names the source itself (also through another name) is
// refused before anything is written: the source stays.
TEST_F(AssemblerTest, OutputOverItsOwnSourceIsRefused) {
    const std::string in = dir_ / "in.asm", alias = dir_ / "alias.asm";
    const std::string source = "1 2 ADD ; the only copy\n";
    write_text(in, source);
    // A hard link gives the same file a second name with no link to follow, so comparing path
    // texts would miss it, as it would the "./in.asm" spelling below.
    ASSERT_EQ(link(in.c_str(), alias.c_str()), 0);
    for (const std::string& out : {in, alias, dir_ / "./in.asm"}) {
        SCOPED_TRACE(out);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = compile_file(in.c_str(), out.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        // The text is not needed, but the capture must be closed before the next round opens
        // another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, ASM_OUTPUT_ERROR);
        EXPECT_NE(err.find(out), std::string::npos) << err;
        EXPECT_EQ(read_text(in), source);
    }
}

TEST_F(AssemblerTest, PrivateOutputRefusesSymlink) {
    std::string target = dir_ / "victim", link = dir_ / "link.kelu";
    write_text(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    write_text(dir_ / "in.asm", "1\n");
    testing::internal::CaptureStderr();
    // In private mode a symbolic link at the output name is an output error, and the file it
    // points to keeps its content.
    EXPECT_EQ(compile_file((dir_ / "in.asm").c_str(), link.c_str(), ASM_OUT_PRIVATE), ASM_OUTPUT_ERROR);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(target), "keep");
}

}  // namespace
