// How long the notes stop answering while the first sync brings many new
// notes. Each round starts a VantelSticky with stored credentials against a
// local memo service holding the notes (its merge answer held back 1.5 s, so
// that the first note is up before it comes), then pings the first note
// window the way a window manager does (_NET_WM_PING, which GTK answers from
// its main loop) every 5 ms, one ping at a time, until every window is open.
// The longest wait for an answer is the longest time a key would have waited.
// Two builds run in turn, A B A B ...; medians per build and the ratio of
// each pair are printed, with the CPU time of each run.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sticky/cred_store.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"

// Measures two programs by starting each in a fresh temporary home and watching it from outside
// through the X server. main calls run_once for A and then B in each round; run_once sets up the
// fake service and environment, spawns the program, and polls windows_of while it sends pings,
// returning a Round. The environment is changed in this process and inherited by the child, so
// runs must not overlap. main collects the Round figures per program and reduces them with median.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Round {
  // Set only once enough windows were open and the last ping had been answered; timeouts and
  // failed starts leave it false.
  bool ok = false;
  double max_pause_ms = 0, open_all_ms = 0, cpu_s = 0;
  int pings = 0, most_windows = 0;
};

// Viewable top-level windows whose _NET_WM_PID is pid.
std::vector<Window> windows_of(Display *d, pid_t pid) {
  // Looked up once and kept, which holds because main uses a single display connection for all
  // runs.
  static Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  std::vector<Window> out;
  Window root_ret, parent;
  Window *kids = nullptr;
  unsigned n = 0;
  // A failed query looks the same as no windows; the callers simply poll again.
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return out;
  // Only direct children of the root are looked at, so a window reparented into a window manager's
  // frame is not counted.
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long count = 0, left;
    unsigned char *data = nullptr;
    // Xlib returns format 32 properties as an array of C longs, even where a long has 64 bits,
    // hence the read through unsigned long.
    if (XGetWindowProperty(d, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &left, &data) == Success &&
        data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data)) == pid)
      out.push_back(kids[i]);
    if (data) XFree(data);
  }
  if (kids) XFree(kids);
  return out;
}

