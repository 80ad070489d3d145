// The user's files under the desktop, as a person meets them: files opened
// from the Finder, edited and saved in the Editor, deleted from the Finder,
// with the bytes on disk checked after each step. Nothing the user did not
// change may change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop_driver.h"
#include "shell/theme.h"

namespace {

using desk::Picture;
namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every file below root with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[e.path().string()] = slurp(e.path().string());
    return out;
}

// The start-up Finder sits at (80, 50), 580 x 420. Its list-view button is at
// (640, 90); in the list, row i spans y 127 + 22 i .. + 22 with its name from
// x 270. An Editor opened from it sits at (150, 80), 560 x 420.
constexpr int kListButtonX = 640, kListButtonY = 90;
int row_y(int i) { return 138 + 22 * i; }

class FilesGui : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/desktop_files_home_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        dir = home + "/VantelOS/vantelc";
        fs::create_directories(dir);
        fs::permissions(home + "/VantelOS", fs::perms(0755));
        fs::permissions(dir, fs::perms(0755));
        theme_default_dark(&theme);
    }
    void Start(std::vector<std::string> env = {}) {
        desk::Options o;
        o.home = home;
        o.env = std::move(env);
        ASSERT_TRUE(d.start(o)) << d.log();
        // Raise the Finder and show its list.
        ASSERT_TRUE(d.click(kListButtonX, kListButtonY));
        d.settle(6);
    }
    void TearDown() override {
        if (d.running()) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            if (HasFailure()) d.picture().save_ppm("/tmp/desktop_files_" + name + ".ppm");
        }
        // The pictures of the steps on the way, to look at when the case failed.
        if (HasFailure())
            for (const auto& [path, picture] : kept) picture.save_ppm(path);
        d.stop();
        fs::remove_all(home);
    }
    // The Editor opened from the Finder is on screen: its path header.
    bool editor_shown(const Picture& p) const { return p.at(650, 112) == theme.editor_gutter; }
    // Its read-only band, below the header, starts with a bar in the warning colour.
    bool read_only_band(const Picture& p) const { return p.at(192, 138) == theme.warning; }
    // Selects list row i with a click and opens it with Return.
    bool open_row_by_key(int i) {
        if (!d.click(300, row_y(i))) return false;
        d.settle(4);
        return d.key("Return");
    }
    // Selects list row i with a click, then, well after the double-click
    // time, double clicks it, as a person opens a file already selected.
    bool open_row(int i) {
        if (!d.click(300, row_y(i))) return false;
        d.settle(18);
        return d.xdotool(
            {"mousemove", "300", std::to_string(row_y(i)), "click", "--repeat", "2", "--delay", "120", "1"});
    }
    // The notification centre, opened from the clock, shows at least k cards
    // (k >= 1): 48 px high, 52 px apart from y 66; looked at below their text.
    bool cards(const Picture& p, int k) const { return p.at(1200, 66 + 52 * (k - 1) + 42) == 0x252540; }

    // A picture of a step, written to path if the case fails.
    void keep(const Picture& p, const std::string& path) { kept.emplace_back(path, p); }

    desk::DesktopDriver d;
    std::vector<std::pair<std::string, Picture>> kept;
    std::string home, dir;
    Theme theme{};
};

// A file longer than the editor holds (100 lines) opens read-only and says
// so; Alt+S leaves it as it was, lines 33-100 included, and says why.
TEST_F(FilesGui, ALongFileOpensReadOnlyAndIsNeverSavedOver) {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
    put(dir + "/long.txt", text);
    Start();
    ASSERT_TRUE(open_row_by_key(0));
    Picture p;
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return editor_shown(q); }, 5000, &p))
        << "the double click opened nothing";
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return read_only_band(q); }));
    const auto before = snapshot(home);
    ASSERT_TRUE(d.type("x"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.key("alt+s"));
    d.settle(8);
    EXPECT_EQ(slurp(dir + "/long.txt"), text);
    EXPECT_TRUE(snapshot(home) == before);
    keep(d.picture(), "/tmp/desktop_files_long_editor.ppm");
    // Three start-up notifications and the refusal.
    ASSERT_TRUE(d.click(1120, 14));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return cards(q, 4) && !cards(q, 5); }));
    keep(d.picture(), "/tmp/desktop_files_long_notes.ppm");
}

