#include "sticky/startup.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

bool command_line_has_selftest(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return joined.find("--selftest") != std::string::npos;
}

namespace {

// Takes the exclusive lock on the file at path, kept for the life of the
// process: 1 held, 0 held by another process, -1 the file cannot be used.
int lock_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;  // fd stays open: the lock lives on
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? 0 : -1;
}

// A folder only this user can reach: a directory (not a link to one) of
// this user's, closed to everyone else.
bool private_dir(const std::string& dir) {
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Where the lock lives: the session's runtime folder, else a folder of this
// user's own in /tmp; "" when neither can be had.
std::string lock_dir() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/' && private_dir(run)) return run;
    std::string tmp = "/tmp/vantel-sticky-" + std::to_string(geteuid());
    if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    // Made by someone else first, it is not ours to trust.
    return private_dir(tmp) ? tmp : std::string();
}

}  // namespace

int sticky_lock_instance() {
    // Held outside the data folder, so that a folder that cannot be written
    // (read-only, full, not made yet) still keeps a second start out; named
    // after the folder, since it is the notes there that two instances would
    // fight over.
    int held = -1;
    std::string dir = lock_dir();
    if (!dir.empty()) {
        gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, sticky_data_dir().c_str(), -1);
        std::string name = std::string("VantelSticky-") + std::string(sum).substr(0, 16) + ".lock";
        g_free(sum);
        held = lock_file(dir + "/" + name);
    }
    if (held == 0) return 0;
    // The lock in the data folder as well: an instance of an earlier version,
    // still running, holds only that one.
    ensure_notes_dir();
    int in_folder = lock_file(sticky_data_dir() + "/.lock");
    if (in_folder == 0) return 0;
    return held == 1 || in_folder == 1 ? 1 : -1;
}

unsigned sync_timer_interval_ms(int fails) {
    if (fails <= 0) return 60000;
    if (fails == 1) return 120000;
    if (fails == 2) return 240000;
    if (fails == 3) return 480000;
    return 900000;
}

namespace {

// How many unsaved notes the quit box names on a screen this tall: it must
// fit, buttons and all, and a name with its reason may take two lines.
size_t quit_box_names(int screen_height) { return static_cast<size_t>(std::clamp((screen_height - 480) / 40, 3, 10)); }

// The box of a quit that would lose what could not be saved.
std::string quit_question(const std::vector<std::string>& unsaved, const std::string& layout_error, size_t names) {
    std::string text;
    if (!unsaved.empty()) {
        text = "저장하지 못한 메모가 있습니다. 지금 종료하면 마지막 변경 내용을 잃게 됩니다:";
        // Past what fits, the rest is counted (all of them go to stderr).
        size_t shown = unsaved.size() > names ? names - 1 : unsaved.size();
        for (size_t i = 0; i < shown; ++i) text += "\n" + unsaved[i];
        if (shown < unsaved.size()) text += "\n외 " + std::to_string(unsaved.size() - shown) + "개";
    }
    if (!layout_error.empty()) {
        text += text.empty() ? "" : "\n\n";
        text += "메모의 색·위치·새 메모 목록(meta.psv)도 저장하지 못했습니다 (" + layout_error + ").";
    }
    text +=
        "\n\n계속 실행하면 저장할 수 있게 되는 대로 다시 저장합니다 — 디스크 공간을 확보하거나 "
        "폴더에 쓸 수 있게 해 주세요.";
    return text;
}

// Saves every note not saved yet and the layout; gives one line per note
// that could not be saved, and *layout_error why the layout could not ("").
std::vector<std::string> save_everything(std::string* layout_error) {
    std::vector<std::string> unsaved;
    WindowNoteHost* host = WindowNoteHost::active();
    if (host) unsaved = host->save_all();
    note_host().meta_save();
    *layout_error = host ? host->layout_error() : std::string();
    return unsaved;
}

// Names on stderr, in one line, what a quit leaves unsaved.
void report_lost(const std::vector<std::string>& unsaved, const std::string& layout_error) {
    if (unsaved.empty() && layout_error.empty()) return;
    std::string list;
    for (const std::string& u : unsaved) list += (list.empty() ? "" : "; ") + u;
    if (!layout_error.empty()) list += (list.empty() ? "" : "; ") + std::string("meta.psv (") + layout_error + ")";
    std::fprintf(stderr, "VantelSticky: quitting without saving, the last changes are lost: %s\n", list.c_str());
}

}  // namespace

