// The tray menu and its commands, the sync timer's back-off, the update
// check and the self-test, without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/login_note.h"
#include "sticky/notes.h"
#include "sticky/selftest.h"
#include "sticky/tray_menu.h"
#include "sticky/version_check.h"
#include "tests/sticky/window_fixture.h"

namespace {

// One fixed time for the program's clock and the fake server's. It comes back as literal digits in
// the expected ids and meta rows, so changing it means changing those strings too.
constexpr int64_t kT = 1787000000;

class StickyTray : public StickyWindowTest {
protected:
    // The base set-up has to run first, because it installs the note host that the menu commands
    // create notes through. The two clocks are set to the same second before the tray is installed
    // on the fake layer.
    void SetUp() override {
        StickyWindowTest::SetUp();
        sticky_clock_set(kT);
        server_.set_now(kT);
        tray_install(layer_);
    }
    // Clearing the log last drops the login's own requests, so a later count sees only what the
    // test itself caused. A failed ASSERT here leaves only this helper, and the calling test goes
    // on.
    void log_in() {
        server_.add_account("qzt", "pw58204736");
        ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
        server_.clear_log();
    }
    // Runs a command the way a click does: the installed handler puts a menu on the layer, then
    // the id is chosen from it. The null owner shows that the menu hangs on no note's window.
    void open_and_choose(int id) {
        ASSERT_TRUE(layer_.tray_menu_handler);
        layer_.tray_menu_handler();  // the right button over the icon
        ASSERT_EQ(layer_.menus.back().owner, nullptr);
        layer_.choose(id);
    }
};

TEST_F(StickyTray, MenuReadsAsTheLoginStateIs) {
    std::vector<std::string> want = {"새 스티커",
                                     "모두 보이기/숨기기",
                                     "",
                                     "클라우드 로그인",
                                     "지금 동기화",
                                     "",
                                     "업데이트 확인",
                                     "채널 피드 (v2 예정)",
                                     "",
                                     "종료"};
    // An id of 0 marks a separator, whose label is empty. These ids are what the other tests pass
    // to open_and_choose, and 1007 is the one entry expected to be grayed.
    const int ids[] = {1002, 1001, 0, 1004, 1005, 0, 1006, 1007, 0, 1003};
    for (bool logged_in : {false, true}) {
        // Writing the token directly switches the login state without a server. Of the ten rows
        // only the label at index 3 may change with it; ids, separators and graying stay put.
        std::strcpy(g_memo_token, logged_in ? "t.1.1.x" : "");
        want[3] = logged_in ? "클라우드 다시 로그인" : "클라우드 로그인";
        std::vector<wl::MenuItem> items = tray_menu_items();
        ASSERT_EQ(items.size(), want.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].label, want[i]) << i;
            EXPECT_EQ(items[i].id, ids[i]) << i;
            EXPECT_EQ(items[i].kind == wl::MenuItem::kSeparator, ids[i] == 0) << i;
            EXPECT_EQ(items[i].grayed, ids[i] == 1007) << i;
        }
    }
}

// Ten notes fill indices 0 to 9, so the command's note lands at index 10. Its id is made of the
// clock and that index, win-1787000000-10, and its row in meta.psv starts with the same index, id
// and time.
TEST_F(StickyTray, NewNoteUpToSixtyFourAndAlwaysSaves) {
    for (int i = 0; i < 10; ++i) create_default();
    open_and_choose(1002);
    ASSERT_EQ(g_note_count, 11);
    StickyNote& n = g_notes[10];
    EXPECT_EQ(n.r, 255);
    EXPECT_EQ(n.g, 235);
    EXPECT_EQ(n.b, 150);
    EXPECT_EQ(layer_.get(n.hwnd)->rect.w, 260);
    EXPECT_EQ(layer_.get(n.hwnd)->rect.h, 220);
    EXPECT_STREQ(n.id, "win-1787000000-10");
    EXPECT_EQ(n.ts, kT);
    EXPECT_NE(read_file(meta_path()).find("10|win-1787000000-10|1787000000|"), std::string::npos);

    while (g_note_count < 64) create_default();
    // With the old file gone, any content found afterwards must come from the refused command. The
    // clock moves on as well, so a stamp put on the last note by mistake would show: notes made by
    // create_default keep ts 0 and an empty id.
    std::remove(meta_path().c_str());
    sticky_clock_set(kT + 5);
    open_and_choose(1002);
    EXPECT_EQ(g_note_count, 64);
    EXPECT_EQ(g_notes[63].ts, 0);  // no existing note was touched
    EXPECT_EQ(g_notes[63].id[0], '\0');
    EXPECT_NE(read_file(meta_path()), "");  // saved all the same
}

