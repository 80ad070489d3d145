#include <unistd.h>

#include <cstdio>

#include "apps_test_util.h"
#include "platform/process/scratch_dir.h"
#include "shell/terminal.h"
#include "shell/theme_file.h"

namespace {

using Strings = std::vector<std::string>;

// Adds two shortcuts to the desktop fixture: Out for commands judged by their text alone, and Tool
// for stub programs that the Terminal will start.
class TerminalEffects : public DesktopFixture {
protected:
    // Drops the echoed command line and returns only the answer. The window is not handed back, so
    // a test that also checks colours or line counts calls FreshTerm and Run itself.
    Strings Out(const std::string& line) {
        CompWindow* w = FreshTerm();
        Run(w, line);
        return Lines(w, 1);
    }
    // A program in the tool folder, where every host command runs.
    void Tool(const std::string& name, const std::string& script) {
        // Mode 0755 makes the script executable without letting others write to it; the Terminal
        // refuses a tool that others can change.
        WriteFile(ToolDir() + "/" + name, "#!/bin/sh\n" + script, 0755);
    }
};

TEST_F(TerminalEffects, ThemeCommands) {
    // A reference, not a copy: it follows the live theme through every command below.
    const Theme& t = g_comp.theme;
    CompWindow* w = FreshTerm();
    Run(w, "theme");
    Strings out = Lines(w, 1);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], std::string("  Current: ") + t.name + "  [preset 0]");
    EXPECT_EQ(out[3], "  0: Dark  (active)");
    EXPECT_EQ(out[4], "  1: Light");
    // Color counts from the echoed line while out starts after it, so Color(w, 1) belongs to
    // out[0].
    EXPECT_EQ(Color(w, 1), t.success);

    // Preset names match in any letter case, and the light and dark presets also move dark_mode
    // and its settings toggle.
    const Strings light = Out("theme LIGHT");
    EXPECT_EQ(light, Strings{"✓ Theme: " + std::string(g_comp.theme.name)});
    EXPECT_EQ(g_comp.theme.preset, 1);
    EXPECT_EQ(g_comp.dark_mode, 0);
    EXPECT_EQ(g_comp.general_toggles[0], 0);
    Out("theme DARK");
    EXPECT_EQ(g_comp.theme.preset, 0);

    struct Row {
        const char* arg;
        uint32_t accent;
    } accents[] = {{"FF6600", 0xFF6600}, {"12", 0x000012}, {"ZZ0000", 0}, {"abcdef99", 0xABCDEF}};
    // The argument is read as hexadecimal: "12" gives 0x000012, "ZZ0000" gives 0 because it starts
    // with no hex digit, and "abcdef99" keeps its first six digits. A custom accent belongs to no
    // preset, hence -1.
    for (const Row& r : accents) {
        Out(std::string("theme accent ") + r.arg);
        EXPECT_EQ(g_comp.theme.accent, r.accent) << r.arg;
        EXPECT_EQ(g_comp.theme.preset, -1);
    }
    // Sizes are held to 8..18: 40 becomes 18 and -5 becomes 8. The 14-digit number does not fit in
    // 32 bits and must still end at 18, not wrap round to something small.
    EXPECT_EQ(Out("theme font 40"), Strings{"✓ Font size: 18"});
    EXPECT_EQ(Out("theme font 99999999999999")[0], "✓ Font size: 18");
    EXPECT_EQ(Out("theme font -5")[0], "✓ Font size: 8");
    EXPECT_EQ(Out("theme bogus"), Strings{"  Unknown theme: bogus"});
}

