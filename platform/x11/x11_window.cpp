#include "platform/x11/x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_session.h"

namespace x11 {
namespace {

// The picture a VM draws never holds more pixels than this, so the staging
// image needs no more whatever the window's size.
constexpr int64_t MAX_PAINT_PIXELS = 1280 * 800;
// Largest size the X protocol can carry for a window.
constexpr int MAX_SIDE = 32767;

struct Channel {
    int shift = 0;  // position of the mask's lowest bit
    int bits = 0;   // width of the mask
};

Channel channel_of(unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    while (!(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++c.bits;
    }
    return c;
}

unsigned long place(uint32_t v8, Channel c) {
    if (c.bits == 0) return 0;
    const unsigned long v = c.bits >= 8 ? static_cast<unsigned long>(v8) << (c.bits - 8) : v8 >> (8 - c.bits);
    return v << c.shift;
}

bool host_is_lsb_first() {
    const uint32_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 1;
}

uint32_t mods_of(unsigned int state) {
    uint32_t m = 0;
    if (state & ShiftMask) m |= MOD_SHIFT;
    if (state & ControlMask) m |= MOD_CTRL;
    if (state & Mod1Mask) m |= MOD_ALT;
    if (state & Mod4Mask) m |= MOD_SUPER;
    return m;
}

bool is_keypad(KeySym s) { return s >= XK_KP_Space && s <= XK_KP_Equal; }

}  // namespace

struct Window::Shm {
    XShmSegmentInfo info{};
    bool attached = false;
};

struct Window::Image {
    XImage* ximg = nullptr;  // header over `data`, remade when the painted size changes
    char* data = nullptr;    // shared segment or heap, never owned by ximg
    size_t bytes = 0;
    int w = 0, h = 0;
    bool direct = false;  // 0x00RRGGBB is the visual's pixel as it stands
    Channel r, g, b;
};

std::unique_ptr<Window> Window::open(int w, int h, const char* title, const char* wm_class, std::string* reason,
                                     bool allow_shm) {
    std::unique_ptr<Window> win(new Window());
    if (!win->create(w, h, title, wm_class, reason, allow_shm)) return nullptr;
    return win;
}

bool Window::create(int w, int h, const char* title, const char* wm_class, std::string* reason, bool allow_shm) {
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE) {
        *reason = "unsupported size " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    dpy_ = open_display(reason);
    if (dpy_ == nullptr) return false;
    take_error_code();
    const int screen = DefaultScreen(dpy_);
    visual_ = DefaultVisual(dpy_, screen);
    depth_ = DefaultDepth(dpy_, screen);
    w_ = w;
    h_ = h;

    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(dpy_, screen);
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       ExposureMask | StructureNotifyMask;
    win_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                         depth_, InputOutput, static_cast<Visual*>(visual_), CWBackPixel | CWBitGravity | CWEventMask,
                         &attrs);
    XSync(dpy_, False);
    if (win_ == 0 || take_error_code() != 0) {
        *reason = "the X server refused the window";
        return false;
    }

