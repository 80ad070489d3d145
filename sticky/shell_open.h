// Hands a web address to the desktop's opener ("xdg-open") without waiting
// for it.
#pragma once

// 1 when the opener was started, 0 when it is missing or cannot start.
int shell_open_url(const char* url);
