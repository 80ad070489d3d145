/*
 * Drives Finder windows over real folders made below the fixture's home and checks the listing,
 * the files on disk and the drawn pixels. A test typically changes the folder, draws so that the
 * listing is read again, selects an entry by name or row, then calls an action and looks at the
 * outcome. The listing globals (finder_files, finder_file_count and the arrays beside them) belong
 * to no window: they hold the folder of the window drawn last. A row index therefore has meaning
 * only after a draw of that same window.
 */
#include "shell/finder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "apps_test_util.h"
#include "shell/editor_buffer.h"

namespace {

using Strings = std::vector<std::string>;

// Keeps one Finder window and the folder it shows. win points into g_comp.windows, so it owns
// nothing and stands for whatever window sits in that slot.
class Finder : public DesktopFixture {
protected:
    // The base SetUp has to come first, since home and the window array are used right after it.
    // The size and place are fixed because the pixel tests work out their coordinates from 80, 50,
    // 580 and 420.
    void SetUp() override {
        DesktopFixture::SetUp();
        dir = home / "files";
        std::filesystem::create_directories(dir);
        win = &g_comp.windows[0];  // the start-up Finder
        win->x = 80;
        win->y = 50;
        win->w = 580;
        win->h = 420;
        finder_reset();
        prev_sidebar = win->finder.favorite;  // keep the path we set
        Show(dir);
    }
    // The selection is dropped before the draw, so no entry chosen in the previous folder is
    // looked for in the new one.
    void Show(const std::string& path) {
        snprintf(win->finder.path, sizeof win->finder.path, "%s", path.c_str());
        finder_select_row(win, -1);
        Draw();
    }
    void Select(const std::string& name) { finder_select_name(win, name.c_str()); }
    // Needed after a test touches the disk, so that the next checks see the new listing. Tests
    // that count readings, or that need a certain frame number, call draw_finder_content
    // themselves.
    void Draw() {
        g_comp.frame += 1;
        finder_last_frame = -100;  // read the folder again
        draw_finder_content(&g_comp, win);
    }
    // Copies the names out of the shared array, so the result stays as it was when a later draw
    // fills the array again.
    static Strings Listing() {
        Strings out;
        for (int i = 0; i < finder_file_count; ++i) out.emplace_back(finder_files[i]);
        return out;
    }
    // Folder names must be given with their trailing slash, as the listing holds them; -1 means
    // the name is not listed.
    int IndexOf(const std::string& name) {
        for (int i = 0; i < finder_file_count; ++i)
            if (name == finder_files[i]) return i;
        return -1;
    }
    std::string dir;
    CompWindow* win = nullptr;
};

TEST_F(Finder, SortsFoldersFirstAndSkipsDotNames) {
    std::filesystem::create_directories(dir + "/b");
    std::filesystem::create_directories(dir + "/A");
    WriteFile(dir + "/d.txt", "");
    WriteFile(dir + "/B.md", "");
    WriteFile(dir + "/.secret", "");
    Draw();
    // Folders come first as a group. By name alone B.md would precede b/, because '.' sorts before
    // '/' once case is ignored.
    EXPECT_EQ(Listing(), (Strings{"A/", "b/", "B.md", "d.txt"}));
    // The pointer list ends with a null right after the last entry, here at index 4 for four
    // entries.
    EXPECT_EQ(finder_file_ptrs[4], nullptr);
    // Colours run parallel to the listing: index 0 is the folder A/, index 2 the file B.md.
    EXPECT_EQ(finder_colors[0], 0x5B9EF6u);
    EXPECT_EQ(finder_colors[2], 0xA0A0C0u);
}

TEST_F(Finder, HoldsAtMost64Entries) {
    // The names run from f100 to f169, all of one width, so name order and number order agree.
    for (int i = 0; i < 70; ++i) WriteFile(dir + "/f" + std::to_string(100 + i), "");
    Draw();
    EXPECT_EQ(finder_file_count, 64);
    // A strict less-than also rules out the same entry being listed twice.
    for (int i = 1; i < 64; ++i) EXPECT_LT(strcasecmp(finder_files[i - 1], finder_files[i]), 0);
}

// The list holds 64 entries; the status bar says when the folder holds more,
// with or without a search among the 64.
TEST_F(Finder, AListCutAt64SaysHowManyTheFolderHolds) {
    struct Row {
        int files;
        const char* search;
        const char* status;
    };
    // The file counts must not fall from row to row, because the loop below only adds files. In
    // the last row "F" matches all 64 held names whatever their case, yet the text still tells how
    // many the folder holds.
    const Row rows[] = {
        {10, "", "10 items (0 folders, 10 files)"},
        {64, "", "64 items (0 folders, 64 files)"},
        {65, "", "64 / 65 items (0 folders, 64 files)"},
        {5000, "", "64 / 5,000 items (0 folders, 64 files)"},
        {5000, "F", "64 items (0 folders, 64 files) of 64 / 5,000"},
    };
    // Carried across rows: the folder grows from 10 to 64, 65 and 5000 files, and the last row
    // makes none.
    int made = 0;
    for (const Row& r : rows) {
        for (; made < r.files; ++made) WriteFile(dir + "/f" + std::to_string(10000 + made), "");
        snprintf(win->finder.search, sizeof win->finder.search, "%s", r.search);
        // The length goes with the text, since it is the length that turns the search on or off.
        win->finder.search_len = static_cast<int32_t>(strlen(r.search));
        Draw();
        int shown[64];
        // shown receives indexes into finder_files, not names. 64 places are enough because the
        // listing never holds more.
        const int n = finder_shown(win, shown);
        int folders = 0;
        // A slash can only be the mark of a folder, as no file name may contain one.
        for (int i = 0; i < n; ++i) folders += strchr(finder_files[shown[i]], '/') ? 1 : 0;
        char status[96];
        finder_status_text(status, sizeof status, n, folders, r.search[0] != 0);
        EXPECT_STREQ(status, r.status) << r.files;
    }
}

// A folder last changed this long ago: its times alone tell whether it
// changed since it was read.
void age(const std::string& folder) {
    // utimensat takes the access time first and the modification time second; both are set one
    // hour back.
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 3600;
    old[1] = old[0];
    // A failed ASSERT here leaves only this function; the calling test goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0) << folder;
}

// Finder windows on two folders, drawn frame after frame, read each folder
// once however large; what a frame costs is a look at the folder's times.
TEST_F(Finder, FoldersAreReadOnceAcrossFramesAndWindows) {
    const std::string big = home / "big", small = home / "small";
    std::filesystem::create_directories(big);
    std::filesystem::create_directories(small);
    for (int i = 0; i < 3000; ++i) WriteFile(big + "/f" + std::to_string(10000 + i), "");
    for (int i = 0; i < 5; ++i) WriteFile(small + "/s" + std::to_string(i), "");
    age(big);
    age(small);
    const int32_t other_id = comp_create_window(&g_comp, "Finder", 700, 60, 500, 400, APP_FINDER);
    CompWindow* other = comp_window_by_id(&g_comp, other_id);
    ASSERT_NE(other, nullptr);
    // Taken again after the new window is made, so win is the entry at index 0 whatever that call
    // did to the array.
    win = &g_comp.windows[0];
    snprintf(win->finder.path, sizeof win->finder.path, "%s", big.c_str());
    snprintf(other->finder.path, sizeof other->finder.path, "%s", small.c_str());
    // The last sidebar choice is remembered once for all windows. With different favourites the
    // alternating draws would look like a new choice each time and replace the paths set above.
    other->finder.favorite = win->finder.favorite;
    // The counter keeps running, so only differences between two readings of it are compared.
    const uint64_t before = finder_folder_reads();
    // count is what the list shows, at most 64; held is the number of entries the folder really
    // has.
    struct Seen {
        int count;
        int32_t held;
    };
    std::vector<Seen> seen;
    // No forced re-reading here: 300 frames of two windows make 600 draws, and two readings are
    // allowed for them. Samples are taken at frames 0, 100 and 200, the big folder at even places
    // of seen and the small one at odd places.
    for (int frame = 0; frame < 300; ++frame) {
        g_comp.frame += 1;
        draw_finder_content(&g_comp, win);
        if (frame % 100 == 0) seen.push_back({finder_file_count, g_finder.entry_count});
        draw_finder_content(&g_comp, other);
        if (frame % 100 == 0) seen.push_back({finder_file_count, g_finder.entry_count});
    }
    EXPECT_EQ(finder_folder_reads() - before, 2u) << "each folder is read when first shown, and only then";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].count, i % 2 == 0 ? 64 : 5) << i;
        EXPECT_EQ(seen[i].held, i % 2 == 0 ? 3000 : 5) << i;
    }

    // A change on disk is seen in the next frame, with one more reading.
    struct Change {
        const char* name;
        std::function<void()> make;
        int32_t held;  // entries of the big folder afterwards
    };
    // The changes build on one another and must keep this order: 3000 entries become 3001, then
    // 3000 again, then 1 in the new folder.
    const Change changes[] = {
        {"a file made", [&] { WriteFile(big + "/a_new", ""); }, 3001},
        {"a file removed", [&] { std::filesystem::remove(big + "/a_new"); }, 3000},
        {"the folder replaced",
         [&] {
             // The path stays the same while another folder takes its place, so a listing
             // remembered by path alone would be out of date.
             std::filesystem::rename(big, home / "big_old");
             std::filesystem::create_directories(big);
             WriteFile(big + "/only", "");
         },
         1},
    };
    for (const Change& c : changes) {
        c.make();
        // Read after the change and before the draw, so the difference counts that one draw.
        const uint64_t reads = finder_folder_reads();
        g_comp.frame += 1;
        draw_finder_content(&g_comp, win);
        EXPECT_EQ(g_finder.entry_count, c.held) << c.name;
        EXPECT_EQ(finder_folder_reads() - reads, 1u) << c.name;
        draw_finder_content(&g_comp, other);
        EXPECT_EQ(finder_file_count, 5) << c.name << ": the other window's folder";
        // Setting the times counts as a change too. The draw that follows takes up that extra
        // reading here, outside the counted stretch, and the next change starts from a folder
        // already read.
        age(big);
        draw_finder_content(&g_comp, win);  // the aged folder, read once more
    }
}

