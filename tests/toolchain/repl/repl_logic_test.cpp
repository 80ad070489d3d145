// The REPL's building blocks in process: keyword completion, the history
// table, RPN scanning on the data stack, the stack view and shell quoting.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "platform/shell_run/shell_run.h"
#include "tests/support/param_names.h"
#include "toolchain/repl.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

// ---- completion ---------------------------------------------------------------

const std::vector<std::string> kAllKeywords = {
    "변수",     "함수",       "만약",     "아니면",  "혹시",    "동안",         "반환",       "탈출",
    "계속",     "출력값",     "입력",     "글자수",  "글자",    "부분",         "포함",       "문자열변환",
    "숫자변환", "길이",       "추가",     "설정",    "정렬",    "뒤집기",       "거듭제곱",   "루트",
    "사인",     "로그",       "무작위",   "절댓값",  "반올림",  "최소",         "최대",       "셀생성",
    "셀연결",   "셀읽기",     "맵생성",   "맵넣어",  "맵꺼내",  "가져오기",     "구조체",     "반복",
    "선택",     "TCP대기",    "TCP수락",  "TCP읽기", "TCP쓰기", "TCP닫기",      "버퍼생성",   "버퍼쓰기",
    "버퍼읽기", "SHA256",     "참",       "거짓",    "모름",    "버퍼파일쓰기", "버퍼SHA256", "파일소켓범위전송",
    "찾기",     "시작하는가", "끝나는가", "대문자",  "소문자",  "분리",         "합치기",     "치환"};

// expected holds the matches in keyword-list order, because the test compares whole vectors and a
// different order fails as well.
struct CompleteCase {
    const char* prefix;
    std::vector<std::string> expected;
};
// GoogleTest finds PrintTo by argument-dependent lookup; a struct without it or operator<< is
// shown in failure messages as raw bytes.
void PrintTo(const CompleteCase& c, std::ostream* os) { *os << '"' << c.prefix << '"'; }

class ReplCompletion : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(ReplCompletion, MatchesInListOrder) {
    std::vector<std::string> got;
    // The results are copied into std::string so that EXPECT_EQ compares text; const char*
    // elements would be compared by address.
    for (const char* kw : repl_complete(GetParam().prefix)) got.emplace_back(kw);
    EXPECT_EQ(got, GetParam().expected);
}

// The empty prefix matches the whole list. "글자수" comes before the shorter "글자" because list order
// counts, not length. "하" finds nothing although "합치기" looks close: 합 is a different syllable with
// a different last byte. "SHA2567" is longer than the keyword it resembles, so it cannot be a
// prefix of it.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, ReplCompletion,
    ::testing::Values(CompleteCase{"", kAllKeywords},
                      CompleteCase{"TCP", {"TCP대기", "TCP수락", "TCP읽기", "TCP쓰기", "TCP닫기"}},
                      CompleteCase{"버퍼", {"버퍼생성", "버퍼쓰기", "버퍼읽기", "버퍼파일쓰기", "버퍼SHA256"}},
                      CompleteCase{"글자", {"글자수", "글자"}}, CompleteCase{"하", {}},
                      // A partial UTF-8 sequence matches the keywords that begin with those bytes.
                      CompleteCase{"\xEB\xB0", {"반환", "반올림", "반복"}}, CompleteCase{"SHA2567", {}}),
    param_names::by(&CompleteCase::prefix));

// kAllKeywords is a second copy of repl_kw, so adding, removing or moving a keyword means changing
// both. The size check is an ASSERT because the loop indexes the vector up to REPL_KW_COUNT and
// would run past its end if the sizes differed.
TEST(ReplCompletionList, HoldsSixtyFourKeywordsAndEndMark) {
    ASSERT_EQ(kAllKeywords.size(), static_cast<size_t>(REPL_KW_COUNT));
    for (int i = 0; i < REPL_KW_COUNT; ++i) EXPECT_EQ(kAllKeywords[i], repl_kw[i]) << i;
    // The table has one more slot than REPL_KW_COUNT, and that slot holds the empty string as its
    // end.
    EXPECT_STREQ(repl_kw[REPL_KW_COUNT], "");
}

// ---- history ------------------------------------------------------------------

class ReplHistory : public ::testing::Test {
protected:
    // repl_hist and hist_n are globals shared by the whole test program, so they are emptied
    // before each test and again afterwards.
    void SetUp() override { hist_clear(); }
    void TearDown() override { hist_clear(); }
    // Copies the hist_n used rows, oldest first, so that a test can compare the whole table at
    // once.
    std::vector<std::string> stored() const {
        std::vector<std::string> out;
        for (int i = 0; i < hist_n; ++i) out.emplace_back(repl_hist[i]);
        return out;
    }
};