TEST_F(TerminalEffects, ThemeSaveAndLoad) {
    const std::string file = home / "t.vos";
    Out("theme accent 123456");
    EXPECT_EQ(Out("theme save " + file), Strings{"✓ Theme saved → " + file});
    // Moves away from the saved accent, so the check after the load can only pass if the file
    // really brought 0x123456 back.
    Out("theme Ocean");
    EXPECT_EQ(Out("theme load " + file)[0].rfind("✓ Theme loaded: ", 0), 0u);
    EXPECT_EQ(g_comp.theme.accent, 0x123456u);

    // A failed load must leave the theme as it was. The whole struct is compared byte by byte, so
    // a half-applied load would show up too.
    const Theme before = g_comp.theme;
    CompWindow* w = FreshTerm();
    Run(w, "theme load " + home / "missing.vos");
    EXPECT_EQ(Lines(w, 1), Strings{"error: cannot read " + home / "missing.vos"});
    EXPECT_EQ(Color(w, 1), 0xFF6666u);
    EXPECT_EQ(memcmp(&before, &g_comp.theme, sizeof before), 0);
    w = FreshTerm();
    // The folder no/dir does not exist, so the file cannot be created. This error takes the
    // theme's danger colour, whereas the load error above has a fixed red.
    Run(w, "theme save " + home / "no/dir/t.vos");
    EXPECT_EQ(Lines(w, 1), Strings{"error: cannot write " + home / "no/dir/t.vos"});
    EXPECT_EQ(Color(w, 1), g_comp.theme.danger);
}

