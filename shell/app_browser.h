// The Browser window's tables and navigation.
#pragma once
#include "shell/app_hooks.h"

// Tab titles and the address each tab shows.
extern const char* const browser_tab_names[4];
extern const char* const browser_tab_urls[4];

// Selects tab, puts its address into the field and starts the progress line
// with `countdown` frames.
void browser_navigate(CompWindow* w, int tab, int countdown);
