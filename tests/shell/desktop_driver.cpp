#include "desktop_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace desk {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTickMs = 33;

// The ticks a span of ms stands for at the desktop's pace, at least one.
int ticks_in(int ms) { return std::max(1, (ms + kTickMs - 1) / kTickMs); }

uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment of this process with `changes` applied: "NAME=value" sets,
// a bare "NAME" removes.
std::vector<std::string> make_env(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& c : changes) {
        const std::string name = c.substr(0, c.find('='));
        for (size_t i = 0; i < env.size();)
            if (env[i].compare(0, name.size() + 1, name + "=") == 0) env.erase(env.begin() + static_cast<long>(i));
            else ++i;
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    return env;
}

// Starts argv with the given environment, standard input from /dev/null and
// standard output and error appended to `log`; -1 when it cannot start.
// Descriptors made without close-on-exec are inherited as they are.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits up to limit_ms for pid to end; its exit status, or -1 when it is
// still running (or not ours).
int wait_pid(pid_t pid, int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0) return -2;
        if (Clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void end_process(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (wait_pid(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        wait_pid(pid, 3000);
    }
    pid = -1;
}

}  // namespace

bool wait_until(const std::function<bool()>& ready, int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

uint32_t Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0xFF000000u;
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
}

int Picture::count(int x, int y, int bw, int bh, uint32_t rgb) const {
    int n = 0;
    for (int r = y; r < y + bh; ++r)
        for (int c = x; c < x + bw; ++c) n += at(c, r) == rgb ? 1 : 0;
    return n;
}

int Picture::differ(const Picture& other, int x, int y, int bw, int bh) const {
    int n = 0;
    for (int r = y; r < y + bh; ++r)
        for (int c = x; c < x + bw; ++c) n += at(c, r) != other.at(c, r) ? 1 : 0;
    return n;
}

bool Picture::save_ppm(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

Picture read_xwd(const std::string& path) {
    const std::string f = slurp(path);
    Picture pic;
    if (f.size() < 100) return pic;
    const auto* u = reinterpret_cast<const unsigned char*>(f.data());
    auto field = [&](int i) { return be32(u + 4 * i); };
    const uint32_t header = field(0), format = field(2), width = field(4), height = field(5);
    const uint32_t byte_order = field(7), bpp = field(11), stride = field(12);
    const uint32_t rmask = field(14), gmask = field(15), bmask = field(16), ncolors = field(19);
    if (format != 2 || (bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 8192 || height > 8192)
        return pic;
    const size_t data = size_t{header} + size_t{ncolors} * 12;
    if (stride < width * (bpp / 8) || f.size() < data + size_t{stride} * height) return pic;
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (!(mask >> shift & 1)) ++shift;
        return (v & mask) >> shift & 0xFF;
    };
    pic.w = static_cast<int>(width);
    pic.h = static_cast<int>(height);
    pic.px.resize(size_t{width} * height);
    const size_t step = bpp / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = u + data + size_t{y} * stride + x * step;
            uint32_t v = 0;
            for (size_t k = 0; k < step; ++k)
                v |= byte_order == 0 ? uint32_t{p[k]} << (8 * k) : uint32_t{p[k]} << (8 * (step - 1 - k));
            pic.px[size_t{y} * width + x] = channel(v, rmask) << 16 | channel(v, gmask) << 8 | channel(v, bmask);
        }
    return pic;
}

bool DesktopDriver::start(const Options& o) {
    stop();
    notes_.clear();
    char tmpl[] = "/tmp/vantel_desktop_drv_XXXXXX";
    if (!mkdtemp(tmpl)) {
        notes_ += "no work folder\n";
        return false;
    }
    work_ = tmpl;
    if (!start_server(o.width, o.height)) return false;
    if (!start_desktop(o)) return false;
    // The window is black until the first frame is painted.
    const bool drawn =
        wait_for([](const Picture& p) { return p.count(0, 0, p.w, 40, 0x000000) < p.w * 40 / 2; }, 15000);
    if (!drawn) notes_ += "the desktop never drew a frame\n";
    return drawn && running();
}

bool DesktopDriver::start_server(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        notes_ += "no pipe\n";
        return false;
    }
    // -displayfd: the server picks a free display and writes its number.
    // -r: no key repeats. The server repeats a key held past its delay on the
    // wall clock, so on a busy machine a keystroke whose release came late
    // would arrive twice; the desktop gets exactly the keys the test sends.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-r", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                  make_env({}), work_ + "/xvfb.log");
    close(fds[1]);
    if (xvfb_ < 0) {
        close(fds[0]);
        notes_ += "Xvfb did not start\n";
        return false;
    }
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        notes_ += "Xvfb named no display\n" + slurp(work_ + "/xvfb.log");
        return false;
    }
    display_ = ":" + number;
    return true;
}