TEST_F(StickyTray, SyncNowShowsItsResult) {
    create_default();
    open_and_choose(1005);
    ASSERT_EQ(layer_.messages.size(), 1u);
    EXPECT_EQ(layer_.messages[0].text, "클라우드에 로그인되어 있지 않습니다 — 트레이 메뉴 > 클라우드 로그인.");
    EXPECT_EQ(layer_.messages[0].caption, "반텔 스티커");
    EXPECT_EQ(layer_.messages[0].icon, wl::MessageIcon::kWarning);

    // From here on the boxes pile up in layer_.messages, so each step looks at the last one.
    log_in();
    open_and_choose(1005);
    EXPECT_EQ(layer_.messages.back().text, "클라우드 동기화 완료 — 메모가 서버와 같아졌습니다.");
    EXPECT_EQ(layer_.messages.back().icon, wl::MessageIcon::kInformation);

    memo_fake::Fault down;
    down.status = 503;
    server_.set_fault("/api/merge", down);
    open_and_choose(1005);
    EXPECT_EQ(layer_.messages.back().text, "클라우드에 연결하지 못했습니다(네트워크/서버). 잠시 후 자동 재시도합니다.");
    // The count is 1, so neither the logged-out attempt nor the completed sync before it was
    // booked as a failure.
    EXPECT_EQ(g_sync_fails, 1);
    memo_fake::Fault refused;
    refused.status = 403;
    // A refusal gets its own text, which sends the user to the id and password, yet it raises the
    // same failure count as a dead server.
    server_.set_fault("/api/merge", refused);
    open_and_choose(1005);
    EXPECT_EQ(layer_.messages.back().text, "클라우드가 요청을 거부했습니다 — 아이디/비밀번호를 다시 확인해 주세요.");
    EXPECT_EQ(layer_.messages.back().icon, wl::MessageIcon::kWarning);
    EXPECT_EQ(g_sync_fails, 2);

    // 50 MB is more than the program takes: the answer is cut off unread,
    // which says nothing about the account.
    memo_fake::Fault huge;
    huge.status = 200;
    // The blanks sit inside an otherwise well-formed answer that begins with "ok":true, so its
    // size is the only thing that can make this sync fail.
    huge.body = "{\"ok\":true,\"items\":[" + std::string(50u << 20, ' ') + "]}";
    server_.set_fault("/api/merge", huge);
    open_and_choose(1005);
    EXPECT_EQ(layer_.messages.back().text, "클라우드에 연결하지 못했습니다(네트워크/서버). 잠시 후 자동 재시도합니다.");
    EXPECT_EQ(g_sync_fails, 3);
}

// A reset in the middle of the merge answer: the menu's sync reports the
// network failure, not a completed sync.
TEST_F(StickyTray, SyncNowReportsAnAnswerCutByAResetAsNoConnection) {
    create_default();
    log_in();
    server_.put_item("qzt", "{\"id\":\"remote-1\",\"ts\":1786000000,\"text\":\"first\"}");
    server_.put_item("qzt", "{\"id\":\"remote-2\",\"ts\":1786000000,\"text\":\"second\"}");
    memo_fake::Fault cut;
    cut.cut_after = 80;  // behind "ok":true and the first item, into the second
    cut.reset = true;
    server_.set_fault("/api/merge", cut);
    open_and_choose(1005);
    ASSERT_EQ(layer_.messages.size(), 1u);
    EXPECT_EQ(layer_.messages[0].text, "클라우드에 연결하지 못했습니다(네트워크/서버). 잠시 후 자동 재시도합니다.");
    EXPECT_EQ(layer_.messages[0].icon, wl::MessageIcon::kWarning);
    // The first item arrived whole before the cut, but it must not become a note: the local note
    // is still the only one.
    EXPECT_EQ(g_note_count, 1);
    EXPECT_EQ(g_sync_fails, 1);
}

