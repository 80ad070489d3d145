#include "sticky/startup.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sticky/accounts.h"
#include "sticky/app_dirs.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "sticky/greeting.h"
#include "sticky/net_worker.h"
#include "sticky/note_window.h"
#include "sticky/notes.h"
#include "sticky/tray_menu.h"

bool command_line_has_selftest(int argc, char **argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined.find("--selftest") != std::string::npos;
}

int sticky_lock_instance() {
  ensure_notes_dir();
  std::string path = sticky_data_dir() + "/.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;  // fd stays open: the lock lives on
  int err = errno;
  close(fd);
  return err == EWOULDBLOCK ? 0 : -1;
}

unsigned sync_timer_interval_ms(int fails) {
  if (fails <= 0) return 60000;
  if (fails == 1) return 120000;
  if (fails == 2) return 240000;
  if (fails == 3) return 480000;
  return 900000;
}


void sticky_quit_saving(wl::WindowLayer &layer, bool show_report) {
  // A quit signal while the report below is on screen: the layer's quit
  // closes the report, and the quit under way ends as it would anyway.
  static bool quitting = false;
  if (quitting) {
    layer.quit();
    return;
  }
  quitting = true;
  // A request under way ends now: quitting waits for no server.
  net_abort();
  std::vector<std::string> unsaved;
  if (WindowNoteHost *host = WindowNoteHost::active()) unsaved = host->save_all();
  note_host().meta_save();
  layer.tray_remove();
  if (!unsaved.empty()) {
    std::string list;
    for (const std::string &u : unsaved) list += (list.empty() ? "" : "; ") + u;
    std::fprintf(stderr, "VantelSticky: %zu note(s) could not be saved, their last changes are lost: %s\n",
                 unsaved.size(), list.c_str());
    if (show_report) {
      std::string text = "저장하지 못한 메모가 있습니다. 마지막 변경 내용은 잃게 됩니다:";
      for (const std::string &u : unsaved) text += "\n" + u;
      layer.message_box(nullptr, "반텔 스티커 — 저장 실패", text, wl::MessageIcon::kWarning);
    }
  }
  layer.quit();
  quitting = false;
}

namespace {

// The greeting arrives after the notes are open: show it in every ordinary
// note that is empty now.
void greeting_arrived(wl::WindowLayer &layer, const std::string &phrase) {
  greeting_set(phrase);
  for (int i = 0; i < g_note_count; ++i)
    if (g_notes[i].hwnd && !g_notes[i].isLoginNote)
      layer.text_placeholder(g_notes[i].hwnd, g_daily_phrase);
}

void arm_sync_timer(wl::WindowLayer &layer) {
  layer.timer_arm(sync_timer_interval_ms(g_sync_fails), sync_timer_tick);
}

}  // namespace

void sticky_startup(wl::WindowLayer &layer, WindowNoteHost &host) {
  // Armed first: a logout at any time later quits, saving the layout.
  layer.on_quit_signal([&layer] { sticky_quit_saving(layer, false); });
  g_daily_phrase[0] = '\0';
  // The requests go to the network worker in this order (greeting, login,
  // first sync); the notes, the tray icon and the main loop do not wait.
  auto phrase = std::make_shared<std::string>();
  std::string lang = greeting_lang();
  net_run([phrase, lang] { *phrase = greeting_request(greeting_endpoint(), lang.c_str()); },
          [&layer, phrase] { greeting_arrived(layer, *phrase); });
  tray_install(layer);
  layer.tray_show("반텔 스티커");

  if (host.restore_layout() == 0) {
    host.create_sticky_note(255, 235, 150, "", 120, 120, 260, 220);
    if (g_note_count > 0) {
      StickyNote *n = &g_notes[0];
      if (!n->id[0])
        std::snprintf(n->id, sizeof n->id, "win-%" PRIu64 "-%d",
                      static_cast<uint64_t>(sticky_now()), n->noteNo);
      n->fontSize = 12;
      n->ts = sticky_now();
      host.meta_save();
    }
  }

  char owner[128], password[256];
  if (cred_load(owner, password) == 1) {
    std::string o = owner, p = password;
    explicit_bzero(password, sizeof password);
    // The timer starts once the first sync has told how it went, so that a
    // failed one starts it at the longer interval.
    memo_login_async(o, p, [&layer](int result) {
      if (result == 1) {
        cloud_sync_async([&layer](int) { arm_sync_timer(layer); });
        return;
      }
      if (!g_memo_token[0]) present_login_note();
      arm_sync_timer(layer);
    });
    explicit_bzero(p.data(), p.size());
    return;
  }
  explicit_bzero(password, sizeof password);
  present_login_note();
  arm_sync_timer(layer);
}
