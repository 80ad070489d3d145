// Nothing typed is lost: the save tick that flushes the notes, a full disk
// (a small tmpfs of the test's own) and the space coming back, the quit and
// the closing of a note, layout lines of notes that found no room, and the
// windows of many new notes from a sync opening a few at a time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/durable_file.h"
#include "sticky/accounts.h"
#include "sticky/app_dirs.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/login_note.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"
#include "sticky/startup.h"
#include "tests/sticky/small_disk.h"
#include "tests/sticky/window_fixture.h"

namespace {

// What was flushed, by the path of the file or folder as /proc tells it,
// and on which thread.
std::mutex g_flush_mu;
std::vector<std::string> g_flushed;
std::vector<std::thread::id> g_flush_threads;

int flushed(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_flush_mu);
    int n = 0;
    for (const std::string& p : g_flushed)
        if (p.find(part) != std::string::npos) ++n;
    return n;
}

// Flushes of a path holding part (or of exactly that path) made on a
// thread other than this one.
int flushed_elsewhere(const std::string& part, bool exact = false) {
    std::lock_guard<std::mutex> lock(g_flush_mu);
    int n = 0;
    for (size_t i = 0; i < g_flushed.size(); ++i) {
        bool match = exact ? g_flushed[i] == part : g_flushed[i].find(part) != std::string::npos;
        if (match && g_flush_threads[i] != std::this_thread::get_id()) ++n;
    }
    return n;
}

void forget_flushes() {
    std::lock_guard<std::mutex> lock(g_flush_mu);
    g_flushed.clear();
    g_flush_threads.clear();
}

}  // namespace

// Every fsync of the process comes here first (the program's own code is
// linked into this test), then goes on to the C library's.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    char link[64], path[1024];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        std::lock_guard<std::mutex> lock(g_flush_mu);
        g_flushed.push_back(path);
        g_flush_threads.push_back(std::this_thread::get_id());
    }
    return real(fd);
}

// A file is flushed under its temporary name, then renamed over the note:
// the flush counts for the name it ends up with.
extern "C" int rename(const char* from, const char* to) {
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
    const int rc = real(from, to);
    if (rc == 0) {
        const char* base = std::strrchr(from, '/');
        const std::string name = base ? base + 1 : from;
        std::lock_guard<std::mutex> lock(g_flush_mu);
        for (std::string& p : g_flushed)
            if (p.size() > name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
                p[p.size() - name.size() - 1] == '/')
                p = to;
    }
    return rc;
}

SMALL_DISK_NAMESPACE();

