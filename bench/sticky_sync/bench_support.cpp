/*
 * Runs the process, X and /proc work behind the benches. WindowCounter::run polls the X server on
 * its own thread and hands results over through atomics and a locked list, until the destructor
 * sets the stop flag and joins. Children come from fork, and whoever starts one must also reap it:
 * Spinners does so in its destructor, stop_perf for the profiler, and the caller for a program
 * from spawn_normal.
 */
#include "bench/sticky_sync/bench_support.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace sticky_bench {

void WindowCounter::run() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    std::set<Window> ours, others;
    while (!stop_) {
        std::vector<Window> candidates;
        Atom type;
        int format;
        unsigned long n = 0, left;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), client_list, 0, 4096, False, XA_WINDOW, &type, &format, &n,
                               &left, &data) == Success &&
            data && n > 0) {
            // Xlib hands over 32-bit property items as an array of longs, even where a long has 64
            // bits.
            auto* w = reinterpret_cast<unsigned long*>(data);
            candidates.assign(w, w + n);
        } else {
            Window root_ret, parent;
            Window* kids = nullptr;
            unsigned k = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &k)) candidates.assign(kids, kids + k);
            if (kids) XFree(kids);
        }
        if (data) XFree(data);
        for (Window w : candidates) {
            if (ours.count(w) || others.count(w)) continue;
            XWindowAttributes a;
            // A window not viewable yet goes into neither set, so the next pass asks about it
            // again.
            if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
            unsigned char* p = nullptr;
            bool mine = XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &p) ==
                            Success &&
                        p && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(p)) == pid_;
            if (p) XFree(p);
            (mine ? ours : others).insert(w);
            if (mine) {
                // Set before the list grows, while the count follows after the pass: a reader may
                // see first() while windows() is still empty.
                if (first_ == 0) first_ = w;
                std::lock_guard<std::mutex> lock(mu_);
                found_.push_back(w);
            }
        }
        // Nothing leaves the set, so a window closed later still counts.
        count_ = static_cast<int>(ours.size());
        // Short naps instead of one of 100 ms let the destructor's join return soon after the
        // stop.
        for (int i = 0; i < 10 && !stop_; ++i) usleep(10000);
    }
    XCloseDisplay(d);
}

Spinners::Spinners(int n) {
    for (int i = 0; i < n; ++i) {
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // Spin only as long as the bench lives, whatever ends it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A parent that died before the prctl call sends no signal any more; the changed
            // parent id shows it.
            if (getppid() != parent) _exit(0);
            // A child inherits the bench's raised priority and would compete with it on equal
            // terms.
            setpriority(PRIO_PROCESS, 0, 0);
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) pids_.push_back(pid);
    }
}

Spinners::~Spinners() {
    // Signal them all before waiting, so that none spins on while another is reaped.
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn_normal(const std::vector<std::string>& args, const std::string& err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpriority(PRIO_PROCESS, 0, 0);
        if (!err.empty()) {
            // The copy made by dup2 lacks the close-on-exec flag, so only descriptor 2 survives
            // into the program.
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) dup2(fd, 2);
        }
        execvp(argv[0], argv.data());
        // Reached only when exec fails: the caller still holds a valid pid, and the failure shows
        // as exit status 127.
        _exit(127);
    }
    return pid;
}

pid_t start_perf(pid_t pid, const std::string& path) {
    std::string p = std::to_string(pid);
    std::vector<const char*> argv = {"perf", "record", "--call-graph", "dwarf,32768", "-F",     "2000",
                                     "-q",   "-o",     path.c_str(),   "-p",          p.c_str()};
    // STICKY_BENCH_PERF_EVENT=EVENT records that event (a probe on the X
    // library's reply wait, say) instead of the clock.
    if (const char* event = std::getenv("STICKY_BENCH_PERF_EVENT")) {
        argv.push_back("-e");
        argv.push_back(event);
    }
    return spawn_normal(std::vector<std::string>(argv.begin(), argv.end()), "");
}

void stop_perf(pid_t perf) {
    // Callers pass -1 when no profile was asked for, and kill(-1) would signal every process it
    // may.
    if (perf <= 0) return;
    // On SIGINT perf finishes its output file; the wait keeps the caller from going on before
    // that.
    kill(perf, SIGINT);
    waitpid(perf, nullptr, 0);
}

double process_cpu_s(pid_t pid) {
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks: the fields count from its ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the ')' and the blank, so the first word read is field 3: in "42 (a b) S 1" that is
    // "S".
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Clock ticks to seconds: 150 + 50 ticks at 100 a second give 2.0.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For 9, 1, 5, 3 the sorted middle pair is 3 and 5, giving 4.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace sticky_bench
