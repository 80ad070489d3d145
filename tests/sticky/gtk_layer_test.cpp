// The GTK window layer on a real X display (the test runs inside its own Xvfb
// of 1920 x 1080, without a window manager): how note windows reach the
// screen while the user types.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_window_layer.h"

namespace {

// Records what the windows report; on_text_changed notes how many of the
// other windows were on the screen at that moment.
class Recorder final : public wl::WindowEvents {
public:
    std::function<void()> on_text;
    void on_press(void*, const wl::Press&) override {}
    void on_motion(void*, int, int) override {}
    void on_release(void*) override {}
    void on_text_changed(void*) override {
        if (on_text) on_text();
    }
    void on_close_request(void*) override {}
    void on_resized(void*, int, int) override {}
    void on_text_click(void*, int) override {}
    void paint(void*, int, int, std::vector<wl::PaintOp>*) override {}
};

// Turns the main loop until cond holds; false when it does not within a
// generous while (a guard against hanging, not a measure of time).
bool loop_until(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        gtk_main_iteration_do(FALSE);
        if (!gtk_events_pending()) g_usleep(2000);
    }
    return true;
}

std::vector<GtkWindow*> toplevels() {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) out.push_back(GTK_WINDOW(l->data));
    g_list_free(all);
    return out;
}

int mapped_count() {
    int n = 0;
    for (GtkWindow* w : toplevels()) n += gtk_widget_get_mapped(GTK_WIDGET(w)) ? 1 : 0;
    return n;
}

class GtkLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
    }
    void SetUp() override {
        layer_ = std::make_unique<wl::GtkWindowLayer>();
        layer_->set_events(&events_);
    }
    void TearDown() override {
        for (void* w : wins_) layer_->window_destroy(w);
        layer_.reset();
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    void* make(int x, bool focus) {
        void* w = layer_->window_create({x, 100, 200, 120}, focus);
        layer_->text_area_place(w, true, {4, 28, 192, 88});
        wins_.push_back(w);
        return w;
    }

    Recorder events_;
    std::unique_ptr<wl::GtkWindowLayer> layer_;
    std::vector<void*> wins_;
};

// Turns of the main loop, counted where it waits for something to do.
GPollFunc g_real_poll;
int g_turn = 0;
gint counting_poll(GPollFD* fds, guint n, gint timeout) {
    ++g_turn;
    return g_real_poll(fds, n, timeout);
}

// Twelve windows made at once (a sync brought their notes) reach the screen
// over later turns of the main loop: a key typed meanwhile into an open note
// is taken before any of them is mapped, and no two of them are mapped in
// one turn, so that whatever else waits gets its turn in between.
TEST_F(GtkLayer, ManyWindowsGiveWayToTheKeysTypedMeanwhile) {
    void* typed = make(20, true);
    ASSERT_TRUE(loop_until([] { return mapped_count() == 1; }));

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Focus follows the pointer here; a click puts it into the note's text.
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XTestFakeMotionEvent(d, -1, 120, 180, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(loop_until([&] {
        GtkWidget* focus = nullptr;
        for (GtkWindow* w : toplevels())
            if (gtk_window_has_toplevel_focus(w)) focus = gtk_window_get_focus(w);
        return focus && GTK_IS_TEXT_VIEW(focus);
    }));

    g_real_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, counting_poll);
    std::vector<int> map_turns;
    for (int i = 0; i < 12; ++i) {
        make(300 + 120 * i, false);
    }
    EXPECT_EQ(mapped_count(), 1) << "windows were mapped while they were made";
    for (GtkWindow* w : toplevels())
        if (!gtk_widget_get_mapped(GTK_WIDGET(w)))
            g_signal_connect(w, "map", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                                 static_cast<std::vector<int>*>(p)->push_back(g_turn);
                             }),
                             &map_turns);

    int mapped_at_key = -1;
    events_.on_text = [&] {
        if (mapped_at_key < 0) mapped_at_key = mapped_count();
    };
    KeyCode k = XKeysymToKeycode(d, XK_k);
    XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, k, False, CurrentTime);
    XSync(d, False);  // the server has the key for the note now

    EXPECT_TRUE(loop_until([] { return mapped_count() == 13; }));
    EXPECT_TRUE(loop_until([&] { return mapped_at_key >= 0; })) << "the key never arrived";
    g_main_context_set_poll_func(nullptr, g_real_poll);
    EXPECT_EQ(mapped_at_key, 1);
    EXPECT_EQ(layer_->text_get(typed), "k");
    EXPECT_EQ(map_turns.size(), 12u);
    for (size_t i = 1; i < map_turns.size(); ++i)
        EXPECT_LT(map_turns[i - 1], map_turns[i]) << "two windows came in one turn";
    XCloseDisplay(d);
}

