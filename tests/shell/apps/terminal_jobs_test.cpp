// Programs the Terminal runs while the desktop goes on: output as it comes,
// Ctrl+C for the whole process group, one command at a time, the fixed /tmp
// files and the tool folder they are trusted with.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "apps_test_util.h"
#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "platform/process/scratch_dir.h"
#include "shell/terminal.h"

namespace {

using Strings = std::vector<std::string>;

class TerminalJobs : public DesktopFixture {
protected:
    void Tool(const std::string& name, const std::string& script, mode_t mode = 0755) {
        WriteFile(ToolDir() + "/" + name, "#!/bin/sh\n" + script, mode);
    }
    // Ticks until pred holds; false when it never did (a guard, not a timing).
    static bool TickUntil(const std::function<bool()>& pred, int limit_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            term_poll_commands(&g_comp);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static bool Shows(const CompWindow* w, const std::string& line) {
        for (const std::string& l : Lines(w))
            if (l == line) return true;
        return false;
    }
    // True while a process with this id exists and is not a zombie.
    static bool Alive(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return false;
        const size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    }
    // Runs `line` in a copy of this desktop in a process of user and group
    // `uid`, as a user who is not root meets the files of others; the lines
    // its Terminal shows, or why it could not run.
    Strings RunAsUser(uid_t uid, const std::string& line) {
        int fds[2];
        if (pipe(fds) != 0) return {"no pipe"};
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
            CompWindow* w = FreshTerm();
            Start(w, line);
            std::string out = Settle() ? "" : "still running\n";
            for (const std::string& l : Lines(w)) out += l + "\n";
            for (size_t at = 0; at < out.size();) {
                const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return {"the copy as uid " + std::to_string(uid) + " failed"};
        Strings lines;
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        return lines;
    }
    pid_t ReadPid(const std::string& file) {
        pid_t pid = 0;
        TickUntil([&] {
            std::ifstream(file) >> pid;
            return pid > 0;
        });
        return pid;
    }
};

TEST_F(TerminalJobs, OutputComesWhileTheCommandRunsAndCtrlCEndsItsGroup) {
    const std::string pids = home / "pids";
    CompWindow* w = FreshTerm();
    // The shell starts a grandchild in the background; both must end.
    Start(w, "!sleep 30 & echo $! > " + pids + "; echo first; sleep 30; echo late");
    EXPECT_TRUE(term_command_running(w)) << "Enter returns while the program runs";
    ASSERT_TRUE(TickUntil([&] { return Shows(w, "first"); })) << "a line shows as soon as it is written";
    EXPECT_TRUE(term_command_running(w));
    const pid_t grandchild = ReadPid(pids);
    ASSERT_GT(grandchild, 0);

    // Meanwhile another Terminal runs commands, and this one refuses a second.
    comp_create_window(&g_comp, "Terminal", 10, 40, 500, 300, APP_TERMINAL);
    CompWindow* other = &g_comp.windows[g_comp.window_count - 1];
    Start(other, "!echo other");
    ASSERT_TRUE(TickUntil([&] { return !term_command_running(other); }));
    EXPECT_EQ(Lines(other).back(), "other");
    Start(w, "echo second");
    EXPECT_EQ(Lines(w).back(), "  busy: a command is still running (Ctrl+C ends it)");
    EXPECT_EQ(w->term.input_len, 0);

    term_handle_key(&g_comp, w, KEY_CTRL_C);
    EXPECT_EQ(Lines(w).back(), "^C");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shows(w, "late"));
    EXPECT_TRUE(TickUntil([&] { return !Alive(grandchild); })) << "the background child ends with the group";
    Run(w, "echo again");
    EXPECT_EQ(Lines(w).back(), "again") << "the Terminal takes commands again";
}

// No prompt while a command runs; it comes back once the command has ended.
TEST_F(TerminalJobs, PromptOnlyWhenNoCommandRuns) {
    CompWindow* w = FreshTerm();
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y), W = static_cast<int>(w->w);
    const int F = g_comp.theme.size_mono > 0 ? g_comp.theme.size_mono : 11, L = F + 5;
    auto prompt_drawn = [&] {
        draw_terminal_content(&g_comp, w);
        const int p = Y + 37 + w->term.line_count * L;  // the row below the output
        for (int y = p; y < p + F; ++y)
            for (int x = X + 8; x < X + 60; ++x)
                if (Px(x, y) != Px(X + W - 20, y)) return true;
        return false;
    };
    EXPECT_TRUE(prompt_drawn());
    Start(w, "!sleep 30");
    EXPECT_FALSE(prompt_drawn());
    term_handle_key(&g_comp, w, KEY_CTRL_C);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(prompt_drawn());
}

// Programs that ignore the interrupt, or never stop writing, still end.
TEST_F(TerminalJobs, CtrlCEndsStubbornPrograms) {
    struct Row {
        const char *line, *shown;
    } rows[] = {
        {"!trap '' INT; echo ready; while :; do sleep 1; done", "ready"},  // killed a second later
        {"!yes", "y"},
    };
    for (const Row& r : rows) {
        CompWindow* w = FreshTerm();
        Start(w, r.line);
        ASSERT_TRUE(TickUntil([&] { return Shows(w, r.shown); })) << r.line;
        term_handle_key(&g_comp, w, KEY_CTRL_C);
        EXPECT_TRUE(Settle()) << r.line;
    }
}

TEST_F(TerminalJobs, EndsWithItsProgramEvenWhenABackgroundChildHoldsTheOutput) {
    CompWindow* w = FreshTerm();
    Run(w, "!sleep 3 & echo done");
    EXPECT_EQ(Lines(w, 1), Strings{"done"});
}

TEST_F(TerminalJobs, ProgramOfAClosedTerminalIsEnded) {
    const std::string pids = home / "pid";
    CompWindow* w = FreshTerm();
    Start(w, "!echo $$ > " + pids + "; exec sleep 30");
    const pid_t pid = ReadPid(pids);
    ASSERT_GT(pid, 0);
    comp_init(&g_comp, kW, kH);  // every window record is rebuilt
    term_poll_commands(&g_comp);
    EXPECT_TRUE(TickUntil([&] { return !Alive(pid); }));
}

TEST_F(TerminalJobs, LongOutputScrollsAndTheEndStaysInView) {
    CompWindow* w = FreshTerm();
    Run(w, "!seq 200");
    Run(w, "echo END");
    const Strings out = Lines(w);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[61], "200");
    EXPECT_EQ(out[62], "$ echo END");
    EXPECT_EQ(out[63], "END");

