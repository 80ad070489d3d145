// Start-up without a display: default note or restore, login and first
// sync, the sync timer, the quit path and the single-instance lock.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/http/http_client.h"
#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "sticky/greeting.h"
#include "sticky/login_note.h"
#include "sticky/net_worker.h"
#include "sticky/notes.h"
#include "sticky/startup.h"
#include "tests/sticky/window_fixture.h"

namespace {

constexpr int64_t kT = 1787000000;

class Startup : public StickyWindowTest {
protected:
    void SetUp() override {
        StickyWindowTest::SetUp();
        sticky_clock_set(kT);
        server_.set_now(kT);
        // The greeting goes to the built-in host: make it fail at once, here.
        setenv("https_proxy", "http://127.0.0.1:1", 1);
        setenv("no_proxy", "127.0.0.1", 1);
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(r.path);
        return out;
    }
};

TEST_F(Startup, FirstStartMakesOneNoteAndSavesItAtOnce) {
    std::strcpy(g_daily_phrase, "stale");
    sticky_startup(layer_, whost_);
    // Nobody is logged in: the login note joins the default note, and the
    // layout leaves it out.
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[1].isLoginNote, 1);
    EXPECT_EQ(g_login_note, &g_notes[1]);
    EXPECT_EQ(win(0)->rect.x, 830);
    EXPECT_EQ(win(0)->rect.y, 430);
    EXPECT_EQ(win(0)->rect.w, 260);
    EXPECT_EQ(win(0)->rect.h, 220);
    EXPECT_EQ(read_file(meta_path()),
              "0|win-1787000000-0|1787000000|255|235|150|830|430|260|220|12|"
              "fake0:1920x1080@0,0|0|0\n");
    EXPECT_TRUE(layer_.tray_shown);
    EXPECT_EQ(layer_.tray_tip, "반텔 스티커");
    EXPECT_EQ(layer_.timer_ms, 60000u);
    EXPECT_STREQ(g_daily_phrase, "");
    EXPECT_TRUE(paths().empty());  // no credentials: no login
}

TEST_F(Startup, DefaultNoteShowsLeftoverTextOfNoteZero) {
    put(note_path(0), "left\r\nover");
    sticky_startup(layer_, whost_);
    ASSERT_EQ(g_note_count, 2);  // with the login note
    EXPECT_EQ(win(0)->text, "left\nover");
}

TEST_F(Startup, RestoreBringsNotesBackWithoutRewritingTheFile) {
    const std::string meta =
        "3|id3|100|77|82|92|5|6|300|240|20||0|0\n"
        "8|id8|200|255|245|158|40|50|260|32|20|fake0:1920x1080@0,0|1|310\n";
    put(meta_path(), meta);
    put(note_path(3), "three");
    sticky_startup(layer_, whost_);
    ASSERT_EQ(g_note_count, 3);  // the two restored, then the login note
    EXPECT_EQ(g_notes[2].isLoginNote, 1);
    EXPECT_EQ(read_file(meta_path()), meta);
    EXPECT_EQ(win(0)->rect.x, (1920 - 300) / 2);
    EXPECT_EQ(win(0)->text, "three");
    EXPECT_EQ(win(1)->rect.x, 40);
    EXPECT_EQ(win(1)->rect.h, 32);
    EXPECT_EQ(g_notes[1].paletteIndex, 0);
    EXPECT_EQ(g_notes[0].paletteIndex, 14);

    // The next save stores what the windows now are.
    layer_.quit_handler();
    EXPECT_EQ(read_file(meta_path()),
              "3|id3|100|77|82|92|810|420|300|240|20|fake0:1920x1080@0,0|0|0\n"
              "8|id8|200|255|245|158|40|50|260|32|20|fake0:1920x1080@0,0|1|310\n");
}