namespace {

class NoteSaving : public StickyWindowTest {
protected:
    void TearDown() override {
        disk_.unmount();
        StickyWindowTest::TearDown();
    }
    // The data folder on a disk of 1 MB; false (and the test skips) when it
    // cannot be mounted.
    bool small_disk() {
        if (disk_.mount(root_ + "/data", 1 << 20)) return true;
        return false;
    }
    // Back to no notes and a disk with room, for the next row of a table.
    void start_over() {
        disk_.free_space();
        while (layer_.run_later() > 0) {}
        notes_reset();
        layer_.windows.clear();
        layer_.questions.clear();
    }
    int files_named(const std::string& prefix) {
        int n = 0;
        if (DIR* d = opendir(notes_dir().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0) ++n;
            closedir(d);
        }
        return n;
    }
    SmallDisk disk_;
};

#define NEED_SMALL_DISK() \
    if (!small_disk()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error()

// Each edit is in the file at once (a killed program loses nothing), but
// the file is flushed to the disk only once the typing pauses for a tick,
// or when it has gone on for kMaxDirtyTicks ticks: never per keystroke.
TEST_F(NoteSaving, EditsAreWrittenAtOnceAndFlushedOnceTheTypingPauses) {
    create_default();
    void* w = g_notes[0].hwnd;
    forget_flushes();
    layer_.type(w, "milk");
    EXPECT_EQ(read_file(note_path(0)), "milk");
    layer_.type(w, "milk\neggs");
    EXPECT_EQ(read_file(note_path(0)), "milk\r\neggs");
    EXPECT_EQ(flushed("note_0.txt"), 0);
    ASSERT_EQ(layer_.later.size(), 1u);  // one save tick, however many edits
    EXPECT_EQ(layer_.later[0].first, WindowNoteHost::kSaveTickMs);

    layer_.run_later();  // the typing went on during this tick
    EXPECT_EQ(flushed("note_0.txt"), 0);
    layer_.run_later();  // a tick without typing
    EXPECT_EQ(flushed("note_0.txt"), 1);
    EXPECT_GE(flushed(notes_dir()), 1);  // and the rename in its folder
    EXPECT_EQ(read_file(note_path(0)), "milk\r\neggs");
    EXPECT_TRUE(layer_.later.empty());  // nothing left to flush, no tick

    // Typing without a pause is flushed every kMaxDirtyTicks + 1 ticks.
    forget_flushes();
    std::string text;
    for (int tick = 0; tick < 2 * (WindowNoteHost::kMaxDirtyTicks + 1); ++tick) {
        for (int key = 0; key < 5; ++key) layer_.type(w, text += 'x');
        layer_.run_later();
    }
    EXPECT_EQ(flushed("note_0.txt"), 2);
    EXPECT_EQ(read_file(note_path(0)), text);
}

// With a flush worker (as the program has), the flush that waits for the
// disk runs on the worker's thread, and its result comes back through the
// main loop: the note counts as saved only if nothing was written since the
// flush began; otherwise the next pause flushes what is there then.
TEST_F(NoteSaving, FlushesWaitForTheDiskOffTheMainLoop) {
    FlushWorker worker([this](std::function<void()> fn) { layer_.post(std::move(fn)); });
    whost_.set_flusher(&worker);
    create_default();
    void* w = g_notes[0].hwnd;
    forget_flushes();
    layer_.type(w, "milk");
    layer_.run_later();  // the typing went on during this tick
    layer_.run_later();  // a pause: the flush starts
    auto wait_posted = [&] {
        // A guard against hanging, not a measure: the flush ends when it ends.
        for (int i = 0; i < 30000; ++i) {
            {
                std::lock_guard<std::mutex> lock(layer_.posted_mu);
                if (!layer_.posted.empty()) return true;
            }
            usleep(1000);
        }
        return false;
    };
    ASSERT_TRUE(wait_posted());
    EXPECT_EQ(flushed_elsewhere("note_0.txt"), 1);
    EXPECT_EQ(flushed_elsewhere(notes_dir(), true), 1);
    EXPECT_EQ(flushed("note_0.txt"), 1);            // none on this thread
    EXPECT_EQ(g_notes[0].saveState, kNoteWritten);  // the result has not come back yet
    layer_.type(w, "milk, eggs");                   // written again before it does
    layer_.run_posted();
    EXPECT_EQ(g_notes[0].saveState, kNoteWritten);
    // The next pause flushes the new text, and then the note is saved.
    layer_.run_later();  // typed during this tick
    layer_.run_later();  // a pause
    ASSERT_TRUE(wait_posted());
    layer_.run_posted();
    EXPECT_EQ(g_notes[0].saveState, kNoteSaved);
    EXPECT_EQ(flushed_elsewhere("note_0.txt"), 2);
    EXPECT_EQ(read_file(note_path(0)), "milk, eggs");
    whost_.set_flusher(nullptr);
    worker.stop();
}

// The last close of a replaced file may wait for the disk to trim its blocks:
// the worker's writes and flushes must not wait behind it, nor it behind
// them. A close handed over while a job holds the worker happens meanwhile.
TEST(FlushWorkerCloses, CloseGoesOnWhileAJobHoldsTheWorker) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    FlushWorker worker([](std::function<void()>) {});
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> job_done{false};
    worker.run(
        [released, &job_done] {
            released.wait();
            job_done = true;
        },
        nullptr);
    worker.close_later(p[1]);
    // The pipe shows its end once its writing side is closed. A guard
    // against hanging, not a measure of time.
    pollfd end{p[0], POLLIN, 0};
    const bool closed_meanwhile = poll(&end, 1, 30000) == 1;
    const bool job_held = !job_done;
    go.set_value();
    EXPECT_TRUE(closed_meanwhile) << "the close waited behind the job";
    EXPECT_TRUE(job_held);
    worker.stop();
    char c;
    EXPECT_EQ(read(p[0], &c, 1), 0) << "the file was never closed";
    close(p[0]);
}

// The disk fills while the user types: the file keeps its last whole text,
// the note stays unsaved and every tick tries again; once space is back the
// next tick saves what was typed.
TEST_F(NoteSaving, FullDiskKeepsTheNoteUnsavedUntilSpaceComesBack) {
    NEED_SMALL_DISK();
    create_default();
    void* w = g_notes[0].hwnd;
    layer_.type(w, "first");
    while (layer_.run_later() > 0) {}
    ASSERT_EQ(g_notes[0].saveState, kNoteSaved);

    ASSERT_TRUE(disk_.fill());
    layer_.type(w, "first\nsecond line typed on a full disk");
    EXPECT_EQ(read_file(note_path(0)), "first");
    EXPECT_EQ(g_notes[0].saveState, kNoteUnsaved);
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_EQ(layer_.run_later(), 1) << tick;  // tried again at every tick
        EXPECT_EQ(read_file(note_path(0)), "first");
    }
    EXPECT_EQ(files_named(kDurableTempPrefix), 0);  // no temporary left behind