// A file another program rewrote while it was open in the Editor is not
// saved over at the first Alt+S: a notice says so and the other program's
// bytes stay. A second Alt+S soon after (the desktop's clock is held, so
// "soon" does not depend on how busy the machine is) saves the Editor's text.
TEST_F(FilesGui, ASaveOverAChangeMadeElsewhereIsAskedFirst) {
    put(dir + "/plan.txt", "mine\n");
    desk::HeldClock clock;
    ASSERT_TRUE(clock.ok());
    clock.set(1'000'000'000'000'000);
    Start({"VANTEL_TEST_CLOCK=" + clock.path()});
    ASSERT_TRUE(open_row_by_key(0));
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return editor_shown(q); }));
    ASSERT_TRUE(d.type("x"));
    put(dir + "/plan.txt", "theirs, written meanwhile\n");
    ASSERT_TRUE(d.key("alt+s"));
    // Three start-up notifications and the refusal.
    ASSERT_TRUE(d.click(1120, 14));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return cards(q, 4) && !cards(q, 5); }));
    keep(d.picture(), "/tmp/desktop_files_changed_on_disk.ppm");
    EXPECT_EQ(slurp(dir + "/plan.txt"), "theirs, written meanwhile\n");
    ASSERT_TRUE(d.click(1120, 14));
    d.settle(4);
    ASSERT_TRUE(d.key("alt+s"));
    EXPECT_TRUE(desk::wait_until([&] { return slurp(dir + "/plan.txt") == "xmine\n"; }))
        << "the second Alt+S did not save: " << slurp(dir + "/plan.txt");
}

// Right moves over a whole Hangul syllable, never into its bytes, so a
// letter typed there leaves the saved file valid UTF-8.
TEST_F(FilesGui, AKoreanFileIsEditedByWholeCharacters) {
    put(dir + "/한글.txt", "첫 줄\n두번째 줄\n");
    put(dir + "/힣.txt", "다른 파일\n");  // listed after 한글.txt
    Start();
    auto before = snapshot(home);
    ASSERT_TRUE(open_row_by_key(0));
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return editor_shown(q); }));
    for (const char* k : {"Down", "Right"}) ASSERT_TRUE(d.key(k));
    ASSERT_TRUE(d.type("x"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.key("Right"));  // to the end of "두x번째 줄"
    ASSERT_TRUE(d.key("BackSpace"));
    ASSERT_TRUE(d.key("alt+s"));
    EXPECT_TRUE(desk::wait_until([&] { return slurp(dir + "/한글.txt") != "첫 줄\n두번째 줄\n"; }));
    keep(d.picture(), "/tmp/desktop_files_korean.ppm");
    EXPECT_EQ(slurp(dir + "/한글.txt"), "첫 줄\n두x번째 \n");
    // No other byte of the home folder changed.
    before[dir + "/한글.txt"] = "첫 줄\n두x번째 \n";
    EXPECT_TRUE(snapshot(home) == before);
}

// With "P"x63 and "P"x63 + "_long_name.txt" side by side, every action on
// the long one reaches it by its whole name, not by its first 63 bytes: it
// opens (a double click on the entry already selected), is edited and saved,
// then deleted, and only it changes.
TEST_F(FilesGui, ALongNamedFileIsOpenedSavedAndDeletedByItsWholeName) {
    const std::string shorter(63, 'P'), longer = std::string(63, 'P') + "_long_name.txt";
    put(dir + "/" + shorter, "short\n");
    put(dir + "/" + longer, "long\n");
    Start();
    auto before = snapshot(home);
    ASSERT_TRUE(open_row(1));
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return editor_shown(q); }));
    ASSERT_TRUE(d.type("!"));
    ASSERT_TRUE(d.key("alt+s"));
    EXPECT_TRUE(desk::wait_until([&] { return slurp(dir + "/" + longer) == "!long\n"; }));
    EXPECT_EQ(slurp(dir + "/" + shorter), "short\n");
    before[dir + "/" + longer] = "!long\n";
    EXPECT_TRUE(snapshot(home) == before) << "a byte changed that the user did not change";
    keep(d.picture(), "/tmp/desktop_files_long_named_editor.ppm");

    // Back to the Finder (its sidebar shows left of the Editor); its
    // selection is still the long name.
    ASSERT_TRUE(d.click(110, 400));
    d.settle(4);
    ASSERT_TRUE(d.key("BackSpace"));
    EXPECT_TRUE(desk::wait_until([&] { return !fs::exists(dir + "/" + longer); }));
    EXPECT_EQ(slurp(dir + "/" + shorter), "short\n");
}

TEST_F(FilesGui, DeleteRemovesTheLongNamedFileSelected) {
    const std::string shorter(63, 'P'), longer = std::string(63, 'P') + "_long_name.txt";
    put(dir + "/" + shorter, "short\n");
    put(dir + "/" + longer, "long\n");
    Start();
    ASSERT_TRUE(d.click(300, row_y(1)));
    d.settle(4);
    ASSERT_TRUE(d.key("BackSpace"));
    EXPECT_TRUE(desk::wait_until([&] { return !fs::exists(dir + "/" + longer) || !fs::exists(dir + "/" + shorter); }));
    EXPECT_FALSE(fs::exists(dir + "/" + longer));
    EXPECT_EQ(slurp(dir + "/" + shorter), "short\n");
}

