#include "platform/gtk/gtk_window_layer.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>

#include "platform/gtk/text_mirror.h"

extern "C" void sticky_icons_register_resource(void);

namespace wl {

namespace {

constexpr int kCornerRadius = 8;  // 16 x 16 corner ellipse
constexpr int kSizingCorner = 11;
const char kIconPath[] = "/org/vantel/sticky/icons/vantel_%d.png";
const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// Priorities of the layer's own deferred work: below input and drawing, but
// above the text views' measuring of their lines, which GTK does whenever
// nothing of higher priority waits (at GDK_PRIORITY_REDRAW + 5). A long text
// keeps it busy for many seconds; below it, the timers of after() and the
// windows on their way to the screen would wait all that time.
constexpr int kLaterPriority = GDK_PRIORITY_REDRAW + 2;
// The steps of a window's opening run below the timers of after(), so that
// no turn of the loop runs a step and something else besides.
constexpr int kOpenPriority = GDK_PRIORITY_REDRAW + 3;

bool family_exists(const char* name) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(map, &families, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), name) == 0;
    g_free(families);
    return found;
}

GdkPixbuf* icon_pixbuf(int size) {
    char path[64];
    g_snprintf(path, sizeof path, kIconPath, size);
    return gdk_pixbuf_new_from_resource(path, nullptr);
}

// The window shape: the rectangle with its four corners rounded off, row by
// row.
cairo_region_t* rounded_region(int w, int h) {
    cairo_region_t* region = cairo_region_create();
    const int r = kCornerRadius;
    for (int y = 0; y < h; ++y) {
        int inset = 0;
        int dy = -1;
        if (y < r) dy = r - y;
        else if (y >= h - r) dy = y - (h - r) + 1;
        if (dy > 0) {
            double d = dy - 0.5;
            inset = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, r * r - d * d))));
        }
        cairo_rectangle_int_t row{inset, y, std::max(0, w - 2 * inset), 1};
        cairo_region_union_rectangle(region, &row);
    }
    return region;
}

GdkVisual* default_visual() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !GDK_IS_X11_SCREEN(screen)) return nullptr;
    Display* dpy = GDK_SCREEN_XDISPLAY(screen);
    int number = gdk_x11_screen_get_screen_number(screen);
    return gdk_x11_screen_lookup_visual(screen, XVisualIDFromVisual(DefaultVisual(dpy, number)));
}

void set_source(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

}  // namespace

struct GtkWindowLayer::Impl {
    PangoFontDescription* header_font = nullptr;
    PangoFontDescription* emoji_font = nullptr;
    GtkCssProvider* css = nullptr;
    GList* icons = nullptr;  // GdkPixbuf list for the note windows
    GtkStatusIcon* tray = nullptr;
    guint timer = 0;
    std::function<void()> tick;
    std::function<void()> quit_handler;
    std::function<void()> display_lost_handler;
    bool display_lost = false;  // nothing may ask the X server any more
    std::function<void()> tray_menu_handler;
    std::vector<guint> signal_sources;
    bool in_main = false;
    bool quit_pending = false;
    bool quitting = false;            // no dialog opens any more
    std::vector<GtkWidget*> dialogs;  // running modal dialogs, innermost last
    std::vector<GtkNativeDialog*> native_dialogs;
    std::vector<guint> later;  // sources of after() not run yet
    // Windows made but not shown yet, oldest first, and the idle source that
    // takes them one step further per turn of the main loop.
    std::deque<NoteWin*> opening;
    guint open_source = 0;
};

namespace {

// The layer told when the display goes, and GDK's own handler, which says so
// on stderr and ends the process.
GtkWindowLayer::Impl* g_display_owner = nullptr;
XIOErrorHandler g_gdk_io_error = nullptr;

}  // namespace

struct GtkWindowLayer::NoteWin {
    GtkWindowLayer* layer = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* scroll = nullptr;
    GtkWidget* view = nullptr;
    GtkTextBuffer* buffer = nullptr;
    gulong changed_id = 0;
    // The buffer's text as its edits come (text_get reads it). Not trusted
    // once an image goes into the text (a character of the buffer that its
    // text leaves out) or the counts of characters part, until a read of the
    // buffer agrees with the buffer's count again.
    TextMirror mirror;
    bool mirror_ok = true;
    GtkWidget* pw_entry = nullptr;  // the masked field over the note, if any
    guint relayout = 0;             // idle source reporting a new text layout
    std::string placeholder;
    Rect rect{0, 0, 0, 0};
    // A placement asked for that the window system has not reported yet:
    // until it does, the window's position is the one asked for.
    bool move_pending = true;
    int shape_w = -1, shape_h = -1;
    bool forwarding = false;  // a sizing press on the text area is under way
    // How far the window has come on its way to the screen (see open_step).
    enum Stage { kBuilt, kRealized, kMeasured, kShown } stage = kBuilt;
};

namespace {

using NoteWin = GtkWindowLayer::NoteWin;

void reshape(NoteWin* nw, int w, int h) {
    if (w == nw->shape_w && h == nw->shape_h) return;
    nw->shape_w = w;
    nw->shape_h = h;
    cairo_region_t* region = rounded_region(w, h);
    gtk_widget_shape_combine_region(nw->window, region);
    cairo_region_destroy(region);
}

}  // namespace

