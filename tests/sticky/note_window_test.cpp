// Note windows: the table, header presses, drag, sizing, roll-up, closing
// and the autosave of edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/notes.h"
#include "tests/sticky/window_fixture.h"

namespace {

class NoteWindows : public StickyWindowTest {};

TEST_F(NoteWindows, CreateFillsRecordAndPlacesWindow) {
    whost_.create_sticky_note(255, 245, 158, "", 120, 130, 260, 220);
    whost_.create_sticky_note(255, 235, 150, "fake0:1920x1080@0,0", 1800, -50, 260, 220);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[0].paletteIndex, 0);
    EXPECT_EQ(g_notes[1].paletteIndex, -1);
    EXPECT_EQ(g_notes[0].x, 120);  // the record keeps what was asked for
    EXPECT_EQ(g_notes[0].y, 130);
    EXPECT_EQ(win(0)->rect.x, 830);
    EXPECT_EQ(win(0)->rect.y, 430);
    EXPECT_EQ(win(1)->rect.x, 1660);
    EXPECT_EQ(win(1)->rect.y, 0);
    EXPECT_EQ(g_notes[1].noteNo, 1);
    EXPECT_EQ(g_notes[1].created, 1);
    EXPECT_NE(g_notes[1].edit, nullptr);
    EXPECT_TRUE(win(0)->area_visible);
    EXPECT_EQ(win(0)->area.x, 4);
    EXPECT_EQ(win(0)->area.y, 28);
    EXPECT_EQ(win(0)->area.w, 252);
    EXPECT_EQ(win(0)->area.h, 188);
}

TEST_F(NoteWindows, TableHoldsSixtyFour) {
    for (int i = 0; i < 65; ++i) create_default();
    EXPECT_EQ(g_note_count, 64);
    EXPECT_EQ(layer_.windows.size(), 64u);
    EXPECT_EQ(g_next_note_id, 64);
}

TEST_F(NoteWindows, WindowThatCannotBeMadeLeavesTheTable) {
    layer_.fail_create = true;
    create_default();
    EXPECT_EQ(g_note_count, 0);
    layer_.fail_create = false;
    create_default();
    ASSERT_EQ(g_note_count, 1);
    EXPECT_NE(g_notes[0].hwnd, nullptr);
}

TEST_F(NoteWindows, ClosingMiddleKeepsOrderAndLastEndsLoop) {
    for (int i = 0; i < 3; ++i) create_default();
    void* last = g_notes[2].hwnd;
    layer_.press(g_notes[1].hwnd, 10, 10);  // "✕"
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[0].noteNo, 0);
    EXPECT_EQ(g_notes[1].noteNo, 2);
    EXPECT_EQ(g_notes[1].hwnd, last);
    EXPECT_EQ(layer_.destroyed, 1);
    EXPECT_EQ(layer_.quits, 0);
    whost_.close_note(&g_notes[0]);
    layer_.events->on_close_request(last);
    EXPECT_EQ(g_note_count, 0);
    EXPECT_EQ(layer_.quits, 1);
}

TEST_F(NoteWindows, ClosingWritesNoFile) {
    create_default();
    layer_.press(g_notes[0].hwnd, 10, 10);
    EXPECT_EQ(read_file(meta_path()), "");
    EXPECT_EQ(file_mode(note_path(0)), -1);
}

TEST_F(NoteWindows, OtherHeaderButtonsDoNothingYet) {
    create_default();
    for (int x : {160, 185, 205, 230}) layer_.press(g_notes[0].hwnd, x, 10);
    EXPECT_EQ(g_note_count, 1);
    EXPECT_EQ(win(0)->rect.x, 830);
}

TEST_F(NoteWindows, HeaderDragStartsPastThreshold) {
    create_default();
    void* w = g_notes[0].hwnd;
    layer_.press(w, 100, 10);  // root 930, 440
    layer_.events->on_motion(w, 936, 446);
    EXPECT_EQ(win(0)->rect.x, 830);
    EXPECT_EQ(g_notes[0].dragging, 0);
    layer_.events->on_motion(w, 1030, 390);
    EXPECT_EQ(win(0)->rect.x, 930);
    EXPECT_EQ(win(0)->rect.y, 380);
    EXPECT_EQ(g_notes[0].dragging, 1);
    layer_.events->on_release(w);
    layer_.events->on_motion(w, 0, 0);
    EXPECT_EQ(win(0)->rect.x, 930);
    EXPECT_EQ(g_notes[0].dragging, 0);
}

