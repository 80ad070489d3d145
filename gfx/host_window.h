// The host window: window mode's entry (program on a thread of its own, the
// window on the caller's), and the window FB_WINDOW opens on the VM thread.
#pragma once
#include <cstdint>

// Runs a program file on the VM thread (the launcher registers the loader and
// run loop; gfx calls only core). Not called for a null path.
using VantelProgramRunner = void (*)(const char* path);
void vantel_set_program_runner(VantelProgramRunner runner);

// Called on the main window's thread before each paint (the desktop's frame
// tick). While one is set, Escape is queued as 27 instead of ending the loop.
using VantelFrameHook = void (*)();
void vantel_set_frame_hook(VantelFrameHook hook);

// Called on the main window's thread when the session ends under it (SIGHUP,
// SIGINT, SIGTERM, the display gone) or the window goes while the frame
// hook has not taken the close: keeps what would be lost (the desktop's
// unsaved text). Runs at most once; the process then ends as that cause ends
// it. Only the main window of window mode calls it.
using VantelSessionEndHook = void (*)();
void vantel_set_session_end_hook(VantelSessionEndHook hook);

// Ends the process once the display went away (after the session end hook,
// and after one line on standard error, "X connection to <display> broken
// (explicit kill or server shutdown)."), on the thread whose connection found
// it; it must not return. Null: the process ends with exit(1), as Xlib ends
// it.
using VantelDisplayLostEnd = void (*)();
void vantel_set_display_lost_end(VantelDisplayLostEnd end);

// Window mode: starts the VM thread (detached) on `program_path` (null: no
// program), waits up to 200 x 10 ms for fb_width, prints "[Win32] WxH",
// opens "VantelOS v7" at that size (1280 x 800 when unsized) and returns 0
// when it is closed, with vm_running 0. Without a display or window it
// prints "[Win32] 창을 열 수 없음: <reason>" and returns 1 at once.
int vantel_window_main(const char* program_path);

// Opens a w x h window titled `title` on the calling thread and runs its loop
// there until Escape or the close button: 1 then. -1 without opening when w
// or h is not positive or the window cannot be created (with the message).
int vantel_open_window(int w, int h, const char* title);

// The VM thread's body: runs the registered runner on the path, if any.
void vm_thread_func(const char* program_path);

// Test support: input events the window loops have handled so far, so a test
// that injects input can wait until it has been seen; paints, so a program can
// wait for frames to pass; windows opened so far
// and the X id of the one opened last on any thread (0 before any; ids of
// closed windows come back, so wait on the count).
uint64_t host_window_input_count();
// Paints the window loops have made so far (each frame, shown or not).
uint64_t host_window_paint_count();
uint64_t host_window_open_count();
unsigned long host_window_last_xid();