    // Fixed client size: the picture is shown 1:1 and never scaled.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize | PSize;
    size->min_width = size->max_width = size->width = w;
    size->min_height = size->max_height = size->height = h;
    XClassHint cls{};
    cls.res_name = const_cast<char*>(wm_class);
    cls.res_class = const_cast<char*>(wm_class);
    Xutf8SetWMProperties(dpy_, win_, title, title, nullptr, 0, size, nullptr, &cls);
    XFree(size);
    // Window managers of today read the title from here, as UTF-8.
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    for (const char* prop : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(dpy_, win_, XInternAtom(dpy_, prop, False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), static_cast<int>(strlen(title)));

    wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    Atom del = wm_delete_;
    XSetWMProtocols(dpy_, win_, &del, 1);
    // A held key then repeats presses and releases once at the end.
    XkbSetDetectableAutoRepeat(dpy_, True, nullptr);

    gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    if (!make_image_buffer(allow_shm)) {
        *reason = "no memory for the picture";
        return false;
    }
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
    if (take_error_code() != 0) {
        *reason = "the X server refused to show the window";
        return false;
    }
    return true;
}

bool Window::make_image_buffer(bool allow_shm) {
    image_ = std::make_unique<Image>();
    const int64_t pixels = std::min<int64_t>(int64_t{w_} * h_, MAX_PAINT_PIXELS);
    // Every visual packs a pixel in at most 4 bytes, row padding included.
    image_->bytes = static_cast<size_t>(pixels) * 4 + 64;

    Visual* v = static_cast<Visual*>(visual_);
    image_->r = channel_of(v->red_mask);
    image_->g = channel_of(v->green_mask);
    image_->b = channel_of(v->blue_mask);

    if (allow_shm && XShmQueryExtension(dpy_)) {
        auto shm = std::make_unique<Shm>();
        shm->info.shmid = shmget(IPC_PRIVATE, image_->bytes, IPC_CREAT | 0600);
        if (shm->info.shmid >= 0) {
            void* addr = shmat(shm->info.shmid, nullptr, 0);
            if (addr != reinterpret_cast<void*>(-1)) {
                shm->info.shmaddr = static_cast<char*>(addr);
                shm->info.readOnly = False;
                take_error_code();
                const bool ok = XShmAttach(dpy_, &shm->info);
                XSync(dpy_, False);
                if (ok && take_error_code() == 0) {
                    shm->attached = true;
                    image_->data = shm->info.shmaddr;
                } else {
                    shmdt(addr);
                }
            }
            // Marked for removal now: it goes away with the last detach, even if we crash.
            shmctl(shm->info.shmid, IPC_RMID, nullptr);
        }
        if (shm->attached) shm_ = std::move(shm);
    }
    if (image_->data == nullptr) {
        image_->data = static_cast<char*>(calloc(image_->bytes, 1));
        if (image_->data == nullptr) return false;
    }
    return true;
}

void* Window::operator new(size_t size) { return ::operator new(size); }
void Window::operator delete(void* memory) { ::operator delete(memory); }

Window::~Window() {
    if (dpy_ == nullptr) return;
    if (image_) {
        if (image_->ximg) {
            image_->ximg->data = nullptr;
            XDestroyImage(image_->ximg);
        }
        if (!shm_) free(image_->data);
    }
    if (shm_) {
        XShmDetach(dpy_, &shm_->info);
        XSync(dpy_, False);
        shmdt(shm_->info.shmaddr);
    }
    if (gc_) XFreeGC(dpy_, static_cast<GC>(gc_));
    if (win_) XDestroyWindow(dpy_, win_);
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
}

void Window::paint(const uint32_t* pixels, int w, int h, int64_t stride) {
    exposed_ = true;
    paint_parts(pixels, w, h, stride, nullptr, 0);
}

void Window::paint_parts(const uint32_t* pixels, int w, int h, int64_t stride, const PaintRect* parts, int count) {
    w = std::min(w, w_);
    h = std::min(h, h_);
    if (w <= 0 || h <= 0 || !image_) return;
    if (int64_t{w} * h > MAX_PAINT_PIXELS) h = static_cast<int>(MAX_PAINT_PIXELS / w);
    if (h <= 0) return;
    const PaintRect whole{0, 0, w, h};
    if (exposed_) {
        parts = &whole;
        count = 1;
    }
    if (count <= 0) return;

    Image& im = *image_;
    if (im.ximg == nullptr || im.w != w || im.h != h) {
        if (im.ximg) {
            im.ximg->data = nullptr;
            XDestroyImage(im.ximg);
            im.ximg = nullptr;
        }
        Visual* v = static_cast<Visual*>(visual_);
        im.ximg = shm_ ? XShmCreateImage(dpy_, v, static_cast<unsigned>(depth_), ZPixmap, im.data, &shm_->info,
                                         static_cast<unsigned>(w), static_cast<unsigned>(h))
                       : XCreateImage(dpy_, v, static_cast<unsigned>(depth_), ZPixmap, 0, im.data,
                                      static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (im.ximg == nullptr || static_cast<size_t>(im.ximg->bytes_per_line) * static_cast<size_t>(h) > im.bytes) {
            if (im.ximg) {
                im.ximg->data = nullptr;
                XDestroyImage(im.ximg);
                im.ximg = nullptr;
            }
            return;
        }
        im.w = w;
        im.h = h;
        im.direct = im.ximg->bits_per_pixel == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0x00FF00 &&
                    v->blue_mask == 0x0000FF && (im.ximg->byte_order == LSBFirst) == host_is_lsb_first();
    }

    XImage* xi = im.ximg;
    for (int k = 0; k < count; ++k) {
        const int x0 = std::max(parts[k].x, 0), y0 = std::max(parts[k].y, 0);
        const int x1 = std::min<int64_t>(int64_t{parts[k].x} + parts[k].w, w);
        const int y1 = std::min<int64_t>(int64_t{parts[k].y} + parts[k].h, h);
        if (x0 >= x1 || y0 >= y1) continue;
        for (int y = y0; y < y1; ++y) {
            const uint32_t* src = pixels + static_cast<int64_t>(y) * stride;
            if (im.direct) {
                memcpy(xi->data + static_cast<int64_t>(y) * xi->bytes_per_line + int64_t{x0} * 4, src + x0,
                       static_cast<size_t>(x1 - x0) * 4);
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = src[x];
                XPutPixel(xi, x, y,
                          place((p >> 16) & 0xFF, im.r) | place((p >> 8) & 0xFF, im.g) | place(p & 0xFF, im.b));
            }
        }
        const unsigned pw = static_cast<unsigned>(x1 - x0), ph = static_cast<unsigned>(y1 - y0);
        if (shm_) XShmPutImage(dpy_, win_, static_cast<GC>(gc_), xi, x0, y0, x0, y0, pw, ph, False);
        else XPutImage(dpy_, win_, static_cast<GC>(gc_), xi, x0, y0, x0, y0, pw, ph);
    }
    exposed_ = false;
    // The server reads the shared segment asynchronously: the next copy into
    // it must wait until this one has been taken.
    XSync(dpy_, False);
    take_error_code();
}

bool Window::translate(void* raw, InputEvent* out) {
    XEvent& ev = *static_cast<XEvent*>(raw);
    switch (ev.type) {
        case KeyPress:
        case KeyRelease: {
            XKeyEvent k = ev.xkey;
            KeySym sym = XLookupKeysym(&k, 0);
            // Only the typing modifiers (Shift, Lock, NumLock) shape the character.
            k.state &= ~static_cast<unsigned>(ControlMask | Mod1Mask | Mod4Mask);
            char buf[8] = {};
            KeySym typed = 0;
            const int n = XLookupString(&k, buf, sizeof buf, &typed, nullptr);
            // The keypad's meaning follows NumLock, which only the full lookup sees.
            if (is_keypad(sym) || is_keypad(typed)) sym = typed;
            out->kind = ev.type == KeyPress ? InputEvent::KEY_DOWN : InputEvent::KEY_UP;
            out->vk = keysym_to_vk(sym);
            const unsigned char c = static_cast<unsigned char>(buf[0]);
            out->ch = n == 1 && c >= 32 && c <= 126 ? c : 0;
            out->mods = mods_of(ev.xkey.state);
            return true;
        }
        case MotionNotify:
            out->kind = InputEvent::MOTION;
            out->x = ev.xmotion.x;
            out->y = ev.xmotion.y;
            return true;
        case ButtonPress:
        case ButtonRelease:
            out->kind = ev.type == ButtonPress ? InputEvent::BUTTON_DOWN : InputEvent::BUTTON_UP;
            out->x = ev.xbutton.x;
            out->y = ev.xbutton.y;
            out->button = static_cast<int>(ev.xbutton.button);
            return true;
        case ClientMessage:
            if (ev.xclient.message_type == wm_protocols_ && ev.xclient.format == 32 &&
                static_cast<unsigned long>(ev.xclient.data.l[0]) == wm_delete_) {
                out->kind = InputEvent::CLOSE;
                return true;
            }
            return false;
        case MappingNotify: XRefreshKeyboardMapping(&ev.xmapping); return false;
        case Expose:
            // Shown again in full by the next paint; the window keeps no copy.
            exposed_ = true;
            return false;
        default: return false;
    }
}

bool Window::pump(int timeout_ms, bool (*sink)(const InputEvent&, void*), void* ctx) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    // Asking Xlib for events (XPending, even XFlush) reads the socket again
    // for every request it still tracks, dozens of reads a frame. Requests
    // go out with paint's XSync, so the connection is read only when poll()
    // says something arrived: an idle window sleeps in poll() alone.
    for (bool last = false;;) {
        while (XEventsQueued(dpy_, QueuedAlready) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            InputEvent in{};
            if (translate(&ev, &in) && !sink(in, ctx)) return false;
        }
        if (last) return true;
        // Rounded up: a wait cut to whole milliseconds would come back early
        // and spin through the last fraction of one.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        // At the deadline the socket is still looked at once, without
        // waiting, and what it holds is handled: a pump of no time (a frame
        // that ran past its tick) takes the input that came meanwhile.
        last = left <= 0;
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        if (poll(&p, 1, last ? 0 : static_cast<int>(left)) > 0) XEventsQueued(dpy_, QueuedAfterReading);
    }
}

}  // namespace x11