TEST_F(StickyTray, TimerTickSyncsWhenLoggedInAndBacksOff) {
    create_default();
    sync_timer_tick();  // logged out: only armed again
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(layer_.timer_ms, 60000u);
    EXPECT_TRUE(layer_.tick);

    log_in();
    memo_fake::Fault down;
    down.status = 500;
    server_.set_fault("/api/merge", down);
    // The wait is 60,000 ms doubled once per failure in a row and capped at 900,000. The fourth
    // failure would give 960,000 and is cut to the cap, and the fifth stays there.
    const unsigned want[] = {120000, 240000, 480000, 900000, 900000};
    for (unsigned ms : want) {
        layer_.tick();
        EXPECT_EQ(layer_.timer_ms, ms) << g_sync_fails;
    }
    EXPECT_TRUE(layer_.messages.empty());  // the timer never reports
    server_.clear_faults();
    // A single success clears the count and returns straight to 60,000 ms, without stepping back
    // down through the longer waits.
    layer_.tick();
    EXPECT_EQ(g_sync_fails, 0);
    EXPECT_EQ(layer_.timer_ms, 60000u);
    // Five failed ticks and one good one. A failed tick sends one merge request and does not retry
    // within the same tick.
    EXPECT_EQ(server_.count("/api/merge"), 6u);
}

TEST_F(StickyTray, LoginQuitAndInertEntries) {
    create_default();
    // Neither 1001 nor the grayed 1007 may add a note or raise a box.
    open_and_choose(1001);
    open_and_choose(1007);
    EXPECT_EQ(g_note_count, 1);
    EXPECT_TRUE(layer_.messages.empty());
    // The login command asks for the account in a note of its own, so the note count rises to 2
    // and the new note carries isLoginNote.
    open_and_choose(1004);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[1].isLoginNote, 1);

    // The icon is shown first so that finding it gone later says something about quitting.
    // Likewise the note is moved to 5,6 beforehand, and that position has to be in meta.psv once
    // the quit command has returned.
    layer_.tray_show("반텔 스티커");
    layer_.window_move_resize(g_notes[0].hwnd, {5, 6, 260, 220});
    open_and_choose(1003);
    EXPECT_NE(read_file(meta_path()).find("|5|6|260|220|"), std::string::npos);
    EXPECT_FALSE(layer_.tray_shown);
    EXPECT_EQ(layer_.quits, 1);
}

