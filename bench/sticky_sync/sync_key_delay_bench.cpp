// How long a key waits while the first sync brings many new notes, with every
// core busy. Each round starts one spinning process per core, then a
// VantelSticky with stored credentials against a local memo service holding
// the notes. Keys go to the first note through XTEST, 20 a second, from the
// moment it is up until a second after every window is open; a key's delay
// is the time from sending it to the rename that puts it into the note's
// file (inotify). The service holds its merge answer until the note has
// taken keys for 1.5 s: the worst delay of the keys of its last half second
// is the round's quiet figure (the first keys of a new window wait for the
// input method and the fonts to load), and the worst of the keys sent from
// the answer on is the delay during the sync.
//
// Two builds run in turn, A B A B ...: medians per build, the ratio A/B of
// each pair's worst delay during the sync and its median, and the CPU time
// of each run beside its wall time. One build alone is measured the same
// way. Needs an X server with XTEST and no window manager (with --wm the
// bench starts openbox, as a desktop has one):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sticky_sync_key_delay
//       A/VantelSticky [B/VantelSticky] [--notes 50] [--rounds 5] [--spinners N] [--wm]
//       [--dir DIR: where the programs keep their files, /tmp by default]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/sticky_sync/bench_support.h"
#include "sticky/cred_store.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"