    disk_.free_space();
    layer_.run_later();
    EXPECT_EQ(read_file(note_path(0)), "first\r\nsecond line typed on a full disk");
    EXPECT_EQ(g_notes[0].saveState, kNoteSaved);
    EXPECT_TRUE(layer_.later.empty());
}

// Quitting saves what the ticks could not. When something still cannot be
// saved, a person who quits from the tray is asked, with every unsaved note
// and the layout named, and keeps the program running unless they choose to
// quit anyway; what they typed is then saved once there is room. A quit
// signal (a logout) never asks. Quitting with unsaved changes names them in
// one line on stderr.
TEST_F(NoteSaving, QuitOnAFullDiskAsksAndKeepsRunningByDefault) {
    NEED_SMALL_DISK();
    enum Answer { kNotAsked, kKeepRunning, kQuitAnyway, kSignalWhileAsking, kTrayQuitWhileAsking };
    struct Case {
        const char* name;
        bool space_back, from_tray;
        Answer answer;
    } cases[] = {{"SpaceBack", true, true, kNotAsked},
                 {"Signal", false, false, kNotAsked},
                 {"KeepRunning", false, true, kKeepRunning},
                 {"QuitAnyway", false, true, kQuitAnyway},
                 {"SignalWhileAsking", false, true, kSignalWhileAsking},
                 // 종료 chosen again is no answer: the box comes to the front
                 // and its default still keeps the program running.
                 {"TrayQuitWhileAsking", false, true, kTrayQuitWhileAsking}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        layer_.quits = 0;
        layer_.dialog_raises = 0;
        layer_.tray_show("반텔 스티커");
        create_default();
        layer_.type(g_notes[0].hwnd, "shopping\nmilk");
        whost_.meta_save();
        while (layer_.run_later() > 0) {}
        const std::string saved_meta = read_file(meta_path());
        ASSERT_FALSE(saved_meta.empty());
        ASSERT_TRUE(disk_.fill());
        layer_.type(g_notes[0].hwnd, "shopping\nmilk\neggs");
        layer_.windows.begin()->second->rect.x += 40;  // moved: the layout changed too
        if (c.space_back) disk_.free_space();
        layer_.ask_answer = c.answer == kQuitAnyway;
        if (c.answer == kSignalWhileAsking) layer_.while_asking = [this] { sticky_quit_saving(layer_, false); };
        if (c.answer == kTrayQuitWhileAsking) layer_.while_asking = [this] { sticky_quit_saving(layer_, true); };

        testing::internal::CaptureStderr();
        sticky_quit_saving(layer_, c.from_tray);
        std::string err = testing::internal::GetCapturedStderr();

        if (c.space_back) {
            EXPECT_TRUE(layer_.questions.empty());
            EXPECT_EQ(layer_.quits, 1);
            EXPECT_EQ(read_file(note_path(0)), "shopping\r\nmilk\r\neggs");
            EXPECT_NE(read_file(meta_path()).find("|870|430|"), std::string::npos);
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(read_file(note_path(0)), "shopping\r\nmilk");
        EXPECT_EQ(read_file(meta_path()), saved_meta);
        ASSERT_EQ(layer_.questions.size(), c.answer == kNotAsked ? 0u : 1u);
        if (c.answer != kNotAsked) {
            const auto& q = layer_.questions[0];
            EXPECT_EQ(q.caption, "반텔 스티커 — 저장 실패");
            EXPECT_NE(q.text.find("note_0.txt \"shopping\" ("), std::string::npos) << q.text;
            EXPECT_NE(q.text.find("No space left on device"), std::string::npos) << q.text;
            EXPECT_NE(q.text.find("meta.psv"), std::string::npos) << q.text;
            EXPECT_EQ(q.yes, "그래도 종료");
            EXPECT_EQ(q.no, "계속 실행");
            EXPECT_EQ(q.icon, wl::MessageIcon::kWarning);
        }
        EXPECT_EQ(layer_.dialog_raises, c.answer == kTrayQuitWhileAsking ? 1 : 0);
        if (c.answer == kKeepRunning || c.answer == kTrayQuitWhileAsking) {
            EXPECT_EQ(layer_.quits, 0);
            EXPECT_TRUE(layer_.tray_shown);
            EXPECT_EQ(err, "");
            // Room again: the ticks save the text and the layout, and the next
            // quit has nothing to ask.
            disk_.free_space();
            while (layer_.run_later() > 0) {}
            EXPECT_EQ(read_file(note_path(0)), "shopping\r\nmilk\r\neggs");
            EXPECT_NE(read_file(meta_path()).find("|870|430|"), std::string::npos);
            sticky_quit_saving(layer_, true);
            EXPECT_EQ(layer_.questions.size(), 1u);
            EXPECT_EQ(layer_.quits, 1);
            continue;
        }
        EXPECT_GE(layer_.quits, 1);
        EXPECT_FALSE(layer_.tray_shown);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("note_0.txt \"shopping\" ("), std::string::npos) << err;
        EXPECT_NE(err.find("meta.psv ("), std::string::npos) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    }
}

