// A desktop session driven from outside: vantelc --desktop started with a
// home folder of the test's own on the display the test runs in, xdotool for
// keys and clicks (each press held past one 33 ms tick), xwd for pictures
// read back pixel by pixel.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace dsk {

// Waits for ready within a generous bound that only guards against a hang.
inline bool wait_until(const std::function<bool()> &ready, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string capture(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A picture taken with xwd, 0xRRGGBB per pixel.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    bool ok() const { return w > 0; }
};

// Reads an xwd dump of a 24/32-bit TrueColor window.
inline Picture read_xwd(const std::string &bytes) {
    Picture pic;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() < 100) return pic;
    const uint32_t header = be32(b), width = be32(b + 16), height = be32(b + 20);
    const uint32_t byte_order = be32(b + 28), bpp = be32(b + 44), stride = be32(b + 48);
    const uint32_t ncolors = be32(b + 76);
    const size_t data = header + 12ull * ncolors;
    if (bpp != 32 || bytes.size() < data + static_cast<size_t>(stride) * height) return pic;
    pic.w = static_cast<int>(width);
    pic.h = static_cast<int>(height);
    pic.px.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char *p = b + data + static_cast<size_t>(y) * stride + 4ull * x;
            const uint32_t v = byte_order == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                               : be32(p);
            pic.px[static_cast<size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return pic;
}

class Desktop {
public:
    // Starts the desktop with HOME set to home (unset when empty).
    explicit Desktop(const std::string &home) {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0) env.emplace_back(*e);
        if (!home.empty()) env.push_back("HOME=" + home);
        std::vector<char *> envp;
        for (std::string &s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const char *argv[] = {VANTELC, "--desktop", nullptr};
        if (posix_spawn(&pid_, VANTELC, nullptr, nullptr, const_cast<char *const *>(argv), envp.data()) != 0)
            pid_ = -1;
        if (pid_ > 0)
            wait_until([&] {
                const std::string out = capture("xdotool search --name '^VantelOS v7$' 2>/dev/null");
                window_ = out.substr(0, out.find('\n'));
                return !window_.empty();
            });
        // The first frames are drawn once the window shows.
        if (!window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Desktop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    bool up() const { return !window_.empty(); }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    void xdo(const std::string &args) const {
        std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    // Types text key by key, each press held for a while.
    void type(const std::string &text) const {
        xdo("windowfocus --sync " + window_);
        for (char c : text) {
            std::string arg(1, c);
            std::string q = "'";
            for (char ch : arg) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            q += "'";
            xdo("type --window " + window_ + " --delay 40 " + q);
        }
    }
    // A key combination (xdotool names), held past one tick.
    void key(const std::string &combo) const {
        xdo("windowfocus --sync " + window_);
        xdo("keydown " + combo + " sleep 0.1 keyup " + combo);
    }
    // A left click at window coordinates, held past one tick (several: a
    // sanitized build draws a frame far slower than 33 ms).
    void click(int x, int y) const {
        xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
            " sleep 0.1 mousedown 1 sleep 0.4 mouseup 1");
    }
    Picture picture() const { return read_xwd(capture("xwd -silent -id " + window_)); }

private:
    pid_t pid_ = -1;
    std::string window_;
};

// Pixels that differ between two pictures inside a rectangle.
inline int changed(const Picture &a, const Picture &b, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

}  // namespace dsk