// A theme saved over a file of someone's own text (a mistyped path) would
// destroy it: only an earlier theme, an empty file or a link is replaced.
TEST_F(TerminalEffects, ThemeSaveReplacesOnlyAThemeFile) {
    // Bytes of a theme written by the command itself, used below as the file that may be replaced.
    std::string earlier;
    {
        const std::string first = home / "first.vos";
        Out("theme save " + first);
        earlier = ReadFile(first);
        ASSERT_EQ(earlier.rfind("; VantelOS Theme\n", 0), 0u);
    }
    struct Row {
        const char* name;
        std::string before;  // the file's bytes before the save
        bool replaced;
    };
    // The first line of the file decides. "hi" is shorter than that header, and "almost.vos" stops
    // two bytes before its end ("e" and the newline), so a comparison that accepts a partial match
    // would wrongly replace them.
    const Row rows[] = {
        {"notes.txt", "shopping: milk, eggs\n", false},
        {"short.txt", "hi", false},
        {"almost.vos", "; VantelOS Them", false},
        {"earlier.vos", earlier, true},
        {"empty.vos", "", true},
    };
    for (const Row& r : rows) {
        const std::string file = home / r.name;
        WriteFile(file, r.before);
        CompWindow* w = FreshTerm();
        Run(w, "theme save " + file);
        if (r.replaced) {
            EXPECT_EQ(Lines(w, 1), Strings{"✓ Theme saved → " + file}) << r.name;
            EXPECT_EQ(ReadFile(file).rfind("; VantelOS Theme\n", 0), 0u) << r.name;
        } else {
            EXPECT_EQ(Lines(w, 1), (Strings{"error: cannot write " + file, "  not a theme file: kept as it is"}))
                << r.name;
            EXPECT_EQ(Color(w, 1), g_comp.theme.danger) << r.name;
            EXPECT_EQ(ReadFile(file), r.before) << r.name;
        }
    }
    // A link to a text file is replaced by the theme; what it named stays.
    const std::string target = home / "target.txt", link = home / "link.vos";
    WriteFile(target, "keep me\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Out("theme save " + link), Strings{"✓ Theme saved → " + link});
    EXPECT_EQ(ReadFile(target), "keep me\n");
}

// The desktop starts dark, so the first command turns dark mode off and the second, in its longer
// spelling, turns it on again. The settings toggle must agree with dark_mode both times.
TEST_F(TerminalEffects, DarkTogglesTwice) {
    EXPECT_EQ(Out("dark"), Strings{"✓ Dark mode OFF"});
    EXPECT_EQ(g_comp.dark_mode, 0);
    EXPECT_EQ(g_comp.general_toggles[0], 0);
    EXPECT_EQ(Out("dark mode"), Strings{"✓ Dark mode ON"});
    EXPECT_EQ(g_comp.dark_mode, 1);
    EXPECT_EQ(g_comp.general_toggles[0], 1);
}

TEST_F(TerminalEffects, OpenKillExit) {
    EXPECT_EQ(Out("open FiNdEr"), Strings{"✓ Opened FiNdEr"});
    // The desktop starts with a Finder at index 0 and a Terminal at index 1, so the new window is
    // the third record.
    ASSERT_EQ(g_comp.window_count, 3);
    const CompWindow& f2 = g_comp.windows[2];
    // The title is the lowercased name, while the answer repeats the name as it was typed.
    EXPECT_STREQ(f2.title, "finder");
    EXPECT_EQ(f2.app_type, 0);
    EXPECT_EQ(f2.x, 150.f);
    EXPECT_EQ(f2.y, 90.f);
    EXPECT_EQ(f2.w, 560.f);
    EXPECT_EQ(f2.h, 420.f);
    EXPECT_EQ(Out("open word"),
              Strings{"  Unknown app: word (try: finder terminal browser editor messenger wallet settings)"});

    // Both ids are noted before anything is killed. The dock mark of the Finder must outlast the
    // first kill, since f2 is still shown, and go out with the second.
    const int id1 = g_comp.windows[0].id, id2 = f2.id;
    Out("kill " + std::to_string(id1));
    EXPECT_EQ(g_comp.windows[0].visible, 0);
    EXPECT_EQ(g_comp.dock[0].running, 1) << "another Finder is still shown";
    EXPECT_EQ(Out("kill " + std::to_string(id2)), Strings{"✓ killed process " + std::to_string(id2)});
    EXPECT_EQ(g_comp.dock[0].running, 0);
    EXPECT_EQ(Out("kill 99"), Strings{"  No process with id 99"});
    // Killed windows are closed, not hidden: nothing brings them back.
    EXPECT_EQ(g_comp.windows[0].closed, 1);
    EXPECT_EQ(Out("kill " + std::to_string(id1)), Strings{"  No process with id " + std::to_string(id1)});

    CompWindow* term = Term();
    // Leaves another window open, the last record, for the focus to pass to when the Terminal
    // exits.
    Out("open about");
    term->term.input_len = 0;
    Run(term, "exit");
    EXPECT_EQ(term->visible, 0);
    EXPECT_EQ(term->closed, 1) << "exit closes the Terminal for good";
    EXPECT_EQ(g_comp.dock[1].running, 0);
    EXPECT_EQ(g_comp.focused_id, g_comp.windows[g_comp.window_count - 1].id);
    EXPECT_STREQ(term->term.input, "exit") << "exit keeps its input";
}

// Time as the kill test sees it, in nanoseconds. It moves only when the test adds to it, so no
// real waiting is needed.
int64_t g_kill_now = 0;
int64_t kill_clock() { return g_kill_now; }

// kill of an Editor holding unsaved text keeps it the first time and says
// so; only a kill repeated soon after discards it, as the close button does.
// A saved Editor, or an unsaved one killed again too late, is asked as before.
TEST_F(TerminalEffects, KillAsksBeforeDroppingUnsavedText) {
    g_kill_now = 1'000'000'000;
    comp_set_tick_clock(kill_clock);
    struct Row {
        const char* what;
        int modified;
        // Each entry is added to the clock just before its kill, so it is the gap since the
        // previous one.
        std::vector<int64_t> kills;  // when each kill is typed, after the first at 0
        int refusals;                // kills refused before the window closes
    };
    // In the second row the gap equals COMP_CLOSE_AGAIN_NS exactly, which already counts as too
    // late: that kill is refused and starts a new wait, and the third, one second later, closes
    // the window. That makes two refusals.
    const Row rows[] = {
        {"unsaved, killed twice soon", 1, {0, 2'000'000'000}, 1},
        {"unsaved, second kill too late", 1, {0, COMP_CLOSE_AGAIN_NS, 1'000'000'000}, 2},
        {"saved", 0, {0}, 0},
    };
    for (const Row& r : rows) {
        // A new desktop for each row, so no window or pending refusal from the row before can
        // affect this one.
        comp_init(&g_comp, kW, kH);
        const int32_t id = comp_create_window(&g_comp, "Editor", 150, 90, 560, 420, APP_EDITOR);
        ASSERT_GE(id, 0) << r.what;
        CompWindow* ed = &g_comp.windows[g_comp.window_count - 1];
        // All rows hold the same text; only the modified flag differs, and it alone decides
        // whether the kill is refused.
        snprintf(ed->editor.lines[0], sizeof ed->editor.lines[0], "%s", "typed and never saved");
        ed->editor.modified = r.modified;
        const std::string kill = "kill " + std::to_string(id);
        for (size_t k = 0; k < r.kills.size(); ++k) {
            g_kill_now += r.kills[k];
            const Strings out = Out(kill);
            if (static_cast<int>(k) < r.refusals) {
                EXPECT_EQ(out, Strings{"  Process " + std::to_string(id) + " has unsaved text: kill " +
                                       std::to_string(id) + " again to discard it"})
                    << r.what << ", kill " << k;
                EXPECT_EQ(ed->closed, 0) << r.what << ", kill " << k << ": the text was dropped";
                EXPECT_EQ(ed->visible, 1) << r.what << ", kill " << k;
                EXPECT_STREQ(ed->editor.lines[0], "typed and never saved") << r.what;
            } else {
                EXPECT_EQ(out, Strings{"✓ killed process " + std::to_string(id)}) << r.what << ", kill " << k;
                EXPECT_EQ(ed->closed, 1) << r.what << ", kill " << k;
            }
        }
    }
    // Takes the test's clock out again, so that later tests do not run on a time that stands
    // still.
    comp_set_tick_clock(nullptr);
}

// A window refused at the limit is reported as refused, in red, and lights
// no dock mark; the windows already open stay where they are.
TEST_F(TerminalEffects, OpenSaysWhenTheWindowIsRefused) {
    while (g_comp.window_count < COMP_MAX_WINDOWS) comp_create_window(&g_comp, "x", 10, 40, 100, 100, APP_BROWSER);
    // Index 2 is the first of the filler windows, after the start-up Finder and Terminal.
    const CompWindow before = g_comp.windows[2];
    CompWindow* w = FreshTerm();
    // Whatever the refusal writes to standard error is caught and dropped, to keep it out of the
    // test's output.
    testing::internal::CaptureStderr();
    Run(w, "open about");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(w, 1), Strings{"✗ Max windows (16) reached — about not opened"});
    EXPECT_EQ(Color(w, 1), g_comp.theme.danger);
    EXPECT_EQ(g_comp.dock[7].running, 0);
    EXPECT_EQ(g_comp.window_count, COMP_MAX_WINDOWS);
    EXPECT_EQ(g_comp.windows[2].x, before.x);
    EXPECT_EQ(g_comp.windows[2].y, before.y);
    EXPECT_STREQ(g_comp.notif_text[g_comp.notif_count - 1], "✗ Max windows (16) reached");
}

// At the limit a closed record below the Terminal gives way to the new
// window and the Terminal's record moves down: the answer still lands in the
// Terminal that ran the command, and its input is cleared.
TEST_F(TerminalEffects, OpenAnswersInItsOwnTerminalWhenRecordsMove) {
    while (g_comp.window_count < COMP_MAX_WINDOWS) comp_create_window(&g_comp, "x", 10, 40, 100, 100, APP_BROWSER);
    comp_mark_closed(&g_comp.windows[0]);  // the start-up Finder, below the Terminal
    CompWindow* w = FreshTerm();
    // The id is kept because w points at a slot in the array: once the records move down, that
    // slot holds another window.
    const int32_t id = w->id;
    Run(w, "open finder");
    const CompWindow* term = comp_window_by_id(&g_comp, id);
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term - g_comp.windows, 0) << "the Terminal's record did not move";
    EXPECT_EQ(Lines(term).back(), "✓ Opened finder");
    EXPECT_EQ(term->term.input_len, 0);
    // Slot 1 is where the Terminal was when the command began. An answer written through the old
    // pointer would land here.
    EXPECT_EQ(g_comp.windows[1].term.line_count, 0) << "the answer went into another window";
    EXPECT_EQ(g_comp.windows[COMP_MAX_WINDOWS - 1].app_type, APP_FINDER);
}

TEST_F(TerminalEffects, TileGrid) {
    CompWindow* w = FreshTerm();
    Run(w, "open browser");
    Run(w, "tile");
    EXPECT_EQ(Lines(w).back(), "Tiled 3 windows (2x2 grid)");
    // On the 1280x800 screen two columns are 640 wide each. The rows start at 29, below the menu
    // strip, and at 29 + 355 = 384; the third window goes to the first column of the second row.
    const float xs[] = {0, 640, 0}, ys[] = {29, 29, 384};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_comp.windows[i].x, xs[i]) << i;
        EXPECT_EQ(g_comp.windows[i].y, ys[i]) << i;
        EXPECT_EQ(g_comp.windows[i].w, 640.f);
        EXPECT_EQ(g_comp.windows[i].h, 355.f);
    }
    // Four more make 3 + 4 = 7 windows, too many for the four cells of a 2x2 grid.
    for (int i = 0; i < 4; ++i) Run(w, "open wallet");
    Run(w, "tile");
    EXPECT_EQ(Lines(w).back(), "Tiled 7 windows (3x3 grid)");
}

TEST_F(TerminalEffects, Screenshot) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/vantelos_screenshot.ppm");
    for (int i = 0; i < kW * kH; ++i) fb_rgb[i] = 0x102030;
    // One pixel unlike the rest shows that the image starts at the first pixel and that red is
    // written first: 0xAABBCC becomes the bytes AA BB CC.
    fb_rgb[0] = 0xAABBCC;
    EXPECT_EQ(Out("ss"), Strings{"✓ Saved 1280x800 screenshot → /tmp/vantelos_screenshot.ppm"});
    const std::string ppm = ReadFile("/tmp/vantelos_screenshot.ppm");
    const std::string header = "P6\n1280 800\n255\n";
    // Three bytes per pixel after a 16-byte header: 16 + 3 * 1280 * 800 = 3072016.
    ASSERT_EQ(ppm.size(), header.size() + 3u * kW * kH);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    EXPECT_EQ(ppm.substr(header.size(), 6), std::string("\xAA\xBB\xCC\x10\x20\x30", 6));
    g_comp.screen_w = 4000;  // more than the framebuffer holds
    EXPECT_EQ(Out("screenshot"), Strings{"error: cannot write screenshot"});
}