    // "END" is drawn on the last row of the view: blanking that line leaves
    // exactly the pixels that drawing "END" at that row puts back.
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y), H = static_cast<int>(w->h);
    const int F = g_comp.theme.size_mono > 0 ? g_comp.theme.size_mono : 11, L = F + 5;
    const int V = (H - 59) / L;
    const int row = Y + 37 + (V - 1) * L;
    draw_terminal_content(&g_comp, w);
    std::vector<uint32_t> shown;
    for (int y = row - 2; y < row + L; ++y)
        for (int x = X; x < X + 120; ++x) shown.push_back(Px(x, y));
    w->term.lines[63][0] = '\0';
    draw_terminal_content(&g_comp, w);
    fb_draw_text(X + 8, row, "END", F, term_line_color(&g_comp.theme, "END"));
    size_t i = 0, differ = 0;
    for (int y = row - 2; y < row + L; ++y)
        for (int x = X; x < X + 120; ++x) differ += Px(x, y) != shown[i++];
    EXPECT_EQ(differ, 0u);
    bool inked = false;
    for (int x = X + 8; x < X + 40; ++x) inked = inked || Px(x, row + F / 2) != Px(X + 100, row + F / 2);
    EXPECT_TRUE(inked) << "the row really holds text";
}

TEST_F(TerminalJobs, RunShowsTheProgramsResultLines) {
    // vantelc writes its load line and the final stack to standard error.
    Tool("vantelc", "echo out\necho '로드: f.kelu' >&2\necho '스택: [120]' >&2\n");
    CompWindow* w = FreshTerm();
    Run(w, "run f.kelu");
    EXPECT_EQ(Lines(w, 1),
              (Strings{"  $ vantelc run f.kelu", "out", "로드: f.kelu", "스택: [120]", "✓ VM halted cleanly"}));
    // A source that fails to compile says why and runs nothing.
    Tool("morunc_high", "echo 'f.모룬:1: unknown word' >&2\nexit 1\n");
    w = FreshTerm();
    Run(w, "run f.모룬");
    EXPECT_EQ(Lines(w, 1), (Strings{"  $ vantelc run f.모룬", "f.모룬:1: unknown word", "✗ VM exited with error"}));
}