// A window that opens by itself leaves the keyboard where it is; one the
// user asked for takes it. A window closed before it reached the screen
// never shows.
TEST_F(GtkLayer, FocusOnMapAndWindowsClosedOnTheWay) {
    void* asked = make(20, true);
    void* synced = make(300, false);
    void* gone = make(600, false);
    layer_->window_destroy(gone);
    wins_.pop_back();
    ASSERT_TRUE(loop_until([] { return mapped_count() == 2; }));
    int with_focus = 0, without = 0;
    for (GtkWindow* w : toplevels())
        if (gtk_widget_get_mapped(GTK_WIDGET(w))) (gtk_window_get_focus_on_map(w) ? with_focus : without)++;
    EXPECT_EQ(with_focus, 1);
    EXPECT_EQ(without, 1);
    wl::Rect r;
    EXPECT_TRUE(layer_->window_rect(asked, &r));
    EXPECT_TRUE(layer_->window_rect(synced, &r));
    EXPECT_FALSE(layer_->window_rect(gone, &r));
    // Nothing left to open: a few more turns map nothing more.
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    EXPECT_EQ(mapped_count(), 2);
}

// GTK measures the lines of a long text in the background, below input and
// drawing, for seconds on a text of megabytes: a window made meanwhile still
// reaches the screen, and a timer of after() still runs, while lines are
// being measured.
TEST_F(GtkLayer, LongTextBeingMeasuredHoldsUpNoWindowNorTimer) {
    void* big = make(20, false);
    std::string text;
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
        text += "장보기 milk eggs 우유 달걀 bread " + std::to_string(i) + "\n";
    layer_->text_set(big, text);
    ASSERT_TRUE(loop_until([] { return mapped_count() == 1; }));

    // Runs once nothing of higher priority waits: the measuring included.
    static bool measured;
    measured = false;
    guint probe = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer) {
            measured = true;
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    int timer_saw = -1;
    static int map_saw;
    map_saw = -1;
    layer_->after(0, [&] { timer_saw = measured; });
    make(300, false);
    for (GtkWindow* w : toplevels())
        if (!gtk_widget_get_mapped(GTK_WIDGET(w)))
            g_signal_connect(w, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { map_saw = measured; }), nullptr);
    ASSERT_TRUE(loop_until([&] { return timer_saw >= 0 && map_saw >= 0; }));
    EXPECT_EQ(timer_saw, 0) << "the timer waited for the whole text to be measured";
    EXPECT_EQ(map_saw, 0) << "the window waited for the whole text to be measured";
    if (!measured) g_source_remove(probe);
}