TEST_F(Finder, EntryColours) {
    struct Row {
        const char* name;
        uint32_t color;
    } rows[] = {{"x/", 0x5B9EF6},       {"README", 0xD0D0D8}, {"a.모룬", 0xFFB347}, {"m.c", 0xE8E8F0},
                {"m.h", 0xC8D8F0},      {"p.kelu", 0x4ECDC4}, {"n.txt", 0xA0A0C0},  {"s.asm", 0x6BCB77},
                {"z.tar.gz", 0x8BC34A}, {"d.img", 0xFF6B6B},  {"x.cc", 0xD0D0D8},   {".c", 0xE8E8F0}};
    // The ending decides, and case by case it must be an exact one: x.cc gets the same colour as
    // README, which has no ending, while a bare .c is coloured like m.c.
    for (const Row& r : rows) EXPECT_EQ(finder_entry_color(r.name), r.color) << r.name;
}

TEST_F(Finder, SizeTexts) {
    struct Row {
        long long bytes;
        const char* text;
    } rows[] = {{0, "0 B"},          {1023, "1023 B"},   {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
                {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    // The unit changes exactly at 1024 and 1048576. One byte below a megabyte is 1023.999 KB,
    // which rounds to "1024.0 KB" and does not move up to "1.0 MB".
    for (const Row& r : rows) {
        char buf[16];
        finder_size_text(r.bytes, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text) << r.bytes;
    }
}

TEST_F(Finder, SearchFiltersWithoutCase) {
    for (const char* n : {"readme.md", "ReadMe.txt", "other.c"}) WriteFile(dir + "/" + n, "");
    snprintf(win->finder.search, sizeof win->finder.search, "READ");
    win->finder.search_len = 4;
    Draw();
    Strings shown;
    // filtered_ptrs ends with a null, so no count is needed to walk it.
    for (int i = 0; filtered_ptrs[i]; ++i) shown.emplace_back(filtered_ptrs[i]);
    EXPECT_EQ(shown.size(), 2u);
    // The row the window shows at `selected` is the entry acted on, also
    // once the search is cleared and the entry shows at another row.
    finder_select_row(win, 1);
    EXPECT_EQ(std::string(finder_files[finder_selected_entry(win)]), shown[1]);
    // Only the length is cleared; the old text stays in the buffer and must no longer filter.
    win->finder.search_len = 0;
    Draw();
    EXPECT_EQ(std::string(finder_files[finder_selected_entry(win)]), shown[1]);
    // The whole listing is other.c, readme.md, ReadMe.txt, so the entry at row 1 of the search is
    // at row 2 without it.
    EXPECT_EQ(win->finder.selected, 2);
}

TEST_F(Finder, OpenFolderAndBackHistory) {
    std::filesystem::create_directories(dir + "/sub");
    Draw();
    Select("sub/");
    // Leaves one free place: this opening fills index 7 and brings the count to 8, and the next
    // one meets a full history.
    win->finder.back_count = 7;
    finder_open_selected(&g_comp, win);
    EXPECT_EQ(std::string(win->finder.path), dir + "/sub");
    EXPECT_EQ(win->finder.back_count, 8);
    EXPECT_EQ(std::string(win->finder.back_paths[7]), dir);
    // The old row number would point at some unrelated entry of the folder just entered.
    EXPECT_EQ(win->finder.selected, -1);
    std::filesystem::create_directories(dir + "/sub/deeper");
    Draw();
    finder_select_row(win, 0);
    finder_open_selected(&g_comp, win);
    EXPECT_EQ(std::string(win->finder.path), dir + "/sub/deeper") << "full history still enters";
    EXPECT_EQ(win->finder.back_count, 8);
}

TEST_F(Finder, OpenFileMakesAnEditor) {
    WriteFile(dir + "/code.모룬", "a\nb\n");
    Draw();
    finder_select_row(win, 0);
    const int before = g_comp.window_count;
    // The new window is expected at the end of the array, so its index is the count from before
    // the call.
    finder_open_selected(&g_comp, win);
    ASSERT_EQ(g_comp.window_count, before + 1);
    const CompWindow& e = g_comp.windows[before];
    EXPECT_EQ(e.app_type, 3);
    EXPECT_STREQ(e.title, "Editor — code.모룬");
    EXPECT_EQ(e.editor.line_count, 2);
    EXPECT_EQ(std::string(e.editor.path), dir + "/code.모룬");
    EXPECT_EQ(g_comp.dock[3].running, 1);

    // A file that cannot be read (a link to nothing) gives the placeholder,
    // with its path kept so a save creates it.
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/locked.txt");
    Draw();
    Select("locked.txt");
    finder_open_selected(&g_comp, win);
    const CompWindow& l = g_comp.windows[g_comp.window_count - 1];
    EXPECT_STREQ(l.editor.lines[0], "; empty");
    EXPECT_EQ(l.editor.line_count, 1);
    EXPECT_EQ(std::string(l.editor.path), dir + "/locked.txt");
}

TEST_F(Finder, DeleteFilesAndEmptyFoldersOnly) {
    WriteFile(dir + "/f.txt", "x");
    std::filesystem::create_directories(dir + "/full/inner");
    std::filesystem::create_directories(dir + "/empty");
    Draw();
    for (const char* n : {"f.txt", "empty/"}) {
        Select(n);
        finder_delete_selected(win);
        EXPECT_EQ(win->finder.selected, -1) << n;
        // The deletion itself asks for a new reading, so the next draw does not show the removed
        // entry.
        EXPECT_EQ(finder_last_frame, -100);
        Draw();
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/empty"));
    Select("full/");
    finder_delete_selected(win);
    EXPECT_TRUE(std::filesystem::exists(dir + "/full/inner"));
    EXPECT_EQ(win->finder.selected, IndexOf("full/")) << "a failed delete changes nothing";
}

TEST_F(Finder, CreateNumbersNamesAndSelectsTheNewEntry) {
    WriteFile(dir + "/untitled.txt", "keep");
    WriteFile(dir + "/untitled 2.txt", "keep");
    Draw();
    // There is no Draw between this call and the checks below: creating has to refresh the listing
    // by itself before it can select the new entry.
    finder_create_file(win);
    EXPECT_TRUE(std::filesystem::exists(dir + "/untitled 3.txt"));
    EXPECT_STREQ(win->finder.rename_buf, "untitled 3.txt");
    EXPECT_EQ(win->finder.rename_len, 14);
    EXPECT_EQ(win->finder.renaming, 1);
    // Checked with ASSERT because -1 would index before the start of finder_files on the next
    // line.
    ASSERT_GE(win->finder.selected, 0);
    EXPECT_STREQ(finder_files[win->finder.selected], "untitled 3.txt");

    std::filesystem::create_directories(dir + "/New Folder");
    finder_create_folder(win);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/New Folder 2"));
    EXPECT_STREQ(finder_files[win->finder.selected], "New Folder 2/");

    // Together with the names already there this takes untitled.txt and every number from 2 to 99.
    for (int n = 4; n <= 99; ++n) WriteFile(dir + "/untitled " + std::to_string(n) + ".txt", "keep");
    // The earlier creations left renaming at 1; it is cleared so that a 0 afterwards shows that no
    // new rename began.
    win->finder.renaming = 0;
    finder_create_file(win);
    EXPECT_EQ(win->finder.renaming, 0) << "every name taken: nothing created";
    EXPECT_EQ(ReadFile(dir + "/untitled 99.txt"), "keep");
    EXPECT_EQ(ReadFile(dir + "/untitled.txt"), "keep");
}

// Two names that agree in their first 63 bytes: every action reaches the
// one selected, by its whole name.
TEST_F(Finder, LongNamesAreActedOnWhole) {
    // 63, 77 and 244 bytes long. The first is a whole prefix of the second, so a name cut at 63
    // bytes would reach the wrong file.
    const std::string shorter(63, 'P'), longer = std::string(63, 'P') + "_long_name.txt";
    const std::string longest = std::string(240, 'L') + ".txt";
    for (const std::string& n : {shorter, longer, longest}) WriteFile(dir + "/" + n, "keep " + n);
    Draw();
    EXPECT_EQ(Listing(), (Strings{longest, shorter, longer}));

    Select(longer);
    const int before = g_comp.window_count;
    finder_open_selected(&g_comp, win);
    ASSERT_EQ(g_comp.window_count, before + 1);
    const CompWindow& e = g_comp.windows[before];
    EXPECT_EQ(std::string(e.editor.path), dir + "/" + longer);
    EXPECT_EQ(std::string(e.editor.lines[0]), "keep " + longer);
    EXPECT_EQ(std::strlen(e.title), 63u) << "the title is shortened, with its ending";
    // The ellipsis takes three bytes in UTF-8, so in a title of 63 bytes it begins at byte 60.
    EXPECT_EQ(std::string(e.title).substr(60), "…");

    finder_start_rename(win);
    EXPECT_EQ(std::string(win->finder.rename_buf), longer);
    win->finder.renaming = 0;

    // Nothing was selected anew: opening and starting a rename must both have left the selection
    // on the longer name.
    finder_delete_selected(win);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + longer));
    EXPECT_EQ(ReadFile(dir + "/" + shorter), "keep " + shorter);
    Draw();
    Select(longest);
    finder_delete_selected(win);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + longest));
    EXPECT_EQ(ReadFile(dir + "/" + shorter), "keep " + shorter);
}

