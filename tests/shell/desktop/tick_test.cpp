// The host's frame tick: press detection, double clicks, Escape, shortcut
// codes, the right-button context menu and the wheel.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "desktop_fixture.h"
#include "gfx/clipboard.h"
#include "shell/editor_buffer.h"

// The tick's clock in these tests: it moves only when a case moves it, so
// the machine's load cannot stretch two presses apart.
int64_t g_tick_now;
int64_t tick_clock() { return g_tick_now; }

class TickTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        comp_set_enabled(1);
        g_tick_now = input_clock_ns();
        comp_set_tick_clock(tick_clock);
    }
    void TearDown() override {
        comp_set_tick_clock(nullptr);
        DesktopTest::TearDown();
    }
    void Press(int x, int y) {
        mouse_x = x, mouse_y = y, mouse_click = 1;
        vantel_compositor_tick();
        mouse_click = 0;
        vantel_compositor_tick();
    }
    void Key(int32_t code) {
        key_queue_push(code);
        vantel_compositor_tick();
    }
};

TEST_F(TickTest, DisabledTickDoesNothing) {
    comp_set_enabled(0);
    key_queue_push('a');
    mouse_click = 1;
    mouse_scroll_dy = 3;
    const int32_t frame = s->frame;
    vantel_compositor_tick();
    EXPECT_EQ(s->frame, frame);
    int32_t code = 0;
    EXPECT_TRUE(key_queue_take(&code));
    EXPECT_EQ(code, 'a');
    EXPECT_EQ(mouse_scroll_dy.load(), 3);
}

TEST_F(TickTest, TickDrawsAndCopiesPointer) {
    mouse_x = 321, mouse_y = 222;
    vantel_compositor_tick();
    EXPECT_EQ(s->frame, 1);
    EXPECT_EQ(s->mouse_x, 321);
    EXPECT_EQ(s->mouse_y, 222);
    EXPECT_EQ(s->tiles_rendered, 1000u);
    EXPECT_EQ(fb_dirty.load(), 1);
}

TEST_F(TickTest, QuickSecondPressNearbyIsDoubleClick) {
    // Finder title bar at (80, 50): a double click there maximises it.
    // Only the button's level tells of these presses: the tick times them.
    struct Case {
        int dx;
        int64_t gap_ms;
        int maximized;
    } cases[] = {{3, 100, 1}, {6, 100, 0}, {3, 500, 0}};
    for (const Case& c : cases) {
        SetUp();
        Press(200, 60);  // raises the Finder, starts and ends a move
        g_tick_now += c.gap_ms * 1000000;
        Press(200 + c.dx, 60);
        EXPECT_EQ(s->windows[1].maximized, c.maximized) << c.dx << " px, " << c.gap_ms << " ms";
        EXPECT_EQ(s->double_click, 0);
    }
}

TEST_F(TickTest, HeldButtonIsOnePress) {
    mouse_x = 417, mouse_y = 770, mouse_click = 1;  // dock item 0
    vantel_compositor_tick();
    vantel_compositor_tick();
    vantel_compositor_tick();
    EXPECT_EQ(s->focused_id, 1);  // focused once; a second press would minimise
    EXPECT_EQ(s->windows[0].minimize_state, 0);
}

TEST_F(TickTest, EscapeClosesInOrder) {
    s->menu_open = s->ctx_open = s->notif_open = 1;
    s->spotlight_open = 1;
    Key(KEY_ESCAPE);
    EXPECT_EQ(s->menu_open, 0);
    EXPECT_EQ(s->ctx_open, 1);
    Key(KEY_ESCAPE);
    EXPECT_EQ(s->ctx_open, 0);
    Key(KEY_ESCAPE);
    EXPECT_EQ(s->notif_open, 0);
    Key(KEY_ESCAPE);  // closes the spotlight, not the window behind it
    EXPECT_EQ(s->spotlight_open, 0);
    EXPECT_EQ(s->windows[1].visible, 1);
    Key(KEY_ESCAPE);  // then the focused window
    EXPECT_EQ(s->windows[1].visible, 0);
    EXPECT_EQ(s->focused_id, 1);
    EXPECT_EQ(s->dock[1].running, 0);
}

