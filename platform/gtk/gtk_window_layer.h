// The window layer on GTK 3 (X11): note windows are undecorated, top-most
// utility windows with a rounded shape, painted with cairo and Pango; the
// text area is a GtkTextView; the tray icon is a GtkStatusIcon with the
// program's own icons; the timer is a GLib timeout and the quit signals come
// through g_unix_signal_add. gtk_init must have run first.
#pragma once

#include <map>
#include <memory>

typedef struct _GtkWindow GtkWindow;

#include "platform/gtk/window_layer.h"

namespace wl {

struct GtkHandlers;

class GtkWindowLayer final : public WindowLayer {
public:
    GtkWindowLayer();
    ~GtkWindowLayer() override;

    void set_events(WindowEvents* events) override { events_ = events; }
    std::vector<Monitor> monitors() override;
    int primary_monitor() override;
    void* window_create(const Rect& rect, bool take_focus) override;
    void* window_text_area(void* win) override;
    void window_destroy(void* win) override;
    bool window_rect(void* win, Rect* out) override;
    void window_move_resize(void* win, const Rect& rect) override;
    void window_resize(void* win, int w, int h) override;
    void window_invalidate(void* win) override;
    void text_area_place(void* win, bool visible, const Rect& area) override;
    void text_set(void* win, const std::string& text) override;
    std::string text_get(void* win) override;
    std::string text_head(void* win, size_t max_chars) override;
    int drag_threshold() override;
    void timer_arm(unsigned ms, std::function<void()> tick) override;
    void after(unsigned ms, std::function<void()> fn) override;
    void tray_show(const char* tip) override;
    void tray_remove() override;
    void on_quit_signal(std::function<void()> handler) override;
    void on_display_lost(std::function<void()> handler) override;
    void run() override;
    void quit() override;
    void post(std::function<void()> fn) override;
    void menu_popup(void* win, const std::vector<MenuItem>& items, std::function<void(int id)> chosen) override;
    void on_tray_menu(std::function<void()> handler) override;
    void message_box(void* win, const std::string& caption, const std::string& text, MessageIcon icon) override;
    bool ask(void* win, const std::string& caption, const std::string& text, MessageIcon icon, const std::string& yes,
             const std::string& no) override;
    bool choose_color(void* win, const Rgb& initial, Rgb* out) override;
    std::string choose_open_file(void* win) override;
    void window_raise(void* win) override;
    void dialogs_raise() override;
    void password_field_place(void* win, const Rect& rect) override;
    bool password_field_exists(void* win) override;
    std::string password_field_get(void* win) override;
    void password_field_remove(void* win) override;
    void password_field_hide(void* win) override;
    void text_scroll_to_end(void* win) override;
    bool text_char_pos(void* win, int index, int* x, int* y) override;
    void text_placeholder(void* win, const std::string& text) override;
    // The text read out of the text area's buffer itself, as text_get gives
    // it when the copy kept along the edits cannot be trusted.
    std::string text_from_buffer(void* win);

    struct NoteWin;
    struct Impl;

private:
    NoteWin* find(void* win);
    GtkWindow* owner_window(void* win);
    friend struct GtkHandlers;
    WindowEvents* events_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::map<void*, std::unique_ptr<NoteWin>> windows_;
};

}  // namespace wl
