// The one desktop state of the process, a plain record without heap pointers.
// The theme system reads and writes only the fields below; the compositor's
// windows, dock, menus, pointer and dirty-tile state join the same record.
#pragma once
#include <cstdint>
#include "shell/theme.h"

struct CompState {
    // Settings "General" switches: "Dark Mode", "Auto Update", "Ternary Debug",
    // "Show FPS", "Sounds".
    int32_t general_toggles[5];
    int32_t dark_mode;  // 1 dark appearance, 0 light
    Theme theme;        // the active theme, read by all desktop drawing
};

extern CompState g_comp;