// Only the newest row is compared: the second "a" and the empty line are dropped, "b" is stored,
// the next "a" is stored because the newest row is then "b", and the last "a" is dropped again.
// That leaves a, b, a.
TEST_F(ReplHistory, SkipsEmptyAndRepeatOfNewestOnly) {
    for (const char* l : {"a", "a", "", "b", "a", "a"}) hist_add(l);
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "b", "a"}));
}

TEST_F(ReplHistory, HundredAndFirstLinePushesOutOldest) {
    for (int i = 1; i <= 101; ++i) hist_add(("line " + std::to_string(i)).c_str());
    ASSERT_EQ(hist_n, HIST_MAX);
    EXPECT_STREQ(repl_hist[0], "line 2");
    EXPECT_STREQ(repl_hist[98], "line 100");
    EXPECT_STREQ(repl_hist[99], "line 101");
    // Comparison with the newest line still works once the table is full.
    hist_add("line 101");
    EXPECT_STREQ(repl_hist[0], "line 2");
}

TEST_F(ReplHistory, LongLineStoredCutTo1023Bytes) {
    std::string longl(3000, 'x');
    hist_add(longl.c_str());
    ASSERT_EQ(hist_n, 1);
    EXPECT_EQ(strlen(repl_hist[0]), 1023u);
}

// A long line is cut before the character that does not fit whole, so the
// history never shows half a Korean character; bytes that are no UTF-8 are
// cut where the room ends.
TEST_F(ReplHistory, LongLineCutAtWholeCharacter) {
    const std::string han = "한";  // three bytes
    // name only labels failures; kept is the exact text that must remain of line.
    struct Row {
        const char* name;
        std::string line;
        std::string kept;
    };
    const std::vector<Row> rows = {
        // 1021 ASCII bytes leave two: a three-byte character does not fit.
        {"ThreeByteCharTwoBytesLeft", std::string(1021, 'x') + han + "z", std::string(1021, 'x')},
        {"ThreeByteCharOneByteLeft", std::string(1022, 'x') + han, std::string(1022, 'x')},
        {"ThreeByteCharFitsExactly", std::string(1020, 'x') + han + han, std::string(1020, 'x') + han},
        {"TwoByteChar", std::string(1022, 'x') + "é", std::string(1022, 'x')},
        {"AllKorean",
         [&] {
             // 400 characters of three bytes make 1200 bytes, well over the room of 1023.
             std::string s;
             for (int i = 0; i < 400; ++i) s += han;
             return s;
         }(),
         [&] {
             std::string s;
             // 341 times 3 is exactly 1023, so here the cut falls on a character boundary with no
             // byte left unused.
             for (int i = 0; i < 341; ++i) s += han;
             return s;
         }()},
        {"NotUtf8", std::string(1020, 'x') + std::string(10, '\x80'), std::string(1020, 'x') + std::string(3, '\x80')},
    };
    for (const Row& r : rows) {
        // Without clearing, rows from the previous case would stay and hist_n would not be 1.
        hist_clear();
        hist_add(r.line.c_str());
        ASSERT_EQ(hist_n, 1) << r.name;
        EXPECT_EQ(std::string(repl_hist[0]), r.kept) << r.name;
        // The same long line again is a repeat of the newest one.
        hist_add(r.line.c_str());
        // The incoming line is still uncut while the stored one is cut, so the repeat check has to
        // work on the cut form. Comparing the full line with the stored row would never match and
        // hist_n would become 2.
        EXPECT_EQ(hist_n, 1) << r.name;
    }
}

TEST_F(ReplHistory, ShowsLastTwentyNumberedFromOne) {
    for (int i = 1; i <= 25; ++i) hist_add(("l" + std::to_string(i)).c_str());
    ::testing::internal::CaptureStdout();
    repl_history_show();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string expected;
    // With 25 lines stored, the last twenty are 6 to 25; the number shown is the position in the
    // table counted from one, not a count from 1 to 20.
    for (int i = 6; i <= 25; ++i) {
        char buf[64];
        snprintf(buf, sizeof buf, "  \033[2m%3d\033[0m l%d\n", i, i);
        expected += buf;
    }
    EXPECT_EQ(out, expected);
}

// ---- RPN and the stack view ---------------------------------------------------

class ReplRpn : public ::testing::Test {
protected:
    // Runs once per test suite, so once for ReplRpn and once more for ReplRpnLines, which inherits
    // it.
    static void SetUpTestSuite() { mem_init(); }
    // sp is the number of live entries in the global stack, so setting it to 0 empties the stack
    // without touching the slots.
    void SetUp() override { sp = 0; }
    void TearDown() override { sp = 0; }
    // Reads the stack from bottom to top, so the last element is the top of the stack.
    std::vector<int32_t> values() const {
        std::vector<int32_t> out;
        for (int32_t k = 0; k < sp; ++k) out.push_back(cube_to_int(&stack[k]));
        return out;
    }
};

