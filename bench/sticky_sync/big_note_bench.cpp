// A note of several MiB among small ones, with every core busy: how the
// other notes answer while it opens at start, and how long a key typed into
// it waits. Each round starts one spinning process per core, then a
// VantelSticky whose layout holds the big note (first) and a small one.
//
// Start-up: from the moment the small note is on the screen, keys go to it
// (XTEST, 20 a second) and every half second its header is dragged 40
// pixels to the right or back (a press, a move and a release). A key's delay is the time from sending it to
// the rename that puts it into the note's file (inotify); a drag's is the
// time from the press until the window stands in its new place. Start-up has ended once the
// program has used under a fifth of a core for a second, the small note
// dragged there and back at least once; its time and CPU until then are
// reported, with the time the small note took to reach the screen.
// Typing: then the big note is clicked and takes 50 keys, 20 a second, each
// timed the same way through its own file.
//
// Two builds run in turn, A B A B ...: medians per build and the CPU of each
// run beside its wall time. Needs an X server with XTEST and no window
// manager:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sticky_big_note
//       A/VantelSticky [B/VantelSticky] [--mib 4] [--rounds 3] [--keys 50]
//       [--spinners N] [--perf FILE] [--dir DIR]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/sticky_sync/bench_support.h"

namespace {

using namespace sticky_bench;

// The two notes' sizes, by which the bench tells them apart (a monitor key
// of another screen: both open centred, the small one over the big one; the
// login note, nobody being logged in, opens beside them).
constexpr int kBigW = 500, kBigH = 700;
constexpr int kSmallW = 400, kSmallH = 300;
constexpr int kHeaderH = 24;

struct Round {
    bool ok = false;
    std::string why;
    double shown_s = 0;                                   // to the small note on the screen
    double startup_s = 0, startup_cpu_s = 0;              // to the end of start-up
    double worst_startup_key_ms = 0, worst_click_ms = 0;  // click: a drag's press
    int startup_keys = 0, clicks = 0;
    double worst_key_ms = 0, median_key_ms = 0;  // typing into the big note
    int keys = 0, slow_keys = 0;                 // slow: over 100 ms
    double wall_s = 0, cpu_s = 0;
};

// Lines of mixed Hangul and ASCII with CR LF ends, as a pasted log or list.
std::string big_text(size_t bytes) {
    const std::string line = "장보기 milk eggs 우유 달걀 bread 0123456789 abcdefghij\r\n";
    std::string out;
    out.reserve(bytes + line.size());
    while (out.size() + line.size() <= bytes) out += line;
    out.append(bytes - out.size(), 'x');
    return out;
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

off_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The window of ours with this size, 0 while there is none.
Window window_sized(Display* d, const WindowCounter& counter, int w, int h) {
    for (Window win : counter.windows()) {
        Window root;
        int x, y;
        unsigned ww, hh, border, depth;
        if (XGetGeometry(d, win, &root, &x, &y, &ww, &hh, &border, &depth) && static_cast<int>(ww) == w &&
            static_cast<int>(hh) == h)
            return win;
    }
    return 0;
}

// The window's top-left corner on the screen.
void window_origin(Display* d, Window win, int* x, int* y) {
    Window child;
    *x = *y = 0;
    XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, x, y, &child);
}

void click_at(Display* d, int x, int y, int clicks) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
    XFlush(d);
}

// Keys sent to one note, each timed until its file holds it: the file grows
// by one byte per letter.
class KeyTimer {
public:
    KeyTimer(Display* d, std::string path) : d_(d), path_(std::move(path)), base_(file_size(path_)) {
        for (KeySym k = XK_a; k <= XK_z; ++k) letters_.push_back(XKeysymToKeycode(d, k));
    }
    // One key to win. The window gets the keyboard first, as a window manager
    // gives it to the note last clicked: without one, the login note that
    // opens at start (nobody is logged in) would take it.
    void send(Window win) {
        XSetInputFocus(d_, win, RevertToPointerRoot, CurrentTime);
        KeyCode k = letters_[sent_.size() % letters_.size()];
        XTestFakeKeyEvent(d_, k, True, CurrentTime);
        XTestFakeKeyEvent(d_, k, False, CurrentTime);
        XFlush(d_);
        sent_.push_back(Clock::now());
        delay_.push_back(-1);
    }
    // The file was replaced: count what it holds now.
    void file_changed() {
        auto seen = Clock::now();
        off_t size = file_size(path_);
        size_t have = size < base_ ? 0 : std::min(static_cast<size_t>(size - base_), sent_.size());
        for (; saved_ < have; ++saved_) delay_[saved_] = ms_between(sent_[saved_], seen);
    }
    bool all_saved() const { return saved_ == sent_.size(); }
    size_t sent() const { return sent_.size(); }
    // Delays so far; a key not saved yet counts as waiting until now.
    std::vector<double> delays() const {
        std::vector<double> out;
        for (size_t i = 0; i < sent_.size(); ++i)
            out.push_back(delay_[i] < 0 ? ms_between(sent_[i], Clock::now()) : delay_[i]);
        return out;
    }
    const std::string& path() const { return path_; }

private:
    Display* d_;
    std::string path_;
    off_t base_;
    std::vector<KeyCode> letters_;
    std::vector<Clock::time_point> sent_;
    std::vector<double> delay_;
    size_t saved_ = 0;
};

