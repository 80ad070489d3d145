#include "platform/x11/x11_session.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace x11 {
namespace {

constexpr int OPEN_RETRIES = 10;
std::once_flag g_once;
// Xlib calls the handler on the thread that reads the reply, and every
// connection belongs to one thread, so the error belongs to that thread.
thread_local int t_last_error = 0;

int record_error(Display*, XErrorEvent* e) {
    t_last_error = e->error_code;
    return 0;
}

std::atomic<ConnectionLostHook> g_lost_hook{nullptr};
std::atomic<ConnectionEndHook> g_end_hook{nullptr};
XIOErrorHandler g_xlib_io_error = nullptr;

// Xlib ends the process when this returns: whoever holds what the person has
// not saved gets to keep it first.
int on_connection_lost(Display* d) {
    if (ConnectionLostHook hook = g_lost_hook.load()) hook();
    // Xlib's handler words it by what the socket last said and may take two
    // lines (a killed server often reads as "Resource temporarily
    // unavailable"); a process that ends by its own hook says it in one.
    if (g_end_hook.load() != nullptr) {
        // Each connection that breaks gets here (the clipboard's as well).
        static std::atomic_flag said = ATOMIC_FLAG_INIT;
        if (!said.test_and_set())
            fprintf(stderr, "X connection to %s broken (explicit kill or server shutdown).\n", DisplayString(d));
        return 0;
    }
    if (g_xlib_io_error != nullptr) return g_xlib_io_error(d);
    _exit(1);
}

// Xlib's own end is exit(1), which runs the static destructors while other
// threads of the process may still use what they destroy.
void on_connection_end(Display*, void*) {
    if (ConnectionEndHook hook = g_end_hook.load()) hook();
    exit(1);
}

// The connection display_reachable() opened, kept until another one is open.
// Were it the server's only client, closing it would make a server started
// without -noreset (Xvfb, xvfb-run) reset, and a client connecting during the
// reset (an xdotool started beside us) would be refused.
std::mutex g_probe_lock;
Display* g_probe = nullptr;

}  // namespace

void session_init() {
    std::call_once(g_once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
        g_xlib_io_error = XSetIOErrorHandler(on_connection_lost);
    });
}

void set_connection_lost_hook(ConnectionLostHook hook) {
    g_lost_hook.store(hook);
    session_init();
}

void set_connection_end_hook(ConnectionEndHook hook) {
    g_end_hook.store(hook);
    session_init();
}

Display* open_display(std::string* reason) {
    session_init();
    const char* name = getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        if (reason) *reason = "DISPLAY is not set";
        return nullptr;
    }
    // A server started together with us may not accept connections yet:
    // a few short retries, bounded, so a missing server still fails promptly.
    Display* d = XOpenDisplay(nullptr);
    for (int i = 0; d == nullptr && i < OPEN_RETRIES; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d = XOpenDisplay(nullptr);
    }
    if (d == nullptr && reason) *reason = std::string("cannot connect to display ") + name;
    if (d == nullptr) return nullptr;
    XSetIOErrorExitHandler(d, on_connection_end, nullptr);
    // This connection keeps the server from resetting: the probe may go.
    Display* probe = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_probe_lock);
        std::swap(probe, g_probe);
    }
    if (probe != nullptr) XCloseDisplay(probe);
    return d;
}

bool display_reachable(std::string* reason) {
    Display* d = open_display(reason);
    if (d == nullptr) return false;
    std::lock_guard<std::mutex> hold(g_probe_lock);
    g_probe = d;
    return true;
}

int take_error_code() {
    const int e = t_last_error;
    t_last_error = 0;
    return e;
}

}  // namespace x11