TEST_F(Finder, SelectionFollowsTheName) {
    WriteFile(dir + "/m.txt", "m");
    WriteFile(dir + "/z.txt", "z");
    Draw();
    Select("m.txt");
    ASSERT_EQ(win->finder.selected, 0);
    // A new file sorts before it: the highlight moves with m.txt.
    WriteFile(dir + "/a.txt", "a");
    Draw();
    EXPECT_EQ(win->finder.selected, 1);
    // Deletes without selecting again. Row 0, where m.txt stood at first, now holds a.txt, so a
    // remembered row number would remove the wrong file.
    finder_delete_selected(win);
    EXPECT_FALSE(std::filesystem::exists(dir + "/m.txt"));
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "a");

    // Renamed elsewhere: the selection goes; nothing else is picked up.
    Draw();
    Select("z.txt");
    std::filesystem::rename(dir + "/z.txt", dir + "/y.txt");
    Draw();
    EXPECT_EQ(win->finder.selected, -1);
    // y.txt now stands at row 1, where z.txt was. With the selection gone this call must remove
    // nothing.
    finder_delete_selected(win);
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir + "/y.txt"), "z");
}

// The pixels of the box after drawing the window with one listing.
std::vector<uint32_t> Box(int x, int y, int w, int h) {
    // Pixels are gathered row by row from the top left, with kW as the width of a screen row. The
    // box must lie within the screen, as the indexes go straight into fb_rgb.
    std::vector<uint32_t> out;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) out.push_back(fb_rgb[j * kW + i]);
    return out;
}

