// Runs the built `vantelc test` and checks what it reports: the opening line,
// one result line per check in order, the summary and the exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/toolchain/support/tool_test_support.h"

namespace {

const char* const kScreenshot = "/tmp/vantelos_test_ss.ppm";
const char* const kThemeFile = "/tmp/test_theme.vos";

// The checks in the order they run; the desktop passes every one of them.
const char* const kChecks[] = {
    "comp_init 독 생성",
    "comp_init 윈도우 2개",
    "윈도우 생성 id>0",
    "윈도우 카운트 3",
    "윈도우 타입 finder",
    "6개 윈도우",
    "렌더 1회 완료",
    "프레임버퍼 비어있지 않음",
    "설정 카테고리 Display 클릭",
    "토글 Dark Mode 전환",
    "월렛 Send 모드",
    "터미널 입력 ls",
    "터미널 엔터 처리됨",
    "터미널 출력 존재",
    "스포트라이트 입력",
    "60프레임 렌더 안정",
    "브라우저 탭 Docs 전환",
    "메신저 대화 zv 전환",
    "모든 앱 타입 렌더 안정",
    "스크린샷 PPM 저장",
    "프레임버퍼 색상 다양성 (>50)",
    "독 영역 렌더링",
    "메뉴바 렌더링",
    "터미널 히스토리 저장",
    "터미널 히스토리 네비게이션",
    "윈도우 왼쪽 스냅",
    "ui_slider 클릭 반응",
    "브라우저 URL 입력",
    "open 명령어 앱 열기",
    "ui_checkbox 클릭 토글",
    "Ctrl+C 입력 취소",
    "compile 명령어 출력",
    "Ctrl+L 화면 지우기",
    "ps 프로세스 목록",
    "Ctrl+W 단어 삭제",
    "윈도우 순환",
    "env 환경변수 출력",
    "dark mode 토글",
    "find 파일 검색",
    "설정 다크모드 동기화",
    "sort 명령어 정렬",
    "rev 문자열 뒤집기",
    "에디터 modified 표시",
    "다크모드 윈도우 어두운 색상",
    "테마 프리셋 Ocean",
    "테마 accent 변경",
    "테마 font_size 설정",
    "테마 save/load",
    "테마 apply",
    "라이트 테마 렌더",
};
constexpr int kCheckCount = static_cast<int>(sizeof kChecks / sizeof kChecks[0]);

struct Result {
    std::string name;
    bool pass;
};

// What one run printed on standard error, taken apart.
struct Report {
    int opening_line = -1;  // index among all lines, -1 when missing
    int first_result = -1;
    int last_result = -1;
    int summary_line = -1;
    std::vector<Result> results;
    int sum_pass = -1, sum_fail = -1, sum_total = -1;
    std::vector<std::string> lines;
};

Report parse(const std::string& err) {
    Report r;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) r.lines.push_back(line);
    for (int i = 0; i < static_cast<int>(r.lines.size()); ++i) {
        const std::string& l = r.lines[i];
        if (l == "[TEST] VantelOS 컴포지터 헤드리스 테스트" && r.opening_line < 0) r.opening_line = i;
        const bool pass = l.rfind("  PASS: ", 0) == 0, fail = l.rfind("  FAIL: ", 0) == 0;
        if (pass || fail) {
            r.results.push_back({l.substr(8), pass});
            if (r.first_result < 0) r.first_result = i;
            r.last_result = i;
        }
        int p, f, t;
        char tail;
        if (std::sscanf(l.c_str(), "[결과] %d PASS, %d FAIL (총 %d%c", &p, &f, &t, &tail) == 4 && tail == ')') {
            r.summary_line = i;
            r.sum_pass = p, r.sum_fail = f, r.sum_total = t;
        }
    }
    return r;
}

