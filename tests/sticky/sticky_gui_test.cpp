// VantelSticky on a real X display (the test runs inside its own Xvfb of
// 1920 x 1080): the program is started as a child with private XDG folders,
// and xdotool plays the user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "sticky/cred_store.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"
#include "tests/sticky/small_disk.h"
#include "tests/sticky/sticky_fixture.h"

extern char** environ;

SMALL_DISK_NAMESPACE();

namespace {

// Waits for cond, giving up after a generous while (a hung program must not
// hang the suite). Only a guard: nothing here measures time.
bool wait_until(const std::function<bool()>& cond, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

std::string run_capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const Geometry& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.x << "," << g.y << " " << g.w << "x" << g.h;
}

// An X server of the test's own (a screen of its size), which it can take
// away while the program runs: DISPLAY and held_display() point at it
// while it runs.
Display* g_own_display = nullptr;

class OwnServer {
public:
    bool start(const std::string& screen = "1920x1080x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                         "-noreset", "-screen",    "0", screen};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        bool ok = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        char c;
        while (ok && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!ok || number.empty()) return false;
        const char* old = std::getenv("DISPLAY");
        old_display_ = old ? old : "";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        g_own_display = XOpenDisplay(nullptr);
        return g_own_display != nullptr;
    }
    void stop() {
        // The test's own connection goes first: the server's end would end
        // the test too.
        if (g_own_display) XCloseDisplay(g_own_display);
        g_own_display = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!old_display_.empty()) setenv("DISPLAY", old_display_.c_str(), 1);
        old_display_.clear();
    }
    ~OwnServer() { stop(); }

private:
    pid_t pid_ = -1;
    std::string old_display_;
};

// The X server resets itself whenever its last client leaves, and refuses
// connections while it does; between two runs of the program that client
// would be gone. One connection held for the whole test run keeps the
// server up.
Display* held_display() {
    static Display* held = nullptr;
    if (g_own_display) return g_own_display;
    if (!held) wait_until([] { return (held = XOpenDisplay(nullptr)) != nullptr; });
    return held;
}
bool hold_display() { return held_display() != nullptr; }

// Where the window's top-left corner lies in root coordinates, as the X
// server has it (under a window manager the window sits inside a frame).
Geometry root_geometry(const std::string& id) {
    Display* d = held_display();
    Window w = std::stoul(id), child;
    Geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return g;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.w = a.width;
    g.h = a.height;
    return g;
}

// True while another client holds the keyboard, as an open menu does: a
// grab of this test's own is refused then. Keys sent before the menu has
// the keyboard would go to whatever window has the focus.
bool keyboard_taken() {
    Display* d = held_display();
    int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return r == AlreadyGrabbed;
}