// A label that does not fit is shortened: what lies beside it (the next grid
// cell, the Size column of the list) looks as it does beside a short name.
TEST_F(Finder, LongLabelsNeverReachTheirNeighbours) {
    const int X = 80, Y = 50, W = 580;
    const std::string names[] = {"a.txt", std::string(63, 'P') + "_long_name.txt"};
    std::vector<uint32_t> grid[2], list[2];
    // The short name gives the reference picture and the long one is held against it. The folder
    // is emptied each time, so the single entry always takes the first cell and the first row.
    for (int k = 0; k < 2; ++k) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        WriteFile(dir + "/" + names[k], "");
        win->finder.view_mode = 0;
        Draw();
        // Right of the first cell's label, where the second cell would be.
        grid[k] = Box(X + 170 + 82, Y + 61 + 48, 40, 16);
        win->finder.view_mode = 1;
        Draw();
        // Left of the Size column, on the first row.
        list[k] = Box(X + W - 127, Y + 77 + 2, 7, 18);
    }
    EXPECT_TRUE(grid[0] == grid[1]) << "the grid label overdraws the next cell";
    EXPECT_TRUE(list[0] == list[1]) << "the list name runs into the Size column";
}

TEST_F(Finder, RenameFieldKeepsTextAndCaretInItsBox) {
    WriteFile(dir + "/a.txt", "");
    win->finder.view_mode = 1;
    Draw();
    Select("a.txt");
    finder_start_rename(win);
    const int X = 80, Y = 50, row = Y + 77;
    // The list's field: white, 200 x 18 at (X + 188, row + 2).
    struct Case {
        std::string text;
    } cases[] = {{"a"}, {"abc.txt"}, {std::string(60, 'W') + ".txt"}};
    // The first two texts fit the field; the third is 64 characters, far wider than its 200
    // pixels, and must still show its end with the caret.
    for (const Case& c : cases) {
        snprintf(win->finder.rename_buf, sizeof win->finder.rename_buf, "%s", c.text.c_str());
        win->finder.rename_len = static_cast<int32_t>(c.text.size());
        g_comp.frame = 0;  // caret on
        // Drawn directly, because Draw would move the frame on from 0.
        draw_finder_content(&g_comp, win);
        // The caret: the accent column right of the text, inside the box.
        int caret = -1;
        // Keeps the last match, so caret ends as the rightmost accent column on this line of
        // pixels.
        for (int x = X + 190; x < X + 400; ++x)
            if (Px(x, row + 10) == g_comp.theme.accent) caret = x;
        ASSERT_GE(caret, 0) << c.text;
        EXPECT_LT(caret, X + 188 + 200) << c.text;
        // No ink between the caret and the text's end: the caret hugs it.
        int last_ink = -1;
        // Finds the rightmost column before the caret with any pixel that is not white; it may lie
        // at most 4 pixels to the left of the caret.
        for (int x = X + 190; x < caret; ++x)
            for (int y = row + 4; y < row + 16; ++y)
                if (Px(x, y) != 0xFFFFFFu) last_ink = x;
        EXPECT_GE(last_ink, caret - 4) << c.text;
        // Nothing of the text outside the box.
        for (int y = row + 4; y < row + 16; ++y) EXPECT_NE(Px(X + 188 + 202, y), 0x111127u) << c.text;
    }
}