// On a desktop at rest, frames are skipped; a key that closes or refocuses a
// window must still get the frame that shows it.
TEST_F(TickTest, KeysThatChangeWindowsDrawTheirFrameOnARestingDesktop) {
    const int32_t keys[] = {KEY_ESCAPE, SC_CLOSE, SC_NEXT_WINDOW};
    for (size_t k = 0; k < std::size(keys); ++k) {
        const int32_t code = keys[k];
        if (k > 0) TearDown(), SetUp();  // the two start-up windows again
        mouse_x = 700, mouse_y = 600;
        for (int i = 0; i < 90; ++i) vantel_compositor_tick();  // open animations and easing settle
        // Away from the frames that blink the caret.
        while (s->frame % 30 != 10) vantel_compositor_tick();
        const uint64_t idle = s->tiles_rendered;
        vantel_compositor_tick();
        ASSERT_EQ(s->tiles_rendered, idle) << code << ": the desktop is not at rest";
        const int32_t focused = s->focused_id;
        Key(code);
        EXPECT_NE(s->focused_id, focused) << code;
        EXPECT_GT(s->tiles_rendered, idle) << code << ": the change was not drawn";
        EXPECT_EQ(fb_dirty.load(), 1) << code;
    }
}

TEST_F(TickTest, OtherKeysReachKeyRouter) {
    const int32_t id = comp_create_window(s, "M", 0, 40, 400, 300, APP_MESSENGER);
    key_queue_push('h');
    key_queue_push('i');
    key_queue_push(0xF10C);  // not a shortcut
    vantel_compositor_tick();
    EXPECT_STREQ(Win(id).messenger.input, "hi");
    EXPECT_EQ(key_queue_head.load(), key_queue_tail.load());
}

TEST_F(TickTest, ShortcutsOpenCloseAndCycle) {
    Key(SC_NEW_FINDER);
    ASSERT_EQ(s->window_count, 3);
    EXPECT_EQ(s->windows[2].app_type, APP_FINDER);
    EXPECT_FLOAT_EQ(s->windows[2].x, 120);
    // Close keeps the Finder indicator while another Finder is visible.
    Key(SC_CLOSE);
    EXPECT_EQ(s->windows[2].visible, 0);
    EXPECT_EQ(s->dock[0].running, 1);
    EXPECT_EQ(s->focused_id, 2);
    Key(SC_NEW_TERMINAL);
    // Next window cycles through visible windows in index order, no raise.
    const int32_t order[] = {1, 2, 4, 1};
    for (int32_t want : order) {
        Key(SC_NEXT_WINDOW);
        EXPECT_EQ(s->focused_id, want);
    }
    EXPECT_EQ(s->windows[0].id, 1);
    Key(SC_MINIMIZE);
    EXPECT_EQ(s->windows[0].minimize_state, 1);
}

TEST_F(TickTest, SpotlightShortcutTogglesAndClears) {
    s->spotlight_len = 3;
    std::strcpy(s->spotlight_query, "abc");
    Key(SC_SPOTLIGHT);
    EXPECT_EQ(s->spotlight_open, 1);
    EXPECT_EQ(s->spotlight_len, 0);
    EXPECT_EQ(s->spotlight_query[0], 0);
    Key(SC_SPOTLIGHT);
    EXPECT_EQ(s->spotlight_open, 0);
}