namespace {

using namespace sticky_bench;

struct Round {
    bool ok = false;
    double worst_quiet_ms = 0;  // keys sent before the merge answer
    double worst_sync_ms = 0;   // keys sent from the answer on
    double open_all_ms = 0;     // the answer to the last window
    double wall_s = 0, cpu_s = 0;
    int keys = 0, windows = 0;
    std::string why;
};

Round run_once(Display* d, const std::string& program, int notes, int spinners, const std::string& perf_path,
               const std::string& base) {
    Round r;
    std::string tmpl = base + "/vantel-sync-keys-XXXXXX";
    if (!mkdtemp(tmpl.data())) return r;
    const std::string root = tmpl;
    const std::string notes_dir = root + "/data/VantelSticky/notes";
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    memo_fake::Server service;
    if (!service.start()) return r;
    service.add_account("qzt", "pw58204736");
    for (int i = 0; i < notes; ++i)
        service.put_item("qzt", "{\"id\":\"remote-" + std::to_string(i) + "\",\"ts\":1786000000,\"text\":\"item " +
                                    std::to_string(i) +
                                    "\",\"offsetX\":100,\"offsetY\":120,\"width\":200,\"height\":100}");
    memo_fake::Fault late;
    late.hold = true;
    service.set_fault("/api/merge", late);
    cred_save("qzt", "pw58204736");
    std::system(("mkdir -p '" + notes_dir + "'").c_str());
    setenv("VANTEL_MEMO_HOST", "127.0.0.1", 1);
    setenv("VANTEL_MEMO_PORT", std::to_string(service.port()).c_str(), 1);
    setenv("VANTEL_MEMO_PLAIN", "1", 1);
    setenv("https_proxy", "http://127.0.0.1:1", 1);  // the greeting fails at once
    setenv("no_proxy", "127.0.0.1", 1);

    int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(ino, notes_dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

    Spinners load(spinners);
    // STICKY_BENCH_STDERR=FILE keeps the program's standard error there.
    const char* keep = std::getenv("STICKY_BENCH_STDERR");
    auto started = Clock::now();
    pid_t pid = spawn_normal({program}, keep ? keep : root + "/stderr");
    if (pid < 0) {
        r.why = "cannot start";
        return r;
    }
    pid_t perf = perf_path.empty() ? -1 : start_perf(pid, perf_path);

    const int want_windows = std::min(notes + 1, 64);
    WindowCounter counter(pid);
    while (ms_between(started, Clock::now()) < 60000 && counter.first() == 0) usleep(5000);
    const Window first = counter.first();
    if (first != 0) {
        // Focus follows the pointer (no window manager): put it on the foot of
        // the first note's text area, below where the synced notes open.
        XTestFakeMotionEvent(d, -1, 960, 630, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        // A window manager gives the note the focus on the click: keys sent
        // before that would go elsewhere. Without one, focus follows the pointer.
        for (int i = 0; i < 1000; ++i) {
            Window focus;
            int revert;
            XGetInputFocus(d, &focus, &revert);
            if (focus == PointerRoot || focus == first) break;
            usleep(10000);
        }
        std::vector<KeyCode> letters;
        for (KeySym k = XK_a; k <= XK_z; ++k) letters.push_back(XKeysymToKeycode(d, k));

        std::vector<Clock::time_point> sent;
        std::vector<double> delay;
        size_t saved = 0;  // keys found in the file so far
        Clock::time_point answered{}, all_open{}, next_key = Clock::now();
        const Clock::time_point typing = next_key;
        bool ended = false;
        for (;;) {
            auto now = Clock::now();
            if (!ended && now >= next_key) {
                KeyCode k = letters[sent.size() % letters.size()];
                XTestFakeKeyEvent(d, k, True, CurrentTime);
                XTestFakeKeyEvent(d, k, False, CurrentTime);
                XFlush(d);
                sent.push_back(Clock::now());
                delay.push_back(-1);
                next_key += std::chrono::milliseconds(50);
            }
            if (answered == Clock::time_point{} && ms_between(typing, Clock::now()) >= 1500 &&
                service.holding("/api/merge") > 0) {
                service.release("/api/merge");
                answered = Clock::now();
            }
            int open_now = counter.count();
            r.windows = std::max(r.windows, open_now);
            if (answered != Clock::time_point{} && all_open == Clock::time_point{} && open_now >= want_windows) {
                all_open = Clock::now();
                r.open_all_ms = ms_between(answered, all_open);
            }
            if (!ended && all_open != Clock::time_point{} && ms_between(all_open, Clock::now()) > 1000) ended = true;
            // Renames into the notes folder: count what note_0.txt holds now.
            pollfd p{ino, POLLIN, 0};
            int wait_ms = ended ? 50 : std::max(0, static_cast<int>(ms_between(Clock::now(), next_key)));
            if (poll(&p, 1, std::min(wait_ms, 10)) > 0) {
                alignas(inotify_event) char buf[8192];
                bool ours = false;
                for (ssize_t n; (n = read(ino, buf, sizeof buf)) > 0;)
                    for (char* q = buf; q < buf + n;) {
                        auto* ev = reinterpret_cast<inotify_event*>(q);
                        if (ev->len && std::strcmp(ev->name, "note_0.txt") == 0) ours = true;
                        q += sizeof(inotify_event) + ev->len;
                    }
                if (ours) {
                    auto seen = Clock::now();
                    size_t have = std::min(read_all(notes_dir + "/note_0.txt").size(), sent.size());
                    for (; saved < have; ++saved) delay[saved] = ms_between(sent[saved], seen);
                }
            }
            if (ended && saved == sent.size()) {
                r.ok = true;
                break;
            }
            if (ms_between(started, Clock::now()) > 120000) {
                r.why = all_open == Clock::time_point{} ? "not every window opened" : "keys missing from the file";
                break;
            }
        }
        r.keys = static_cast<int>(sent.size());
        if (std::getenv("STICKY_BENCH_TRACE"))
            for (size_t i = 0; i < sent.size(); ++i)
                std::printf("  key %zu at %.0f ms (clock %.0f): %.0f ms\n", i, ms_between(typing, sent[i]),
                            std::chrono::duration<double, std::milli>(sent[i].time_since_epoch()).count(), delay[i]);
        for (size_t i = 0; i < sent.size(); ++i) {
            double ms = delay[i] < 0 ? ms_between(sent[i], Clock::now()) : delay[i];
            if (ms_between(typing, sent[i]) < 1000) continue;  // warming up
            bool quiet = answered == Clock::time_point{} || sent[i] < answered;
            double& worst = quiet ? r.worst_quiet_ms : r.worst_sync_ms;
            worst = std::max(worst, ms);
        }
    } else {
        r.why = "no window";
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
    service.stop();
    std::system(("rm -rf '" + root + "'").c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs;
    int notes = 50, rounds = 5;
    std::string perf_path;  // --perf FILE: a call-graph profile of A's first round
    bool wm = false;
    std::string base = "/tmp";  // --dir DIR: the programs' files go below DIR
    int spinners = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--notes" && i + 1 < argc) notes = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--spinners" && i + 1 < argc) spinners = std::atoi(argv[++i]);
        else if (a == "--perf" && i + 1 < argc) perf_path = argv[++i];
        else if (a == "--wm") wm = true;
        else if (a == "--dir" && i + 1 < argc) base = argv[++i];
        else programs.push_back(a);
    }
    if (programs.empty() || programs.size() > 2 || notes < 1 || rounds < 1 || spinners < 0) {
        std::printf(
            "usage: %s A/VantelSticky [B/VantelSticky] [--notes 50] [--rounds 5] "
            "[--spinners cores] [--perf FILE] [--wm] [--dir DIR]\n  under an X server without a window manager, e.g. "
            "xvfb-run -a -s \"-screen 0 1920x1080x24\"\n",
            argv[0]);
        return programs.empty() && argc == 1 ? 0 : 2;
    }
    // The bench itself must see a key's save when it happens: with every core
    // busy, a bench at the programs' priority would time its own waits for
    // the processor. Raising it needs the right to; without, it says so.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    XInitThreads();  // the window counter has a connection on a thread of its own
    // A window may go between listing it and asking about it (a program
    // ending): Xlib's default would end the bench for that.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    bool raised = setpriority(PRIO_PROCESS, 0, -10) == 0;
    if (!raised) std::printf("(the bench runs at normal priority: its own waits add to the figures)\n");
    Display* d = XOpenDisplay(nullptr);
    int ev, er, major, minor;
    if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTEST\n");
        return 1;
    }
    pid_t wm_pid = -1;
    if (wm) {
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        if ((wm_pid = spawn_normal({"openbox", "--sm-disable"}, "/dev/null")) < 0) {
            std::fprintf(stderr, "cannot start openbox\n");
            return 1;
        }
        for (int i = 0; i < 2000; ++i) {
            Atom type;
            int format;
            unsigned long n = 0, left;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &n, &left,
                               &data);
            if (data) XFree(data);
            if (n > 0) break;
            usleep(10000);
        }
    }
    std::printf("%d notes per sync, %d spinning processes, keys every 50 ms%s\n", notes, spinners,
                wm ? ", under openbox" : "");
    const size_t k_count = programs.size();
    std::vector<double> quiet[2], during[2], open[2], cpu[2], wall[2], ratio;
    for (int i = 0; i < rounds; ++i) {
        Round pair[2];
        for (size_t k = 0; k < k_count; ++k) {
            pair[k] = run_once(d, programs[k], notes, spinners, i == 0 && k == 0 ? perf_path : "", base);
            const Round& r = pair[k];
            std::printf(
                "round %d %c: %sworst key %.0f ms during the sync, %.0f ms before it; "
                "%d keys, %d windows open after %.0f ms; wall %.1f s, cpu %.2f s\n",
                i, static_cast<char>('A' + k), r.ok ? "" : ("(" + r.why + ") ").c_str(), r.worst_sync_ms,
                r.worst_quiet_ms, r.keys, r.windows, r.open_all_ms, r.wall_s, r.cpu_s);
            std::fflush(stdout);
            quiet[k].push_back(r.worst_quiet_ms);
            during[k].push_back(r.worst_sync_ms);
            open[k].push_back(r.open_all_ms);
            cpu[k].push_back(r.cpu_s);
            wall[k].push_back(r.wall_s);
        }
        if (k_count == 2 && pair[1].worst_sync_ms > 0) ratio.push_back(pair[0].worst_sync_ms / pair[1].worst_sync_ms);
    }
    for (size_t k = 0; k < k_count; ++k)
        std::printf(
            "%c %s: median worst key %.0f ms during the sync (max %.0f), %.0f ms before it; "
            "all open after %.0f ms; wall %.1f s, cpu %.2f s\n",
            static_cast<char>('A' + k), programs[k].c_str(), median(during[k]),
            *std::max_element(during[k].begin(), during[k].end()), median(quiet[k]), median(open[k]), median(wall[k]),
            median(cpu[k]));
    if (k_count == 2) std::printf("worst key during the sync A/B, median of the pairs: %.3f\n", median(ratio));
    if (wm_pid > 0) {
        kill(wm_pid, SIGTERM);
        waitpid(wm_pid, nullptr, 0);
    }
    XCloseDisplay(d);
    return 0;
}