// A note whose text the file could not take says so in its header until a
// save succeeds.
TEST_F(NoteSaving, UnsavedNoteSaysSoInItsHeader) {
    NEED_SMALL_DISK();
    create_default();
    void* w = g_notes[0].hwnd;
    auto title = [&] {
        std::vector<wl::PaintOp> ops;
        layer_.events->paint(w, 260, 220, &ops);
        std::string t;
        for (const wl::PaintOp& op : ops)
            if (op.kind == wl::PaintOp::kText && op.ellipsize) t = op.text;
        return t;
    };
    layer_.type(w, "shopping\nmilk");
    EXPECT_EQ(title(), "shopping");
    ASSERT_TRUE(disk_.fill());
    int before = layer_.get(w)->invalidations;
    layer_.type(w, "shopping\nmilk\neggs");
    EXPECT_GT(layer_.get(w)->invalidations, before);
    EXPECT_EQ(title(), std::string(WindowNoteHost::kUnsavedMark) + " · shopping");
    layer_.run_later();  // tried again, still full
    EXPECT_EQ(title(), std::string(WindowNoteHost::kUnsavedMark) + " · shopping");
    layer_.type(w, "\nmilk\neggs");  // an empty first line: the mark alone
    EXPECT_EQ(title(), WindowNoteHost::kUnsavedMark);
    layer_.type(w, "shopping\nmilk\neggs");
    disk_.free_space();
    before = layer_.get(w)->invalidations;
    layer_.run_later();
    EXPECT_GT(layer_.get(w)->invalidations, before);
    EXPECT_EQ(title(), "shopping");
    EXPECT_EQ(read_file(note_path(0)), "shopping\r\nmilk\r\neggs");
}

