#include <memory>

#include "apps_test_util.h"
#include "shell/editor_buffer.h"

namespace {

class EditorBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        win = std::make_unique<CompWindow>();
        std::memset(win.get(), 0, sizeof *win);
        Set({"first"});
    }
    void Set(const std::vector<std::string> &lines) {
        EditorState &e = win->editor;
        std::memset(e.lines, 0, sizeof e.lines);
        for (size_t i = 0; i < lines.size(); ++i) snprintf(e.lines[i], 128, "%s", lines[i].c_str());
        e.line_count = static_cast<int32_t>(lines.size());
    }
    std::vector<std::string> Text() const {
        std::vector<std::string> out;
        for (int i = 0; i < win->editor.line_count; ++i) out.emplace_back(win->editor.lines[i]);
        return out;
    }
    std::unique_ptr<CompWindow> win;
    TempDir dir;
};

TEST_F(EditorBuffer, RingKeepsTheEightNewest) {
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
    struct Row {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    } rows[] = {
        {"empty", "", {""}},
        {"no final feed", "one\ntwo", {"one", "two"}},
        {"long line", std::string(200, 'x') + "\n", {std::string(127, 'x'), std::string(73, 'x')}},
        {"exactly 127", l127 + "\nnext\n", {l127, "next"}},
        {"blank lines kept", "a\n\nb\n", {"a", "", "b"}},
    };
    for (const Row &r : rows) {
        const std::string p = dir / r.name;
        WriteFile(p, r.bytes);
        win->editor.modified = 1;
        win->editor.cur_line = 3;
        ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1) << r.name;
        EXPECT_EQ(Text(), r.lines) << r.name;
        EXPECT_STREQ(win->editor.path, p.c_str());
        EXPECT_EQ(win->editor.modified, 0);
        EXPECT_EQ(win->editor.cur_line, 0);
    }
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "forty", forty);
    ASSERT_EQ(editor_load_file(win.get(), (dir / "forty").c_str()), 1);
    EXPECT_EQ(win->editor.line_count, 32);
    EXPECT_STREQ(win->editor.lines[31], "line 31");
}

TEST_F(EditorBuffer, LoadFailureLeavesBufferAlone) {
    Set({"keep"});
    EXPECT_EQ(editor_load_file(win.get(), (dir / "missing").c_str()), 0);
    EXPECT_EQ(Text(), std::vector<std::string>{"keep"});
    EXPECT_STREQ(win->editor.path, "");
}

TEST_F(EditorBuffer, SaveRoundTripAndFailures) {
    const std::string p = dir / "f.txt";
    WriteFile(p, "a\nbb\nccc\n");
    ASSERT_EQ(editor_load_file(win.get(), p.c_str()), 1);
    std::filesystem::remove(p);
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), 0);
    EXPECT_EQ(ReadFile(p), "a\nbb\nccc\n");
    EXPECT_EQ(win->editor.modified, 0);

    win->editor.path[0] = '\0';
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), -1) << "no path";
    EXPECT_EQ(win->editor.modified, 1);

    snprintf(win->editor.path, sizeof win->editor.path, "%s", (dir / "no/such/dir").c_str());
    EXPECT_EQ(editor_save_file(win.get()), -1);
    EXPECT_EQ(win->editor.modified, 1);
}

TEST_F(EditorBuffer, SaveReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    snprintf(win->editor.path, sizeof win->editor.path, "/dev/full");
    win->editor.modified = 1;
    EXPECT_EQ(editor_save_file(win.get()), -1);
    EXPECT_EQ(win->editor.modified, 1) << "the text is still unsaved";
}

}  // namespace
