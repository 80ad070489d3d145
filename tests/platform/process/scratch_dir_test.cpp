// Private folders for a process's scratch files: where they are made, that
// they are private, made anew when lost, and gone however the process ends.
#include "platform/process/scratch_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string p = "/tmp/vscratch_XXXXXX";
        ASSERT_NE(mkdtemp(p.data()), nullptr);
        base_ = p;
        const char* old = getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", base_.c_str(), 1);
    }
    void TearDown() override {
        scratch_dir_remove("t_one");
        scratch_dir_remove("t_two");
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ec;
        // Folders a failing case left locked are opened up first, so nothing
        // stays behind in /tmp.
        for (auto it = std::filesystem::recursive_directory_iterator(base_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(base_, ec);
    }
    std::string base_, old_;
    bool had_ = false;
};

TEST_F(ScratchDir, OnePrivateFolderPerPrefix) {
    const std::string one = scratch_dir("t_one");
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.rfind(base_ + "/t_one.", 0), 0u) << one;
    EXPECT_EQ(one.size(), base_.size() + 7 + 6);
    EXPECT_EQ(mode_of(one), 0700u);
    EXPECT_EQ(scratch_dir("t_one"), one) << "the same folder for the life of the process";
    EXPECT_EQ(scratch_file("t_one", "a.kelu"), one + "/a.kelu");
    const std::string two = scratch_dir("t_two");
    EXPECT_NE(two, one);
    std::ofstream(one + "/a.kelu") << "x";
    scratch_dir_remove("t_one");
    EXPECT_FALSE(exists(one)) << "removed with what it held";
    EXPECT_TRUE(exists(two));
    EXPECT_NE(scratch_dir("t_one"), one) << "a new one after removal";
    for (const char* bad : {"", "a/b", "a_prefix_far_too_long_for_the_table_x"}) {
        EXPECT_EQ(scratch_dir(bad), "") << bad;
    }
}

// Unset, empty or relative (children run in other folders): /tmp.
TEST_F(ScratchDir, BaseIsAFullTmpdirElseTmp) {
    EXPECT_STREQ(scratch_base(), base_.c_str());
    for (const char* value : {static_cast<const char*>(nullptr), "", "tmp"}) {
        if (value) setenv("TMPDIR", value, 1);
        else unsetenv("TMPDIR");
        EXPECT_STREQ(scratch_base(), "/tmp") << (value ? value : "unset");
    }
    setenv("TMPDIR", (base_ + "/none").c_str(), 1);
    EXPECT_EQ(scratch_dir("t_one"), "") << "no folder where there is none to put it in";
}

// A long-lived process may find its folder removed by a cleaner of /tmp, and
// the name taken by a folder that is not private: a fresh one is made, and
// the one at the old name is not ours to empty or remove.
TEST_F(ScratchDir, LostFolderIsMadeAnew) {
    struct Row {
        const char* what;
        std::function<void(const std::string&)> lose;
    } rows[] = {
        {"removed", [](const std::string& d) { std::filesystem::remove_all(d); }},
        {"name taken, open to all",
         [](const std::string& d) {
             std::filesystem::remove_all(d);
             ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
             chmod(d.c_str(), 0777);
             std::ofstream(d + "/theirs") << "x";
         }},
    };
    for (const Row& row : rows) {
        const std::string old = scratch_dir("t_one");
        ASSERT_FALSE(old.empty());
        row.lose(old);
        const std::string fresh = scratch_dir("t_one");
        EXPECT_NE(fresh, old) << row.what;
        EXPECT_EQ(mode_of(fresh), 0700u) << row.what;
        scratch_dir_remove("t_one");
        if (exists(old)) {
            EXPECT_TRUE(exists(old + "/theirs")) << row.what;
        }
    }
}

// A child process that makes a folder, puts a file in it, says where on a
// pipe and then ends as `how` says.
enum class End { Exit, WaitForSignal, IgnoreTermThenExit };

struct Child {
    pid_t pid = -1;
    std::string folder;
    int release = -1;  // closing it lets a waiting child go on
};