// A data folder that cannot take the notes (a read-only file system, from
// the start or only for the notes folder) is said once, at start, in a box
// naming the folder and the system's reason; the notes open all the same,
// and the quit gives that reason too, not the temporary file that could
// not be made in a folder that was never made.
TEST_F(NoteSaving, UnwritableFolderIsReportedAtStartWithItsRealCause) {
    setenv("https_proxy", "http://127.0.0.1:1", 1);  // the greeting fails at once
    setenv("no_proxy", "127.0.0.1", 1);
    for (bool folder_made : {false, true}) {
        SCOPED_TRACE(folder_made ? "notes folder read-only" : "data folder read-only");
        disk_.unmount();
        notes_reset();
        g_login_note = nullptr;
        layer_.windows.clear();
        layer_.messages.clear();
        layer_.questions.clear();
        layer_.later.clear();
        if (folder_made) {
            ASSERT_TRUE(sticky_make_dirs(notes_dir()));
            if (!disk_.seal(notes_dir())) GTEST_SKIP() << "cannot make a read-only folder: " << disk_.error();
        } else if (!disk_.mount(root_ + "/data", 1 << 20, true)) {
            GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk_.error();
        }
        const std::string folder = folder_made ? notes_dir() : data_dir();
        sticky_startup(layer_, whost_);
        ASSERT_GE(g_note_count, 1);
        ASSERT_NE(win(0), nullptr);  // the notes open
        layer_.run_later();
        ASSERT_EQ(layer_.messages.size(), 1u);
        EXPECT_EQ(layer_.messages[0].caption, "반텔 스티커 — 저장 폴더");
        EXPECT_NE(layer_.messages[0].text.find("\n" + folder + "\n(Read-only file system)"), std::string::npos)
            << layer_.messages[0].text;
        EXPECT_EQ(layer_.messages[0].icon, wl::MessageIcon::kWarning);
        layer_.run_later();
        EXPECT_EQ(layer_.messages.size(), 1u);  // once

        layer_.type(g_notes[0].hwnd, "typed");
        sticky_quit_saving(layer_, true);
        ASSERT_EQ(layer_.questions.size(), 1u);
        const std::string& q = layer_.questions[0].text;
        EXPECT_NE(q.find("Read-only file system"), std::string::npos) << q;
        EXPECT_EQ(q.find("No such file or directory"), std::string::npos) << q;
        if (!folder_made) {
            EXPECT_NE(q.find(folder), std::string::npos) << q;
        }
    }
}

