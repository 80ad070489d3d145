// Sub-commands the launcher hands over to other parts of vantelc, one source
// file each (toolchain/handover_*.cpp): the REPL, the host window and the
// desktop self-test. Each returns the sub-command's exit code.
#pragma once

int launch_repl();                    // no sub-command
int launch_window(const char* path);  // --window run / --desktop (path null)
int launch_selftest();                // `test`
