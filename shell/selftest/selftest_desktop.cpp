// Self-test checks on the desktop itself: start-up, window creation, the first
// frames, clicks into the applications, the spotlight and the drawn picture.
// A click raises a window, which moves window records, so every check finds
// its window again by id after acting on it.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "gfx/framebuffer.h"
#include "shell/comp_state.h"
#include "shell/selftest/selftest.h"

// Acts on g_comp by setting pointer fields, sending keys and rendering frames, then reads the
// state back and counts each result in SelfTest. selftest_desktop_start expects a g_comp that
// already holds the two start-up windows and brings it to six. The click checks work on those,
// create the windows they miss and fill up the remaining application types while there is room.
// The picture checks read what the last frame left in fb_rgb, so they have to come after a render.
void SelfTest::check(const char* name, bool ok) {
    std::fprintf(stderr, ok ? "  PASS: %s\n" : "  FAIL: %s\n", name);
    // The conditional yields the counter itself, not a copy, so the increment lands in passes or
    // failures.
    ++(ok ? passes : failures);
}

// The index returned holds only until the window list changes; callers that go on to act turn it
// into an id first.
int selftest_first_window(const CompState* s, int32_t app_type, bool visible_only) {
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (w.app_type == app_type && (!visible_only || w.visible)) return i;
    }
    return -1;
}

int selftest_last_window(const CompState* s, int32_t app_type) {
    for (int i = s->window_count - 1; i >= 0; --i)
        if (s->windows[i].app_type == app_type) return i;
    return -1;
}

// Only focused_id changes; the list order stays. With four windows and index 2 focused, the search
// tries 3, 0 and 1.
bool selftest_cycle_focus(CompState* s) {
    const int n = s->window_count;
    int from = -1;
    for (int i = 0; i < n; ++i)
        if (s->windows[i].id == s->focused_id) from = i;
    // With nothing focused the search starts before the first record.
    for (int k = 1; k <= n; ++k) {
        // From -1 the steps visit 0 to n - 1. From a real index the last step comes back to that
        // index, which the next test excludes. An empty list never reaches the modulo.
        const int j = (from + k) % n;
        if (j != from && s->windows[j].visible) {
            s->focused_id = s->windows[j].id;
            return true;
        }
    }
    return false;
}

CompWindow* selftest_window_by_id(int32_t id) {
    // 0 stands for "no window" throughout these helpers, so a failed look-up can be passed on
    // without a test.
    if (id <= 0) return nullptr;
    for (int i = 0; i < g_comp.window_count; ++i)
        if (g_comp.windows[i].id == id) return &g_comp.windows[i];
    return nullptr;
}

// Turns the -1 of a failed search into id 0. Any other index must be below window_count.
int32_t selftest_id_at(int index) { return index < 0 ? 0 : g_comp.windows[index].id; }

void selftest_render() { comp_render(&g_comp, fb_rgb); }

void selftest_click(int32_t id, float dx, float dy) {
    const CompWindow* w = selftest_window_by_id(id);
    if (!w) return;
    g_comp.mouse_x = static_cast<int32_t>(w->x + dx);
    g_comp.mouse_y = static_cast<int32_t>(w->y + dy);
    // The flag is up for exactly one frame, because rendering is what acts on the click. Left set,
    // the next frame would click again. The record pointer is not used after that frame.
    g_comp.mouse_clicked = 1;
    selftest_render();
    g_comp.mouse_clicked = 0;
}