TEST_F(NoteWindows, CornerSizesButNotWhenRolledUp) {
    create_default();
    void* w = g_notes[0].hwnd;
    layer_.press(w, 255, 215);  // root 1085, 645
    layer_.events->on_motion(w, 1125, 685);
    layer_.events->on_release(w);
    EXPECT_EQ(win(0)->rect.w, 300);
    EXPECT_EQ(win(0)->rect.h, 260);
    EXPECT_EQ(win(0)->rect.x, 830);
    EXPECT_EQ(win(0)->area.h, 260 - 24 - 8);

    // A press inside the body away from the edges does nothing.
    layer_.press(w, 100, 100);
    layer_.events->on_motion(w, 1500, 900);
    EXPECT_EQ(win(0)->rect.w, 300);

    whost_.note_toggle_rollup(&g_notes[0]);
    layer_.press(w, 295, 30);  // a rolled-up note has no sizing corner
    layer_.events->on_motion(w, 1600, 900);
    EXPECT_EQ(win(0)->rect.h, 24);
    EXPECT_EQ(win(0)->rect.w, 300);
    EXPECT_EQ(win(0)->rect.x, 830);
}

TEST_F(NoteWindows, DoubleClickOnHeaderRollsUpAndBack) {
    create_default();
    void* w = g_notes[0].hwnd;
    layer_.press(w, 100, 10, 2);
    EXPECT_EQ(g_notes[0].rolledUp, 1);
    EXPECT_EQ(g_notes[0].savedHeight, 220);
    EXPECT_EQ(win(0)->rect.h, 24);
    EXPECT_EQ(win(0)->rect.w, 260);
    EXPECT_FALSE(win(0)->area_visible);
    layer_.press(w, 10, 10, 2);  // also over a button
    EXPECT_EQ(g_notes[0].rolledUp, 0);
    EXPECT_EQ(win(0)->rect.h, 220);
    EXPECT_TRUE(win(0)->area_visible);
    layer_.press(w, 100, 100, 2);  // below the header: nothing
    EXPECT_EQ(g_notes[0].rolledUp, 0);
}

TEST_F(NoteWindows, UnrollWithoutSavedHeightGives220) {
    create_default();
    g_notes[0].rolledUp = 1;
    g_notes[0].savedHeight = 0;
    whost_.note_toggle_rollup(&g_notes[0]);
    EXPECT_EQ(win(0)->rect.h, 220);
    g_notes[0].hwnd = nullptr;
    whost_.note_toggle_rollup(&g_notes[0]);  // no window: nothing happens
    EXPECT_EQ(g_notes[0].rolledUp, 0);
}

TEST_F(NoteWindows, AutosaveWritesCrLfAndStampsTheNote) {
    sticky_clock_set(1787000000);
    create_default();
    g_notes[0].ts = 5;
    int before = win(0)->invalidations;
    layer_.type(g_notes[0].hwnd, "milk\neggs");
    EXPECT_EQ(read_file(note_path(0)), "milk\r\neggs");
    EXPECT_EQ(file_mode(note_path(0)), 0600);
    EXPECT_EQ(g_notes[0].ts, 1787000000);
    EXPECT_GT(win(0)->invalidations, before);
    layer_.type(g_notes[0].hwnd, "");
    EXPECT_EQ(read_file(note_path(0)), "");
    EXPECT_EQ(file_mode(note_path(0)), 0600);
}

TEST_F(NoteWindows, LoginNoteEditsWriteNothing) {
    create_default();
    g_notes[0].isLoginNote = 1;
    g_notes[0].ts = 5;
    layer_.type(g_notes[0].hwnd, "secret");
    EXPECT_EQ(file_mode(note_path(0)), -1);
    EXPECT_EQ(g_notes[0].ts, 5);
}

TEST_F(NoteWindows, PaintShowsFirstLineAsTitle) {
    create_default();
    layer_.text_set(g_notes[0].hwnd, "장보기\n우유");
    std::vector<wl::PaintOp> ops;
    layer_.events->paint(g_notes[0].hwnd, 260, 220, &ops);
    ASSERT_EQ(ops.size(), 8u);
    EXPECT_EQ(ops[7].text, "장보기");
    std::vector<wl::PaintOp> none;
    layer_.events->paint(nullptr, 260, 220, &none);
    EXPECT_TRUE(none.empty());
}