TEST_F(TickTest, ShowAllRestoresIndicators) {
    s->windows[0].visible = 0;
    s->dock[0].running = 0;
    s->dock[1].running = 0;
    Key(SC_SHOW_ALL);
    EXPECT_EQ(s->windows[0].visible, 1);
    EXPECT_EQ(s->dock[0].running, 1);
    EXPECT_EQ(s->dock[1].running, 1);
    EXPECT_EQ(s->dock[2].running, 0);
}

TEST_F(TickTest, DockShortcutBringsTheApplicationForward) {
    Key(SC_DOCK_0 + 6);  // Settings: none yet
    ASSERT_EQ(s->window_count, 3);
    EXPECT_STREQ(s->windows[2].title, "Settings");
    EXPECT_FLOAT_EQ(s->windows[2].x, 280);
    EXPECT_FLOAT_EQ(s->windows[2].y, 180);
    EXPECT_EQ(s->dock[6].running, 1);
    const int32_t settings = s->windows[2].id;
    Key(SC_DOCK_0 + 6);  // already open and in front: it stays
    EXPECT_EQ(s->windows[2].visible, 1);
    EXPECT_EQ(s->focused_id, settings);
    EXPECT_EQ(s->dock[6].running, 1);

    // The Terminal (open, behind Settings) comes to the top with the focus.
    const int32_t term = s->windows[1].id;
    Key(SC_DOCK_0 + 1);
    EXPECT_EQ(s->windows[2].id, term);
    EXPECT_EQ(s->focused_id, term);
    EXPECT_EQ(s->windows[2].visible, 1);

    // Minimised: it comes back.
    Key(SC_MINIMIZE);
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    ASSERT_EQ(s->windows[2].visible, 0);
    Key(SC_DOCK_0 + 1);
    EXPECT_EQ(s->windows[2].visible, 1);
    EXPECT_EQ(s->focused_id, term);

    // Closed: gone for good; the shortcut opens a new one.
    Key(SC_CLOSE);
    Key(SC_DOCK_0 + 1);
    EXPECT_EQ(s->window_count, 4);
    EXPECT_EQ(s->windows[3].app_type, APP_TERMINAL);
    EXPECT_NE(s->windows[3].id, term);
    for (int i = 0; i < s->window_count; ++i) {
        if (s->windows[i].id == term) {
            EXPECT_EQ(s->windows[i].visible, 0) << "the closed Terminal came back";
        }
    }
    s->dock_count = 6;
    Key(SC_DOCK_0 + 7);  // beyond the dock: nothing
    EXPECT_EQ(s->window_count, 4);
}

TEST_F(TickTest, EditorClipboardShortcuts) {
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    EditorState& e = Win(id).editor;
    // Paste that would overflow the line does nothing.
    vantel_clipboard_set(std::string(200, 'p').c_str());
    std::strcpy(e.lines[0], "0123456789");
    e.cur_line = 0, e.cur_col = 4;
    Key(SC_PASTE);
    EXPECT_STREQ(e.lines[0], "0123456789");
    vantel_clipboard_set("AB");
    Key(SC_PASTE);
    EXPECT_STREQ(e.lines[0], "0123AB456789");
    EXPECT_EQ(e.cur_col, 6);
    // Copy then cut the current line.
    Key(SC_COPY);
    char buf[256];
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "0123AB456789");
    e.line_count = 1;
    Key(SC_CUT_LINE);
    EXPECT_EQ(e.line_count, 1);
    EXPECT_STREQ(e.lines[0], "");
    EXPECT_EQ(e.modified, 1);
}