class Sticky : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display";
        ASSERT_TRUE(hold_display());
        // Keys go to the window under the pointer, as on a fresh server: a
        // window manager of an earlier test, killed before it could hand the
        // focus back, may have left it on a window that is gone.
        XSetInputFocus(held_display(), PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(held_display(), False);
        char tmpl[] = "/tmp/vantel-sticky-gui-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        env_ = {{"HOME", root_},
                {"XDG_DATA_HOME", root_ + "/data"},
                {"XDG_CONFIG_HOME", root_ + "/config"},
                {"XDG_RUNTIME_DIR", root_ + "/run"},
                // The greeting goes to the built-in host: fail it at once, here.
                {"https_proxy", "http://127.0.0.1:1"},
                {"no_proxy", "127.0.0.1"},
                {"VANTEL_MEMO_HOST", "127.0.0.1"},
                {"VANTEL_MEMO_PORT", std::to_string(closed_port())},
                {"VANTEL_MEMO_PLAIN", "1"}};
        for (auto& kv : env_) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        mkdir((root_ + "/run").c_str(), 0700);
        unsetenv("VANTEL_STICKY_TEST_LIMITS_MS");
    }
    // The two clicks of a double-click may come further apart than GTK's
    // 400 ms on a busy machine; a person's setting of 2 s keeps them one
    // double-click however long xdotool is held up between them.
    void slow_double_click() {
        std::system(("mkdir -p '" + root_ + "/config/gtk-3.0'").c_str());
        write_file(root_ + "/config/gtk-3.0/settings.ini", "[Settings]\ngtk-double-click-time=2000\n");
    }
    void TearDown() override {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        disk_.unmount();
        unsetenv("VANTEL_STICKY_TEST_LIMITS_MS");
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // Stored credentials that log in at start, so no login note joins the
    // windows; the merge answers 503, so start-up never rewrites the layout.
    void log_in_without_merge() {
        ASSERT_TRUE(service_.start());
        service_.add_account("qzt", "pw58204736");
        memo_fake::Fault unavailable;
        unavailable.status = 503;
        service_.set_fault("/api/merge", unavailable);
        setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
        cred_save("qzt", "pw58204736");
    }

    // An account whose merge answers with n notes "item 0".., each 200 x 100
    // and without a monitor key; credentials stored to log in at start. The
    // merge may still be given a fault.
    void remote_notes(int n) {
        ASSERT_TRUE(service_.start());
        service_.add_account("qzt", "pw58204736");
        for (int i = 0; i < n; ++i)
            service_.put_item("qzt", "{\"id\":\"remote-" + std::to_string(i) + "\",\"ts\":1786000000,\"text\":\"item " +
                                         std::to_string(i) +
                                         "\",\"offsetX\":100,\"offsetY\":120,\"width\":200,\"height\":100}");
        setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
        cred_save("qzt", "pw58204736");
    }

    std::string notes() const { return root_ + "/data/VantelSticky/notes"; }
    std::string meta() const { return notes() + "/meta.psv"; }

    // Starts a helper program (window manager, tray) that TearDown ends.
    pid_t spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0) << args[0];
        posix_spawn_file_actions_destroy(&fa);
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }

    pid_t start(const std::vector<std::string>& args = {}, bool with_display = true) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            if (!with_display && kv.rfind("DISPLAY=", 0) == 0) continue;
            envs.push_back(kv);
        }
        std::vector<char*> envp;
        for (auto& s : envs) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_s = {VANTEL_STICKY_PATH};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err = root_ + "/stderr." + std::to_string(pids_.size());
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        last_stderr_ = err;
        pids_.push_back(pid);
        return pid;
    }

    // Exit code of pid, -1 when it did not end normally in time.
    int finish(pid_t pid, int seconds = 30) {
        int status = 0;
        bool done = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!done) return -1;
        for (auto it = pids_.begin(); it != pids_.end(); ++it)
            if (*it == pid) {
                pids_.erase(it);
                break;
            }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> windows(pid_t pid) {
        std::istringstream in(
            run_capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        std::vector<std::string> ids;
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }

    // Waits until pid shows exactly n windows; gives their ids.
    std::vector<std::string> wait_windows(pid_t pid, size_t n) {
        std::vector<std::string> ids;
        bool ok = wait_until([&] {
            ids = windows(pid);
            return ids.size() == n;
        });
        if (!ok) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            ADD_FAILURE() << "pid " << pid << " shows " << ids.size() << " windows; "
                          << (r == pid ? "it ended with status " + std::to_string(status) : "still running")
                          << "; stderr: " << read_file(last_stderr_)
                          << "; all visible: " << run_capture("xdotool search --onlyvisible --name '' 2>&1 | wc -l");
        }
        return ids;
    }

    Geometry geometry(const std::string& id) {
        std::string out = run_capture("xdotool getwindowgeometry --shell " + id);
        Geometry g;
        std::smatch m;
        std::regex re("X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)");
        if (std::regex_search(out, m, re)) {
            g.x = std::stoi(m[1]);
            g.y = std::stoi(m[2]);
            g.w = std::stoi(m[3]);
            g.h = std::stoi(m[4]);
        }
        return g;
    }

    bool wait_geometry(const std::string& id, const Geometry& want) {
        return wait_until([&] { return geometry(id) == want; });
    }

    // openbox, which frames every window and sends configure events relative
    // to the frame, and a tray that holds the program's icon.
    void start_wm_and_tray() {
        Display* d = held_display();
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        auto wm_running = [&] {
            Atom type;
            int format;
            unsigned long n = 0, left;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &n, &left,
                               &data);
            if (data) XFree(data);
            return n > 0;
        };
        spawn({"openbox", "--sm-disable"});
        ASSERT_TRUE(wait_until(wm_running));
        wm_ = true;
        spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "60", "--heighttype",
               "pixel", "--height", "24"});
    }

    // The tray icon of pid (its small window) once pid shows n windows in
    // all; "" when that does not come.
    std::string tray_icon(pid_t pid, size_t n) {
        std::string icon;
        wait_until([&] {
            for (const auto& id : windows(pid))
                if (root_geometry(id).w > 0 && root_geometry(id).w <= 48) icon = id;
            return !icon.empty() && windows(pid).size() == n;
        });
        return icon;
    }

    // Opens the tray menu of pid and presses keys in it; then the pointer
    // leaves the icon, whose tooltip would count as one more window.
    void tray_choose(pid_t pid, const std::string& icon, const std::string& keys) {
        Geometry at = root_geometry(icon);
        size_t before = windows(pid).size();
        xdo("mousemove " + std::to_string(at.x + at.w / 2) + " " + std::to_string(at.y + at.h / 2) + " click 3");
        ASSERT_TRUE(wait_until([&] { return windows(pid).size() > before && keyboard_taken(); }));
        xdo("key " + keys);
        xdo("mousemove 1900 1000");
    }

    // The box of a quit that cannot save everything, once pid shows it; ""
    // when it does not come.
    std::string quit_box(pid_t pid) {
        std::string box;
        wait_until([&] {
            for (const auto& id : windows(pid))
                if (window_name(id) == "반텔 스티커 — 저장 실패") box = id;
            return !box.empty();
        });
        return box;
    }

    // With a window manager and a tray, starts the program on the data
    // folder's small disk, types "kept-" into its note, fills the disk and
    // types on; gives the program with its tray icon.
    pid_t start_typing_onto_a_full_disk(std::string* icon) {
        start_wm_and_tray();
        log_in_without_merge();
        const std::string note = notes() + "/note_0.txt";
        pid_t pid = start();
        *icon = tray_icon(pid, 2);
        EXPECT_FALSE(icon->empty());
        EXPECT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
        xdo("mousemove 960 560 click 1");
        xdo("type --delay 40 kept-");
        EXPECT_TRUE(wait_until([&] { return read_file(note) == "kept-"; })) << read_file(note);
        EXPECT_TRUE(disk_.fill());
        xdo("type --delay 40 typed-on-a-full-disk");
        return pid;
    }

    std::string window_name(const std::string& id) {
        std::string name = run_capture("xdotool getwindowname " + id + " 2>/dev/null");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // Puts the keyboard on a box (the pointer over it where no window
    // manager gives the focus, a window manager's activation where one runs)
    // and presses keys there.
    void answer_box(const std::string& id, const std::string& keys) {
        Geometry g = root_geometry(id);
        xdo("mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y + 4));
        if (wm_) {
            xdo("windowactivate --sync " + id);  // returns once the box has the focus
        } else {
            ASSERT_TRUE(wait_until([&] {
                Window focus;
                int revert;
                XGetInputFocus(held_display(), &focus, &revert);
                return focus == PointerRoot;
            }));
        }
        xdo("key " + keys);
    }

    memo_fake::Server service_;
    SmallDisk disk_;
    bool wm_ = false;  // a window manager runs (see answer_box)
    std::string root_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<pid_t> pids_;
    std::string last_stderr_;
};

const std::regex kFirstLine(
    "0\\|win-(\\d+)-0\\|(\\d+)\\|255\\|235\\|150\\|830\\|430\\|260\\|220\\|12\\|"
    "[^|]*:1920x1080@0,0\\|0\\|0\n");

TEST_F(Sticky, FirstStartShowsOneNoteAndSavesItAtOnce) {
    log_in_without_merge();
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220})) << geometry(ids[0]);
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    std::string line = read_file(meta());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kFirstLine)) << line;
    EXPECT_EQ(m[1], m[2]);  // the id carries the start time, as ts does
    EXPECT_EQ(file_mode(meta()), 0600);
    EXPECT_EQ(file_mode(notes()), 0700);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

TEST_F(Sticky, FirstStartWithoutAccountAlsoOpensTheLoginNote) {
    pid_t pid = start();
    auto ids = wait_windows(pid, 2);
    ASSERT_EQ(ids.size(), 2u);
    std::vector<Geometry> seen;
    ASSERT_TRUE(wait_until([&] {
        seen.clear();
        for (const auto& id : ids) seen.push_back(geometry(id));
        std::sort(seen.begin(), seen.end(), [](const Geometry& a, const Geometry& b) { return a.h > b.h; });
        return seen[0] == Geometry{830, 430, 260, 220} && seen[1] == Geometry{1106, 430, 260, 200};
    })) << seen[0]
        << " / " << seen[1];
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    // The login note is never part of the layout.
    EXPECT_TRUE(std::regex_match(read_file(meta()), kFirstLine)) << read_file(meta());
}

