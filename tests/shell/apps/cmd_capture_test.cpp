/*
 * Runs real shell commands through run_cmd_capture and checks the status, the lines and the
 * colours it hands back. CaptureOf turns its raw arrays into a Capture, and the tables of commands
 * are compared against that. The sign of the result carries failure and its size the number of
 * lines, so a failing command that printed nothing looks like a successful one. The last test asks
 * sgr_color directly, without a command.
 */
#include "shell/cmd_capture.h"
#include "apps_test_util.h"

namespace {

struct Capture {
    int result;
    std::vector<std::string> lines;
    std::vector<uint32_t> colors;
};

Capture CaptureOf(const std::string& cmd, int max) {
    // The arrays outlive the call and keep rows of earlier commands, so only the first n are
    // copied out. A caller's max must not exceed these 128 rows.
    static char lines[128][256];
    static uint32_t colors[128];
    Capture c;
    c.result = run_cmd_capture(cmd.c_str(), lines, colors, max);
    // A result of -2 means that the command failed after two lines, so n is 2 and both are copied.
    const int n = c.result < 0 ? -c.result : c.result;
    for (int i = 0; i < n; ++i) {
        c.lines.emplace_back(lines[i]);
        c.colors.push_back(colors[i]);
    }
    return c;
}

TEST(CmdCapture, StatusAndLineCount) {
    struct Row {
        const char* cmd;
        int max;
        int result;
        size_t lines;
    } rows[] = {
        {"true", 30, 0, 0},
        {"printf 'a\\nb\\n'; exit 1", 30, -2, 2},
        {"seq 1 100", 30, 30, 30},  // the rest is left unread
        {"printf 'no newline'", 30, 1, 1},
        {"exit 3", 30, 0, 0},  // -0 is 0: nothing printed
        {"/nonexistent/program 2>/dev/null", 5, 0, 0},
        {"yes", 3, -3, 3},  // ends by the closed pipe
    };
    for (const Row& r : rows) {
        Capture c = CaptureOf(r.cmd, r.max);
        EXPECT_EQ(c.result, r.result) << r.cmd;
        EXPECT_EQ(c.lines.size(), r.lines) << r.cmd;
    }
    // The count alone would not show which 30 of the 100 lines were kept: the last one being 30
    // proves they are the first.
    EXPECT_EQ(CaptureOf("seq 1 100", 30).lines.back(), "30");
}

TEST(CmdCapture, EscapesAndColours) {
    struct Row {
        const char* printed;  // printf format: \033 is ESC
        const char* text;
        uint32_t color;
    } rows[] = {
        {"\\033[31mred\\033[0m", "red", 0xFF5555},
        {"\\033[1;31mbold", "bold", 0},  // only the first number counts
        {"\\033[0m\\033[94mlater", "later", 0x80BBFF},
        {"\\033[38;5;208mx\\033[32my", "xy", 0x50C878},
        {"\\033[2J", "", 0},
        {"\\033[97mw\\033[91mr", "wr", 0xFFFFFF},  // the first colour wins
        {"a\\033[", "a", 0},                       // cut-off sequence ends the line
        {"a\\033xb",
         "a\x1b"
         "xb",
         0},  // ESC not followed by [ stays
        {"ends\\033", "ends\x1b", 0},
        {"\\033[5Aup\\033[K", "up", 0},
        {"\\033[30mdark", "dark", 0x303030},
        {"\\033[37m\\033[90m", "", 0xE0E0E8},
    };
    for (const Row& r : rows) {
        // The doubled backslash leaves \033 in the shell text, and printf turns that into the ESC
        // byte.
        Capture c = CaptureOf(std::string("printf '") + r.printed + "\\n'", 5);
        ASSERT_EQ(c.result, 1) << r.printed;
        EXPECT_EQ(c.lines[0], r.text) << r.printed;
        EXPECT_EQ(c.colors[0], r.color) << r.printed;
    }
}

TEST(CmdCapture, LongLinesAreCut) {
    Capture c = CaptureOf("printf '%0300d\\n' 0", 5);
    ASSERT_EQ(c.result, 1);
    EXPECT_EQ(c.lines[0], std::string(255, '0'));
    // Reads are at most 511 bytes, so a longer line comes as several.
    c = CaptureOf("printf '%0600d\\n' 0", 5);
    // 600 zeros and the feed are 601 bytes: a first read of 511 leaves 89 zeros and the feed for
    // the second.
    ASSERT_EQ(c.result, 2);
    EXPECT_EQ(c.lines[1], std::string(89, '0'));
}

TEST(CmdCapture, SgrTable) {
    // 29, 38, 89 and 98 lie just outside the two colour ranges, 30 to 37 and 90 to 97, and give 0,
    // no colour.
    EXPECT_EQ(sgr_color(29), 0u);
    EXPECT_EQ(sgr_color(36), 0x4ECDC4u);
    EXPECT_EQ(sgr_color(38), 0u);
    EXPECT_EQ(sgr_color(89), 0u);
    EXPECT_EQ(sgr_color(95), 0xCC88FFu);
    EXPECT_EQ(sgr_color(98), 0u);
}

}  // namespace
