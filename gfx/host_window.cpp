#include "gfx/host_window.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gfx/damage.h"
#include "gfx/framebuffer.h"
#include "gfx/input_state.h"
#include "gfx/key_translate.h"
#include "gfx/session_end.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_window.h"

namespace {

// Key events carry the X layer's modifier bits straight into the key table.
static_assert(KEYMOD_SHIFT == x11::MOD_SHIFT && KEYMOD_CTRL == x11::MOD_CTRL && KEYMOD_ALT == x11::MOD_ALT &&
              KEYMOD_SUPER == x11::MOD_SUPER);

using Clock = std::chrono::steady_clock;
constexpr auto FRAME = std::chrono::milliseconds(33);
constexpr int DEFAULT_W = 1280, DEFAULT_H = 800;
constexpr int SIZE_WAIT_STEPS = 200;
constexpr auto SIZE_WAIT_STEP = std::chrono::milliseconds(10);

std::atomic<VantelProgramRunner> g_runner{nullptr};
std::atomic<VantelFrameHook> g_hook{nullptr};
std::atomic<uint64_t> g_input_count{0};
std::atomic<uint64_t> g_paint_count{0};
std::atomic<unsigned long> g_last_xid{0};
std::atomic<uint64_t> g_open_count{0};
std::atomic<VantelSessionEndHook> g_session_hook{nullptr};
std::atomic<bool> g_session_kept{false};
// Set on the thread whose loop runs the main window while it keeps the
// session: the only thread that may call the session hook.
thread_local bool t_session_loop = false;
// How long the loop's thread gets to keep the text and end the process once
// another thread found the display gone (it notices within a frame, or after
// a clipboard request it waits on gives up) before the process ends anyway.
constexpr auto LOOP_GRACE = std::chrono::seconds(10);

struct Loop {
    bool main;  // window mode's own window: the frame hook and vm_running apply
    bool end = false;
    bool unanswered = false;  // ended by a close the frame hook never took
    int w, h;                 // client size
    DamageTracker damage{};
};

bool inside(const Loop& l, int x, int y) { return x >= 0 && y >= 0 && x < l.w && y < l.h; }

void set_pointer(int x, int y) {
    mouse_x = x & 0xFFFF;
    mouse_y = y & 0xFFFF;
}

void on_key_down(Loop& l, const x11::InputEvent& e) {
    const bool hooked = l.main && g_hook.load() != nullptr;
    const KeyAction a = translate_key(e.vk, e.ch, e.mods, hooked);
    if (a.set_pressed) key_pressed = a.pressed;
    if (a.enqueue) key_queue_push(a.queued);
    if (a.ends_loop) l.end = true;
}

void on_button(const x11::InputEvent& e, bool down) {
    switch (e.button) {
        case 1:
            if (down) {
                set_pointer(e.x, e.y);
                // Latched before the level goes up: whoever sees the button
                // down finds the press already counted.
                mouse_press_latch(1, e.x, e.y);
                mouse_click = 1;
            } else {
                // Seen even when released outside (the press grabbed the pointer).
                mouse_click = 0;
            }
            break;
        case 3:
            if (down) mouse_press_latch(3, e.x, e.y);
            mouse_right_click = down ? 1 : 0;
            break;
        case 4:
            if (down) mouse_scroll_dy.fetch_add(1);
            break;  // away from the user
        case 5:
            if (down) mouse_scroll_dy.fetch_add(-1);
            break;  // toward the user
        default: break;
    }
}

bool on_input(const x11::InputEvent& e, void* ctx) {
    Loop& l = *static_cast<Loop*>(ctx);
    switch (e.kind) {
        case x11::InputEvent::KEY_DOWN: on_key_down(l, e); break;
        case x11::InputEvent::KEY_UP: key_pressed = 0; break;
        case x11::InputEvent::MOTION:
            // Only moves over the client area count, as if the window saw nothing else.
            if (inside(l, e.x, e.y)) set_pointer(e.x, e.y);
            break;
        case x11::InputEvent::BUTTON_DOWN: on_button(e, true); break;
        case x11::InputEvent::BUTTON_UP: on_button(e, false); break;
        case x11::InputEvent::CLOSE:
            // The desktop may hold text not saved yet: it ends the loop itself
            // (through vm_running) once quitting loses nothing unasked. A close
            // it has not taken by the next one finds it not answering: the
            // window goes all the same.
            if (l.main && g_hook.load() != nullptr && window_close_asked.exchange(1) == 0) break;
            // Nobody asked about the text then: it is kept before the window goes.
            if (l.main && g_hook.load() != nullptr) l.unanswered = true;
            l.end = true;
            break;
    }
    g_input_count.fetch_add(1, std::memory_order_release);
    return !l.end;
}

// One paint: the size is read once, the rows never run past the picture's
// buffer (a program may set any size after the window opened), and no more
// than the client area is copied. Only the tiles that differ from what the
// window shows are sent; with `changed` false none are looked at, and the
// window shows its picture again only when the server asks for it.
// When the drawer named what it drew (damage_declare), only those tiles are
// compared.
void paint_frame(x11::Window& win, DamageTracker& damage, bool changed) {
    const int32_t w = fb_width;
    int32_t h = fb_height;
    if (w <= 0 || h <= 0) return;
    h = std::min(h, FB_CAPACITY / w);
    if (h <= 0) return;
    const int pw = std::min(w, win.width()), ph = std::min(h, win.height());
    x11::PaintRect parts[DamageTracker::MAX_RECTS];
    int n = 0;
    // A drawer that named the parts it drew spares the compare of the rest.
    DamageRect drawn[DamageTracker::MAX_RECTS];
    const int named = damage_take_declared(drawn);
    if (changed)
        for (const DamageRect& r :
             named > 0 ? damage.update_within(fb_rgb, pw, ph, w, drawn, named) : damage.update(fb_rgb, pw, ph, w))
            parts[n++] = {r.x, r.y, r.w, r.h};
    win.paint_parts(fb_rgb, pw, ph, w, parts, n);
}

// The desktop keeps its unsaved text, once, on the loop's own thread.
void keep_session() {
    if (g_session_kept.exchange(true)) return;
    if (VantelSessionEndHook hook = g_session_hook.load()) hook();
}

[[noreturn]] void end_session(int cause) {
    keep_session();
    fflush(stdout);
    fflush(stderr);
    session_end::finish(cause);
}

[[noreturn]] void end_lost_session() { end_session(session_end::kDisplayLost); }

void* end_unless_kept(void*) {
    std::this_thread::sleep_for(LOOP_GRACE);
    exit(1);
}

// Xlib's handler for a connection that broke, on that connection's thread.
// Returning lets Xlib end the process.
void on_display_lost() {
    if (t_session_loop) {
        keep_session();
        return;
    }
    // Another thread's connection (the clipboard's): the desktop's state is
    // not this thread's to touch, and returning would let Xlib end the
    // process before the text is kept. The loop's thread keeps it and ends
    // the process; this thread ends by itself, its locks given back on the
    // way out (the loop may be waiting on the clipboard). Should the loop be
    // stuck, a watch ends the process after a while, as Xlib would have.
    session_end::mark(session_end::kDisplayLost);
    pthread_t watch;
    if (pthread_create(&watch, nullptr, end_unless_kept, nullptr) != 0) {
        std::this_thread::sleep_for(LOOP_GRACE);
        return;
    }
    pthread_detach(watch);
    pthread_exit(nullptr);
}

// While the main window of the desktop is up, ending signals and a lost
// display let the desktop keep its text first.
struct SessionGuard {
    explicit SessionGuard(bool on) : on(on) {
        if (!on) return;
        t_session_loop = true;
        session_end::arm();
        x11::set_connection_lost_hook(on_display_lost);
        // When the loop's own connection breaks, the text is kept first (the
        // lost hook) and the process then ends as a lost session ends.
        x11::set_connection_end_hook(end_lost_session);
    }
    ~SessionGuard() {
        if (!on) return;
        x11::set_connection_end_hook(nullptr);
        x11::set_connection_lost_hook(nullptr);
        t_session_loop = false;
    }
    // Called by the loop between frames.
    void check() const {
        if (!on) return;
        if (const int c = session_end::cause()) end_session(c);
    }
    // When the loop has ended: a signal that came meanwhile is finished (it
    // was not left to end the process), and the text of a window that went
    // without the desktop's say is kept.
    void done(const Loop& l) const {
        if (!on) return;
        session_end::disarm();
        if (const int c = session_end::cause()) end_session(c);
        if (l.unanswered) keep_session();
    }
    bool on;
};

int run_window(int w, int h, const char* title, bool main) {
    std::string reason;
    std::unique_ptr<x11::Window> win = x11::Window::open(w, h, title, "VantelOS", &reason);
    if (!win) {
        fprintf(stderr, "[Win32] 창을 열 수 없음: %s\n", reason.c_str());
        return -1;
    }
    g_last_xid.store(win->xid());
    g_open_count.fetch_add(1);
    Loop l{main, false, false, w, h};
    const SessionGuard session(main && g_session_hook.load() != nullptr);
    auto next = Clock::now() + FRAME;
    while (!l.end) {
        // Rounded up, so the wait never ends a fraction of a millisecond
        // early and turns into a spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        // Input is taken before every frame, even when the last one ran past
        // its tick and leaves no time to wait: a window whose frames are all
        // slower than the tick would otherwise never read a key or a click.
        win->pump(left > 0 ? static_cast<int>(left) : 0, on_input, &l);
        session.check();
        if (left > 0 || l.end) continue;
        next += FRAME;
        if (next < Clock::now()) next = Clock::now() + FRAME;
        // A program may write the picture without saying so: compare it every
        // frame. The desktop marks the frames it drew, and between those the
        // picture is left alone.
        bool changed = true;
        if (main) {
            if (VantelFrameHook hook = g_hook.load()) {
                hook();
                changed = fb_dirty.exchange(0) != 0;
            }
            // The desktop's Quit item clears it.
            if (vm_running == 0) break;
        }
        paint_frame(*win, l.damage, changed);
        g_paint_count.fetch_add(1, std::memory_order_release);
    }
    session.done(l);
    return 1;  // the window is destroyed with `win`
}

}  // namespace