// Signal handlers reach the layer's private parts through this friend-free
// set of statics.
struct GtkHandlers {
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data);
    static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer data);
    static gboolean on_release(GtkWidget*, GdkEventButton* ev, gpointer data);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* ev, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_view_press(GtkWidget* view, GdkEventButton* ev, gpointer data);
    static gboolean on_view_motion(GtkWidget*, GdkEventMotion* ev, gpointer data);
    static gboolean on_view_release(GtkWidget*, GdkEventButton* ev, gpointer data);
    static gboolean on_tray_size(GtkStatusIcon* icon, gint size, gpointer);
    static void on_tray_popup(GtkStatusIcon*, guint, guint, gpointer data);
    static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data);
    static void on_view_allocate(GtkWidget*, GdkRectangle*, gpointer data);
    static gboolean on_relayout(gpointer data);
    static void on_changed(GtkTextBuffer*, gpointer data);
    static void on_insert_text(GtkTextBuffer*, GtkTextIter* at, gchar* text, gint len, gpointer data);
    static void on_delete_range(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer data);
    static gboolean on_timer(gpointer data);
    static gboolean open_step(gpointer data);
    static gboolean on_signal(gpointer data);
    static void draw_ops(GtkWindowLayer* layer, cairo_t* cr, const std::vector<PaintOp>& ops);
};

void GtkHandlers::draw_ops(GtkWindowLayer* layer, cairo_t* cr, const std::vector<PaintOp>& ops) {
    int prev_text_width = 0;
    for (const PaintOp& op : ops) {
        int w = op.right - op.left, h = op.bottom - op.top;
        if (op.kind == PaintOp::kFill) {
            if (w <= 0 || h <= 0) continue;
            set_source(cr, op.fill);
            cairo_rectangle(cr, op.left, op.top, w, h);
            cairo_fill(cr);
        } else if (op.kind == PaintOp::kRoundRect) {
            if (w <= 1 || h <= 1) continue;
            double r = std::min({op.corner / 2.0, w / 2.0, h / 2.0});
            double x = op.left + 0.5, y = op.top + 0.5, rw = w - 1.0, rh = h - 1.0;
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + rw - r, y + r, r, -G_PI / 2, 0);
            cairo_arc(cr, x + rw - r, y + rh - r, r, 0, G_PI / 2);
            cairo_arc(cr, x + r, y + rh - r, r, G_PI / 2, G_PI);
            cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
            cairo_close_path(cr);
            set_source(cr, op.fill);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1.0);
            set_source(cr, op.ink);
            cairo_stroke(cr);
        } else {
            int left = op.left;
            if (op.follows_previous) left += prev_text_width;
            w = op.right - left;
            if (w <= 0 || h <= 0) {
                prev_text_width = 0;
                continue;
            }
            PangoLayout* pl = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(
                pl, op.font == FontRole::Emoji ? layer->impl_->emoji_font : layer->impl_->header_font);
            pango_layout_set_single_paragraph_mode(pl, TRUE);
            pango_layout_set_text(pl, op.text.c_str(), -1);
            if (op.ellipsize) {
                pango_layout_set_width(pl, w * PANGO_SCALE);
                pango_layout_set_ellipsize(pl, PANGO_ELLIPSIZE_END);
            }
            int tw = 0, th = 0;
            pango_layout_get_pixel_size(pl, &tw, &th);
            prev_text_width = tw;
            double x = op.center ? left + (w - tw) / 2.0 : left;
            double y = op.top + (h - th) / 2.0;
            cairo_save(cr);
            cairo_rectangle(cr, left, op.top, w, h);
            cairo_clip(cr);
            set_source(cr, op.ink);
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, pl);
            cairo_restore(cr);
            g_object_unref(pl);
        }
    }
}

gboolean GtkHandlers::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    WindowEvents* events = nw->layer->events_;
    if (!events) return FALSE;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    std::vector<PaintOp> ops;
    events->paint(nw, w, h, &ops);
    draw_ops(nw->layer, cr, ops);
    return FALSE;  // the text area draws itself on top
}

gboolean GtkHandlers::on_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    WindowEvents* events = nw->layer->events_;
    if (!events || ev->button != 1) return FALSE;
    int clicks = ev->type == GDK_BUTTON_PRESS ? 1 : ev->type == GDK_2BUTTON_PRESS ? 2 : 0;
    if (clicks == 0) return TRUE;
    Press p{static_cast<int>(ev->x), static_cast<int>(ev->y), static_cast<int>(ev->x_root),
            static_cast<int>(ev->y_root), clicks};
    events->on_press(nw, p);  // may destroy the window: nw is not used again
    return TRUE;
}

gboolean GtkHandlers::on_release(GtkWidget*, GdkEventButton* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (nw->layer->events_ && ev->button == 1) nw->layer->events_->on_release(nw);
    return TRUE;
}

gboolean GtkHandlers::on_motion(GtkWidget*, GdkEventMotion* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (nw->layer->events_)
        nw->layer->events_->on_motion(nw, static_cast<int>(ev->x_root), static_cast<int>(ev->y_root));
    return TRUE;
}

gboolean GtkHandlers::on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    bool resized = ev->width != nw->rect.w || ev->height != nw->rect.h;
    // Only the size is taken: under a reparenting window manager the
    // position of a configure event may be relative to the frame.
    nw->rect.w = ev->width;
    nw->rect.h = ev->height;
    nw->move_pending = false;
    reshape(nw, ev->width, ev->height);
    if (resized && nw->layer->events_) nw->layer->events_->on_resized(nw, ev->width, ev->height);
    return FALSE;
}

gboolean GtkHandlers::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (nw->layer->events_) nw->layer->events_->on_close_request(nw);
    return TRUE;  // the logic destroys the window itself
}

