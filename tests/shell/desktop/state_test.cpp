// Start-up desktop, window records, dirty tiles and tiling.
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "desktop_fixture.h"

using StateTest = DesktopTest;

// Pins the desktop that the fixture's set-up leaves behind. Ids run in creation order from 1, so
// next_id is one past the Terminal's id 2, and the window created last holds the focus.
TEST_F(StateTest, StartUpDesktop) {
    EXPECT_EQ(s->window_count, 2);
    EXPECT_EQ(s->windows[0].id, 1);
    EXPECT_EQ(s->windows[0].app_type, APP_FINDER);
    EXPECT_EQ(s->windows[1].id, 2);
    EXPECT_EQ(s->windows[1].app_type, APP_TERMINAL);
    EXPECT_EQ(s->next_id, 3);
    EXPECT_EQ(s->focused_id, 2);
    EXPECT_EQ(s->windows[1].term.line_count, 6);
    EXPECT_STREQ(s->windows[1].term.lines[0], "$ vantelc --desktop run VantelOS.kelu");
    EXPECT_EQ(s->notif_count, 3);
    EXPECT_STREQ(s->notif_text[1], "ISA729 VM ready — 489 opcodes");
    EXPECT_STREQ(s->notif_time[2], "now");
    EXPECT_EQ(s->dock_count, 8);
    EXPECT_EQ(s->dock[0].running, 1);
    EXPECT_EQ(s->dock[1].running, 1);
    EXPECT_EQ(s->dock[2].running, 0);
    EXPECT_EQ(s->dock[7].letter, 'i');
    EXPECT_EQ(s->dock[5].color, 0xFFCC02u);
    EXPECT_EQ(s->full_redraw, 1);
    EXPECT_EQ(s->dark_mode, 1);
    const int32_t toggles[5] = {1, 1, 0, 0, 1};
    // The size comes from the local array, so exactly five 32-bit values (20 bytes) are compared.
    EXPECT_EQ(std::memcmp(s->general_toggles, toggles, sizeof toggles), 0);
    Theme dark;
    theme_default_dark(&dark);
    EXPECT_EQ(std::memcmp(&s->theme, &dark, sizeof dark), 0);
    EXPECT_EQ(std::string(s->windows[0].finder.path), home_ + "/VantelOS/vantelc");
    EXPECT_EQ(s->windows[0].finder.selected, -1);
    EXPECT_EQ(s->windows[0].term.history_pos, -1);
}

TEST_F(StateTest, NewWindowStartsSmallAndFaint) {
    struct Case {
        int32_t type;
    } cases[] = {{APP_FINDER}, {APP_BROWSER}, {APP_WALLET}, {APP_ABOUT}};
    for (const Case& c : cases) {
        // The animation starts at 80 % of the requested size around the same centre: the width 500
        // becomes 400 and x moves from 100 to 150, so the middle stays at 350. Vertically, 300
        // becomes 240 and y moves from 200 to 230, again with the middle at 350.
        const int32_t id = comp_create_window(s, "W", 100, 200, 500, 300, c.type);
        const CompWindow& w = Win(id);
        EXPECT_FLOAT_EQ(w.anim_x, 150);
        EXPECT_FLOAT_EQ(w.anim_y, 230);
        EXPECT_FLOAT_EQ(w.anim_w, 400);
        EXPECT_FLOAT_EQ(w.anim_h, 240);
        EXPECT_FLOAT_EQ(w.opacity, 0.3f);
        EXPECT_FLOAT_EQ(w.opacity_target, 1.0f);
        EXPECT_EQ(s->focused_id, id);
        EXPECT_EQ(IndexOf(id), s->window_count - 1);
    }
}

