#include "apps_test_util.h"
#include "shell/editor_buffer.h"
#include "shell/finder.h"

namespace {

using Strings = std::vector<std::string>;

class Finder : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        dir = home / "files";
        std::filesystem::create_directories(dir);
        win = &g_comp.windows[0];  // the start-up Finder
        win->x = 80;
        win->y = 50;
        win->w = 580;
        win->h = 420;
        prev_sidebar = win->finder.favorite;  // keep the path we set
        finder_last_frame = -100;
        cached_path[0] = '\0';
        Show(dir);
    }
    void Show(const std::string &path) {
        snprintf(win->finder.path, sizeof win->finder.path, "%s", path.c_str());
        win->finder.selected = -1;
        Draw();
    }
    void Draw() {
        g_comp.frame += 1;
        finder_last_frame = -100;  // read the folder again
        draw_finder_content(&g_comp, win);
    }
    static Strings Listing() {
        Strings out;
        for (int i = 0; i < finder_file_count; ++i) out.emplace_back(finder_files[i]);
        return out;
    }
    int IndexOf(const std::string &name) {
        for (int i = 0; i < finder_file_count; ++i)
            if (name == finder_files[i]) return i;
        return -1;
    }
    std::string dir;
    CompWindow *win = nullptr;
};

TEST_F(Finder, SortsFoldersFirstAndSkipsDotNames) {
    std::filesystem::create_directories(dir + "/b");
    std::filesystem::create_directories(dir + "/A");
    WriteFile(dir + "/d.txt", "");
    WriteFile(dir + "/B.md", "");
    WriteFile(dir + "/.secret", "");
    Draw();
    EXPECT_EQ(Listing(), (Strings{"A/", "b/", "B.md", "d.txt"}));
    EXPECT_EQ(finder_file_ptrs[4], nullptr);
    EXPECT_EQ(finder_colors[0], 0x5B9EF6u);
    EXPECT_EQ(finder_colors[2], 0xA0A0C0u);
}

TEST_F(Finder, HoldsAtMost64Entries) {
    for (int i = 0; i < 70; ++i) WriteFile(dir + "/f" + std::to_string(100 + i), "");
    Draw();
    EXPECT_EQ(finder_file_count, 64);
    for (int i = 1; i < 64; ++i) EXPECT_LT(strcasecmp(finder_files[i - 1], finder_files[i]), 0);
}

TEST_F(Finder, EntryColours) {
    struct Row {
        const char *name;
        uint32_t color;
    } rows[] = {{"x/", 0x5B9EF6}, {"README", 0xD0D0D8}, {"a.모룬", 0xFFB347}, {"m.c", 0xE8E8F0},
                {"m.h", 0xC8D8F0}, {"p.kelu", 0x4ECDC4}, {"n.txt", 0xA0A0C0}, {"s.asm", 0x6BCB77},
                {"z.tar.gz", 0x8BC34A}, {"d.img", 0xFF6B6B}, {"x.cc", 0xD0D0D8}, {".c", 0xE8E8F0}};
    for (const Row &r : rows) EXPECT_EQ(finder_entry_color(r.name), r.color) << r.name;
}

