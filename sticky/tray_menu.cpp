/*
 * Turns tray menu choices and timer ticks into work on the notes, the cloud and the quit path.
 * tray_install stores the window layer that the menu, the message boxes and the timer all go
 * through, so it has to run first; before that these paths quietly do nothing. A choice travels
 * from tray_open_menu to tray_command by its id, and network results come back through callbacks
 * that show a box. The timer ticks without any box, and each tick leads to the timer being armed
 * again.
 */
#include "sticky/tray_menu.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/net_worker.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"
#include "sticky/startup.h"
#include "sticky/version_check.h"

namespace {

// Borrowed, not owned: the layer must outlive the callbacks that reach it through this pointer.
wl::WindowLayer* g_tray_layer = nullptr;
// Covers only syncs started by the timer; "sync now" in the menu neither sets nor checks it.
bool g_tick_sync_running = false;

wl::MenuItem text_item(int id, const char* label, bool grayed = false) {
    wl::MenuItem it;
    it.id = id;
    it.label = label;
    it.grayed = grayed;
    return it;
}

wl::MenuItem separator() {
    wl::MenuItem it;
    it.kind = wl::MenuItem::kSeparator;
    return it;
}

void new_note() {
    if (g_note_count < kMaxNotes) {
        int before = g_note_count;
        note_host().create_sticky_note(255, 235, 150, "", 200, 200, 260, 220);
        // The count tells whether a note was really made; the new one is taken to be the last
        // entry of g_notes.
        if (g_note_count > before) {
            StickyNote* n = &g_notes[g_note_count - 1];
            int64_t now = sticky_now();
            // An id the host has already given is kept. Otherwise time and note number form it:
            // now 1000 and noteNo 3 give "win-1000-3".
            if (!n->id[0])
                std::snprintf(n->id, sizeof n->id, "win-%" PRIu64 "-%d", static_cast<uint64_t>(now), n->noteNo);
            n->ts = now;
        }
    }
    note_host().meta_save();
}

void show(const std::string& caption, const std::string& text, bool warning) {
    if (g_tray_layer)
        g_tray_layer->message_box(nullptr, caption, text,
                                  warning ? wl::MessageIcon::kWarning : wl::MessageIcon::kInformation);
}

}  // namespace

std::vector<wl::MenuItem> tray_menu_items() {
    return {text_item(kTrayNewNote, "새 스티커"),
            text_item(kTrayShowHide, "모두 보이기/숨기기"),
            separator(),
            text_item(kTrayLogin, g_memo_token[0] ? "클라우드 다시 로그인" : "클라우드 로그인"),
            text_item(kTraySyncNow, "지금 동기화"),
            separator(),
            text_item(kTrayUpdateCheck, "업데이트 확인"),
            text_item(kTrayChannelFeed, "채널 피드 (v2 예정)", true),
            separator(),
            text_item(kTrayQuit, "종료")};
}

void tray_install(wl::WindowLayer& layer) {
    g_tray_layer = &layer;
    layer.on_tray_menu(tray_open_menu);
}

void tray_open_menu() {
    if (g_tray_layer) g_tray_layer->menu_popup(nullptr, tray_menu_items(), tray_command);
}

void sync_result_message(int result, std::string* text, bool* warning) {
    *warning = result != 1;
    switch (result) {
        case 1: *text = "클라우드 동기화 완료 — 메모가 서버와 같아졌습니다."; break;
        case 0: *text = "클라우드에 연결하지 못했습니다(네트워크/서버). 잠시 후 자동 재시도합니다."; break;
        case -1: *text = "클라우드가 요청을 거부했습니다 — 아이디/비밀번호를 다시 확인해 주세요."; break;
        // Every result other than 1, 0 and -1 ends up here and reads as not logged in.
        default: *text = "클라우드에 로그인되어 있지 않습니다 — 트레이 메뉴 > 클라우드 로그인.";
    }
}

void tray_command(int id) {
    switch (id) {
        case kTrayNewNote: new_note(); break;
        case kTrayQuit:
            if (g_tray_layer) sticky_quit_saving(*g_tray_layer, true);
            break;
        case kTrayLogin: present_login_note(); break;
        case kTraySyncNow:
            cloud_sync_async([](int result) {
                std::string text;
                bool warning;
                sync_result_message(result, &text, &warning);
                show("반텔 스티커", text, warning);
            });
            break;
        case kTrayUpdateCheck: {
            struct Check {
                bool ok = false;
                std::string version;
            };
            // Shared by both lambdas, since this function returns while the fetch may still be
            // running: the first fills it, the second reads it afterwards.
            auto check = std::make_shared<Check>();
            net_run([check] { check->ok = version_fetch(version_endpoint(), &check->version); },
                    [check] {
                        VersionMessage m = version_message(check->ok, check->version);
                        show(m.caption, m.text, m.warning);
                    });
            break;
        }
        default: break;  // 1001 and 1007 do nothing
    }
}

void sync_timer_tick() {
    // Reads g_sync_fails when called, not when created, so the copy in the sync's callback uses
    // the count as it stands after that sync.
    auto rearm = [] {
        if (g_tray_layer) g_tray_layer->timer_arm(sync_timer_interval_ms(g_sync_fails), sync_timer_tick);
    };
    // While the tick's sync is under way the timer keeps its interval and a
    // further tick starts no second one; the result sets the next interval.
    if (g_tick_sync_running || !g_memo_token[0]) {
        // Logged out, the timer still goes on, so a later login is picked up by a following tick.
        rearm();
        return;
    }
    // Set before the call: a callback that ran at once would otherwise clear the flag first, and
    // it would then stay true and stop the timer's syncs for good.
    g_tick_sync_running = true;
    cloud_sync_async([rearm](int) {
        g_tick_sync_running = false;
        rearm();
    });
}