// Closing a note saves it first; when that fails the note stays open and
// says why, and closes once it can be saved.
// Many notes typed in on a full disk: the quit box names the first of them
// and counts the rest, so that it fits the screen with its buttons; a few
// are all named. Every one of them is on stderr when the quit goes on.
TEST_F(NoteSaving, QuitBoxOfManyUnsavedNotesFitsTheScreen) {
    NEED_SMALL_DISK();
    struct Case {
        const char* name;
        int notes, screen_height;
    } cases[] = {{"FiftyOn800", 50, 800}, {"FiftyOn1080", 50, 1080}, {"FiftyOn480", 50, 480}, {"ThreeOn800", 3, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        layer_.monitor_list = {{"fake0", {0, 0, c.screen_height * 16 / 10, c.screen_height}}};
        for (int i = 0; i < c.notes; ++i) create_default();
        whost_.meta_save();
        ASSERT_TRUE(disk_.fill());
        for (int i = 0; i < c.notes; ++i) layer_.type(g_notes[i].hwnd, "note " + std::to_string(i));
        layer_.ask_answer = false;
        sticky_quit_saving(layer_, true);
        ASSERT_EQ(layer_.questions.size(), 1u);
        const std::string& text = layer_.questions[0].text;
        std::vector<std::string> lines;
        for (size_t pos = 0, lf;; pos = lf + 1) {
            lf = text.find('\n', pos);
            lines.push_back(text.substr(pos, lf - pos));
            if (lf == std::string::npos) break;
        }
        // Named in order from the first; then the count of the others.
        int named = 0;
        for (const std::string& l : lines)
            if (l.rfind("note_" + std::to_string(named) + ".txt \"note " + std::to_string(named) + "\" (", 0) == 0)
                ++named;
        ASSERT_GE(named, std::min(c.notes, 2));
        std::string rest = "외 " + std::to_string(c.notes - named) + "개";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), rest), named < c.notes ? 1 : 0) << text;
        // A line for each name (two when it wraps) and the box's own dozen fit
        // with 20 px a line.
        EXPECT_LE((2 * named + 12) * 20, c.screen_height) << text;
    }
}

// Space comes back after many notes were typed in on a full disk: the next
// tick saves every one of them, not one a tick.
TEST_F(NoteSaving, EveryUnsavedNoteIsSavedAtTheFirstTickWithRoom) {
    NEED_SMALL_DISK();
    constexpr int kNotes = 20;
    for (int i = 0; i < kNotes; ++i) create_default();
    while (layer_.run_later() > 0) {}
    ASSERT_TRUE(disk_.fill());
    for (int i = 0; i < kNotes; ++i) layer_.type(g_notes[i].hwnd, "typed on a full disk " + std::to_string(i));
    for (int i = 0; i < kNotes; ++i) ASSERT_EQ(g_notes[i].saveState, kNoteUnsaved) << i;
    layer_.run_later();  // still full: every note is tried, none saved

    disk_.free_space();
    layer_.run_later();
    for (int i = 0; i < kNotes; ++i) {
        EXPECT_EQ(g_notes[i].saveState, kNoteSaved) << i;
        EXPECT_EQ(read_file(note_path(i)), "typed on a full disk " + std::to_string(i)) << i;
    }
}

TEST_F(NoteSaving, ClosingSavesTheNoteOrKeepsItOpen) {
    NEED_SMALL_DISK();
    create_default();
    create_default();
    ASSERT_TRUE(disk_.fill());
    layer_.type(g_notes[1].hwnd, "typed while full");
    layer_.press(g_notes[1].hwnd, 10, 10);  // "✕"
    ASSERT_EQ(g_note_count, 2);
    ASSERT_EQ(layer_.messages.size(), 1u);
    EXPECT_EQ(layer_.messages[0].owner, g_notes[1].hwnd);
    EXPECT_NE(layer_.messages[0].text.find("No space left on device"), std::string::npos);

    disk_.free_space();
    layer_.press(g_notes[1].hwnd, 10, 10);
    EXPECT_EQ(g_note_count, 1);
    EXPECT_EQ(read_file(note_path(1)), "typed while full");
    EXPECT_EQ(layer_.messages.size(), 1u);
}