TEST_F(Startup, StoredCredentialsLogInAndSyncOnce) {
    server_.add_account("qzt", "pw58204736");
    cred_save("qzt", "pw58204736");
    server_.put_item("qzt",
                     "{\"id\":\"remote-1\",\"ts\":1786000000,\"text\":\"from afar\",\"offsetX\":"
                     "100,\"offsetY\":120,\"width\":250,\"height\":200}");
    sticky_startup(layer_, whost_);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/api/auth/login", "/api/merge"}));
    std::string merge = server_.requests().back().body;
    EXPECT_NE(merge.find("\"id\":\"win-1787000000-0\""), std::string::npos);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_STREQ(g_notes[1].id, "remote-1");
    open_pending_windows();
    ASSERT_NE(win(1), nullptr);
    EXPECT_EQ(win(1)->text, "from afar");
    EXPECT_EQ(layer_.timer_ms, 60000u);
    EXPECT_EQ(g_sync_fails, 0);
    EXPECT_NE(read_file(meta_path()).find("|remote-1|"), std::string::npos);
}

TEST_F(Startup, FailedFirstSyncArmsTimerAtTwoMinutes) {
    server_.add_account("qzt", "pw58204736");
    cred_save("qzt", "pw58204736");
    memo_fake::Fault f;
    f.status = 500;
    server_.set_fault("/api/merge", f);
    sticky_startup(layer_, whost_);
    EXPECT_EQ(g_sync_fails, 1);
    EXPECT_EQ(layer_.timer_ms, 120000u);
    EXPECT_NE(g_memo_token[0], '\0');
}

TEST_F(Startup, FailedLoginLeavesTimerAtOneMinute) {
    cred_save("qzt", "wrong");
    point_at_closed_port();
    sticky_startup(layer_, whost_);
    EXPECT_EQ(g_memo_token[0], '\0');
    EXPECT_EQ(g_sync_fails, 0);
    EXPECT_EQ(layer_.timer_ms, 60000u);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[1].isLoginNote, 1);
}

TEST_F(Startup, QuitSignalSavesRemovesIconAndEndsLoop) {
    sticky_startup(layer_, whost_);
    layer_.window_move_resize(g_notes[0].hwnd, {11, 22, 260, 220});
    ASSERT_TRUE(layer_.quit_handler);
    layer_.quit_handler();
    EXPECT_EQ(read_file(meta_path()).substr(0, 2), "0|");
    EXPECT_NE(read_file(meta_path()).find("|11|22|260|220|"), std::string::npos);
    EXPECT_FALSE(layer_.tray_shown);
    EXPECT_EQ(layer_.quits, 1);
}

// With the network worker the start-up returns before any request is made
// or answered; the answers are applied when the main loop runs them, in
// the order greeting, login, first sync. The timer follows the result: a
// failed sync starts it at two minutes, and the tick's sync that fails
// again doubles it.
TEST_F(Startup, WorkerAppliesAnswersLaterAndTheTimerBacksOff) {
    server_.add_account("qzt", "pw58204736");
    cred_save("qzt", "pw58204736");
    memo_fake::Fault f;
    f.status = 503;
    server_.set_fault("/api/merge", f);
    NetWorker worker([this](std::function<void()> fn) { layer_.post(std::move(fn)); });
    net_worker_install(&worker);
    // Runs what the worker posts until cond holds; the bound only guards a hang.
    auto pump_until = [this](const std::function<bool()>& cond) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cond() && std::chrono::steady_clock::now() < bound) {
            if (layer_.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cond();
    };

    sticky_startup(layer_, whost_);
    EXPECT_EQ(g_note_count, 1);  // the default note, and no login note yet
    EXPECT_EQ(g_memo_token[0], '\0');
    EXPECT_EQ(layer_.timers_armed, 0);
    ASSERT_TRUE(pump_until([this] { return layer_.timers_armed == 1; }));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/api/auth/login", "/api/merge"}));
    EXPECT_NE(g_memo_token[0], '\0');
    EXPECT_EQ(g_note_count, 1);  // logged in: no login note
    EXPECT_EQ(g_sync_fails, 1);
    EXPECT_EQ(layer_.timer_ms, 120000u);

    layer_.tick();
    ASSERT_TRUE(pump_until([this] { return layer_.timers_armed == 2; }));
    EXPECT_EQ(server_.count("/api/merge"), 2u);
    EXPECT_EQ(g_sync_fails, 2);
    EXPECT_EQ(layer_.timer_ms, 240000u);

    worker.stop();
    net_worker_install(nullptr);
    http_abort_reset();  // stopping the worker ends every request for good
}

