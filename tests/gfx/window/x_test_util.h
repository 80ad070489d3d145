// Driving a real X server from a test: finding our windows, injecting input
// with XTest, reading pixels back, and running a child process whose standard
// error is kept in a file.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xt {

// Condition waits only: generous bounds so a slow machine never fails a test.
inline bool wait_until(const std::function<bool()>& ready, int limit_ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The test's own connection; null when there is no X server.
inline Display* open_test_display() {
    const char* d = getenv("DISPLAY");
    if (d == nullptr || d[0] == '\0') return nullptr;
    XInitThreads();
    // A server started just before us may still be coming up.
    Display* dpy = nullptr;
    wait_until([&] { return (dpy = XOpenDisplay(nullptr)) != nullptr; }, 5000);
    if (dpy) XSetErrorHandler(ignore_errors);
    return dpy;
}

#define XT_REQUIRE_DISPLAY(dpy)                                                             \
    do {                                                                                    \
        if ((dpy) == nullptr) GTEST_SKIP() << "no X server (DISPLAY unset or unreachable)"; \
    } while (0)

inline bool viewable(Display* dpy, ::Window w) {
    XWindowAttributes a;
    XSync(dpy, False);
    return w != 0 && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

inline bool exists(Display* dpy, ::Window w) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    bool found = false;
    XSync(dpy, False);
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i) found = found || kids[i] == w;
        if (kids) XFree(kids);
    }
    return found;
}

inline std::string title_of(Display* dpy, ::Window w) {
    char* name = nullptr;
    std::string s;
    if (XFetchName(dpy, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

inline std::string class_of(Display* dpy, ::Window w) {
    XClassHint h{};
    std::string s;
    if (XGetClassHint(dpy, w, &h)) {
        if (h.res_class) s = h.res_class;
        if (h.res_name) XFree(h.res_name);
        if (h.res_class) XFree(h.res_class);
    }
    return s;
}

// Viewable top-level windows of class VantelOS.
inline std::vector<::Window> our_windows(Display* dpy) {
    std::vector<::Window> out;
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XSync(dpy, False);
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i)
            if (class_of(dpy, kids[i]) == "VantelOS" && viewable(dpy, kids[i])) out.push_back(kids[i]);
        if (kids) XFree(kids);
    }
    return out;
}

inline ::Window wait_for_window(Display* dpy, const std::string& title) {
    ::Window found = 0;
    wait_until([&] {
        for (::Window w : our_windows(dpy))
            if (title_of(dpy, w) == title) found = w;
        return found != 0;
    });
    return found;
}

inline void client_size(Display* dpy, ::Window w, int* cw, int* ch) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    *cw = a.width;
    *ch = a.height;
}

inline void focus(Display* dpy, ::Window w) {
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
}

// Keycode of a keysym, giving it a spare keycode when the server's keymap has
// none (Xvfb's may stop before F15 or F16).
inline KeyCode keycode(Display* dpy, KeySym sym) {
    KeyCode kc = XKeysymToKeycode(dpy, sym);
    if (kc != 0) return kc;
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    for (int k = hi; k >= lo && kc == 0; --k) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty = empty && map[(k - lo) * per + j] == NoSymbol;
        if (empty) {
            XChangeKeyboardMapping(dpy, k, 1, &sym, 1);
            XSync(dpy, False);
            kc = static_cast<KeyCode>(k);
        }
    }
    XFree(map);
    // No wait for the clients: the server sends each of them the mapping
    // change before any key event that follows it, and they read events in
    // order.
    return kc;
}

inline void key(Display* dpy, KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy, keycode(dpy, sym), down ? True : False, CurrentTime);
    XSync(dpy, False);
}

inline void move(Display* dpy, int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

inline void button(Display* dpy, unsigned b, bool down) {
    XTestFakeButtonEvent(dpy, b, down ? True : False, CurrentTime);
    XSync(dpy, False);
}

// What a window manager sends for the title bar's close button.
inline void send_close(Display* dpy, ::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
}

// 0x00RRGGBB of one client pixel (24/32-bit TrueColor screens).
inline uint32_t pixel(Display* dpy, ::Window w, int x, int y) {
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0xFFFFFFFFu;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(img);
    return p;
}

// Where a child's standard output goes: inherited, a file opened for
// writing (a device such as /dev/full), or a pipe whose reader has gone.
struct ChildOut {
    std::string file;
    bool unread = false;
};

// A child process with standard error in a file.
class Child {
public:
    // `display`, when given, replaces DISPLAY (a server of the test's own).
    Child(const std::vector<std::string>& args, bool without_display = false, const ChildOut& out = {},
          const std::string& display = "") {
        char tmpl[] = "/tmp/vantel_win_err_XXXXXX";
        const int fd = mkstemp(tmpl);
        err_path_ = tmpl;
        close(fd);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (!out.file.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.file.c_str(), O_WRONLY | O_TRUNC, 0);
        int pipe_fds[2] = {-1, -1};
        if (out.unread && pipe2(pipe_fds, O_CLOEXEC) == 0) {
            close(pipe_fds[0]);
            posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if ((!without_display && display.empty()) || strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
        std::string own_display = "DISPLAY=" + display;
        if (!display.empty()) envp.push_back(own_display.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(err_path_.c_str());
    }
    bool started() const { return pid_ > 0; }

    std::string err() const {
        std::ifstream f(err_path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    pid_t pid() const { return pid_; }

    // How it ended, as waitpid says, or -1 when it did not end in time.
    int wait_status(int limit_ms = 15000) {
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit_ms)) return -1;
        done_ = true;
        return status;
    }

    // Exit status, or -1 when it did not end in time or ended by a signal.
    int wait_exit(int limit_ms = 15000) {
        int status = 0;
        const bool ended = wait_until(
            [&] {
                const pid_t r = waitpid(pid_, &status, WNOHANG);
                return r == pid_;
            },
            limit_ms);
        if (!ended) return -1;
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    std::string err_path_;
};

// An Xvfb of the test's own, which the test may take away while a client is
// connected (kill()). The server picks a free display and names it.
class Server {
public:
    // `extra`: more of Xvfb's options.
    explicit Server(const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Server() { kill(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace xt
