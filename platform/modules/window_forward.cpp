// The X11 layer's interface, reached through the window module on first use.
// Without the module (or a library it needs) there is no display: every call
// answers as it does when no X server can be reached.
#include <string>

#include "platform/modules/module_loader.h"
#include "platform/modules/module_tables.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_session.h"
#include "platform/x11/x11_window.h"

namespace {

constexpr const char* kUnavailable = "the X11 window module could not be loaded";
// Room for a reason: what the X11 layer says is one short line.
constexpr size_t kReasonSize = 512;

const host_module::WindowTable* table() {
    static const auto* t = static_cast<const host_module::WindowTable*>(
        host_module::load(host_module::kWindowFile, host_module::kWindowEntry, sizeof(host_module::WindowTable),
                          "X11 창·입력·클립보드 (X11 window, input, clipboard)"));
    return t;
}

void say_unavailable(std::string* reason) {
    if (reason) *reason = kUnavailable;
}

void say(std::string* reason, const char* text) {
    if (reason) *reason = text;
}

void take_text(const char* text, size_t len, void* into) { static_cast<std::string*>(into)->assign(text, len); }

}  // namespace

namespace x11 {

void session_init() {
    if (const auto* t = table()) t->session_init();
}

_XDisplay* open_display(std::string* reason) {
    const auto* t = table();
    if (t == nullptr) {
        say_unavailable(reason);
        return nullptr;
    }
    char why[kReasonSize] = "";
    _XDisplay* dpy = t->open_display(why, sizeof why);
    if (dpy == nullptr) say(reason, why);
    return dpy;
}

bool display_reachable(std::string* reason) {
    const auto* t = table();
    if (t == nullptr) {
        say_unavailable(reason);
        return false;
    }
    char why[kReasonSize] = "";
    const bool ok = t->display_reachable(why, sizeof why);
    if (!ok) say(reason, why);
    return ok;
}

void set_connection_lost_hook(ConnectionLostHook hook) {
    if (const auto* t = table()) t->set_connection_lost_hook(hook);
}

void set_connection_end_hook(ConnectionEndHook hook) {
    if (const auto* t = table()) t->set_connection_end_hook(hook);
}

int take_error_code() {
    const auto* t = table();
    return t ? t->take_error_code() : 0;
}

int keysym_to_vk(unsigned long keysym) {
    const auto* t = table();
    return t ? t->keysym_to_vk(keysym) : 0;
}

std::unique_ptr<Window> Window::open(int w, int h, const char* title, const char* wm_class, std::string* reason,
                                     bool allow_shm) {
    const auto* t = table();
    if (t == nullptr) {
        say_unavailable(reason);
        return nullptr;
    }
    char why[kReasonSize] = "";
    Window* win = t->window_open(w, h, title, wm_class, why, sizeof why, allow_shm);
    if (win == nullptr) say(reason, why);
    return std::unique_ptr<Window>(win);
}

bool Window::pump(int timeout_ms, bool (*sink)(const InputEvent&, void*), void* ctx) {
    return table()->window_pump(this, timeout_ms, sink, ctx);
}

void Window::paint(const uint32_t* pixels, int w, int h, int64_t stride) {
    table()->window_paint(this, pixels, w, h, stride);
}

void Window::paint_parts(const uint32_t* pixels, int w, int h, int64_t stride, const PaintRect* parts, int count) {
    table()->window_paint_parts(this, pixels, w, h, stride, parts, count);
}

// The module allocated the window: its runtime gives the memory back.
void Window::operator delete(void* memory) { table()->window_free(memory); }

bool clipboard_set(const std::string& text) {
    const auto* t = table();
    return t ? t->clipboard_set(text.data(), text.size()) : false;
}

bool clipboard_get(std::string* text) {
    const auto* t = table();
    if (t == nullptr) return false;
    return t->clipboard_get(take_text, text);
}

bool clipboard_available() {
    const auto* t = table();
    return t ? t->clipboard_available() : false;
}

}  // namespace x11

// A Window only exists once the module has built it, and the module tears it
// down as well. Its members' types are private to the module, so no
// destructor can be written here: this function takes the destructor's
// linkage name (complete-object destructor, as `delete` calls it) and hands
// the object back; delete then gives the memory to the class's operator
// delete above, which hands it to the module too.
extern "C" void vantel_window_destroy_forward(x11::Window* win) __asm__("_ZN3x116WindowD1Ev");
extern "C" void vantel_window_destroy_forward(x11::Window* win) { table()->window_destroy(win); }