TEST_F(Finder, GridColumnsStatusAndFavourites) {
    for (int i = 0; i < 3; ++i) WriteFile(dir + "/f" + std::to_string(i) + ".txt", "");
    // One folder and three files make four entries, just enough to fill the first row of the grid.
    std::filesystem::create_directories(dir + "/sub");
    Draw();
    const int X = 80, Y = 50;
    // Four columns in 580 px: the fourth cell's page is drawn, a fifth would not be.
    EXPECT_EQ(Px(X + 170 + 85 * 3 + 50, Y + 61 + 30), 0xF0F0F8u);
    EXPECT_EQ(Px(X + 575, Y + 420 - 5), g_comp.theme.panel) << "status bar";
    // Beside the 170 pixel sidebar this leaves 84, less than the 85 from one cell to the next, and
    // one column must still be drawn.
    win->w = 254;
    Draw();
    EXPECT_EQ(Px(80 + 170 + 50, 50 + 61 + 80 + 30), 0xF0F0F8u) << "one column: the second entry below";

    // This differs from the choice remembered in SetUp, so the next draw takes it as a click in
    // the sidebar and replaces the path.
    win->finder.favorite = 1;
    Draw();
    EXPECT_EQ(std::string(win->finder.path), home.path() + "/VantelOS/vantelc/docs");
    EXPECT_EQ(finder_file_count, 0) << "a missing folder lists nothing";
}

}  // namespace
