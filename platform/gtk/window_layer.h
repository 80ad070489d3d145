// The window layer of the sticky-notes program: top-level note windows with a
// text area, the monitors, one timer, the tray icon, the quit signals and the
// main loop. The note logic drives it through WindowLayer and hears back
// through WindowEvents; the GTK build implements it (gtk_window_layer.h) and
// tests use an in-memory fake, so the logic runs without a display.
//
// Coordinates are screen pixels; a window rectangle is the outer rectangle of
// an undecorated window, so it equals the client area. Texts handed to and
// read from the text area are valid UTF-8 with LF line ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wl {

struct Rect {
    int x, y, w, h;
};

struct Rgb {
    int r, g, b;
};

struct Monitor {
    std::string name;  // output name, may be empty
    Rect geometry;     // in screen coordinates
};

enum class FontRole { Header, Emoji };

// The first max_chars characters of a UTF-8 text (all of it when shorter):
// what text_head gives, for layers that hold the text as one string.
inline std::string utf8_head(const std::string& text, size_t max_chars) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
        ++i;  // past the lead byte, then its continuation bytes
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// One drawing step of a note's background and header, in client pixels.
// Rectangles are (left, top, right, bottom), right and bottom exclusive.
struct PaintOp {
    enum Kind { kFill, kRoundRect, kText } kind = kFill;
    int left = 0, top = 0, right = 0, bottom = 0;
    Rgb fill{0, 0, 0};  // kFill, kRoundRect
    Rgb ink{0, 0, 0};   // kRoundRect outline, kText colour
    int corner = 0;     // kRoundRect: corner ellipse size
    FontRole font = FontRole::Header;
    std::string text;        // kText, UTF-8
    bool center = false;     // kText: centred in the rectangle, else left
    bool ellipsize = false;  // kText: cut with "…" when too wide
    // kText: the left edge moves right by the drawn width of the text step
    // before it; nothing is drawn when no room is left.
    bool follows_previous = false;
};

// One entry of a pop-up menu.
struct MenuItem {
    enum Kind { kText, kSeparator, kSwatch } kind = kText;
    int id = 0;            // reported when chosen; 0 for none
    std::string label;     // UTF-8
    bool checked = false;  // a check mark beside the entry
    bool grayed = false;   // shown, but cannot be chosen
    Rgb swatch{0, 0, 0};   // kSwatch: the colour drawn before the label
};

enum class MessageIcon { kInformation, kWarning };

struct Press {
    int x, y;            // client coordinates
    int root_x, root_y;  // screen coordinates
    int clicks;          // 1 for a press, 2 for the press of a double-click
};

// What the layer reports. All calls come from the main loop's thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void on_press(void* win, const Press& p) = 0;  // left button
    virtual void on_motion(void* win, int root_x, int root_y) = 0;
    virtual void on_release(void* win) = 0;
    // The user changed the text (never for text set through text_set).
    virtual void on_text_changed(void* win) = 0;
    // The platform asks to close the window (a window manager's close).
    virtual void on_close_request(void* win) = 0;
    // The window's size changed (w x h, client pixels).
    virtual void on_resized(void* win, int w, int h) = 0;
    // Drawing steps for the window's background and header.
    virtual void paint(void* win, int w, int h, std::vector<PaintOp>* ops) = 0;
    // The left button was released over the text area, on the character with
    // this index (counted in characters of the text area's text).
    virtual void on_text_click(void* win, int index) = 0;
};

class WindowLayer {
public:
    virtual ~WindowLayer() = default;
    virtual void set_events(WindowEvents* events) = 0;

    // Monitors in the platform's order and the index of the primary one.
    virtual std::vector<Monitor> monitors() = 0;
    virtual int primary_monitor() = 0;

    // A top-most, undecorated note window at rect with an empty text area;
    // null when it cannot be made. It may reach the screen on a later turn of
    // the main loop, but can be used at once. With take_focus false, showing
    // it leaves the keyboard focus where it is.
    virtual void* window_create(const Rect& rect, bool take_focus) = 0;
    virtual void* window_text_area(void* win) = 0;
    virtual void window_destroy(void* win) = 0;
    // The window's rectangle: its top-left corner in root-window coordinates
    // as the window system has it now, and its size.
    virtual bool window_rect(void* win, Rect* out) = 0;
    virtual void window_move_resize(void* win, const Rect& rect) = 0;
    // Changes the size only; the window stays where it is.
    virtual void window_resize(void* win, int w, int h) {
        Rect r;
        if (!window_rect(win, &r)) return;
        r.w = w;
        r.h = h;
        window_move_resize(win, r);
    }
    virtual void window_invalidate(void* win) = 0;
    // Shows the text area at area (client pixels) or hides it.
    virtual void text_area_place(void* win, bool visible, const Rect& area) = 0;
    virtual void text_set(void* win, const std::string& text) = 0;
    virtual std::string text_get(void* win) = 0;
    // The first max_chars characters of the text area's text (all of it when
    // shorter), without reading the rest: a title needs no more of a long
    // text.
    virtual std::string text_head(void* win, size_t max_chars) = 0;
    // Pixels the pointer must travel before a press becomes a drag.
    virtual int drag_threshold() = 0;

