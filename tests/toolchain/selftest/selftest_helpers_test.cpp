// The self-test's helpers in-process: the screenshot writer at a name anyone
// could have planted something on, and the focus cycling over window records.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gfx/framebuffer.h"
#include "shell/comp_state.h"
#include "shell/selftest/selftest.h"
#include "tests/support/file_size_limit.h"
#include "tests/toolchain/support/tool_test_support.h"

namespace {

TEST(SelfTestPpm, WritesHeaderThenRedGreenBlueRowByRowInAPrivateFile) {
    ScratchDir dir;
    const std::string path = dir / "shot.ppm";
    // The last pixel has a non-zero top byte, which must not reach the file: 0xAB000001 is written
    // as 00 00 01.
    const uint32_t pixels[6] = {0x123456, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xAB000001};
    ASSERT_EQ(selftest_write_ppm(path.c_str(), pixels, 3, 2), 0);
    // The lengths are given explicitly because the pixel bytes contain zeros, at which a plain C
    // string would end. The header takes 11 bytes and six pixels take 18, so the file has 29.
    const std::string want = std::string("P6\n3 2\n255\n") + std::string("\x12\x34\x56\xFF\x00\x00\x00\xFF\x00", 9) +
                             std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x01", 9);
    EXPECT_EQ(read_text(path), want);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits; st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(selftest_file_size(path.c_str()), static_cast<long long>(want.size()));
}

TEST(SelfTestPpm, ReplacesTheContentOfAnOlderLongerFileAndMakesItPrivate) {
    ScratchDir dir;
    const std::string path = dir / "shot.ppm";
    // The old content is much longer than the new picture, so a writer that did not shorten the
    // file would leave a tail of x bytes behind.
    write_text(path, std::string(500, 'x'));
    // Set by chmod because the mode of a newly created file depends on the umask; the test needs a
    // start that is known to be readable by others.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const uint32_t pixel = 0x010203;
    ASSERT_EQ(selftest_write_ppm(path.c_str(), &pixel, 1, 1), 0);
    // 11 header bytes plus one pixel of 3 bytes make 14.
    EXPECT_EQ(read_text(path), std::string("P6\n1 1\n255\n\x01\x02\x03", 14));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What may already sit at the screenshot's name; each must be refused and
// left as it was, without blocking.
enum class Planted { LinkToFile, DanglingLink, Fifo, Directory, MissingFolder };

// what also becomes the test's name, so it may hold only letters, digits and underscores.
struct RefusalCase {
    const char* what;
    Planted planted;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class SelfTestPpmRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SelfTestPpmRefusal, RefusesAndLeavesWhatIsThere) {
    ScratchDir dir;
    const std::string victim = dir / "victim", path = dir / "shot.ppm";
    // target is the name handed to the writer. It equals path except in the missing-folder case,
    // where nothing is put at path at all.
    std::string target = path;
    switch (GetParam().planted) {
        case Planted::LinkToFile:
            write_text(victim, "keep");
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
            break;
        // victim is never created in this case, so the link points at nothing; a writer that
        // followed it would create the file.
        case Planted::DanglingLink: ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); break;
        // Opening a FIFO for writing normally waits for a reader, and there is none here, so a
        // blocking open would hang the test instead of failing it.
        case Planted::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case Planted::Directory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
        case Planted::MissingFolder: target = dir / "no/such/shot.ppm"; break;
    }
    const uint32_t pixels[4] = {1, 2, 3, 4};
    EXPECT_EQ(selftest_write_ppm(target.c_str(), pixels, 2, 2), -1);
    // The size query refuses the same five cases. The link to a file shows that it does not follow
    // links: victim has 4 bytes, yet the answer must be -1.
    EXPECT_EQ(selftest_file_size(target.c_str()), -1);
    switch (GetParam().planted) {
        case Planted::LinkToFile: EXPECT_EQ(read_text(victim), "keep"); break;
        case Planted::DanglingLink: EXPECT_FALSE(path_exists(victim)) << "the link's target must not be created"; break;
        default: break;
    }
    // What was planted must still be there. For the dangling link this holds only if path_exists
    // looks at the link itself and not at its target.
    if (GetParam().planted != Planted::MissingFolder) {
        EXPECT_TRUE(path_exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, SelfTestPpmRefusal,
                         testing::Values(RefusalCase{"link_to_file", Planted::LinkToFile},
                                         RefusalCase{"dangling_link", Planted::DanglingLink},
                                         RefusalCase{"fifo", Planted::Fifo},
                                         RefusalCase{"directory", Planted::Directory},
                                         RefusalCase{"missing_folder", Planted::MissingFolder}),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.what); });

// A write cut short (here by the file-size limit) is a failure, and the
// partial file does not stay behind looking like a screenshot.
TEST(SelfTestPpm, ShortWriteFailsAndRemovesThePartialFile) {
    ScratchDir dir;
    const std::string path = dir / "shot.ppm";
    // 64 x 64 pixels take 12288 bytes plus a 13-byte header, far beyond the limit of 1000, so the
    // write fails partway.
    std::vector<uint32_t> pixels(64 * 64, 0x808080);
    int rc;
    {
        // The inner block ends the limit's lifetime before the results are checked, which is why
        // rc is declared outside it.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        rc = selftest_write_ppm(path.c_str(), pixels.data(), 64, 64);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(path_exists(path));
}

TEST(SelfTestPixels, DistinctRedLevelsIgnoreGreenBlueAndStopAtTheCap) {
    const uint32_t pixels[6] = {0x000000, 0x00FFFF, 0x010000, 0x0100FF, 0xFF0000, 0x7F1234};
    // The red bytes are 00, 00, 01, 01, FF and 7F, so four are distinct. The pairs that differ
    // only in green or blue count once.
    EXPECT_EQ(selftest_distinct_reds(pixels, 6, 256), 4);
    // The third argument is the cap: counting ends at 2 although four levels are present.
    EXPECT_EQ(selftest_distinct_reds(pixels, 6, 2), 2);
    EXPECT_EQ(selftest_distinct_reds(pixels, 0, 256), 0);
}

// Window records with ids 10, 11, 12, ... and the given visibility.
struct FocusCase {
    const char* what;
    // One entry per window; the length of the list is also the window count.
    std::vector<int> visible;
    int32_t focused_id;  // 0: none
    // The expected return value, true only when the focus moves to another window.
    bool changed;
    int32_t focused_after;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.what; }

class SelfTestCycleFocus : public testing::TestWithParam<FocusCase> {};

TEST_P(SelfTestCycleFocus, FocusesTheNextVisibleWindowWrappingRound) {
    const FocusCase& c = GetParam();
    // CompState is created afresh for each case, apart from g_comp, so no window or focus carries
    // over between cases.
    auto s = std::make_unique<CompState>();
    s->window_count = static_cast<int32_t>(c.visible.size());
    for (int i = 0; i < s->window_count; ++i) {
        // Ids differ from the array indexes on purpose of the check: a result that mixed up the
        // two would give 1 where 11 is expected.
        s->windows[i].id = 10 + i;
        s->windows[i].visible = c.visible[i];
    }
    s->focused_id = c.focused_id;
    EXPECT_EQ(selftest_cycle_focus(s.get()), c.changed);
    EXPECT_EQ(s->focused_id, c.focused_after);
}

// In "skips_hidden" the focus is on 10, window 11 is hidden and 12 gets the focus. With a single
// visible window the search comes back to where it started and reports no change. Focus id 0
// matches no record, so the search takes the first visible window, here 11.
INSTANTIATE_TEST_SUITE_P(Windows, SelfTestCycleFocus,
                         testing::Values(FocusCase{"next", {1, 1, 1}, 10, true, 11},
                                         FocusCase{"wraps_from_last", {1, 1, 1}, 12, true, 10},
                                         FocusCase{"skips_hidden", {1, 0, 1}, 10, true, 12},
                                         FocusCase{"only_visible_one_stays", {1, 0, 0}, 10, false, 10},
                                         FocusCase{"no_focus_takes_first_visible", {0, 1, 1}, 0, true, 11},
                                         FocusCase{"no_windows", {}, 0, false, 0}),
                         [](const testing::TestParamInfo<FocusCase>& i) { return std::string(i.param.what); });

// ---- which checks report when their window is missing ---------------------------

struct Line {
    std::string name;
    bool pass;
    // EXPECT_EQ on two vectors of Line needs this comparison; both name and outcome must agree.
    bool operator==(const Line& o) const { return name == o.name && pass == o.pass; }
};

void PrintTo(const Line& l, std::ostream* os) { *os << (l.pass ? "PASS " : "FAIL ") << l.name; }

// Picks the result lines out of captured stderr text and ignores everything else, so other
// messages between them do no harm. Order and duplicates are kept.
std::vector<Line> result_lines(const std::string& err) {
    std::vector<Line> out;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        // A last line without a newline still counts: end becomes the text's size, at moves one
        // past it and the loop stops.
        if (end == std::string::npos) end = err.size();
        const std::string l = err.substr(at, end - at);
        // rfind with position 0 matches only at the start of the line. Both markers are 8
        // characters long, so substr(8) is the name, and index 2 holds P or F.
        if (l.rfind("  PASS: ", 0) == 0 || l.rfind("  FAIL: ", 0) == 0) out.push_back({l.substr(8), l[2] == 'P'});
        at = end + 1;
    }
    return out;
}

// The start-up desktop (Finder id 1, Terminal id 2) on the 1280 x 800 picture.
void boot_desktop() {
    // The framebuffer size and the compositor size are separate globals' state and are set to the
    // same values here. Tests call this first because g_comp is shared and would otherwise keep
    // the windows of an earlier test.
    fb_width = SELFTEST_W;
    fb_height = SELFTEST_H;
    comp_init(&g_comp, SELFTEST_W, SELFTEST_H);
}

// Window records that keep every check below from finding its window.
void strip_to_finders(int count) {
    // The existing records keep their ids and only change type, so id 2 still exists but is no
    // longer a Terminal. Records are added up to count and never removed; with a count of 2 the
    // start-up pair is enough and none is created.
    for (int i = 0; i < g_comp.window_count; ++i) g_comp.windows[i].app_type = APP_FINDER;
    while (g_comp.window_count < count) comp_create_window(&g_comp, "F", 100, 100, 300, 200, APP_FINDER);
}

struct MissingCase {
    const char* what;
    int windows;                 // Finder records only, this many
    std::vector<Line> expected;  // result lines in order
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

class SelfTestMissingWindows : public testing::TestWithParam<MissingCase> {};

// Settings, the Terminal with id 2 and the Browser drop their lines; the
// Wallet and the Messenger are opened when missing, unless the window table
// is full, and then drop theirs too.
TEST_P(SelfTestMissingWindows, ClickChecksDropTheirLines) {
    boot_desktop();
    // Must come after boot_desktop, since comp_init sets up the records that are retyped here.
    strip_to_finders(GetParam().windows);
    SelfTest t;
    testing::internal::CaptureStderr();
    selftest_app_clicks(t);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result_lines(err), GetParam().expected) << err;
}

// With two records there is room to open the missing Wallet and Messenger, so five lines appear. A
// table filled to COMP_MAX_WINDOWS leaves no room, and the two lines that need those windows are
// absent, not failed.
INSTANTIATE_TEST_SUITE_P(Desktop, SelfTestMissingWindows,
                         testing::Values(MissingCase{"room_left",
                                                     2,
                                                     {{"월렛 Send 모드", true},
                                                      {"스포트라이트 입력", true},
                                                      {"60프레임 렌더 안정", true},
                                                      {"메신저 대화 zv 전환", true},
                                                      {"모든 앱 타입 렌더 안정", true}}},
                                         MissingCase{"table_full",
                                                     COMP_MAX_WINDOWS,
                                                     {{"스포트라이트 입력", true},
                                                      {"60프레임 렌더 안정", true},
                                                      {"모든 앱 타입 렌더 안정", true}}}),
                         [](const testing::TestParamInfo<MissingCase>& i) { return std::string(i.param.what); });

// Without a Terminal, Browser or Editor the history checks drop their lines
// and every other check that needs one of them fails.
TEST(SelfTestMissingWindows, TypingChecksFailWithoutTheirWindow) {
    boot_desktop();
    strip_to_finders(2);
    SelfTest t;
    testing::internal::CaptureStderr();
    // The three groups run on the same desktop and the same t, and the expected list follows their
    // order, so swapping the calls breaks the comparison.
    selftest_history_and_snap(t);
    selftest_browser_and_open(t);
    selftest_terminal_commands(t);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<Line> expected = {
        {"윈도우 왼쪽 스냅", true},
        {"브라우저 URL 입력", false},
        {"open 명령어 앱 열기", false},
        {"Ctrl+C 입력 취소", false},
        {"compile 명령어 출력", false},
        {"Ctrl+L 화면 지우기", false},
        {"ps 프로세스 목록", false},
        {"Ctrl+W 단어 삭제", false},
        {"윈도우 순환", true},
        {"env 환경변수 출력", false},
        {"dark mode 토글", false},
        {"find 파일 검색", false},
        {"설정 다크모드 동기화", true},
        {"sort 명령어 정렬", false},
        {"rev 문자열 뒤집기", false},
        {"에디터 modified 표시", false},
        {"다크모드 윈도우 어두운 색상", true},
    };
    EXPECT_EQ(result_lines(err), expected) << err;
    // The counters must agree with the printed lines: 4 passes and 13 failures make the 17 entries
    // above, so a dropped check is counted in neither.
    EXPECT_EQ(t.passes, 4);
    EXPECT_EQ(t.failures, 13);
}

}  // namespace
