// The end of a session under the desktop's window: a logout, a shutdown or a
// `kill` (SIGHUP, SIGTERM), Ctrl+C on the terminal that started it (SIGINT),
// or the display going away. Such an end does not wait for anyone, so what
// the person has not saved yet would go with the process. While armed, the
// signals only mark the session as ending; the window loop sees the mark
// within a frame, lets the desktop keep what it holds, and then ends the
// process the way the signal would have (finish).
#pragma once

namespace session_end {

// The cause marked when the display went away (the signals mark themselves).
inline constexpr int kDisplayLost = -1;

// Takes over SIGHUP, SIGINT and SIGTERM, except those the process was
// started with ignored (nohup, a background job): from now on the first of
// them only marks the session, and any further one, or one that comes after
// the mark, ends the process at once, as it would without us (a loop that is
// stuck never gets to finish).
void arm();

// The dispositions arm() found come back. A cause marked before is kept:
// the caller finishes it.
void disarm();

// What ended the session since arm(): the signal, kDisplayLost, 0 none.
int cause();

// Marks the session as ended by `c` (from any thread; safe in a signal
// handler). False when a cause was marked already.
bool mark(int c);

// Ends the process as `c` would have ended it without arm(): a signal's
// default action (the scratch folders removed first, as their own handler
// would), exit status 1 for kDisplayLost (as Xlib ends a process whose
// display went away).
[[noreturn]] void finish(int c);

}  // namespace session_end