// A fixed /tmp name the self-test writes, free for the case and freed again
// however the case ends, so that no run leaves it to the next, which may be
// another user's and could not replace it. why() says when it is someone
// else's file that we may not remove.
class FreedName {
public:
    explicit FreedName(const char* path) : path_(path) {
        if (unlink(path) != 0 && errno != ENOENT)
            why_ = std::string(path) + " is in the way and may not be removed by this user: " + strerror(errno);
    }
    ~FreedName() {
        if (why_.empty()) unlink(path_);
    }
    FreedName(const FreedName&) = delete;
    FreedName& operator=(const FreedName&) = delete;
    const std::string& why() const { return why_; }

private:
    const char* path_;
    std::string why_;
};

// A home folder with the workspace the Terminal's host commands run in.
struct Desk {
    ScratchDir home;
    Desk() { mkdir((home / "VantelOS").c_str(), 0700), mkdir((home / "VantelOS/vantelc").c_str(), 0700); }
    ChildRun run() const {
        ChildOptions opt;
        opt.cwd = home.path();
        opt.env = {"HOME=" + home.path(), "USER=tester"};
        return run_child(VANTELC_PATH, {"test"}, opt);
    }
};

void expect_well_formed(const ChildRun& run, const Report& r) {
    ASSERT_GE(r.opening_line, 0) << run.err;
    ASSERT_GE(r.first_result, 0) << run.err;
    EXPECT_LT(r.opening_line, r.first_result);
    ASSERT_GE(r.summary_line, 1) << run.err;
    EXPECT_GT(r.summary_line, r.last_result);
    EXPECT_EQ(r.lines[r.summary_line - 1], "") << "the summary follows an empty line";
    int passes = 0, failures = 0;
    for (const Result& x : r.results) ++(x.pass ? passes : failures);
    EXPECT_EQ(r.sum_pass, passes);
    EXPECT_EQ(r.sum_fail, failures);
    EXPECT_EQ(r.sum_total, passes + failures);
    EXPECT_EQ(run.status, failures == 0 ? 0 : 1) << run.err;
}

TEST(SelfTestRun, ReportsEveryCheckInOrderWithMatchingSummaryAndStatus) {
    const FreedName theme(kThemeFile), shot(kScreenshot);
    if (!theme.why().empty() || !shot.why().empty()) GTEST_SKIP() << theme.why() << shot.why();
    Desk desk;
    const ChildRun run = desk.run();
    const Report r = parse(run.err);
    expect_well_formed(run, r);
    ASSERT_EQ(static_cast<int>(r.results.size()), kCheckCount) << run.err;
    for (int i = 0; i < kCheckCount; ++i) {
        EXPECT_EQ(r.results[i].name, kChecks[i]) << "check " << i + 1;
        EXPECT_TRUE(r.results[i].pass) << "check " << i + 1 << ": " << kChecks[i];
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(path_exists(kScreenshot)) << "the screenshot is removed again";
    EXPECT_TRUE(path_exists(kThemeFile)) << "the theme file is left in place";
}

TEST(SelfTestRun, PlantedLinkAtTheScreenshotNameFailsThatCheckAndIsNotFollowed) {
    Desk desk;
    const std::string target = desk.home / "victim";
    write_text(target, "keep");
    const FreedName theme(kThemeFile), shot(kScreenshot);
    if (!theme.why().empty() || !shot.why().empty()) GTEST_SKIP() << theme.why() << shot.why();
    ASSERT_EQ(symlink(target.c_str(), kScreenshot), 0);
    const ChildRun run = desk.run();
    struct stat st;
    const bool still_link = lstat(kScreenshot, &st) == 0 && S_ISLNK(st.st_mode);
    unlink(kScreenshot);

    const Report r = parse(run.err);
    expect_well_formed(run, r);
    EXPECT_EQ(read_text(target), "keep");
    EXPECT_TRUE(still_link);
    bool reported = false;
    for (const Result& x : r.results)
        if (x.name == "스크린샷 PPM 저장") reported = !x.pass;
    EXPECT_TRUE(reported) << run.err;
    EXPECT_EQ(run.status, 1);
}

}  // namespace
