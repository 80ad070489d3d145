// Note texts: conversions, titles, files written whole, the layout file
// written from the live notes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdlib>

#include "sticky/clock.h"
#include "sticky/note_files.h"
#include "sticky/notes.h"
#include "tests/sticky/window_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

// The texts are std::string, not char pointers, so that a NUL inside them does not end them early.
struct DisplayCase {
    const char* name;
    std::string in;
    std::string want;
};

TEST(NoteText, ForDisplay) {
    // Each byte that cannot be part of a valid sequence becomes its own U+FFFD, so the three bytes
    // of a surrogate give three. Literals such as "a\xFF" "b" are split because a hex escape
    // swallows every hex digit after it, and b is one.
    const DisplayCase cases[] = {
        {"CrLfBecomesLf", "a\r\nb\r\n", "a\nb\n"},
        {"LoneCrStays", "a\rb", "a\rb"},
        {"BomStays", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
        {"StrayByte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"CutSequence", "\xEC\x9E", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Nul", std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},
        {"HangulAndEmoji", "장보기 📎", "장보기 📎"},
    };
    for (const DisplayCase& c : cases) EXPECT_EQ(text_for_display(c.in), c.want) << c.name;
}

TEST(NoteText, FromDisplayGivesCrLf) {
    EXPECT_EQ(text_from_display("milk\neggs\n"), "milk\r\neggs\r\n");
    EXPECT_EQ(text_from_display("\n"), "\r\n");
    // A break that already has its CR is left alone, so converting twice does no harm.
    EXPECT_EQ(text_from_display("a\r\nb"), "a\r\nb");
    EXPECT_EQ(text_from_display(""), "");
}

// The conversion as it was first written, character by character: the
// line-by-line one must give the same bytes.
std::string from_display_reference(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Looks back in the input, not the output, and tests i first so that nothing before the
        // start is read. "\n\n" becomes "\r\n\r\n", while "\r\r\n" stays as it is.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

TEST(NoteText, FromDisplayAsTheCharacterByCharacterConversion) {
    // The expected text stays empty here, since the reference conversion supplies it.
    const DisplayCase cases[] = {
        {"LfAtBothEnds", "\nmilk\n", ""},
        {"CrBeforeLfStaysOne", "a\r\nb\r\r\n", ""},
        {"LoneCr", "a\rb\r", ""},
        {"LfRuns", "\n\n\n", ""},
        {"NoBreak", "장보기 📎", ""},
        {"NulInside", std::string("a\0\nb", 4), ""},
        // More breaks than the room set aside for them at first.
        {"OnlyBreaks", std::string(5000, '\n'), ""},
        {"LongLines", std::string(70000, 'x') + "\n" + std::string(3, 'y') + "\r\n\n", ""},
    };
    for (const DisplayCase& c : cases) EXPECT_EQ(text_from_display(c.in), from_display_reference(c.in)) << c.name;
}

TEST(NoteText, FirstLine) {
    EXPECT_EQ(text_first_line("장보기\r\n우유", 256), "장보기");
    EXPECT_EQ(text_first_line("one\ntwo", 256), "one");
    EXPECT_EQ(text_first_line("no breaks", 256), "no breaks");
    EXPECT_EQ(text_first_line("장보기", 3), "장보");  // cap - 1 characters, never half of one
    // A cap of 0 gives an empty title; the cap - 1 rule starts at 1.
    EXPECT_EQ(text_first_line("abc", 0), "");
    EXPECT_EQ(text_first_line("", 256), "");
}

class NoteFiles : public StickyWindowTest {};

TEST_F(NoteFiles, TitleComesFromTheTextArea) {
    create_default();
    layer_.text_set(g_notes[0].hwnd, "장보기\n우유");
    EXPECT_EQ(note_title_w(&g_notes[0], 256), "장보기");
    // Without its text area the record has no title to offer, and the call must cope with the
    // null.
    g_notes[0].edit = nullptr;
    EXPECT_EQ(note_title_w(&g_notes[0], 256), "");
}

TEST_F(NoteFiles, EmptyFileLeavesTheTextAndInvalidBytesShowAsReplacement) {
    create_default();
    layer_.text_set(g_notes[0].hwnd, "kept");
    // An empty file must not wipe what the window already shows.
    put(note_path(0), "");
    whost_.load_note_text(&g_notes[0]);
    EXPECT_EQ(win(0)->text, "kept");
    put(note_path(0), "bad\xFF\r\nline");
    whost_.load_note_text(&g_notes[0]);
    EXPECT_EQ(win(0)->text, "bad\xEF\xBF\xBD\nline");
}

TEST_F(NoteFiles, TextAllocReadsWindowOrFile) {
    create_default();
    layer_.text_set(g_notes[0].hwnd, "a\nb");
    char* t = whost_.note_text_alloc(&g_notes[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "a\r\nb");
    std::free(t);
    // A zeroed record has no window, so its text comes from the file of its number. While that
    // file is missing the result is an allocated empty string, not null, and the caller still
    // frees it.
    StickyNote bare{};
    bare.noteNo = 42;
    t = whost_.note_text_alloc(&bare);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    std::free(t);
    put(note_path(42), "raw\xFF");
    t = whost_.note_text_alloc(&bare);
    EXPECT_STREQ(t, "raw\xFF");  // file bytes as they are
    std::free(t);
}

TEST_F(NoteFiles, SetTextWritesFileAndWindowWithoutAutosave) {
    create_default();
    // An edit by the user would stamp the note with the clock's time, so finding this 5 again
    // shows that the call did not count as one.
    g_notes[0].ts = 5;
    whost_.note_set_text(&g_notes[0], "x\r\ny");
    EXPECT_EQ(read_file(note_path(0)), "x\r\ny");
    EXPECT_EQ(file_mode(note_path(0)), 0600);
    EXPECT_EQ(win(0)->text, "x\ny");
    EXPECT_EQ(g_notes[0].ts, 5);
}

TEST_F(NoteFiles, MetaSaveLeavesOutLoginNoteAndStoresMonitorOfCentre) {
    layer_.monitor_list = {{"a", {0, 0, 1920, 1080}}, {"b", {1920, 0, 1280, 1024}}};
    sticky_clock_set(1787000000);
    create_default();
    create_default();
    create_default();
    std::snprintf(g_notes[0].id, sizeof g_notes[0].id, "one");
    // The login note is put in the middle so that the layout must skip a record: the lines
    // expected below are numbered 0 and 2.
    g_notes[1].isLoginNote = 1;
    // The left edge is still on a, but the centre is at 1900 + 260 / 2 = 2030, past the 1920 where
    // b begins, so b is the monitor stored.
    layer_.window_move_resize(g_notes[2].hwnd, {1900, 50, 260, 200});  // centre on b
    whost_.meta_save();
    EXPECT_EQ(read_file(meta_path()),
              "0|one|0|255|235|150|830|430|260|220|12|a:1920x1080@0,0|0|0\n"
              "2||0|255|235|150|1900|50|260|200|12|b:1280x1024@1920,0|0|0\n");
    EXPECT_EQ(file_mode(meta_path()), 0600);
    EXPECT_EQ(file_mode(notes_dir()), 0700);
    // The record follows the window.
    EXPECT_EQ(g_notes[2].x, 1900);
    EXPECT_STREQ(g_notes[2].displayKey, "b:1280x1024@1920,0");
}

// Counts entries of a folder whose name starts with prefix.
int count_entries(const std::string& dir, const std::string& prefix) {
    int n = 0;
    // A folder that cannot be opened counts as 0 entries.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(NoteFiles, WriteOverFileSizeLimitKeepsOldFiles) {
    create_default();
    layer_.type(g_notes[0].hwnd, "old text");
    whost_.meta_save();
    std::string old_meta = read_file(meta_path());
    // Without this check, the comparison at the end would also hold if the layout had never been
    // written.
    ASSERT_FALSE(old_meta.empty());

    {
        // 16 bytes are fewer than any of the writes in this block needs: two texts of 100 bytes
        // and a layout line. The block ends the limit's life before the results are read.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        layer_.type(g_notes[0].hwnd, std::string(100, 'n'));  // autosave
        whost_.note_set_text(&g_notes[0], std::string(100, 's').c_str());
        // The move makes the new layout differ from the saved one, so an unchanged file later
        // means the write failed, not that it wrote the same bytes again.
        layer_.window_move_resize(g_notes[0].hwnd, {1, 2, 260, 220});
        whost_.meta_save();
    }

    EXPECT_EQ(read_file(note_path(0)), "old text");
    EXPECT_EQ(read_file(meta_path()), old_meta);
    // The dot at the end of the prefix keeps note_0.txt itself out of the count; only longer names
    // built on it match.
    EXPECT_EQ(count_entries(notes_dir(), "note_0.txt."), 0);  // no temporary left behind
    EXPECT_EQ(count_entries(notes_dir(), "meta.psv."), 0);
}

}  // namespace
