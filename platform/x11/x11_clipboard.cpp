/*
 * Runs the X11 clipboard from one background thread that holds its own display connection and
 * hidden window. Callers share a single lazily created object: they post one SET or GET at a time
 * under a mutex, wake the thread through a pipe and wait on a condition variable for the answer.
 * The thread's loop takes the request, then handles X events, serving its stored text to other
 * programs. A GET is answered from that text while the selection is ours, and otherwise becomes a
 * conversion request with a deadline. Text is UTF-8 inside and is converted to or from Latin-1
 * only for STRING transfers.
 */
#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/x11/x11_session.h"

namespace x11 {
namespace {

using Clock = std::chrono::steady_clock;
// How long another owner gets to answer, and how long a caller waits for our
// own thread (a little more, so the thread's own time-out answers first).
constexpr auto OWNER_ANSWER = std::chrono::milliseconds(1000);
// A GET may need two conversions, UTF8_STRING and then STRING, each with its own OWNER_ANSWER:
// 1000 + 1000 ms still fits within these 3000.
constexpr auto CALLER_WAIT = std::chrono::milliseconds(3000);

// Text as ISO 8859-1 for requestors that ask for STRING; characters beyond
// it become '?'.
std::string to_latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. A stray continuation byte, or a sequence cut
        // off by the end of the text, counts as one byte, so the read of utf8[i + 1] below stays
        // in range.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (i + static_cast<size_t>(len) > utf8.size()) len = 1;
        unsigned cp = 0;
        // Only two-byte sequences can hold U+0080 to U+00FF; longer ones leave cp at 0 and give
        // one '?'. For the bytes C3 A9, 3 << 6 is C0, and C0 | 29 is E9.
        if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        out += cp >= 0x80 && cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += static_cast<size_t>(len);
    }
    return out;
}

// Latin-1 values equal their Unicode code points, so each high byte becomes two UTF-8 bytes: E9
// gives C0 | 3 = C3 and 80 | 29 = A9.
std::string from_latin1(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The owner: one thread, one connection, one hidden window. Callers hand it
// requests and wait for the answer, so the connection stays on its thread.
class Owner {
public:
    // The thread starts last because it uses the connection, pipe, window and atoms without a
    // lock. It is detached and keeps `this`, so the object must not be deleted once this has
    // returned true; after false no thread exists.
    bool start() {
        std::string reason;
        dpy_ = open_display(&reason);
        if (dpy_ == nullptr) return false;
        // Non-blocking at both ends: the loop can read until the pipe is empty, and a caller
        // writing with the mutex held cannot stall on a full one.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            XCloseDisplay(dpy_);
            dpy_ = nullptr;
            return false;
        }
        // Not mapped, so it never shows; it stands as selection owner and carries the incoming_
        // property.
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        text_atom_ = XInternAtom(dpy_, "TEXT", False);
        incoming_ = XInternAtom(dpy_, "VANTEL_CLIPBOARD_IN", False);
        XSync(dpy_, False);
        std::thread([this] { loop(); }).detach();
        return true;
    }

    bool set(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_);
        text_ = text;
        return ask(lock, SET);
    }

    bool get(std::string* text) {
        std::unique_lock<std::mutex> lock(m_);
        if (!ask(lock, GET) || !got_ok_) return false;
        *text = got_;
        return true;
    }

