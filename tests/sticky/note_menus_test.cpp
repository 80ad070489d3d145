// The header buttons' menus and dialog (colour, link, envelope, attach) and
// the login note, over the fake window layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "sticky/greeting.h"
#include "sticky/header_layout.h"
#include "sticky/login_note.h"
#include "sticky/notes.h"
#include "tests/sticky/window_fixture.h"

namespace {

constexpr int64_t kT = 1787000000;

class StickyNoteMenus : public StickyWindowTest {
protected:
    void SetUp() override {
        StickyWindowTest::SetUp();
        sticky_clock_set(kT);
    }
    // A press on the named header button of note i.
    void button(int i, const char* name) {
        const wl::Rect& r = win(i)->rect;
        for (int x = 0; x < r.w; ++x)
            if (std::strcmp(header_button_hit(x, r.w, g_notes[i].headerH), name) == 0) {
                layer_.press(g_notes[i].hwnd, x + 2, 10);
                return;
            }
        FAIL() << "no button " << name;
    }
    const FakeWindowLayer::Menu& menu() { return layer_.menus.back(); }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& it : menu().items) out.push_back(it.label);
        return out;
    }
};

TEST_F(StickyNoteMenus, ColourMenuChecksThePaletteEntryAndChoiceSaves) {
    whost_.create_sticky_note(255, 245, 158, "", 0, 0, 260, 220);  // palette 0
    create_default();                                              // (255,235,150): none
    struct Case {
        int note, checked;
    } cases[] = {{0, 0}, {1, -1}};
    for (const auto& c : cases) {
        button(c.note, "색상");
        ASSERT_EQ(menu().items.size(), 18u);
        EXPECT_EQ(menu().owner, g_notes[c.note].hwnd);
        for (int i = 0; i < 16; ++i) {
            const wl::MenuItem& it = menu().items[i];
            EXPECT_EQ(it.kind, wl::MenuItem::kSwatch);
            EXPECT_EQ(it.id, 5000 + i);
            EXPECT_EQ(it.checked, i == c.checked) << c.note << " " << i;
        }
        EXPECT_EQ(menu().items[8].label, "파랑");
        EXPECT_EQ(menu().items[14].swatch.g, 82);
        EXPECT_EQ(menu().items[16].kind, wl::MenuItem::kSeparator);
        EXPECT_EQ(menu().items[17].id, 5100);
        EXPECT_EQ(menu().items[17].label, "사용자 지정 색…");
    }
    int before = win(1)->invalidations;
    layer_.choose(5014);
    EXPECT_EQ(g_notes[1].paletteIndex, 14);
    EXPECT_EQ(g_notes[1].r, 77);
    EXPECT_EQ(g_notes[1].g, 82);
    EXPECT_EQ(g_notes[1].b, 92);
    EXPECT_GT(win(1)->invalidations, before);
    EXPECT_NE(read_file(meta_path()).find("|77|82|92|"), std::string::npos) << read_file(meta_path());
}

TEST_F(StickyNoteMenus, CustomColourDialogConfirmedOrCancelled) {
    whost_.create_sticky_note(255, 245, 158, "", 0, 0, 260, 220);
    button(0, "색상");
    layer_.color_confirm = false;
    layer_.choose(5100);
    EXPECT_EQ(layer_.color_dialogs, 1);
    EXPECT_EQ(layer_.color_initial.b, 158);
    EXPECT_EQ(g_notes[0].paletteIndex, 0);
    EXPECT_EQ(read_file(meta_path()), "");  // cancelled: nothing saved

    button(0, "색상");
    layer_.color_confirm = true;
    layer_.color_answer = {1, 2, 3};
    layer_.choose(5100);
    EXPECT_EQ(g_notes[0].paletteIndex, -1);
    EXPECT_EQ(g_notes[0].r, 1);
    EXPECT_EQ(g_notes[0].b, 3);
    EXPECT_NE(read_file(meta_path()).find("|1|2|3|"), std::string::npos);
    button(0, "색상");
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(menu().items[i].checked);
}

