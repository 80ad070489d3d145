// Entry of the window module: the X11 layer as the rest of vantelc sees it.
#include <cstring>
#include <string>

#include "platform/modules/module_tables.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_session.h"

namespace {

// Copies a reason into the caller's buffer, cut to fit and NUL-terminated.
void give_reason(const std::string& reason, char* out, size_t size) {
    // A size of 0 has to leave here, since size - 1 below would wrap round to the largest size_t.
    if (out == nullptr || size == 0) return;
    // One byte is kept for the NUL: with size 512, a 600-byte reason is cut to 511 bytes and the
    // NUL lands at index 511.
    const size_t n = reason.size() < size - 1 ? reason.size() : size - 1;
    std::memcpy(out, reason.data(), n);
    out[n] = '\0';
}

// Entries are matched to WindowTable's fields by position alone. The two hook setters at the end
// share one type, so swapping them would still compile.
const host_module::WindowTable kTable = {
    sizeof(host_module::WindowTable),
    x11::session_init,
    [](char* reason, size_t reason_size) {
        std::string why;
        _XDisplay* dpy = x11::open_display(&why);
        if (dpy == nullptr) give_reason(why, reason, reason_size);
        return dpy;
    },
    [](char* reason, size_t reason_size) {
        std::string why;
        const bool ok = x11::display_reachable(&why);
        if (!ok) give_reason(why, reason, reason_size);
        return ok;
    },
    x11::take_error_code,
    x11::keysym_to_vk,
    [](int w, int h, const char* title, const char* wm_class, char* reason, size_t reason_size, bool allow_shm) {
        std::string why;
        // release() hands ownership to the caller as a bare pointer; otherwise the temporary
        // unique_ptr would destroy the window at the end of this statement.
        x11::Window* win = x11::Window::open(w, h, title, wm_class, &why, allow_shm).release();
        if (win == nullptr) give_reason(why, reason, reason_size);
        return win;
    },
    [](x11::Window* win) { win->~Window(); },
    [](void* memory) { x11::Window::operator delete(memory); },
    [](x11::Window* win, int timeout_ms, bool (*sink)(const x11::InputEvent&, void*), void* ctx) {
        return win->pump(timeout_ms, sink, ctx);
    },
    [](x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride) { win->paint(pixels, w, h, stride); },
    [](x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride, const x11::PaintRect* parts, int count) {
        win->paint_parts(pixels, w, h, stride, parts, count);
    },
    [](const char* text, size_t len) { return x11::clipboard_set(std::string(text, len)); },
    [](host_module::TextSink sink, void* ctx) {
        std::string text;
        // On failure the sink is not run, so the forwarder's string keeps what it held.
        if (!x11::clipboard_get(&text)) return false;
        sink(text.data(), text.size(), ctx);
        return true;
    },
    x11::clipboard_available,
    x11::set_connection_lost_hook,
    x11::set_connection_end_hook,
};

}  // namespace

// C linkage keeps the name unmangled, so dlsym finds it by the text in kWindowEntry.
extern "C" __attribute__((visibility("default"))) const void* vantel_window_module() { return &kTable; }