// A sync brings a note while the disk is full: its window shows the text
// the file could not take, and the tick saves it once there is room.
TEST_F(NoteSaving, SyncedTextThatFindsNoRoomIsKeptAndSavedLater) {
    NEED_SMALL_DISK();
    server_.add_account("qzt", "pw58204736");
    server_.put_item("qzt", "{\"id\":\"remote-1\",\"ts\":1786000000,\"text\":\"from afar\"}");
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    create_default();
    ASSERT_TRUE(disk_.fill());
    EXPECT_EQ(cloud_sync_now(), 1);
    ASSERT_EQ(g_note_count, 2);
    char* sent = whost_.note_text_alloc(&g_notes[1]);
    EXPECT_STREQ(sent, "from afar");  // what the next sync sends
    std::free(sent);
    open_pending_windows();
    ASSERT_NE(win(1), nullptr);
    EXPECT_EQ(win(1)->text, "from afar");
    EXPECT_EQ(read_file(note_path(1)), "");
    disk_.free_space();
    while (layer_.run_later() > 0) {}
    EXPECT_EQ(read_file(note_path(1)), "from afar");
}

// ---- places given by a drag -------------------------------------------------

class LayoutDebounce : public StickyWindowTest {
protected:
    // Plays the main loop's waiting ticks at time ms.
    void at(int64_t ms) {
        sticky_steady_set(ms);
        layer_.run_later();
    }
    std::string place_in_file() {
        std::string meta = read_file(meta_path());
        // x|y|w|h: the fields behind the sixth bar.
        size_t pos = 0;
        for (int bar = 0; bar < 6 && pos != std::string::npos; ++bar) pos = meta.find('|', pos) + 1;
        return meta.substr(pos, meta.find("|12|") - pos);
    }
};