namespace {

// Window of the type, created with the given rectangle when there is none.
int32_t last_or_new(int32_t type, const char* title, float x, float y, float w, float h) {
    int i = selftest_last_window(&g_comp, type);
    if (i >= 0) return g_comp.windows[i].id;
    int32_t id = comp_create_window(&g_comp, title, x, y, w, h, type);
    // A failed creation becomes 0 here, so callers need only one test.
    return id > 0 ? id : 0;
}

void check_settings(SelfTest& t) {
    const int32_t id = selftest_id_at(selftest_last_window(&g_comp, APP_SETTINGS));
    if (!id) return;
    selftest_click(id, 40, 78);
    t.check("설정 카테고리 Display 클릭", g_comp.settings_category == 1);

    // Back to the first category, because the toggle clicked next belongs to it and the click
    // above has just left it.
    g_comp.settings_category = 0;
    const int before = g_comp.general_toggles[0];
    // The toggle is placed from the right edge, so the current width is needed: a window 600 wide
    // is clicked at x 550.
    const CompWindow* w = selftest_window_by_id(id);
    if (w) selftest_click(id, w->w - 50, 93);
    t.check("토글 Dark Mode 전환", g_comp.general_toggles[0] != before);
}

void check_wallet(SelfTest& t) {
    const int32_t id = last_or_new(APP_WALLET, "Wallet", 100, 100, 380, 500);
    if (!id) return;
    selftest_render();
    selftest_click(id, 50, 178);
    const CompWindow* w = selftest_window_by_id(id);
    t.check("월렛 Send 모드", w && w->wallet.mode == 1);
}

// The Terminal of the start-up desktop (id 2), or 0 when it is gone.
int32_t boot_terminal() {
    for (int i = g_comp.window_count - 1; i >= 0; --i) {
        const CompWindow& w = g_comp.windows[i];
        if (w.app_type == APP_TERMINAL && w.id == 2) return w.id;
    }
    return 0;
}

void check_boot_terminal(SelfTest& t) {
    const int32_t id = boot_terminal();
    if (!id) return;
    g_comp.focused_id = id;
    comp_handle_key(&g_comp, 'l');
    comp_handle_key(&g_comp, 's');
    const CompWindow* w = selftest_window_by_id(id);
    // Exactly 2 holds only if the input line was empty before these keys.
    t.check("터미널 입력 ls", w && w->term.input_len == 2);
    comp_handle_key(&g_comp, KEY_ENTER);
    w = selftest_window_by_id(id);
    t.check("터미널 엔터 처리됨", w && w->term.line_count >= 7);
    t.check("터미널 출력 존재", w && w->term.line_count >= 1);
}

void check_spotlight_and_frames(SelfTest& t) {
    g_comp.spotlight_open = 1;
    // The query is emptied first, so a length of 1 can only come from the key sent below.
    g_comp.spotlight_query[0] = '\0';
    g_comp.spotlight_len = 0;
    comp_handle_key(&g_comp, 'T');
    t.check("스포트라이트 입력", g_comp.spotlight_len == 1);

    g_comp.spotlight_open = 0;
    // The pointer sweeps from x 100 to 395 in steps of 5, with a single click in the frame where i
    // is 30, at x 250.
    for (int i = 0; i < 60; ++i) {
        g_comp.mouse_x = 100 + 5 * i;
        g_comp.mouse_y = 200;
        g_comp.mouse_clicked = i == 30;
        selftest_render();
    }
    g_comp.mouse_clicked = 0;
    t.check("60프레임 렌더 안정", g_comp.frame >= 60);
}

void check_browser_tab(SelfTest& t) {
    const int32_t id = selftest_id_at(selftest_first_window(&g_comp, APP_BROWSER, false));
    if (!id) return;
    CompWindow* w = selftest_window_by_id(id);
    w->browser.tab = 0;
    g_comp.focused_id = id;
    const int ww = static_cast<int>(w->w);
    // The middle of the second quarter of the width: 600 gives 150 + 75 = 225.
    selftest_click(id, static_cast<float>(ww / 4 + ww / 8), 42);
    w = selftest_window_by_id(id);
    t.check("브라우저 탭 Docs 전환", w && w->browser.tab == 1);
}

void check_messenger(SelfTest& t) {
    int32_t id = selftest_id_at(selftest_first_window(&g_comp, APP_MESSENGER, false));
    if (!id) {
        id = comp_create_window(&g_comp, "Messenger", 100, 100, 500, 400, APP_MESSENGER);
        if (id <= 0) return;
    }
    selftest_window_by_id(id)->messenger.contact = 0;
    g_comp.focused_id = id;
    selftest_render();
    selftest_click(id, 50, 114);
    const CompWindow* w = selftest_window_by_id(id);
    t.check("메신저 대화 zv 전환", w && w->messenger.contact == 1);
}

void check_every_app_type(SelfTest& t) {
    for (int type = APP_FINDER; type <= APP_ABOUT; ++type) {
        if (selftest_first_window(&g_comp, type, false) >= 0) continue;
        // A full window list ends the filling; types still missing then get no window.
        if (g_comp.window_count > COMP_MAX_WINDOWS - 1) break;
        const float at = static_cast<float>(50 + 20 * type);
        comp_create_window(&g_comp, "Test", at, at, 400, 300, type);
    }
    for (int i = 0; i < 10; ++i) selftest_render();
    // Reached only when all ten frames have returned; a crash would end the run before this line.
    t.check("모든 앱 타입 렌더 안정", true);
}

}  // namespace

