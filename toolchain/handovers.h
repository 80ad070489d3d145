// Sub-commands that later parts of vantelc provide, one source file each
// (toolchain/handover_*.cpp). Until they land, each
// prints one line naming what is missing and returns 1.
#pragma once

int launch_repl();                          // no sub-command
int launch_window(const char* path);        // --window run / --desktop (path null)
int launch_selftest();                      // `test`
