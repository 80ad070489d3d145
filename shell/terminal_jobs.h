// Programs a Terminal runs as children while the desktop goes on: the host
// command line, the 모룬 compiler and vantelc. At most one runs per Terminal.
#pragma once
#include "shell/comp_state.h"

enum class TermJob {
    Host,         // "/bin/sh -c" with the line; output and errors shown as they come
    Run,          // ./vantelc run FILE; output and errors shown, then a status line
    RunSource,    // ./morunc_high FILE into a private _vos_run file, then Run of that file
    Compile,      // ./morunc_high FILE into /tmp/_vos_compile.kelu, errors into a private file
    AutoCompile,  // ./morunc_high FILE into /tmp/_vos_auto.kelu, errors into /tmp/_vos_auto_err.txt
    AutoRun,      // ./vantelc run FILE; output and errors shown, no status line
};

// Starts the job in the tool folder with `text` (the command line or the file
// name as typed). When it cannot start (no trusted tool folder or program, a
// fixed /tmp output that is a link or not ours, no private folder, no
// process) it prints one line saying why and runs nothing.
void term_start_job(CompState* s, CompWindow* w, TermJob kind, const char* text);