// What a program we started may leave in our folder: folders inside folders,
// one it made read-only, and links to things outside that must stay.
void fill_deep(const std::string& dir, const std::string& outside) {
    std::filesystem::create_directories(dir + "/cache/a/b");
    std::ofstream(dir + "/cache/a/b/obj") << "x";
    std::filesystem::create_directory(dir + "/sealed");
    std::ofstream(dir + "/sealed/f") << "x";
    chmod((dir + "/sealed").c_str(), 0500);
    std::filesystem::create_directory(dir + "/locked");
    chmod((dir + "/locked").c_str(), 0);
    std::filesystem::create_directory_symlink(outside, dir + "/to_outside");
    std::filesystem::create_symlink(outside + "/keep", dir + "/cache/file_link");
}

Child start_child(End how, const std::string& deep_outside = "") {
    int report[2], hold[2];
    if (pipe(report) != 0 || pipe(hold) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        close(hold[1]);
        if (how == End::IgnoreTermThenExit) signal(SIGTERM, SIG_IGN);
        const std::string dir = scratch_dir("t_child");
        if (dir.empty()) _exit(10);
        std::ofstream(dir + "/file") << "x";
        if (!deep_outside.empty()) fill_deep(dir, deep_outside);
        const std::string line = dir + "\n";
        if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(11);
        close(report[1]);
        if (how != End::Exit) {
            char c;
            while (read(hold[0], &c, 1) > 0) {}
        }
        exit(0);
    }
    close(report[1]);
    close(hold[0]);
    Child c;
    c.pid = pid;
    c.release = hold[1];
    char buf[512];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) c.folder.append(buf, static_cast<size_t>(n));
    close(report[0]);
    if (!c.folder.empty()) c.folder.pop_back();
    return c;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return status;
}

TEST_F(ScratchDir, GoneHoweverTheProcessEnds) {
    struct Row {
        const char* what;
        End how;
        int sig;    // sent once the folder is made; 0: none
        bool deep;  // the folder also holds folders, a read-only one and links
    } rows[] = {
        {"exit", End::Exit, 0, false},
        {"SIGTERM", End::WaitForSignal, SIGTERM, false},
        {"SIGINT", End::WaitForSignal, SIGINT, false},
        {"SIGHUP", End::WaitForSignal, SIGHUP, false},
        // Started with SIGTERM ignored: it stays ignored, and exit cleans up.
        {"ignored SIGTERM", End::IgnoreTermThenExit, SIGTERM, false},
        {"deep, exit", End::Exit, 0, true},
        {"deep, SIGTERM", End::WaitForSignal, SIGTERM, true},
        {"deep, SIGINT", End::WaitForSignal, SIGINT, true},
    };
    const std::string outside = base_ + "/outside";
    ASSERT_TRUE(std::filesystem::create_directory(outside));
    std::ofstream(outside + "/keep") << "x";
    for (const Row& row : rows) {
        Child c = start_child(row.how, row.deep ? outside : "");
        ASSERT_GT(c.pid, 0) << row.what;
        EXPECT_EQ(c.folder.rfind(base_ + "/t_child.", 0), 0u) << row.what << ": " << c.folder;
        if (row.sig) kill(c.pid, row.sig);
        close(c.release);
        const int status = wait_for(c.pid);
        if (row.how == End::WaitForSignal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.sig) << row.what << ": ends as it would have";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.what;
        }
        EXPECT_FALSE(exists(c.folder)) << row.what;
        EXPECT_TRUE(exists(outside + "/keep")) << row.what << ": a link is not followed";
    }
}

// Removing a folder now takes everything in it, also what a program we
// started left there, and nothing a link inside points to.
TEST_F(ScratchDir, RemovedWithWhatAProgramLeftInIt) {
    const std::string outside = base_ + "/outside";
    ASSERT_TRUE(std::filesystem::create_directory(outside));
    std::ofstream(outside + "/keep") << "x";
    const std::string one = scratch_dir("t_one");
    ASSERT_FALSE(one.empty());
    fill_deep(one, outside);
    scratch_dir_remove("t_one");
    EXPECT_FALSE(exists(one));
    EXPECT_TRUE(exists(outside + "/keep"));
}

// A child forked from a process with a folder, that exits without exec, takes
// only its own folder with it.
TEST_F(ScratchDir, ForkedChildLeavesTheParentsFolder) {
    const std::string mine = scratch_dir("t_one");
    ASSERT_FALSE(mine.empty());
    Child c = start_child(End::Exit);
    close(c.release);
    const int status = wait_for(c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(c.folder));
    EXPECT_TRUE(exists(mine));
    EXPECT_EQ(scratch_dir("t_one"), mine);
}

}  // namespace
