// Document-object numbers, the console file dialog and the clipboard.
#include <cstdlib>

#include "tests/vm/tools/tools_rows.h"
#include "vm/dom/dom.h"

namespace {

// The counters live for the whole run of the machine; each row starts them
// as a fresh machine has them.
class DomStack : public testing::TestWithParam<ShownRow> {};
// Each number in the first row's answer depends on the resets: elements count 1000, 1001 and texts
// 2000, 2001. The second DOM_CREATE and DOM_TEXT take the integer 0 in place of a string and still
// use up the next number.
TEST_P(DomStack, Row) {
    dom_next_id = DOM_FIRST_ELEMENT;
    dom_text_id = DOM_FIRST_TEXT;
    expect_shown_row(GetParam());
}

// In fixed_answers the 9 at the bottom checks operand counts. DOM_APPEND, DOM_SET_TEXT and
// DOM_SET_HTML take two values, DOM_SET_ATTR and DOM_EVENT three, the others one. An opcode that
// popped too many or too few would shift the whole expected stack, not just its own answer.
INSTANTIATE_TEST_SUITE_P(Dom, DomStack,
                         testing::Values(ShownRow{"create_and_text_number_apart",
                                                  {Str("div"), "DOM_CREATE", Str("hi"), "DOM_TEXT", 0, "DOM_CREATE", 0,
                                                   "DOM_TEXT"},
                                                  {"1000", "2000", "1001", "2001"}},
                                         ShownRow{"fixed_answers",
                                                  {9,
                                                   1,
                                                   2,
                                                   "DOM_APPEND",
                                                   1,
                                                   2,
                                                   3,
                                                   "DOM_SET_ATTR",
                                                   Str("x"),
                                                   "DOM_GET_BY_ID",
                                                   1,
                                                   2,
                                                   3,
                                                   "DOM_EVENT",
                                                   1,
                                                   "DOM_REMOVE",
                                                   1,
                                                   2,
                                                   "DOM_SET_TEXT",
                                                   1,
                                                   2,
                                                   "DOM_SET_HTML",
                                                   Str("p"),
                                                   "DOM_QUERY"},
                                                  {"9", "1", "1", "-1", "1", "1", "1", "1", "-1"}}),
                         shown_row_name);

// One dialog run: mode is the operand, input is the whole of standard input, shown is the path
// left on the stack, and word is the Korean verb that the prompt carries for that mode.
struct DialogRow {
    std::string name;
    int32_t mode;
    std::string input;
    std::string shown;
    std::string word;
};
// GoogleTest finds this overload by argument lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const DialogRow& row, std::ostream* os) { *os << row.name; }

class FileDialog : public testing::TestWithParam<DialogRow> {};
TEST_P(FileDialog, Row) {
    const DialogRow& row = GetParam();
    ProgramSpec s({row.mode, "FILE_DIALOG"});
    s.stdin_text = row.input;
    const ProgramResult r = run_program(s);
    // The one-element vector also shows that the mode was popped and only the path pushed.
    EXPECT_EQ(r.shown, std::vector<std::string>{row.shown});
    // The comparison is exact, so any further text on standard error fails the row.
    EXPECT_EQ(r.err, "[FILE_DIALOG] " + row.word + " 경로 입력: ");
}
// Only the first line is read, so "next" never reaches the path. Trailing CRs all go, however
// many, while the space inside "/tmp/x y" stays. End of input gives an empty string, not an error
// number. Modes 1 and 2 both prompt with the save word.
INSTANTIATE_TEST_SUITE_P(Console, FileDialog,
                         testing::Values(DialogRow{"crlf_trimmed", 0, "a.txt\r\nnext\n", "'a.txt'", "열기"},
                                         DialogRow{"save_word", 2, "/tmp/x y\n", "'/tmp/x y'", "저장"},
                                         DialogRow{"end_of_input", 1, "", "''", "저장"},
                                         DialogRow{"all_trailing_breaks", 0, "p\r\r\n", "'p'", "열기"}),
                         [](const testing::TestParamInfo<DialogRow>& info) { return info.param.name; });

// The clipboard opcodes hold nothing: a copy pushes 0 and a later paste is
// still the empty string.
TEST(Clipboard, PasteAfterCopyIsEmpty) {
    // Both copies pop their operand, the string as well as the integer 5, so the stack ends with
    // two zeros and the pasted empty string.
    const ProgramResult r = run_program(ProgramSpec({Str("복사 text"), "CLIP_COPY", 5, "CLIP_COPY", "CLIP_PASTE"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"0", "0", "''"})) << r.err;
}

}  // namespace
