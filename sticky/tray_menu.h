// The tray icon's menu and the sync timer: new note, login, sync now, update
// check and quit, and the background sync that backs off after failures.
#pragma once

#include <string>
#include <vector>

#include "platform/gtk/window_layer.h"

// Command ids of the tray menu.
enum TrayCommand {
    kTrayShowHide = 1001,
    kTrayNewNote = 1002,
    kTrayQuit = 1003,
    kTrayLogin = 1004,
    kTraySyncNow = 1005,
    kTrayUpdateCheck = 1006,
    kTrayChannelFeed = 1007,
};

// The menu as it reads now (the login entry follows g_memo_token).
std::vector<wl::MenuItem> tray_menu_items();

// Makes layer the home of the tray menu and the sync timer: a right click on
// the icon opens the menu.
void tray_install(wl::WindowLayer& layer);
// Opens the menu at the pointer.
void tray_open_menu();
// Runs one tray command; unknown ids do nothing.
void tray_command(int id);
// One tick of the sync timer: a sync when logged in (its result not shown),
// then the timer armed again by the failure count.
void sync_timer_tick();
// The message box of a sync run's result.
void sync_result_message(int result, std::string* text, bool* warning);
