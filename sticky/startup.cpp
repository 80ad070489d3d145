#include "sticky/startup.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sticky/accounts.h"
#include "sticky/app_dirs.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "sticky/greeting.h"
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


void sticky_quit_saving(wl::WindowLayer &layer) {
  note_host().meta_save();
  layer.tray_remove();
  layer.quit();
}

void sticky_startup(wl::WindowLayer &layer, WindowNoteHost &host) {
  // Armed first: a logout during the network steps below is held until the
  // loop runs, and then still saves the layout.
  layer.on_quit_signal([&layer] { sticky_quit_saving(layer); });
  greeting_fetch(greeting_endpoint(), greeting_lang());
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
    if (memo_login_or_register(owner, password) == 1) cloud_sync_now();
  }
  explicit_bzero(password, sizeof password);
  if (!g_memo_token[0]) present_login_note();

  layer.timer_arm(sync_timer_interval_ms(g_sync_fails), sync_timer_tick);
}