TEST_F(Startup, SecondLockIsRefused) {
    EXPECT_EQ(sticky_lock_instance(), 1);
    EXPECT_EQ(sticky_lock_instance(), 0);
    EXPECT_EQ(file_mode(data_dir() + "/.lock"), 0600);
}

// The lock keeps a second start out whatever the data folder allows (here
// one that cannot even be made: its parent is a file), and it belongs to the
// data folder: another folder's instance is no second one.
TEST_F(Startup, LockHoldsWithoutAUsableDataFolder) {
    struct Case {
        const char* name;
        const char* data_home;  // under the test's folder
        const char* runtime;    // XDG_RUNTIME_DIR under it, or null: unset
    } cases[] = {{"FolderCannotBeMade", "file/data", "run"},
                 {"FolderCannotBeMadeNoRuntimeDir", "file/data", nullptr},
                 {"OtherFolder", "other", "run"}};
    write_file(root_ + "/file", "not a folder");
    mkdir((root_ + "/run").c_str(), 0700);
    // The user's lock folder in /tmp goes again at the end if this case made it.
    const std::string own_tmp = "/tmp/vantel-sticky-" + std::to_string(geteuid());
    struct RemovedIfMade {
        std::string dir;
        bool made;
        ~RemovedIfMade() {
            if (made) rmdir(dir.c_str());
        }
    } own_tmp_dir{own_tmp, access(own_tmp.c_str(), F_OK) != 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case, as for a person with two accounts.
        setenv("XDG_DATA_HOME", (root_ + "/" + c.data_home + "/" + c.name).c_str(), 1);
        if (c.runtime) setenv("XDG_RUNTIME_DIR", (root_ + "/" + c.runtime).c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(sticky_lock_instance(), 1);
        EXPECT_EQ(sticky_lock_instance(), 0);
        if (!c.runtime) {
            // The lock went to this user's folder in /tmp: leave nothing there.
            gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, sticky_data_dir().c_str(), -1);
            std::string lock = "/tmp/vantel-sticky-" + std::to_string(geteuid()) + "/VantelSticky-" +
                               std::string(sum).substr(0, 16) + ".lock";
            g_free(sum);
            EXPECT_EQ(file_mode(lock), 0600);
            unlink(lock.c_str());
        }
    }
    EXPECT_EQ(read_file(root_ + "/file"), "not a folder");
}

TEST(StartupPieces, SelftestFoundAnywhereInArguments) {
    struct Case {
        std::vector<const char*> args;
        bool want;
    } cases[] = {
        {{"VantelSticky"}, false},
        {{"VantelSticky", "--selftest"}, true},
        {{"VantelSticky", "x", "a--selftestb"}, true},
        {{"VantelSticky", "--self", "test"}, false},
        {{"--selftest"}, false},  // the program's own name does not count
        {{"VantelSticky", "--", "selftest"}, false},
    };
    for (auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(command_line_has_selftest(static_cast<int>(argv.size()), argv.data()), c.want) << c.args.back();
    }
}

TEST(StartupPieces, TimerIntervalBacksOff) {
    const std::pair<int, unsigned> cases[] = {{-1, 60000}, {0, 60000},  {1, 120000}, {2, 240000},
                                              {3, 480000}, {4, 900000}, {99, 900000}};
    for (auto [fails, ms] : cases) EXPECT_EQ(sync_timer_interval_ms(fails), ms) << fails;
}

}  // namespace
