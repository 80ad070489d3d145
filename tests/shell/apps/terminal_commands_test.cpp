/*
 * Runs command lines in a Terminal window and compares the printed lines, their colours and the
 * reported desktop facts with exact values. Index 0 of a fresh output is the echo of the command,
 * so results begin at index 1, or later when a test has printed lines of its own first. Several
 * commands read the Terminal's own output, which holds 64 lines, and these tests fill it with
 * term_print before the command runs.
 */
#include "apps_test_util.h"
#include "shell/terminal.h"

namespace {

using Strings = std::vector<std::string>;

// Out gives back only the text. Tests that look at colours, or run several commands in one output,
// use FreshTerm and Run themselves.
class TerminalCommands : public DesktopFixture {
protected:
    // Runs line in an empty Terminal; the lines printed after its echo.
    Strings Out(const std::string& line) {
        CompWindow* w = FreshTerm();
        Run(w, line);
        return Lines(w, 1);
    }
};

TEST_F(TerminalCommands, FixedOutputs) {
    // echo is known only with a space after it and drops just that one, so two spaces leave " x".
    // calc wraps in 32 bits (65536 * 65536 is 2 to the 32nd, giving 0), cuts quotients toward zero
    // (-7 / 2 is -3), and answers 0 for a zero divisor or an operator it does not know. wc counts
    // its own echo, hence 1 line.
    struct Row {
        const char* line;
        Strings out;
    } rows[] = {
        {"echo", {"command not found: echo"}},
        {"echo  x", {" x"}},
        {"pwd", {home.path() + "/VantelOS"}},
        {"whoami", {"me"}},
        {"hostname", {"box.local"}},
        {"cd", {"  " + home.path() + "/VantelOS"}},
        {"cd /x", {"  → /x"}},
        {"calc 7 / 0", {"  = 0"}},
        {"calc 7 % 2", {"  = 0"}},
        {"calc 7/2", {"  = 3"}},
        {"calc -7 / 2", {"  = -3"}},
        {"calc 2147483647 + 1", {"  = -2147483648"}},
        {"calc -2147483648 / -1", {"  = -2147483648"}},
        {"calc 65536 * 65536", {"  = 0"}},
        {"calc x", {"  Usage: calc <a> <op> <b>"}},
        {"rev abc", {"cba"}},
        {"rev", {"SOletnaV"}},
        {"uname", {"VantelOS 1.0 ISA729 aarch64 4BT-VM"}},
        {"man nothing", {"  No manual entry for 'nothing'"}},
        {"man calc", {"  calc — Simple calculator", "  Usage: calc <a> <op> <b>  (op: + - * /)"}},
        {"which ls", {"/VantelOS/bin/ls"}},
        {"which nope", {"  nope not found"}},
        {"kill", {"command not found: kill"}},
        {"ECHO hi", {"command not found: ECHO hi"}},
        {"touch a.txt", {"✓ created a.txt"}},
        {"find ISA729", {"/VantelOS/docs/ISA729.md"}},
        {"find zzz", {"  No files matching 'zzz'"}},
        {"wc", {"  1 lines in terminal output"}},
        {"lsof", {"  2 open windows (2 visible)"}},
    };
    for (const Row& r : rows) EXPECT_EQ(Out(r.line), r.out) << r.line;
    // The row above expects "created", but the command leaves the disk alone.
    EXPECT_FALSE(std::filesystem::exists(ToolDir() + "/a.txt")) << "touch only prints";
}

TEST_F(TerminalCommands, Colours) {
    const Theme& t = g_comp.theme;
    struct Row {
        const char* line;
        int index;  // line index after the echo
        uint32_t color;
    } rows[] = {
        {"help", 0, 0x50C878},     {"help", 1, 0},
        {"help", 9, 0xBB99FF},     {"help", 11, 0xBB99FF},
        {"man ls", 0, 0x50C878},   {"man zz", 0, t.warning},
        {"which ls", 0, 0x80BBFF}, {"which zz", 0, 0xFF6666},
        {"rm x", 0, t.warning},    {"mkdir d", 0, t.success},
        {"env", 7, 0x80BBFF},      {"export", 9, 0x80BBFF},
        {"find .md", 0, 0x5599FF}, {"find zzz", 0, t.warning},
        {"ps", 0, 0x50C878},       {"head", 0, 0x707088},
        {"echo x", 0, 0},
    };
    for (const Row& r : rows) {
        CompWindow* w = FreshTerm();
        Run(w, r.line);
        // The line must exist before its colour is read; the 1 added skips the echo.
        ASSERT_LT(r.index + 1, w->term.line_count) << r.line;
        EXPECT_EQ(Color(w, r.index + 1), r.color) << r.line << " line " << r.index;
    }
}

TEST_F(TerminalCommands, Cowsay) {
    Strings moo = Out("cowsay");
    ASSERT_EQ(moo.size(), 8u);
    // The border is the text plus two: "Moo!" has 4 characters, so 6 underscores stand between the
    // outer ones.
    EXPECT_EQ(moo[0], "  _" + std::string(6, '_') + "_");
    EXPECT_EQ(moo[1], " < Moo! >");
    EXPECT_EQ(Out("cowsay ")[1], " < Moo! >");
    // Forty letters reach the limit: the border stops growing at 30.
    Strings big = Out("cowsay " + std::string(40, 'a'));
    EXPECT_EQ(big[0], "  _" + std::string(30, '_') + "_");
    EXPECT_EQ(big[2], "  -" + std::string(30, '-') + "-");
}

TEST_F(TerminalCommands, OutputReadingCommands) {
    CompWindow* w = FreshTerm();
    Run(w, "grep grep");
    EXPECT_EQ(Lines(w), (Strings{"$ grep grep", "  1: $ grep grep"}));

    w = FreshTerm();
    // Five lines take indexes 0 to 4 and the echo index 5, so the output begins at 6. Only the
    // lines before the echo are sorted.
    for (const char* l : {"b", "a", "b", "b", "c"}) term_print(w, l);
    Run(w, "sort");
    EXPECT_EQ(Lines(w, 6), (Strings{"  (sorted 5 lines)", "a", "b", "b", "b", "c"}));

    w = FreshTerm();
    // Only neighbours are compared: b a a b b becomes b a b, and the second b stays because an a
    // lies between.
    for (const char* l : {"b", "a", "a", "b", "b"}) term_print(w, l);
    Run(w, "uniq");
    EXPECT_EQ(Lines(w, 6), (Strings{"  (unique lines from last 5)", "b", "a", "b", "  (2 duplicates removed)"}));

    w = FreshTerm();
    for (int i = 0; i < 8; ++i) term_print(w, ("l" + std::to_string(i)).c_str());
    Run(w, "tail 3");
    EXPECT_EQ(Lines(w, 9), (Strings{"  (last 3 lines of terminal output)", "  6: l5", "  7: l6", "  8: l7"}));
    Run(w, "head 2");
    EXPECT_EQ(Lines(w, 14), (Strings{"  (first 2 lines of terminal output)", "  1: l0", "  2: l1"}));
    // A negative count falls back to five lines.
    Run(w, "head -4");
    EXPECT_EQ(Lines(w, 18)[0], "  (first 5 lines of terminal output)");

    w = FreshTerm();
    Run(w, "tail 3");
    EXPECT_EQ(Lines(w, 1), Strings{"  (last 0 lines of terminal output)"});
    w = FreshTerm();
    Run(w, "sort");
    EXPECT_EQ(w->term.line_count, 1) << "nothing before the echo: nothing printed";

    w = FreshTerm();
    Run(w, "ls");
    Run(w, "history");
    // The command is stored before it lists, so history shows itself last, under the current
    // count.
    EXPECT_EQ(Lines(w).back(), "  " + std::to_string(w->term.history_count) + "  history");
}

TEST_F(TerminalCommands, DesktopFacts) {
    // At 30 frames a second this is 3780 seconds: one hour and three minutes.
    g_comp.frame = 113400;
    EXPECT_EQ(Out("uptime"), Strings{"  up 1h 3m 0s (113400 frames)"});
    g_comp.windows[0].visible = 0;
    Strings ps = Out("ps");
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[1], "    1  finder   Finder             hidden");
    EXPECT_EQ(ps[2], "    2  term     Terminal           running");
    CompWindow* w = FreshTerm();
    Run(w, "ps");
    // Index 0 is the echo and 1 the heading, so 2 is the hidden Finder, in a dimmer colour than
    // the running Terminal at 3.
    EXPECT_EQ(Color(w, 2), 0x808090u);
    EXPECT_EQ(Color(w, 3), 0xC0C0D0u);
    Strings wm = Out("wm");
    EXPECT_EQ(wm[0], "  [1] Finder (hidden) 580x420 @ (80,50)");
    EXPECT_EQ(wm.back(), "  Total: 2 windows");
    Strings neo = Out("neofetch");
    EXPECT_EQ(neo[0], "  ┌──────┐  me@box");
    Strings top = Out("top");
    EXPECT_EQ(top[0], "Compositor: 30 fps, 2 windows, frame 113400");
}