void vantel_set_program_runner(VantelProgramRunner runner) { g_runner.store(runner); }
void vantel_set_frame_hook(VantelFrameHook hook) { g_hook.store(hook); }
void vantel_set_session_end_hook(VantelSessionEndHook hook) { g_session_hook.store(hook); }
void vantel_set_display_lost_end(VantelDisplayLostEnd end) { x11::set_connection_end_hook(end); }

void vm_thread_func(const char* program_path) {
    if (program_path == nullptr) return;
    if (VantelProgramRunner run = g_runner.load()) run(program_path);
}

int vantel_window_main(const char* program_path) {
    // No display: say so once and stop, before any program starts.
    std::string reason;
    if (!x11::display_reachable(&reason)) {
        fprintf(stderr, "[Win32] 창을 열 수 없음: %s\n", reason.c_str());
        return 1;
    }

    vm_running = 1;
    // Never joined: the program may still run when the window closes, and the
    // process then ends around it.
    std::thread(vm_thread_func, program_path).detach();
    for (int i = 0; i < SIZE_WAIT_STEPS && fb_width <= 0; ++i) std::this_thread::sleep_for(SIZE_WAIT_STEP);
    const int w = fb_width > 0 ? static_cast<int>(fb_width) : DEFAULT_W;
    const int h = fb_height > 0 ? static_cast<int>(fb_height) : DEFAULT_H;
    // The size the window opens at: a program that has not sized its
    // picture yet (the desktop sizes it on its first frame) gets the default.
    fprintf(stderr, "[Win32] %dx%d\n", w, h);
    const int r = run_window(w, h, "VantelOS v7", true);
    vm_running = 0;
    return r == 1 ? 0 : 1;
}

int vantel_open_window(int w, int h, const char* title) {
    if (w <= 0 || h <= 0) return -1;
    return run_window(w, h, title != nullptr ? title : "VantelOS", false);
}

uint64_t host_window_input_count() { return g_input_count.load(std::memory_order_acquire); }
uint64_t host_window_paint_count() { return g_paint_count.load(std::memory_order_acquire); }
uint64_t host_window_open_count() { return g_open_count.load(); }
unsigned long host_window_last_xid() { return g_last_xid.load(); }