// The sizing corner (11 x 11) reaches into the text area: presses there go to
// the note as if they had hit the window, and so does the drag that follows.
gboolean GtkHandlers::on_view_press(GtkWidget* view, GdkEventButton* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    WindowEvents* events = nw->layer->events_;
    if (!events || ev->button != 1 || ev->type != GDK_BUTTON_PRESS) return FALSE;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(view, nw->window, static_cast<int>(ev->x), static_cast<int>(ev->y), &x, &y))
        return FALSE;
    if (x < nw->rect.w - kSizingCorner || y < nw->rect.h - kSizingCorner) return FALSE;
    nw->forwarding = true;
    events->on_press(nw, {x, y, static_cast<int>(ev->x_root), static_cast<int>(ev->y_root), 1});
    return TRUE;
}

gboolean GtkHandlers::on_view_motion(GtkWidget*, GdkEventMotion* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (!nw->forwarding) return FALSE;
    return on_motion(nullptr, ev, data);
}

gboolean GtkHandlers::on_view_release(GtkWidget*, GdkEventButton* ev, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (ev->button != 1) return FALSE;
    if (!nw->forwarding) {
        WindowEvents* events = nw->layer->events_;
        if (!events || ev->window != gtk_text_view_get_window(GTK_TEXT_VIEW(nw->view), GTK_TEXT_WINDOW_TEXT))
            return FALSE;
        int bx = 0, by = 0;
        gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(nw->view), GTK_TEXT_WINDOW_TEXT, static_cast<int>(ev->x),
                                              static_cast<int>(ev->y), &bx, &by);
        GtkTextIter iter;
        gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(nw->view), &iter, bx, by);
        // The text view still sees the release; the click may replace the text.
        events->on_text_click(nw, gtk_text_iter_get_offset(&iter));
        return FALSE;
    }
    nw->forwarding = false;
    return on_release(nullptr, ev, data);
}

// The tray asks for a size: give it the nearest of our icons that is not
// smaller, so nothing is scaled up.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
gboolean GtkHandlers::on_tray_size(GtkStatusIcon* icon, gint size, gpointer) {
    int pick = kIconSizes[G_N_ELEMENTS(kIconSizes) - 1];
    for (int s : kIconSizes)
        if (s >= size) {
            pick = s;
            break;
        }
    if (GdkPixbuf* p = icon_pixbuf(pick)) {
        gtk_status_icon_set_from_pixbuf(icon, p);
        g_object_unref(p);
    }
    return TRUE;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void GtkHandlers::on_tray_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    GtkWindowLayer* layer = static_cast<GtkWindowLayer*>(data);
    if (layer->impl_->tray_menu_handler) layer->impl_->tray_menu_handler();
}

// The greeting in grey over an empty text area, 2 pixels in from its corner.
gboolean GtkHandlers::on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (nw->placeholder.empty() || gtk_text_buffer_get_char_count(nw->buffer) > 0) return FALSE;
    int w = gtk_widget_get_allocated_width(view);
    PangoLayout* pl = gtk_widget_create_pango_layout(view, nw->placeholder.c_str());
    pango_layout_set_width(pl, std::max(1, w - 2) * PANGO_SCALE);
    pango_layout_set_wrap(pl, PANGO_WRAP_WORD);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 150 / 255.0, 150 / 255.0, 150 / 255.0);
    cairo_move_to(cr, 2, 2);
    pango_cairo_show_layout(cr, pl);
    cairo_restore(cr);
    g_object_unref(pl);
    return FALSE;
}

// Character positions are known only once the text area has its size and
// its lines are measured: report the window's size again afterwards, so
// that whatever is laid over the text (the password field) finds its line.
void GtkHandlers::on_view_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (!nw->relayout) nw->relayout = g_idle_add_full(G_PRIORITY_LOW, on_relayout, nw, nullptr);
}

gboolean GtkHandlers::on_relayout(gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    nw->relayout = 0;
    if (nw->layer->events_) nw->layer->events_->on_resized(nw, nw->rect.w, nw->rect.h);
    return G_SOURCE_REMOVE;
}

void GtkHandlers::on_changed(GtkTextBuffer*, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (nw->layer->events_) nw->layer->events_->on_text_changed(nw);
}

// Ahead of the buffer's own handler, which reports the change (and the note
// reads the text) before any handler after it runs.
void GtkHandlers::on_insert_text(GtkTextBuffer*, GtkTextIter* at, gchar* text, gint len, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (!nw->mirror_ok) return;
    const size_t bytes = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
    nw->mirror_ok = nw->mirror.insert(static_cast<size_t>(gtk_text_iter_get_offset(at)), text, bytes);
}

void GtkHandlers::on_delete_range(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer data) {
    NoteWin* nw = static_cast<NoteWin*>(data);
    if (!nw->mirror_ok) return;
    const size_t a = static_cast<size_t>(gtk_text_iter_get_offset(start));
    const size_t b = static_cast<size_t>(gtk_text_iter_get_offset(end));
    nw->mirror_ok = nw->mirror.erase(std::min(a, b), std::max(a, b));
}

gboolean GtkHandlers::on_timer(gpointer data) {
    GtkWindowLayer* layer = static_cast<GtkWindowLayer*>(data);
    std::function<void()> tick = layer->impl_->tick;  // the tick may re-arm
    if (tick) tick();
    return G_SOURCE_CONTINUE;
}

gboolean GtkHandlers::on_signal(gpointer data) {
    GtkWindowLayer* layer = static_cast<GtkWindowLayer*>(data);
    if (layer->impl_->quit_handler) layer->impl_->quit_handler();
    return G_SOURCE_CONTINUE;
}