TEST_F(Sticky, LoginNoteLogsInFromItsForm) {
    ASSERT_TRUE(service_.start());
    service_.add_account("qzt", "pw58204736");
    setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
    pid_t pid = start();
    auto ids = wait_windows(pid, 2);
    ASSERT_EQ(ids.size(), 2u);
    Geometry login{1106, 430, 260, 200};
    ASSERT_TRUE(wait_until([&] { return geometry(ids[0]) == login || geometry(ids[1]) == login; }));
    // The login note lies beside the default note. Its text area starts at
    // (4, 28); lines of the 16 px face are about 19 px high.
    xdo("mousemove 1276 505 click 1");  // behind "아이디: "
    xdo("type --delay 40 qzt");
    xdo("mousemove 1266 525 click 1");  // the password field behind "비밀번호:"
    xdo("type --delay 40 pw58204736");
    EXPECT_TRUE(service_.requests().empty());
    xdo("mousemove 1141 563 click 1");  // "<로그인>"
    EXPECT_TRUE(wait_until([&] { return service_.count("/api/merge") == 1; }));
    auto requests = service_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/api/auth/login");
    EXPECT_EQ(requests[0].body, "{\"owner\":\"qzt\",\"password\":\"pw58204736\"}");
    EXPECT_EQ(file_mode(root_ + "/data/VantelSticky/cred.bin"), 0600);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

TEST_F(Sticky, ColourMenuRecoloursTheNote) {
    log_in_without_merge();
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220}));
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    xdo("mousemove 1076 440 click 1");  // "색상"
    // The menu opens at the pointer as windows of the program; its second
    // entry is "레몬".
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() > 1; }));
    xdo("key Down Down Return");
    EXPECT_TRUE(wait_until([&] { return read_file(meta()).find("|250|232|110|") != std::string::npos; }))
        << read_file(meta());
    EXPECT_EQ(read_file(notes() + "/note_0.txt"), "");  // the keys went to the menu
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

TEST_F(Sticky, QuitSignalsSaveTheLayoutAndExitZero) {
    log_in_without_merge();
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        pid_t pid = start();
        ASSERT_EQ(wait_windows(pid, 1).size(), 1u) << sig;
        ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
        ASSERT_EQ(unlink(meta().c_str()), 0);
        kill(pid, sig);
        EXPECT_EQ(finish(pid), 0) << sig;
        EXPECT_TRUE(std::regex_match(read_file(meta()), kFirstLine)) << sig;
        unlink(meta().c_str());
        unlink((notes() + "/note_0.txt").c_str());
    }
}

TEST_F(Sticky, TypeDragQuitAndRestore) {
    log_in_without_merge();
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220}));
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    long long start_ts = std::stoll(read_file(meta()).substr(read_file(meta()).find('|', 2) + 1));
    // Type in a later second than the start, so the edit's stamp differs.
    ASSERT_TRUE(wait_until([&] { return static_cast<long long>(std::time(nullptr)) > start_ts; }));
    long long typed_at = std::time(nullptr);

    xdo("mousemove 960 560 click 1");
    xdo("type --delay 40 milk");
    xdo("key Return");
    xdo("type --delay 40 eggs");
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "milk\r\neggs"; }))
        << read_file(notes() + "/note_0.txt");

    // Drag by the header's title area (x 130 of 260 is no button).
    xdo("mousemove 960 440 mousedown 1");
    xdo("mousemove 980 450");
    xdo("mousemove 1020 470");
    xdo("mousemove 1060 500");
    xdo("mouseup 1");
    EXPECT_TRUE(wait_geometry(ids[0], {930, 490, 260, 220})) << geometry(ids[0]);

    kill(pid, SIGTERM);
    ASSERT_EQ(finish(pid), 0);
    std::string saved = read_file(meta());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(saved, m,
                                 std::regex("0\\|win-\\d+-0\\|(\\d+)\\|255\\|235\\|150\\|930\\|490\\|260\\|220\\|12\\|"
                                            "[^|]*:1920x1080@0,0\\|0\\|0\n")))
        << saved;
    long long ts = std::stoll(m[1]);
    EXPECT_GE(ts, typed_at);
    EXPECT_GT(ts, start_ts);

    // Restart in a later second: text put in by the program must not count as
    // an edit, which would stamp the note anew and change the saved line.
    ASSERT_TRUE(wait_until([&] { return static_cast<long long>(std::time(nullptr)) > ts; }));
    pid = start();
    ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);  // the saved note only, no default note
    EXPECT_TRUE(wait_geometry(ids[0], {930, 490, 260, 220})) << geometry(ids[0]);
    EXPECT_EQ(read_file(meta()), saved);  // not rewritten at start
    EXPECT_EQ(read_file(notes() + "/note_0.txt"), "milk\r\neggs");
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(meta()), saved);  // and saved back the same
}

TEST_F(Sticky, CornerSizesTheNoteAlsoOverTheTextArea) {
    log_in_without_merge();
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220}));
    // (252, 212) lies in the text area and in the 11 x 11 sizing corner.
    xdo("mousemove 1082 642 mousedown 1");
    xdo("mousemove 1100 660");
    xdo("mousemove 1122 682");
    xdo("mouseup 1");
    EXPECT_TRUE(wait_geometry(ids[0], {830, 430, 300, 260})) << geometry(ids[0]);
    // A press in the text area away from the corner is the text area's own.
    xdo("mousemove 1000 600 mousedown 1");
    xdo("mousemove 1200 800");
    xdo("mouseup 1");
    kill(pid, SIGTERM);
    ASSERT_EQ(finish(pid), 0);
    EXPECT_NE(read_file(meta()).find("|830|430|300|260|"), std::string::npos) << read_file(meta());
}

TEST_F(Sticky, RolledUpNoteUnrollsAndClosingLastNoteExitsUnsaved) {
    const std::string fixture = "0|win-1-0|1|255|245|158|300|200|260|24|12||1|300\n";
    slow_double_click();
    log_in_without_merge();
    std::system(("mkdir -p '" + notes() + "'").c_str());
    write_file(meta(), fixture);
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    // Opened centred (empty key) at the smallest height, 80, then collapsed
    // to 24 where it stands: rolling changes the height only.
    ASSERT_TRUE(wait_geometry(ids[0], {830, 500, 260, 24})) << geometry(ids[0]);

    xdo("mousemove 960 510 click --repeat 2 --delay 60 1");
    EXPECT_TRUE(wait_geometry(ids[0], {830, 500, 260, 300})) << geometry(ids[0]);

    xdo("mousemove 842 512 click 1");  // "✕"
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(meta()), fixture);
}

// A second start for the same user says so in a box, on the screen where it
// was started, and ends once it is read; the first runs on.
TEST_F(Sticky, SecondInstanceSaysSoInABoxAndExits) {
    log_in_without_merge();
    pid_t first = start();
    ASSERT_EQ(wait_windows(first, 1).size(), 1u);
    pid_t second = start();
    auto box = wait_windows(second, 1);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(window_name(box[0]), "반텔 스티커");
    EXPECT_EQ(waitpid(second, nullptr, WNOHANG), 0);  // it waits for the box
    answer_box(box[0], "Return");
    EXPECT_EQ(finish(second), 0);
    std::string err = read_file(last_stderr_);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(windows(first).size(), 1u);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first runs on
    kill(first, SIGTERM);
    EXPECT_EQ(finish(first), 0);
}

