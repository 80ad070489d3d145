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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sticky/cred_store.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Round {
  bool ok = false;
  double worst_quiet_ms = 0;  // keys sent before the merge answer
  double worst_sync_ms = 0;   // keys sent from the answer on
  double open_all_ms = 0;     // the answer to the last window
  double wall_s = 0, cpu_s = 0;
  int keys = 0, windows = 0;
  std::string why;
};

// Viewable top-level windows whose _NET_WM_PID is pid: the window manager's
// client list when one runs, else the root window's children.
std::vector<Window> windows_of(Display *d, pid_t pid) {
  static Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  static Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  std::vector<Window> candidates, out;
  Atom type;
  int format;
  unsigned long count = 0, left;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), client_list, 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &left, &data) == Success &&
      data && count > 0) {
    auto *w = reinterpret_cast<unsigned long *>(data);
    candidates.assign(w, w + count);
  } else {
    Window root_ret, parent;
    Window *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) candidates.assign(kids, kids + n);
    if (kids) XFree(kids);
  }
  if (data) XFree(data);
  for (Window w : candidates) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    unsigned char *p = nullptr;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &left, &p) == Success &&
        p && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long *>(p)) == pid)
      out.push_back(w);
    if (p) XFree(p);
  }
  return out;
}

// One busy process per core, for the length of a round.
class Spinners {
 public:
  explicit Spinners(int n) {
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// perf record of pid into path (call graphs), until stop_perf.
pid_t start_perf(pid_t pid, const std::string &path) {
  std::string p = std::to_string(pid);
  std::vector<const char *> argv = {"perf", "record", "--call-graph", "dwarf,32768", "-F", "2000",
                                    "-q", "-o", path.c_str(), "-p", p.c_str()};
  // STICKY_BENCH_PERF_EVENT=EVENT records that event (a probe on the X
  // library's reply wait, say) instead of the clock.
  if (const char *event = std::getenv("STICKY_BENCH_PERF_EVENT")) {
    argv.push_back("-e");
    argv.push_back(event);
  }
  argv.push_back(nullptr);
  pid_t perf = -1;
  if (posix_spawnp(&perf, "perf", nullptr, nullptr, const_cast<char **>(argv.data()), environ) != 0)
    return -1;
  return perf;
}

void stop_perf(pid_t perf) {
  if (perf <= 0) return;
  kill(perf, SIGINT);
  waitpid(perf, nullptr, 0);
}

Round run_once(Display *d, const std::string &program, int notes, int spinners,
               const std::string &perf_path) {
  Round r;
  char tmpl[] = "/tmp/vantel-sync-keys-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  const std::string root = tmpl;
  const std::string notes_dir = root + "/data/VantelSticky/notes";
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
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // STICKY_BENCH_STDERR=FILE keeps the program's standard error there.
  const char *keep = std::getenv("STICKY_BENCH_STDERR");
  posix_spawn_file_actions_addopen(&fa, 2, keep ? keep : (root + "/stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
  pid_t pid = -1;
  auto started = Clock::now();
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.why = "cannot start";
    return r;
  }
  pid_t perf = perf_path.empty() ? -1 : start_perf(pid, perf_path);

  const size_t want_windows = static_cast<size_t>(std::min(notes + 1, 64));
  std::vector<Window> wins;
  while (ms_between(started, Clock::now()) < 60000 && (wins = windows_of(d, pid)).empty())
    usleep(5000);
  if (!wins.empty()) {
    // Focus follows the pointer (no window manager): put it on the foot of
    // the first note's text area, below where the synced notes open.
    XTestFakeMotionEvent(d, -1, 960, 630, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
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
      size_t open_now = windows_of(d, pid).size();
      r.windows = std::max(r.windows, static_cast<int>(open_now));
      if (answered != Clock::time_point{} && all_open == Clock::time_point{} &&
          open_now >= want_windows) {
        all_open = Clock::now();
        r.open_all_ms = ms_between(answered, all_open);
      }
      if (!ended && all_open != Clock::time_point{} && ms_between(all_open, Clock::now()) > 1000)
        ended = true;
      // Renames into the notes folder: count what note_0.txt holds now.
      pollfd p{ino, POLLIN, 0};
      int wait_ms = ended ? 50 : std::max(0, static_cast<int>(ms_between(Clock::now(), next_key)));
      if (poll(&p, 1, std::min(wait_ms, 10)) > 0) {
        alignas(inotify_event) char buf[8192];
        bool ours = false;
        for (ssize_t n; (n = read(ino, buf, sizeof buf)) > 0;)
          for (char *q = buf; q < buf + n;) {
            auto *ev = reinterpret_cast<inotify_event *>(q);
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
        r.why = all_open == Clock::time_point{} ? "not every window opened"
                                                 : "keys missing from the file";
        break;
      }
    }
    r.keys = static_cast<int>(sent.size());
    if (std::getenv("STICKY_BENCH_TRACE"))
      for (size_t i = 0; i < sent.size(); ++i)
        std::printf("  key %zu at %.0f ms: %.0f ms\n", i, ms_between(typing, sent[i]), delay[i]);
    for (size_t i = 0; i < sent.size(); ++i) {
      double ms = delay[i] < 0 ? ms_between(sent[i], Clock::now()) : delay[i];
      if (ms_between(typing, sent[i]) < 1000) continue;  // warming up
      bool quiet = answered == Clock::time_point{} || sent[i] < answered;
      double &worst = quiet ? r.worst_quiet_ms : r.worst_sync_ms;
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
  r.cpu_s = use.ru_utime.tv_sec + use.ru_stime.tv_sec +
            (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  close(ino);
  if (!r.ok) std::system(("cat '" + root + "/stderr'").c_str());
  service.stop();
  std::system(("rm -rf '" + root + "'").c_str());
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> programs;
  int notes = 50, rounds = 5;
  std::string perf_path;  // --perf FILE: a call-graph profile of A's first round
  bool wm = false;
  int spinners = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--notes" && i + 1 < argc) notes = std::atoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--spinners" && i + 1 < argc) spinners = std::atoi(argv[++i]);
    else if (a == "--perf" && i + 1 < argc) perf_path = argv[++i];
    else if (a == "--wm") wm = true;
    else programs.push_back(a);
  }
  if (programs.empty() || programs.size() > 2 || notes < 1 || rounds < 1 || spinners < 0) {
    std::printf("usage: %s A/VantelSticky [B/VantelSticky] [--notes 50] [--rounds 5] "
                "[--spinners cores] [--perf FILE] [--wm]\n  under an X server without a window manager, e.g. "
                "xvfb-run -a -s \"-screen 0 1920x1080x24\"\n",
                argv[0]);
    return programs.empty() && argc == 1 ? 0 : 2;
  }
  Display *d = XOpenDisplay(nullptr);
  int ev, er, major, minor;
  if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    std::fprintf(stderr, "no X display with XTEST\n");
    return 1;
  }
  pid_t wm_pid = -1;
  if (wm) {
    const char *wm_argv[] = {"openbox", "--sm-disable", nullptr};
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    if (posix_spawnp(&wm_pid, "openbox", nullptr, nullptr, const_cast<char **>(wm_argv), environ) != 0) {
      std::fprintf(stderr, "cannot start openbox\n");
      return 1;
    }
    for (int i = 0; i < 2000; ++i) {
      Atom type;
      int format;
      unsigned long n = 0, left;
      unsigned char *data = nullptr;
      XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                         &format, &n, &left, &data);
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
      pair[k] = run_once(d, programs[k], notes, spinners, i == 0 && k == 0 ? perf_path : "");
      const Round &r = pair[k];
      std::printf("round %d %c: %sworst key %.0f ms during the sync, %.0f ms before it; "
                  "%d keys, %d windows open after %.0f ms; wall %.1f s, cpu %.2f s\n",
                  i, static_cast<char>('A' + k), r.ok ? "" : ("(" + r.why + ") ").c_str(),
                  r.worst_sync_ms, r.worst_quiet_ms, r.keys, r.windows, r.open_all_ms, r.wall_s,
                  r.cpu_s);
      std::fflush(stdout);
      quiet[k].push_back(r.worst_quiet_ms);
      during[k].push_back(r.worst_sync_ms);
      open[k].push_back(r.open_all_ms);
      cpu[k].push_back(r.cpu_s);
      wall[k].push_back(r.wall_s);
    }
    if (k_count == 2 && pair[1].worst_sync_ms > 0)
      ratio.push_back(pair[0].worst_sync_ms / pair[1].worst_sync_ms);
  }
  for (size_t k = 0; k < k_count; ++k)
    std::printf("%c %s: median worst key %.0f ms during the sync (max %.0f), %.0f ms before it; "
                "all open after %.0f ms; wall %.1f s, cpu %.2f s\n",
                static_cast<char>('A' + k), programs[k].c_str(), median(during[k]),
                *std::max_element(during[k].begin(), during[k].end()), median(quiet[k]),
                median(open[k]), median(wall[k]), median(cpu[k]));
  if (k_count == 2)
    std::printf("worst key during the sync A/B, median of the pairs: %.3f\n", median(ratio));
  if (wm_pid > 0) {
    kill(wm_pid, SIGTERM);
    waitpid(wm_pid, nullptr, 0);
  }
  XCloseDisplay(d);
  return 0;
}