TEST_F(StateTest, PerTypeInitialContent) {
    const int32_t term = comp_create_window(s, "T", 0, 0, 300, 200, APP_TERMINAL);
    // The two start-up windows already exist, so this Terminal is not the first record and gets
    // the welcome text. The last check of this test shows the other case.
    EXPECT_EQ(Win(term).term.line_count, 2);
    EXPECT_STREQ(Win(term).term.lines[0], "  Welcome to VantelOS Terminal");
    const int32_t browser = comp_create_window(s, "B", 0, 0, 300, 200, APP_BROWSER);
    EXPECT_STREQ(Win(browser).browser.url, "vantel://home");
    // url_len counts the characters without the terminating zero.
    EXPECT_EQ(Win(browser).browser.url_len, 13);
    const int32_t editor = comp_create_window(s, "E", 0, 0, 300, 200, APP_EDITOR);
    const EditorState& e = Win(editor).editor;
    EXPECT_EQ(e.line_count, 12);
    EXPECT_STREQ(e.lines[0], "; VantelOS.모룬");
    EXPECT_STREQ(e.lines[1], "");
    EXPECT_STREQ(e.lines[11], "}");
    EXPECT_EQ(e.path[0], 0);
    EXPECT_EQ(e.modified, 0);

    // A Terminal created as the first record starts empty.
    std::memset(s, 0, sizeof *s);
    // Clearing the whole state emptied the window list but also zeroed next_id. Ids start at 1,
    // and callers here take a result above 0 as success.
    s->next_id = 1;
    const int32_t first = comp_create_window(s, "T", 0, 0, 300, 200, APP_TERMINAL);
    EXPECT_EQ(Win(first).term.line_count, 0);
}

