// The Settings window's own values, shared by every Settings window and kept
// for the life of the program (never saved).
#pragma once
#include "shell/app_hooks.h"

extern float vol_output;  // 0..1, "Output Volume"
extern float vol_alert;   // 0..1, "Alert Volume"
extern int lang_sel;      // index into langs
extern int kb_sel;        // index into kbs
extern int chk_restore, chk_dock, chk_tips;

extern const char* const langs[3];
extern const char* const kbs[3];
extern const char* const anim_labels[4];