// Unlike "theme save", which puts its file in place of a link, the screenshot command refuses when
// its fixed name is a link, and the linked file keeps its content.
TEST_F(TerminalEffects, ScreenshotNeverFollowsAPlantedLink) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/vantelos_screenshot.ppm");
    const std::string target = home / "target.txt";
    {
        std::FILE* t = std::fopen(target.c_str(), "w");
        std::fputs("keep", t);
        std::fclose(t);
    }
    // symlink fails if the name already exists, for example from an earlier screenshot.
    unlink("/tmp/vantelos_screenshot.ppm");
    ASSERT_EQ(symlink(target.c_str(), "/tmp/vantelos_screenshot.ppm"), 0);
    EXPECT_EQ(Out("screenshot"), Strings{"error: cannot write screenshot"});
    unlink("/tmp/vantelos_screenshot.ppm");
    EXPECT_EQ(ReadFile(target), "keep");
}

TEST_F(TerminalEffects, LsAndCat) {
    const std::string dir = home / "list";
    std::filesystem::create_directories(dir + "/sub");
    // An 80-character name leaves no room for a second entry on its line. The hidden file must not
    // be listed, or there would be more than these two entries.
    WriteFile(dir + "/" + std::string(80, 'a'), "");
    WriteFile(dir + "/.hidden", "");
    Strings ls = Out("ls " + dir);
    ASSERT_EQ(ls.size(), 2u) << "two entries that cannot share a line";
    // Either entry may come first. A folder is marked with a slash, and two spaces follow each
    // name.
    EXPECT_TRUE(ls[0] == std::string(80, 'a') + "  " || ls[0] == "sub/  ") << ls[0];
    EXPECT_EQ(Out("ls " + home / "nope"), Strings{"ls: " + home / "nope" + ": No such directory"});
    // With no argument ls lists the tool folder, where this is the only entry so far.
    WriteFile(ToolDir() + "/x.kelu", "");
    EXPECT_EQ(Out("ls"), Strings{"x.kelu  "});

    std::string forty, forty_one;
    for (int i = 0; i < 40; ++i) forty += std::to_string(i) + "\n";
    forty_one = forty + "40\n";
    WriteFile(ToolDir() + "/f40.txt", forty);
    WriteFile(home / "f41.txt", forty_one);
    // A relative name is looked up in the tool folder; the 41-line file below is given by its full
    // path.
    Strings c40 = Out("cat f40.txt");
    ASSERT_EQ(c40.size(), 40u);
    EXPECT_EQ(c40.back(), "39");
    Strings c41 = Out("cat " + home / "f41.txt");
    // Forty lines of the file plus the note about the cut; a file of exactly 40 lines gets no
    // note.
    ASSERT_EQ(c41.size(), 41u);
    EXPECT_EQ(c41.back(), "  ... (truncated at 40 lines)");
    EXPECT_EQ(Out("cat nothing"), Strings{"cat: nothing: No such file"});
    EXPECT_EQ(Out("cat " + dir), Strings{"cat: " + dir + ": No such file"}) << "a folder is no file";
}