TEST_F(TerminalJobs, RunOfTheFactorialExampleShowsItsResult) {
    ASSERT_EQ(symlink(VANTELC, (ToolDir() + "/vantelc").c_str()), 0);
    CompWindow* w = FreshTerm();
    Run(w, std::string("!./vantelc compile ") + EXAMPLES_DIR + "/factorial.asm f.kelu");
    w = FreshTerm();
    Run(w, "run f.kelu");
    const Strings out = Lines(w, 1);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.back(), "✓ VM halted cleanly");
    bool result = false;
    for (const std::string& l : out) result = result || l.find("120") != std::string::npos;
    EXPECT_TRUE(result) << "the program's result line is shown";
}

// Without HOME the home folder is the password entry's, never a shared folder.
TEST_F(TerminalJobs, HomeWithoutHomeVariable) {
    const std::string saved = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("HOME");
    shell_home[0] = '\0';
    comp_init(&g_comp, kW, kH);
    const passwd* pw = getpwuid(getuid());
    EXPECT_STREQ(shell_home, pw ? pw->pw_dir : "");
    EXPECT_STRNE(shell_home, "/tmp");
    setenv("HOME", saved.c_str(), 1);
}

// Links, or files of others, planted at the fixed /tmp names of the outputs
// the Terminal names to the user: the command refuses, the tool never runs
// and nothing is written through them.
TEST_F(TerminalJobs, PlantedLinksAtTheTmpNamesAreRefused) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt");
    const std::string ran = home / "ran";
    Tool("morunc_high", "echo compiled; echo x > " + ran + "\n");
    Tool("vantelc", "echo x > " + ran + "\n");
    struct Row {
        const char* line;
        const char* planted;
        bool hard;
    } rows[] = {
        {"compile x.모룬", "/tmp/_vos_compile.kelu", false},
        {"x.모룬", "/tmp/_vos_auto.kelu", false},
        {"x.모룬", "/tmp/_vos_auto_err.txt", false},
        {"compile x.모룬", "/tmp/_vos_compile.kelu", true},
    };
    for (const Row& r : rows) {
        const std::string target = home / "precious.txt";
        WriteFile(target, "keep", 0644);
        unlink(ran.c_str());
        unlink(r.planted);
        ASSERT_EQ(r.hard ? link(target.c_str(), r.planted) : symlink(target.c_str(), r.planted), 0) << r.planted;
        CompWindow* w = FreshTerm();
        Run(w, r.line);
        unlink(r.planted);
        EXPECT_EQ(ReadFile(target), "keep") << r.line << " through " << r.planted;
        EXPECT_FALSE(std::filesystem::exists(ran)) << r.line << ": the tool ran";
        EXPECT_EQ(Lines(w).back(), std::string("  refused: ") + r.planted + " is a link or not a file of yours alone")
            << r.line;
    }
    // Without links the files are made private to the user.
    CompWindow* w = FreshTerm();
    Run(w, "compile x.모룬");
    struct stat st;
    ASSERT_EQ(stat("/tmp/_vos_compile.kelu", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile("/tmp/_vos_compile.kelu"), "compiled\n");
}