TEST_F(TickTest, AReadOnlyEditorRefusesSaveUndoPasteAndCut) {
    char path[] = "/tmp/vos_tick_ro_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    ASSERT_EQ(editor_load_file(&Win(id), path), 1);
    EditorState& e = Win(id).editor;
    ASSERT_EQ(e.read_only, EDITOR_TOO_MANY_LINES);
    editor_undo_push(&Win(id));
    vantel_clipboard_set("pasted");
    for (int i = 0; i < 8; ++i) comp_notify(s, "filler");
    for (int32_t code : {SC_PASTE, SC_CUT_LINE, SC_UNDO, SC_SAVE}) Key(code);
    EXPECT_EQ(e.line_count, 32);
    EXPECT_STREQ(e.lines[0], "line 0");
    EXPECT_STREQ(e.lines[31], "line 31");
    std::string on_disk;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) on_disk.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(on_disk, text);
    // Told, although eight notifications were held already.
    EXPECT_EQ(s->notif_count, 8);
    const char* slash = std::strrchr(path, '/');
    EXPECT_EQ(std::string(s->notif_text[7]), std::string("✗ Read-only, not saved: ") + (slash + 1));
    std::remove(path);
}

namespace {

std::string ReadAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

// Two Editors on one file: the second save would silently put back the
// text the first one replaced. It is kept the first time and the banner says
// so; a second save soon after overwrites, a late one asks again.
TEST_F(TickTest, SaveOverAChangeMadeByAnotherEditorAsksFirst) {
    char dir[] = "/tmp/vos_tick_two_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/plan.txt";
    WriteAll(path, "start\n");
    const int32_t a = comp_create_window(s, "A", 0, 40, 400, 300, APP_EDITOR);
    const int32_t b = comp_create_window(s, "B", 40, 80, 400, 300, APP_EDITOR);
    ASSERT_EQ(editor_load_file(&Win(a), path.c_str()), 1);
    ASSERT_EQ(editor_load_file(&Win(b), path.c_str()), 1);
    std::strcpy(Win(a).editor.lines[0], "from A");
    Win(a).editor.modified = 1;
    s->focused_id = a;
    Key(SC_SAVE);
    ASSERT_EQ(ReadAll(path), "from A\n");
    EXPECT_EQ(Win(a).editor.modified, 0);

    std::strcpy(Win(b).editor.lines[0], "from B");
    Win(b).editor.modified = 1;
    s->focused_id = b;
    Key(SC_SAVE);
    EXPECT_EQ(ReadAll(path), "from A\n") << "B's save replaced A's text without a word";
    EXPECT_EQ(Win(b).editor.modified, 1);
    EXPECT_STREQ(s->notif_text[s->notif_count - 1], "⚠ Changed on disk: plan.txt");
    EXPECT_STREQ(s->notif_hint[s->notif_count - 1], "Alt+S again to overwrite it");

    g_tick_now += COMP_CLOSE_AGAIN_NS;  // too late to count as the second save
    const int32_t asked = s->notif_serial;
    Key(SC_SAVE);
    EXPECT_EQ(ReadAll(path), "from A\n");
    EXPECT_EQ(s->notif_serial, asked + 1);
    g_tick_now += 1'000'000'000;
    Key(SC_SAVE);
    EXPECT_EQ(ReadAll(path), "from B\n");
    EXPECT_EQ(Win(b).editor.modified, 0);
    EXPECT_EQ(std::string(s->notif_text[s->notif_count - 1]), "✓ Saved → " + std::string(Win(b).editor.path));

    // Saved here last, the file is B's own again: the next save goes at once,
    // and A, which last saw A's text, is asked.
    std::strcpy(Win(b).editor.lines[0], "from B again");
    g_tick_now += COMP_CLOSE_AGAIN_NS;
    Key(SC_SAVE);
    EXPECT_EQ(ReadAll(path), "from B again\n");
    s->focused_id = a;
    Key(SC_SAVE);
    EXPECT_EQ(ReadAll(path), "from B again\n");
    EXPECT_STREQ(s->notif_text[s->notif_count - 1], "⚠ Changed on disk: plan.txt");
    std::remove(path.c_str());
    rmdir(dir);
}

// Undo after a save brings back text that is not on disk: it is unsaved
// again, so closing asks before dropping it. A cut line is undone like any
// other deletion.
TEST_F(TickTest, UndoAfterSaveAndCutLineLeavesTheTextUnsaved) {
    char dir[] = "/tmp/vos_tick_undo_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/list.txt";
    WriteAll(path, "keep\ngone\n");
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    ASSERT_EQ(editor_load_file(&Win(id), path.c_str()), 1);
    EditorState& e = Win(id).editor;
    s->focused_id = id;
    e.cur_line = 1;
    Key(SC_CUT_LINE);
    ASSERT_EQ(e.line_count, 1);
    Key(SC_SAVE);
    ASSERT_EQ(ReadAll(path), "keep\n");
    ASSERT_EQ(e.modified, 0);
    Key(SC_UNDO);
    ASSERT_EQ(e.line_count, 2) << "the cut line could not be undone";
    EXPECT_STREQ(e.lines[1], "gone");
    EXPECT_EQ(e.modified, 1) << "the undone text looks saved";
    Key(KEY_ESCAPE);
    EXPECT_EQ(Win(id).visible, 1) << "closing dropped the undone text without asking";
    // With nothing left to undo, the flag stays as it was.
    Key(SC_SAVE);
    ASSERT_EQ(e.modified, 0);
    Key(SC_UNDO);
    EXPECT_EQ(e.modified, 0);
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(TickTest, SaveWithoutPathPostsNotice) {
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    Win(id).editor.modified = 1;
    Key(SC_SAVE);
    EXPECT_EQ(Win(id).editor.modified, 1) << "nothing was saved";
    EXPECT_EQ(s->notif_count, 4);
    EXPECT_STREQ(s->notif_text[3], "✗ Never saved: no file path");
    EXPECT_STREQ(s->notif_hint[3], "Open a file from Finder to save");
}

// Every way of closing an Editor that holds unsaved text keeps it the first
// time and says so; a second close soon after discards, a late one asks again.
TEST_F(TickTest, UnsavedEditorAsksBeforeClosing) {
    struct Way {
        const char* name;
        std::function<void(const CompWindow&)> close;
    };
    const Way ways[] = {
        {"escape", [this](const CompWindow&) { Key(KEY_ESCAPE); }},
        {"alt_w", [this](const CompWindow&) { Key(SC_CLOSE); }},
        {"red_button",
         [this](const CompWindow& w) {
             Press(static_cast<int>(w.x) + 18, static_cast<int>(w.y) + 14);
             g_tick_now += 1'000'000'000;  // no double click with the next press
         }},
    };
    struct Text {
        const char* name;
        const char* path;  // "" none
        const char* banner;
        const char* hint;
    };
    const Text texts[] = {
        {"with_path", "/tmp/some folder/notes.txt", "⚠ Unsaved changes: notes.txt",
         "Alt+S saves · close again to discard"},
        {"never_saved", "", "⚠ Never saved: this text has no file", "Close again to discard it"},
    };
    for (const Way& way : ways) {
        for (const Text& text : texts) {
            SetUp();
            const std::string what = std::string(way.name) + ", " + text.name;
            const int32_t id = comp_create_window(s, "Editor", 150, 90, 560, 420, APP_EDITOR);
            std::snprintf(Win(id).editor.path, sizeof Win(id).editor.path, "%s", text.path);
            Win(id).editor.modified = 1;
            way.close(Win(id));
            ASSERT_EQ(Win(id).visible, 1) << what << ": the first close dropped the text";
            EXPECT_STREQ(s->notif_text[s->notif_count - 1], text.banner) << what;
            EXPECT_STREQ(s->notif_hint[s->notif_count - 1], text.hint) << what;
            EXPECT_NE(comp_banner_serial(s), 0) << what;
            // Later than the second close may be: asked again.
            g_tick_now += COMP_CLOSE_AGAIN_NS;
            const int32_t asked = s->notif_serial;
            way.close(Win(id));
            ASSERT_EQ(Win(id).visible, 1) << what << ": a late second close dropped the text";
            EXPECT_EQ(s->notif_serial, asked + 1) << what;
            g_tick_now += COMP_CLOSE_AGAIN_NS - 2'000'000'000;
            way.close(Win(id));
            EXPECT_EQ(Win(id).visible, 0) << what << ": the second close did not close";
            EXPECT_EQ(s->notif_serial, asked + 1) << what << ": nothing more to say";
            TearDown();
        }
    }
}

// Only unsaved text is asked about: a saved Editor, or any other window,
// closes at once.
TEST_F(TickTest, SavedEditorClosesAtOnce) {
    const int32_t id = comp_create_window(s, "Editor", 150, 90, 560, 420, APP_EDITOR);
    Win(id).editor.modified = 0;
    const int32_t serial = s->notif_serial;
    Key(KEY_ESCAPE);
    EXPECT_EQ(Win(id).visible, 0);
    EXPECT_EQ(s->notif_serial, serial);
}

TEST_F(TickTest, PasteIntoTerminalAndBrowserStaysBounded) {
    vantel_clipboard_set(std::string(255, 'z').c_str());
    const int32_t b = comp_create_window(s, "B", 0, 40, 400, 300, APP_BROWSER);
    Key(SC_PASTE);  // not editing: nothing
    EXPECT_EQ(Win(b).browser.url_len, 13);
    Win(b).browser.url_editing = 1;
    Key(SC_PASTE);
    EXPECT_EQ(Win(b).browser.url_len, 127);
    EXPECT_EQ(std::strlen(Win(b).browser.url), 127u);
    const int32_t t = comp_create_window(s, "T", 0, 40, 400, 300, APP_TERMINAL);
    Key(SC_PASTE);
    Key(SC_PASTE);
    EXPECT_EQ(Win(t).term.input_len, 255);
    EXPECT_EQ(std::strlen(Win(t).term.input), 255u);
}

TEST_F(TickTest, RightPressOpensContextMenuOnce) {
    mouse_x = 700, mouse_y = 650, mouse_right_click = 1;
    vantel_compositor_tick();
    EXPECT_EQ(s->ctx_open, 1);
    EXPECT_EQ(s->ctx_x, 700);
    EXPECT_STREQ(s->ctx_items[0], "New Finder");
    s->ctx_open = 0;
    vantel_compositor_tick();  // still held: no new menu
    EXPECT_EQ(s->ctx_open, 0);
}

TEST_F(TickTest, WheelIsTakenOnce) {
    s->focused_id = s->windows[0].id;  // the Finder, which takes momentum
    mouse_x = 100, mouse_y = 300;
    vantel_compositor_tick();  // the wheel finds its window by the last frame's pointer
    mouse_scroll_dy = 2;
    vantel_compositor_tick();
    EXPECT_EQ(mouse_scroll_dy.load(), 0);
    // The velocity was applied to the focused Finder in the same frame.
    EXPECT_NE(s->scroll_velocity, 0.0f);
}

// ---- presses the window latched between two frames ----------------------------

TEST_F(TickTest, LatchedPressesCountOnceEachOnePerFrame) {
    // Taps on the menu-bar logo toggle the system menu once per press, even
    // when the button is up again before the frame, and never twice.
    struct Case {
        int taps;  // presses latched before the first frame
        int held;  // the button is still down at the frames
        int frames;
        int menu_open;
    } cases[] = {{1, 0, 1, 1}, {1, 0, 4, 1}, {1, 1, 4, 1}, {2, 0, 4, 0}, {3, 0, 1, 1}, {3, 0, 2, 0}, {7, 0, 9, 1}};
    for (const Case& c : cases) {
        SetUp();
        comp_set_enabled(1);
        for (int i = 0; i < c.taps; ++i) mouse_press_latch(1, 40, 14);
        mouse_x = 600, mouse_y = 600;  // the pointer moved on; the press counts where it was
        mouse_click = c.held;
        for (int f = 0; f < c.frames; ++f) vantel_compositor_tick();
        EXPECT_EQ(s->menu_open, c.menu_open) << c.taps << " taps, " << c.frames << " frames";
    }
}

TEST_F(TickTest, DoubleClickGoesByWhenThePressesHappenedNotWhenRouted) {
    // Two latched presses on the Finder's title bar at (200, 60): a double
    // click maximises it. Slow frames may route two quick presses far apart,
    // or a backlog route two slow ones in consecutive frames.
    struct Case {
        const char* what;
        int64_t gap_ms;  // between the presses, as they happened
        int routed_ms;   // from routing the first to latching the second; -1: one frame takes both
        int maximized;
    } cases[] = {
        {"quick presses, slow frames", 100, 450, 1},
        {"quick presses, one frame", 100, -1, 1},
        {"slow presses, quick frames", 500, 0, 0},
        {"slow presses, one frame", 500, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        comp_set_enabled(1);
        mouse_x = 200, mouse_y = 60;
        const int64_t t0 = input_clock_ns();
        mouse_press_latch(1, 200, 60, t0);
        if (c.routed_ms >= 0) {
            vantel_compositor_tick();
            g_tick_now += int64_t{c.routed_ms} * 1000000;  // the frames are this slow
        }
        mouse_press_latch(1, 201, 61, t0 + c.gap_ms * 1000000);
        for (int f = 0; f < 3; ++f) vantel_compositor_tick();
        EXPECT_EQ(s->windows[1].maximized, c.maximized) << c.what;
    }
}

// On a resting desktop the context menu shows in the frame of its press, not
// with whatever draws next.
TEST_F(TickTest, ContextMenuDrawsItsFrameOnARestingDesktop) {
    mouse_x = 700, mouse_y = 600;
    for (int i = 0; i < 90; ++i) vantel_compositor_tick();
    while (s->frame % 30 != 10) vantel_compositor_tick();
    const uint64_t idle = s->tiles_rendered;
    vantel_compositor_tick();
    ASSERT_EQ(s->tiles_rendered, idle) << "the desktop is not at rest";
    mouse_press_latch(3, 700, 600);
    vantel_compositor_tick();
    EXPECT_EQ(s->ctx_open, 1);
    EXPECT_GT(s->tiles_rendered, idle) << "the menu was not drawn";
}

TEST_F(TickTest, LatchedRightPressOpensContextMenuAtThePress) {
    mouse_press_latch(3, 700, 650);
    mouse_x = 10, mouse_y = 500;
    vantel_compositor_tick();
    EXPECT_EQ(s->ctx_open, 1);
    EXPECT_EQ(s->ctx_x, 700);
    EXPECT_EQ(s->ctx_y, 650);
    s->ctx_open = 0;
    mouse_right_click = 1;  // its level, seen only now: the same press
    vantel_compositor_tick();
    EXPECT_EQ(s->ctx_open, 0);
}

TEST_F(TickTest, PressFrameCarriesTheClickToTheWindowItLandedOn) {
    // Settings at (300, 100): "Display" is its second category (40, 78 inside).
    // Another window over that spot must keep the press to itself.
    struct Case {
        const char* cover;
        float cover_y;
        int category;
    } cases[] = {{"", 0, 1}, {"content", 140, 0}};
    for (const Case& c : cases) {
        SetUp();
        comp_set_enabled(1);
        comp_create_window(s, "Settings", 300, 100, 600, 500, APP_SETTINGS);
        if (c.cover[0]) comp_create_window(s, "About", 300, c.cover_y, 300, 200, APP_ABOUT);
        Settle();
        mouse_press_latch(1, 340, 178);
        vantel_compositor_tick();
        EXPECT_EQ(s->mouse_clicked, 0) << "the flag lasts one frame";
        for (int f = 0; f < 3; ++f) vantel_compositor_tick();
        EXPECT_EQ(s->settings_category, c.category) << c.cover;
    }
}

TEST_F(TickTest, PressOnATitleBarIsNoClickForTheWindowsOwnWidgets) {
    // Scrolled by 70 px, the Settings page lays its first switch out under
    // the title bar; grabbing the title bar there must not flip it.
    const int32_t id = comp_create_window(s, "Settings", 300, 100, 600, 500, APP_SETTINGS);
    Settle();
    const int before = s->general_toggles[0];
    Win(id).scroll = 70;
    mouse_x = 300 + 600 - 50, mouse_y = 100 + 93 - 70;
    mouse_press_latch(1, mouse_x, mouse_y);
    mouse_click = 1;
    vantel_compositor_tick();
    EXPECT_EQ(s->drag_mode, 1) << "the press grabbed the title bar";
    EXPECT_EQ(s->general_toggles[0], before);
}

TEST_F(TickTest, PressFrameTogglesASwitchOnce) {
    comp_create_window(s, "Settings", 300, 100, 600, 500, APP_SETTINGS);
    Settle();
    const int before = s->general_toggles[0];
    mouse_x = 300 + 600 - 50, mouse_y = 100 + 93, mouse_click = 1;  // held for several frames
    for (int f = 0; f < 4; ++f) vantel_compositor_tick();
    mouse_click = 0;
    vantel_compositor_tick();
    EXPECT_NE(s->general_toggles[0], before);
}

// An idle desktop draws only for its caret blink; the pointer moving draws
// every frame. A drawn frame marks the picture changed, a skipped one not.
TEST_F(TickTest, IdleTicksSkipFramesUntilPointerMoves) {
    mouse_x = 700, mouse_y = 600;
    for (int i = 0; i < 60; ++i) vantel_compositor_tick();  // open animations settle
    struct Case {
        int dx;         // pointer step per tick
        int max_drawn;  // of 90 ticks
        int min_drawn;
    } cases[] = {{0, 3, 1}, {1, 90, 90}};
    for (const Case& c : cases) {
        int drawn = 0, dirty = 0;
        for (int i = 0; i < 90; ++i) {
            mouse_x = mouse_x + c.dx;
            fb_dirty = 0;
            const uint64_t before = s->tiles_rendered;
            vantel_compositor_tick();
            drawn += s->tiles_rendered != before;
            dirty += fb_dirty.load();
        }
        EXPECT_LE(drawn, c.max_drawn) << c.dx;
        EXPECT_GE(drawn, c.min_drawn) << c.dx;
        EXPECT_EQ(dirty, drawn) << c.dx;
    }
}

// A list item eases its hover colour after the pointer stops on it: frames
// go on until the easing ends, then stop, even where two controls share an
// easing slot and never settle.
TEST_F(TickTest, EasingControlsFinishThenTheDesktopRests) {
    const int32_t id = comp_create_window(s, "Settings", 300, 150, 560, 420, APP_SETTINGS);
    ASSERT_GT(id, 0);
    mouse_x = 700, mouse_y = 600;
    for (int i = 0; i < 60; ++i) vantel_compositor_tick();
    mouse_x = 380, mouse_y = 230;  // onto the "Display" item of the sidebar
    vantel_compositor_tick();
    int drawn_then = 0, drawn_later = 0;
    for (int i = 0; i < 60; ++i) {
        const uint64_t before = s->tiles_rendered;
        vantel_compositor_tick();
        drawn_then += s->tiles_rendered != before;
    }
    for (int i = 0; i < 90; ++i) {
        const uint64_t before = s->tiles_rendered;
        vantel_compositor_tick();
        drawn_later += s->tiles_rendered != before;
    }
    EXPECT_GE(drawn_then, 30);  // the hover fill eases in over ~35 frames
    EXPECT_LE(drawn_later, 3);  // then only the caret blinks
}