GtkWindowLayer::GtkWindowLayer() : impl_(std::make_unique<Impl>()) {
    sticky_icons_register_resource();
    // The note windows take the sizes up to 64: they show in no task bar,
    // and each window carries its icons as a property the X server keeps,
    // which for all six sizes is some 700 KB a window, written out each
    // time a note opens (dozens at once after a sync).
    for (int size : kIconSizes)
        if (size <= 64)
            if (GdkPixbuf* p = icon_pixbuf(size)) impl_->icons = g_list_append(impl_->icons, p);

    // "맑은 고딕" is not on Linux; NanumGothic has the Hangul and the look.
    impl_->header_font = pango_font_description_from_string("NanumGothic Bold");
    pango_font_description_set_absolute_size(impl_->header_font, 14 * PANGO_SCALE);
    if (family_exists("Noto Color Emoji")) {
        impl_->emoji_font = pango_font_description_from_string("Noto Color Emoji");
        pango_font_description_set_absolute_size(impl_->emoji_font, 14 * PANGO_SCALE);
    } else {
        impl_->emoji_font = pango_font_description_copy(impl_->header_font);
    }
    impl_->css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(impl_->css,
                                    "textview.vantel-note { font-family: \"NanumGothic\";"
                                    " font-size: 16px; }"
                                    // The password field fits one text line and
                                    // shows where to type.
                                    "entry.vantel-pw { min-height: 0; padding: 0 4px;"
                                    " border: 1px solid rgba(0,0,0,0.35); border-radius: 3px;"
                                    " font-family: \"NanumGothic\"; font-size: 14px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(impl_->css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWindowLayer::~GtkWindowLayer() {
    if (g_display_owner == impl_.get()) g_display_owner = nullptr;
    if (impl_->timer) g_source_remove(impl_->timer);
    if (impl_->open_source) g_source_remove(impl_->open_source);
    for (guint id : impl_->later) g_source_remove(id);
    for (guint id : impl_->signal_sources) g_source_remove(id);
    tray_remove();
    while (!windows_.empty()) window_destroy(windows_.begin()->first);
    g_list_free_full(impl_->icons, g_object_unref);
    pango_font_description_free(impl_->header_font);
    pango_font_description_free(impl_->emoji_font);
    g_object_unref(impl_->css);
}

std::vector<Monitor> GtkWindowLayer::monitors() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (!m) continue;
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        const char* model = gdk_monitor_get_model(m);  // the RandR output name
        out.push_back({model ? model : "", {g.x, g.y, g.width, g.height}});
    }
    return out;
}

int GtkWindowLayer::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i)
        if (gdk_display_get_monitor(display, i) == primary) return i;
    return 0;
}

void* GtkWindowLayer::window_create(const Rect& rect, bool take_focus) {
    auto nw = std::make_unique<NoteWin>();
    nw->layer = this;
    nw->rect = rect;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w) return nullptr;
    nw->window = w;
    gtk_window_set_title(GTK_WINDOW(w), "");
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
    if (impl_->icons) gtk_window_set_icon_list(GTK_WINDOW(w), impl_->icons);
    gtk_widget_set_app_paintable(w, TRUE);
    // The screen's own default visual. GTK would pick a GL-capable one, and
    // with that an X server that has the Composite extension may leave a note
    // that lies over another out of the root window's image, which is what
    // screenshots read: the note looked black there.
    if (GdkVisual* v = default_visual()) gtk_widget_set_visual(w, v);
    gtk_widget_add_events(
        w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_STRUCTURE_MASK);

    nw->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(w), nw->fixed);
    nw->scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(nw->scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    nw->view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(nw->view), GTK_WRAP_WORD_CHAR);
    gtk_style_context_add_class(gtk_widget_get_style_context(nw->view), "vantel-note");
    gtk_container_add(GTK_CONTAINER(nw->scroll), nw->view);
    gtk_fixed_put(GTK_FIXED(nw->fixed), nw->scroll, 4, 28);
    nw->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(nw->view));

    NoteWin* raw = nw.get();
    g_signal_connect(w, "draw", G_CALLBACK(GtkHandlers::on_draw), raw);
    g_signal_connect(w, "button-press-event", G_CALLBACK(GtkHandlers::on_press), raw);
    g_signal_connect(w, "button-release-event", G_CALLBACK(GtkHandlers::on_release), raw);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(GtkHandlers::on_motion), raw);
    g_signal_connect(w, "configure-event", G_CALLBACK(GtkHandlers::on_configure), raw);
    g_signal_connect(w, "delete-event", G_CALLBACK(GtkHandlers::on_delete), raw);
    gtk_widget_add_events(nw->view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(nw->view, "button-press-event", G_CALLBACK(GtkHandlers::on_view_press), raw);
    g_signal_connect(nw->view, "motion-notify-event", G_CALLBACK(GtkHandlers::on_view_motion), raw);
    g_signal_connect(nw->view, "button-release-event", G_CALLBACK(GtkHandlers::on_view_release), raw);
    g_signal_connect_after(nw->view, "draw", G_CALLBACK(GtkHandlers::on_view_draw), raw);
    g_signal_connect(nw->view, "size-allocate", G_CALLBACK(GtkHandlers::on_view_allocate), raw);
    // Scrolling moves the lines: report it like a new layout.
    g_signal_connect_swapped(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(nw->scroll)), "value-changed",
                             G_CALLBACK(+[](gpointer data) { GtkHandlers::on_view_allocate(nullptr, nullptr, data); }),
                             raw);
    raw->changed_id = g_signal_connect(nw->buffer, "changed", G_CALLBACK(GtkHandlers::on_changed), raw);
    g_signal_connect(nw->buffer, "insert-text", G_CALLBACK(GtkHandlers::on_insert_text), raw);
    g_signal_connect(nw->buffer, "delete-range", G_CALLBACK(GtkHandlers::on_delete_range), raw);
    // An image or a widget in the text is a character of the buffer that its
    // text leaves out: the copy can no longer follow the places.
    for (const char* signal : {"insert-pixbuf", "insert-child-anchor"})
        g_signal_connect_swapped(nw->buffer, signal,
                                 G_CALLBACK(+[](gpointer data) { static_cast<NoteWin*>(data)->mirror_ok = false; }),
                                 raw);

    gtk_window_move(GTK_WINDOW(w), rect.x, rect.y);
    gtk_window_set_default_size(GTK_WINDOW(w), rect.w, rect.h);
    // A note that opens by itself (a sync brought it) leaves the keyboard
    // where the user types.
    gtk_window_set_focus_on_map(GTK_WINDOW(w), take_focus);
    gtk_widget_show_all(nw->fixed);
    reshape(raw, rect.w, rect.h);  // applied when the window is realized
    // The window reaches the screen over the next turns of the main loop, one
    // step per turn, each behind the input and the drawing that wait: making,
    // measuring and mapping a window take some milliseconds each, which a
    // busy machine stretches to tenths of a second, and dozens of windows come
    // at once after a sync.
    impl_->opening.push_back(raw);
    if (!impl_->open_source) impl_->open_source = g_idle_add_full(kOpenPriority, GtkHandlers::open_step, this, nullptr);
    windows_[raw] = std::move(nw);
    return raw;
}