TEST_F(Sticky, SelftestWithoutDisplayMakesNoWindowAndNoFile) {
    pid_t pid = start({"--selftest"}, false);
    int code = finish(pid);
    EXPECT_EQ(code, 0);  // ended by itself, every check passed
    EXPECT_EQ(file_mode(root_ + "/data"), -1);
    EXPECT_EQ(file_mode(root_ + "/config/VantelSticky"), -1);
}

TEST_F(Sticky, StartupLogsInSyncsAndShowsRemoteItems) {
    memo_fake::Server server;
    ASSERT_TRUE(server.start());
    server.add_account("qzt", "pw58204736");
    server.put_item("qzt",
                    "{\"id\":\"remote-1\",\"ts\":1786000000,\"text\":\"from afar\",\"offsetX\":"
                    "100,\"offsetY\":120,\"width\":250,\"height\":200}");
    setenv("VANTEL_MEMO_PORT", std::to_string(server.port()).c_str(), 1);
    cred_save("qzt", "pw58204736");

    pid_t pid = start();
    auto ids = wait_windows(pid, 2);
    EXPECT_EQ(ids.size(), 2u);
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    ASSERT_EQ(paths, (std::vector<std::string>{"/api/auth/login", "/api/merge"}));
    std::string merge = server.requests()[1].body;
    EXPECT_TRUE(std::regex_search(merge, std::regex("\"id\":\"win-\\d+-0\""))) << merge;
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_1.txt") == "from afar"; }));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    server.stop();
}

// ---- the login note's status lines ---------------------------------------

// The screen as xwd dumps it, read back by pixel.
struct Shot {
    int width = 0, height = 0, bpl = 0, bytes = 4;
    bool lsb = true;
    std::string data;
    size_t offset = 0;
    bool take() {
        std::string raw = run_capture("xwd -root -silent");
        if (raw.size() < 100) return false;
        auto card = [&](int i) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + 4 * i;
            return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        };
        width = static_cast<int>(card(4));
        bytes = static_cast<int>(card(11) / 8);  // 3 or 4 at depth 24
        if (width <= 0 || bytes < 3 || card(12) < static_cast<uint32_t>(bytes * width)) return false;
        height = static_cast<int>(card(5));
        lsb = card(7) == 0;
        bpl = static_cast<int>(card(12));
        offset = card(0) + 12u * card(19);
        data = std::move(raw);
        return data.size() >= offset + static_cast<size_t>(bpl) * height;
    }
    // 0xRRGGBB at x, y.
    uint32_t rgb(int x, int y) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + offset + y * bpl + x * bytes;
        return lsb ? (p[0] | p[1] << 8 | p[2] << 16) : (p[bytes - 1] | p[bytes - 2] << 8 | p[bytes - 3] << 16);
    }
    // Writes the shot as a PPM into $VANTEL_STICKY_SHOTS, when that is set,
    // for a person to look at.
    void keep(const std::string& name) const {
        const char* dir = std::getenv("VANTEL_STICKY_SHOTS");
        if (!dir || !dir[0]) return;
        std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v = rgb(x, y);
                out += static_cast<char>(v >> 16);
                out += static_cast<char>(v >> 8 & 255);
                out += static_cast<char>(v & 255);
            }
        write_file(std::string(dir) + "/" + name + ".ppm", out);
    }
    // Grey level (mean of the channels) at x, y.
    int grey(int x, int y) const {
        uint32_t v = rgb(x, y);
        return static_cast<int>(((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3);
    }
};

// A first start on a bare X server (no window manager): the login note
// opens beside the first note, and both are painted where they show, each
// with one header; above each header lies the bare screen, not a strip of
// another note's header (which looked like a second row of its buttons).
TEST_F(Sticky, FirstStartNotesArePaintedSideBySideWithoutAWindowManager) {
    pid_t pid = start();
    auto ids = wait_windows(pid, 2);
    ASSERT_EQ(ids.size(), 2u);
    Shot bare;
    ASSERT_TRUE(bare.take());
    const uint32_t screen = bare.rgb(10, 10);
    struct Spot {
        int x, y;
        uint32_t want;
        const char* what;
    } spots[] = {
        {830 + 170, 430 + 4, 0xE5D387, "first note's header"},  // 255,235,150 * 0.9
        {830 + 130, 430 + 185, 0xFFFFFF, "first note's text area"},
        {1106 + 170, 430 + 12, 0xE5DC8E, "login note's header"},  // 255,245,158 * 0.9
        {1106 + 130, 430 + 185, 0xFFFFFF, "login note's text area"},
        {1106 + 1, 430 + 190, 0xFFF59E, "login note's margin"},
        {830 + 170, 430 - 3, screen, "above the first note"},
        {1106 + 170, 430 - 3, screen, "above the login note"},
        {1106 + 240, 430 - 3, screen, "above the login note's buttons"},
    };
    Shot s;
    std::string seen;
    EXPECT_TRUE(wait_until(
        [&] {
            if (!s.take()) return false;
            seen.clear();
            bool all = true;
            for (const Spot& p : spots) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "%s %06X; ", p.what, s.rgb(p.x, p.y));
                seen += buf;
                all = all && s.rgb(p.x, p.y) == p.want;
            }
            return all;
        },
        10))
        << seen;
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

