// Pointer and key routing: dock, menus, context menu, drags and snapping,
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
// title-bar buttons, the wheel, the spotlight and the per-app key handling.
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "shell/app_hooks.h"
#include "shell/comp_menus.h"
#include "shell/comp_text.h"
#include "shell/finder.h"
#include "shell/terminal.h"

using InputTest = DesktopTest;

TEST_F(InputTest, DockClickHitsItemByColumn) {
    // Dock of 8 on 1280 x 800: x 406..874, y 740..792.
    struct Case {
        int x, y;
        int bounced;  // dock item that starts bouncing, -1 none
    } cases[] = {{417, 770, 0},  {417 + 56 * 2, 770, 2}, {417 + 56 * 7, 770, 7}, {871, 770, -1},
                 {417, 739, -1}, {405, 770, -1},         {417, 793, -1}};
    for (const Case& c : cases) {
        SetUp();
        const int before = s->window_count;
        comp_handle_click(s, c.x, c.y);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(s->dock[k].bounce, k == c.bounced ? 20 : 0) << c.x << " item " << k;
        if (c.bounced < 0) {
            EXPECT_EQ(s->window_count, before);
        }
    }
}

// A window refused at the limit, asked for from the dock, its shortcut or
// the File menu: the refusal is on screen (a banner) and the dock lights no
// running mark for a window that is not there.
TEST_F(InputTest, RefusedWindowsLightNoDockMark) {
    struct Case {
        const char* way;
        void (*ask)(CompState*);
        int place;
    } cases[] = {
        {"dock click", [](CompState* c) { comp_handle_click(c, 417 + 56 * 5, 770); }, 5},
        {"dock shortcut", [](CompState* c) { comp_handle_shortcut(c, SC_DOCK_0 + 5); }, 5},
        {"new Finder shortcut", [](CompState* c) { comp_handle_shortcut(c, SC_NEW_FINDER); }, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        while (s->window_count < COMP_MAX_WINDOWS) comp_create_window(s, "x", 10, 40, 100, 100, APP_ABOUT);
        s->windows[0].visible = 0;  // the Finder, hidden: its record still counts
        comp_dock_clear_running(s, APP_FINDER);
        testing::internal::CaptureStderr();
        c.ask(s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[COMP] Max windows (16) reached\n") << c.way;
        EXPECT_EQ(s->dock[c.place].running, 0) << c.way;
        EXPECT_NE(comp_banner_serial(s), 0) << c.way;
    }
}

TEST_F(InputTest, DockOpensThenMinimisesThenRestores) {
    // Browser: no window yet -> opens one with the cascade position.
    comp_handle_click(s, 417 + 56 * 2, 770);
    ASSERT_EQ(s->window_count, 3);
    const CompWindow& b = s->windows[2];
    EXPECT_EQ(b.app_type, APP_BROWSER);
    EXPECT_FLOAT_EQ(b.x, 100 + 60 + 40);
    EXPECT_FLOAT_EQ(b.y, 60 + 40 + 30);
    EXPECT_EQ(s->dock[2].running, 1);
    const int32_t id = b.id;
    // Visible and focused -> minimise.
    comp_handle_click(s, 417 + 56 * 2, 770);
    EXPECT_EQ(Win(id).minimize_state, 1);
    EXPECT_EQ(s->dock[2].running, 0);
    for (int i = 0; i < 13; ++i) comp_render(s, fb_rgb);
    EXPECT_EQ(Win(id).visible, 0);
    EXPECT_EQ(s->focused_id, 2);  // the Terminal, highest visible record
    // Hidden -> restore with focus.
    comp_handle_click(s, 417 + 56 * 2, 770);
    EXPECT_EQ(Win(id).visible, 1);
    EXPECT_EQ(Win(id).minimize_state, 2);
    EXPECT_EQ(s->focused_id, id);
    EXPECT_EQ(s->dock[2].running, 1);
}

TEST_F(InputTest, DockFocusesVisibleUnfocusedWindowWithoutRaise) {
    comp_handle_click(s, 417, 770);  // Finder is visible, Terminal focused
    EXPECT_EQ(s->focused_id, 1);
    EXPECT_EQ(s->windows[0].id, 1);  // not raised
}

TEST_F(InputTest, TitleBarDragAndSnap) {
    struct Case {
        int release_x, release_y;
        float x, y, w, h;
        int maximized;
    } cases[] = {
        {5, 300, 0, 29, 640, 711, 0},
        {1270, 300, 640, 29, 640, 711, 0},
        {600, 30, 0, 29, 1280, 711, 1},
        {600, 300, 500 - 20, 300 - 10, 600, 380, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // Terminal at (320, 120): grab its title bar 100 px in, 10 px down.
        comp_handle_click(s, 420, 130);
        ASSERT_EQ(s->drag_mode, 1);
        comp_handle_drag(s, 500, 300, 1);
        const CompWindow& t = s->windows[1];
        EXPECT_FLOAT_EQ(t.x, 400);
        EXPECT_FLOAT_EQ(t.y, 290);
        comp_handle_drag(s, c.release_x, c.release_y, 1);
        comp_handle_drag(s, c.release_x, c.release_y, 0);
        EXPECT_EQ(s->drag_mode, 0);
        if (c.maximized || c.release_x <= 16 || c.release_x >= kW - 16) {
            EXPECT_FLOAT_EQ(t.x, c.x);
            EXPECT_FLOAT_EQ(t.y, c.y);
        }
        EXPECT_FLOAT_EQ(t.w, c.w);
        EXPECT_FLOAT_EQ(t.h, c.h);
        EXPECT_EQ(t.maximized, c.maximized);
        EXPECT_FLOAT_EQ(t.saved_w, 600);  // the rectangle it had during the drag
    }
}

TEST_F(InputTest, TitleBarSnapsOnlyAfterADrag) {
    // Terminal raised to the top edge: its title bar lies in the maximise band.
    struct Case {
        int dx, dy;  // pointer travel with the button held
        bool held;   // a frame saw the button down there (else: only released there)
        int maximized;
    } cases[] = {{0, 0, true, 0}, {4, -4, true, 0}, {3, 4, true, 0},
                 {5, 0, true, 1}, {0, 6, true, 1},  {40, 0, false, 0}};
    for (const Case& c : cases) {
        SetUp();
        s->windows[1].y = 29;
        comp_handle_click(s, 420, 35);
        ASSERT_EQ(s->drag_mode, 1);
        if (c.held) comp_handle_drag(s, 420 + c.dx, 35 + c.dy, 1);
        comp_handle_drag(s, 420 + c.dx, 35 + c.dy, 0);
        EXPECT_EQ(s->windows[1].maximized, c.maximized) << c.dx << "," << c.dy << (c.held ? " held" : "");
    }
    // Moved away and back before the release: still a drag.
    SetUp();
    s->windows[1].y = 29;
    comp_handle_click(s, 420, 35);
    comp_handle_drag(s, 520, 35, 1);
    comp_handle_drag(s, 420, 35, 0);
    EXPECT_EQ(s->windows[1].maximized, 1);
}

TEST_F(InputTest, DoubleClickOnTitleAtTheTopMaximisesOnce) {
    s->windows[1].y = 29;
    comp_handle_click(s, 420, 35);
    comp_handle_drag(s, 420, 35, 0);
    s->double_click = 1;
    comp_handle_click(s, 420, 35);
    s->double_click = 0;
    comp_handle_drag(s, 420, 35, 0);
    EXPECT_EQ(s->windows[1].maximized, 1);
    EXPECT_FLOAT_EQ(s->windows[1].w, kW);
}

TEST_F(InputTest, ClockClosesTheNotificationCentreItOpened) {
    const int clock_x = kW - 160;
    comp_handle_click(s, clock_x, 14);
    ASSERT_EQ(s->notif_open, 1);
    s->notif_slide = 1;  // the panel is out, under the clock
    comp_handle_click(s, clock_x, 14);
    EXPECT_EQ(s->notif_open, 0);
    // Below the menu bar the panel still takes the click.
    s->notif_open = 1;
    comp_handle_click(s, clock_x, 29);
    EXPECT_EQ(s->notif_open, 1);
}

TEST_F(InputTest, MoveKeepsWindowReachable) {
    comp_handle_click(s, 420, 130);
    comp_handle_drag(s, -2000, -500, 1);
    EXPECT_FLOAT_EQ(s->windows[1].x, 60 - 600);
    EXPECT_FLOAT_EQ(s->windows[1].y, 29);
    comp_handle_drag(s, 5000, 5000, 1);
    EXPECT_FLOAT_EQ(s->windows[1].x, kW - 60);
    EXPECT_FLOAT_EQ(s->windows[1].y, kH - 30);
}

TEST_F(InputTest, ResizeClampsToMinimumAndScreen) {
    const int32_t id = comp_create_window(s, "Settings", 100, 100, 600, 500, APP_SETTINGS);
    comp_handle_click(s, 100 + 600 - 5, 100 + 500 - 5);
    ASSERT_EQ(s->drag_mode, 2);
    comp_handle_drag(s, 0, 0, 1);
    EXPECT_FLOAT_EQ(Win(id).w, 400);
    EXPECT_FLOAT_EQ(Win(id).h, 300);
    comp_handle_drag(s, 3000, 3000, 1);
    EXPECT_FLOAT_EQ(Win(id).w, 1240);
    EXPECT_FLOAT_EQ(Win(id).h, 720);
    EXPECT_FLOAT_EQ(Win(id).x, 100);
}

TEST_F(InputTest, TitleBarButtons) {
    // Terminal at (320, 120).
    struct Case {
        int x;
        int visible, minimize_state, maximized, focused;
    } cases[] = {
        {338, 0, 0, 0, 1},  // close: focus passes to the Finder
        {356, 1, 1, 0, 2},  // minimise starts the animation
        {374, 1, 0, 1, 2},  // maximise
    };
    for (const Case& c : cases) {
        SetUp();
        comp_handle_click(s, c.x, 134);
        const CompWindow& t = s->windows[1];
        EXPECT_EQ(t.visible, c.visible) << c.x;
        EXPECT_EQ(t.minimize_state, c.minimize_state) << c.x;
        EXPECT_EQ(t.maximized, c.maximized) << c.x;
        EXPECT_EQ(s->focused_id, c.focused) << c.x;
    }
    SetUp();
    comp_handle_click(s, 338, 134);
    EXPECT_EQ(s->dock[1].running, 0);
    comp_handle_click(s, 80 + 18, 50 + 14);  // close the Finder too
    EXPECT_EQ(s->focused_id, 0);
}

TEST_F(InputTest, DoubleClickOnTitleTogglesMaximiseWithoutRaise) {
    // Finder's title bar at (80, 50), outside the Terminal.
    s->double_click = 1;
    comp_handle_click(s, 200, 60);
    s->double_click = 0;
    EXPECT_EQ(s->windows[0].id, 1);
    EXPECT_EQ(s->windows[0].maximized, 1);
    EXPECT_EQ(s->focused_id, 2);
    // A single press raises, focuses and starts a move.
    comp_handle_click(s, 200, 40);
    EXPECT_EQ(s->windows[1].id, 1);
    EXPECT_EQ(s->focused_id, 1);
    EXPECT_EQ(s->drag_mode, 1);
    EXPECT_EQ(s->drag_window, 1);
    // Restoring brings back the saved rectangle.
    comp_handle_drag(s, 200, 40, 0);
    s->double_click = 1;
    comp_handle_click(s, 200, 40);
    EXPECT_EQ(s->windows[1].maximized, 0);
    EXPECT_FLOAT_EQ(s->windows[1].w, 580);
}

TEST_F(InputTest, MenuBarOpensMenusForFocusedApp) {
    struct Case {
        int x;
        int kind;
        int rows;
        const char* first;
    } cases[] = {{50, 0, 3, "About VantelOS"},
                 {200, 1, 4, "New Terminal    ⌘T"},
                 {240, 2, 5, "Undo           ⌘Z"},
                 {280, 3, 3, "Show Processes"}};
    for (const Case& c : cases) {
        SetUp();
        comp_handle_click(s, c.x, 10);
        EXPECT_EQ(s->menu_open, 1);
        EXPECT_EQ(s->menu_kind, c.kind);
        EXPECT_EQ(s->menu_item_count, c.rows);
        EXPECT_STREQ(s->menu_items[0], c.first);
    }
    SetUp();
    comp_handle_click(s, kW - 160, 10);  // the clock
    EXPECT_EQ(s->notif_open, 1);
}

TEST_F(InputTest, DropDownRowActionsByPosition) {
    // Menu 1 row 0 opens a Finder even though the Terminal labels it "New Terminal".
    comp_handle_click(s, 200, 10);
    comp_handle_click(s, 210, 33 + 10);
    EXPECT_EQ(s->menu_open, 0);
    ASSERT_EQ(s->window_count, 3);
    EXPECT_EQ(s->windows[2].app_type, APP_FINDER);
    EXPECT_FLOAT_EQ(s->windows[2].x, 120);

    // Last row closes the focused window but leaves the focus.
    SetUp();
    comp_handle_click(s, 200, 10);
    comp_handle_click(s, 210, 33 + 24 * 3 + 5);
    EXPECT_EQ(s->windows[1].visible, 0);
    EXPECT_EQ(s->focused_id, 2);
    EXPECT_EQ(s->dock[1].running, 0);

    // Edit > Paste row appends to a focused Terminal's input.
    SetUp();
    comp_handle_click(s, 240, 10);
    comp_handle_click(s, 250, 33 + 24 * 1 + 5);
    EXPECT_STREQ(s->windows[1].term.input, "pasted-text");
    EXPECT_EQ(s->windows[1].term.input_len, 11);

    // System menu Quit clears vm_running.
    SetUp();
    comp_handle_click(s, 50, 10);
    comp_handle_click(s, 60, 33 + 48 + 5);
    EXPECT_EQ(vm_running.load(), 0);

    // A click outside the open menu only closes it.
    SetUp();
    comp_handle_click(s, 200, 10);
    comp_handle_click(s, 700, 500);
    EXPECT_EQ(s->menu_open, 0);
    EXPECT_EQ(s->window_count, 2);
}

TEST_F(InputTest, DesktopContextMenuRows) {
    struct Case {
        int row;
        int windows;
        int32_t new_type;
    } cases[] = {{0, 3, APP_FINDER}, {1, 3, APP_TERMINAL}, {2, 3, APP_EDITOR}, {5, 3, APP_ABOUT}, {4, 2, -1}};
    for (const Case& c : cases) {
        SetUp();
        comp_open_context_menu(s, 700, 600);
        ASSERT_EQ(s->ctx_kind, 0);
        ASSERT_EQ(s->ctx_item_count, 6);
        comp_handle_click(s, 720, 600 + 4 + 24 * c.row + 10);
        EXPECT_EQ(s->ctx_open, 0);
        EXPECT_EQ(s->window_count, c.windows) << c.row;
        if (c.new_type >= 0) {
            EXPECT_EQ(s->windows[2].app_type, c.new_type);
        }
    }
    SetUp();
    comp_open_context_menu(s, 700, 600);
    comp_handle_click(s, 720, 600 + 4 + 24 * 3 + 10);  // Show Desktop
    EXPECT_EQ(s->windows[0].visible + s->windows[1].visible, 0);
    EXPECT_EQ(s->dock[0].running + s->dock[1].running, 0);
}

TEST_F(InputTest, FinderContextMenuOverCoveredListing) {
    // (300, 200) is inside the Finder's listing (right of its sidebar), but
    // the Terminal at (320, 120) covers (400, 300).
    comp_open_context_menu(s, 400, 300);
    EXPECT_EQ(s->ctx_kind, 1);
    EXPECT_EQ(s->ctx_window, 0);
    EXPECT_EQ(s->ctx_item_count, 4);
    EXPECT_STREQ(s->ctx_items[3], "Get Info");
    // Get Info posts the folder.
    comp_handle_click(s, 420, 300 + 4 + 24 * 3 + 10);
    EXPECT_EQ(s->notif_count, 4);
    EXPECT_EQ(std::string(s->notif_text[3]), "Path: " + home_ + "/VantelOS/vantelc");
    // Over the sidebar: the desktop menu.
    comp_open_context_menu(s, 100, 300);
    EXPECT_EQ(s->ctx_kind, 0);
    EXPECT_EQ(s->ctx_window, -1);
}

TEST_F(InputTest, DesktopIconDoubleClickOpensByPosition) {
    s->windows[0].visible = s->windows[1].visible = 0;
    comp_handle_click(s, kW - 60, 40 + 80 * 2 + 10);  // single click: nothing
    EXPECT_EQ(s->window_count, 2);
    s->double_click = 1;
    comp_handle_click(s, kW - 60, 40 + 80 * 2 + 10);
    ASSERT_EQ(s->window_count, 3);
    EXPECT_STREQ(s->windows[2].title, "Editor — README.md");
    EXPECT_FLOAT_EQ(s->windows[2].x, 160);
    EXPECT_EQ(s->dock[3].running, 1);
}

TEST_F(InputTest, NotificationPanelClaimsClicks) {
    s->notif_open = 1;
    s->notif_slide = 1;
    comp_handle_click(s, kW - 100, kH - 80);  // "Clear All"
    EXPECT_EQ(s->notif_count, 0);
    EXPECT_EQ(s->notif_open, 1);
    comp_handle_click(s, 100, 300);  // outside: closes and goes on
    EXPECT_EQ(s->notif_open, 0);
}

TEST_F(InputTest, SpotlightClickOutsideCloses) {
    s->spotlight_open = 1;
    comp_handle_click(s, 640, 250);  // inside the box: goes on
    EXPECT_EQ(s->spotlight_open, 1);
    comp_handle_click(s, 10, 700);
    EXPECT_EQ(s->spotlight_open, 0);
}

TEST_F(InputTest, FinderUpButtonAndViewButtons) {
    // Finder at (80, 50), 580 wide: raise it first.
    comp_handle_click(s, 80 + 580 - 20, 50 + 40);  // list view button
    EXPECT_EQ(s->windows[1].app_type, APP_FINDER);
    EXPECT_EQ(s->windows[1].finder.view_mode, 1);
    comp_handle_click(s, 80 + 580 - 40, 50 + 40);
    EXPECT_EQ(s->windows[1].finder.view_mode, 0);
    comp_handle_click(s, 80 + 175, 50 + 40);  // up
    const FinderState& f = s->windows[1].finder;
    EXPECT_EQ(std::string(f.path), home_ + "/VantelOS");
    EXPECT_EQ(f.back_count, 1);
    EXPECT_EQ(std::string(f.back_paths[0]), home_ + "/VantelOS/vantelc");
}

TEST_F(InputTest, WheelScrollsEditorCaretOrAddsVelocity) {
    const int32_t id = comp_create_window(s, "E", 100, 100, 400, 300, APP_EDITOR);
    s->mouse_x = 200, s->mouse_y = 200;
    comp_handle_scroll(s, 0, -20);
    EXPECT_EQ(Win(id).editor.cur_line, 11);
    comp_handle_scroll(s, 0, 50);
    EXPECT_EQ(Win(id).editor.cur_line, 0);
    s->mouse_x = 90, s->mouse_y = 450;  // over the Finder only
    comp_handle_scroll(s, 0, 3);
    EXPECT_FLOAT_EQ(s->scroll_velocity, 12);
    // Over a Terminal the wheel moves its lines itself, no momentum.
    s->scroll_velocity = 0;
    CompWindow& t = s->windows[1];
    for (int i = 0; i < 40; ++i) term_print(&t, "line");
    s->mouse_x = 900, s->mouse_y = 300;
    comp_handle_scroll(s, 0, 1);
    EXPECT_FLOAT_EQ(s->scroll_velocity, 0);
    EXPECT_GT(t.scroll, 0.f);
}

// ---- keys -----------------------------------------------------------------------

void Type(CompState* s, const char* text) {
    for (const char* p = text; *p; ++p) comp_handle_key(s, static_cast<unsigned char>(*p));
}

TEST_F(InputTest, EveryKeySetsFullRedraw) {
    for (int32_t key : {0, 5, 200, 0xF10C, KEY_UP}) {
        s->full_redraw = 0;
        comp_handle_key(s, key);
        EXPECT_EQ(s->full_redraw, 1) << key;
    }
}

TEST_F(InputTest, SpotlightLaunchTable) {
    struct Case {
        const char* query;
        int32_t type;  // -1 nothing opens
        float x, y, w, h;
    } cases[] = {{"term", APP_TERMINAL, 200, 100, 600, 380},
                 {"browser", APP_BROWSER, 100, 60, 640, 480},
                 {"Settings", APP_SETTINGS, 120, 50, 600, 600},
                 {"wallet", APP_WALLET, 160, 90, 460, 400},
                 {"about", -1, 0, 0, 0, 0},
                 {"", -1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SetUp();
        s->spotlight_open = 1;
        Type(s, c.query);
        comp_handle_key(s, KEY_ENTER);
        EXPECT_EQ(s->spotlight_open, 0);
        EXPECT_STREQ(s->spotlight_query, c.query);
        if (c.type < 0) {
            EXPECT_EQ(s->window_count, 2) << c.query;
            continue;
        }
        ASSERT_EQ(s->window_count, 3) << c.query;
        const CompWindow& w = s->windows[2];
        EXPECT_EQ(w.app_type, c.type);
        EXPECT_FLOAT_EQ(w.x, c.x);
        EXPECT_FLOAT_EQ(w.y, c.y);
        EXPECT_FLOAT_EQ(w.w, c.w);
        EXPECT_FLOAT_EQ(w.h, c.h);
    }
}

TEST_F(InputTest, SpotlightQueryLimitAndBackspace) {
    s->spotlight_open = 1;
    for (int i = 0; i < 130; ++i) comp_handle_key(s, 'a');
    EXPECT_EQ(s->spotlight_len, 120);
    comp_handle_key(s, KEY_DELETE);
    EXPECT_EQ(s->spotlight_len, 119);
    EXPECT_EQ(s->spotlight_query[119], 0);
    comp_handle_key(s, KEY_ESCAPE);
    EXPECT_EQ(s->spotlight_open, 0);
}

TEST_F(InputTest, EscapeClosesNotificationsBeforeWindow) {
    const int32_t id = comp_create_window(s, "F", 0, 40, 400, 300, APP_FINDER);
    Win(id).finder.selected = 2;
    s->notif_open = 1;
    comp_handle_key(s, KEY_ESCAPE);
    EXPECT_EQ(s->notif_open, 0);
    EXPECT_EQ(Win(id).finder.selected, 2);
    comp_handle_key(s, KEY_ESCAPE);
    EXPECT_EQ(Win(id).finder.selected, -1);
}

// A listing of n made-up entries "e0", "e1", ... for the window's folder.
void FakeListing(CompWindow& w, int n) {
    std::snprintf(cached_path, sizeof cached_path, "%s", w.finder.path);
    for (int i = 0; i < n; ++i) std::snprintf(finder_files[i], FINDER_NAME_SIZE, "e%d", i);
    finder_file_count = n;
}

TEST_F(InputTest, FinderNavigationAndSearch) {
    const int32_t id = comp_create_window(s, "F", 0, 40, 400, 300, APP_FINDER);
    FakeListing(Win(id), 5);
    FinderState& f = Win(id).finder;
    comp_handle_key(s, KEY_UP);
    EXPECT_EQ(f.selected, 0);
    for (int i = 0; i < 9; ++i) comp_handle_key(s, KEY_DOWN);
    EXPECT_EQ(f.selected, 4);
    comp_handle_key(s, KEY_LEFT);
    EXPECT_EQ(f.selected, 3);
    f.view_mode = 1;
    comp_handle_key(s, KEY_LEFT);
    comp_handle_key(s, KEY_RIGHT);
    EXPECT_EQ(f.selected, 3);
    f.search_focus = 1;
    Type(s, "ab");
    EXPECT_STREQ(f.search, "ab");
    EXPECT_EQ(f.selected, -1);
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(f.search_focus, 0);
    EXPECT_STREQ(f.search, "ab");
}

// Writes a small file; false when it cannot.
bool write_file(const std::string& path, const char* text) {
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) return false;
    std::fputs(text, fp);
    return std::fclose(fp) == 0;
}

// A new Finder on `dir` whose only listed entry, `entry`, is being renamed,
// its field holding `typed`.
FinderState& RenamingFinder(CompState* s, const std::string& dir, const char* entry, const char* typed) {
    comp_create_window(s, "F", 0, 40, 400, 300, APP_FINDER);
    CompWindow& w = s->windows[s->window_count - 1];
    FinderState& f = w.finder;
    std::snprintf(f.path, sizeof f.path, "%s", dir.c_str());
    finder_scan(f.path, 0);
    std::snprintf(finder_files[0], FINDER_NAME_SIZE, "%s", entry);
    finder_file_count = 1;
    finder_select_name(&w, entry);
    f.renaming = 1;
    std::snprintf(f.rename_buf, sizeof f.rename_buf, "%s", typed);
    f.rename_len = static_cast<int32_t>(std::strlen(f.rename_buf));
    return f;
}

TEST_F(InputTest, FinderRenameCommit) {
    const std::string dir = home_ + "/list";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir + "/old.txt", ""));
    FinderState& f = RenamingFinder(s, dir, "old.txt", "old.txt");
    comp_handle_key(s, KEY_ENTER);  // unchanged name: stays in rename mode
    EXPECT_EQ(f.renaming, 1);
    for (int i = 0; i < 7; ++i) comp_handle_key(s, KEY_BACKSPACE);
    comp_handle_key(s, KEY_ENTER);  // empty name: stays
    EXPECT_EQ(f.renaming, 1);
    Type(s, "new.txt");
    finder_last_frame = 5;
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(f.renaming, 0);
    EXPECT_EQ(finder_last_frame, -100);
    EXPECT_EQ(::access((dir + "/new.txt").c_str(), F_OK), 0);
    // The selection goes with the file: after the listing is read again it
    // is new.txt, among other files that sort before it.
    ASSERT_TRUE(write_file(dir + "/a.txt", ""));
    CompWindow& w = s->windows[s->window_count - 1];
    finder_scan(f.path, 0);
    finder_follow_selection(&w);
    ASSERT_GE(f.selected, 0);
    EXPECT_STREQ(finder_files[finder_selected_entry(&w)], "new.txt");
    EXPECT_EQ(f.selected, 1);
    finder_file_count = 0;
}

TEST_F(InputTest, FinderRenameNeverReplacesNorLeavesTheFolder) {
    struct Case {
        const char* name;
        bool renamed;
        const char* note;  // the notification, "" none
    } cases[] = {
        {"c.txt", true, ""},
        {"b.txt", false, "✗ Rename: b.txt already exists"},
        {"../x", false, "✗ Rename: \"../x\" is not a name"},
        {"sub/x", false, "✗ Rename: \"sub/x\" is not a name"},
        {"..", false, "✗ Rename: \"..\" is not a name"},
        {".", false, "✗ Rename: \".\" is not a name"},
    };
    auto read = [](const std::string& path) {
        std::string text;
        if (FILE* fp = std::fopen(path.c_str(), "r")) {
            char buf[64];
            const size_t n = std::fread(buf, 1, sizeof buf, fp);
            text.assign(buf, n);
            std::fclose(fp);
        }
        return text;
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = home_ + "/list" + std::to_string(n++);
        s->notif_count = 3;
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
        ASSERT_TRUE(write_file(dir + "/a.txt", "AAA"));
        ASSERT_TRUE(write_file(dir + "/b.txt", "BBB"));
        FinderState& f = RenamingFinder(s, dir, "a.txt", "");
        Type(s, c.name);
        const int notes = s->notif_count;
        comp_handle_key(s, KEY_ENTER);
        if (c.renamed) {
            EXPECT_EQ(read(dir + "/" + c.name), "AAA");
        }
        EXPECT_EQ(read(dir + "/a.txt"), c.renamed ? "" : "AAA") << c.name;
        EXPECT_EQ(read(dir + "/b.txt"), "BBB") << c.name;
        EXPECT_EQ(::access((home_ + "/x").c_str(), F_OK), -1) << c.name;
        EXPECT_EQ(::access((dir + "/sub/x").c_str(), F_OK), -1) << c.name;
        EXPECT_EQ(f.renaming, c.renamed ? 0 : 1) << "a refused name can be corrected";
        if (c.note[0]) {
            ASSERT_EQ(s->notif_count, notes + 1) << c.name;
            EXPECT_STREQ(s->notif_text[notes], c.note);
        } else {
            EXPECT_EQ(s->notif_count, notes);
        }
        finder_file_count = 0;
    }
}

TEST_F(InputTest, BrowserAddressField) {
    const int32_t id = comp_create_window(s, "B", 0, 40, 400, 300, APP_BROWSER);
    BrowserState& b = Win(id).browser;
    Type(s, "x");
    EXPECT_STREQ(b.url, "vantel://home");  // not editing: ignored
    b.url_editing = 1;
    Type(s, "/a");
    comp_handle_key(s, KEY_ENTER);
    EXPECT_STREQ(b.url, "vantel://home/a");
    EXPECT_EQ(b.load_progress, 30);
    EXPECT_EQ(b.url_editing, 0);
}

TEST_F(InputTest, EditorKeys) {
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    EditorState& e = Win(id).editor;
    // Backspace at the start of line 3 joins it to line 2.
    e.cur_line = 2, e.cur_col = 0;
    comp_handle_key(s, KEY_BACKSPACE);
    EXPECT_EQ(e.line_count, 11);
    EXPECT_EQ(e.cur_line, 1);
    EXPECT_EQ(e.cur_col, 0);
    EXPECT_STREQ(e.lines[1], "화면초기화(1280, 800)");
    EXPECT_EQ(e.modified, 1);
    // Enter splits at the caret.
    e.cur_col = 3;
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(e.line_count, 12);
    EXPECT_EQ(e.cur_line, 2);
    EXPECT_STREQ(e.lines[1], std::string("화면초기화(1280, 800)").substr(0, 3).c_str());
    // Right at the end of the last line does nothing.
    e.cur_line = 11, e.cur_col = 1;
    comp_handle_key(s, KEY_RIGHT);
    EXPECT_EQ(e.cur_line, 11);
    EXPECT_EQ(e.cur_col, 1);
    // Left at column 0 goes to the end of the previous line.
    e.cur_col = 0;
    comp_handle_key(s, KEY_LEFT);
    EXPECT_EQ(e.cur_line, 10);
    EXPECT_EQ(e.cur_col, static_cast<int>(std::strlen(e.lines[10])));
    // Tab on a 123-character line does nothing; on a 122-character one it inserts 4.
    std::memset(e.lines[0], 'a', 123);
    e.lines[0][123] = 0;
    e.cur_line = 0, e.cur_col = 0;
    comp_handle_key(s, KEY_TAB);
    EXPECT_EQ(std::strlen(e.lines[0]), 123u);
    e.lines[0][122] = 0;
    comp_handle_key(s, KEY_TAB);
    EXPECT_EQ(std::strlen(e.lines[0]), 126u);
    EXPECT_EQ(e.cur_col, 4);
    comp_handle_key(s, 'z');
    EXPECT_EQ(std::strlen(e.lines[0]), 126u);  // above 125: full
    // Enter with 31 lines does nothing.
    e.line_count = 31;
    e.cur_line = 30, e.cur_col = 0;
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(e.line_count, 31);
}

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(const std::string& t) {
    for (size_t k = 0; k < t.size();) {
        const int n = utf8_seq_len(t.data(), static_cast<int>(k), static_cast<int>(t.size()));
        if (n == 1 && static_cast<unsigned char>(t[k]) >= 0x80) return false;
        k += static_cast<size_t>(n);
    }
    return true;
}

TEST_F(InputTest, EditorCaretAndDeletionGoByWholeCharacters) {
    struct Case {
        const char* line;
        int col;  // caret before the keys
        std::vector<int> keys;
        const char* after;
        int after_col;
    } cases[] = {
        {"두번째 줄", 0, {KEY_RIGHT, 'x'}, "두x번째 줄", 4},
        {"두번째 줄", 9, {KEY_BACKSPACE}, "두번 줄", 6},
        {"두번째 줄", 9, {KEY_DELETE, KEY_DELETE}, "두 줄", 3},
        {"두번째 줄", 13, {KEY_LEFT, KEY_LEFT, 'y'}, "두번째y 줄", 10},
        {"a€b", 1, {KEY_RIGHT, KEY_BACKSPACE}, "ab", 1},
        {"😀!", 4, {KEY_LEFT, KEY_DELETE}, "😀!", 0},
        {"😀!", 4, {KEY_BACKSPACE}, "!", 0},
        // A caret left inside a character (by the wheel or a cut line) is
        // taken to its start first.
        {"두번째 줄", 4, {'z'}, "두z번째 줄", 4},
    };
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    EditorState& e = Win(id).editor;
    for (const Case& c : cases) {
        std::snprintf(e.lines[0], sizeof e.lines[0], "%s", c.line);
        e.line_count = 1;
        e.cur_line = 0;
        e.cur_col = c.col;
        for (int k : c.keys) comp_handle_key(s, k);
        EXPECT_STREQ(e.lines[0], c.after) << c.line << " from " << c.col;
        EXPECT_EQ(e.cur_col, c.after_col) << c.line << " from " << c.col;
        EXPECT_TRUE(valid_utf8(e.lines[0])) << c.line;
    }
    // Up and Down land between characters of the other line.
    std::snprintf(e.lines[0], sizeof e.lines[0], "abcde");
    std::snprintf(e.lines[1], sizeof e.lines[1], "가나다");
    e.line_count = 2;
    e.cur_line = 0, e.cur_col = 4;
    comp_handle_key(s, KEY_DOWN);
    EXPECT_EQ(e.cur_col, 3);
    comp_handle_key(s, 'k');
    EXPECT_STREQ(e.lines[1], "가k나다");
}

TEST_F(InputTest, EditorJoinsLinesOnlyWhenTheyFitOneLine) {
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    EditorState& e = Win(id).editor;
    std::memset(e.lines, 0, sizeof e.lines);
    std::memset(e.lines[0], 'a', 100);
    std::memset(e.lines[1], 'b', 100);
    e.line_count = 2, e.cur_line = 1, e.cur_col = 0, e.modified = 0;
    comp_handle_key(s, KEY_BACKSPACE);
    EXPECT_EQ(e.line_count, 2) << "200 bytes do not fit one line: nothing is cut away";
    EXPECT_EQ(std::strlen(e.lines[1]), 100u);
    EXPECT_EQ(e.modified, 0);
    e.lines[1][27] = 0;
    comp_handle_key(s, KEY_BACKSPACE);
    EXPECT_EQ(e.line_count, 1);
    EXPECT_EQ(std::strlen(e.lines[0]), 127u);
}

TEST_F(InputTest, AReadOnlyEditorMovesButNeverChanges) {
    const int32_t id = comp_create_window(s, "E", 0, 40, 400, 300, APP_EDITOR);
    EditorState& e = Win(id).editor;
    e.read_only = EDITOR_TOO_MANY_LINES;
    char before[sizeof e.lines];
    std::memcpy(before, e.lines, sizeof before);
    for (int32_t k : std::initializer_list<int32_t>{'x', KEY_TAB, KEY_ENTER, KEY_BACKSPACE, KEY_DOWN, KEY_DOWN, 'y',
                                                    KEY_BACKSPACE, KEY_RIGHT, 'z'})
        comp_handle_key(s, k);
    EXPECT_EQ(std::memcmp(before, e.lines, sizeof before), 0);
    EXPECT_EQ(e.line_count, 12);
    EXPECT_EQ(e.modified, 0);
    EXPECT_EQ(e.cur_line, 2);
    EXPECT_EQ(e.cur_col, 3) << "the caret still moves, over whole characters";
}

TEST_F(InputTest, MessengerPostsEvenWhenTheListIsFull) {
    const int32_t id = comp_create_window(s, "M", 0, 40, 400, 300, APP_MESSENGER);
    MessengerState& m = Win(id).messenger;
    Type(s, std::string(100, 'q').c_str());
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(s->notif_count, 4);
    EXPECT_EQ(std::string(s->notif_text[3]), "Sent: " + std::string(40, 'q'));
    EXPECT_EQ(m.input_len, 0);
    while (s->notif_count < 8) comp_notify(s, "x");
    Type(s, "hello");
    comp_handle_key(s, KEY_ENTER);
    EXPECT_EQ(s->notif_count, 8);
    EXPECT_STREQ(s->notif_text[7], "Sent: hello") << "the oldest gave way";
    EXPECT_EQ(m.input_len, 0);
    EXPECT_EQ(m.input[0], 0);
    Type(s, std::string(300, 'r').c_str());
    EXPECT_EQ(m.input_len, 250);
}

TEST_F(InputTest, KeysForHiddenFocusedWindowAreIgnored) {
    const int32_t id = comp_create_window(s, "M", 0, 40, 400, 300, APP_MESSENGER);
    Win(id).visible = 0;
    Type(s, "abc");
    EXPECT_EQ(Win(id).messenger.input_len, 0);
}

TEST_F(InputTest, FinderEntryClicksSelectAndDeselect) {
    // A Finder on top at (100, 100), 600 x 400: grid columns 600 / 85 - 2 = 5.
    const int32_t id = comp_create_window(s, "F", 100, 100, 600, 400, APP_FINDER);
    FakeListing(Win(id), 10);
    FinderState& f = Win(id).finder;
    struct Case {
        int view_mode, x, y;
        int selected;  // after the click, starting from none
    } cases[] = {
        {0, 270 + 5, 161 + 10, 0},                // grid: first cell
        {0, 270 + 85 * 2 + 5, 161 + 80 + 10, 7},  // row 1, column 2
        {0, 270 + 85 * 5 + 5, 161 + 10, -1},      // beyond the fifth column
        {0, 265, 200, -1},                        // left of the listing
        {1, 300, 177 + 22 * 3 + 5, 3},            // list: fourth row
        {1, 300, 176, -1},                        // above the first row
        {1, 300, 177 + 22 * 12, -1},              // past the last entry
    };
    for (const Case& c : cases) {
        f.view_mode = c.view_mode;
        finder_select_row(&Win(id), -1);
        f.renaming = 1;
        comp_handle_click(s, c.x, c.y);
        EXPECT_EQ(f.selected, c.selected) << c.view_mode << " " << c.x << "," << c.y;
        if (c.selected >= 0) {
            EXPECT_EQ(f.renaming, 0);
        }
    }
    // A second click on the selected entry deselects it.
    f.view_mode = 1;
    comp_handle_click(s, 300, 177 + 5);
    EXPECT_EQ(f.selected, 0);
    comp_handle_click(s, 300, 177 + 5);
    EXPECT_EQ(f.selected, -1);
    // The scroll offset shifts list rows.
    Win(id).scroll = 2;
    comp_handle_click(s, 300, 177 + 5);
    EXPECT_EQ(f.selected, 2);
    EXPECT_STREQ(f.selected_name, "e2");
    // A double click on the selected entry opens it, although its first
    // press took the selection off: the entry under the pointer opens.
    Win(id).scroll = 0;
    comp_handle_click(s, 300, 177 + 22 + 5);
    ASSERT_EQ(f.selected, 1);
    const int before = s->window_count;
    comp_handle_click(s, 300, 177 + 22 + 5);
    EXPECT_EQ(f.selected, -1);
    s->double_click = 1;
    comp_handle_click(s, 300, 177 + 22 + 5);
    s->double_click = 0;
    ASSERT_EQ(s->window_count, before + 1);
    EXPECT_STREQ(s->windows[before].title, "Editor — e1");
    finder_file_count = 0;
}
