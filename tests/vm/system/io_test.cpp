// Console and file character I/O and the EMIT letters, run as programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/cube.h"
#include "tests/support/file_size_limit.h"
#include "tests/vm/machine_reset.h"
#include "tests/vm/system/system_rows.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

constexpr int32_t NAME_CELL = 20000;

// ---- console ----------------------------------------------------------------

class SystemConsole : public testing::TestWithParam<SysRow> {};
TEST_P(SystemConsole, PrintsAndReads) { expect_row(GetParam()); }

// A TFloat-typed cube prints the integer reading of its trits.
Cube with_type(Cube c, int8_t type) {
    c.type = type;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    System, SystemConsole,
    testing::Values(
        SysRow{"PrintInteger", {42, "PRINT"}, {}, "42\n"}, SysRow{"PrintNegative", {-7, "PRINT"}, {}, "-7\n"},
        SysRow{"PrintCellTyped", {Raw(cell_cube(7)), "PRINT"}, {}, "셀[7]\n"},
        SysRow{"PrintLiveString", {Str("안녕 hi"), "PRINT"}, {}, "안녕 hi\n"},
        // A handle past the pool's strings is only a number.
        SysRow{"PrintStaleHandle", {2147005000, "PRINT"}, {}, "2147005000\n"},
        SysRow{"PrintTFloatAsItsTrits", {Raw(with_type(int_cube(5), 2)), "PRINT"}, {}, "5\n"},
        SysRow{"InputStripsCrLf",
               {"INPUT", "INPUT"},
               {"'hello'", "'world'"},
               std::nullopt,
               "",
               "",
               {},
               {},
               "hello\r\nworld\n"},
        SysRow{"InputAtEndIsEmpty", {"INPUT", "INPUT"}, {"'last'", "''"}, std::nullopt, "", "", {}, {}, "last"},
        SysRow{"InputOnlyTrailingBreaks", {"INPUT"}, {"'a\rb'"}, std::nullopt, "", "", {}, {}, "a\rb\r\r\n\n"},
        SysRow{
            "GetcBytesThenMinusOne", {"GETC", "GETC", "GETC"}, {"65", "-1", "-1"}, std::nullopt, "", "", {}, {}, "A"},
        SysRow{"GetcHighByte", {"GETC"}, {"200"}, std::nullopt, "", "", {}, {}, "\xC8"},
        SysRow{"PutcLowByteSkipsNegative", {72, "PUTC", -1, "PUTC", 361, "PUTC"}, {}, "Hi"},
        SysRow{"PutsUntilZero", {NAME_CELL, "PUTS"}, {}, "hi", "", "", text_cells(NAME_CELL, "hi")},
        SysRow{"PutsNegativeAddress", {-5, "PUTS", 7}, {"7"}, "", "", "", {}},
        SysRow{"PutsAtTheLastCell", {143999999, "PUTS"}, {}, "A", "", "", {{143999999, 65}}}),
    sys_row_name);

// An INPUT line is at most 4095 bytes; the rest is the next line.
TEST(SystemConsoleLong, InputReadsAtMost4095Bytes) {
    ProgramSpec s({"INPUT", "INPUT"});
    s.stdin_text = std::string(5000, 'a') + "\n";
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.shown.size(), 2u);
    EXPECT_EQ(r.shown[0], "'" + std::string(4095, 'a') + "'");
    EXPECT_EQ(r.shown[1], "'" + std::string(905, 'a') + "'");
}

TEST(SystemConsoleLong, PutsStopsAfter1024Cells) {
    ProgramSpec s({NAME_CELL, "PUTS"});
    for (int32_t i = 0; i < 2000; ++i) s.cells.emplace_back(NAME_CELL + i, 'A' + i % 26);
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.out.size(), 1024u);
    EXPECT_EQ(r.out.substr(0, 3), "ABC");
    EXPECT_TRUE(r.stack.empty());
}

// ---- files ------------------------------------------------------------------

class SystemFiles : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vm_sys_files_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/t.txt";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string contents() const {
        std::string text;
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return "<missing>";
        int ch;
        while ((ch = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(ch));
        std::fclose(f);
        return text;
    }
    void write(const std::string& text) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string dir_, path_;
};

TEST_F(SystemFiles, WriteCloseReopenRead) {
    ProgramSpec s({NAME_CELL, 1, "FOPEN", "DUP", 65, "PUTC_F", "FCLOSE",  //
                   NAME_CELL, 0, "FOPEN", "DUP", "GETC_F", "SWAP", "GETC_F"});
    s.cells = text_cells(NAME_CELL, path_);
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{65, -1}));
    EXPECT_EQ(contents(), "A");
}