// The login note takes five status lines: the newest is in view at the
// bottom of the text area, and the password field stays on the line of
// "비밀번호:" as the text scrolls, over that line only.
TEST_F(Sticky, LoginNoteShowsItsNewestStatusLineAndTheFieldFollowsItsLine) {
    pid_t pid = start();
    auto ids = wait_windows(pid, 2);
    ASSERT_EQ(ids.size(), 2u);
    std::string login;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& id : ids)
            if (geometry(id) == Geometry{1106, 430, 260, 200}) login = id;
        return !login.empty();
    }));
    // Put the login note somewhere else (drag by its header).
    xdo("mousemove 1236 440 mousedown 1");
    xdo("mousemove 900 300");
    xdo("mousemove 400 150");
    xdo("mousemove 300 100");
    xdo("mouseup 1");
    ASSERT_TRUE(wait_geometry(login, {170, 90, 260, 200})) << geometry(login);
    const int left = 170 + 4, right = 170 + 256 - 16;  // the text, less the scroll bar
    const int top = 90 + 28, bottom = 90 + 196;

    // The field: the rows of its grey frame right of the label.
    auto field_rows = [&](const Shot& s, int* first, int* last) {
        *first = *last = -1;
        for (int y = top; y < bottom; ++y) {
            int run = 0, best = 0;
            for (int x = left + 60; x < right; ++x) {
                int g = s.grey(x, y);
                run = g > 120 && g < 215 ? run + 1 : 0;
                best = std::max(best, run);
            }
            if (best >= 60) {
                if (*first < 0) *first = y;
                *last = y;
            }
        }
        return *first >= 0;
    };
    // Bands of rows with dark text between rows a and b, left of the field.
    auto ink_bands = [&](const Shot& s, int a, int b, std::vector<std::pair<int, int>>* bands) {
        bands->clear();
        int gap = 99;
        for (int y = a; y < b; ++y) {
            bool ink = false;
            for (int x = left; x < right && !ink; ++x) ink = s.grey(x, y) < 100;
            if (ink && gap >= 3) bands->push_back({y, y});
            if (ink) bands->back().second = y;
            gap = ink ? 0 : gap + 1;
        }
    };

    int field_top = -1, field_bottom = -1;
    for (int n = 0; n < 5; ++n) {
        Shot s;
        std::vector<std::pair<int, int>> lines, before;
        int before_top = -2;
        // Below the field's line: a blank line, the links and n status lines,
        // the same in two shots in a row, so the click below meets the text
        // at rest and not a layout still on its way to the screen.
        bool seen = wait_until([&] {
            if (!s.take() || !field_rows(s, &field_top, &field_bottom)) return false;
            ink_bands(s, field_bottom + 2, bottom, &lines);
            bool rest = lines == before && field_top == before_top;
            before = lines;
            before_top = field_top;
            return rest && lines.size() == 1u + n;
        });
        if (!seen) s.keep("login-status-lines");
        ASSERT_TRUE(seen) << "no field or not " << n << " status lines (" << lines.size() << " lines)";
        // With no name typed, each click on "<로그인>" adds the invalid-name line.
        xdo("mousemove 205 " + std::to_string((lines[0].first + lines[0].second) / 2) + " click 1");
    }
    Shot s;
    ASSERT_TRUE(wait_until([&] {
        return s.take() && field_rows(s, &field_top, &field_bottom) && field_top < 90 + 28 + 3 * 19;
    })) << "the text did not scroll; field at "
        << field_top;
    // Below the field's line: a blank line, the links and the five status
    // lines, all in view.
    std::vector<std::pair<int, int>> bands;
    ink_bands(s, field_bottom + 2, bottom, &bands);
    EXPECT_EQ(bands.size(), 6u) << "field rows " << field_top << ".." << field_bottom;
    if (!bands.empty()) {
        EXPECT_LE(bands.back().second, bottom - 1);
        EXPECT_GE(bands.back().second, bottom - 19);  // the last line ends near the bottom
    }
    // The label's ink lies within the field's rows: the field is on its line.
    std::vector<std::pair<int, int>> label;
    for (int y = field_top; y <= field_bottom; ++y) {
        bool ink = false;
        for (int x = left; x < left + 60 && !ink; ++x) ink = s.grey(x, y) < 100;
        if (ink) label.push_back({y, y});
    }
    EXPECT_FALSE(label.empty());
    EXPECT_LE(field_bottom - field_top, 24);

    // One status line more brings "비밀번호:" to the top, the first line in
    // view, cut by a few pixels: its field stays, just inside the text area.
    ASSERT_FALSE(bands.empty());
    xdo("mousemove 205 " + std::to_string((bands[0].first + bands[0].second) / 2) + " click 1");
    EXPECT_TRUE(wait_until([&] {
        return s.take() && field_rows(s, &field_top, &field_bottom) && field_top <= top + 2;
    })) << "field at "
        << field_top << " (text area from " << top << ")";
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

// ---- a memo service that never finishes ---------------------------------
// The program's time limits (8 s per stage, 20 s in all) are set for these
// tests through VANTEL_STICKY_TEST_LIMITS_MS; nothing here waits on a clock.

// A login the service takes and never answers holds nothing up: the note
// opens and takes typing while the request is under way (the limits are
// far away), and a quit signal ends the program, and with it the request.
TEST_F(Sticky, ServerThatNeverAnswersHoldsNeitherTheNotesNorTheQuit) {
    setenv("VANTEL_STICKY_TEST_LIMITS_MS", "600000,600000", 1);
    ASSERT_TRUE(service_.start());
    service_.add_account("qzt", "pw58204736");
    memo_fake::Fault silent;
    silent.stall = true;
    service_.set_fault("/api/auth/login", silent);
    setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
    cred_save("qzt", "pw58204736");

    pid_t pid = start();
    ASSERT_TRUE(wait_until([&] { return service_.count("/api/auth/login") == 1; }));
    ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));
    xdo("mousemove 960 560 click 1");
    xdo("type --delay 40 abc");
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "abc"; }))
        << read_file(notes() + "/note_0.txt");
    EXPECT_EQ(service_.given_up("/api/auth/login"), 0u);  // still waiting for its answer

    ASSERT_EQ(unlink(meta().c_str()), 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_NE(read_file(meta()).find("|830|430|260|220|"), std::string::npos) << read_file(meta());
    EXPECT_TRUE(wait_until([&] { return service_.given_up("/api/auth/login") == 1; }));
    EXPECT_EQ(service_.count("/api/auth/login"), 1u);  // and tried nothing more
}

// A login answered with a 200 head and then one byte every 0.5 s never trips
// the limit per stage (5 s here) but does trip the one for the whole request
// (2 s here): the program gives it up by itself, registers and tries once
// more, as after any failed login, while the note keeps working.
TEST_F(Sticky, DribblingServerIsGivenUpByTheTotalLimit) {
    setenv("VANTEL_STICKY_TEST_LIMITS_MS", "5000,2000", 1);
    ASSERT_TRUE(service_.start());
    service_.add_account("qzt", "pw58204736");
    memo_fake::Fault dribble;
    dribble.status = 200;
    dribble.dribble_ms = 500;
    service_.set_fault("/api/auth/login", dribble);
    setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
    cred_save("qzt", "pw58204736");

    pid_t pid = start();
    ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));
    xdo("mousemove 960 560 click 1");
    xdo("type --delay 40 abc");
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "abc"; }));

    ASSERT_TRUE(wait_until([&] { return service_.given_up("/api/auth/login") >= 1; }));
    ASSERT_TRUE(wait_until([&] { return service_.count("/api/auth/register") == 1; }));
    ASSERT_TRUE(wait_until([&] { return service_.count("/api/auth/login") == 2; }));
    // The second login is given up the same way; then the login note opens.
    ASSERT_TRUE(wait_until([&] { return service_.given_up("/api/auth/login") == 2; }));
    EXPECT_EQ(wait_windows(pid, 2).size(), 2u);
    EXPECT_EQ(service_.count("/api/merge"), 0u);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

// A service that takes the merge request and never answers: the sync is
// given up once no byte has come for the stage limit (1 s here), it is not
// tried again before the timer's back-off, and the notes stay live.
TEST_F(Sticky, SilentServerGivesTheSyncUp) {
    setenv("VANTEL_STICKY_TEST_LIMITS_MS", "1000,600000", 1);
    ASSERT_TRUE(service_.start());
    service_.add_account("qzt", "pw58204736");
    memo_fake::Fault silent;
    silent.stall = true;
    service_.set_fault("/api/merge", silent);
    setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
    cred_save("qzt", "pw58204736");

    pid_t pid = start();
    ASSERT_TRUE(wait_until([&] { return service_.given_up("/api/merge") == 1; }));
    ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));
    xdo("mousemove 960 560 click 1");
    xdo("type --delay 40 live");
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "live"; }));
    // The failed sync is retried by the timer only, after its back-off of
    // two minutes.
    EXPECT_EQ(service_.count("/api/merge"), 1u);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

