// VantelSticky on a real X display (the test runs inside its own Xvfb of
// 1920 x 1080): the program is started as a child with private XDG folders,
// and xdotool plays the user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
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

#include <X11/Xlib.h>

#include "sticky/cred_store.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"
#include "tests/sticky/sticky_fixture.h"

extern char **environ;

namespace {

// Waits for cond, giving up after a generous while (a hung program must not
// hang the suite). Only a guard: nothing here measures time.
bool wait_until(const std::function<bool()> &cond, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

std::string run_capture(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

void xdo(const std::string &args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
  bool operator==(const Geometry &o) const {
    return x == o.x && y == o.y && w == o.w && h == o.h;
  }
};

std::ostream &operator<<(std::ostream &os, const Geometry &g) {
  return os << g.x << "," << g.y << " " << g.w << "x" << g.h;
}

// The X server resets itself whenever its last client leaves, and refuses
// connections while it does; between two runs of the program that client
// would be gone. One connection held for the whole test run keeps the
// server up.
Display *held_display() {
  static Display *held = nullptr;
  if (!held) wait_until([] { return (held = XOpenDisplay(nullptr)) != nullptr; });
  return held;
}
bool hold_display() { return held_display() != nullptr; }

// Where the window's top-left corner lies in root coordinates, as the X
// server has it (under a window manager the window sits inside a frame).
Geometry root_geometry(const std::string &id) {
  Display *d = held_display();
  Window w = std::stoul(id), child;
  Geometry g;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return g;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
  g.w = a.width;
  g.h = a.height;
  return g;
}

class Sticky : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display";
    ASSERT_TRUE(hold_display());
    char tmpl[] = "/tmp/vantel-sticky-gui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    env_ = {{"HOME", root_},
            {"XDG_DATA_HOME", root_ + "/data"},
            {"XDG_CONFIG_HOME", root_ + "/config"},
            // The greeting goes to the built-in host: fail it at once, here.
            {"https_proxy", "http://127.0.0.1:1"},
            {"no_proxy", "127.0.0.1"},
            {"VANTEL_MEMO_HOST", "127.0.0.1"},
            {"VANTEL_MEMO_PORT", std::to_string(closed_port())},
            {"VANTEL_MEMO_PLAIN", "1"}};
    for (auto &kv : env_) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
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

  std::string notes() const { return root_ + "/data/VantelSticky/notes"; }
  std::string meta() const { return notes() + "/meta.psv"; }

  // Starts a helper program (window manager, tray) that TearDown ends.
  pid_t spawn(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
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

  pid_t start(const std::vector<std::string> &args = {}, bool with_display = true) {
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
      std::string kv = *e;
      if (!with_display && kv.rfind("DISPLAY=", 0) == 0) continue;
      envs.push_back(kv);
    }
    std::vector<char *> envp;
    for (auto &s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s = {VANTEL_STICKY_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : argv_s) argv.push_back(s.data());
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
    std::istringstream in(run_capture("xdotool search --onlyvisible --pid " +
                                      std::to_string(pid) + " 2>/dev/null"));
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

  Geometry geometry(const std::string &id) {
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

  bool wait_geometry(const std::string &id, const Geometry &want) {
    return wait_until([&] { return geometry(id) == want; });
  }

  memo_fake::Server service_;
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
    for (const auto &id : ids) seen.push_back(geometry(id));
    std::sort(seen.begin(), seen.end(),
              [](const Geometry &a, const Geometry &b) { return a.h > b.h; });
    return seen[0] == Geometry{830, 430, 260, 220} && seen[1] == Geometry{830, 440, 260, 200};
  })) << seen[0] << " / " << seen[1];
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
  Geometry login{830, 440, 260, 200};
  ASSERT_TRUE(wait_until([&] { return geometry(ids[0]) == login || geometry(ids[1]) == login; }));
  // The login note lies over the default note. Its text area starts at
  // (4, 28); lines of the 16 px face are about 19 px high.
  xdo("mousemove 1000 515 click 1");  // behind "아이디: "
  xdo("type --delay 40 qzt");
  xdo("mousemove 990 535 click 1");  // the password field behind "비밀번호:"
  xdo("type --delay 40 pw58204736");
  EXPECT_TRUE(service_.requests().empty());
  xdo("mousemove 865 573 click 1");  // "<로그인>"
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
  ASSERT_TRUE(std::regex_match(
      saved, m,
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

TEST_F(Sticky, SecondInstanceExitsAtOnce) {
  log_in_without_merge();
  pid_t first = start();
  ASSERT_EQ(wait_windows(first, 1).size(), 1u);
  pid_t second = start();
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
  EXPECT_EQ(file_mode(root_ + "/config"), -1);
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
  for (const auto &r : server.requests()) paths.push_back(r.path);
  ASSERT_EQ(paths, (std::vector<std::string>{"/api/auth/login", "/api/merge"}));
  std::string merge = server.requests()[1].body;
  EXPECT_TRUE(std::regex_search(merge, std::regex("\"id\":\"win-\\d+-0\"")) ) << merge;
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
      const unsigned char *p = reinterpret_cast<const unsigned char *>(raw.data()) + 4 * i;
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
    const unsigned char *p =
        reinterpret_cast<const unsigned char *>(data.data()) + offset + y * bpl + x * bytes;
    return lsb ? (p[0] | p[1] << 8 | p[2] << 16)
               : (p[bytes - 1] | p[bytes - 2] << 8 | p[bytes - 3] << 16);
  }
  // Grey level (mean of the channels) at x, y.
  int grey(int x, int y) const {
    uint32_t v = rgb(x, y);
    return static_cast<int>(((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3);
  }
};

// A first start on a bare X server (no window manager): the login note lies
// over the first note, and both are painted where they show: the login
// note's header and text area, and the first note's header above it.
TEST_F(Sticky, LoginNoteOverTheFirstNoteIsPaintedWithoutAWindowManager) {
  pid_t pid = start();
  auto ids = wait_windows(pid, 2);
  ASSERT_EQ(ids.size(), 2u);
  struct Spot {
    int x, y;
    uint32_t want;
    const char *what;
  } spots[] = {
      {830 + 170, 430 + 4, 0xE5D387, "first note's header"},   // 255,235,150 * 0.9
      {830 + 170, 440 + 12, 0xE5DC8E, "login note's header"},  // 255,245,158 * 0.9
      {830 + 130, 440 + 185, 0xFFFFFF, "login note's text area"},
      {830 + 1, 440 + 190, 0xFFF59E, "login note's margin"},
  };
  Shot s;
  std::string seen;
  EXPECT_TRUE(wait_until([&] {
    if (!s.take()) return false;
    seen.clear();
    bool all = true;
    for (const Spot &p : spots) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s %06X; ", p.what, s.rgb(p.x, p.y));
      seen += buf;
      all = all && s.rgb(p.x, p.y) == p.want;
    }
    return all;
  }, 10)) << seen;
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
    for (const auto &id : ids)
      if (geometry(id) == Geometry{830, 440, 260, 200}) login = id;
    return !login.empty();
  }));
  // Put the login note by itself (drag by its header), away from the note
  // it first covers.
  xdo("mousemove 960 450 mousedown 1");
  xdo("mousemove 900 300");
  xdo("mousemove 400 150");
  xdo("mousemove 300 100");
  xdo("mouseup 1");
  ASSERT_TRUE(wait_geometry(login, {170, 90, 260, 200})) << geometry(login);
  const int left = 170 + 4, right = 170 + 256 - 16;  // the text, less the scroll bar
  const int top = 90 + 28, bottom = 90 + 196;

  // The field: the rows of its grey frame right of the label.
  auto field_rows = [&](const Shot &s, int *first, int *last) {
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
  auto ink_bands = [&](const Shot &s, int a, int b, std::vector<std::pair<int, int>> *bands) {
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
    ASSERT_TRUE(wait_until([&] { return s.take() && field_rows(s, &field_top, &field_bottom); }))
        << "no field before status line " << n;
    // "<로그인>" is two lines below the field's line; with no name typed,
    // each click adds the invalid-name line.
    int line = field_bottom - field_top + 1 >= 18 ? 19 : field_bottom - field_top + 1;
    xdo("mousemove 205 " + std::to_string(field_top + 2 * line + line / 2) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  Shot s;
  ASSERT_TRUE(wait_until([&] {
    return s.take() && field_rows(s, &field_top, &field_bottom) && field_top < 90 + 28 + 3 * 19;
  })) << "the text did not scroll; field at " << field_top;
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
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
}

// ---- a memo service that never finishes ---------------------------------

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Stored credentials, and a service whose login answers with a 200 head and
// then one byte every 0.5 s. The notes open and keep working meanwhile, the
// request ends by itself, and a quit signal ends the program at once.
TEST_F(Sticky, DribblingServerNeverHoldsTheNotes) {
  ASSERT_TRUE(service_.start());
  service_.add_account("qzt", "pw58204736");
  memo_fake::Fault dribble;
  dribble.status = 200;
  dribble.dribble_ms = 500;
  service_.set_fault("/api/auth/login", dribble);
  setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
  cred_save("qzt", "pw58204736");

  auto started = std::chrono::steady_clock::now();
  pid_t pid = start();
  EXPECT_TRUE(wait_until([&] { return windows(pid).size() == 1; }, 2)) << seconds_since(started);
  ASSERT_TRUE(wait_until([&] { return service_.count("/api/auth/login") == 1; }));
  auto login_sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));

  xdo("mousemove 960 560 click 1");
  xdo("type --delay 40 abc");
  EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "abc"; }, 1))
      << read_file(notes() + "/note_0.txt");

  // The program gives the login up by itself, then registers and tries
  // once more, as after any failed login.
  ASSERT_TRUE(wait_until([&] { return service_.given_up("/api/auth/login") == 1; }, 25));
  EXPECT_LE(seconds_since(login_sent), 20.5);
  ASSERT_TRUE(wait_until([&] { return service_.count("/api/auth/login") == 2; }));

  // The second login dribbles too: a quit ends it and the program.
  ASSERT_EQ(unlink(meta().c_str()), 0);
  auto quit_sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, 2), 0);
  EXPECT_LE(seconds_since(quit_sent), 2.0);
  EXPECT_NE(read_file(meta()).find("|830|430|260|220|"), std::string::npos) << read_file(meta());
}