TEST_F(StickyNoteMenus, LinkMenuListsOtherNotesAndToggles) {
    create_default();
    button(0, "연결");
    ASSERT_EQ(menu().items.size(), 1u);  // alone: one grayed line
    EXPECT_EQ(menu().items[0].label, "연결할 다른 메모가 없습니다");
    EXPECT_TRUE(menu().items[0].grayed);
    EXPECT_EQ(menu().items[0].id, 0);

    create_default();
    create_default();
    present_login_note();  // never offered as a link
    layer_.type(g_notes[1].hwnd, "장보기\n우유");
    button(0, "연결");
    EXPECT_EQ(labels(), (std::vector<std::string>{"장보기", "(제목 없음 #2)"}));
    EXPECT_EQ(menu().items[0].id, 5301);
    EXPECT_EQ(menu().items[1].id, 5302);
    EXPECT_FALSE(menu().items[0].checked);

    layer_.choose(5302);
    ASSERT_EQ(g_notes[0].linkCount, 1);
    EXPECT_EQ(g_notes[0].links[0], 2);
    EXPECT_EQ(win(2)->raises, 1);
    button(0, "연결");
    EXPECT_TRUE(menu().items[1].checked);
    layer_.choose(5301);
    layer_.choose(5302);  // chosen again: removed, the rest keeps its order
    ASSERT_EQ(g_notes[0].linkCount, 1);
    EXPECT_EQ(g_notes[0].links[0], 1);

    // A full list takes nothing more, but the note still comes forward.
    g_notes[0].linkCount = 64;
    for (int i = 0; i < 64; ++i) g_notes[0].links[i] = 100 + i;
    layer_.choose(5302);
    EXPECT_EQ(g_notes[0].linkCount, 64);
    EXPECT_EQ(g_notes[0].links[63], 163);
    EXPECT_EQ(win(2)->raises, 3);
    layer_.choose(5363);  // no such record: nothing
    EXPECT_EQ(g_notes[0].linkCount, 64);
}

TEST_F(StickyNoteMenus, EnvelopeMenuFollowsLogin) {
    create_default();
    struct Case {
        const char* token;
        size_t items;
        bool grayed;
    } cases[] = {{"", 6, true}, {"qzt.9999999999.1.abcdef01", 4, false}};
    for (const auto& c : cases) {
        std::strcpy(g_memo_token, c.token);
        button(0, "봉투");
        ASSERT_EQ(menu().items.size(), c.items) << c.token;
        EXPECT_EQ(menu().items[0].label, "📎 스티커로 붙이기");
        EXPECT_EQ(menu().items[3].id, 5203);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(menu().items[i].grayed, c.grayed);
        if (c.items == 6) {
            EXPECT_EQ(menu().items[5].id, 5400);
            EXPECT_EQ(menu().items[5].label, "🔑 로그인이 필요합니다 (클릭하여 로그인)");
        }
    }
    layer_.choose(5201);
    ASSERT_EQ(layer_.messages.size(), 1u);
    EXPECT_EQ(layer_.messages[0].caption, "반텔 스티커 — 보내기");
    EXPECT_NE(layer_.messages[0].text.find("메모 클라우드 동기화(127.0.0.1)."), std::string::npos);
    EXPECT_EQ(g_note_count, 1);

    layer_.choose(5400);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[1].isLoginNote, 1);
}

TEST_F(StickyNoteMenus, AttachWritesTheFileNameIntoTheNote) {
    struct Case {
        std::string before, answer, file;
    } cases[] = {
        {"", "/home/u/docs/report.pdf", "📎 report.pdf"},
        {"memo", "/tmp/report.pdf", "memo\r\n📎 report.pdf"},
        {"memo", "", "memo"},  // cancelled
    };
    for (const auto& c : cases) {
        notes_reset();
        layer_.messages.clear();
        create_default();
        if (!c.before.empty()) layer_.type(g_notes[0].hwnd, c.before);
        g_notes[0].ts = 5;
        layer_.file_answer = c.answer;
        button(0, "첨부");
        EXPECT_EQ(read_file(note_path(g_notes[0].noteNo)), c.file) << c.answer;
        if (c.answer.empty()) {
            EXPECT_TRUE(layer_.messages.empty());
            EXPECT_EQ(g_notes[0].ts, 5);
        } else {
            ASSERT_EQ(layer_.messages.size(), 1u);
            EXPECT_EQ(layer_.messages[0].caption, "반텔 스티커 — 첨부");
            EXPECT_EQ(win(0)->text.substr(win(0)->text.size() - 10), "report.pdf");
            EXPECT_EQ(g_notes[0].ts, kT);  // an edit the service has not seen
        }
    }
}