// A command refused at one of the fixed names before it compiled leaves the
// other names as they were: no empty output where there was none, and an
// earlier output (another Terminal's) neither emptied nor replaced.
TEST_F(TerminalJobs, RefusedCommandLeavesTheOtherFixedNamesAlone) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt");
    const std::string ran = home / "ran";
    Tool("morunc_high", "echo compiled; echo x > " + ran + "\n");
    const std::string target = home / "precious.txt";
    struct Row {
        const char* planted;  // a link to target
        const char* other;
        const char* earlier;  // the other's content before, null: none there
    } rows[] = {
        {"/tmp/_vos_auto_err.txt", "/tmp/_vos_auto.kelu", nullptr},
        {"/tmp/_vos_auto_err.txt", "/tmp/_vos_auto.kelu", "earlier output\n"},
        {"/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt", nullptr},
        {"/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt", "earlier messages\n"},
    };
    for (const Row& r : rows) {
        WriteFile(target, "keep", 0644);
        unlink(ran.c_str());
        unlink(r.planted);
        unlink(r.other);
        ASSERT_EQ(symlink(target.c_str(), r.planted), 0) << r.planted;
        struct stat before {};
        if (r.earlier) {
            WriteFile(r.other, r.earlier, 0600);
            ASSERT_EQ(stat(r.other, &before), 0);
        }
        CompWindow* w = FreshTerm();
        Run(w, "x.모룬");
        EXPECT_EQ(Lines(w).back(), std::string("  refused: ") + r.planted + " is a link or not a file of yours alone");
        EXPECT_FALSE(std::filesystem::exists(ran)) << r.planted << ": the tool ran";
        struct stat after {};
        if (r.earlier) {
            ASSERT_EQ(stat(r.other, &after), 0) << r.other;
            EXPECT_EQ(ReadFile(r.other), r.earlier) << r.other;
            EXPECT_EQ(after.st_ino, before.st_ino) << r.other << " replaced";
        } else {
            EXPECT_NE(lstat(r.other, &after), 0) << r.other << " made, though nothing was compiled";
        }
        unlink(r.planted);
        unlink(r.other);
    }
    EXPECT_EQ(ReadFile(target), "keep");
}

// Another user's file at a fixed name is refused as such, with the line a
// link gets, whatever the open said: for root (who may open it) and for a
// user who may not (EACCES, where a file writable by all gives EPERM). The
// file keeps its content and nothing is made at the other names.
TEST_F(TerminalJobs, FilesOfOthersAtTheFixedNamesAreRefusedForEveryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away and running as another user need root";
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt");
    constexpr uid_t kOwner = 4321;    // the file's owner
    constexpr uid_t kNobody = 65534;  // a user who is not root
    // The copy running as another user reaches the tool folder, and its tool
    // may say it ran.
    chmod(home.path().c_str(), 0755);
    const std::string box = home / "box";
    std::filesystem::create_directories(box);
    chmod(box.c_str(), 0777);
    const std::string ran = box + "/ran";
    Tool("morunc_high", "echo compiled; echo x > " + ran + "\n");
    const char* const kNames[] = {"/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt"};
    struct Row {
        const char* line;
        const char* planted;
        mode_t mode;
        uid_t runner;
    } rows[] = {
        {"compile x.모룬", "/tmp/_vos_compile.kelu", 0644, kNobody},
        {"compile x.모룬", "/tmp/_vos_compile.kelu", 0666, kNobody},
        {"compile x.모룬", "/tmp/_vos_compile.kelu", 0644, 0},
        {"x.모룬", "/tmp/_vos_auto.kelu", 0644, kNobody},
        {"x.모룬", "/tmp/_vos_auto_err.txt", 0644, kNobody},
        {"x.모룬", "/tmp/_vos_auto_err.txt", 0666, kNobody},
        {"x.모룬", "/tmp/_vos_auto_err.txt", 0644, 0},
    };
    for (const Row& r : rows) {
        const std::string what = std::string(r.line) + " as uid " + std::to_string(r.runner) + " at " + r.planted;
        for (const char* name : kNames) unlink(name);
        unlink(ran.c_str());
        WriteFile(r.planted, "theirs", r.mode);
        ASSERT_EQ(chown(r.planted, kOwner, kOwner), 0);
        Strings lines;
        if (r.runner == 0) {
            CompWindow* w = FreshTerm();
            Run(w, r.line);
            lines = Lines(w);
        } else {
            lines = RunAsUser(r.runner, r.line);
        }
        ASSERT_FALSE(lines.empty()) << what;
        EXPECT_EQ(lines.back(), std::string("  refused: ") + r.planted + " is a link or not a file of yours alone")
            << what;
        EXPECT_FALSE(std::filesystem::exists(ran)) << what << ": the tool ran";
        EXPECT_EQ(ReadFile(r.planted), "theirs") << what;
        for (const char* name : kNames) {
            struct stat st;
            if (strcmp(name, r.planted) != 0) {
                EXPECT_NE(lstat(name, &st), 0) << what << ": " << name << " made";
            }
        }
        unlink(r.planted);
    }
}