// A service that takes the merge request and never answers: the first
// window shows at once, and the sync is given up after the time without
// progress, while the notes stay live.
TEST_F(Sticky, SilentServerGivesTheSyncUp) {
  ASSERT_TRUE(service_.start());
  service_.add_account("qzt", "pw58204736");
  memo_fake::Fault silent;
  silent.stall = true;
  service_.set_fault("/api/merge", silent);
  setenv("VANTEL_MEMO_PORT", std::to_string(service_.port()).c_str(), 1);
  cred_save("qzt", "pw58204736");

  pid_t pid = start();
  EXPECT_TRUE(wait_until([&] { return windows(pid).size() == 1; }, 2));
  ASSERT_TRUE(wait_until([&] { return service_.count("/api/merge") == 1; }));
  auto merge_sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_geometry(wait_windows(pid, 1).at(0), {830, 430, 260, 220}));
  xdo("mousemove 960 560 click 1");
  xdo("type --delay 40 live");
  EXPECT_TRUE(wait_until([&] { return read_file(notes() + "/note_0.txt") == "live"; }, 1));

  ASSERT_TRUE(wait_until([&] { return service_.given_up("/api/merge") == 1; }, 25));
  EXPECT_LE(seconds_since(merge_sent), 20.0);
  // The failed sync is retried by the timer only, after its back-off.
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
  Display *d = held_display();
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  auto wm_running = [&] {
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char *data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                       &format, &n, &left, &data);
    if (data) XFree(data);
    return n > 0;
  };
  pid_t wm = spawn({"openbox", "--sm-disable"});
  ASSERT_TRUE(wait_until(wm_running, 10));
  spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "60",
         "--heighttype", "pixel", "--height", "24"});
  log_in_without_merge();
  pid_t pid = start();

  // The tray icon is the program's small window; the note is the other.
  std::string icon;
  ASSERT_TRUE(wait_until([&] {
    for (const auto &id : windows(pid))
      if (root_geometry(id).w > 0 && root_geometry(id).w <= 48) icon = id;
    return !icon.empty() && windows(pid).size() == 2;
  })) << windows(pid).size();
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
    xdo("mousemove " + std::to_string(at.x + at.w / 2) + " " + std::to_string(at.y + at.h / 2) +
        " click 3");
    ASSERT_TRUE(wait_until([&] { return windows(pid).size() > known.size(); }, 5)) << n;
    xdo("key Down Return");  // the first entry, "새 스티커"
    ASSERT_TRUE(wait_until([&] {
      std::string text = read_file(meta());
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == n + 1;
    })) << n;
    std::vector<std::string> now;
    ASSERT_TRUE(wait_until([&] {
      now = windows(pid);
      return now.size() == known.size() + 1;
    })) << n;
    for (const auto &id : now)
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
  // A pause, as a person makes, so the next two clicks are a double-click
  // of their own rather than the tail of a triple click.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  xdo("mousemove " + header + " click --repeat 2 --delay 60 1");
  EXPECT_TRUE(wait_until([&] { return root_geometry(newest).h == 220; })) << root_geometry(newest);
  EXPECT_EQ(root_geometry(newest).x, before.x);
  EXPECT_EQ(root_geometry(newest).y, before.y);

  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(saved_xy(6), std::make_pair(before.x, before.y)) << read_file(meta());
  kill(wm, SIGTERM);
}