TEST_F(TerminalCommands, MatrixUsesTritLetters) {
    Strings m = Out("matrix");
    ASSERT_EQ(m.size(), 3u);
    for (const std::string& l : m) {
        // The letters are not compared with a fixed text, only their number and the four allowed.
        EXPECT_EQ(l.size(), 40u);
        EXPECT_EQ(l.find_first_not_of("TOAU"), std::string::npos) << l;
    }
}

// On a full output every printed line pushes the oldest one out; the listings
// still number and show the lines as they stood when the command began.
TEST_F(TerminalCommands, ListingsOfAFullOutput) {
    // 1 + 58 + 3 printed lines and the echo make 63, so the output overflows while the command is
    // still listing. Match n stands on line n + 2, which puts match 57 on 59 and grep's own echo
    // on 63.
    struct Row {
        const char* line;
        Strings tail;  // the last lines printed
    } rows[] = {
        {"grep match", {"  59: match 57", "  63: $ grep match"}},
        {"head 2", {"  1: other", "  2: match 0"}},
        {"tail 2", {"  61: filler 1", "  62: filler 2"}},
    };
    for (const Row& r : rows) {
        CompWindow* w = FreshTerm();
        term_print(w, "other");
        for (int i = 0; i < 58; ++i) term_print(w, ("match " + std::to_string(i)).c_str());
        for (int i = 0; i < 3; ++i) term_print(w, ("filler " + std::to_string(i)).c_str());
        Run(w, r.line);
        const Strings out = Lines(w);
        ASSERT_EQ(out.size(), 64u) << r.line;
        // Only the last two lines are compared, since earlier ones may have been pushed out.
        EXPECT_EQ(Strings(out.end() - 2, out.end()), r.tail) << r.line;
    }
    CompWindow* w = FreshTerm();
    for (int i = 0; i < 60; ++i) term_print(w, "filler");
    // Adds a third window, at index 2, after the Finder and the Terminal. Its row is the last that
    // ps prints, after the 60 filler lines have brought the output close to its limit.
    Run(w, "open about");
    Run(w, "ps");
    const std::string last = Lines(w).back();
    EXPECT_NE(last.find(std::to_string(g_comp.windows[2].id) + "  about"), std::string::npos)
        << "ps lists every window, even past a full output: " << last;
}

}  // namespace