// The text a note saves is the copy kept along the edits: after each edit of
// a table, made the ways the text view makes them (its key bindings, a
// paste, the buffer's own calls), and whenever a change is reported, it
// equals the text read out of the buffer.
// The edits fall inside multi-byte Hangul and emoji, across line ends of
// every kind, far from the edit before them, and around an image, which the
// copy cannot follow.
TEST_F(GtkLayer, TextReadOutFollowsEveryEdit) {
    void* w = make(20, true);
    GtkWidget* view = static_cast<GtkWidget*>(layer_->window_text_area(w));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    auto cursor_to = [buffer](int offset) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
        gtk_text_buffer_place_cursor(buffer, &at);
    };
    auto insert_at = [buffer](int offset, const char* text) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
        gtk_text_buffer_insert(buffer, &at, text, -1);
    };
    auto erase = [buffer](int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        gtk_text_buffer_delete(buffer, &a, &b);
    };
    auto select = [buffer](int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        gtk_text_buffer_select_range(buffer, &a, &b);
    };
    std::string pasted;
    GtkClipboard* clipboard = gtk_widget_get_clipboard(view, GDK_SELECTION_CLIPBOARD);
    std::string line;  // of the long text below
    for (int i = 0; i < 2000; ++i) line += "장보기 milk 우유 " + std::to_string(i) + "\n";

    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"set by the program", [&] { layer_->text_set(w, "장보기 milk\n우유 달걀\n"); }},
        {"typed at the start", [&] { cursor_to(0), g_signal_emit_by_name(view, "insert-at-cursor", "가"); }},
        {"typed between two Hangul syllables",
         [&] { cursor_to(3), g_signal_emit_by_name(view, "insert-at-cursor", "나"); }},
        {"typed at the end", [&] { insert_at(gtk_text_buffer_get_char_count(buffer), "끝"); }},
        {"backspace over a syllable", [&] { cursor_to(4), g_signal_emit_by_name(view, "backspace"); }},
        {"delete key before a line end",
         [&] { cursor_to(11), g_signal_emit_by_name(view, "delete-from-cursor", GTK_DELETE_CHARS, 1); }},
        {"a word deleted",
         [&] { cursor_to(0), g_signal_emit_by_name(view, "delete-from-cursor", GTK_DELETE_WORD_ENDS, 1); }},
        {"emoji of four bytes", [&] { insert_at(2, "🙂🙂"); }},
        {"half of the emoji deleted", [&] { erase(3, 4); }},
        {"CR LF, a lone CR and a paragraph separator", [&] { insert_at(1, "a\r\nb\rc\u2029d"); }},
        {"lines across line ends deleted", [&] { erase(2, 9); }},
        {"a long text pasted in the middle",
         [&] {
             gtk_clipboard_set_text(clipboard, line.c_str(), -1);
             cursor_to(3);
             const int before = gtk_text_buffer_get_char_count(buffer);
             g_signal_emit_by_name(view, "paste-clipboard");
             ASSERT_TRUE(loop_until([&] { return gtk_text_buffer_get_char_count(buffer) > before; }));
         }},
        {"typed near its end, then near its start",
         [&] { insert_at(gtk_text_buffer_get_char_count(buffer) - 5, "x"), insert_at(1, "y"); }},
        {"a selection replaced by a paste",
         [&] {
             gtk_clipboard_set_text(clipboard, "붙여", -1);
             select(10, 40);
             const int before = gtk_text_buffer_get_char_count(buffer);
             g_signal_emit_by_name(view, "paste-clipboard");
             ASSERT_TRUE(loop_until([&] { return gtk_text_buffer_get_char_count(buffer) == before - 28; }));
         }},
        {"a selection cut", [&] { select(100, 5000), g_signal_emit_by_name(view, "cut-clipboard"); }},
        {"an image put in",
         [&] {
             GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
             GtkTextIter at;
             gtk_text_buffer_get_iter_at_offset(buffer, &at, 6);
             gtk_text_buffer_insert_pixbuf(buffer, &at, image);
             g_object_unref(image);
         }},
        {"typed behind the image", [&] { insert_at(20, "뒤"); }},
        {"the image deleted", [&] { erase(6, 7); }},
        {"typed once the image is gone", [&] { insert_at(30, "z"); }},
        {"everything deleted", [&] { erase(0, gtk_text_buffer_get_char_count(buffer)); }},
        {"typed into the empty text", [&] { g_signal_emit_by_name(view, "insert-at-cursor", "새 메모\n"); }},
    };
    // The note reads the text when told of a change: the edit is in it then.
    int changes = 0, stale = 0;
    events_.on_text = [&] {
        ++changes;
        if (layer_->text_get(w) != layer_->text_from_buffer(w)) ++stale;
    };
    for (const Edit& e : edits) {
        e.make();
        ASSERT_FALSE(HasFatalFailure()) << e.name;
        EXPECT_EQ(layer_->text_get(w), layer_->text_from_buffer(w)) << e.name;
    }
    EXPECT_EQ(layer_->text_get(w), "새 메모\n");
    EXPECT_GT(changes, 20);
    EXPECT_EQ(stale, 0) << "of " << changes << " changes, read when told of them";
}

}  // namespace