// Waits up to ms for renames into the notes folder and tells the timers
// whose file changed.
void watch_files(int ino, int ms, const std::vector<KeyTimer*>& timers) {
    pollfd p{ino, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    alignas(inotify_event) char buf[8192];
    std::vector<bool> changed(timers.size(), false);
    for (ssize_t n; (n = read(ino, buf, sizeof buf)) > 0;)
        for (char* q = buf; q < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(q);
            for (size_t i = 0; i < timers.size(); ++i)
                if (ev->len && timers[i]->path().size() >= std::strlen(ev->name) &&
                    timers[i]->path().compare(timers[i]->path().size() - std::strlen(ev->name), std::string::npos,
                                              ev->name) == 0)
                    changed[i] = true;
            q += sizeof(inotify_event) + ev->len;
        }
    for (size_t i = 0; i < timers.size(); ++i)
        if (changed[i]) timers[i]->file_changed();
}

Round run_once(Display* d, const std::string& program, size_t bytes, int keys, int spinners,
               const std::string& perf_path, const std::string& base) {
    Round r;
    std::string tmpl = base + "/vantel-big-note-XXXXXX";
    if (!mkdtemp(tmpl.data())) return r;
    const std::string root = tmpl;
    const std::string notes_dir = root + "/data/VantelSticky/notes";
    std::system(("mkdir -p '" + notes_dir + "'").c_str());
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("VANTEL_MEMO_HOST", "127.0.0.1", 1);
    setenv("VANTEL_MEMO_PORT", "1", 1);
    setenv("VANTEL_MEMO_PLAIN", "1", 1);
    setenv("https_proxy", "http://127.0.0.1:1", 1);  // the greeting fails at once
    setenv("no_proxy", "127.0.0.1", 1);
    char meta[256];
    std::snprintf(meta, sizeof meta,
                  "1|big|1786000000|255|235|150|100|100|%d|%d|12|elsewhere|0|0\n"
                  "0|small|1786000000|200|235|150|100|100|%d|%d|12|elsewhere|0|0\n",
                  kBigW, kBigH, kSmallW, kSmallH);
    if (!write_file(notes_dir + "/meta.psv", meta) || !write_file(notes_dir + "/note_0.txt", "small\r\n") ||
        !write_file(notes_dir + "/note_1.txt", big_text(bytes))) {
        r.why = "cannot write the notes";
        return r;
    }
    int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(ino, notes_dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

    Spinners load(spinners);
    const char* keep = std::getenv("STICKY_BENCH_STDERR");
    auto started = Clock::now();
    pid_t pid = spawn_normal({program}, keep ? keep : root + "/stderr");
    if (pid < 0) {
        r.why = "cannot start";
        return r;
    }
    pid_t perf = perf_path.empty() ? -1 : start_perf(pid, perf_path);
    KeyTimer small_keys(d, notes_dir + "/note_0.txt");
    KeyTimer big_keys(d, notes_dir + "/note_1.txt");
    const std::vector<KeyTimer*> timers = {&small_keys, &big_keys};
    {
        WindowCounter counter(pid);
        Window small = 0;
        while (ms_between(started, Clock::now()) < 60000 && !(small = window_sized(d, counter, kSmallW, kSmallH)))
            usleep(5000);
        if (!small) r.why = "the small note did not open";
        r.shown_s = ms_between(started, Clock::now()) / 1000;
        int small_x = 0, small_y = 0;
        if (small) window_origin(d, small, &small_x, &small_y);
        if (small) {
            // Start-up: keys and drags on the small note.
            click_at(d, small_x + kSmallW / 2, small_y + kSmallH / 2, 1);
            auto next_key = Clock::now(), next_drag = next_key + std::chrono::milliseconds(500);
            auto cpu_at = Clock::now();
            double cpu_then = process_cpu_s(pid);
            int drag_to = small_x;  // where the drag under way takes the note
            Clock::time_point pressed{};
            for (;;) {
                auto now = Clock::now();
                if (pressed == Clock::time_point{} && now >= next_drag) {
                    // By its header, 40 pixels to the right and back again.
                    drag_to = drag_to == small_x ? small_x + 40 : small_x;
                    int from_x = drag_to == small_x ? small_x + 40 : small_x;
                    XTestFakeMotionEvent(d, -1, from_x + kSmallW / 2, small_y + kHeaderH / 2, CurrentTime);
                    XTestFakeButtonEvent(d, 1, True, CurrentTime);
                    XTestFakeMotionEvent(d, -1, drag_to + kSmallW / 2, small_y + kHeaderH / 2, CurrentTime);
                    XTestFakeButtonEvent(d, 1, False, CurrentTime);
                    XFlush(d);
                    pressed = Clock::now();
                } else if (now >= next_key) {
                    small_keys.send(small);
                    next_key += std::chrono::milliseconds(50);
                }
                if (pressed != Clock::time_point{}) {
                    int x = 0, y = 0;
                    window_origin(d, small, &x, &y);
                    if (x == drag_to) {
                        r.worst_click_ms = std::max(r.worst_click_ms, ms_between(pressed, Clock::now()));
                        ++r.clicks;
                        pressed = Clock::time_point{};
                        next_drag = Clock::now() + std::chrono::milliseconds(500);
                    } else if (ms_between(pressed, Clock::now()) > 30000) {
                        r.why = "a drag went unanswered";
                        break;
                    }
                }
                watch_files(ino, 5, timers);
                // The end of start-up: under a fifth of a core for a second.
                if (ms_between(cpu_at, Clock::now()) >= 1000) {
                    double cpu_now = process_cpu_s(pid);
                    double rate = (cpu_now - cpu_then) / (ms_between(cpu_at, Clock::now()) / 1000);
                    cpu_at = Clock::now();
                    cpu_then = cpu_now;
                    if (rate < 0.2 && r.clicks >= 2 && pressed == Clock::time_point{}) {
                        r.startup_s = ms_between(started, cpu_at) / 1000;
                        r.startup_cpu_s = cpu_now;
                        break;
                    }
                }
                if (ms_between(started, Clock::now()) > 120000) {
                    r.why = "start-up did not end";
                    break;
                }
            }
            while (!small_keys.all_saved() && ms_between(started, Clock::now()) < 150000) watch_files(ino, 50, timers);
            for (double ms : small_keys.delays()) r.worst_startup_key_ms = std::max(r.worst_startup_key_ms, ms);
            if (std::getenv("STICKY_BENCH_TRACE"))
                for (double ms : small_keys.delays()) std::printf("  small note key: %.0f ms\n", ms);
            r.startup_keys = static_cast<int>(small_keys.sent());
        }
        // Typing into the big note, near the top of its text.
        Window big = small ? window_sized(d, counter, kBigW, kBigH) : 0;
        if (small && !big && r.why.empty()) r.why = "the big note did not open";
        if (big && r.why.empty()) {
            // Below the small note, which lies over its middle.
            int big_x = 0, big_y = 0;
            window_origin(d, big, &big_x, &big_y);
            click_at(d, big_x + kBigW / 2, big_y + kBigH - 60, 1);
            auto next_key = Clock::now();
            while (static_cast<int>(big_keys.sent()) < keys) {
                if (Clock::now() >= next_key) {
                    big_keys.send(big);
                    next_key += std::chrono::milliseconds(50);
                }
                watch_files(ino, std::max(0, static_cast<int>(ms_between(Clock::now(), next_key))), timers);
            }
            auto last = Clock::now();
            while (!big_keys.all_saved() && ms_between(last, Clock::now()) < 60000) watch_files(ino, 50, timers);
            std::vector<double> delays = big_keys.delays();
            r.keys = static_cast<int>(delays.size());
            for (double ms : delays) {
                r.worst_key_ms = std::max(r.worst_key_ms, ms);
                if (ms > 100) ++r.slow_keys;
            }
            r.median_key_ms = median(delays);
            r.ok = big_keys.all_saved() && small_keys.all_saved();
            if (!r.ok) r.why = "keys missing from the files";
        }
    }
    r.wall_s = ms_between(started, Clock::now()) / 1000;
    stop_perf(perf);
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    r.cpu_s = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    close(ino);
    if (!r.ok) std::system(("cat '" + root + "/stderr'").c_str());
    std::system(("rm -rf '" + root + "'").c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs;
    int rounds = 3, keys = 50;
    double mib = 4;
    std::string perf_path;  // --perf FILE: a call-graph profile of A's first round
    std::string base = "/tmp";
    int spinners = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--keys" && i + 1 < argc) keys = std::atoi(argv[++i]);
        else if (a == "--mib" && i + 1 < argc) mib = std::atof(argv[++i]);
        else if (a == "--spinners" && i + 1 < argc) spinners = std::atoi(argv[++i]);
        else if (a == "--perf" && i + 1 < argc) perf_path = argv[++i];
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else programs.push_back(a);
    }
    if (programs.empty() || programs.size() > 2 || rounds < 1 || keys < 1 || mib <= 0 || spinners < 0) {
        std::printf(
            "usage: %s A/VantelSticky [B/VantelSticky] [--mib 4] [--rounds 3] [--keys 50] [--spinners cores] "
            "[--perf FILE] [--dir DIR]\n  under an X server without a window manager, e.g. "
            "xvfb-run -a -s \"-screen 0 1920x1080x24\"\n",
            argv[0]);
        return programs.empty() && argc == 1 ? 0 : 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    XInitThreads();  // the window counter has a connection on a thread of its own
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    // The bench must see a key's save when it happens, not when the spinning
    // processes let it run.
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        std::printf("(the bench runs at normal priority: its own waits add to the figures)\n");
    Display* d = XOpenDisplay(nullptr);
    int ev, er, major, minor;
    if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTEST\n");
        return 1;
    }
    const size_t bytes = static_cast<size_t>(mib * 1024 * 1024);
    std::printf("a note of %zu bytes, %d spinning processes, keys every 50 ms\n", bytes, spinners);
    const size_t k_count = programs.size();
    std::vector<double> startup[2], startup_cpu[2], startup_key[2], click[2], worst[2], med[2], cpu[2], wall[2];
    for (int i = 0; i < rounds; ++i)
        for (size_t k = 0; k < k_count; ++k) {
            Round r = run_once(d, programs[k], bytes, keys, spinners, i == 0 && k == 0 ? perf_path : "", base);
            std::printf(
                "round %d %c: %ssmall note shown after %.1f s, start-up %.1f s (cpu %.2f s), worst key %.0f ms of %d "
                "and drag %.0f ms of %d on "
                "the small note meanwhile; typing into the big note: worst key %.0f ms, median %.0f ms, %d of %d "
                "over 100 ms; wall %.1f s, cpu %.2f s\n",
                i, static_cast<char>('A' + k), r.ok ? "" : ("(" + r.why + ") ").c_str(), r.shown_s, r.startup_s,
                r.startup_cpu_s, r.worst_startup_key_ms, r.startup_keys, r.worst_click_ms, r.clicks, r.worst_key_ms,
                r.median_key_ms, r.slow_keys, r.keys, r.wall_s, r.cpu_s);
            startup[k].push_back(r.startup_s);
            startup_cpu[k].push_back(r.startup_cpu_s);
            startup_key[k].push_back(r.worst_startup_key_ms);
            click[k].push_back(r.worst_click_ms);
            worst[k].push_back(r.worst_key_ms);
            med[k].push_back(r.median_key_ms);
            cpu[k].push_back(r.cpu_s);
            wall[k].push_back(r.wall_s);
        }
    for (size_t k = 0; k < k_count; ++k)
        std::printf(
            "%c %s: medians: start-up %.1f s (cpu %.2f s), worst key %.0f ms (max %.0f) and drag %.0f ms (max "
            "%.0f) on the small note meanwhile; big note worst key %.0f ms (max %.0f), median key %.0f ms; wall "
            "%.1f s, cpu %.2f s\n",
            static_cast<char>('A' + k), programs[k].c_str(), median(startup[k]), median(startup_cpu[k]),
            median(startup_key[k]), *std::max_element(startup_key[k].begin(), startup_key[k].end()), median(click[k]),
            *std::max_element(click[k].begin(), click[k].end()), median(worst[k]),
            *std::max_element(worst[k].begin(), worst[k].end()), median(med[k]), median(wall[k]), median(cpu[k]));
    XCloseDisplay(d);
    return 0;
}