TEST_F(NoteWindows, SyncMoveRelaysOutTheTextArea) {
    create_default();
    whost_.note_window_move(&g_notes[0], {10, 20, 300, 100});
    EXPECT_EQ(win(0)->rect.x, 10);
    EXPECT_EQ(win(0)->area.h, 100 - 24 - 8);
    NoteRect r;
    ASSERT_TRUE(whost_.note_window_rect(&g_notes[0], &r));
    EXPECT_EQ(r.w, 300);
}

// Another computer, its clock two minutes ahead, stamped the note's newest
// version; an edit made here afterwards, by this slower clock, is still the
// newer one: the next merge keeps it here and gives it to the service.
// Keys typed meanwhile do not each push the stamp further ahead.
TEST_F(NoteWindows, EditOutranksTheVersionItWasMadeFromWhateverTheClockSays) {
    constexpr int64_t kT = 1787000000;
    sticky_clock_set(kT);
    server_.set_now(kT);
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    create_default();
    std::strcpy(g_notes[0].id, "a");
    g_notes[0].ts = kT - 100;
    server_.put_item("qzt", "{\"id\":\"a\",\"ts\":" + std::to_string(kT + 120) + ",\"text\":\"from B\"}");
    ASSERT_EQ(cloud_sync_now(), 1);
    ASSERT_EQ(win(0)->text, "from B");
    ASSERT_EQ(g_notes[0].ts, kT + 120);

    sticky_clock_set(kT + 30);
    layer_.type(g_notes[0].hwnd, "from B, then A");
    layer_.type(g_notes[0].hwnd, "from B, then A!");
    EXPECT_EQ(g_notes[0].ts, kT + 121);
    ASSERT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(win(0)->text, "from B, then A!");
    EXPECT_EQ(read_file(note_path(0)), "from B, then A!");
    auto stored = server_.items("qzt");
    ASSERT_EQ(stored.size(), 1u);
    std::string remote;
    ASSERT_TRUE(memo_fake::json_string(stored[0], "text", &remote));
    EXPECT_EQ(remote, "from B, then A!");

    // Once sent, the next edit is newer than that again.
    sticky_clock_set(kT + 31);
    layer_.type(g_notes[0].hwnd, "from B, then A!!");
    EXPECT_EQ(g_notes[0].ts, kT + 122);
}

// A note file that is not UTF-8 text (another program's Latin-1 or EUC-KR,
// a damaged disk) shows its bad bytes as U+FFFD, and the first key typed
// writes the note back as shown: its bytes are kept beside it first, once,
// however the note was opened.
TEST_F(NoteWindows, BytesThatAreNotUtf8AreKeptBesideTheNoteBeforeAnEditReplacesThem) {
    const std::string bytes("caf\xe9 \xc7\xd1\xb1\xdb \0memo", 15);
    const std::string aside = note_path(0) + ".unreadable";
    struct Way {
        const char* name;
        bool restore;
    };
    for (const Way& way : {Way{"created", false}, Way{"restored", true}}) {
        SCOPED_TRACE(way.name);
        put(note_path(0), bytes);
        if (way.restore) {
            put(meta_path(), "0|n0|1787000000|255|235|150|100|100|260|220|12||0|0\n");
            ASSERT_EQ(whost_.restore_layout(), 1);
        } else {
            create_default();
        }
        ASSERT_EQ(g_note_count, 1);
        layer_.type(g_notes[0].hwnd, win(0)->text + "!");
        EXPECT_NE(read_file(note_path(0)), bytes);
        EXPECT_EQ(read_file(aside), bytes);
        notes_reset();
        std::remove(aside.c_str());
    }
    // Opened again before any edit, the same bytes are kept once.
    put(note_path(0), bytes);
    create_default();
    whost_.load_note_text(&g_notes[0]);
    EXPECT_EQ(read_file(aside), bytes);
    EXPECT_EQ(file_mode(aside + ".1"), -1);
    // Text that is UTF-8 (CR LF or not) is never copied.
    put(note_path(5), "장보기\r\n우유\n");
    std::remove(aside.c_str());
    notes_reset();
    g_next_note_id = 5;
    create_default();
    EXPECT_EQ(win(0)->text, "장보기\n우유\n");
    EXPECT_EQ(file_mode(note_path(5) + ".unreadable"), -1);
}

}  // namespace