// The files only the Terminal reads back (the program `run` compiles, the
// messages of `compile`) are its own: a link, or another user's file, left
// at their old /tmp names is neither written through nor in the way.
TEST_F(TerminalJobs, FilesLeftAtTheOldScratchNamesAreLeftAlone) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu", "/tmp/_vos_run.kelu", "/tmp/_vos_compile_err.txt");
    Tool("morunc_high",
         "case \"$1\" in *bad*) echo \"line 1: bad token\" >&2; exit 2;; esac\necho \"program of $1\"\n");
    Tool("vantelc", "cat \"$2\"\n");
    const std::string target = home / "precious.txt";
    struct Row {
        const char* line;
        const char* planted;
        bool others_file;  // else a link to target
        Strings shown;     // from the first output line of the command
    } rows[] = {
        {"run x.모룬",
         "/tmp/_vos_run.kelu",
         false,
         {"  $ vantelc run x.모룬", "program of x.모룬", "✓ VM halted cleanly"}},
        {"run x.모룬",
         "/tmp/_vos_run.kelu",
         true,
         {"  $ vantelc run x.모룬", "program of x.모룬", "✓ VM halted cleanly"}},
        {"compile bad.모룬",
         "/tmp/_vos_compile_err.txt",
         false,
         {"  $ morunc_high bad.모룬", "line 1: bad token", "✗ compilation failed"}},
        {"compile bad.모룬",
         "/tmp/_vos_compile_err.txt",
         true,
         {"  $ morunc_high bad.모룬", "line 1: bad token", "✗ compilation failed"}},
    };
    for (const Row& r : rows) {
        if (r.others_file && geteuid() != 0) continue;  // giving a file away needs root
        WriteFile(target, "keep", 0644);
        unlink(r.planted);
        if (r.others_file) {
            WriteFile(r.planted, "theirs", 0644);
            ASSERT_EQ(chown(r.planted, 65534, 65534), 0);
        } else {
            ASSERT_EQ(symlink(target.c_str(), r.planted), 0) << r.planted;
        }
        CompWindow* w = FreshTerm();
        Run(w, r.line);
        EXPECT_EQ(Lines(w, 1), r.shown) << r.line << " with " << r.planted;
        EXPECT_EQ(ReadFile(target), "keep") << r.line << " through " << r.planted;
        if (r.others_file) {
            EXPECT_EQ(ReadFile(r.planted), "theirs") << r.line;
        }
        unlink(r.planted);
    }
}

// Two Terminals whose compilers have both written before either is done:
// each runs its own program and reports its own output, and the fixed output
// of `compile` holds one whole program, not a mix of the two.
TEST_F(TerminalJobs, TwoTerminalsCompilingAtOnceKeepTheirOwnFiles) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu");
    const std::string ready = home / "ready.";
    // a.모룬 compiles to 2 cubes, b.모룬 to 3.
    Tool("morunc_high",
         "case \"$1\" in a*) printf '%054d' 0;; *) printf '%081d' 1;; esac\n"
         "touch '" +
             ready +
             "'\"$1\"\n"
             // A bound that only guards against a hang.
             "i=0; until [ -e '" +
             ready + "a.모룬' ] && [ -e '" + ready + "b.모룬' ] || [ $i -ge 3000 ]; do sleep 0.01; i=$((i+1)); done\n");
    Tool("vantelc", "wc -c < \"$2\"\n");
    comp_create_window(&g_comp, "Terminal", 10, 40, 500, 300, APP_TERMINAL);
    CompWindow* a = FreshTerm();
    CompWindow* b = &g_comp.windows[g_comp.window_count - 1];
    b->term.line_count = 0;
    for (const char* cmd : {"run", "compile"}) {
        unlink((ready + "a.모룬").c_str());
        unlink((ready + "b.모룬").c_str());
        a->term.line_count = 0;
        b->term.line_count = 0;
        Start(a, std::string(cmd) + " a.모룬");
        Start(b, std::string(cmd) + " b.모룬");
        ASSERT_TRUE(Settle()) << cmd;
        if (std::string(cmd) == "run") {
            EXPECT_EQ(Lines(a, 2), (Strings{"54", "✓ VM halted cleanly"}));
            EXPECT_EQ(Lines(b, 2), (Strings{"81", "✓ VM halted cleanly"}));
        } else {
            EXPECT_EQ(Lines(a, 2), Strings{"✓ a.모룬 → /tmp/_vos_compile.kelu (54 bytes, 2 cubes)"});
            EXPECT_EQ(Lines(b, 2), Strings{"✓ b.모룬 → /tmp/_vos_compile.kelu (81 bytes, 3 cubes)"});
            const std::string out = ReadFile("/tmp/_vos_compile.kelu");
            EXPECT_TRUE(out == std::string(53, '0') + "0" || out == std::string(80, '0') + "1") << out;
        }
    }
    // The desktop's private folder keeps nothing of ended commands.
    const std::string folder = scratch_dir("vantelos_term");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind(std::string(scratch_base()) + "/vantelos_term.", 0), 0u) << folder;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
}