TEST_F(Finder, SizeTexts) {
    struct Row {
        long long bytes;
        const char *text;
    } rows[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
                {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    for (const Row &r : rows) {
        char buf[16];
        finder_size_text(r.bytes, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text) << r.bytes;
    }
}

TEST_F(Finder, SearchFiltersWithoutCase) {
    for (const char *n : {"readme.md", "ReadMe.txt", "other.c"}) WriteFile(dir + "/" + n, "");
    snprintf(win->finder.search, sizeof win->finder.search, "READ");
    win->finder.search_len = 4;
    Draw();
    Strings shown;
    for (int i = 0; filtered_ptrs[i]; ++i) shown.emplace_back(filtered_ptrs[i]);
    EXPECT_EQ(shown.size(), 2u);
    // The row the window shows at `selected` is the entry acted on.
    win->finder.selected = 1;
    EXPECT_EQ(std::string(finder_files[finder_selected_entry(win)]), shown[1]);
    win->finder.search_len = 0;
    EXPECT_EQ(finder_selected_entry(win), 1);
}

TEST_F(Finder, OpenFolderAndBackHistory) {
    std::filesystem::create_directories(dir + "/sub");
    Draw();
    win->finder.selected = IndexOf("sub/");
    win->finder.back_count = 7;
    finder_open_selected(&g_comp, win);
    EXPECT_EQ(std::string(win->finder.path), dir + "/sub");
    EXPECT_EQ(win->finder.back_count, 8);
    EXPECT_EQ(std::string(win->finder.back_paths[7]), dir);
    EXPECT_EQ(win->finder.selected, -1);
    std::filesystem::create_directories(dir + "/sub/deeper");
    Draw();
    win->finder.selected = 0;
    finder_open_selected(&g_comp, win);
    EXPECT_EQ(std::string(win->finder.path), dir + "/sub/deeper") << "full history still enters";
    EXPECT_EQ(win->finder.back_count, 8);
}

TEST_F(Finder, OpenFileMakesAnEditor) {
    WriteFile(dir + "/code.모룬", "a\nb\n");
    Draw();
    win->finder.selected = 0;
    const int before = g_comp.window_count;
    finder_open_selected(&g_comp, win);
    ASSERT_EQ(g_comp.window_count, before + 1);
    const CompWindow &e = g_comp.windows[before];
    EXPECT_EQ(e.app_type, 3);
    EXPECT_STREQ(e.title, "Editor — code.모룬");
    EXPECT_EQ(e.editor.line_count, 2);
    EXPECT_EQ(std::string(e.editor.path), dir + "/code.모룬");
    EXPECT_EQ(g_comp.dock[3].running, 1);

    // A file that cannot be read (a link to nothing) gives the placeholder,
    // with its path kept so a save creates it.
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/locked.txt");
    Draw();
    win->finder.selected = IndexOf("locked.txt");
    finder_open_selected(&g_comp, win);
    const CompWindow &l = g_comp.windows[g_comp.window_count - 1];
    EXPECT_STREQ(l.editor.lines[0], "; empty");
    EXPECT_EQ(l.editor.line_count, 1);
    EXPECT_EQ(std::string(l.editor.path), dir + "/locked.txt");
}

TEST_F(Finder, DeleteFilesAndEmptyFoldersOnly) {
    WriteFile(dir + "/f.txt", "x");
    std::filesystem::create_directories(dir + "/full/inner");
    std::filesystem::create_directories(dir + "/empty");
    Draw();
    for (const char *n : {"f.txt", "empty/"}) {
        win->finder.selected = IndexOf(n);
        finder_delete_selected(win);
        EXPECT_EQ(win->finder.selected, -1) << n;
        EXPECT_EQ(finder_last_frame, -100);
        Draw();
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/empty"));
    win->finder.selected = IndexOf("full/");
    finder_delete_selected(win);
    EXPECT_TRUE(std::filesystem::exists(dir + "/full/inner"));
    EXPECT_EQ(win->finder.selected, IndexOf("full/")) << "a failed delete changes nothing";
}

TEST_F(Finder, CreateNumbersNamesAndSelectsTheNewEntry) {
    WriteFile(dir + "/untitled.txt", "keep");
    WriteFile(dir + "/untitled 2.txt", "keep");
    Draw();
    finder_create_file(win);
    EXPECT_TRUE(std::filesystem::exists(dir + "/untitled 3.txt"));
    EXPECT_STREQ(win->finder.rename_buf, "untitled 3.txt");
    EXPECT_EQ(win->finder.rename_len, 14);
    EXPECT_EQ(win->finder.renaming, 1);
    ASSERT_GE(win->finder.selected, 0);
    EXPECT_STREQ(finder_files[win->finder.selected], "untitled 3.txt");

    std::filesystem::create_directories(dir + "/New Folder");
    finder_create_folder(win);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/New Folder 2"));
    EXPECT_STREQ(finder_files[win->finder.selected], "New Folder 2/");

    for (int n = 4; n <= 99; ++n) WriteFile(dir + "/untitled " + std::to_string(n) + ".txt", "keep");
    win->finder.renaming = 0;
    finder_create_file(win);
    EXPECT_EQ(win->finder.renaming, 0) << "every name taken: nothing created";
    EXPECT_EQ(ReadFile(dir + "/untitled 99.txt"), "keep");
    EXPECT_EQ(ReadFile(dir + "/untitled.txt"), "keep");
}

TEST_F(Finder, GridColumnsStatusAndFavourites) {
    for (int i = 0; i < 3; ++i) WriteFile(dir + "/f" + std::to_string(i) + ".txt", "");
    std::filesystem::create_directories(dir + "/sub");
    Draw();
    const int X = 80, Y = 50;
    // Four columns in 580 px: the fourth cell's page is drawn, a fifth would not be.
    EXPECT_EQ(Px(X + 170 + 85 * 3 + 50, Y + 61 + 30), 0xF0F0F8u);
    EXPECT_EQ(Px(X + 575, Y + 420 - 5), g_comp.theme.panel) << "status bar";
    win->w = 254;
    Draw();
    EXPECT_EQ(Px(80 + 170 + 50, 50 + 61 + 80 + 30), 0xF0F0F8u) << "one column: the second entry below";

    win->finder.favorite = 1;
    Draw();
    EXPECT_EQ(std::string(win->finder.path), home.path() + "/VantelOS/vantelc/docs");
    EXPECT_EQ(finder_file_count, 0) << "a missing folder lists nothing";
}

}  // namespace