void selftest_desktop_start(SelfTest& t) {
    t.check("comp_init 독 생성", g_comp.dock_count == 8);
    t.check("comp_init 윈도우 2개", g_comp.window_count == 2);
    const int32_t id = comp_create_window(&g_comp, "TestFinder", 100, 100, 400, 300, APP_FINDER);
    t.check("윈도우 생성 id>0", id >= 1);
    t.check("윈도우 카운트 3", g_comp.window_count == 3);
    t.check("윈도우 타입 finder", g_comp.window_count > 0 && g_comp.windows[0].app_type == APP_FINDER);

    comp_create_window(&g_comp, "Terminal", 200, 100, 500, 350, APP_TERMINAL);
    comp_create_window(&g_comp, "Browser", 150, 80, 600, 420, APP_BROWSER);
    comp_create_window(&g_comp, "Settings", 120, 50, 600, 600, APP_SETTINGS);
    // Two start-up windows, the Finder and the three just created.
    t.check("6개 윈도우", g_comp.window_count == 6);

    g_comp.mouse_x = 400;
    g_comp.mouse_y = 400;
    g_comp.mouse_clicked = 0;
    selftest_render();
    t.check("렌더 1회 완료", g_comp.frame >= 1);
    bool drawn = false;
    for (int64_t i = 0; i < int64_t{SELFTEST_W} * SELFTEST_H && !drawn; ++i) drawn = fb_rgb[i] != 0;
    t.check("프레임버퍼 비어있지 않음", drawn);
}

void selftest_app_clicks(SelfTest& t) {
    check_settings(t);
    check_wallet(t);
    check_boot_terminal(t);
    check_spotlight_and_frames(t);
    check_browser_tab(t);
    check_messenger(t);
    check_every_app_type(t);
}

void selftest_picture(SelfTest& t) {
    bool saved = selftest_write_ppm(SELFTEST_SCREENSHOT_PATH, fb_rgb, SELFTEST_W, SELFTEST_H) == 0;
    if (saved) {
        // 1280 x 800 pixels of 3 bytes are 3,072,000, and the header adds at least one more byte.
        saved = selftest_file_size(SELFTEST_SCREENSHOT_PATH) >= 3072001;
        unlink(SELFTEST_SCREENSHOT_PATH);
    }
    t.check("스크린샷 PPM 저장", saved);

    const int64_t pixels = int64_t{SELFTEST_W} * SELFTEST_H;
    // The cap of 256 is the number of possible red values, so the count is complete.
    t.check("프레임버퍼 색상 다양성 (>50)", selftest_distinct_reds(fb_rgb, pixels, 256) > 50);

    int dock = 0;
    // Samples 200 pixels of row 740, centred on x 640, the middle of the screen; at least 51 must
    // differ from both excluded colours.
    for (int x = 540; x < 740; ++x) {
        const uint32_t p = fb_rgb[740 * SELFTEST_W + x];
        dock += p != 0 && p != 0x111127;
    }
    t.check("독 영역 렌더링", dock > 50);

    int menubar = 0;
    for (int x = 0; x < SELFTEST_W; ++x) menubar += fb_rgb[10 * SELFTEST_W + x] != 0;
    // More than half of the 1280 pixels in row 10 must be non-zero.
    t.check("메뉴바 렌더링", menubar > 640);
}
