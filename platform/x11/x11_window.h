// One top-level X window with a fixed client size that shows a 0x00RRGGBB
// picture and reports input. Everything on one object happens on the thread
// that opened it, over that thread's own connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct _XDisplay;

namespace x11 {

struct InputEvent {
    enum Kind { KEY_DOWN, KEY_UP, MOTION, BUTTON_DOWN, BUTTON_UP, CLOSE };
    Kind kind;
    int vk = 0;         // KEY_*: virtual-key code (0 when the key has none)
    int ch = 0;         // KEY_DOWN: ASCII the key types with Shift/Lock applied, 0 when none
    uint32_t mods = 0;  // KEY_*: MOD_* bits held at the event
    int x = 0, y = 0;   // MOTION, BUTTON_*: pointer in client pixels (may lie outside)
    int button = 0;     // BUTTON_*: 1 left, 2 middle, 3 right, 4/5 wheel up/down
};

// A part of the picture to show, in client pixels.
struct PaintRect {
    int x, y, w, h;
};

class Window {
public:
    // Creates and maps a w x h window titled `title` (UTF-8) with class
    // `wm_class`. Null on failure with the reason in *reason. allow_shm false
    // paints through plain XPutImage even where MIT-SHM is offered.
    static std::unique_ptr<Window> open(int w, int h, const char* title, const char* wm_class, std::string* reason,
                                        bool allow_shm = true);
    ~Window();  // destroys the window and closes the connection
    // Memory goes back to the runtime that allocated it: through the window
    // module (platform/modules) the module's, not the caller's.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Waits for input until timeout_ms have passed, handing every event to
    // `sink(event, ctx)`; returns early when the sink returns false. Even
    // with no time (0) the events already sent are handed over.
    bool pump(int timeout_ms, bool (*sink)(const InputEvent&, void*), void* ctx);

    // Shows pixels[y * stride + x] for the top-left w x h pixels (already
    // clipped by the caller to the client size and to the source buffer).
    // The pixels are copied first, so the caller may keep drawing into them.
    void paint(const uint32_t* pixels, int w, int h, int64_t stride);

    // The same for only the given parts of the w x h picture (cut to it);
    // the rest of the window keeps what it showed. When the server has asked
    // for the window to be redrawn since the last paint, the whole picture is
    // shown instead, so calling this with no parts every frame suffices.
    void paint_parts(const uint32_t* pixels, int w, int h, int64_t stride, const PaintRect* parts, int count);

    int width() const { return w_; }
    int height() const { return h_; }
    unsigned long xid() const { return win_; }
    bool uses_shm() const { return shm_ != nullptr; }

private:
    Window() = default;
    struct Image;
    struct Shm;

    bool create(int w, int h, const char* title, const char* wm_class, std::string* reason, bool allow_shm);
    bool make_image_buffer(bool allow_shm);
    bool translate(void* xevent, InputEvent* out);

    ::_XDisplay* dpy_ = nullptr;
    unsigned long win_ = 0;
    void* gc_ = nullptr;
    void* visual_ = nullptr;
    int depth_ = 0;
    int w_ = 0, h_ = 0;
    unsigned long wm_protocols_ = 0, wm_delete_ = 0;
    bool exposed_ = true;  // the server's copy of the window is stale
    std::unique_ptr<Shm> shm_;
    std::unique_ptr<Image> image_;
};

}  // namespace x11
