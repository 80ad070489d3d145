/*
 * Runs real shell children and real files through the process layer, and checks what comes back as
 * output, exit status and errno. The child tests share one path: fill a ProcStart, call
 * proc_start, collect output with Drain until the child has ended, then call proc_release. The
 * other tests cover opening a private file, finding the home folder, and accepting or refusing
 * folders and programs by their permission bits. File tests work inside a TempDir, which removes
 * its folder when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/process.h"

namespace {

struct TempDir {
    TempDir() {
        std::string p = (std::filesystem::temp_directory_path() / "vproc_XXXXXX").string();
        // mkdtemp rewrites the X characters in place, so p holds the real name afterwards; on
        // failure the path stays empty.
        path = mkdtemp(p.data()) ? p : "";
    }
    ~TempDir() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Polls the child until it ended and its output closed; a bound guards
// against a hang only.
std::string Drain(ProcChild* c, int* status) {
    std::string out;
    char buf[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool closed = false;
    while (std::chrono::steady_clock::now() < end) {
        const long n = proc_poll_output(c, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        // Closed output alone does not end the loop: a child may close its output before it exits,
        // so its end is asked for separately. Asking only after the close also means that no late
        // bytes are missed.
        if (n < 0) closed = true;
        if (closed && proc_ended(c, status)) break;
        // Sleeps only when nothing was read, so a child with much to say is drained without
        // pauses.
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

TEST(ProcChild, OutputErrorsAndStatus) {
    // Standard output and standard error arrive in one stream, in the order written. Death by a
    // signal is reported the shell's way, as 128 plus its number: 128 + 15 = 143 for SIGTERM.
    struct Row {
        const char* script;
        std::string out;
        int status;
    } rows[] = {
        {"echo out; echo err >&2; exit 3", "out\nerr\n", 3},
        {"read x; echo \"[$x]\"", "[]\n", 0},  // standard input is at its end
        {"kill -TERM $$", "", 128 + SIGTERM},
        {"yes | head -c 4", "y\ny\n", 0},  // SIGPIPE is back at its default
    };
    for (const Row& r : rows) {
        const char* argv[] = {"/bin/sh", "-c", r.script, nullptr};
        ProcStart how;
        how.argv = argv;
        ProcChild* c = proc_start(how);
        ASSERT_NE(c, nullptr);
        int status = -1;
        EXPECT_EQ(Drain(c, &status), r.out) << r.script;
        EXPECT_EQ(status, r.status) << r.script;
        proc_release(c, false);
    }
    // A program that cannot be run is reported by proc_start itself as null, not as a child with a
    // failure status.
    const char* missing[] = {"/nonexistent/program", nullptr};
    ProcStart how;
    how.argv = missing;
    EXPECT_EQ(proc_start(how), nullptr);
}

TEST(ProcChild, RunsInTheGivenFolderWithTheGivenFiles) {
    TempDir dir;
    const int dfd = proc_open_trusted_dir(dir.path.c_str());
    ASSERT_GE(dfd, 0);
    const std::string file = dir.path + "/out.txt";
    const int out = proc_open_private(file.c_str());
    ASSERT_GE(out, 0);
    const char* argv[] = {"/bin/sh", "-c", "pwd; echo oops >&2", nullptr};
    ProcStart how;
    how.argv = argv;
    how.dir_fd = dfd;
    how.out_fd = out;
    ProcChild* c = proc_start(how);
    ASSERT_NE(c, nullptr);
    int status = -1;
    // Standard output goes to the file through out_fd, so only the error text is left to poll.
    EXPECT_EQ(Drain(c, &status), "oops\n");
    proc_release(c, false);
    close(out);
    close(dfd);
    std::ifstream f(file);
    std::string line;
    std::getline(f, line);
    // Both sides are resolved, as the temporary folder may itself be reached through a symbolic
    // link that pwd spells differently.
    EXPECT_EQ(std::filesystem::canonical(line), std::filesystem::canonical(dir.path));
}

TEST(ProcChild, GroupSignalReachesWhatTheChildStarted) {
    // The shell prints the process id of its background sleep, then waits, so both are alive when
    // the signal is sent.
    const char* argv[] = {"/bin/sh", "-c", "sleep 30 & echo $!; wait", nullptr};
    ProcStart how;
    how.argv = argv;
    ProcChild* c = proc_start(how);
    ASSERT_NE(c, nullptr);
    std::string out;
    char buf[64];
    // Drain would not do here: the sleeping grandchild keeps the output open. Reading up to the
    // newline makes sure the whole number has arrived.
    for (int i = 0; i < 20000 && out.find('\n') == std::string::npos; ++i) {
        const long n = proc_poll_output(c, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t grandchild = std::atoi(out.c_str());
    // atoi gives 0 for empty text, so a child that printed nothing stops the test here.
    ASSERT_GT(grandchild, 0);
    proc_signal_group(c, SIGKILL);
    int status = -1;
    Drain(c, &status);
    EXPECT_EQ(status, 128 + SIGKILL);
    proc_release(c, false);
    // The grandchild was killed too (reaped by whoever adopted it).
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string text;
        // A killed process stays listed as a zombie until its new parent reaps it, so state Z
        // after the bracketed name counts as gone, like a missing entry.
        gone = !std::getline(stat, text) || text.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
}

TEST(ProcOpenPrivate, RefusesWhatIsNotOurOwnSingleFile) {
    TempDir dir;
    const std::string target = dir.path + "/target", name = dir.path + "/fixed";
    auto reset = [&] {
        unlink(name.c_str());
        std::ofstream(target) << "keep";
    };
    struct Row {
        const char* what;
        std::function<void()> plant;
        int err;  // 0: opened
    } rows[] = {
        {"nothing there", [] {}, 0},
        {"old file of ours", [&] { std::ofstream(name) << "old content"; }, 0},
        {"symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0); }, ELOOP},
        {"hard link", [&] { ASSERT_EQ(link(target.c_str(), name.c_str()), 0); }, EPERM},
        {"folder", [&] { ASSERT_EQ(mkdir(name.c_str(), 0700), 0); }, EISDIR},
    };
    for (const Row& r : rows) {
        reset();
        r.plant();
        const int fd = proc_open_private(name.c_str());
        if (r.err == 0) {
            ASSERT_GE(fd, 0) << r.what;
            struct stat st;
            ASSERT_EQ(fstat(fd, &st), 0);
            // The old file had content, so size 0 shows it was emptied on opening; the next check
            // holds its mode to 0600 as well.
            EXPECT_EQ(st.st_size, 0) << r.what;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << r.what;
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << r.what;
            EXPECT_EQ(errno, r.err) << r.what;
        }
        // The hard link shares its data with the target, so emptying the file before checking its
        // link count would lose "keep" here.
        std::ifstream t(target);
        std::string text;
        t >> text;
        EXPECT_EQ(text, "keep") << r.what;
        // Takes away the planted folder too, which the unlink in reset could not; a symbolic link
        // is removed without touching its target.
        std::filesystem::remove_all(name);
    }
}

TEST(ProcHomeFolder, FromHomeElseThePasswordEntry) {
    const char* saved = getenv("HOME");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    const passwd* pw = getpwuid(getuid());
    const std::string entry = pw && pw->pw_dir ? pw->pw_dir : "";
    char out[256];
    setenv("HOME", "/some/where", 1);
    EXPECT_TRUE(proc_home_folder(out, sizeof out));
    EXPECT_STREQ(out, "/some/where");
    // An empty HOME counts as none. Unsetting comes last, so a HOME that was absent at the start
    // is absent again at the end.
    for (bool empty : {true, false}) {
        if (empty) setenv("HOME", "", 1);
        else unsetenv("HOME");
        EXPECT_EQ(proc_home_folder(out, sizeof out), !entry.empty());
        EXPECT_EQ(out, entry) << (empty ? "empty HOME" : "no HOME");
    }
    if (saved) setenv("HOME", keep.c_str(), 1);
}

TEST(ProcTrust, FoldersAndPrograms) {
    TempDir dir;
    const std::string tool = dir.path + "/tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    struct Row {
        mode_t dir_mode, tool_mode;
        int dir_err, tool_err;  // 0: accepted
    } rows[] = {
        {0755, 0755, 0, 0},     {0700, 0500, 0, 0},     {0775, 0755, EPERM, 0},
        {0757, 0755, EPERM, 0}, {0755, 0775, 0, EPERM}, {0755, 0644, 0, EACCES},  // no execute bit
    };
    // Write permission for group or others is refused with EPERM, on folder and program alike:
    // 0775 and 0757 fail where 0755 passes. When the folder is refused there is no descriptor to
    // look in, so that row's tool_err is not checked.
    for (const Row& r : rows) {
        chmod(dir.path.c_str(), r.dir_mode);
        chmod(tool.c_str(), r.tool_mode);
        const int fd = proc_open_trusted_dir(dir.path.c_str());
        // errno is saved at once, before later calls can change it.
        const int dir_err = fd < 0 ? errno : 0;
        EXPECT_EQ(dir_err, r.dir_err) << std::oct << r.dir_mode;
        if (fd < 0) continue;
        const int rc = proc_check_trusted_program(fd, "tool");
        EXPECT_EQ(rc == 0 ? 0 : errno, r.tool_err) << std::oct << r.tool_mode;
        EXPECT_EQ(proc_check_trusted_program(fd, "missing"), -1);
        EXPECT_EQ(errno, ENOENT);
        close(fd);
    }
    chmod(dir.path.c_str(), 0700);
}

}  // namespace