// ---- positions under a reparenting window manager ---------------------------

// openbox frames every window and sends configure events relative to the
// frame; a tray holds the icon. Notes made from the tray's "새 스티커" are
// saved where they really stand on the screen, and rolling one up and down
// leaves it there.
TEST_F(Sticky, NewNotesUnderAWindowManagerSaveTheirRealPosition) {
    slow_double_click();
    start_wm_and_tray();
    log_in_without_merge();
    pid_t pid = start();

    std::string icon = tray_icon(pid, 2);
    ASSERT_FALSE(icon.empty());
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    Geometry at = root_geometry(icon);

    auto saved_xy = [&](size_t line) {
        std::istringstream in(read_file(meta()));
        std::string l;
        for (size_t i = 0; i <= line && std::getline(in, l);) ++i;
        std::smatch m;
        std::regex_search(l, m, std::regex("^(?:[^|]*\\|){6}(-?\\d+)\\|(-?\\d+)\\|"));
        return m.size() == 3 ? std::make_pair(std::stoi(m[1]), std::stoi(m[2])) : std::make_pair(-1, -1);
    };
    std::vector<std::string> known = windows(pid);
    std::string newest;
    for (size_t n = 1; n <= 6; ++n) {
        xdo("mousemove " + std::to_string(at.x + at.w / 2) + " " + std::to_string(at.y + at.h / 2) + " click 3");
        ASSERT_TRUE(wait_until([&] { return windows(pid).size() > known.size() && keyboard_taken(); })) << n;
        xdo("key Down Return");  // the first entry, "새 스티커"
        // Off the icon, whose tooltip would count as one more window.
        xdo("mousemove 1900 1000");
        ASSERT_TRUE(wait_until([&] {
            std::string text = read_file(meta());
            return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == n + 1;
        })) << n;
        std::vector<std::string> now;
        ASSERT_TRUE(wait_until([&] {
            now = windows(pid);
            return now.size() == known.size() + 1;
        })) << n
            << ": " << now.size() << " windows, " << known.size() << " before";
        for (const auto& id : now)
            if (std::find(known.begin(), known.end(), id) == known.end()) newest = id;
        known = now;
        Geometry real;
        ASSERT_TRUE(wait_until([&] {
            real = root_geometry(newest);
            return real.w == 260 && real.h == 220;
        })) << real;
        EXPECT_EQ(saved_xy(n), std::make_pair(real.x, real.y)) << n << ": " << read_file(meta());
    }

    // Rolling up and down changes the height only.
    Geometry before = root_geometry(newest);
    std::string header = std::to_string(before.x + 130) + " " + std::to_string(before.y + 10);
    xdo("mousemove " + header + " click --repeat 2 --delay 60 1");
    EXPECT_TRUE(wait_until([&] { return root_geometry(newest).h == 24; })) << root_geometry(newest);
    EXPECT_EQ(root_geometry(newest).x, before.x);
    EXPECT_EQ(root_geometry(newest).y, before.y);
    // Another button in between, so that the next two clicks are a
    // double-click of their own rather than the tail of a triple click.
    xdo("click 3");
    xdo("mousemove " + header + " click --repeat 2 --delay 60 1");
    EXPECT_TRUE(wait_until([&] { return root_geometry(newest).h == 220; })) << root_geometry(newest);
    EXPECT_EQ(root_geometry(newest).x, before.x);
    EXPECT_EQ(root_geometry(newest).y, before.y);

    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(saved_xy(6), std::make_pair(before.x, before.y)) << read_file(meta());
}

// ---- nothing typed is lost --------------------------------------------------

// A quit signal (a logout) while a message box or a dialog of the program is
// open closes it and quits saving, whatever is on screen: the layout is
// written and the note keeps every byte typed.
TEST_F(Sticky, QuitSignalClosesAnOpenBoxAndQuitsSaving) {
    struct Case {
        const char* what;
        int button_x;      // of the header, in the note
        const char* keys;  // in the button's menu, "" when it opens a dialog
    } cases[] = {
        {"the sending features' message box", 205, "Down Return"},
        {"the colour dialog", 247, "Up Return"},
        {"the file dialog", 184, ""},
    };
    log_in_without_merge();
    for (const Case& c : cases) {
        pid_t pid = start();
        auto ids = wait_windows(pid, 1);
        ASSERT_EQ(ids.size(), 1u) << c.what;
        ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220})) << c.what;
        ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); })) << c.what;
        xdo("mousemove 960 560 click 1");
        xdo("type --delay 40 kept");
        ASSERT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "kept"; }))
            << c.what << ": " << read_file(notes() + "/note_0.txt");

        xdo("mousemove " + std::to_string(830 + c.button_x) + " 440 click 1");
        if (c.keys[0]) {
            ASSERT_TRUE(wait_until([&] { return windows(pid).size() > 1 && keyboard_taken(); })) << c.what;
            xdo(std::string("key ") + c.keys);
            // The menu goes, the box or dialog comes.
            ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 2 && !keyboard_taken(); })) << c.what;
        } else {
            ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 2; })) << c.what;
        }
        ASSERT_EQ(unlink(meta().c_str()), 0);
        kill(pid, SIGTERM);
        EXPECT_EQ(finish(pid), 0) << c.what;
        EXPECT_TRUE(std::regex_match(read_file(meta()), kFirstLine)) << c.what << ": " << read_file(meta());
        EXPECT_EQ(read_file(notes() + "/note_0.txt"), "kept") << c.what;
        unlink((notes() + "/note_0.txt").c_str());
    }
}

// The disk fills while a note is typed in and is freed again: what was
// typed meanwhile reaches the file without another key; a quit signal with
// a message box open then ends the program with every byte saved. Quitting
// while the disk is full names the note that could not be saved, and its
// file keeps its last whole text.
TEST_F(Sticky, FullDiskWhileTypingLosesNothing) {
    if (!disk_.mount(root_ + "/data", 1 << 20))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    log_in_without_merge();
    const std::string note = notes() + "/note_0.txt";
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220}));
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    xdo("mousemove 960 560 click 1");
    xdo("type --delay 40 before-");
    ASSERT_TRUE(wait_until([&] { return read_file(note) == "before-"; })) << read_file(note);

    ASSERT_TRUE(disk_.fill());
    xdo("type --delay 40 during");
    disk_.free_space();
    EXPECT_TRUE(wait_until([&] { return read_file(note) == "before-during"; })) << read_file(note);

    xdo("mousemove 1035 440 click 1");  // "봉투": the sending features' box
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() > 1 && keyboard_taken(); }));
    xdo("key Down Return");
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 2 && !keyboard_taken(); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(note), "before-during");
    EXPECT_TRUE(std::regex_match(read_file(meta()), kFirstLine)) << read_file(meta());
    EXPECT_EQ(read_file(last_stderr_).find("without saving"), std::string::npos);

    pid = start();
    ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));
    xdo("mousemove 960 560 click 1");
    xdo("key End");
    xdo("type --delay 40 +");
    ASSERT_TRUE(wait_until([&] { return read_file(note) == "before-during+"; })) << read_file(note);
    ASSERT_TRUE(disk_.fill());
    xdo("type --delay 40 lost");
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(note), "before-during+");
    std::string err = read_file(last_stderr_);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("note_0.txt \"before-during+lost\""), std::string::npos) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
}