void sticky_save_on_display_lost() {
    std::string layout_error;
    std::vector<std::string> unsaved = save_everything(&layout_error);
    report_lost(unsaved, layout_error);
}

void sticky_quit_saving(wl::WindowLayer& layer, bool ask) {
    // A quit signal while the question below is open: the layer's quit
    // closes it, and the quit under way ends the program without asking. A
    // person choosing 종료 again has not answered it: the question comes to
    // the front instead, and still waits for 그래도 종료.
    static bool quitting = false;
    static bool forced = false;
    if (quitting) {
        if (ask) {
            layer.dialogs_raise();
            return;
        }
        forced = true;
        layer.quit();
        return;
    }
    quitting = true;
    forced = false;
    std::string layout_error;
    std::vector<std::string> unsaved = save_everything(&layout_error);
    bool lossy = !unsaved.empty() || !layout_error.empty();
    if (lossy && ask) {
        int height = INT_MAX;
        for (const wl::Monitor& m : layer.monitors()) height = std::min(height, m.geometry.h);
        bool quit_anyway =
            layer.ask(nullptr, "반텔 스티커 — 저장 실패", quit_question(unsaved, layout_error, quit_box_names(height)),
                      wl::MessageIcon::kWarning, "그래도 종료", "계속 실행");
        if (!quit_anyway && !forced) {
            // Keep running: the save tick goes on trying, and nothing is lost.
            quitting = false;
            return;
        }
    }
    report_lost(unsaved, layout_error);
    // A request under way ends now: quitting waits for no server.
    net_abort();
    layer.tray_remove();
    layer.quit();
    quitting = false;
}

namespace {

// The greeting arrives after the notes are open: show it in every ordinary
// note that is empty now.
void greeting_arrived(wl::WindowLayer& layer, const std::string& phrase) {
    greeting_set(phrase);
    for (int i = 0; i < g_note_count; ++i)
        if (g_notes[i].hwnd && !g_notes[i].isLoginNote) layer.text_placeholder(g_notes[i].hwnd, g_daily_phrase);
}

void arm_sync_timer(wl::WindowLayer& layer) { layer.timer_arm(sync_timer_interval_ms(g_sync_fails), sync_timer_tick); }

}  // namespace

void sticky_startup(wl::WindowLayer& layer, WindowNoteHost& host) {
    // Armed first: a logout at any time later quits, saving the layout.
    layer.on_quit_signal([&layer] { sticky_quit_saving(layer, false); });
    // The session ends with the X server too: what can be saved is saved
    // before the process goes, a place given by a drag a moment ago with it.
    layer.on_display_lost(sticky_save_on_display_lost);
    g_daily_phrase[0] = '\0';
    // The requests go to the network worker in this order (greeting, login,
    // first sync); the notes, the tray icon and the main loop do not wait.
    auto phrase = std::make_shared<std::string>();
    std::string lang = greeting_lang();
    net_run([phrase, lang] { *phrase = greeting_request(greeting_endpoint(), lang.c_str()); },
            [&layer, phrase] { greeting_arrived(layer, *phrase); });
    tray_install(layer);
    layer.tray_show("반텔 스티커");

    // A folder that cannot take the notes is said at once, not at the quit;
    // the notes open all the same, and saving goes on trying.
    std::string folder, reason;
    if (!notes_dir_usable(&folder, &reason)) {
        std::fprintf(stderr, "VantelSticky: the notes cannot be saved in %s: %s\n", folder.c_str(), reason.c_str());
        std::string text = "메모를 저장할 폴더에 쓸 수 없습니다:\n" + folder + "\n(" + reason +
                           ")\n\n메모는 그대로 열어 두지만, 고친 내용은 이 폴더에 쓸 수 있게 될 때까지 "
                           "저장되지 않습니다.";
        layer.after(0, [&layer, text] {
            layer.message_box(nullptr, "반텔 스티커 — 저장 폴더", text, wl::MessageIcon::kWarning);
        });
    }

    if (host.restore_layout() == 0) {
        host.create_sticky_note(255, 235, 150, "", 120, 120, 260, 220);
        if (g_note_count > 0) {
            StickyNote* n = &g_notes[0];
            if (!n->id[0])
                std::snprintf(n->id, sizeof n->id, "win-%" PRIu64 "-%d", static_cast<uint64_t>(sticky_now()),
                              n->noteNo);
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