gboolean GtkHandlers::open_step(gpointer data) {
    GtkWindowLayer* layer = static_cast<GtkWindowLayer*>(data);
    auto& opening = layer->impl_->opening;
    if (!opening.empty()) {
        NoteWin* nw = opening.front();
        switch (nw->stage) {
            case NoteWin::kBuilt:
                gtk_widget_realize(nw->window);  // the X windows and their properties
                nw->stage = NoteWin::kRealized;
                break;
            case NoteWin::kRealized: {
                GtkRequisition size;  // the styles and sizes of every widget
                gtk_widget_get_preferred_size(nw->window, &size, nullptr);
                nw->stage = NoteWin::kMeasured;
                break;
            }
            default:
                opening.pop_front();
                if (nw->stage != NoteWin::kShown) gtk_widget_show(nw->window);
                nw->stage = NoteWin::kShown;
                // Notes stay above other windows; an open box must stay above the
                // notes that reach the screen after it.
                for (GtkWidget* d : layer->impl_->dialogs)
                    if (GdkWindow* gw = gtk_widget_get_window(d)) gdk_window_raise(gw);
                break;
        }
    }
    if (!opening.empty()) return G_SOURCE_CONTINUE;
    layer->impl_->open_source = 0;
    return G_SOURCE_REMOVE;
}

void* GtkWindowLayer::window_text_area(void* win) {
    auto it = windows_.find(win);
    return it == windows_.end() ? nullptr : it->second->view;
}

void GtkWindowLayer::window_destroy(void* win) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return;
    std::unique_ptr<NoteWin> nw = std::move(it->second);
    windows_.erase(it);
    auto& opening = impl_->opening;
    opening.erase(std::remove(opening.begin(), opening.end(), nw.get()), opening.end());
    if (nw->relayout) g_source_remove(nw->relayout);
    g_signal_handlers_disconnect_by_data(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(nw->scroll)),
                                         nw.get());
    g_signal_handlers_disconnect_by_data(nw->buffer, nw.get());
    g_signal_handlers_disconnect_by_data(nw->view, nw.get());
    g_signal_handlers_disconnect_by_data(nw->window, nw.get());
    gtk_widget_destroy(nw->window);
}

bool GtkWindowLayer::window_rect(void* win, Rect* out) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return false;
    NoteWin* nw = it->second.get();
    *out = nw->rect;
    // The position as the window system has it now, in root coordinates:
    // the window manager may have placed or moved the window meanwhile.
    GdkWindow* gw = gtk_widget_get_window(nw->window);
    if (gw && !nw->move_pending && !impl_->display_lost) {
        int x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        out->x = x;
        out->y = y;
    }
    return true;
}

void GtkWindowLayer::window_resize(void* win, int w, int h) {
    NoteWin* nw = find(win);
    if (!nw) return;
    nw->rect.w = w;
    nw->rect.h = h;
    gtk_window_resize(GTK_WINDOW(nw->window), std::max(w, 1), std::max(h, 1));
    reshape(nw, w, h);
    gtk_widget_queue_draw(nw->window);
}

void GtkWindowLayer::window_move_resize(void* win, const Rect& rect) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return;
    NoteWin* nw = it->second.get();
    nw->rect = rect;  // what we placed, until the platform reports otherwise
    nw->move_pending = true;
    gtk_window_move(GTK_WINDOW(nw->window), rect.x, rect.y);
    gtk_window_resize(GTK_WINDOW(nw->window), std::max(rect.w, 1), std::max(rect.h, 1));
    reshape(nw, rect.w, rect.h);
    gtk_widget_queue_draw(nw->window);
}

void GtkWindowLayer::window_invalidate(void* win) {
    auto it = windows_.find(win);
    if (it != windows_.end()) gtk_widget_queue_draw(it->second->window);
}

void GtkWindowLayer::text_area_place(void* win, bool visible, const Rect& area) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return;
    NoteWin* nw = it->second.get();
    if (!visible || area.w <= 0 || area.h <= 0) {
        gtk_widget_hide(nw->scroll);
        return;
    }
    gtk_widget_set_size_request(nw->scroll, area.w, area.h);
    gtk_fixed_move(GTK_FIXED(nw->fixed), nw->scroll, area.x, area.y);
    gtk_widget_show(nw->scroll);
}

void GtkWindowLayer::text_set(void* win, const std::string& text) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return;
    NoteWin* nw = it->second.get();
    // Text put in by the program is not an edit: no autosave for it.
    g_signal_handler_block(nw->buffer, nw->changed_id);
    gtk_text_buffer_set_text(nw->buffer, text.data(), static_cast<int>(text.size()));
    g_signal_handler_unblock(nw->buffer, nw->changed_id);
}