// The highlight follows its file when a refresh moves it to another row, so
// the next Delete takes the file that was selected.
TEST_F(FilesGui, TheSelectionFollowsItsFileAcrossARefresh) {
    put(dir + "/m.txt", "m\n");
    put(dir + "/z.txt", "z\n");
    Start();
    ASSERT_TRUE(d.click(300, row_y(0)));  // m.txt
    d.settle(4);
    put(dir + "/a.txt", "a\n");
    // The listing is read again within about two seconds: a third row.
    const uint32_t txt = 0xA0A0C0;
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return q.at(257, row_y(2)) == txt; }, 8000));
    ASSERT_TRUE(d.key("BackSpace"));
    EXPECT_TRUE(desk::wait_until([&] { return !fs::exists(dir + "/m.txt"); }));
    EXPECT_EQ(slurp(dir + "/a.txt"), "a\n");
    EXPECT_EQ(slurp(dir + "/z.txt"), "z\n");
}

// A refusal is shown also when eight notifications are held already. Each
// Alt+S on a read-only file is refused; the ninth notice still shows, the
// oldest giving way.
TEST_F(FilesGui, ARefusalShowsAlsoWhenEightNoticesAreHeld) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
    put(dir + "/forty.txt", text);
    Start();
    ASSERT_TRUE(open_row_by_key(0));
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return editor_shown(q); }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d.key("alt+s"));  // three from start-up and five
    ASSERT_TRUE(d.click(1120, 14));
    Picture held;
    ASSERT_TRUE(d.wait_for([&](const Picture& q) { return cards(q, 8); }, 5000, &held));
    // Inside the first card (opaque: the wallpaper's stars do not show
    // through) the oldest notice's text.
    const int cx = 1060, cy = 70, cw = 200, ch = 40;
    ASSERT_TRUE(d.wait_still(cx, cy, cw, ch));
    held = d.picture();
    ASSERT_TRUE(d.key("alt+s"));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return q.differ(held, cx, cy, cw, ch) > 0; }))
        << "the ninth notice changed nothing in the centre";
    keep(d.picture(), "/tmp/desktop_files_ninth.ppm");
    EXPECT_EQ(slurp(dir + "/forty.txt"), text);
}

// The rename field keeps a long name inside its box, and its caret stands at
// the text's end.
TEST_F(FilesGui, TheRenameFieldKeepsItsTextAndCaretInside) {
    const std::string name = "a_rather_long_file_name_for_renaming_in_the_finder.txt";
    put(dir + "/" + name, "keep\n");
    Start();
    ASSERT_TRUE(d.click(300, row_y(0)));
    d.settle(4);
    // "Rename..." is the context menu's second row.
    ASSERT_TRUE(d.right_click(300, row_y(0)));
    d.settle(4);
    ASSERT_TRUE(d.click(350, row_y(0) + 40));
    // The field: white, x 268..467 on row 0; its text from x 272.
    const int top = row_y(0) - 9, text_y = row_y(0) - 7;
    auto caret_x = [&](const Picture& p) {
        for (int x = 700; x >= 272; --x)
            if (p.at(x, text_y + 5) == theme.accent) return x;
        return -1;
    };
    Picture p;
    ASSERT_TRUE(
        d.wait_for([&](const Picture& q) { return q.at(300, top + 1) == 0xFFFFFF && caret_x(q) > 0; }, 5000, &p));
    keep(p, "/tmp/desktop_files_rename.ppm");
    const int caret = caret_x(p);
    EXPECT_LT(caret, 468) << "the caret left the box";
    int ink = -1;
    for (int x = 272; x < caret; ++x)
        for (int y = text_y; y < text_y + 12; ++y)
            if (p.at(x, y) != 0xFFFFFFu) ink = x;
    EXPECT_GE(ink, caret - 4) << "the caret stands apart from the text";
    // Right of the box only the selected row's plate.
    EXPECT_EQ(p.count(472, text_y, 60, 12, theme.selection), 60 * 12) << "the text ran out of the box";
    ASSERT_TRUE(d.key("Escape"));
    EXPECT_EQ(slurp(dir + "/" + name), "keep\n");
}

// "Max windows (16) reached" is shown on the desktop, not only written to
// standard error.
TEST_F(FilesGui, TheWindowLimitIsTold) {
    Start();
    // Two at start-up and fourteen Finders: sixteen open; the next is refused.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(d.key("alt+n"));
    d.settle(10);
    ASSERT_TRUE(d.click(1120, 14));
    EXPECT_TRUE(d.wait_for([&](const Picture& q) { return cards(q, 4) && !cards(q, 5); }));
    keep(d.picture(), "/tmp/desktop_files_limit.ppm");
}

}  // namespace
