// The tables the host modules hand back. Each starts with its own size so a
// module left over from another build is refused instead of called wrongly.
// A function added to a layer's interface gets its entry here, its place in
// the module's table and a forwarder (vantelc fails to link until it has one).
//
// vantelc carries its own copy of the C++ runtime while the modules use the
// system's shared one, so nothing that belongs to a runtime crosses these
// tables: text goes as a pointer and a length (or into the caller's buffer),
// never as a std::string, and what a module allocates it also frees.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text/ui_font.h"
#include "platform/x11/x11_window.h"

namespace host_module {

// Receives text the module hands over; the text lives only during the call.
using TextSink = void (*)(const char* text, size_t len, void* ctx);

struct WindowTable {
    uint32_t size;
    void (*session_init)();
    // reason: a buffer of reason_size bytes for a NUL-terminated reason.
    _XDisplay* (*open_display)(char* reason, size_t reason_size);
    bool (*display_reachable)(char* reason, size_t reason_size);
    int (*take_error_code)();
    int (*keysym_to_vk)(unsigned long keysym);
    // Window objects are built and torn down inside the module, their memory
    // included; the caller only holds them and reads their inline accessors.
    x11::Window* (*window_open)(int w, int h, const char* title, const char* wm_class, char* reason, size_t reason_size,
                                bool allow_shm);
    void (*window_destroy)(x11::Window* win);  // the destructor alone
    void (*window_free)(void* memory);         // then the memory
    bool (*window_pump)(x11::Window* win, int timeout_ms, bool (*sink)(const x11::InputEvent&, void*), void* ctx);
    void (*window_paint)(x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride);
    void (*window_paint_parts)(x11::Window* win, const uint32_t* pixels, int w, int h, int64_t stride,
                               const x11::PaintRect* parts, int count);
    bool (*clipboard_set)(const char* text, size_t len);
    bool (*clipboard_get)(TextSink sink, void* ctx);  // the sink runs once, on success
    bool (*clipboard_available)();
    void (*set_connection_lost_hook)(void (*hook)());
    void (*set_connection_end_hook)(void (*hook)());
};

struct TextTable {
    uint32_t size;
    int (*baseline)(int size);
    bool (*glyph)(uint32_t cp, int size, ui_font::Glyph* out);
    void (*trim)();
    void (*render_clipped)(const ui_font::Glyph* g, int size, int x0, int y0, int x1, int y1, ui_font::SpanFn span,
                           void* user);
};

struct TlsTable {
    uint32_t size;
    int32_t (*connect)(const char* host, int32_t port);
    int32_t (*read)(int32_t slot, void* dst, int32_t n);
    int32_t (*write)(int32_t slot, const void* src, int32_t n);
    void (*close)(int32_t slot);
    bool (*in_use)(int32_t slot);
};

// File names and entry points, shared by the modules and the forwarders.
inline constexpr const char* kWindowFile = "vantel-window.so";
inline constexpr const char* kWindowEntry = "vantel_window_module";
inline constexpr const char* kTextFile = "vantel-text.so";
inline constexpr const char* kTextEntry = "vantel_text_module";
inline constexpr const char* kTlsFile = "vantel-tls.so";
inline constexpr const char* kTlsEntry = "vantel_tls_module";

}  // namespace host_module