std::string GtkWindowLayer::text_get(void* win) {
    NoteWin* nw = find(win);
    if (!nw) return std::string();
    const size_t chars = static_cast<size_t>(gtk_text_buffer_get_char_count(nw->buffer));
    if (nw->mirror_ok && nw->mirror.chars() == chars) return nw->mirror.text();
    std::string text = text_from_buffer(win);
    nw->mirror.reset(text);
    nw->mirror_ok = nw->mirror.chars() == chars;
    return text;
}

std::string GtkWindowLayer::text_from_buffer(void* win) {
    auto it = windows_.find(win);
    if (it == windows_.end()) return std::string();
    GtkTextBuffer* buffer = it->second->buffer;
    // A few hundred lines at a time into one string: the whole text in one
    // piece would be built up in a buffer that grows by copying itself, then
    // copied once more, on every save of a long note.
    std::string out;
    // Room for a text a third of whose characters take three bytes (a note
    // in Hangul with Latin words), so that it seldom grows.
    size_t chars = static_cast<size_t>(gtk_text_buffer_get_char_count(buffer));
    out.reserve(chars + chars / 2 + 64);
    GtkTextIter from;
    gtk_text_buffer_get_start_iter(buffer, &from);
    while (!gtk_text_iter_is_end(&from)) {
        GtkTextIter to = from;
        gtk_text_iter_forward_lines(&to, 256);
        gchar* text = gtk_text_buffer_get_text(buffer, &from, &to, TRUE);
        if (text) out += text;
        g_free(text);
        from = to;
    }
    return out;
}

std::string GtkWindowLayer::text_head(void* win, size_t max_chars) {
    NoteWin* nw = find(win);
    if (!nw) return std::string();
    GtkTextIter start, end;
    gtk_text_buffer_get_start_iter(nw->buffer, &start);
    // Finding an offset walks the buffer's tree, not its text.
    gtk_text_buffer_get_iter_at_offset(nw->buffer, &end, static_cast<gint>(std::min<size_t>(max_chars, G_MAXINT)));
    gchar* text = gtk_text_buffer_get_text(nw->buffer, &start, &end, TRUE);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

int GtkWindowLayer::drag_threshold() {
    gint threshold = 8;
    g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold, nullptr);
    return threshold;
}

void GtkWindowLayer::timer_arm(unsigned ms, std::function<void()> tick) {
    if (impl_->timer) g_source_remove(impl_->timer);
    impl_->tick = std::move(tick);
    impl_->timer = g_timeout_add(ms, GtkHandlers::on_timer, this);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void GtkWindowLayer::tray_show(const char* tip) {
    if (impl_->tray) return;
    GdkPixbuf* icon = icon_pixbuf(64);
    impl_->tray =
        icon ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new_from_icon_name("application-x-executable");
    if (icon) {
        g_object_unref(icon);
        g_signal_connect(impl_->tray, "size-changed", G_CALLBACK(GtkHandlers::on_tray_size), nullptr);
    }
    g_signal_connect(impl_->tray, "popup-menu", G_CALLBACK(GtkHandlers::on_tray_popup), this);
    gtk_status_icon_set_tooltip_text(impl_->tray, tip);
    gtk_status_icon_set_title(impl_->tray, tip);
    gtk_status_icon_set_visible(impl_->tray, TRUE);
}

void GtkWindowLayer::tray_remove() {
    if (!impl_->tray) return;
    gtk_status_icon_set_visible(impl_->tray, FALSE);
    g_object_unref(impl_->tray);
    impl_->tray = nullptr;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void GtkWindowLayer::on_quit_signal(std::function<void()> handler) {
    bool first = !impl_->quit_handler;
    impl_->quit_handler = std::move(handler);
    if (!first) return;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        impl_->signal_sources.push_back(g_unix_signal_add(sig, GtkHandlers::on_signal, this));
}

namespace {

// Xlib calls this when the connection to the X server breaks and ends the
// process when it returns; nothing here may ask the server anything.
int on_x_io_error(Display* display) {
    // Told once: a request the handler made after all would come back here.
    static bool told = false;
    if (!told && g_display_owner && g_display_owner->display_lost_handler) {
        told = true;
        g_display_owner->display_lost = true;
        g_display_owner->display_lost_handler();
    }
    if (g_gdk_io_error) return g_gdk_io_error(display);
    _exit(1);
}

}  // namespace

void GtkWindowLayer::on_display_lost(std::function<void()> handler) {
    impl_->display_lost_handler = std::move(handler);
    if (g_display_owner == impl_.get()) return;
    g_display_owner = impl_.get();
    XIOErrorHandler previous = XSetIOErrorHandler(on_x_io_error);
    if (previous != on_x_io_error) g_gdk_io_error = previous;
}

void GtkWindowLayer::run() {
    if (impl_->quit_pending) return;
    impl_->in_main = true;
    gtk_main();
    impl_->in_main = false;
}

void GtkWindowLayer::quit() {
    impl_->quitting = true;
    // A modal dialog runs a loop of its own, inside the main loop: answer it
    // as cancelled, so that the code that opened it returns and the main loop
    // gets to end. Whatever that code does next opens no new dialog.
    for (GtkWidget* d : impl_->dialogs) gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    for (GtkNativeDialog* d : impl_->native_dialogs) gtk_native_dialog_hide(d);
    if (impl_->in_main) gtk_main_quit();
    else impl_->quit_pending = true;
}

namespace {

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

}  // namespace

namespace {

struct Later {
    GtkWindowLayer::Impl* impl;
    std::function<void()> fn;
    guint id = 0;
};

gboolean run_later(gpointer data) {
    Later* l = static_cast<Later*>(data);
    auto& ids = l->impl->later;
    ids.erase(std::remove(ids.begin(), ids.end(), l->id), ids.end());
    l->fn();
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkWindowLayer::after(unsigned ms, std::function<void()> fn) {
    // A timeout armed anew after each run starts counting when the previous
    // run has ended, and runs only when no input or drawing is waiting, so
    // those always get their turn in between.
    Later* l = new Later{impl_.get(), std::move(fn)};
    l->id = g_timeout_add_full(
        kLaterPriority, ms, run_later, l, +[](gpointer p) { delete static_cast<Later*>(p); });
    impl_->later.push_back(l->id);
}

void GtkWindowLayer::post(std::function<void()> fn) {
    // The default main context wakes up for a source added from another
    // thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
        +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

GtkWindowLayer::NoteWin* GtkWindowLayer::find(void* win) {
    auto it = windows_.find(win);
    return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkWindowLayer::owner_window(void* win) {
    NoteWin* nw = find(win);
    return nw ? GTK_WINDOW(nw->window) : nullptr;
}

namespace {

struct MenuChoice {
    std::function<void(int)> chosen;
};

gboolean draw_swatch(GtkWidget* area, cairo_t* cr, gpointer data) {
    const Rgb* c = static_cast<const Rgb*>(data);
    int h = gtk_widget_get_allocated_height(area);
    double x = 0.5, y = 3.5, w = 15.0, hh = std::max(1.0, h - 7.0), r = 3.0;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + hh - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + hh - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    set_source(cr, *c);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.0);
    set_source(cr, {120, 120, 120});
    cairo_stroke(cr);
    return TRUE;
}

GtkWidget* swatch_item(const MenuItem& it) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 16, 22);
    Rgb* colour = new Rgb(it.swatch);
    g_signal_connect(area, "draw", G_CALLBACK(draw_swatch), colour);
    g_signal_connect_swapped(area, "destroy", G_CALLBACK(+[](gpointer p) { delete static_cast<Rgb*>(p); }), colour);
    gtk_box_pack_start(GTK_BOX(box), area, FALSE, FALSE, 0);
    GtkWidget* name = gtk_label_new(it.label.c_str());
    gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), name, TRUE, TRUE, 0);
    if (it.checked) gtk_box_pack_end(GTK_BOX(box), gtk_label_new("✔"), FALSE, FALSE, 0);
    gtk_widget_set_size_request(box, 140, 22);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
    MenuChoice* choice = static_cast<MenuChoice*>(data);
    int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "vantel-id"));
    // The callback may pop up dialogs or menus of its own: take it out first.
    std::function<void(int)> chosen = std::move(choice->chosen);
    choice->chosen = nullptr;
    if (chosen) chosen(id);
}

