// Window mode (`run --window file`, `--desktop`): the program runs on the VM
// thread while this thread shows the framebuffer.
#include <unistd.h>

#include <cstdio>

#include "gfx/host_window.h"
#include "shell/comp_state.h"
#include "toolchain/handovers.h"
#include "toolchain/loader.h"
#include "toolchain/run_loop.h"
#include "vm/runtime/vm_state.h"

namespace {

// Loader and run loop on the VM thread; no peephole pass on this path.
void run_program(const char* path) {
    const int n = load_kelu(path);
    if (n < 1) return;  // the loader has said why
    prog_len = n;
    execute();
}

}  // namespace

int launch_window(const char* path) {
    vantel_set_program_runner(run_program);
    // `--desktop` with no program: the desktop draws every frame.
    if (path == nullptr && compositor_mode) comp_desktop_attach(1280, 800);
    const int rc = vantel_window_main(path);
    // The VM thread may still be running: end here, without static
    // destructors pulling state from under it.
    fflush(stdout);
    fflush(stderr);
    _exit(rc);
}
