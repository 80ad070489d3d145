// Start-up of the sticky-notes program and the pieces around it: the
// single-instance lock, the sync timer's interval and the quit path.
#pragma once

#include <string>

#include "platform/gtk/window_layer.h"
#include "sticky/login_note.h"  // present_login_note
#include "sticky/selftest.h"    // sticky_selftest
#include "sticky/tray_menu.h"   // sync_timer_tick

class WindowNoteHost;

// True when the arguments, joined with blanks, contain "--selftest".
bool command_line_has_selftest(int argc, char** argv);

// Takes the exclusive instance lock for the data folder and keeps it for the
// life of the process. The lock lives in $XDG_RUNTIME_DIR (else in a private
// /tmp/vantel-sticky-<uid>), so it holds whatever the data folder allows;
// ".lock" in the data folder is taken too where it can be. 1: held; 0:
// another instance holds it; -1: no lock file can be used (start-up goes on
// without it).
int sticky_lock_instance();

// What a second start for the same user shows before it ends.
constexpr const char* kAlreadyRunningText =
    "반텔 스티커가 이미 실행 중입니다 — 메모는 먼저 실행한 쪽에서 열려 있습니다. "
    "트레이 아이콘의 메뉴를 사용해 주세요.";

// Sync timer interval for a number of failed syncs: 60 s doubling up to
// 480 s, then 900 s.
unsigned sync_timer_interval_ms(int fails);

// Runs start-up up to the main loop: greeting, tray icon, restore or the
// default note, login and first sync with the stored credentials, the sync
// timer and the quit signals.
void sticky_startup(wl::WindowLayer& layer, WindowNoteHost& host);

// The quit path of the tray menu and the quit signals: save every note not
// saved yet and the layout, remove the tray icon, end the main loop. When
// something cannot be saved and ask is set (a person chose to quit), a box
// names every note whose text is unsaved and says whether the layout is,
// and the person may keep the program running (the default), which then
// goes on trying to save. Quitting with unsaved changes names them in one
// line on stderr.
void sticky_quit_saving(wl::WindowLayer& layer, bool ask);

// What the loss of the display leaves time for: save every note not saved
// yet and the layout (places as last known), naming on stderr what could not
// be saved. Asks nothing and touches no window.
void sticky_save_on_display_lost();