TEST_F(TerminalEffects, CompileAndRunWithStubTools) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt");
    // Fails with a message on standard error when the source name contains "bad"; otherwise it
    // prints 54 zeros without a newline. The Terminal reports this as 2 cubes, at 27 bytes each.
    Tool("morunc_high",
         "case \"$1\" in *bad*) echo \"line 1: bad token\" >&2; exit 2;; esac\n"
         "printf '%054d' 0\n");
    // Called as "vantelc run FILE", so $2 is the file. It also prints a coloured word, to show
    // what becomes of escape sequences, and fails for names containing "fail".
    Tool("vantelc", "echo \"ran $2\"\nprintf '\\033[31mred\\033[0m\\n'\ncase \"$2\" in *fail*) exit 1;; esac\n");

    CompWindow* w = FreshTerm();
    Run(w, "compile good.모룬");
    EXPECT_EQ(Lines(w, 1),
              (Strings{"  $ morunc_high good.모룬", "✓ good.모룬 → /tmp/_vos_compile.kelu (54 bytes, 2 cubes)"}));
    EXPECT_EQ(Color(w, 2), g_comp.theme.success);

    w = FreshTerm();
    Run(w, "compile bad.모룬");
    EXPECT_EQ(Lines(w, 1), (Strings{"  $ morunc_high bad.모룬", "line 1: bad token", "✗ compilation failed"}));
    EXPECT_EQ(Color(w, 2), g_comp.theme.danger);

    w = FreshTerm();
    // The apostrophe would open a quote in a shell command line; the name must still reach the
    // tool whole, as one argument.
    Run(w, "run it's.kelu");
    EXPECT_EQ(Lines(w, 1), (Strings{"  $ vantelc run it's.kelu", "ran it's.kelu", "red", "✓ VM halted cleanly"}));
    EXPECT_EQ(Color(w, 3), 0u) << "run ignores the captured colours";

    w = FreshTerm();
    Run(w, "run fail.kelu");
    EXPECT_EQ(Lines(w, 1), (Strings{"  $ vantelc run fail.kelu", "ran fail.kelu", "red", "✗ VM exited with error"}))
        << "the lines show as they come; the status line tells the failure";
    EXPECT_EQ(Color(w, 4), g_comp.theme.danger);

    w = FreshTerm();
    // A source given to run is compiled first, and the tool then receives the compiled file, not
    // prog.모룬. Only the start of its path is compared, as the rest of the name varies.
    Run(w, "run prog.모룬");
    // The compiled program is a file of the desktop's own private folder.
    const std::string ran = Lines(w, 2)[0];
    EXPECT_EQ(ran.rfind("ran " + scratch_dir("vantelos_term") + "/_vos_run.", 0), 0u) << ran;

    w = FreshTerm();
    // A file name typed alone is a command too: a .모룬 source is compiled to the fixed /tmp name,
    // and a .kelu program is run, without the status line that run adds.
    Run(w, "x.모룬");
    EXPECT_EQ(Lines(w, 1), (Strings{"✓ Compiling x.모룬...", "  → /tmp/_vos_auto.kelu"}));
    w = FreshTerm();
    Run(w, "bad.모룬");
    EXPECT_EQ(Lines(w, 1), (Strings{"✓ Compiling bad.모룬...", "  compile error (see /tmp/_vos_auto_err.txt)"}));
    w = FreshTerm();
    Run(w, "demo.kelu");
    EXPECT_EQ(Lines(w, 1), (Strings{"✓ Running demo.kelu...", "ran demo.kelu", "red"}));
}