// ---- geometry bounds --------------------------------------------------------

// Layout lines with numbers at the ends of the int range: each starts the
// program with one note that fits the screen, and nothing overflows (the
// sanitizer build runs this too and would report it on stderr).
TEST_F(Sticky, ExtremeLayoutLinesOpenOneBoundedNote) {
  const char *lines[] = {
      "0|i|0|0|0|0|0|0|260|-2147483648|0|\n",
      "0|i|0|0|0|0|0|0|-2147483648|220|0|\n",
      "0|i|0|0|0|0|0|0|260|220|2147483647|\n",
  };
  log_in_without_merge();
  for (const char *line : lines) {
    std::system(("mkdir -p '" + notes() + "'").c_str());
    write_file(meta(), line);
    pid_t pid = start();
    auto ids = wait_windows(pid, 1);
    ASSERT_EQ(ids.size(), 1u) << line;
    Geometry g;
    EXPECT_TRUE(wait_until([&] {
      g = geometry(ids[0]);
      return g.w >= 80 && g.w <= 1920 && g.h >= 80 && g.h <= 1080;
    })) << line << g;
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0) << line;
    std::string err = read_file(last_stderr_);
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    // The saved line holds the window's real size.
    std::string text = read_file(meta());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("^(?:[^|]*\\|){8}(-?\\d+)\\|(-?\\d+)\\|")))
        << text;
    long w = std::stol(m[1]), h = std::stol(m[2]);
    EXPECT_TRUE(w >= 80 && w <= 1920 && h >= 80 && h <= 1080) << text;
  }
}

}  // namespace
