// The layout file: reading lines, restoring notes from it, writing it back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <climits>
#include <string>

#include "sticky/clock.h"
#include "sticky/layout_file.h"
#include "sticky/notes.h"
#include "tests/sticky/window_fixture.h"

namespace {

// One stored line and what reading it must give. When usable is false the test stops after the
// return value, so the other members of such a row are never compared.
struct ParseCase {
    const char* name;
    const char* line;
    bool usable;
    int fields, noteNo, rolledUp, savedHeight, fontSize;
    const char* displayKey;
};

// gtest finds this overload by argument lookup and prints a failing row by its name instead of as
// raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class LayoutParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LayoutParse, Fields) {
    const ParseCase& c = GetParam();
    LayoutLine l;
    ASSERT_EQ(layout_parse_line(c.line, &l), c.usable);
    if (!c.usable) return;
    EXPECT_EQ(l.fields, c.fields);
    EXPECT_EQ(l.noteNo, c.noteNo);
    EXPECT_EQ(l.rolledUp, c.rolledUp);
    EXPECT_EQ(l.savedHeight, c.savedHeight);
    EXPECT_EQ(l.fontSize, c.fontSize);
    EXPECT_EQ(l.displayKey, c.displayKey);
}

// Fields are split at bars in the order noteNo, id, ts, r, g, b, x, y, w, h, fontSize, displayKey,
// rolledUp, savedHeight. Twelve is the least that is usable, and the last two count only when both
// are there, so thirteen still reads as rolledUp 0. With sixteen the split stops at fourteen: the
// last field is "300|9|9" and its leading number gives 300.
INSTANTIATE_TEST_SUITE_P(
    Lines, LayoutParse,
    ::testing::Values(
        ParseCase{"Eleven", "0|a|1|2|3|4|5|6|7|8|12", false, 0, 0, 0, 0, 0, ""},
        ParseCase{"Twelve", "3|a|1|2|3|4|5|6|7|8|12|k", true, 12, 3, 0, 0, 12, "k"},
        ParseCase{"ThirteenReadLikeTwelve", "3|a|1|2|3|4|5|6|7|8|12|k|1", true, 13, 3, 0, 0, 12, "k"},
        ParseCase{"Fourteen", "3|a|1|2|3|4|5|6|7|8|12|k|1|300", true, 14, 3, 1, 300, 12, "k"},
        ParseCase{"SixteenRestInLast", "3|a|1|2|3|4|5|6|7|8|12|k|1|300|9|9", true, 14, 3, 1, 300, 12, "k"},
        ParseCase{"TrailingCrDropped", "3|a|1|2|3|4|5|6|7|8|12|key\r", true, 12, 3, 0, 0, 12, "key"},
        ParseCase{"EmptyFieldsCount", "|||||||||||", true, 12, 0, 0, 0, 0, ""},
        // The saved height of 4 is below the smallest note side.
        ParseCase{"LeadingNumberRule", " -7x|a|1|2|3|4|5|6|7|8| 20px|k|1|4z", true, 14, -7, 1, 80, 20, "k"},
        ParseCase{"HugeNumbersSaturate", "99999999999|a|1|2|3|4|5|6|7|8|-99999999999|k", true, 12, INT_MAX, 0, 0,
                  INT_MIN, "k"}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// The note is rolled up, so h holds the collapsed 24 and savedHeight the 300 it returns to.
TEST(LayoutFormat, LineRoundTrips) {
    StickyNote n{};
    n.noteNo = 4;
    std::snprintf(n.id, sizeof n.id, "win-5-4");
    n.ts = 1787000000123LL;
    n.r = 255, n.g = 235, n.b = 150, n.x = -20, n.y = 430, n.w = 260, n.h = 24;
    n.fontSize = 12;
    std::snprintf(n.displayKey, sizeof n.displayKey, "DP-1:1920x1080@0,0");
    n.rolledUp = 1;
    n.savedHeight = 300;
    std::string line = layout_format_line(n);
    EXPECT_EQ(line, "4|win-5-4|1787000000123|255|235|150|-20|430|260|24|12|DP-1:1920x1080@0,0|1|300\n");
    LayoutLine l;
    // The formatted line ends in a newline, which is taken off before parsing.
    ASSERT_TRUE(layout_parse_line(line.substr(0, line.size() - 1), &l));
    EXPECT_EQ(l.ts, n.ts);
    EXPECT_EQ(l.x, -20);
    EXPECT_EQ(l.savedHeight, 300);
}

// The expected values fit size + 12 held within 22 to 96, with sizes of zero or less counted as
// 12: 5 gives 17 and is raised to 22, 20 gives 32, and 84 reaches 96 exactly.
TEST(LayoutFormat, HeaderHeightFromFontSize) {
    EXPECT_EQ(header_height_for(0), 24);
    EXPECT_EQ(header_height_for(-3), 24);
    EXPECT_EQ(header_height_for(5), 22);
    EXPECT_EQ(header_height_for(12), 24);
    EXPECT_EQ(header_height_for(20), 32);
    EXPECT_EQ(header_height_for(84), 96);
    EXPECT_EQ(header_height_for(INT_MAX), 96);
}

// Lines a fuzzer found: numbers at the ends of the int range once reached
// arithmetic that overflowed. They read back within the note bounds.
TEST(LayoutParseBounds, ExtremeGeometryIsBounded) {
    // The rows expect x within -32768 to 32767, w and h within 80 to 16384, and a font size of at
    // most 84. 79 and 16385 lie one step outside their limits. A negative font size is kept, as
    // the -5 row shows.
    struct {
        const char* line;
        int x, w, h, fontSize;
    } cases[] = {
        {"0|i|0|0|0|0|0|0|260|-2147483648|0|", 0, 260, 80, 0},
        {"0|i|0|0|0|0|0|0|-2147483648|220|0|", 0, 80, 220, 0},
        {"0|i|0|0|0|0|0|0|260|220|2147483647|", 0, 260, 220, 84},
        {"0|i|0|0|0|0|-99999999999|0|99999999999|16385|12|", -32768, 16384, 16384, 12},
        {"0|i|0|0|0|0|2147483647|0|79|16384|-5|", 32767, 80, 16384, -5},
    };
    for (const auto& c : cases) {
        LayoutLine l;
        ASSERT_TRUE(layout_parse_line(c.line, &l)) << c.line;
        EXPECT_EQ(l.x, c.x) << c.line;
        EXPECT_EQ(l.w, c.w) << c.line;
        EXPECT_EQ(l.h, c.h) << c.line;
        EXPECT_EQ(l.fontSize, c.fontSize) << c.line;
        // Parsing lets font sizes of zero or less through, so the header height has to stay in
        // range for them too.
        int hd = header_height_for(l.fontSize);
        EXPECT_GE(hd, 22) << c.line;
        EXPECT_LE(hd, 96) << c.line;
    }
}

class LayoutRestore : public StickyWindowTest {};

// The tail follows the bar behind the font size, so the default "|0|0" means an empty displayKey,
// not rolled up and no saved height. Taking no % 100 keeps y within 100 to 199 even for numbers
// close to INT_MAX.
std::string line(int no, int font = 12, const std::string& tail = "|0|0") {
    return std::to_string(no) + "|id-" + std::to_string(no) + "|1787000000|255|245|158|100|" +
           std::to_string(100 + no % 100) + "|260|220|" + std::to_string(font) + "|" + tail + "\n";
}

// Restoring stops at 64 notes and keeps the first ones in file order, so numbers 64 to 69 are left
// out.
TEST_F(LayoutRestore, SeventyLinesGiveSixtyFourNotes) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += line(i);
    put(meta_path(), text);
    EXPECT_EQ(whost_.restore_layout(), 64);
    EXPECT_EQ(g_note_count, 64);
    EXPECT_EQ(g_notes[63].noteNo, 63);
    EXPECT_STREQ(g_notes[63].id, "id-63");
}

TEST_F(LayoutRestore, FontSizeSetsHeaderHeight) {
    put(meta_path(), line(0, 0) + line(1, 5) + line(2, 20));
    ASSERT_EQ(whost_.restore_layout(), 3);
    EXPECT_EQ(g_notes[0].headerH, 24);
    // A stored size of 0 becomes 12 on restore, while 5 is kept although its header is raised to
    // 22.
    EXPECT_EQ(g_notes[0].fontSize, 12);
    EXPECT_EQ(g_notes[1].headerH, 22);
    EXPECT_EQ(g_notes[1].fontSize, 5);
    EXPECT_EQ(g_notes[2].headerH, 32);
    // The text area sits below the taller header.
    EXPECT_EQ(win(2)->area.y, 36);
}

// A note restored larger than the screen (or from a size past the bounds)
// opens no larger than the screen, so nothing of it is out of reach.
TEST_F(LayoutRestore, OversizedNotesOpenWithinTheScreen) {
    put(meta_path(),
        "0|a|1|255|245|158|0|0|260|-2147483648|0|\n"
        "1|b|1|255|245|158|0|0|9000|2147483647|2147483647|\n");
    // The first height is raised to the smallest side, 80. The second note is far wider and taller
    // than the 1920 by 1080 screen, so its window is cut to that.
    ASSERT_EQ(whost_.restore_layout(), 2);
    EXPECT_EQ(win(0)->rect.w, 260);
    EXPECT_EQ(win(0)->rect.h, 80);
    EXPECT_EQ(g_notes[1].headerH, 96);
    EXPECT_EQ(win(1)->rect.x, 0);
    EXPECT_EQ(win(1)->rect.y, 0);
    EXPECT_EQ(win(1)->rect.w, 1920);
    EXPECT_EQ(win(1)->rect.h, 1080);
}

TEST_F(LayoutRestore, NextNumberRisesAboveRestoredOnes) {
    // The next number is one above the highest restored, so the gap at 1 is not filled.
    put(meta_path(), line(0) + line(2));
    ASSERT_EQ(whost_.restore_layout(), 2);
    create_default();
    ASSERT_EQ(g_note_count, 3);
    EXPECT_EQ(g_notes[2].noteNo, 3);
}

TEST_F(LayoutRestore, RolledUpNoteComesBackCollapsedAndUnrollsToSavedHeight) {
    // The stored height, 24, is the collapsed one; the 300 at the end is what unrolling must bring
    // back.
    put(meta_path(), "0|a|1|255|245|158|100|100|260|24|12||1|300\n");
    ASSERT_EQ(whost_.restore_layout(), 1);
    StickyNote& n = g_notes[0];
    EXPECT_EQ(n.rolledUp, 1);
    EXPECT_EQ(win(0)->rect.h, 24);
    EXPECT_FALSE(win(0)->area_visible);
    whost_.note_toggle_rollup(&n);
    EXPECT_EQ(win(0)->rect.h, 300);
    EXPECT_TRUE(win(0)->area_visible);
}

TEST_F(LayoutRestore, RolledUpWithoutSavedHeightUnrollsToStoredHeight) {
    // A saved height of 0 means none was stored, so the height field, 180, takes its place.
    put(meta_path(), "0|a|1|255|245|158|100|100|260|180|12||1|0\n");
    ASSERT_EQ(whost_.restore_layout(), 1);
    EXPECT_EQ(g_notes[0].savedHeight, 180);
}

TEST_F(LayoutRestore, DuplicateAndUnusableNumbersAreSkipped) {
    // INT_MAX cannot be used because the next number has to lie above every restored one. The
    // second 4 is dropped, which leaves 4 and 5, and 6 comes next.
    put(meta_path(), line(4) + line(4) + "2147483647|x|1|1|1|1|1|1|260|220|12|\n" + line(5));
    ASSERT_EQ(whost_.restore_layout(), 2);
    EXPECT_EQ(g_notes[0].noteNo, 4);
    EXPECT_EQ(g_notes[1].noteNo, 5);
    EXPECT_EQ(g_next_note_id, 6);
}

TEST_F(LayoutRestore, NumbersNearTheTopNeverWrap) {
    // The first line moves the next number to INT_MAX, and the later, lower 5 must not pull it
    // back down.
    put(meta_path(), line(2147483646) + line(5));
    ASSERT_EQ(whost_.restore_layout(), 2);
    EXPECT_EQ(g_next_note_id, INT_MAX);
    EXPECT_EQ(g_notes[1].noteNo, 5);
    create_default();  // no number left for a note of its own
    EXPECT_EQ(g_note_count, 2);
}

TEST_F(LayoutRestore, CrLfFileRestoresTheSameNotes) {
    // The empty and the short line are skipped without ending the restore, so note 7 behind them
    // still comes back.
    std::string lf = line(0) + "\n" + "short|line\n" + line(7, 12, "|1|300");
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put(meta_path(), crlf);
    ASSERT_EQ(whost_.restore_layout(), 2);
    EXPECT_STREQ(g_notes[0].displayKey, "");
    EXPECT_EQ(g_notes[1].noteNo, 7);
    EXPECT_EQ(g_notes[1].savedHeight, 300);
    EXPECT_EQ(g_notes[1].rolledUp, 1);
}

TEST_F(LayoutRestore, EachNoteShowsExactlyItsOwnFile) {
    // Notes 0 and 6 are not in the layout; their files are there to show up if a window keeps the
    // wrong text.
    put(note_path(0), "zero");
    put(note_path(5), "five\r\nlines");
    put(note_path(6), "six");
    put(meta_path(), line(5) + line(9));
    ASSERT_EQ(whost_.restore_layout(), 2);
    EXPECT_EQ(win(0)->text, "five\nlines");
    // Note 9 has no file: its window first loaded note_6 (the next free
    // number then), which must not stay.
    EXPECT_EQ(win(1)->text, "");
}

TEST_F(LayoutRestore, UnreadableFileIsMovedAsideNotOverwritten) {
    sticky_make_dirs(meta_path());  // a folder where the file should be: reads fail
    // The plain ".unreadable" name is already taken, so the move has to pick ".unreadable.1" and
    // leave the older file as it was.
    put(meta_path() + ".unreadable", "older");
    EXPECT_EQ(whost_.restore_layout(), 0);
    struct stat st;
    EXPECT_NE(stat(meta_path().c_str(), &st), 0);
    EXPECT_EQ(read_file(meta_path() + ".unreadable"), "older");
    EXPECT_EQ(stat((meta_path() + ".unreadable.1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// No default note is made in place of the missing ones; that is left to the caller.
TEST_F(LayoutRestore, MissingFileRestoresNothing) {
    EXPECT_EQ(whost_.restore_layout(), 0);
    EXPECT_EQ(g_note_count, 0);
}

}  // namespace
