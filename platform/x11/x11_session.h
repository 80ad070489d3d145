// Process-wide Xlib set-up shared by every window and the clipboard owner.
#pragma once
#include <string>

struct _XDisplay;

namespace x11 {

// Calls XInitThreads once (before any other Xlib call of the process) and
// installs an error handler that records protocol errors instead of ending the
// process. Safe to call from any thread, any number of times.
void session_init();

// Opens a connection for the calling thread (each thread that owns windows
// keeps its own). On failure returns null and says why in *reason.
_XDisplay* open_display(std::string* reason);

// True when a display can be opened. The connection stays open until the
// process opens its next one (open_display), so that the server never finds
// itself without a client in between.
bool display_reachable(std::string* reason);

// Called when a connection to the server breaks, on the thread whose
// connection it was, before the process ends as Xlib ends it (the hook
// returns; Xlib's own handler then says so and exits). The hook must not use
// any connection. Null: none. Takes effect with session_init.
using ConnectionLostHook = void (*)();
void set_connection_lost_hook(ConnectionLostHook hook);

// Called in place of Xlib's end of the process once a connection broke (after
// the lost hook), on the thread whose connection it was; it must not return.
// While one is set, "X connection to <display> broken (explicit kill or
// server shutdown)." is the one line said on standard error, in place of
// Xlib's handler. Null: the process ends with exit status 1, as Xlib ends it.
// Takes effect with session_init.
using ConnectionEndHook = void (*)();
void set_connection_end_hook(ConnectionEndHook hook);

// Protocol errors reported on the calling thread's connection since the last
// call (the handler runs on the thread that reads the reply). 0 when none.
int take_error_code();

}  // namespace x11