gboolean destroy_later(gpointer menu) {
    gtk_widget_destroy(GTK_WIDGET(menu));
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkWindowLayer::menu_popup(void* win, const std::vector<MenuItem>& items, std::function<void(int id)> chosen) {
    GtkWidget* menu = gtk_menu_new();
    MenuChoice* choice = new MenuChoice{std::move(chosen)};
    g_object_set_data_full(
        G_OBJECT(menu), "vantel-choice", choice, +[](gpointer p) { delete static_cast<MenuChoice*>(p); });
    for (const MenuItem& it : items) {
        GtkWidget* item;
        if (it.kind == MenuItem::kSeparator) {
            item = gtk_separator_menu_item_new();
        } else if (it.kind == MenuItem::kSwatch) {
            item = swatch_item(it);
        } else if (it.checked) {
            item = gtk_check_menu_item_new_with_label(it.label.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        } else {
            item = gtk_menu_item_new_with_label(it.label.c_str());
        }
        if (it.grayed) gtk_widget_set_sensitive(item, FALSE);
        if (it.kind != MenuItem::kSeparator && it.id != 0) {
            g_object_set_data(G_OBJECT(item), "vantel-id", GINT_TO_POINTER(it.id));
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), choice);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    if (NoteWin* nw = find(win)) gtk_menu_attach_to_widget(GTK_MENU(menu), nw->window, nullptr);
    // The chosen entry is activated after the menu closes; destroy it after.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                         if (g_object_get_data(G_OBJECT(m), "vantel-dying")) return;
                         g_object_set_data(G_OBJECT(m), "vantel-dying", GINT_TO_POINTER(1));
                         g_idle_add(destroy_later, m);
                     }),
                     nullptr);
    GdkEvent* current = gtk_get_current_event();
    gtk_menu_popup_at_pointer(GTK_MENU(menu), current);
    if (current) gdk_event_free(current);
}

void GtkWindowLayer::on_tray_menu(std::function<void()> handler) { impl_->tray_menu_handler = std::move(handler); }

namespace {

// Runs a modal dialog, known to the layer while it runs so that a quit can
// close it.
gint run_dialog(std::vector<GtkWidget*>& open, GtkWidget* dialog) {
    open.push_back(dialog);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
    return response;
}

}  // namespace