// "종료" from the tray while the disk is full: the box names what cannot be
// saved, and its default (Return) keeps the program running; once there is
// room again the text typed meanwhile is saved without another key, and
// "종료" then quits without asking.
TEST_F(Sticky, QuitFromTheTrayOnAFullDiskKeepsRunningUntilSaved) {
    if (!disk_.mount(root_ + "/data", 1 << 20))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    const std::string note = notes() + "/note_0.txt";
    std::string icon;
    pid_t pid = start_typing_onto_a_full_disk(&icon);
    ASSERT_FALSE(HasFailure());
    tray_choose(pid, icon, "Up Return");  // the last entry, "종료"
    std::string box = quit_box(pid);
    ASSERT_FALSE(box.empty());
    answer_box(box, "Return");
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 2; }));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running
    EXPECT_EQ(read_file(note), "kept-");

    disk_.free_space();
    EXPECT_TRUE(wait_until([&] { return read_file(note) == "kept-typed-on-a-full-disk"; })) << read_file(note);
    tray_choose(pid, icon, "Up Return");
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(note), "kept-typed-on-a-full-disk");
    EXPECT_EQ(read_file(last_stderr_).find("without saving"), std::string::npos) << read_file(last_stderr_);
}

// A read-only data folder is said at start, in a box naming the folder and
// the system's reason, while the note opens as usual.
TEST_F(Sticky, ReadOnlyDataFolderIsReportedAtStart) {
    if (!disk_.mount(root_ + "/data", 1 << 20, true))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    // No credentials can be stored there either: the login note comes too.
    pid_t pid = start();
    std::string box;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& id : windows(pid))
            if (window_name(id) == "반텔 스티커 — 저장 폴더") box = id;
        return !box.empty() && windows(pid).size() == 3;
    })) << windows(pid).size()
        << " windows; stderr: " << read_file(last_stderr_);
    std::string err = read_file(last_stderr_);
    EXPECT_NE(err.find(root_ + "/data/VantelSticky: Read-only file system"), std::string::npos) << err;
    // The box lies above the notes that opened after it: where it covers the
    // default note's text area, it shows its own background, as it does
    // beside the note.
    Geometry b = root_geometry(box);
    const int y = b.y + b.h / 2, inside_note = 960, beside = b.x + 20;
    ASSERT_TRUE(b.x + 20 < 830 && b.x + b.w > 980 && y > 460 && y < 640) << b;
    Shot shot;
    EXPECT_TRUE(wait_until([&] {
        return shot.take() && shot.rgb(inside_note, y) == shot.rgb(beside, y) && shot.rgb(beside, y) != 0xFFFFFF;
    })) << std::hex
        << shot.rgb(inside_note, y) << " / " << shot.rgb(beside, y);
    answer_box(box, "Return");
    auto ids = wait_windows(pid, 2);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(wait_until([&] {
        return geometry(ids[0]) == Geometry{830, 430, 260, 220} || geometry(ids[1]) == Geometry{830, 430, 260, 220};
    }));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
}

// A layout of 70 notes opens the 64 the table holds; quitting writes the
// other 6 lines back as they were.
TEST_F(Sticky, LayoutOfMoreThanSixtyFourNotesKeepsEveryLine) {
    log_in_without_merge();
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 70; ++i) {
        lines.push_back(std::to_string(i) + "|id-" + std::to_string(i) +
                        "|1786000000|255|245|158|100|100|260|220|12||0|0");
        text += lines.back() + "\n";
    }
    std::system(("mkdir -p '" + notes() + "'").c_str());
    write_file(meta(), text);
    pid_t pid = start();
    EXPECT_EQ(wait_windows(pid, 64).size(), 64u);
    kill(pid, SIGTERM);
    ASSERT_EQ(finish(pid), 0);
    std::vector<std::string> saved;
    std::istringstream in(read_file(meta()));
    for (std::string l; std::getline(in, l);) saved.push_back(l);
    ASSERT_EQ(saved.size(), 70u) << read_file(meta());
    for (int i = 64; i < 70; ++i) EXPECT_EQ(saved[i], lines[i]) << i;
}

// A first sync on a second computer brings 47 notes: all of them open, with
// their texts, while the note already open takes what is typed.
TEST_F(Sticky, SyncBringingManyNotesOpensThemAll) {
    remote_notes(47);
    pid_t pid = start();
    // The first note is the default one, centred; the others come centred too
    // (no monitor key), smaller, leaving the foot of its text area free.
    ASSERT_TRUE(wait_until([&] {
        for (const auto& id : windows(pid))
            if (geometry(id) == Geometry{830, 430, 260, 220}) return true;
        return false;
    }));
    xdo("mousemove 960 630 click 1");
    xdo("type --delay 40 typing-goes-on");
    EXPECT_EQ(wait_windows(pid, 48).size(), 48u);
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "typing-goes-on"; }))
        << read_file(notes() + "/note_0.txt");
    for (int i = 0; i < 47; ++i)
        EXPECT_EQ(read_file(notes() + "/note_" + std::to_string(i + 1) + ".txt"), "item " + std::to_string(i));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    std::string text = read_file(meta());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 48) << text;
}

// ---- quitting while the quit box is open, and a box of many notes ----------

// Client windows from the bottom of the stack to the top, as the window
// manager lists them.
std::vector<std::string> stacking() {
    Display* d = held_display();
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char* data = nullptr;
    std::vector<std::string> ids;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 1024, False, XA_WINDOW, &type, &format, &n, &left,
                           &data) == Success &&
        data) {
        for (unsigned long i = 0; i < n; ++i) ids.push_back(std::to_string(reinterpret_cast<Window*>(data)[i]));
        XFree(data);
    }
    return ids;
}

// Whether a lies above b in the stack.
bool above(const std::string& a, const std::string& b) {
    auto s = stacking();
    auto ia = std::find(s.begin(), s.end(), a), ib = std::find(s.begin(), s.end(), b);
    return ia != s.end() && ib != s.end() && ia > ib;
}