// TMPDIR pointed at a fresh folder under `base` while this lives: the
// desktop's private folder is made anew there, and removed at the end.
class TmpdirUnder {
public:
    explicit TmpdirUnder(const char* base) {
        const char* was = getenv("TMPDIR");
        had_ = was != nullptr;
        if (had_) saved_ = was;
        std::string pattern = std::string(base) + "/vos_tmpdir_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        if (!path_.empty()) setenv("TMPDIR", path_.c_str(), 1);
        scratch_dir_remove("vantelos_term");
    }
    ~TmpdirUnder() {
        scratch_dir_remove("vantelos_term");
        if (had_) setenv("TMPDIR", saved_.c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TmpdirUnder(const TmpdirUnder&) = delete;
    TmpdirUnder& operator=(const TmpdirUnder&) = delete;
    const std::string& path() const { return path_; }

private:
    bool had_ = false;
    std::string saved_;
    std::string path_;
};

// With TMPDIR on another file system than /tmp (a tmpfs, the home), the
// outputs written in the private folder cannot be renamed onto the fixed
// names: they still arrive there whole, replacing the earlier ones, and no
// copy is left beside them or in the private folder, also when the last step
// fails.
TEST_F(TerminalJobs, FixedOutputsArriveWhenTmpdirIsOnAnotherFileSystem) {
    SKIP_UNLESS_TMP_NAMES_USABLE("/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt");
    struct stat tmp_st, shm_st;
    if (stat("/tmp", &tmp_st) != 0 || stat("/dev/shm", &shm_st) != 0 || tmp_st.st_dev == shm_st.st_dev)
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as /tmp";
    TmpdirUnder tmpdir("/dev/shm");
    if (tmpdir.path().empty()) GTEST_SKIP() << "no folder can be made in /dev/shm: " << strerror(errno);

    // More than one read of the copy, and no two neighbouring bytes alike.
    std::string big;
    for (int i = 0; i < 40000; ++i) big += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    const std::string big_file = home / "big.kelu";
    WriteFile(big_file, big);
    Tool("morunc_high",
         "case \"$1\" in\n"
         "  bad*) echo 'line 1: bad token' >&2; exit 2;;\n"
         "  big*) cat '" +
             big_file +
             "';;\n"
             // Something the compiled output cannot replace, made after the
             // names were checked.
             "  dir*) mkdir /tmp/_vos_compile.kelu; echo small;;\n"
             "esac\n");
    struct Output {
        const char* name;
        std::string bytes;
    };
    struct Row {
        const char* line;
        std::vector<Output> outputs;
        std::string shown;  // the command's last line
    } rows[] = {
        {"compile big.모룬",
         {{"/tmp/_vos_compile.kelu", big}},
         "✓ big.모룬 → /tmp/_vos_compile.kelu (40000 bytes, 1481 cubes)"},
        {"compile bad.모룬", {{"/tmp/_vos_compile.kelu", ""}}, "✗ compilation failed"},
        {"big.모룬", {{"/tmp/_vos_auto.kelu", big}, {"/tmp/_vos_auto_err.txt", ""}}, "  → /tmp/_vos_auto.kelu"},
        {"bad.모룬",
         {{"/tmp/_vos_auto.kelu", ""}, {"/tmp/_vos_auto_err.txt", "line 1: bad token\n"}},
         "  compile error (see /tmp/_vos_auto_err.txt)"},
        {"compile dir.모룬", {}, "  refused: /tmp/_vos_compile.kelu is a link or not a file of yours alone"},
    };
    // Copies are made beside the fixed names, as <name>.XXXXXX.
    auto copies_left = [] {
        std::string left;
        for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
            const std::string name = e.path().filename().string();
            for (const char* fixed : {"_vos_compile.kelu.", "_vos_auto.kelu.", "_vos_auto_err.txt."})
                if (name.rfind(fixed, 0) == 0) left += name + " ";
        }
        return left;
    };
    for (const Row& r : rows) {
        for (const char* name : {"/tmp/_vos_compile.kelu", "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt"})
            unlink(name);
        for (const Output& o : r.outputs) WriteFile(o.name, "earlier", 0600);
        CompWindow* w = FreshTerm();
        Start(w, r.line);
        const bool settled = Settle();
        rmdir("/tmp/_vos_compile.kelu");  // the planted folder, before any assertion returns
        ASSERT_TRUE(settled) << r.line;
        EXPECT_EQ(Lines(w).back(), r.shown) << r.line;
        for (const Output& o : r.outputs) {
            const std::string got = ReadFile(o.name);
            EXPECT_TRUE(got == o.bytes) << r.line << ": " << o.name << " holds " << got.size() << " bytes, not "
                                        << o.bytes.size() << ": " << got.substr(0, 40);
            struct stat st;
            ASSERT_EQ(lstat(o.name, &st), 0) << r.line << ": " << o.name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << r.line << ": " << o.name;
        }
        EXPECT_EQ(copies_left(), "") << r.line;
    }
    // The private folder was the one under TMPDIR, and keeps nothing.
    const std::string folder = scratch_dir("vantelos_term");
    EXPECT_EQ(folder.rfind(tmpdir.path() + "/vantelos_term.", 0), 0u) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
}

// Tools run only from a tool folder that no one but the user (or root) can
// change; otherwise one line says why and nothing runs.
TEST_F(TerminalJobs, ToolFolderMustBeTrusted) {
    const std::string ran = home / "ran";
    struct Row {
        const char* what;
        std::function<void()> setup;
        std::string refusal;
    } rows[] = {
        {"no home folder", [] { shell_home[0] = '\0'; },
         "  refused: no home folder (HOME unset, no password entry), so no tool folder"},
        {"folder writable by others", [&] { chmod(ToolDir().c_str(), 0777); },
         "  refused: tool folder " + ToolDir() + ": writable by others or not owned by you or root"},
        {"folder writable by its group", [&] { chmod(ToolDir().c_str(), 0775); },
         "  refused: tool folder " + ToolDir() + ": writable by others or not owned by you or root"},
        {"tool writable by others", [&] { chmod((ToolDir() + "/morunc_high").c_str(), 0757); },
         "  refused: " + ToolDir() + "/morunc_high: writable by others or not owned by you or root"},
        {"tool missing", [&] { unlink((ToolDir() + "/morunc_high").c_str()); },
         "  refused: " + ToolDir() + "/morunc_high: not found"},
        {"folder missing", [&] { std::filesystem::remove_all(ToolDir()); },
         "  refused: tool folder " + ToolDir() + ": not found"},
    };
    for (const Row& r : rows) {
        std::filesystem::create_directories(ToolDir());
        chmod(ToolDir().c_str(), 0755);
        Tool("morunc_high", "echo x > " + ran + "\n");
        unlink(ran.c_str());
        const std::string saved = shell_home;
        r.setup();
        CompWindow* w = FreshTerm();
        Run(w, "compile x.모룬");
        snprintf(shell_home, sizeof shell_home, "%s", saved.c_str());
        EXPECT_EQ(Lines(w, 1), (Strings{"  $ morunc_high x.모룬", r.refusal})) << r.what;
        EXPECT_FALSE(std::filesystem::exists(ran)) << r.what << ": the tool ran";
    }
    if (geteuid() == 0) {
        // Someone else's folder or program, even when not writable by others.
        std::filesystem::create_directories(ToolDir());
        chmod(ToolDir().c_str(), 0755);
        Tool("morunc_high", "echo x > " + ran + "\n");
        ASSERT_EQ(chown((ToolDir() + "/morunc_high").c_str(), 4321, 4321), 0);
        CompWindow* w = FreshTerm();
        Run(w, "compile x.모룬");
        EXPECT_EQ(Lines(w).back(),
                  "  refused: " + ToolDir() + "/morunc_high: writable by others or not owned by you or root");
        ASSERT_EQ(chown(ToolDir().c_str(), 4321, 4321), 0);
        w = FreshTerm();
        Run(w, "!echo x > " + ran);
        EXPECT_EQ(Lines(w).back(),
                  "  refused: tool folder " + ToolDir() + ": writable by others or not owned by you or root");
        EXPECT_FALSE(std::filesystem::exists(ran));
    }
}

// Whether someone holds the flock on the file at path: a second open of it
// asks without waiting.
bool LockTaken(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return taken;
}

// The fixed /tmp names are one set for the whole machine: a test using them
// holds a lock that every copy of the tests takes, of any build tree and
// user, and the lock file stays usable by all.
TEST(TermTmpNamesLock, HeldWhileTheNamesAreInUse) {
    {
        TermTmpNames names;
        ASSERT_TRUE(names.lock().held()) << strerror(names.lock().error());
        EXPECT_TRUE(LockTaken(kTermTmpLock)) << "another build tree would write at the names meanwhile";
    }
    EXPECT_FALSE(LockTaken(kTermTmpLock)) << "released at the end";
    struct stat st;
    ASSERT_EQ(stat(kTermTmpLock, &st), 0) << "the lock file stays for the next holder";
}

TEST(TermTmpNamesLock, LockFileUsableByEveryUser) {
    TempDir dir;
    // A sticky folder writable by all, as /tmp is.
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    struct Row {
        const char* what;
        bool made_before;  // else the lock makes it
        mode_t mode;       // of one made before
        uid_t owner;       // of one made before
        uid_t taker;       // 0: this process
    } rows[] = {
        {"made under umask 077", false, 0, 0, 0},
        {"made by another user, readable by all", true, 0644, 4321, 65534},
        {"made by this user for all", true, 0666, 0, 65534},
    };
    int n = 0;
    for (const Row& r : rows) {
        const bool needs_root = r.owner != 0 || r.taker != 0;
        if (needs_root && geteuid() != 0) continue;  // giving files away and other users need root
        const std::string path = dir / ("lock" + std::to_string(n++));
        if (r.made_before) {
            WriteFile(path, "", r.mode);
            if (r.owner != 0) {
                ASSERT_EQ(chown(path.c_str(), r.owner, r.owner), 0) << r.what;
            }
        }
        if (r.taker == 0) {
            const mode_t saved = umask(077);
            {
                MachineLock lock(path.c_str());
                umask(saved);
                ASSERT_TRUE(lock.held()) << r.what << ": " << strerror(lock.error());
                EXPECT_TRUE(LockTaken(path.c_str())) << r.what;
            }
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << r.what;
            EXPECT_EQ(st.st_mode & 0777, 0666u) << r.what;
        } else {
            // The other user takes the lock and holds it until told to go.
            int held[2], go[2];
            ASSERT_EQ(pipe(held), 0);
            ASSERT_EQ(pipe(go), 0);
            const pid_t pid = fork();
            if (pid == 0) {
                close(held[0]);
                close(go[1]);
                if (setgroups(0, nullptr) != 0 || setresgid(r.taker, r.taker, r.taker) != 0 ||
                    setresuid(r.taker, r.taker, r.taker) != 0)
                    _exit(3);
                MachineLock lock(path.c_str());
                const char said = lock.held() ? 'y' : 'n';
                if (write(held[1], &said, 1) != 1) _exit(4);
                char c;
                if (read(go[0], &c, 1) < 0) _exit(5);
                _exit(0);
            }
            close(held[1]);
            close(go[0]);
            char said = 0;
            EXPECT_EQ(read(held[0], &said, 1), 1) << r.what;
            EXPECT_EQ(said, 'y') << r.what << ": uid " << r.taker << " could not take the lock";
            EXPECT_TRUE(LockTaken(path.c_str())) << r.what;
            close(go[1]);
            close(held[0]);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.what;
        }
    }
}

}  // namespace