TEST_F(StickyTray, UpdateCheckWithoutTheServiceShowsTheFailureBox) {
    setenv("https_proxy", "http://127.0.0.1:1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    open_and_choose(1006);
    ASSERT_EQ(layer_.messages.size(), 1u);
    EXPECT_EQ(layer_.messages[0].caption, "반텔 스티커");
    // rfind with position 0 is a prefix test: it yields 0 only when the text starts that way. The
    // rest of the message is left open.
    EXPECT_EQ(layer_.messages[0].text.rfind("업데이트 서버(", 0), 0u);
    EXPECT_EQ(layer_.messages[0].icon, wl::MessageIcon::kWarning);
}

// The reader takes what lies between the opening quote and the next quote, and decodes no escapes:
// x\"y ends at the backslash. A missing end quote is accepted, an empty version counts as read,
// and a bare number is refused.
TEST(StickyVersionCheck, BodyReading) {
    struct Case {
        const char* body;
        bool ok;
        std::string version;
    } cases[] = {
        {"{\"version\": \"2.0.0-beta\"}", true, "2.0.0-beta"},
        {"{\"version\":\"2.1.0\"}", true, "2.1.0"},
        {"{\"version\":\t\"x\\\"y\"}", true, "x\\"},
        {"{\"version\":\"\"}", true, ""},
        {"{\"version\":2}", false, ""},
        {"", false, ""},
        {"{\"ver\":\"1\"}", false, ""},
        {"{\"version\":\"unterminated", true, "unterminated"},
    };
    for (const auto& c : cases) {
        // The junk value shows that a failed read empties the output and does not leave the
        // caller's old text in it.
        std::string v = "junk";
        EXPECT_EQ(version_from_body(c.body, &v), c.ok) << c.body;
        EXPECT_EQ(v, c.version) << c.body;
    }
    std::string v;
    // A version is kept to 63 characters, so 70 sevens come back as 63, and the read still
    // succeeds.
    std::string long_body = "{\"version\":\"" + std::string(70, '7') + "\"}";
    ASSERT_TRUE(version_from_body(long_body.c_str(), &v));
    EXPECT_EQ(v, std::string(63, '7'));
}

TEST(StickyVersionCheck, Messages) {
    VersionMessage same = version_message(true, "2.0.0-beta");
    EXPECT_EQ(same.text, "최신 버전입니다 (2.0.0-beta).");
    EXPECT_EQ(same.caption, "반텔 스티커 — 업데이트 확인");
    EXPECT_FALSE(same.warning);
    VersionMessage newer = version_message(true, "2.1.0");
    EXPECT_EQ(newer.text.rfind("새 버전이 있습니다: 2.1.0 (현재 2.0.0-beta)\n윈도우판은", 0), 0u);
    EXPECT_FALSE(newer.warning);
    // An empty version is simply different from the running one, so it is announced as new, with
    // nothing between the colon and the bracket. Only the failed fetch sets the warning flag.
    VersionMessage empty = version_message(true, "");
    EXPECT_EQ(empty.text.rfind("새 버전이 있습니다:  (현재", 0), 0u);
    VersionMessage failed = version_message(false, "");
    EXPECT_TRUE(failed.warning);
    EXPECT_EQ(failed.caption, "반텔 스티커");
}

TEST_F(StickyTray, VersionFetchFromTheService) {
    VersionEndpoint ep{"127.0.0.1", server_.port(), false};
    std::string v;
    EXPECT_TRUE(version_fetch(ep, &v));
    EXPECT_EQ(v, "2.0.0-beta");
    memo_fake::Fault big;
    // The version stands at the very front, but the 3,000-byte chunk exceeds the limit, so the
    // fetch fails as a whole and does not use the part it could read.
    big.body = "{\"version\":\"9\"," + std::string(3000, ' ') + "}";
    big.chunk_bytes = 3000;
    server_.set_fault("/api/sticker/version", big);
    EXPECT_FALSE(version_fetch(ep, &v));  // a first piece past 2,046 bytes
}

TEST_F(StickyTray, SelftestPassesEveryCheckAndTouchesNoFile) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sticky_selftest_to(out), 0);
    std::rewind(out);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out)) lines.push_back(buf);
    std::fclose(out);
    // 113 checks, the summary and the closing hint make 115 lines. The fixed indices below pin the
    // order of the checks, so a check added in between shifts them.
    ASSERT_EQ(lines.size(), 115u);
    for (size_t i = 0; i < 113; ++i) EXPECT_EQ(lines[i].rfind("PASS ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[0], "PASS 보더색_R\n");
    EXPECT_EQ(lines[32], "PASS 노트파일명_0\n");
    EXPECT_EQ(lines[88], "PASS 색_128\n");
    EXPECT_EQ(lines[112], "PASS 백오프_상한\n");
    EXPECT_EQ(lines[113], "=== 전체 PASS (반텔스티커셸 ↔ .모룬 동치성) ===\n");
    EXPECT_EQ(lines[114], "(콘솔을 닫으면 종료합니다)\n");
    EXPECT_EQ(file_mode(root_ + "/data"), -1);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(StickySelftest, AFaultyRoutineFailsItsLineOnly) {
    // A colour routine with two digits instead of three.
    auto two_digits = [](int v, char* out) {
        if (v >= 255) std::strcpy(out, "1");
        else if (v <= 0) std::strcpy(out, "0");
        else std::snprintf(out, 16, "0.%02d", (v * 100 + 127) / 255);
    };
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // For 128 the routine computes (12800 + 127) / 255 = 50 and writes 0.50 where 0.502 is due. At
    // 0 and 255 it still writes the right text, so one line fails, the summary counts one, and the
    // call returns 1.
    EXPECT_EQ(sticky_selftest_to(out, two_digits), 1);
    std::rewind(out);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out)) lines.push_back(buf);
    std::fclose(out);
    ASSERT_EQ(lines.size(), 115u);
    EXPECT_EQ(lines[88], "FAIL 색_128 실제=0.50 기대=0.502\n");
    EXPECT_EQ(lines[87], "PASS 색_0\n");
    EXPECT_EQ(lines[113], "=== 실패 1건 ===\n");
    EXPECT_EQ(lines[114], "(콘솔을 닫으면 종료합니다)\n");
}

}  // namespace