TEST_F(SystemFiles, BinaryBytesAsTheyAre) {
    ProgramSpec s(
        {NAME_CELL, 1, "FOPEN", "DUP", 13, "PUTC_F", "DUP", 10, "PUTC_F", "DUP", 256 + 200, "PUTC_F", "FCLOSE"});
    s.cells = text_cells(NAME_CELL, path_);
    run_program(s);
    EXPECT_EQ(contents(), "\r\n\xC8");
}

// Entries 2..15 serve FOPEN: the 15th open without a close is refused.
TEST_F(SystemFiles, FifteenthOpenIsRefused) {
    write("x");
    ProgramSpec s;
    for (int i = 0; i < 15; ++i) s.items.insert(s.items.end(), {NAME_CELL, 0, "FOPEN"});
    s.cells = text_cells(NAME_CELL, path_);
    const ProgramResult r = run_program(s);
    std::vector<int32_t> expected;
    for (int h = 2; h <= 15; ++h) expected.push_back(h);
    expected.push_back(-1);
    EXPECT_EQ(r.ints(), expected);
}

// With the table full, a write-mode open is refused before the file is
// touched: an existing file keeps its contents.
TEST_F(SystemFiles, FullTableDoesNotEmptyAFile) {
    write("keep");
    ProgramSpec s;
    for (int i = 0; i < 14; ++i) s.items.insert(s.items.end(), {NAME_CELL, 0, "FOPEN", "POP"});
    s.items.insert(s.items.end(), {NAME_CELL, 1, "FOPEN"});
    s.cells = text_cells(NAME_CELL, path_);
    EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{-1});
    EXPECT_EQ(contents(), "keep");
}

// What a program writes waits in the stream and reaches the file at FCLOSE
// (or at a flush when the buffer fills). When the disk fills by then (the
// limit also bounds the captured error output, so it leaves room for it), the
// file lacks bytes the program wrote; FCLOSE pushes nothing, so the loss is
// reported as a machine error instead of passing unseen.
TEST_F(SystemFiles, CloseThatCannotWriteEverythingIsReported) {
    struct Case {
        const char* name;
        int bytes;     // written with PUTC_F before FCLOSE
        rlim_t limit;  // 0: none; else the disk fills past it
        size_t kept;   // bytes the file holds afterwards
        bool reported;
    };
    const Case cases[] = {
        {"AllWritten", 3000, 0, 3000, false},
        {"DiskFillsAtClose", 3000, 2048, 2048, true},  // less than one buffer: all of it waits for FCLOSE
        {"DiskFillsAtAnEarlierFlush", 10000, 2048, 2048, true},
        {"ReadStreamClosesQuietly", 0, 2048, 0, false},
    };
    for (const Case& c : cases) {
        // A loop, so the program file stays far below the limit: cube 4 is
        // the loop's start, writing 'a' while the count stays positive.
        ProgramSpec s({NAME_CELL, 0, "FOPEN", "FCLOSE", 7});
        if (c.bytes > 0)
            s = ProgramSpec(
                {NAME_CELL, 1, "FOPEN", c.bytes, "OVER", 'a', "PUTC_F", "DEC", "DUP", 4, "JMPIF", "POP", "FCLOSE", 7});
        s.cells = text_cells(NAME_CELL, path_);
        if (c.bytes == 0) write("");
        ProgramResult r;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limit > 0) {
                limit = std::make_unique<FileSizeLimit>(c.limit);
                ASSERT_TRUE(limit->ok()) << c.name;
            }
            r = run_program(s);
        }
        EXPECT_EQ(r.ints(), std::vector<int32_t>{7}) << c.name;  // FCLOSE itself pushes nothing
        EXPECT_EQ(contents().size(), c.kept) << c.name;
        const bool reported = r.err.find("원인: 파일 2 쓰기 실패 (file 2: written data lost)\n") != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.name << ": " << r.err;
    }
}