    // One timer at a time: arming replaces the previous one.
    virtual void timer_arm(unsigned ms, std::function<void()> tick) = 0;
    // Runs fn once on the main loop, ms milliseconds from now (and never
    // before the loop has dealt with what is waiting meanwhile, such as
    // keys). Independent of the timer above; any number may be pending.
    virtual void after(unsigned ms, std::function<void()> fn) = 0;
    virtual void tray_show(const char* tip) = 0;
    virtual void tray_remove() = 0;
    // Called on SIGTERM, SIGHUP and SIGINT, from the main loop.
    virtual void on_quit_signal(std::function<void()> handler) = 0;
    // Called once when the connection to the display is lost (the X server
    // went away: the end of the session), after which the process ends at
    // once. The handler may save files; of the layer it may use only what
    // needs no display: texts, window rectangles (as last known), monitors,
    // invalidating and after(), which then never runs.
    virtual void on_display_lost(std::function<void()> handler) { (void)handler; }
    virtual void run() = 0;
    // Ends the main loop. Open dialogs and message boxes are closed as if
    // cancelled, and none opens any more, so the quit cannot wait for a
    // person.
    virtual void quit() = 0;
    // Runs fn on the main loop's thread soon. The one call that may come from
    // any thread. A layer without a loop of its own runs fn at once.
    virtual void post(std::function<void()> fn) { fn(); }

    // Pops a menu up at the pointer, owned by win (null: the tray icon). The
    // chosen entry's id arrives later through chosen; a dismissed menu calls
    // nothing.
    virtual void menu_popup(void* win, const std::vector<MenuItem>& items, std::function<void(int id)> chosen) = 0;
    // The user asked for the tray icon's menu (its right button).
    virtual void on_tray_menu(std::function<void()> handler) = 0;
    // A modal message with one OK button, owned by win (may be null).
    virtual void message_box(void* win, const std::string& caption, const std::string& text, MessageIcon icon) = 0;
    // A modal question with two buttons, owned by win (may be null): true
    // when the person chose yes; no is the default, and closing the box or a
    // quit of the layer answers no.
    virtual bool ask(void* win, const std::string& caption, const std::string& text, MessageIcon icon,
                     const std::string& yes, const std::string& no) = 0;
    // Brings the open modal boxes and dialogs to the front, where the person
    // sees them; nothing when none is open.
    virtual void dialogs_raise() {}
    // Modal colour dialog starting at initial; true with *out when confirmed.
    virtual bool choose_color(void* win, const Rgb& initial, Rgb* out) = 0;
    // Modal dialog to pick an existing file; its path, or "" when cancelled.
    virtual std::string choose_open_file(void* win) = 0;
    // Brings the window to the front of the others.
    virtual void window_raise(void* win) = 0;

    // The masked one-line field laid over a note (client pixels): created on
    // the first call, moved on later ones.
    virtual void password_field_place(void* win, const Rect& rect) = 0;
    virtual bool password_field_exists(void* win) = 0;
    virtual std::string password_field_get(void* win) = 0;
    virtual void password_field_remove(void* win) = 0;
    // Hides the field (its text stays) until it is placed again.
    virtual void password_field_hide(void* win) = 0;
    // Scrolls the text area so that the end of its text is in view.
    virtual void text_scroll_to_end(void* win) = 0;
    // Where character index of the text area's text begins (the top of its
    // line), in the window's client pixels as the text is scrolled now; false
    // when it cannot be told. The layer reports on_resized again when the
    // text area scrolls, so that what lies over a line can follow it.
    virtual bool text_char_pos(void* win, int index, int* x, int* y) = 0;
    // Grey text shown in the empty text area, never part of the text ("" for
    // none).
    virtual void text_placeholder(void* win, const std::string& text) = 0;
};

}  // namespace wl