namespace {

// A modal box with text, above the notes. A box of its own (the tray's,
// start-up's) opens in the middle of the screen, where the notes are, not
// in a corner.
GtkWidget* new_box(GtkWindow* owner, const std::string& caption, const std::string& text, GtkMessageType type,
                   GtkButtonsType buttons) {
    GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (!owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return dialog;
}

}  // namespace

void GtkWindowLayer::message_box(void* win, const std::string& caption, const std::string& text, MessageIcon icon) {
    if (impl_->quitting) return;
    GtkWidget* dialog = new_box(owner_window(win), caption, text,
                                icon == MessageIcon::kWarning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_OK);
    run_dialog(impl_->dialogs, dialog);
    gtk_widget_destroy(dialog);
}

bool GtkWindowLayer::ask(void* win, const std::string& caption, const std::string& text, MessageIcon icon,
                         const std::string& yes, const std::string& no) {
    if (impl_->quitting) return false;
    GtkWidget* dialog =
        new_box(owner_window(win), caption, text,
                icon == MessageIcon::kWarning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_ACCEPT);
    GtkWidget* stay = gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_REJECT);
    // Enter answers no: the safe choice is the one a hurried key gives.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    gtk_widget_grab_focus(stay);
    bool answer = run_dialog(impl_->dialogs, dialog) == GTK_RESPONSE_ACCEPT && !impl_->quitting;
    gtk_widget_destroy(dialog);
    return answer;
}

bool GtkWindowLayer::choose_color(void* win, const Rgb& initial, Rgb* out) {
    if (impl_->quitting) return false;
    GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, owner_window(win));
    GdkRGBA c{initial.r / 255.0, initial.g / 255.0, initial.b / 255.0, 1.0};
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &c);
    // Open on the editor, where any colour can be mixed.
    g_object_set(dialog, "show-editor", TRUE, nullptr);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    bool ok = run_dialog(impl_->dialogs, dialog) == GTK_RESPONSE_OK && !impl_->quitting;
    if (ok) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
        auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255); };
        *out = {channel(c.red), channel(c.green), channel(c.blue)};
    }
    gtk_widget_destroy(dialog);
    return ok;
}

std::string GtkWindowLayer::choose_open_file(void* win) {
    if (impl_->quitting) return std::string();
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, owner_window(win), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    std::string path;
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog);
    impl_->native_dialogs.push_back(native);
    gint response = gtk_native_dialog_run(native);
    auto& open = impl_->native_dialogs;
    open.erase(std::remove(open.begin(), open.end(), native), open.end());
    if (response == GTK_RESPONSE_ACCEPT && !impl_->quitting) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = name;
            g_free(name);
        }
    }
    g_object_unref(dialog);
    return path;
}

void GtkWindowLayer::window_raise(void* win) {
    if (NoteWin* nw = find(win)) gtk_window_present(GTK_WINDOW(nw->window));
}

void GtkWindowLayer::dialogs_raise() {
    for (GtkWidget* d : impl_->dialogs) gtk_window_present(GTK_WINDOW(d));
}

void GtkWindowLayer::password_field_place(void* win, const Rect& rect) {
    NoteWin* nw = find(win);
    if (!nw) return;
    if (!nw->pw_entry) {
        nw->pw_entry = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(nw->pw_entry), FALSE);
        gtk_entry_set_has_frame(GTK_ENTRY(nw->pw_entry), FALSE);
        gtk_entry_set_width_chars(GTK_ENTRY(nw->pw_entry), 1);
        gtk_style_context_add_class(gtk_widget_get_style_context(nw->pw_entry), "vantel-pw");
        // Put after the text area, so it lies on top of it.
        gtk_fixed_put(GTK_FIXED(nw->fixed), nw->pw_entry, rect.x, rect.y);
    } else {
        gtk_fixed_move(GTK_FIXED(nw->fixed), nw->pw_entry, rect.x, rect.y);
    }
    gtk_widget_set_size_request(nw->pw_entry, rect.w, rect.h);
    gtk_widget_show(nw->pw_entry);
}

bool GtkWindowLayer::password_field_exists(void* win) {
    NoteWin* nw = find(win);
    return nw && nw->pw_entry;
}

std::string GtkWindowLayer::password_field_get(void* win) {
    NoteWin* nw = find(win);
    if (!nw || !nw->pw_entry) return std::string();
    return gtk_entry_get_text(GTK_ENTRY(nw->pw_entry));
}

void GtkWindowLayer::password_field_remove(void* win) {
    NoteWin* nw = find(win);
    if (!nw || !nw->pw_entry) return;
    // Clear the typed password before the widget goes.
    gtk_entry_set_text(GTK_ENTRY(nw->pw_entry), "");
    gtk_widget_destroy(nw->pw_entry);
    nw->pw_entry = nullptr;
}

void GtkWindowLayer::password_field_hide(void* win) {
    NoteWin* nw = find(win);
    if (nw && nw->pw_entry) gtk_widget_hide(nw->pw_entry);
}

void GtkWindowLayer::text_scroll_to_end(void* win) {
    NoteWin* nw = find(win);
    if (!nw) return;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(nw->buffer, &end);
    gtk_text_buffer_place_cursor(nw->buffer, &end);
    // Done once the lines are measured, which may be after this returns.
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(nw->view), gtk_text_buffer_get_insert(nw->buffer), 0.0, FALSE, 0.0, 0.0);
}

bool GtkWindowLayer::text_char_pos(void* win, int index, int* x, int* y) {
    NoteWin* nw = find(win);
    if (!nw || !gtk_widget_get_realized(nw->view) || !gtk_widget_get_visible(nw->scroll)) return false;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(nw->buffer, &iter, index);
    GdkRectangle loc;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(nw->view), &iter, &loc);
    int wx = 0, wy = 0;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(nw->view), GTK_TEXT_WINDOW_WIDGET, loc.x, loc.y, &wx, &wy);
    return gtk_widget_translate_coordinates(nw->view, nw->window, wx, wy, x, y);
}

void GtkWindowLayer::text_placeholder(void* win, const std::string& text) {
    NoteWin* nw = find(win);
    if (!nw) return;
    nw->placeholder = text;
    gtk_widget_queue_draw(nw->view);
}

}  // namespace wl