int count_of_text(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A file the program leaves open is closed when the machine is reset (the
// end of a run); what could not be written then is reported as FCLOSE
// reports it, with the state the program ended in, not lost without a word.
TEST_F(SystemFiles, FileLeftOpenThatCannotWriteEverythingIsReportedAtReset) {
    struct Case {
        const char* name;
        rlim_t limit;  // 0: none; else the disk fills past it
        size_t kept;
        bool reported;
    };
    const Case cases[] = {
        {"AllWritten", 0, 3000, false},
        {"DiskFillsAtReset", 2048, 2048, true},
    };
    for (const Case& c : cases) {
        ProgramSpec s({NAME_CELL, 1, "FOPEN", 3000, "OVER", 'a', "PUTC_F", "DEC", "DUP", 4, "JMPIF", "POP", 7});
        s.cells = text_cells(NAME_CELL, path_);
        std::string err;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limit > 0) {
                limit = std::make_unique<FileSizeLimit>(c.limit);
                ASSERT_TRUE(limit->ok()) << c.name;
            }
            const ProgramResult r = run_program(s);
            EXPECT_EQ(r.err, "") << c.name;
            testing::internal::CaptureStderr();
            reset_machine();
            err = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(contents().size(), c.kept) << c.name;
        EXPECT_EQ(count_of_text(err, "원인: 파일 2 쓰기 실패 (file 2: written data lost)\n"), c.reported ? 1 : 0)
            << c.name << ": " << err;
        if (c.reported) {
            EXPECT_NE(err.find("스택 깊이: 2,"), std::string::npos) << c.name << ": the program's end: " << err;
        }
    }
}

class SystemFileTable : public testing::TestWithParam<SysRow> {};
TEST_P(SystemFileTable, RefusesBadHandlesAndNames) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(System, SystemFileTable,
                         testing::Values(
                             // Closing 0 and 1 is ignored: the consoles stay usable.
                             SysRow{"ConsolesStayOpen",
                                    {0, "FCLOSE", 1, "FCLOSE", 1, 72, "PUTC_F", 0, "GETC_F"},
                                    {"90"},
                                    "H",
                                    "",
                                    "",
                                    {},
                                    {},
                                    "Z"},
                             SysRow{"NegativeNameAddress", {-3, 0, "FOPEN"}, {"-1"}},
                             SysRow{
                                 "EmptyName", {NAME_CELL, 0, "FOPEN"}, {"-1"}, std::nullopt, "", "", {{NAME_CELL, 0}}},
                             SysRow{"MissingFile",
                                    {NAME_CELL, 0, "FOPEN"},
                                    {"-1"},
                                    std::nullopt,
                                    "",
                                    "",
                                    text_cells(NAME_CELL, "/nonexistent/dir/f")},
                             SysRow{"GetcOfBadHandles", {99, "GETC_F", -1, "GETC_F", 5, "GETC_F"}, {"-1", "-1", "-1"}},
                             SysRow{"PutcOfBadHandles", {99, 65, "PUTC_F", 7, 65, "PUTC_F", -4, 65, "PUTC_F"}, {}, ""},
                             SysRow{"CloseOfBadHandles", {99, "FCLOSE", -1, "FCLOSE", 9, "FCLOSE"}, {}, ""}),
                         sys_row_name);

// ---- EMIT -------------------------------------------------------------------

std::string letters(const Cube& c) {
    char out[28];
    kelu_cube_letters(&c, out);
    return std::string(out, 28);
}
std::string op_letters(int32_t op) {
    Cube c;
    return letters(*opcode_to_cube(&c, op));
}
std::string int_letters(int32_t v) { return letters(int_cube(v)); }

class SystemEmit : public testing::TestWithParam<SysRow> {};
TEST_P(SystemEmit, WritesKeluLetters) { expect_row(GetParam()); }

Cube untagged(int32_t v) {
    Cube c = int_cube(v);
    c.type = 0;
    c.kind = 0;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    System, SystemEmit,
    testing::Values(
        SysRow{"OpFive", {5, "EMIT_OP"}, {}, op_letters(5)},
        SysRow{"OpExtended", {800, "EMIT_OP"}, {}, int_letters(800) + op_letters(OP_MACRO)},
        SysRow{"OpLastShort", {728, "EMIT_OP"}, {}, op_letters(728)},
        SysRow{"TritLetters", {0, "EMIT_T", 1, "EMIT_T", -1, "EMIT_T", -2, "EMIT_T", 7, "EMIT_T"}, {}, "OTAU?"},
        SysRow{"CubeWithoutEndMark", {Raw(untagged(4)), "EMIT_C"}, {}, letters(untagged(4)).substr(0, 27)},
        SysRow{"DataTagsSet", {Raw(untagged(4)), "EMIT_DATA"}, {}, int_letters(4)},
        SysRow{"AutoData", {5, "EMIT_AUTO"}, {}, int_letters(5)},
        SysRow{"AutoOpcode", {-81, "EMIT_AUTO"}, {}, op_letters(81)},
        SysRow{"AutoLastShortOpcode", {-728, "EMIT_AUTO"}, {}, op_letters(728)},
        SysRow{"AutoExtended", {-800, "EMIT_AUTO"}, {}, int_letters(800) + op_letters(OP_MACRO)}),
    sys_row_name);

TEST(SystemEmitCounts, LetterCounts) {
    EXPECT_EQ(run_program({{5, "EMIT_OP"}}).out.size(), 28u);
    EXPECT_EQ(run_program({{800, "EMIT_OP"}}).out.size(), 56u);
    const std::string out = run_program({{5, "EMIT_AUTO", 7, "EMIT_AUTO", -81, "EMIT_AUTO"}}).out;
    EXPECT_EQ(out.size(), 84u);
    EXPECT_EQ(out.substr(0, 28), int_letters(5));
}

}  // namespace
