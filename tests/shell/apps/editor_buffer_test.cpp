/*
 * Drives the Editor's buffer without a screen: a zeroed CompWindow is filled by Set or by loading
 * a file from a temporary folder, changed in memory, then saved or undone. The tests check the
 * text and cursor in the window and also the bytes on disk. A load decides whether the file may be
 * saved later, through read_only, and a save has to reach the file that was loaded. A refused save
 * must leave both the disk and the modified flag as they were.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "apps_test_util.h"
#include "shell/editor_buffer.h"

namespace {

class EditorBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        win = std::make_unique<CompWindow>();
        // Zeroing gives every test an empty path, an empty undo ring and a cursor at 0;
        // LoadFailureLeavesBufferAlone relies on the empty path.
        std::memset(win.get(), 0, sizeof *win);
        Set({"first"});
    }
    // Replaces the text behind the Editor's back: cursor, modified, path and read_only stay as
    // they were, so a test can load a file, swap in other text and save to the same file. Rows
    // take 127 bytes and a terminator, and the caller must not pass more lines than there are
    // rows.
    void Set(const std::vector<std::string>& lines) {
        EditorState& e = win->editor;
        std::memset(e.lines, 0, sizeof e.lines);
        for (size_t i = 0; i < lines.size(); ++i) snprintf(e.lines[i], 128, "%s", lines[i].c_str());
        e.line_count = static_cast<int32_t>(lines.size());
    }
    // Each row is read as a C string, so it ends at its first zero byte: the "binary" load case
    // compares as "ab".
    std::vector<std::string> Text() const {
        std::vector<std::string> out;
        for (int i = 0; i < win->editor.line_count; ++i) out.emplace_back(win->editor.lines[i]);
        return out;
    }
    std::unique_ptr<CompWindow> win;
    TempDir dir;
};

TEST_F(EditorBuffer, RingKeepsTheEightNewest) {
    // Nine pushes go into eight places, so state 0 is dropped. The pops then give 8 down to 1, and
    // a ninth finds nothing and returns 0.
    for (int i = 0; i < 9; ++i) {
        Set({"state " + std::to_string(i)});
        win->editor.cur_col = i;
        editor_undo_push(win.get());
    }
    Set({"current"});
    for (int i = 8; i >= 1; --i) {
        ASSERT_EQ(editor_undo_pop_result(win.get()), 1) << i;
        EXPECT_EQ(Text(), std::vector<std::string>{"state " + std::to_string(i)});
        EXPECT_EQ(win->editor.cur_col, i);
    }
    EXPECT_EQ(editor_undo_pop_result(win.get()), 0);
    EXPECT_EQ(Text(), std::vector<std::string>{"state 1"}) << "an empty ring changes nothing";
}

TEST_F(EditorBuffer, PopRestoresCountsAndKeepsModifiedAndPath) {
    Set({"a", "b", "c"});
    win->editor.cur_line = 2;
    editor_undo_push(win.get());
    Set({"x"});
    win->editor.cur_line = 0;
    // The push was made with modified 0 and no path. Both are changed before the pop, so finding 1
    // and "/p" afterwards shows that undo brings back text and cursor but leaves these two alone.
    win->editor.modified = 1;
    snprintf(win->editor.path, sizeof win->editor.path, "/p");
    editor_undo_pop(win.get());  // the hook the shortcut calls
    EXPECT_EQ(Text(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(win->editor.cur_line, 2);
    EXPECT_EQ(win->editor.modified, 1);
    EXPECT_STREQ(win->editor.path, "/p");
    EXPECT_EQ(editor_undo_pop_result(win.get()), 0);
}

TEST_F(EditorBuffer, LoadCases) {
    const std::string l127(127, 'q');
    std::string forty, thirty_two;
    for (int i = 0; i < 40; ++i) forty += "line " + std::to_string(i) + "\n";
    for (int i = 0; i < 32; ++i) thirty_two += "line " + std::to_string(i) + "\n";
    std::vector<std::string> first32;
    for (int i = 0; i < 32; ++i) first32.push_back("line " + std::to_string(i));
    // A row holds 127 bytes, which is no multiple of three, so the cut moves back to 126, after 42
    // whole syllables. The other 8 syllables, 24 bytes, go to the next row; a cut at 127 would
    // split a character.
    std::string korean_long;  // 50 syllables of three bytes: a 150-byte line
    for (int i = 0; i < 50; ++i) korean_long += "가";
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;  // what the Editor shows
        int32_t read_only;
    } rows[] = {
        {"empty", "", {""}, EDITOR_FITS},
        {"no final feed", "one\ntwo", {"one", "two"}, EDITOR_FITS},
        {"exactly 127", l127 + "\nnext\n", {l127, "next"}, EDITOR_FITS},
        {"blank lines kept", "a\n\nb\n", {"a", "", "b"}, EDITOR_FITS},
        {"korean", "첫 줄\n두번째 줄\n", {"첫 줄", "두번째 줄"}, EDITOR_FITS},
        {"tabs and crlf", "a\tb\r\nc\r\n", {"a\tb\r", "c\r"}, EDITOR_FITS},
        {"32 lines", thirty_two, first32, EDITOR_FITS},
        // Files that do not fit whole show what fits and are never saved.
        {"long line", std::string(200, 'x') + "\n", {std::string(127, 'x'), std::string(73, 'x')}, EDITOR_LONG_LINE},
        {"long korean line",
         korean_long + "\n",
         {korean_long.substr(0, 126), korean_long.substr(126)},
         EDITOR_LONG_LINE},
        {"forty lines", forty, first32, EDITOR_TOO_MANY_LINES},
        {"binary", std::string("ab\0cd\n", 6), {"ab"}, EDITOR_NOT_TEXT},
        {"latin-1", "caf\xe9\n", {"caf\xe9"}, EDITOR_NOT_TEXT},
        {"escape bytes", "\x1b[31mred\n", {"\x1b[31mred"}, EDITOR_NOT_TEXT},
    };
    for (const Row& r : rows) {
        const std::string p = dir / r.name;
        WriteFile(p, r.bytes);
        // Set to values a fresh load must clear, so that the checks below cannot pass by chance.
        win->editor.modified = 1;
        win->editor.cur_line = 3;
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1) << r.name;
        EXPECT_EQ(Text(), r.lines) << r.name;
        EXPECT_EQ(win->editor.read_only, r.read_only) << r.name;
        EXPECT_STREQ(win->editor.path, p.c_str());
        EXPECT_EQ(win->editor.modified, 0);
        EXPECT_EQ(win->editor.cur_line, 0);
    }
}

TEST_F(EditorBuffer, AFileThatFitsIsSavedByteForByte) {
    // Rows hold no line feeds, so "one\ntwo" must come back without a final one and "a\n\nb\n"
    // with it: the load has to remember which it was. The carriage returns simply stay in the rows
    // as text.
    const std::string cases[] = {
        "", "one\ntwo", "a\n\nb\n", "첫 줄\n두번째 줄\n", "a\tb\r\nc\r\n", std::string(127, 'q') + "\n", "\n\n"};
    int n = 0;
    for (const std::string& bytes : cases) {
        const std::string p = dir / ("f" + std::to_string(n++));
        WriteFile(p, bytes);
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1);
        win->editor.modified = 1;
        ASSERT_EQ(editor_save_file(win.get()), 0) << bytes;
        EXPECT_EQ(ReadFile(p), bytes);
    }
}

TEST_F(EditorBuffer, AFileThatDidNotFitIsNeverWritten) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "line " + std::to_string(i) + "\n";
    std::string big(10 << 20, 'z');
    // Too many lines, a line too long, bytes that are not text, and ten megabytes in a single
    // line. The literal after \x7f is split because the E would otherwise count as another hex
    // digit, and the length 7 keeps the zero byte inside the string.
    const std::string cases[] = {hundred, std::string(300, 'x') + "\n",
                                 std::string("\x7f"
                                             "ELF\0\1\2",
                                             7),
                                 big};
    int n = 0;
    for (const std::string& bytes : cases) {
        const std::string p = dir / ("g" + std::to_string(n++));
        WriteFile(p, bytes);
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1);
        EXPECT_NE(win->editor.read_only, EDITOR_FITS) << n;
        // Puts an edit in the buffer, so the refusal is tested with unsaved work at stake.
        win->editor.lines[0][0] = 'Q';
        win->editor.modified = 1;
        EXPECT_EQ(editor_save_file(win.get()), -1) << n;
        EXPECT_EQ(win->editor.modified, 1);
        // Compared inside EXPECT_TRUE so that a failure does not print ten megabytes.
        EXPECT_TRUE(ReadFile(p) == bytes) << "case " << n << " changed on disk";
    }
}

TEST_F(EditorBuffer, APipeOrAFolderIsShownEmptyAndReadOnlyWithoutWaiting) {
    const std::string fifo = dir / "pipe";
    // Nobody writes to this pipe, and a plain blocking open for reading would wait for a writer
    // for ever, hanging the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder");
    for (const std::string& p : {fifo, dir / "folder"}) {
        // Unlike a missing file, which gives 0, these count as loaded: the window shows one empty
        // line and read_only stops the save.
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1) << p;
        EXPECT_EQ(win->editor.read_only, EDITOR_UNREADABLE) << p;
        EXPECT_EQ(Text(), std::vector<std::string>{""});
        EXPECT_EQ(editor_save_file(win.get()), -1);
    }
}

TEST_F(EditorBuffer, SaveKeepsTheFileModeAndALinkToIt) {
    const std::string p = dir / "script.sh", link = dir / "link.sh";
    // The execute bits of 0750 are not what a newly made file gets, so a save that failed to carry
    // the mode over would show.
    WriteFile(p, "echo a\n", 0750);
    std::filesystem::create_symlink(p, link);
    // Loaded through the link: the new text must reach script.sh, and the link must still be a
    // link rather than be replaced by a plain file.
    ASSERT_EQ(editor_load_file(win.get(), link.c_str()), 1);
    snprintf(win->editor.lines[0], 128, "echo b");
    ASSERT_EQ(editor_save_file(win.get()), 0);
    EXPECT_EQ(ReadFile(p), "echo b\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// The file saved is the one opened: a link swapped in afterwards, for the
// file, for the link it was opened through, or for its folder, is never
// followed to another file.
TEST_F(EditorBuffer, SaveGoesToTheFileOpenedWhateverIsSwappedInLater) {
    struct Row {
        const char* name;
        const char* opened;  // relative to the folder
        std::function<void(const std::string&)> swap;
        const char* saved;  // the file that gets the new text
    };
    // Removing acts on the link itself, not on what it points to, so the old target keeps its
    // text.
    const auto relink = [](const std::string& at, const std::string& to) {
        std::filesystem::remove(at);
        std::filesystem::create_symlink(to, at);
    };
    // In the last row sub/a.txt is real/a.txt when opened. After the swap the same path leads to
    // elsewhere/a.txt, yet the save must land in real/a.txt. In the first row the opened name
    // itself becomes a link to other.txt, and the save must put a plain file there instead of
    // writing through it.
    const Row rows[] = {
        {"file_replaced_by_a_link", "a.txt", [&](const std::string& d) { relink(d + "/a.txt", d + "/other.txt"); },
         "a.txt"},
        {"link_opened_through_retargeted", "link.txt",
         [&](const std::string& d) { relink(d + "/link.txt", d + "/other.txt"); }, "a.txt"},
        {"folder_link_retargeted", "sub/a.txt", [&](const std::string& d) { relink(d + "/sub", d + "/elsewhere"); },
         "real/a.txt"},
    };
    for (const Row& row : rows) {
        // Each swap alters the tree, so every row builds its own.
        TempDir d;
        const std::string base = d.path();
        std::filesystem::create_directories(base + "/real");
        std::filesystem::create_directories(base + "/elsewhere");
        std::filesystem::create_symlink(base + "/real", base + "/sub");
        WriteFile(base + "/a.txt", "old\n");
        WriteFile(base + "/real/a.txt", "old\n");
        WriteFile(base + "/elsewhere/a.txt", "theirs\n");
        WriteFile(base + "/other.txt", "theirs\n");
        std::filesystem::create_symlink(base + "/a.txt", base + "/link.txt");
        ASSERT_EQ(editor_load_file(win.get(), (base + "/" + row.opened).c_str()), 1) << row.name;
        row.swap(base);
        snprintf(win->editor.lines[0], 128, "mine");
        win->editor.modified = 1;
        ASSERT_EQ(editor_save_file(win.get()), 0) << row.name;
        EXPECT_EQ(ReadFile(base + "/" + row.saved), "mine\n") << row.name;
        EXPECT_FALSE(std::filesystem::is_symlink(base + "/" + row.saved)) << row.name;
        EXPECT_EQ(ReadFile(base + "/other.txt"), "theirs\n") << row.name << ": a link was followed";
        EXPECT_EQ(ReadFile(base + "/elsewhere/a.txt"), "theirs\n") << row.name << ": a link was followed";
    }
}

TEST_F(EditorBuffer, LoadFailureLeavesBufferAlone) {
    Set({"keep"});
    EXPECT_EQ(editor_load_file(win.get(), (dir / "missing").c_str()), 0);
    EXPECT_EQ(Text(), std::vector<std::string>{"keep"});
    // The path is still the empty one from SetUp, so a failed load does not take over the name it
    // was given.
    EXPECT_STREQ(win->editor.path, "");
}

TEST_F(EditorBuffer, SaveRoundTripAndFailures) {
    const std::string p = dir / "f.txt";
    WriteFile(p, "a\nbb\nccc\n");
    ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1);
    // With the file gone, the bytes found after the save can come only from the buffer.
    std::filesystem::remove(p);
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), 0);
    EXPECT_EQ(ReadFile(p), "a\nbb\nccc\n");
    EXPECT_EQ(win->editor.modified, 0);

    win->editor.path[0] = '\0';
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), -1) << "no path";
    EXPECT_EQ(win->editor.modified, 1);

    // The parent folder does not exist, so no file can be made there; the text must still count as
    // unsaved.
    snprintf(win->editor.path, sizeof win->editor.path, "%s", (dir / "no/such/dir").c_str());
    EXPECT_EQ(editor_save_file(win.get()), -1);
    EXPECT_EQ(win->editor.modified, 1);
}

// Names as long as a folder takes (229 to 255 bytes) are saved like short
// ones, with nothing left beside them.
TEST_F(EditorBuffer, NamesUpToTheLongestAreSaved) {
    // 228 is the last length below the long range, 229 its first, and 255 the most Linux allows
    // for one name. At 255 there is no room for a suffix, so a helper file named after this one
    // could not be made.
    for (const size_t length : {size_t{228}, size_t{229}, size_t{255}}) {
        const std::string p = dir / (std::string(length - 4, 'n') + ".txt");
        WriteFile(p, "old\n");
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1) << length;
        snprintf(win->editor.lines[0], 128, "new");
        win->editor.modified = 1;
        EXPECT_EQ(editor_save_file(win.get()), 0) << length;
        EXPECT_EQ(win->editor.modified, 0);
        EXPECT_EQ(ReadFile(p), "new\n");
        // The iterator leaves out "." and "..", so 1 means the saved file is alone in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << length;
        // Without this the next length would count two files.
        std::filesystem::remove(p);
    }
}

// What another program does to the file between the Editor's read and its
// save: a save that would silently undo it is refused (nothing written, the
// text still unsaved) until the person asks to go over it. A removed file is
// written again: nothing is lost by that.
TEST_F(EditorBuffer, SaveDoesNotSilentlyReplaceAChangeOnDisk) {
    struct Row {
        const char* name;
        bool opened;  // the file was there when opened (else opened as a new file)
        std::function<void(const std::string&)> change;
        bool asks;
    };
    const Row rows[] = {
        {"rewritten in place", true, [](const std::string& p) { WriteFile(p, "theirs, longer\n"); }, true},
        {"same size, newer time", true,
         [](const std::string& p) {
             // The same seven bytes in size as "theirs\n", so the size cannot give the change
             // away.
             WriteFile(p, "THEIRS\n");
             // The first entry leaves the access time alone. The second sets the modification time
             // to 2,000,000,000 seconds after 1970, in 2033, so it differs from the loaded one
             // however coarse the file system's clock is.
             const timespec t[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
             // A failing ASSERT here leaves just this lambda, not the test, which goes on with the
             // row.
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
         },
         true},
        {"replaced by rename", true,
         [](const std::string& p) {
             // The new file has the very text and size of the old one. It is still another file
             // under the same name, so the save has to ask.
             WriteFile(p + ".new", "theirs\n");
             std::filesystem::rename(p + ".new", p);
         },
         true},
        {"made while opened as new", false, [](const std::string& p) { WriteFile(p, "theirs\n"); }, true},
        {"removed", true, [](const std::string& p) { std::filesystem::remove(p); }, false},
        {"untouched", true, [](const std::string&) {}, false},
    };
    for (const Row& r : rows) {
        const std::string p = dir / "f.txt";
        // The rows share one name, so the file of the row before has to go.
        std::filesystem::remove(p);
        if (r.opened) {
            WriteFile(p, "theirs\n");
            ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1) << r.name;
        } else {
            // Opening a name that does not exist yet: no load takes place, just an empty text and
            // a path. A file found there at the save must then be someone else's.
            Set({""});
            editor_set_path(win.get(), p.c_str());
        }
        r.change(p);
        // Read after the other program's change: this is the text a refused save must leave in
        // place.
        const std::string before = std::filesystem::exists(p) ? ReadFile(p) : "";
        Set({"mine"});
        win->editor.modified = 1;
        // For the removed and the untouched file a plain save is enough.
        if (!r.asks) {
            EXPECT_EQ(editor_save_file(win.get()), 0) << r.name;
            EXPECT_EQ(ReadFile(p), "mine\n") << r.name;
            continue;
        }
        // The refusal has its own result, apart from the -1 of a failed save, so the caller can
        // tell when asking the person makes sense.
        EXPECT_EQ(editor_save_file(win.get()), EDITOR_SAVE_CHANGED) << r.name;
        EXPECT_EQ(ReadFile(p), before) << r.name;
        EXPECT_EQ(win->editor.modified, 1) << r.name;
        EXPECT_EQ(editor_save_file_over(win.get()), 0) << r.name;
        EXPECT_EQ(ReadFile(p), "mine\n") << r.name;
        EXPECT_EQ(win->editor.modified, 0) << r.name;
        // Saved here last: the next save needs no asking.
        Set({"mine again"});
        // Saving over must also renew what the Editor remembers of the file, or its own write
        // would look like another program's change here.
        EXPECT_EQ(editor_save_file(win.get()), 0) << r.name;
        EXPECT_EQ(ReadFile(p), "mine again\n") << r.name;
    }
}

TEST_F(EditorBuffer, SaveReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Linux's /dev/full fails writes with "no space left", which stands in for a full disk. The
    // path is set directly, without a load.
    snprintf(win->editor.path, sizeof win->editor.path, "/dev/full");
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), -1);
    EXPECT_EQ(win->editor.modified, 1) << "the text is still unsaved";
}

}  // namespace