TEST_F(TerminalEffects, HostCommands) {
    CompWindow* w = FreshTerm();
    // Spaces after the exclamation mark are skipped. The escape sequence is removed from the text
    // and becomes the line's colour, and pwd shows that the command ran in the tool folder.
    Run(w, "!   printf '\\033[32mgreen\\n'; pwd");
    EXPECT_EQ(Lines(w, 1), (Strings{"green", ToolDir()}));
    EXPECT_EQ(Color(w, 1), 0x50C878u) << "host commands keep the captured colour";
    w = FreshTerm();
    Run(w, "!   ");
    EXPECT_EQ(w->term.line_count, 1) << "nothing to run";
    w = FreshTerm();
    Run(w, "pipe ls ./no-such-entry");
    ASSERT_EQ(w->term.line_count, 2) << "standard error joins the output";
    // Only the start is compared, since the wording of the ls message depends on the system.
    EXPECT_EQ(Lines(w, 1)[0].rfind("ls: ", 0), 0u);
    w = FreshTerm();
    Run(w, "pipe ");
    EXPECT_EQ(w->term.line_count, 1) << "an empty command prints nothing here";
}

// A host command that reads its input sees end of file at once, even while
// the desktop's own input stays open.
TEST_F(TerminalEffects, HostCommandsDoNotReadTheDesktopsInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    // Standard input becomes a pipe that stays empty while its write end, fds[1], is open: a cat
    // that inherited it would wait for ever instead of seeing end of file.
    dup2(fds[0], 0);
    CompWindow* w = FreshTerm();
    Run(w, "!cat; echo done");
    // The real input is put back before anything is checked, so a failing check cannot leave the
    // test process reading from the pipe.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(Lines(w, 1), std::vector<std::string>{"done"});
}

TEST_F(TerminalEffects, EmptyPipeCommand) {
    CompWindow* w = FreshTerm();
    Run(w, "pipe ");
    // The one line is the echoed command itself.
    EXPECT_EQ(w->term.line_count, 1) << "an empty command prints nothing here";
}

}  // namespace