// The quit box is open (the disk is full) and the person chooses "종료"
// again from the tray: the box comes back to the front, the program keeps
// running, and the box's default still keeps it running; the text typed on
// the full disk is saved once there is room.
TEST_F(Sticky, TrayQuitWhileTheQuitBoxIsOpenBringsTheBoxBack) {
    if (!disk_.mount(root_ + "/data", 1 << 20))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    const std::string note = notes() + "/note_0.txt";
    std::string icon;
    pid_t pid = start_typing_onto_a_full_disk(&icon);
    ASSERT_FALSE(HasFailure());
    std::string note_win;
    for (const auto& id : windows(pid))
        if (id != icon) note_win = id;

    tray_choose(pid, icon, "Up Return");
    std::string box = quit_box(pid);
    ASSERT_FALSE(box.empty());
    // The person goes back to the note, which covers the box.
    xdo("windowactivate --sync " + note_win);
    ASSERT_TRUE(wait_until([&] { return above(note_win, box); }));

    tray_choose(pid, icon, "Up Return");
    EXPECT_TRUE(wait_until([&] { return above(box, note_win); }));
    Shot shot;
    if (shot.take()) shot.keep("tray-quit-again");
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running
    EXPECT_EQ(windows(pid).size(), 3u);            // one box, not a second
    answer_box(box, "Return");
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 2; }));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    disk_.free_space();
    EXPECT_TRUE(wait_until([&] { return read_file(note) == "kept-typed-on-a-full-disk"; })) << read_file(note);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(note), "kept-typed-on-a-full-disk");
}

// Fifty notes that a sync brought while the disk is full are unsaved: the
// quit box on a screen of 800 pixels names the first of them and counts
// the rest, and fits the screen with its buttons. Once there is room, all
// fifty are saved at once.
TEST_F(Sticky, QuitBoxOfFiftyUnsavedNotesFitsTheScreen) {
    if (!disk_.mount(root_ + "/data", 1 << 20))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    OwnServer x;
    ASSERT_TRUE(x.start("1280x800x24"));
    start_wm_and_tray();
    remote_notes(50);
    memo_fake::Fault hold;
    hold.hold = true;
    service_.set_fault("/api/merge", hold);
    pid_t pid = start();
    std::string icon = tray_icon(pid, 2);
    ASSERT_FALSE(icon.empty());
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty() && service_.holding("/api/merge") == 1; }));
    ASSERT_TRUE(disk_.fill());
    service_.release("/api/merge");
    ASSERT_EQ(wait_windows(pid, 52).size(), 52u);

    tray_choose(pid, icon, "Up Return");
    std::string box = quit_box(pid);
    ASSERT_FALSE(box.empty());
    // The box needs no more than the screen (a window manager would cut a
    // taller one to the screen, its buttons below the edge), and lies on it.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(held_display(), std::stoul(box), &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_LE(hints.min_height, 800 - 40);  // the window manager's title bar too
    Geometry g;
    EXPECT_TRUE(wait_until([&] {
        g = root_geometry(box);
        return g.h > 0 && g.y >= 0 && g.y + g.h <= 800;
    })) << g;
    Shot shot;
    if (shot.take()) shot.keep("quit-box-of-fifty");
    answer_box(box, "Return");  // keeps running
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() == 52; }));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    disk_.free_space();
    EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_50.txt") == "item 49"; }));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(read_file(last_stderr_).find("without saving"), std::string::npos) << read_file(last_stderr_);
}

// A data folder that is read-only at start does not let a second instance
// in: it says so in its box, and the first runs on alone.
TEST_F(Sticky, SecondInstanceOnAReadOnlyDataFolderSaysSo) {
    if (!disk_.mount(root_ + "/data", 1 << 20, true))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
    pid_t first = start();
    ASSERT_TRUE(wait_until([&] { return windows(first).size() == 3; }));  // two notes and the folder's box
    pid_t second = start();
    auto box = wait_windows(second, 1);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(window_name(box[0]), "반텔 스티커");
    answer_box(box[0], "Return");
    EXPECT_EQ(finish(second), 0);
    EXPECT_EQ(windows(first).size(), 3u);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);
    kill(first, SIGTERM);
    EXPECT_EQ(finish(first), 0);
}

// ---- the display going away -------------------------------------------------

// A note dragged to a new place a moment before the X server goes away (the
// session ends) keeps its new place: the layout is written before the
// program ends.
TEST_F(Sticky, PlaceOfADragOutlivesTheDisplay) {
    log_in_without_merge();
    OwnServer x;
    ASSERT_TRUE(x.start());
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(wait_geometry(ids[0], {830, 430, 260, 220}));
    ASSERT_TRUE(wait_until([&] { return !read_file(meta()).empty(); }));
    xdo("mousemove 960 440 mousedown 1");
    xdo("mousemove 980 450");
    xdo("mousemove 1020 470");
    xdo("mousemove 1060 500");
    xdo("mouseup 1");
    ASSERT_TRUE(wait_geometry(ids[0], {930, 490, 260, 220})) << geometry(ids[0]);
    x.stop();
    EXPECT_NE(finish(pid), -1);  // ended by itself
    EXPECT_NE(read_file(meta()).find("|930|490|260|220|"), std::string::npos) << read_file(meta());
    EXPECT_EQ(read_file(last_stderr_).find("without saving"), std::string::npos) << read_file(last_stderr_);
}

// ---- geometry bounds --------------------------------------------------------

// Layout lines with numbers at the ends of the int range: each starts the
// program with one note that fits the screen, and nothing overflows (the
// sanitizer build runs this too and would report it on stderr).
TEST_F(Sticky, ExtremeLayoutLinesOpenOneBoundedNote) {
    const char* lines[] = {
        "0|i|0|0|0|0|0|0|260|-2147483648|0|\n",
        "0|i|0|0|0|0|0|0|-2147483648|220|0|\n",
        "0|i|0|0|0|0|0|0|260|220|2147483647|\n",
    };
    log_in_without_merge();
    for (const char* line : lines) {
        std::system(("mkdir -p '" + notes() + "'").c_str());
        write_file(meta(), line);
        pid_t pid = start();
        auto ids = wait_windows(pid, 1);
        ASSERT_EQ(ids.size(), 1u) << line;
        Geometry g;
        EXPECT_TRUE(wait_until([&] {
            g = geometry(ids[0]);
            return g.w >= 80 && g.w <= 1920 && g.h >= 80 && g.h <= 1080;
        })) << line
            << g;
        kill(pid, SIGTERM);
        EXPECT_EQ(finish(pid), 0) << line;
        std::string err = read_file(last_stderr_);
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
        // The saved line holds the window's real size.
        std::string text = read_file(meta());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex("^(?:[^|]*\\|){8}(-?\\d+)\\|(-?\\d+)\\|"))) << text;
        long w = std::stol(m[1]), h = std::stol(m[2]);
        EXPECT_TRUE(w >= 80 && w <= 1920 && h >= 80 && h <= 1080) << text;
    }
}

}  // namespace