private:
    enum Request { NONE, SET, GET };

    // Called with the lock held; returns false when the thread did not answer.
    bool ask(std::unique_lock<std::mutex>& lock, Request r) {
        // request_ stays set while a GET waits for another program, so later callers queue here
        // until finish() frees the place.
        cv_.wait(lock, [this] { return request_ == NONE; });
        request_ = r;
        const uint64_t ticket = ++issued_;
        const char b = 1;
        (void)!write(wake_[1], &b, 1);
        // Waits on the ticket, not on request_ being NONE, since another caller may post the next
        // request before this one wakes. With ticket 5, answered_ = 5 is enough even if request 6
        // is already posted.
        return cv_.wait_for(lock, CALLER_WAIT, [&] { return answered_ >= ticket; });
    }

    // Counts the answer even if its caller has timed out, which keeps answered_ in step with
    // issued_. Callers waiting for a free place and for an answer share cv_, hence notify_all.
    void finish() {
        // With the lock held.
        request_ = NONE;
        ++answered_;
        cv_.notify_all();
    }

    void loop() {
        for (;;) {
            int timeout = -1;
            if (converting_) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(convert_deadline_ - Clock::now()).count();
                timeout = left > 0 ? static_cast<int>(left) : 0;
            }
            // Xlib may already have read events into its own queue, where poll() on the socket
            // would not see them, so poll only when that queue is empty.
            if (XPending(dpy_) == 0) {
                pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
                poll(p, 2, timeout);
            }
            char drain[64];
            // Drain before taking the request: a request posted after this leaves its byte in the
            // pipe and wakes the next poll.
            while (read(wake_[0], drain, sizeof drain) > 0) {}
            take_request();
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                handle(ev);
            }
            // Checked after the events, so an answer already queued is used even when the deadline
            // has just passed.
            if (converting_ && Clock::now() >= convert_deadline_) end_get(false, {});
            take_error_code();
        }
    }

    // A GET sent to another program stays in request_ across loop passes; busy_ keeps it from
    // being started again on each one.
    void take_request() {
        std::lock_guard<std::mutex> lock(m_);
        if (request_ == SET && !busy_) {
            // The thread's own copy lets serve() work without the mutex.
            owned_text_ = text_;
            XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
            owned_ = XGetSelectionOwner(dpy_, clipboard_) == win_;
            finish();
        } else if (request_ == GET && !busy_) {
            if (owned_) {
                got_ = owned_text_;
                got_ok_ = true;
                finish();
                return;
            }
            busy_ = true;
            start_convert(utf8_);
        }
    }

    // Touches only the thread's own fields, so it may run with m_ held (from take_request) or not
    // (from receive). The old property is deleted first so that no earlier answer can be read as
    // the new one.
    void start_convert(Atom target) {
        asked_ = target;
        XDeleteProperty(dpy_, win_, incoming_);
        XConvertSelection(dpy_, clipboard_, target, incoming_, win_, CurrentTime);
        XFlush(dpy_);
        converting_ = true;
        convert_deadline_ = Clock::now() + OWNER_ANSWER;
    }

    // Takes m_ itself, so it must not be called with the lock held.
    void end_get(bool ok, std::string text) {
        converting_ = false;
        std::lock_guard<std::mutex> lock(m_);
        busy_ = false;
        got_ok_ = ok;
        got_ = std::move(text);
        finish();
    }

    // A SelectionNotify that comes while no conversion is running, such as an answer after the
    // deadline, is ignored.
    void handle(const XEvent& ev) {
        if (ev.type == SelectionRequest) {
            serve(ev.xselectionrequest);
        } else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_) {
            owned_ = false;
        } else if (ev.type == SelectionNotify && converting_) {
            receive(ev.xselection);
        }
    }

    void receive(const XSelectionEvent& ev) {
        if (ev.property == None) {
            // No UTF-8 form: older owners may still give Latin-1.
            if (asked_ == utf8_) {
                // This sets asked_ to STRING and restarts the deadline; a second refusal then ends
                // the GET.
                start_convert(XA_STRING);
            } else {
                end_get(false, {});
            }
            return;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so 1 << 20 asks for up to 4 MiB.
        const int rc = XGetWindowProperty(dpy_, win_, incoming_, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                          &count, &after, &data);
        std::string text;
        const bool ok = rc == Success && data != nullptr && format == 8 && (type == utf8_ || type == XA_STRING);
        if (ok) text.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        end_get(ok, type == XA_STRING ? from_latin1(text) : text);
    }

    void serve(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // Obsolete requestors name no property: the target then serves as one.
        reply.property = req.property != None ? req.property : req.target;
        // XMaxRequestSize counts 4-byte units, and 256 bytes are kept back for the request's own
        // fields: 65535 units give 261884 bytes. Longer text is refused.
        const long max_bytes = XMaxRequestSize(dpy_) * 4 - 256;
        if (!owned_ || req.selection != clipboard_) {
            reply.property = None;
        } else if (req.target == targets_) {
            // Format 32 data is passed to Xlib as an array of longs, which Atom matches, even
            // where long has 64 bits.
            const Atom list[] = {targets_, utf8_, XA_STRING, text_atom_};
            XChangeProperty(dpy_, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 4);
        } else if ((req.target == utf8_ || req.target == text_atom_) &&
                   static_cast<long>(owned_text_.size()) < max_bytes) {
            XChangeProperty(dpy_, req.requestor, reply.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(owned_text_.data()),
                            static_cast<int>(owned_text_.size()));
        } else if (req.target == XA_STRING && static_cast<long>(owned_text_.size()) < max_bytes) {
            // The size test on the UTF-8 text covers this too, as to_latin1 never makes text
            // longer.
            const std::string latin = to_latin1(owned_text_);
            XChangeProperty(dpy_, req.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin.data()), static_cast<int>(latin.size()));
        } else {
            reply.property = None;
        }
        // Sent after the property is written, because the requestor reads it on this event;
        // property None tells it the request was refused.
        XEvent out{};
        out.xselection = reply;
        XSendEvent(dpy_, req.requestor, False, NoEventMask, &out);
        XFlush(dpy_);
    }

    Display* dpy_ = nullptr;
    ::Window win_ = 0;
    Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, text_atom_ = 0, incoming_ = 0, asked_ = 0;
    int wake_[2] = {-1, -1};

    // Shared with callers, under m_.
    std::mutex m_;
    std::condition_variable cv_;
    Request request_ = NONE;
    uint64_t issued_ = 0, answered_ = 0;
    std::string text_;  // text of the pending SET
    std::string got_;   // answer of the last GET
    bool got_ok_ = false;
    bool busy_ = false;  // a GET is waiting for another owner

    // The owner thread's own.
    std::string owned_text_;
    bool owned_ = false;
    bool converting_ = false;
    Clock::time_point convert_deadline_;
};

// Lives as long as the process: its thread serves the selection to the end.
Owner* owner() {
    // The static initialiser runs once even with concurrent first callers, and a failure is
    // remembered as null, so the display is not tried again.
    static Owner* o = [] {
        auto* p = new Owner();
        if (!p->start()) {
            delete p;
            return static_cast<Owner*>(nullptr);
        }
        return p;
    }();
    return o;
}

}  // namespace

bool clipboard_available() { return owner() != nullptr; }

bool clipboard_set(const std::string& text) {
    Owner* o = owner();
    return o != nullptr && o->set(text);
}

bool clipboard_get(std::string* text) {
    Owner* o = owner();
    return o != nullptr && o->get(text);
}

}  // namespace x11
