// Entry of the window module: the X11 layer as the rest of vantelc sees it.
#include "platform/modules/module_tables.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_session.h"

namespace {

const host_module::WindowTable kTable = {
    sizeof(host_module::WindowTable),
    x11::session_init,
    x11::open_display,
    x11::display_reachable,
    x11::take_error_code,
    x11::keysym_to_vk,
    [](int w, int h, const char* title, const char* wm_class, std::string* reason, bool allow_shm) {
        return x11::Window::open(w, h, title, wm_class, reason, allow_shm).release();
    },
    // Only the destructor: the caller's delete gives the memory back.
    [](x11::Window* win) { win->~Window(); },
    [](x11::Window* win, int timeout_ms, bool (*sink)(const x11::InputEvent&, void*), void* ctx) {
        return win->pump(timeout_ms, sink, ctx);
    },
    [](x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride) { win->paint(pixels, w, h, stride); },
    [](x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride, const x11::PaintRect* parts,
       int count) { win->paint_parts(pixels, w, h, stride, parts, count); },
    x11::clipboard_set,
    x11::clipboard_get,
    x11::clipboard_available,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vantel_window_module() { return &kTable; }