class StickyLoginNote : public StickyNoteMenus {
protected:
    StickyNote* login() {
        present_login_note();
        return g_login_note;
    }
    // The user fills the form: the name line as typed, the password field.
    void fill(StickyNote* n, const std::string& name_line, const std::string& password) {
        std::string& text = layer_.get(n->hwnd)->text;
        size_t at = text.find("아이디: ");
        text.replace(at, std::strlen("아이디: "), name_line);
        layer_.get(n->hwnd)->password = password;
    }
    // Lines below the six of the form.
    std::vector<std::string> status_lines(StickyNote* n) {
        std::vector<std::string> lines;
        std::string text = layer_.get(n->hwnd)->text + "\n";
        for (size_t pos = 0, lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
            lines.push_back(text.substr(pos, lf - pos));
        return std::vector<std::string>(lines.begin() + std::min<size_t>(6, lines.size()), lines.end());
    }
    int index_of(StickyNote* n, const char* needle) {
        const std::string& text = layer_.get(n->hwnd)->text;
        int k = 0;
        for (size_t i = 0; i < text.find(needle); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++k;
        return k;
    }
};

// Centred, the login note would lie over the first start's note 10 pixels
// lower, and that note's header would show above the login note's own like
// a second row of its buttons: it opens beside the note instead.
TEST_F(StickyLoginNote, PresentingOpensOneFormNoteBesideTheNote) {
    create_default();
    StickyNote* n = login();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n, &g_notes[1]);
    EXPECT_EQ(layer_.get(n->hwnd)->text, "반텔 로그인\n\n아이디: \n비밀번호: \n\n<로그인>  <회원가입>");
    wl::Rect r = win(1)->rect;
    EXPECT_EQ(r.x, 830 + 260 + 16);
    EXPECT_EQ(r.y, 430);
    EXPECT_EQ(r.w, 260);
    EXPECT_EQ(r.h, 200);
    EXPECT_EQ(n->r, 255);
    EXPECT_EQ(n->g, 245);
    EXPECT_EQ(n->b, 158);
    EXPECT_EQ(n->paletteIndex, 0);
    EXPECT_EQ(win(1)->placeholder, "");  // the greeting is never shown here

    fill(n, "아이디: typed", "");
    present_login_note();
    EXPECT_EQ(g_note_count, 2);
    EXPECT_EQ(win(1)->raises, 2);
    EXPECT_NE(win(1)->text.find("typed"), std::string::npos);

    // Never in the layout, never a text file, even when edited.
    layer_.type(n->hwnd, "edited");
    whost_.meta_save();
    EXPECT_EQ(read_file(meta_path()).find("|255|245|158|"), std::string::npos);
    EXPECT_EQ(file_mode(note_path(n->noteNo)), -1);

    // Closing an earlier note moves the record down; presenting still finds it.
    layer_.press(g_notes[0].hwnd, 10, 10);  // "✕"
    ASSERT_EQ(g_note_count, 1);
    EXPECT_EQ(g_login_note, &g_notes[0]);
    present_login_note();
    EXPECT_EQ(g_note_count, 1);
    layer_.press(g_notes[0].hwnd, 10, 10);
    EXPECT_EQ(g_login_note, nullptr);
}

TEST_F(StickyLoginNote, OpensCentredWhereNoNoteLiesElseBesideOne) {
    struct Case {
        std::vector<wl::Rect> notes;  // windows already open (placed as asked)
        wl::Rect want;
    } cases[] = {
        {{}, {830, 440, 260, 200}},
        {{{100, 100, 260, 220}}, {830, 440, 260, 200}},
        {{{830, 430, 260, 220}}, {1106, 430, 260, 200}},
        // No room on the right: the left.
        {{{700, 300, 1200, 600}}, {424, 300, 260, 200}},
        // Right and left taken as well: centred, as without the others.
        {{{830, 430, 260, 220}, {1106, 430, 260, 220}, {554, 430, 260, 220}}, {830, 440, 260, 200}},
    };
    for (const Case& c : cases) {
        notes_reset();
        layer_.windows.clear();
        for (const wl::Rect& r : c.notes) {
            whost_.create_sticky_note(255, 235, 150, "fake0:1920x1080@0,0", r.x, r.y, r.w, r.h);
        }
        StickyNote* n = login();
        ASSERT_NE(n, nullptr);
        wl::Rect got = layer_.get(n->hwnd)->rect;
        EXPECT_EQ(got.x, c.want.x) << c.notes.size();
        EXPECT_EQ(got.y, c.want.y) << c.notes.size();
        EXPECT_EQ(got.w, 260);
        EXPECT_EQ(got.h, 200);
    }
}

TEST_F(StickyLoginNote, PasswordFieldSitsBehindTheLabel) {
    StickyNote* n = login();
    ASSERT_TRUE(win(0)->pw_field);
    // The fake lays characters out 8 x 20 from the text area at (4, 28):
    // "비밀번호:" ends at column 5 of line 3.
    EXPECT_EQ(win(0)->pw_rect.x, 4 + 5 * 8 + 4);
    EXPECT_EQ(win(0)->pw_rect.y, 28 + 3 * 20);
    EXPECT_EQ(win(0)->pw_rect.w, 252 - 40 - 8);
    EXPECT_EQ(win(0)->pw_rect.h, 20);

    layer_.window_move_resize(n->hwnd, {0, 0, 60, 200});
    whost_.on_resized(n->hwnd, 60, 200);
    EXPECT_EQ(win(0)->pw_rect.w, 40);  // never narrower
}

// A status line brings the end of the text into view; the field follows its
// line as the text scrolls, and is not shown while that line is mostly out
// of the text area (it would lie over other lines or the header). Scrolled
// to its end, the text seldom stops on a whole line: a line cut by a few
// pixels at the top or the bottom keeps its field, just inside the area.
TEST_F(StickyLoginNote, FieldFollowsItsLineWhenTheTextScrolls) {
    StickyNote* n = login();
    login_append_status(n, "⚠ 아이디는 영문·숫자·_- 만 됩니다.");
    EXPECT_EQ(win(0)->scrolled_to_end, 1);
    // The text area of the 260 x 200 note runs from y 28 to 196.
    struct {
        int lines, px;  // scrolled out at the top
        bool shown;
        int y;
    } cases[] = {{1, 0, true, 28 + 2 * 20}, {3, 0, true, 28},  {3, 5, true, 28},         {3, 9, true, 28},
                 {3, 11, false, 0},         {4, 0, false, 0},  {-4, 0, true, 168},       {-4, -12, true, 176},
                 {-5, 0, false, 0},         {-6, 0, false, 0}, {0, 0, true, 28 + 3 * 20}};
    for (const auto& c : cases) {
        win(0)->scroll_lines = c.lines;
        win(0)->scroll_px = c.px;
        whost_.on_resized(n->hwnd, 260, 200);  // what the layer reports on a scroll
        EXPECT_EQ(!win(0)->pw_hidden, c.shown) << c.lines << " lines " << c.px << " px";
        if (c.shown) {
            EXPECT_EQ(win(0)->pw_rect.y, c.y) << c.lines << " lines " << c.px << " px";
        }
    }
}

TEST_F(StickyLoginNote, SubmitChecksThenLogsIn) {
    server_.add_account("user_1", "pw58204736");
    struct Case {
        const char *name_line, *password;
        std::vector<std::string> status;
        size_t requests;
    } cases[] = {
        {"아이디: user_1 ", "pw58204736", {"⚠ 아이디는 영문·숫자·_- 만 됩니다."}, 0},
        {"아이디: user_1", "pw12345", {"⚠ 비밀번호는 8자 이상이어야 합니다."}, 0},
        {"아이디: 사장님", "short", {"⚠ 아이디는 영문·숫자·_- 만 됩니다."}, 0},
        {"아이디없음", "pw58204736", {"⚠ 아이디는 영문·숫자·_- 만 됩니다."}, 0},
        {"아이디: user_1", "wrongpass", {"… 로그인 중…", "⚠ 로그인 거부 — 아이디/비밀번호를 확인하세요."}, 3},
    };
    for (const auto& c : cases) {
        notes_reset();
        server_.clear_log();
        StickyNote* n = login();
        fill(n, c.name_line, c.password);
        login_note_submit(n);
        EXPECT_EQ(status_lines(n), c.status) << c.name_line << " / " << c.password;
        EXPECT_EQ(server_.requests().size(), c.requests) << c.name_line;
        EXPECT_EQ(n->loginDone, 0);
        EXPECT_TRUE(layer_.get(n->hwnd)->pw_field);
        EXPECT_EQ(g_memo_token[0], '\0');
    }

    // Blanks and tabs before the name are skipped; success logs in, stores the
    // credentials, drops the field and syncs once.
    notes_reset();
    server_.clear_log();
    StickyNote* n = login();
    fill(n, "아이디: \t user_1", "pw58204736");
    login_note_submit(n);
    EXPECT_EQ(status_lines(n),
              (std::vector<std::string>{"… 로그인 중…", "✔ 로그인됨 — 클라우드 동기화를 시작합니다."}));
    EXPECT_EQ(n->loginDone, 1);
    EXPECT_FALSE(layer_.get(n->hwnd)->pw_field);
    EXPECT_STREQ(g_memo_owner, "user_1");
    char owner[128], password[256];
    ASSERT_EQ(cred_load(owner, password), 1);
    EXPECT_STREQ(password, "pw58204736");
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[1].path, "/api/merge");
    // A click on "<로그인>" does nothing more now.
    login_note_click(n, index_of(n, "<로그인>"));
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(StickyLoginNote, NoAnswerSaysSoAndKeepsTheForm) {
    point_at_closed_port();
    StickyNote* n = login();
    fill(n, "아이디: user_1", "pw58204736");
    login_note_submit(n);
    login_note_submit(n);
    EXPECT_EQ(status_lines(n),
              (std::vector<std::string>{"… 로그인 중…", "⚠ 서버에 연결하지 못했습니다. 잠시 후 다시 시도하세요.",
                                        "… 로그인 중…", "⚠ 서버에 연결하지 못했습니다. 잠시 후 다시 시도하세요."}));
    EXPECT_EQ(file_mode(data_dir() + "/cred.bin"), -1);
}

TEST_F(StickyLoginNote, ClicksOnTheLinks) {
    // A stand-in opener that writes down the address it was given.
    std::string bin = root_ + "/bin", out = root_ + "/opened";
    ASSERT_EQ(std::system(("mkdir -p '" + bin + "'").c_str()), 0);
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + out + "'\n");
    ASSERT_EQ(std::system(("chmod 755 '" + bin + "/xdg-open'").c_str()), 0);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);

    StickyNote* n = login();
    int p = index_of(n, "<로그인>"), q = index_of(n, "<회원가입>");
    struct Case {
        int k;
        bool submits;
    } cases[] = {{p - 1, false}, {p, true}, {p + 5, true}, {p + 6, false}, {q + 7, false}};
    for (const auto& c : cases) {
        size_t before = status_lines(n).size();
        layer_.click_text(n->hwnd, c.k);
        EXPECT_EQ(status_lines(n).size() > before, c.submits) << c.k;
    }
    EXPECT_EQ(read_file(out), "");
    size_t before = status_lines(n).size();
    layer_.click_text(n->hwnd, q + 6);
    EXPECT_EQ(status_lines(n).size(), before);  // the sign-up link never submits
    // The opener runs as a process of its own; the bound only guards a hang.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(out).empty() && std::chrono::steady_clock::now() < bound) usleep(20000);
    EXPECT_EQ(read_file(out), signup_url());
    EXPECT_EQ(std::string(signup_url()).rfind("https://", 0), 0u);
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(StickyLoginNote, GreetingPlaceholderOnOrdinaryNotes) {
    std::strcpy(g_daily_phrase, "좋은 하루");
    create_default();
    EXPECT_EQ(win(0)->placeholder, "좋은 하루");
    g_daily_phrase[0] = '\0';
}

}  // namespace