Round run_once(Display *d, const std::string &program, int notes) {
  Round r;
  char tmpl[] = "/tmp/vantel-sync-pause-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  std::string root = tmpl;
  // These are set before cred_save and the spawn, so whatever either looks up through them falls
  // inside this round's directory.
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  memo_fake::Server service;
  if (!service.start()) return r;
  service.add_account("qzt", "pw58204736");
  for (int i = 0; i < notes; ++i)
    service.put_item("qzt", "{\"id\":\"remote-" + std::to_string(i) +
                                "\",\"ts\":1786000000,\"text\":\"item " + std::to_string(i) +
                                "\",\"offsetX\":100,\"offsetY\":120,\"width\":200,\"height\":100}");
  memo_fake::Fault late;
  // 1 << 24 is 16777216, far more than the notes add up to: 47 of them at roughly 100 bytes each
  // stay under 5 KB.
  late.chunk_bytes = 1 << 24;
  late.pause_ms = 1500;
  service.set_fault("/api/merge", late);
  cred_save("qzt", "pw58204736");
  setenv("VANTEL_MEMO_HOST", "127.0.0.1", 1);
  setenv("VANTEL_MEMO_PORT", std::to_string(service.port()).c_str(), 1);
  setenv("VANTEL_MEMO_PLAIN", "1", 1);
  setenv("https_proxy", "http://127.0.0.1:1", 1);  // the greeting fails at once
  setenv("no_proxy", "127.0.0.1", 1);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, (root + "/stderr").c_str(), O_WRONLY | O_CREAT, 0600);
  char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the program must be given as a path. It reports failure
  // through its return value.
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;

  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // A client answers _NET_WM_PING by sending the message back to the root window, and this mask is
  // what delivers it here. It also brings map and configure events, which the loop below reads and
  // drops.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  auto start = Clock::now();
  std::vector<Window> wins;
  while (ms_since(start) < 30000 && (wins = windows_of(d, pid)).empty()) usleep(5000);
  if (!wins.empty()) {
    Window target = wins[0];
    long stamp = 0;
    bool waiting = false;
    // open_all_ms counts from pinging, taken after the first window was found, not from the start
    // of the process. A default all_open means not all windows have been seen yet.
    Clock::time_point sent, all_open{}, pinging = Clock::now();
    for (;;) {
      if (!waiting) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(ping);
        // The answer carries this number back, so only the reply to the latest ping ends the wait.
        ev.xclient.data.l[1] = ++stamp;
        ev.xclient.data.l[2] = static_cast<long>(target);
        XSendEvent(d, target, False, NoEventMask, &ev);
        XFlush(d);
        sent = Clock::now();
        waiting = true;
      }
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == protocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == ping && ev.xclient.data.l[1] == stamp &&
            waiting) {
          // The time is taken when the answer is read, not when it arrives. The loop scans the
          // windows and sleeps 5 ms between reads, so even a quick answer can show as 5 ms or
          // more.
          r.max_pause_ms = std::max(r.max_pause_ms, ms_since(sent));
          ++r.pings;
          waiting = false;
        }
      }
      int open_now = static_cast<int>(windows_of(d, pid).size());
      r.most_windows = std::max(r.most_windows, open_now);
      // The extra one is the first note, which is not from the service: with 47 notes this waits
      // for 48 windows.
      if (all_open == Clock::time_point{} && open_now >= notes + 1) {
        all_open = Clock::now();
        r.open_all_ms = std::chrono::duration<double, std::milli>(all_open - pinging).count();
      }
      // Pinging goes on for 300 ms after the last window appears, to catch work that follows it.
      // An open ping must also be answered first, or a pause still running would be missing from
      // the maximum.
      if (all_open != Clock::time_point{} && ms_since(all_open) > 300 && !waiting) {
        r.ok = true;
        break;
      }
      // Counted from the spawn, like the 30 s allowed for the first window, so the two limits
      // overlap rather than add up.
      if (ms_since(start) > 60000) break;
      usleep(5000);
    }
  }
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  kill(pid, SIGTERM);
  int status = 0;
  struct rusage use {};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would add up all earlier runs.
  // The figure covers its whole life, start-up included.
  wait4(pid, &status, 0, &use);
  r.cpu_s = use.ru_utime.tv_sec + use.ru_stime.tv_sec +
            (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  // The request log and stderr are shown before the service is stopped and the directory removed.
  if (!r.ok) {
    for (const auto &q : service.requests()) std::printf("  request %s\n", q.path.c_str());
    std::system(("cat '" + root + "/stderr'").c_str());
  }
  service.stop();
  std::system(("rm -rf '" + root + "'").c_str());
  return r;
}

// Takes a copy because it sorts. {40, 10, 20} gives 20, {10, 20, 40, 50} gives 30, and an empty
// list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s A/VantelSticky B/VantelSticky [notes=47] [rounds=5]\n", argv[0]);
    return 2;
  }
  int notes = argc > 3 ? std::atoi(argv[3]) : 47;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  Display *d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  // Index 0 holds A and index 1 holds B.
  std::vector<double> pause[2], open[2], cpu[2], ratio;
  for (int i = 0; i < rounds; ++i) {
    Round pair[2];
    for (int k = 0; k < 2; ++k) {
      pair[k] = run_once(d, argv[1 + k], notes);
      std::printf("round %d %s: %slongest pause %.0f ms, all open after %.0f ms, %d pings, cpu %.2f s\n",
                  i, k ? "B" : "A", pair[k].ok ? "" : "(unfinished) ", pair[k].max_pause_ms,
                  pair[k].open_all_ms, pair[k].pings, pair[k].cpu_s);
      if (!pair[k].ok) std::printf("  at most %d windows seen\n", pair[k].most_windows);
      std::fflush(stdout);
      pause[k].push_back(pair[k].max_pause_ms);
      open[k].push_back(pair[k].open_all_ms);
      cpu[k].push_back(pair[k].cpu_s);
    }
    // Above 1 means A paused longer: 120 ms against 80 ms gives 1.5. A pair where B has no pause
    // figure is left out, which also avoids dividing by zero.
    if (pair[1].max_pause_ms > 0) ratio.push_back(pair[0].max_pause_ms / pair[1].max_pause_ms);
  }
  for (int k = 0; k < 2; ++k)
    std::printf("%s %s: median longest pause %.0f ms, all open after %.0f ms, cpu %.2f s\n",
                k ? "B" : "A", argv[1 + k], median(pause[k]), median(open[k]), median(cpu[k]));
  std::printf("longest pause A/B, median of the pairs: %.3f\n", median(ratio));
  XCloseDisplay(d);
  return 0;
}
