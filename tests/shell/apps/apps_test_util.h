// Fixtures for the Terminal and application tests: a 1280 x 800 framebuffer,
// a fresh desktop whose home folder is a temporary folder, and helpers to type
// into a Terminal and read its output.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "gfx/framebuffer.h"
#include "shell/app_hooks.h"
#include "shell/comp_state.h"
#include "shell/theme.h"

inline constexpr int kW = 1280;
inline constexpr int kH = 800;

// A folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vos_apps_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        if (made) path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// An exclusive flock on the file at `path`, held while the object lives
// (blocking until it is free). The file stays for the next holder, perhaps
// another user: it is made mode 0666 whatever the umask, opened for reading
// only, which is all flock needs, and an existing one is opened without
// O_CREAT, which a /tmp protecting files of others (fs.protected_regular)
// refuses for them. Removing it would let two holders lock different files.
class MachineLock {
public:
    explicit MachineLock(const char* path) {
        // Another holder may make the file between our two opens.
        for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
            fd_ = open(path, O_RDONLY | O_CLOEXEC);
            if (fd_ >= 0 || errno != ENOENT) break;
            fd_ = open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) fchmod(fd_, 0666);
            else if (errno != EEXIST) break;
        }
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            error_ = errno;
            close(fd_);
            fd_ = -1;
        } else if (fd_ < 0) {
            error_ = errno;
        }
    }
    ~MachineLock() {
        if (fd_ >= 0) close(fd_);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }  // why it is not held

private:
    int fd_ = -1;
    int error_ = 0;
};

// The lock of the Terminal's fixed /tmp names, one for the whole machine.
inline constexpr const char* kTermTmpLock = "/tmp/vantel_term_tmp_names.lock";

// The fixed /tmp names the Terminal writes (the outputs it names to the user
// and its screenshot) and the old scratch names the tests plant files at.
// Every copy of these tests on the machine shares them (other build trees,
// other users): TermTmpNames holds kTermTmpLock from before it looks at them
// until it has put them back, so while one test uses them no other writes
// there. Within one run ctest also keeps these tests apart (vos_tmp_files).
// One process holds one TermTmpNames at a time: a second would wait on the
// first for ever.
inline constexpr const char* kTermTmpNames[] = {
    "/tmp/_vos_compile.kelu",       "/tmp/_vos_auto.kelu", "/tmp/_vos_auto_err.txt",
    "/tmp/vantelos_screenshot.ppm", "/tmp/_vos_run.kelu",  "/tmp/_vos_compile_err.txt",
};

// What a test finds at those names when it starts, and removes at its end
// what it left there itself (a file that was not there, or was another file,
// when it started), so that a run leaves nothing behind: a root run's file
// would otherwise stop the next user's run, the Terminal refusing to replace
// a file of someone else.
class TermTmpNames {
public:
    TermTmpNames() : lock_(kTermTmpLock) {
        for (const char* name : kTermTmpNames) {
            // A stale file the Terminal would refuse (a link, a file with a
            // second name, or someone else's) goes first, where we may remove it.
            struct stat st;
            if (lstat(name, &st) == 0 && !Usable(st)) unlink(name);
            Entry e{name, false, 0, 0};
            if (lstat(name, &st) == 0) e = Entry{name, true, st.st_dev, st.st_ino};
            entries_.push_back(e);
        }
    }
    ~TermTmpNames() {
        for (const Entry& e : entries_) {
            struct stat st;
            if (lstat(e.name, &st) != 0) continue;
            if (!e.existed || st.st_dev != e.dev || st.st_ino != e.ino) unlink(e.name);
        }
    }
    // Why these names cannot be used by this user (someone else's file that
    // we may not remove); empty when they can.
    static std::string Blocked(std::initializer_list<const char*> names) {
        std::string why;
        for (const char* name : names) {
            struct stat st;
            if (lstat(name, &st) == 0 && !Usable(st))
                why += std::string(why.empty() ? "" : "; ") + name + " is left by uid " + std::to_string(st.st_uid) +
                       " and uid " + std::to_string(geteuid()) + " may not remove it";
        }
        return why;
    }

    const MachineLock& lock() const { return lock_; }

private:
    static bool Usable(const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
    }
    struct Entry {
        const char* name;
        bool existed;
        dev_t dev;
        ino_t ino;
    };
    MachineLock lock_;  // first made, last gone
    std::vector<Entry> entries_;
};

// In a test that writes at the Terminal's fixed /tmp names: skips it, saying
// which, when another user's file is in the way.
#define SKIP_UNLESS_TMP_NAMES_USABLE(...)                                  \
    do {                                                                   \
        const std::string blocked_ = TermTmpNames::Blocked({__VA_ARGS__}); \
        if (!blocked_.empty()) GTEST_SKIP() << blocked_;                   \
    } while (0)

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_names.lock().held()) << kTermTmpLock << ": " << strerror(tmp_names.lock().error());
        fb_width = kW;
        fb_height = kH;
        std::fill(fb_rgb, fb_rgb + kW * kH, 0u);
        snprintf(shell_home, sizeof shell_home, "%s", home.path().c_str());
        snprintf(shell_user, sizeof shell_user, "%s", "me");
        snprintf(shell_host, sizeof shell_host, "%s", "box.local");
        std::filesystem::create_directories(ToolDir());
        // Programs run only from a folder no one else can write to, whatever
        // the umask of the test run.
        chmod(ToolDir().c_str(), 0755);
        comp_init(&g_comp, kW, kH);
    }
    // Ends the commands still running (their Terminals are gone).
    void TearDown() override {
        comp_init(&g_comp, kW, kH);
        term_poll_commands(&g_comp);
    }

    std::string ToolDir() const { return home.path() + "/VantelOS/vantelc"; }

    // The start-up Terminal (created second by comp_init).
    CompWindow* Term() { return &g_comp.windows[1]; }

    // A Terminal with an empty output.
    CompWindow* FreshTerm() {
        CompWindow* w = Term();
        w->term.line_count = 0;
        return w;
    }

    void Type(CompWindow* w, const std::string& text) {
        for (unsigned char c : text) term_handle_key(&g_comp, w, c);
    }
    // Puts line into the input as it stands (keys carry only ASCII, and the
    // commands also take UTF-8 text), then presses Enter: the command starts.
    void Start(CompWindow* w, const std::string& line) {
        snprintf(w->term.input, sizeof w->term.input, "%s", line.c_str());
        w->term.input_len = static_cast<int32_t>(strlen(w->term.input));
        term_handle_key(&g_comp, w, 13);
    }
    // Ticks until no program of any Terminal runs, within a bound that only
    // guards against a hang. False when a program is still running.
    static bool Settle(int limit_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            term_poll_commands(&g_comp);
            bool running = false;
            for (int i = 0; i < g_comp.window_count; ++i) running = running || g_comp.windows[i].term.job != 0;
            if (!running) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Start, then tick until the command has ended.
    void Run(CompWindow* w, const std::string& line) {
        Start(w, line);
        ASSERT_TRUE(Settle()) << line;
    }
    // The output lines from index `from` on.
    static std::vector<std::string> Lines(const CompWindow* w, int from = 0) {
        std::vector<std::string> out;
        for (int i = from; i < w->term.line_count; ++i) out.emplace_back(w->term.lines[i]);
        return out;
    }
    static uint32_t Color(const CompWindow* w, int i) { return w->term.line_color[i]; }
    static uint32_t Px(int x, int y) { return fb_rgb[y * kW + x]; }

    TempDir home;
    TermTmpNames tmp_names;
};
