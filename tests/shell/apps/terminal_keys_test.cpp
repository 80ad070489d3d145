/*
 * Drives a terminal window through term_handle_key and checks the record it leaves in w->term.
 * Typed characters gather in input, and Enter echoes them after a prompt, runs them and stores
 * non-empty ones in history. Output goes to lines, with a parallel line_color array that has to
 * move in step with it. Both history and output are bounded and drop their oldest entries. Key
 * handling gets the shared g_comp along with the window, so a command can change the desktop as
 * well as its own output.
 */
#include "apps_test_util.h"
#include "shell/terminal.h"

namespace {

using Strings = std::vector<std::string>;

class TerminalKeys : public DesktopFixture {};

TEST_F(TerminalKeys, EditingKeys) {
    struct Row {
        const char* typed;
        // Sent one by one after the text. 8 and 127 each remove one character, and the surplus
        // 127s must do nothing on an empty line. 23 skips trailing spaces, then removes one word
        // but keeps the space before it: "ls foo  " becomes "ls ".
        std::vector<int> keys;
        const char* input;
    } rows[] = {
        {"abc", {8}, "ab"},        {"abc", {127, 127, 127, 127}, ""},
        {"ls foo  ", {23}, "ls "}, {"word", {23}, ""},
        {"a b", {21}, ""},         {"abc", {5, 1, 27, 0xF702, 0xF703, 200, -1}, "abc"},  // ignored codes
    };
    for (const Row& r : rows) {
        CompWindow* w = FreshTerm();
        // 21 empties the input line, so the row starts from nothing.
        term_handle_key(&g_comp, w, 21);
        Type(w, r.typed);
        for (int k : r.keys) term_handle_key(&g_comp, w, k);
        EXPECT_STREQ(w->term.input, r.input) << r.typed;
        EXPECT_EQ(w->term.input_len, static_cast<int>(strlen(r.input))) << r.typed;
        EXPECT_EQ(w->term.line_count, 0) << r.typed;
    }
}

// The last 10 of the 260 characters are dropped; the strlen check shows the text is still
// terminated at the limit.
TEST_F(TerminalKeys, InputStopsAt250Bytes) {
    CompWindow* w = FreshTerm();
    Type(w, std::string(260, 'x'));
    EXPECT_EQ(w->term.input_len, 250);
    EXPECT_EQ(strlen(w->term.input), 250u);
}

TEST_F(TerminalKeys, EnterEchoesRecordsAndClears) {
    CompWindow* w = FreshTerm();
    Run(w, "");
    EXPECT_EQ(Lines(w), Strings{"$ "});
    EXPECT_EQ(w->term.history_count, 0) << "an empty line is not recorded";
    Run(w, "echo hi");
    EXPECT_EQ(Lines(w, 1), (Strings{"$ echo hi", "hi"}));
    EXPECT_EQ(w->term.history_count, 1);
    EXPECT_STREQ(w->term.history[0], "echo hi");
    EXPECT_EQ(w->term.input_len, 0);
    EXPECT_STREQ(w->term.input, "");
    // The command line is echoed before it runs, so clear wipes its own echo too, yet it still
    // lands in history.
    Run(w, "clear");
    EXPECT_EQ(w->term.line_count, 0);
    EXPECT_STREQ(w->term.history[1], "clear");
}

TEST_F(TerminalKeys, CtrlCAndCtrlL) {
    CompWindow* w = FreshTerm();
    term_handle_key(&g_comp, w, 3);
    EXPECT_EQ(w->term.line_count, 0) << "nothing typed: nothing printed";
    Type(w, "abc");
    term_handle_key(&g_comp, w, 3);
    EXPECT_EQ(Lines(w), Strings{"$ abc^C"});
    EXPECT_EQ(w->term.input_len, 0);
    // Puts a non-zero colour in place, so the check after code 12 can tell that colours are reset
    // along with the lines.
    term_print(w, "coloured", 0x123456);
    Type(w, "keep");
    term_handle_key(&g_comp, w, 12);
    EXPECT_EQ(w->term.line_count, 0);
    for (uint32_t c : w->term.line_color) EXPECT_EQ(c, 0u);
    EXPECT_STREQ(w->term.input, "keep");
}

TEST_F(TerminalKeys, FullOutputScrollsTheOldestLineOut) {
    CompWindow* w = FreshTerm();
    // 70 lines into 64 slots push out the first 6, so l6 ends up at index 0.
    for (int i = 0; i < 70; ++i) term_print(w, ("l" + std::to_string(i)).c_str(), 7);
    EXPECT_EQ(w->term.line_count, 64);
    EXPECT_STREQ(w->term.lines[0], "l6");
    EXPECT_STREQ(w->term.lines[63], "l69");
    EXPECT_EQ(Color(w, 63), 7u);
    const int before = g_comp.dark_mode;
    // Prints two lines, the echo at 62 and the reply at 63. Every older line had colour 7, so a 0
    // at index 62 proves the colours scrolled too.
    Run(w, "dark");
    EXPECT_NE(g_comp.dark_mode, before);
    EXPECT_EQ(w->term.line_count, 64);
    EXPECT_STREQ(w->term.lines[62], "$ dark") << "what is typed shows on a full output";
    EXPECT_EQ(Lines(w).back().rfind("✓ Dark mode", 0), 0u) << "and so does what a command prints";
    EXPECT_EQ(Color(w, 62), 0u) << "colours move with their lines";

    w->scroll = 10;  // reading older lines: new output brings the view to the end
    term_print(w, "new");
    EXPECT_EQ(w->scroll, 0.f);
    w->scroll = 0;  // following the end: it stays at the end
    term_print(w, "newer");
    EXPECT_EQ(w->scroll, 0.f);

    Run(w, "clear");
    Run(w, "plain text line");
    EXPECT_EQ(Color(w, 0), 0u) << "a line printed without colour is automatic again";
    // Index 2 follows the echoed command and its one-line reply; the text is cut to 255
    // characters.
    term_print(w, std::string(300, 'z').c_str());
    EXPECT_EQ(strlen(w->term.lines[2]), 255u);
}

TEST_F(TerminalKeys, HistoryBrowsing) {
    CompWindow* w = FreshTerm();
    for (int i = 1; i <= 33; ++i) Run(w, "echo " + std::to_string(i));
    EXPECT_EQ(w->term.history_count, 32);
    EXPECT_STREQ(w->term.history[31], "echo 33") << "the 33rd is recorded";
    EXPECT_STREQ(w->term.history[0], "echo 2") << "the oldest gave way";

    auto key = [&](int k) { term_handle_key(&g_comp, w, k); };
    key(0xF700);
    EXPECT_STREQ(w->term.input, "echo 33");
    key(0xF700);
    EXPECT_STREQ(w->term.input, "echo 32");
    key(0xF701);
    EXPECT_STREQ(w->term.input, "echo 33");
    EXPECT_EQ(w->term.input_len, 7);
    key(0xF701);
    EXPECT_STREQ(w->term.input, "");
    EXPECT_EQ(w->term.history_pos, -1);
    key(0xF701);
    EXPECT_EQ(w->term.history_pos, -1);
    // More presses than the 32 entries, to run into the oldest one.
    for (int i = 0; i < 40; ++i) key(0xF700);
    EXPECT_STREQ(w->term.input, "echo 2") << "Up stops at the oldest entry";
    Type(w, "0");
    EXPECT_STREQ(w->term.input, "echo 20");
    // history_pos counts back from the newest entry: -1 is not browsing, 0 the newest, 31 the
    // oldest, which is stored at history[0].
    EXPECT_EQ(w->term.history_pos, 31) << "only Enter ends browsing";
}

// However many commands were entered, Up starts at the last one and walks
// back through the newest 32.
TEST_F(TerminalKeys, HistoryKeepsTheNewestCommands) {
    struct Row {
        int entered;
        const char* first_up;
        const char* oldest;
    };
    // Past 32 commands the oldest one left is entered - 31: 40 gives h9 and 100 gives h69.
    for (const Row& row : {Row{31, "echo h31", "echo h1"}, Row{32, "echo h32", "echo h1"},
                           Row{40, "echo h40", "echo h9"}, Row{100, "echo h100", "echo h69"}}) {
        CompWindow* w = comp_window_by_id(&g_comp, comp_create_window(&g_comp, "Terminal", 200, 100, 600, 380, 1));
        ASSERT_NE(w, nullptr);
        for (int i = 1; i <= row.entered; ++i) Run(w, "echo h" + std::to_string(i));
        auto key = [&](int k) { term_handle_key(&g_comp, w, k); };
        key(0xF700);
        EXPECT_STREQ(w->term.input, row.first_up) << row.entered << " commands";
        for (int i = 0; i < 40; ++i) key(0xF700);
        EXPECT_STREQ(w->term.input, row.oldest) << row.entered << " commands";
        // Surplus Up presses must not be counted, or one Down would only undo one of them and the
        // input would not change.
        key(0xF701);
        EXPECT_STRNE(w->term.input, row.oldest) << "Down leaves the oldest entry";
    }
}

// Tab extends the input to the longest prefix its matches share. A single match completes
// silently, while several are also listed on one line: "he" cannot grow because help and head part
// there. No match, or an empty input, changes nothing.
TEST_F(TerminalKeys, TabCompletion) {
    struct Row {
        const char* typed;
        const char* input;
        const char* listing;  // null: nothing printed
    } rows[] = {
        {"hel", "help", nullptr},
        {"he", "he", "  help  head"},
        {"h", "h", "  help  hostname  history  head"},
        {"up", "uptime", "  uptime  uptime"},
        {"e", "e", "  echo  env  exit  env  export"},
        {"zz", "zz", nullptr},
        {"helpx", "helpx", nullptr},
        {"wi", "wi", "  windows  widgets"},
        {"", "", nullptr},
    };
    for (const Row& r : rows) {
        CompWindow* w = FreshTerm();
        term_handle_key(&g_comp, w, 21);
        Type(w, r.typed);
        term_handle_key(&g_comp, w, 9);
        EXPECT_STREQ(w->term.input, r.input) << r.typed;
        EXPECT_EQ(w->term.input_len, static_cast<int>(strlen(r.input)));
        if (r.listing) {
            // Stops here on a mismatch, since the checks below read the first output line.
            ASSERT_EQ(w->term.line_count, 1) << r.typed;
            EXPECT_STREQ(w->term.lines[0], r.listing);
            EXPECT_EQ(Color(w, 0), 0x80BBFFu);
        } else {
            EXPECT_EQ(w->term.line_count, 0) << r.typed;
        }
    }
}

}  // namespace