// A note moved or sized by a drag has its place in the layout file once the
// drag has rested a moment, or a few seconds into a drag that goes on; not
// at every motion.
TEST_F(LayoutDebounce, PlaceOfADragIsSavedOnceItRests) {
    struct Case {
        const char* name;
        int press_x, press_y;             // in the note: the header, or the sizing corner
        std::vector<int64_t> motions;     // times of the motions, 10 px right and down each
        int64_t unsaved_until, saved_by;  // ticks at these times: still the old place, then the new
        const char* place;
    } cases[] = {
        {"MoveThenRest",
         130,
         10,
         {100, 200},
         200 + WindowNoteHost::kLayoutQuietMs - 1,
         200 + WindowNoteHost::kLayoutQuietMs,
         "140|140|260|220"},
        {"ResizeThenRest",
         255,
         215,
         {100},
         100 + WindowNoteHost::kLayoutQuietMs - 1,
         100 + WindowNoteHost::kLayoutQuietMs,
         "120|120|270|230"},
        {"MoveThatGoesOn",
         130,
         10,
         {0, 1000, 2000, 3000, 4000, 5000, 6000},
         4999,
         WindowNoteHost::kLayoutLatestMs,
         "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sticky_steady_set(0);
        notes_reset();
        layer_.windows.clear();
        layer_.later.clear();
        create_default();
        void* w = g_notes[0].hwnd;
        layer_.get(w)->rect = {120, 120, 260, 220};
        whost_.meta_save();
        const std::string before = place_in_file();
        ASSERT_EQ(before, "120|120|260|220");
        layer_.press(w, c.press_x, c.press_y);
        int step = 0;
        bool released = false;
        for (int64_t t = 0; t <= c.saved_by; ++t) {
            sticky_steady_set(t);
            for (int64_t m : c.motions)
                if (m == t) {
                    ++step;
                    layer_.events->on_motion(w, 120 + c.press_x + 10 * step, 120 + c.press_y + 10 * step);
                }
            if (!released && t >= c.motions.back()) {
                layer_.events->on_release(w);
                released = true;
            }
            if (t % WindowNoteHost::kLayoutTickMs != 0 && t != c.unsaved_until && t != c.saved_by) continue;
            at(t);
            if (t <= c.unsaved_until) {
                ASSERT_EQ(place_in_file(), before) << t;
            }
        }
        if (std::string(c.place) == "*") {
            EXPECT_NE(place_in_file(), before);
        } else {
            EXPECT_EQ(place_in_file(), c.place);
        }
    }
}

// ---- layout lines of notes that found no room ------------------------------

class LayoutKeeping : public StickyWindowTest {};

// 70 lines: 64 notes open, and the other 6 lines stay in the file as they
// were, their numbers taken, their ids known to the sync.
TEST_F(LayoutKeeping, LinesOfNotesNotOpenedStayInTheLayout) {
    std::vector<std::string> lines;
    std::string meta;
    for (int i = 0; i < 70; ++i) {
        lines.push_back(std::to_string(i) + "|id-" + std::to_string(i) +
                        "|1786000000|255|245|158|100|100|260|220|12||0|0");
        meta += lines.back() + "\n";
    }
    put(meta_path(), meta);
    put(note_path(66), "sixty-six");
    ASSERT_EQ(whost_.restore_layout(), 64);

    whost_.meta_save();
    std::vector<std::string> saved;
    std::string text = read_file(meta_path());
    for (size_t pos = 0, lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
        saved.push_back(text.substr(pos, lf - pos));
    ASSERT_EQ(saved.size(), 70u) << text;
    for (int i = 64; i < 70; ++i) EXPECT_EQ(saved[i], lines[i]) << i;

    // A note made after one closes takes a number no kept line has.
    whost_.close_note(&g_notes[0]);
    create_default();
    EXPECT_EQ(g_notes[63].noteNo, 70);
    EXPECT_EQ(read_file(note_path(66)), "sixty-six");
    // The sync makes no second note of a kept one.
    whost_.close_note(&g_notes[0]);
    apply_remote_item("{\"id\":\"id-66\",\"ts\":1787000000,\"text\":\"remote\"}");
    EXPECT_EQ(g_note_count, 63);
    EXPECT_EQ(read_file(note_path(66)), "sixty-six");
}

// ---- many new notes from one sync ------------------------------------------

class SyncWindows : public StickyWindowTest {};

// Ten new notes arrive: their records, files and layout lines exist at
// once, and their windows open one per tick of the main loop, so that the
// notes already open keep taking keys in between, and without the keyboard.
TEST_F(SyncWindows, NewNotesOpenTheirWindowsAFewPerTick) {
    server_.add_account("qzt", "pw58204736");
    for (int i = 0; i < 10; ++i)
        server_.put_item("qzt", "{\"id\":\"remote-" + std::to_string(i) + "\",\"ts\":1786000000,\"text\":\"item " +
                                    std::to_string(i) +
                                    "\",\"offsetX\":100,\"offsetY\":120,\"width\":250,\"height\":200}");
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    create_default();
    ASSERT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(g_note_count, 11);
    EXPECT_EQ(layer_.windows.size(), 1u);
    std::string meta = read_file(meta_path());
    EXPECT_EQ(std::count(meta.begin(), meta.end(), '\n'), 11) << meta;
    EXPECT_EQ(read_file(note_path(10)), "item 9");

    size_t open = 1;
    std::string typed;
    while (layer_.windows.size() < 11) {
        layer_.type(g_notes[0].hwnd, typed += 'k');  // the user types between ticks
        ASSERT_GE(layer_.run_later(), 1) << "no tick armed with windows to open";
        size_t now = layer_.windows.size();
        EXPECT_LE(now - open, static_cast<size_t>(WindowNoteHost::kWindowsPerTick));
        open = now;
    }
    EXPECT_EQ(read_file(note_path(0)), typed);
    // The note being typed in keeps the keyboard: the new ones do not take it.
    EXPECT_TRUE(win(0)->takes_focus);
    for (int i = 1; i < 11; ++i) {
        ASSERT_NE(win(i), nullptr) << i;
        EXPECT_EQ(win(i)->text, "item " + std::to_string(i - 1));
        EXPECT_EQ(win(i)->rect.w, 250);
        EXPECT_FALSE(win(i)->takes_focus) << i;
    }
}

}  // namespace