bool DesktopDriver::start_desktop(const Options& o) {
    home_ = o.home;
    own_home_ = home_.empty();
    if (own_home_) {
        home_ = work_ + "/home";
        std::filesystem::create_directories(home_ + "/VantelOS/vantelc");
        // Whatever the umask: the desktop refuses a tool folder others may write.
        chmod((home_ + "/VantelOS").c_str(), 0755);
        chmod((home_ + "/VantelOS/vantelc").c_str(), 0755);
    }
#ifdef VANTEL_DESKTOP_PROGRAM
    const std::string program = o.program.empty() ? VANTEL_DESKTOP_PROGRAM : o.program;
#else
    const std::string program = o.program;
#endif
    std::vector<std::string> changes = {"DISPLAY=" + display_, "HOME=" + home_};
    // The desktop counts its ticks in this file; settle() and every input
    // that must last some frames wait on the count, never on the clock.
    const std::string counter = work_ + "/ticks";
    const int fd = open(counter.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (ftruncate(fd, 4096) == 0) {
            void* m = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) ticks_ = m;
        }
        close(fd);
    }
    if (ticks_ == nullptr) {
        notes_ += "no tick counter: " + counter + "\n";
        return false;
    }
    changes.push_back("VANTEL_TICK_COUNTER=" + counter);
    changes.insert(changes.end(), o.env.begin(), o.env.end());
    desk_ = spawn({program, "--desktop"}, make_env(changes), work_ + "/desktop.log");
    if (desk_ < 0) notes_ += "the desktop did not start: " + program + "\n";
    return desk_ > 0;
}

HeldClock::HeldClock() {
    char tmpl[] = "/tmp/desktop_clock_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return;
    path_ = tmpl;
    void* m = ftruncate(fd, 4096) == 0 ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (m != MAP_FAILED) now_ = m;
}

HeldClock::~HeldClock() {
    if (now_) munmap(now_, 4096);
    if (!path_.empty()) unlink(path_.c_str());
}

void HeldClock::set(uint64_t ns) { static_cast<std::atomic<uint64_t>*>(now_)->store(ns, std::memory_order_release); }

void HeldClock::step(uint64_t ns) {
    static_cast<std::atomic<uint64_t>*>(now_)->fetch_add(ns, std::memory_order_acq_rel);
}

void DesktopDriver::stop() {
    end_process(desk_);
    if (ticks_) munmap(ticks_, 4096), ticks_ = nullptr;
    end_process(clip_);
    end_process(xvfb_);
    if (!work_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(work_, ec);
        if (own_home_) home_.clear();
        work_.clear();
    }
    display_.clear();
}

bool DesktopDriver::running() {
    if (desk_ <= 0) return false;
    int st = 0;
    if (waitpid(desk_, &st, WNOHANG) == 0) return true;
    desk_ = -1;  // reaped: never signal that number again
    return false;
}

int DesktopDriver::wait_end(int limit_ms) {
    if (desk_ <= 0) return -1;
    const int how = wait_pid(desk_, limit_ms);
    if (how != -1) desk_ = -1;  // reaped: never signal that number again
    return how;
}

bool DesktopDriver::run_tool(const std::vector<std::string>& argv) const {
    if (display_.empty()) return false;
    const std::string log = work_ + "/tools.log";
    const pid_t pid = spawn(argv, make_env({"DISPLAY=" + display_}), log);
    if (pid < 0) return false;
    const int rc = wait_pid(pid, 10000);
    if (rc == -1) {
        kill(pid, SIGKILL);
        wait_pid(pid, 1000);
    }
    return rc == 0;
}

bool DesktopDriver::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv);
}

