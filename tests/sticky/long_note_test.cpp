// A note whose text runs to megabytes: keys typed into it do not each read,
// convert and write the whole text; the edits made before the main loop's
// next turn are written together then, and nothing typed is lost when the
// note closes or the program quits before that turn.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sticky/flush_worker.h"
#include "sticky/note_files.h"
#include "sticky/note_window.h"
#include "sticky/notes.h"
#include "tests/sticky/window_fixture.h"

namespace {

class LongNote : public StickyWindowTest {
protected:
    // Note 0 opened on a text file of twice the long-text size.
    void open_long() {
        std::string line = "장보기 milk eggs 우유 달걀 bread\r\n";
        std::string text;
        while (text.size() <= 2 * WindowNoteHost::kLongTextBytes) text += line;
        put(note_path(0), text);
        create_default();
        ASSERT_EQ(g_note_count, 1);
        on_disk_ = text;
    }
    // A key at the end of the text, and the redraw of the header it causes.
    void key(char c) {
        void* w = g_notes[0].hwnd;
        layer_.type(w, layer_.get(w)->text + c);
        std::vector<wl::PaintOp> ops;
        layer_.events->paint(w, 260, 220, &ops);
    }
    std::string on_disk_;
};

TEST_F(LongNote, KeysBeforeTheNextTurnAreWrittenOnceTogether) {
    open_long();
    layer_.whole_text_reads = 0;
    for (char c : std::string("abcdefghij")) key(c);
    // Neither the keys nor the header's title read the whole text.
    EXPECT_EQ(layer_.whole_text_reads, 0);
    EXPECT_EQ(read_file(note_path(0)), on_disk_);
    layer_.run_later();
    EXPECT_EQ(layer_.whole_text_reads, 1);
    EXPECT_EQ(read_file(note_path(0)), on_disk_ + "abcdefghij");
    EXPECT_NE(g_notes[0].saveState, kNoteUnsaved);
}

TEST_F(LongNote, TitleIsTheFirstLineOfALongText) {
    open_long();
    std::vector<wl::PaintOp> ops;
    layer_.events->paint(g_notes[0].hwnd, 260, 220, &ops);
    bool found = false;
    for (const wl::PaintOp& op : ops) found = found || op.text == "장보기 milk eggs 우유 달걀 bread";
    EXPECT_TRUE(found);
}

// The note closes, or the program quits, before the turn that would write
// the last keys: they are written all the same.
TEST_F(LongNote, KeysWaitingForTheirWriteSurviveCloseAndQuit) {
    struct Case {
        const char* name;
        bool quit;
    };
    for (const Case& c : {Case{"Close", false}, Case{"Quit", true}}) {
        notes_reset();
        open_long();
        key('x');
        key('y');
        if (c.quit) {
            EXPECT_TRUE(whost_.save_all().empty()) << c.name;
        } else {
            whost_.close_note(&g_notes[0]);
            EXPECT_EQ(g_note_count, 0) << c.name;
        }
        EXPECT_EQ(read_file(note_path(0)), on_disk_ + "xy") << c.name;
        layer_.run_later();  // the write that was armed finds nothing left to do
        EXPECT_EQ(read_file(note_path(0)), on_disk_ + "xy") << c.name;
    }
}

// Cut below the long-text size, the note is written at each key again.
TEST_F(LongNote, ShortenedNoteIsWrittenAtEachKeyAgain) {
    open_long();
    layer_.type(g_notes[0].hwnd, "short now");
    layer_.run_later();
    EXPECT_EQ(read_file(note_path(0)), "short now");
    layer_.type(g_notes[0].hwnd, "short now!");
    EXPECT_EQ(read_file(note_path(0)), "short now!");
}

// Runs what the worker posted back until n parts have run; false when they
// do not come within a generous while (a guard against hanging, not a
// measure of time).
bool run_posted_until(FakeWindowLayer& layer, int n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int ran = 0; ran < n;) {
        if (std::chrono::steady_clock::now() > end) return false;
        int now = layer.run_posted();
        ran += now;
        if (now == 0) std::this_thread::yield();
    }
    return true;
}

// As the program runs, with the flush worker: the text is read out at the
// loop's turn and written there. A write still queued when the note closes
// is older than what the closing writes, and must not land after it.
TEST_F(LongNote, WorkerWriteQueuedBehindAClosingIsDropped) {
    FlushWorker worker([this](std::function<void()> fn) { layer_.post(std::move(fn)); });
    whost_.set_flusher(&worker);
    open_long();
    key('a');
    layer_.run_later();
    ASSERT_TRUE(run_posted_until(layer_, 1));
    EXPECT_EQ(read_file(note_path(0)), on_disk_ + "a");

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.run([opened] { opened.wait(); }, nullptr);  // the worker busy meanwhile
    key('b');
    layer_.run_later();  // "ab" read out, its write queued behind the gate
    key('c');
    whost_.close_note(&g_notes[0]);  // writes "abc" itself
    gate.set_value();
    ASSERT_TRUE(run_posted_until(layer_, 1));  // the queued write's outcome
    EXPECT_EQ(read_file(note_path(0)), on_disk_ + "abc");
    worker.stop();
    whost_.set_flusher(nullptr);
}

}  // namespace
