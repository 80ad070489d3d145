// Window mode (`run --window file`, `--desktop`): the program runs on the VM
// thread while this thread shows the framebuffer.
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "gfx/host_window.h"
#include "platform/process/scratch_dir.h"
#include "shell/comp_state.h"
#include "toolchain/handovers.h"
#include "toolchain/loader.h"
#include "toolchain/run_end.h"
#include "toolchain/run_loop.h"
#include "vm/runtime/vm_state.h"

namespace {

// Loader and run loop on the VM thread; no peephole pass on this path. A
// program that ends by itself is checked at once, on its own thread, while
// its window still shows: its files are complete from then on.
void run_program(const char* path) {
    run_end_arm();
    const int n = load_kelu(path);
    if (n >= 1) {  // else the loader has said why
        prog_len = n;
        execute();
    }
    run_end_check();
}

// The display went away under a program's window: the run ends as a close of
// the window ends it, cut off where it stands, with status 1 as Xlib would
// give. Xlib's own end (exit) would run the static destructors and close the
// program's streams under its thread. Each thread with a connection may get
// here; the first ends the process and the others wait for it.
[[noreturn]] void end_on_lost_display() {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) pause();
    }
    run_end_cut_off();
    fflush(stdout);
    fflush(stderr);
    scratch_dir_remove_all();
    _exit(1);
}

}  // namespace

int launch_window(const char* path) {
    vantel_set_program_runner(run_program);
    if (path != nullptr) vantel_set_display_lost_end(end_on_lost_display);
    // `--desktop` with no program: the desktop draws every frame.
    if (path == nullptr && compositor_mode) comp_desktop_attach(1280, 800);
    int rc = vantel_window_main(path);
    // The program may still be running: its run is cut off where it stands,
    // as an interrupt cuts off a run without a window. Stopping it first
    // would need a look at a stop request in every step of the run loop, or
    // a wait without end on a program that never looks; what it wrote to
    // standard output so far is checked instead (see run_end.h).
    if (path != nullptr && !run_end_cut_off() && rc == 0) rc = 1;
    if (path == nullptr && compositor_mode) comp_desktop_detach();
    // End here, without static destructors pulling state from under the VM
    // thread; _exit runs no exit hook, so the private folders (the desktop
    // Terminal's) are removed first.
    fflush(stdout);
    fflush(stderr);
    scratch_dir_remove_all();
    _exit(rc);
}