TEST_F(StateTest, SeventeenthWindowIsRefused) {
    while (s->window_count < 16) ASSERT_GT(comp_create_window(s, "x", 0, 0, 100, 100, APP_ABOUT), 0);
    // Kept from before the refused call, to show that a refusal uses up no id.
    const int32_t next = s->next_id;
    testing::internal::CaptureStderr();
    EXPECT_EQ(comp_create_window(s, "x", 0, 0, 100, 100, APP_ABOUT), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[COMP] Max windows (16) reached\n");
    EXPECT_EQ(s->window_count, 16);
    EXPECT_EQ(s->next_id, next);
    // The person who asked for the window is told too, not only the log.
    ASSERT_GT(s->notif_count, 0);
    EXPECT_STREQ(s->notif_text[s->notif_count - 1], "✗ Max windows (16) reached");
}

TEST_F(StateTest, AtTheLimitClosedRecordsMakeRoomButHiddenOnesDoNot) {
    // Sixteen records; how the first two of the About windows were put away
    // decides whether a seventeenth window still opens.
    struct Case {
        const char* how;
        bool opens;
    } cases[] = {{"closed", true}, {"minimised", false}, {"hidden", false}};
    for (const Case& c : cases) {
        // Called again by hand so that each case fills up from the two start-up windows, not from
        // the records of the case before.
        SetUp();
        while (s->window_count < 16) ASSERT_GT(comp_create_window(s, "x", 0, 0, 100, 100, APP_ABOUT), 0);
        // Ids, not indices, are remembered, because making room shifts the records behind the
        // removed one.
        const int32_t gone = s->windows[3].id, kept = s->windows[4].id;
        // Both records are put away in the same manner and the second is then brought back. In the
        // "closed" case exactly one record is therefore free to be dropped.
        for (int i = 3; i <= 4; ++i) {
            CompWindow& w = s->windows[i];
            if (std::strcmp(c.how, "closed") == 0) comp_mark_closed(&w);
            else if (std::strcmp(c.how, "minimised") == 0) w.visible = 0, w.minimize_t = 1;
            else w.visible = 0;  // Show Desktop
        }
        s->windows[4].visible = 1;  // shown again (by the dock): open once more
        s->windows[4].closed = 0;
        // drag_window holds an index, not an id. Dropping record 3 moves the last window from
        // index 15 to 14, and the drag has to move with it.
        s->drag_mode = 1, s->drag_window = 15;
        testing::internal::CaptureStderr();
        const int32_t id = comp_create_window(s, "new", 0, 0, 100, 100, APP_ABOUT);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(id > 0, c.opens) << c.how;
        EXPECT_EQ(s->window_count, 16) << c.how;
        if (!c.opens) {
            EXPECT_EQ(err, "[COMP] Max windows (16) reached\n");
            // After a refusal nothing has moved, so the checks on shifted records below do not
            // apply.
            continue;
        }
        EXPECT_EQ(IndexOf(gone), -1) << "the closed record made room";
        EXPECT_EQ(IndexOf(kept), 3) << "the others keep their order";
        // One record went and one came: 16 - 1 + 1, so the new window sits at the last index
        // again.
        EXPECT_EQ(s->windows[15].id, id);
        EXPECT_EQ(s->focused_id, id);
        EXPECT_EQ(s->drag_window, 14) << "the drag follows its window";
    }
}

TEST_F(StateTest, TwentyWindowsOpenedAndClosedLeaveRoomForMore) {
    // With the two start-up windows this makes 22 creations against a limit of 16, so the loop
    // passes only if closed records give up their places.
    for (int i = 0; i < 20; ++i) {
        const int32_t id = comp_create_window(s, "x", 0, 0, 100, 100, APP_ABOUT);
        ASSERT_GT(id, 0) << i;
        comp_mark_closed(&Win(id));
    }
    EXPECT_GT(comp_create_window(s, "x", 0, 0, 100, 100, APP_ABOUT), 0);
}

TEST_F(StateTest, LongTitleIsCutTo63Bytes) {
    const std::string title(100, 'a');
    const int32_t id = comp_create_window(s, title.c_str(), 0, 0, 100, 100, APP_ABOUT);
    EXPECT_EQ(std::string(Win(id).title), title.substr(0, 63));
}

TEST_F(StateTest, ClosedRecordStaysAndIdsGrow) {
    // Only the visible flag is cleared, without comp_mark_closed. The record keeps its index, and
    // the new window takes id 3 instead of reusing 2.
    s->windows[1].visible = 0;
    const int32_t id = comp_create_window(s, "N", 0, 0, 100, 100, APP_ABOUT);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(s->window_count, 3);
    EXPECT_EQ(s->windows[1].id, 2);
}

TEST_F(StateTest, AFullNotificationListLetsTheOldestGo) {
    // Three from start-up, then ten more: the eight newest stay, oldest first.
    for (int i = 0; i < 10; ++i) comp_notify(s, ("note " + std::to_string(i)).c_str());
    ASSERT_EQ(s->notif_count, 8);
    for (int i = 0; i < 8; ++i) {
        // Thirteen notifications went in and eight fit, so five are gone: the three from start-up
        // plus notes 0 and 1. Index 0 therefore holds note 2.
        EXPECT_EQ(std::string(s->notif_text[i]), "note " + std::to_string(i + 2)) << i;
        EXPECT_STREQ(s->notif_time[i], "now");
    }
    // A whole path with the name at its end is kept; a longer text is cut.
    const std::string path = "✓ Saved → /home/" + std::string(300, 'd') + "/" + std::string(255, 'n');
    // The text is 576 bytes long (20 + 300 + 1 + 255, with three bytes each for the tick and the
    // arrow), so COMP_NOTIF_TEXT has to be at least 577. The list is already full, so every new
    // text lands at index 7.
    comp_notify(s, path.c_str());
    EXPECT_EQ(std::string(s->notif_text[7]), path);
    comp_notify(s, std::string(COMP_NOTIF_TEXT + 20, 'n').c_str());
    EXPECT_EQ(std::strlen(s->notif_text[7]), static_cast<size_t>(COMP_NOTIF_TEXT - 1));
    // A long text is cut between characters, never inside one.
    std::string hangul;
    // Each syllable takes three bytes in UTF-8, and the ten extra ones make the text longer than
    // the buffer whatever its size.
    for (int i = 0; i < COMP_NOTIF_TEXT / 3 + 10; ++i) hangul += "가";
    // The usable bytes rounded down to whole characters. With a buffer of 600, for example, 599 /
    // 3 * 3 gives 597.
    const size_t whole = (COMP_NOTIF_TEXT - 1) / 3 * 3;
    comp_notify(s, hangul.c_str());
    EXPECT_EQ(std::string(s->notif_text[7]), hangul.substr(0, whole));
    // The leading byte shifts every syllable by one. Whatever the buffer size, at least one of the
    // two texts then has a character lying across the limit.
    comp_notify(s, ("x" + hangul).c_str());
    EXPECT_EQ(std::string(s->notif_text[7]), "x" + hangul.substr(0, (COMP_NOTIF_TEXT - 2) / 3 * 3));
}

// Start-up news waits in the centre; a notification after it shows as a
// banner for COMP_BANNER_FRAMES frames, or until the centre is opened.
TEST_F(StateTest, ANotificationShowsAsABannerForAWhile) {
    // Zero means that no banner is showing; the three start-up notifications do not raise one.
    EXPECT_EQ(comp_banner_serial(s), 0);
    s->frame = 500;
    comp_notify(s, "first");
    const int32_t first = comp_banner_serial(s);
    EXPECT_NE(first, 0);
    // The last frame of the first banner. The second gets its own full time, counted from here.
    s->frame = 500 + COMP_BANNER_FRAMES - 1;
    comp_notify(s, "second");
    EXPECT_NE(comp_banner_serial(s), first) << "the newest takes the banner";
    s->frame += COMP_BANNER_FRAMES - 1;
    EXPECT_NE(comp_banner_serial(s), 0);
    // A banner posted at frame f shows up to f + COMP_BANNER_FRAMES - 1. This step reaches f +
    // COMP_BANNER_FRAMES, the first frame without it.
    s->frame += 1;
    EXPECT_EQ(comp_banner_serial(s), 0);
    comp_notify(s, "third");
    s->notif_open = 1;
    EXPECT_EQ(comp_banner_serial(s), 0) << "the centre shows it";
    s->notif_open = 0;
    s->notif_count = 0;
    EXPECT_EQ(comp_banner_serial(s), 0) << "cleared";
}

// The open centre puts the banner away; a notification that comes while it
// slides shut shows its banner once it is shut.
TEST_F(StateTest, TheCentrePutsTheBannerAway) {
    comp_notify(s, "refused");
    s->notif_open = 1;
    // The centre slides a step per rendered frame, so it needs several renders to open or shut
    // fully.
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    s->notif_open = 0;
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    EXPECT_EQ(comp_banner_serial(s), 0) << "seen in the centre";
    s->notif_open = 1;
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    s->notif_open = 0;
    // A single render leaves the centre partly open, so the next notification arrives in the
    // middle of the slide.
    comp_render(s, fb_rgb);
    comp_notify(s, "while it slides shut");
    for (int i = 0; i < 14; ++i) comp_render(s, fb_rgb);
    EXPECT_FLOAT_EQ(s->notif_slide, 0);
    EXPECT_NE(comp_banner_serial(s), 0);
}

// ---- dirty tiles ------------------------------------------------------------------

struct MarkCase {
    int x, y, w, h;
    std::vector<std::pair<int, int>> tiles;  // (row, col) expected set, all others clear
};

TEST_F(StateTest, DirtyMarkRect) {
    // Tiles are 32 px square and the screen has 25 rows of 40. The 2 x 2 rectangle at 31 covers
    // pixels 31 and 32 and so touches four tiles. The one at (1200, 700) starts in column 37 and
    // row 21 (1200 / 32 and 700 / 32) and is clipped at column 39 and row 24, which gives twelve
    // tiles.
    const MarkCase cases[] = {
        {0, 0, 1, 1, {{0, 0}}},
        {31, 31, 2, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {-100, -100, 50, 50, {}},
        {-10, -10, 20, 20, {{0, 0}}},
        {1200,
         700,
         500,
         500,
         {{21, 37},
          {21, 38},
          {21, 39},
          {22, 37},
          {22, 38},
          {22, 39},
          {23, 37},
          {23, 38},
          {23, 39},
          {24, 37},
          {24, 38},
          {24, 39}}},
        {10, 10, 0, -40, {}},
    };
    for (const MarkCase& c : cases) {
        // Marks from start-up or from the case before would otherwise be counted too.
        std::memset(s->dirty, 0, sizeof s->dirty);
        dirty_mark_rect(s, c.x, c.y, c.w, c.h);
        // The sum runs over the whole 30 x 50 array, beyond the usable grid. A matching total,
        // with every expected tile set, leaves no room for a stray mark.
        int set = 0;
        for (int r = 0; r < 30; ++r)
            for (int col = 0; col < 50; ++col) set += s->dirty[r][col];
        EXPECT_EQ(set, static_cast<int>(c.tiles.size())) << c.x << "," << c.y;
        for (auto [r, col] : c.tiles) EXPECT_EQ(s->dirty[r][col], 1) << r << "," << col;
    }
}

TEST_F(StateTest, DirtyGridStopsAtUsableColumns) {
    s->screen_w = 1300;  // 40 usable columns: the rightmost 20 px are never marked
    // Pixel 1285 would fall in column 40. The array has that column, but 1300 / 32 leaves only
    // columns 0 to 39 in use.
    dirty_mark_rect(s, 1285, 0, 10, 10);
    for (int c = 0; c < 50; ++c) EXPECT_EQ(s->dirty[0][c], 0) << c;
}

TEST_F(StateTest, TileWindows) {
    struct Case {
        int visible;
        std::vector<std::array<float, 4>> rects;
    } cases[] = {
        {1, {{0, 29, 1280, 711}}},
        {2, {{0, 29, 640, 711}, {640, 29, 640, 711}}},
        {3, {{0, 29, 640, 355}, {640, 29, 640, 355}, {0, 384, 640, 355}}},
        {7,
         {{0, 29, 426, 355},
          {426, 29, 426, 355},
          {852, 29, 426, 355},
          {0, 384, 426, 355},
          {426, 384, 426, 355},
          {852, 384, 426, 355},
          {0, 739, 426, 355}}},
    };
    for (const Case& c : cases) {
        SetUp();
        // With the Finder hidden, the windows to tile start at index 1, which is why the loops
        // below use window_count - 1 and k + 1.
        s->windows[0].visible = 0;  // hidden windows keep their rectangles
        s->windows[0].maximized = 1;
        while (s->window_count - 1 < c.visible) comp_create_window(s, "x", 5, 5, 50, 50, APP_ABOUT);
        // Set beforehand to show that tiling clears the flag on the windows it places, while the
        // hidden Finder keeps its own.
        s->windows[1].maximized = 1;
        comp_tile_windows(s);
        EXPECT_FLOAT_EQ(s->windows[0].x, 80);
        EXPECT_EQ(s->windows[0].maximized, 1);
        for (int k = 0; k < c.visible; ++k) {
            const CompWindow& w = s->windows[k + 1];
            // Sizes are whole pixels: two rows share 711 px as 355 each, so the second starts at
            // 29 + 355 = 384, and three columns share 1280 px as 426 each.
            EXPECT_FLOAT_EQ(w.x, c.rects[k][0]) << c.visible << " #" << k;
            EXPECT_FLOAT_EQ(w.y, c.rects[k][1]) << c.visible << " #" << k;
            EXPECT_FLOAT_EQ(w.w, c.rects[k][2]);
            EXPECT_FLOAT_EQ(w.h, c.rects[k][3]);
            EXPECT_EQ(w.maximized, 0);
        }
    }
}
