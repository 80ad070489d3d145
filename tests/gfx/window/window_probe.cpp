// A stand-in for vantelc's window mode with a stub program runner, so the
// process-level behaviour (start handshake, paints, ending) can be checked
// without the interpreter. Usage: window_probe <runner> [args]
//   size W H RRGGBB  sets the picture's size and fills it
//   never            never sizes the picture
//   resize           1280 x 800, then sizes that do not fit the open window
//   loop             sizes 320 x 200 and then draws forever
//   session keeps    sizes 320 x 200; a frame hook that never takes a close
//                    (says "frame" at its first call) and a session hook
//                    that says "kept"
//   session stuck    the same, with a session hook that says "keeping" and
//                    then never returns
//   session H before / after
//                    the same, making a scratch folder before the window
//                    opens or at the first frame ("scratch <path>")
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "gfx/framebuffer.h"
#include "gfx/host_window.h"
#include "platform/process/scratch_dir.h"

namespace {

int g_argc;
char** g_argv;

void fill(uint32_t rgb) {
    for (uint32_t& p : fb_rgb) p = rgb;
}

// Waits until the window has painted `frames` more times, however slowly
// the machine runs.
void pause_frames(int frames) {
    const uint64_t until = host_window_paint_count() + static_cast<uint64_t>(frames);
    while (host_window_paint_count() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void say(const char* text) {
    if (write(2, text, strlen(text)) < 0) _exit(3);
}

void make_scratch() {
    const std::string line = "scratch " + scratch_dir("vantel_probe") + "\n";
    say(line.c_str());
}

void runner(const char*) {
    const std::string mode = g_argv[1];
    if (mode == "size" && g_argc >= 5) {
        fill(static_cast<uint32_t>(strtoul(g_argv[4], nullptr, 16)));
        fb_height = atoi(g_argv[3]);
        fb_width = atoi(g_argv[2]);
    } else if (mode == "resize") {
        fill(0x0000FF);
        fb_height = 800;
        fb_width = 1280;
        while (host_window_last_xid() == 0) pause_frames(1);
        pause_frames(5);
        // Wider rows than the window: the paint must stop at the buffer's end.
        fb_width = 2000;
        fb_height = 1000;
        pause_frames(5);
        fb_width = 100;
        fb_height = 10000;
        pause_frames(5);
        fb_width = 1024001;
        fb_height = 1;
        pause_frames(5);
        fputs("resized\n", stderr);
    } else if (mode == "session") {
        if (g_argc >= 4 && std::string(g_argv[3]) == "before") make_scratch();
        fill(0x204060);
        fb_height = 200;
        fb_width = 320;
    } else if (mode == "loop") {
        fb_height = 200;
        fb_width = 320;
        for (uint32_t n = 0;; ++n) fb_rgb[n % (320 * 200)] = n;
    }
}

void frame_hook() {
    static bool said = false;
    if (said) return;
    said = true;
    if (g_argc >= 4 && std::string(g_argv[3]) == "after") make_scratch();
    say("frame\n");
}

void keeps() { say("kept\n"); }

void stuck() {
    say("keeping\n");
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_argc = argc;
    g_argv = argv;
    vantel_set_program_runner(runner);
    if (std::string(argv[1]) == "session" && argc >= 3) {
        vantel_set_frame_hook(frame_hook);
        vantel_set_session_end_hook(std::string(argv[2]) == "stuck" ? stuck : keeps);
    }
    const int rc = vantel_window_main(argv[1]);
    fflush(stdout);
    fflush(stderr);
    _exit(rc);
}