struct RpnCase {
    const char* line;
    std::vector<int32_t> stack;
};
void PrintTo(const RpnCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// ReplRpn already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReplRpnLines : public ReplRpn, public ::testing::WithParamInterface<RpnCase> {};

TEST_P(ReplRpnLines, LeavesStack) {
    rpn_eval_line(GetParam().line);
    EXPECT_EQ(values(), GetParam().stack) << GetParam().line;
}

// A minus directly before a digit starts a number, otherwise it subtracts: "3 -4 +" adds -4, while
// "3 4 -" gives 3 - 4 = -1. An operator that lacks operands changes nothing, so "5-x" keeps 5, and
// unknown characters are skipped. Numbers outside the int32_t range are clamped to its nearest
// end.
INSTANTIATE_TEST_SUITE_P(Lines, ReplRpnLines,
                         ::testing::Values(RpnCase{"3 4 -", {-1}}, RpnCase{"3 -4 +", {-1}}, RpnCase{"5-x", {5}},
                                           RpnCase{"-x", {}}, RpnCase{"\t 6  7*", {42}}, RpnCase{"20 4/", {5}},
                                           RpnCase{"12 34", {12, 34}}, RpnCase{"1 2 3 + +", {6}},
                                           RpnCase{"ab 8 ? 9", {8, 9}}, RpnCase{"10 3 -\t", {7}},
                                           RpnCase{"99999999999", {INT32_MAX}}, RpnCase{"-99999999999", {INT32_MIN}},
                                           RpnCase{"2147483647 -2147483648", {INT32_MAX, INT32_MIN}}),
                         param_names::by(&RpnCase::line));

TEST_F(ReplRpn, StackKeptFromLineToLine) {
    // The second line has only one number of its own; 12 comes out only if the 3 is still on the
    // stack.
    rpn_eval_line("3");
    rpn_eval_line("4 *");
    EXPECT_EQ(values(), (std::vector<int32_t>{12}));
}

TEST_F(ReplRpn, DotPrintsThroughPrintOpcode) {
    ::testing::internal::CaptureStdout();
    rpn_eval_line("1 2+.");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3\n");
    // The dot takes the printed value off the stack, so the sum 3 is gone afterwards.
    EXPECT_EQ(sp, 0);
}

TEST_F(ReplRpn, CellCommandPrintsNewCell) {
    ::testing::internal::CaptureStdout();
    rpn_eval_line("c");
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(sp, 1);
    // Type -1 marks the entry as a cell reference, not a number.
    EXPECT_EQ(stack[0].type, -1);
    // The cell number depends on what was allocated earlier, so it is read back from the stack
    // instead of being fixed here.
    EXPECT_EQ(out, "\033[33m셀[" + std::to_string(cube_to_int(&stack[0])) + "]\033[0m\n");
}

TEST_F(ReplRpn, StackViewShowsStringsNumbersAndCells) {
    // One Cube is refilled for each push, and the view must still show four different entries.
    Cube c;
    int32_t h = str_new("hi", 2);
    ASSERT_GE(h, 0);
    // The string's handle goes on the stack as an ordinary integer; the view recognises it by
    // value and prints the quoted text.
    push(int_to_cube(&c, h));
    push(int_to_cube(&c, -5));
    push(cell_to_cube(&c, 7));
    // The sum fits in int32_t as long as str_count is at most 483647.
    push(int_to_cube(&c, 2147000000 + str_count));  // past the pool: a plain number
    ::testing::internal::CaptureStdout();
    repl_stack_show();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\033[2m[\033[0m\033[32m\"hi\"\033[0m, -5, \033[33m셀[7]\033[0m, " +
                  std::to_string(2147000000 + str_count) + "\033[2m]\033[0m (깊이 4)\n");
}

TEST_F(ReplRpn, EmptyStackView) {
    ::testing::internal::CaptureStdout();
    rpn_eval_line("=");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n");
}

// ---- shell quoting --------------------------------------------------------------

class ReplQuoting : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplQuoting, ShellReadsBackTheSameBytes) {
    // printf %s adds no newline and treats what follows the format as data, so "-n" comes back as
    // text, where echo could take it for an option.
    const std::string cmd = "printf %s " + shell_quote(GetParam());
    char buf[256] = {};
    // Starts at -1 so that a status that was never filled in cannot pass for success.
    int status = -1;
    long n = shell_capture(cmd.c_str(), buf, sizeof buf - 1, &status);
    EXPECT_EQ(status, 0);
    // Must stop the test here, since a negative n cast to size_t would ask for an enormous string.
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), GetParam());
}

// Each text would change if the quoting let the shell interpret it: "$(echo hi)x", for example,
// would come back as "hix".
INSTANTIATE_TEST_SUITE_P(Texts, ReplQuoting,
                         ::testing::Values("plain", "with space", "it's", "'", "$(echo hi)x", "a;b|c&&d",
                                           "back\\slash \"dq\"", "`id`", "홈 폴더", "-n"),
                         param_names::RowName());

}  // namespace