bool DesktopDriver::move(int x, int y) { return xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

// Two ticks after a move the desktop has read the pointer where it now is:
// at least one whole tick began after the server had the motion.
bool DesktopDriver::point_at(int x, int y) {
    if (!move(x, y)) return false;
    settle(2);
    return true;
}

bool DesktopDriver::press(int x, int y, const char* button, int hold_ms) {
    if (!point_at(x, y) || !xdotool({"mousedown", button})) return false;
    settle(ticks_in(hold_ms));
    return xdotool({"mouseup", button});
}

bool DesktopDriver::click(int x, int y, int hold_ms) { return press(x, y, "1", hold_ms); }

bool DesktopDriver::right_click(int x, int y, int hold_ms) { return press(x, y, "3", hold_ms); }

bool DesktopDriver::quick_click(int x, int y, int count) {
    return point_at(x, y) && xdotool({"click", "--repeat", std::to_string(count), "--delay", "0", "1"});
}

bool DesktopDriver::drag(int x0, int y0, int x1, int y1, int steps) {
    if (!point_at(x0, y0) || !xdotool({"mousedown", "1"})) return false;
    settle(3);
    for (int i = 1; i <= steps; ++i)
        if (!point_at(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)) return false;
    settle(3);
    return xdotool({"mouseup", "1"});
}

// The desktop takes keys from the window's events, each press once however
// long its frame took, so a keystroke needs no hold. Held across ticks, it
// lasted as long as the desktop's frames did, and past the server's repeat
// delay (660 ms) a slow desktop got the key twice: a second Escape or Alt+W
// at an unsaved Editor discarded it, and Alt+Space shut the spotlight it had
// just opened. One xdotool call sends the press and the release together.
bool DesktopDriver::key(const std::string& combo) {
    if (!xdotool({"key", "--delay", "0", combo})) return false;
    // Two ticks: one whole tick began after the server had the keystroke.
    settle(2);
    return true;
}

bool DesktopDriver::type(const std::string& text) {
    // A few characters at a time, two ticks between them, so however slowly
    // the desktop runs no more than a piece waits in its key queue (32 keys).
    constexpr size_t kPiece = 8;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at, chars = 0;
        while (end < text.size() && chars < kPiece) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;  // UTF-8 tail
            ++chars;
        }
        if (!xdotool({"type", "--delay", "60", text.substr(at, end - at)})) return false;
        settle(2);
        at = end;
    }
    return true;
}

bool DesktopDriver::set_clipboard(const std::string& text) {
    end_process(clip_);
    if (display_.empty()) return false;
    const std::string file = work_ + "/clipboard.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out) return false;
    }
    // -quiet keeps xclip in the foreground, so its pid is the one serving
    // the selection and stop() can end it.
    clip_ = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", file}, make_env({"DISPLAY=" + display_}),
                  work_ + "/tools.log");
    if (clip_ < 0) {
        notes_ += "xclip did not start\n";
        return false;
    }
    // Ready once a reader gets the text back.
    const std::string echo = work_ + "/clipboard.out";
    return wait_until(
        [&] {
            return run_tool({"sh", "-c", "xclip -selection clipboard -o > '" + echo + "'"}) && slurp(echo) == text;
        },
        5000);
}

uint64_t DesktopDriver::ticks() const {
    return ticks_ ? static_cast<const std::atomic<uint64_t>*>(ticks_)->load(std::memory_order_acquire) : 0;
}

void DesktopDriver::settle(int ticks) const {
    // However slowly the machine runs the desktop; a desktop that ended
    // stops the wait at once, one that hangs at the bound.
    if (ticks_ == nullptr || desk_ <= 0) return;
    const uint64_t until = this->ticks() + static_cast<uint64_t>(ticks);
    const auto end = Clock::now() + std::chrono::minutes(2);
    while (this->ticks() < until && Clock::now() < end) {
        siginfo_t ended{};
        // WNOWAIT: looked at, left for running() and stop() to reap.
        if (waitid(P_PID, static_cast<id_t>(desk_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Picture DesktopDriver::picture() const {
    if (display_.empty()) return {};
    const std::string out = work_ + "/shot.xwd";
    if (!run_tool({"xwd", "-root", "-silent", "-out", out})) return {};
    return read_xwd(out);
}

// Bounds in ticks, as many as limit_ms spans at the desktop's pace, however
// long they take: a busy machine slows the desktop, and the desktop gets as
// many frames to show something as it would have on an idle one. A desktop
// that has ended, or counts no tick in settle()'s bound, ends the wait.
bool DesktopDriver::wait_for(const std::function<bool(const Picture&)>& ok, int limit_ms, Picture* last) const {
    const uint64_t until = ticks() + static_cast<uint64_t>(ticks_in(limit_ms));
    for (;;) {
        Picture p = picture();
        const bool good = !p.empty() && ok(p);
        if (last) *last = std::move(p);
        if (good) return true;
        const uint64_t now = ticks();
        if (now >= until) return false;
        settle(2);
        if (ticks() == now) return false;
    }
}

bool DesktopDriver::wait_still(int x, int y, int w, int h, int limit_ms) const {
    const uint64_t until = ticks() + static_cast<uint64_t>(ticks_in(limit_ms));
    Picture prev = picture();
    int same = 0;
    while (ticks() < until) {
        const uint64_t now = ticks();
        settle(4);
        if (ticks() == now) return false;
        Picture next = picture();
        if (next.empty() || prev.empty()) same = 0;
        else same = next.differ(prev, x, y, w, h) == 0 ? same + 1 : 0;
        if (same == 2) return true;
        prev = std::move(next);
    }
    return false;
}

std::string DesktopDriver::log() const {
    std::string s = notes_;
    if (!work_.empty()) s += slurp(work_ + "/desktop.log");
    return s;
}

}  // namespace desk
