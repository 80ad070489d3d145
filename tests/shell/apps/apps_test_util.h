// Fixtures for the Terminal and application tests: a 1280 x 800 framebuffer,
// a fresh desktop whose home folder is a temporary folder, and helpers to type
// into a Terminal and read its output.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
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
};
