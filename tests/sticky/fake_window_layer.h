// A window layer without a display: windows are records in memory, and tests
// play the user by calling the event side directly (press, drag, type).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/window_layer.h"

class FakeWindowLayer final : public wl::WindowLayer {
public:
    struct Win {
        wl::Rect rect{0, 0, 0, 0};
        std::string text;  // LF line ends, as a text area holds it
        bool area_visible = false;
        wl::Rect area{0, 0, 0, 0};
        int invalidations = 0;
        int raises = 0;
        bool pw_field = false;
        bool pw_hidden = false;
        int scrolled_to_end = 0;
        int scroll_lines = 0;  // lines scrolled out of view at the top
        int scroll_px = 0;     // and pixels beyond those whole lines
        wl::Rect pw_rect{0, 0, 0, 0};
        std::string password;
        std::string placeholder;
        bool takes_focus = true;
    };

    // The last menu popped up, with its owner; its chosen-callback is kept so
    // the test can play the user's choice.
    struct Menu {
        void* owner = nullptr;
        std::vector<wl::MenuItem> items;
        std::function<void(int)> chosen;
    };
    struct Message {
        void* owner;
        std::string caption, text;
        wl::MessageIcon icon;
    };

    std::vector<wl::Monitor> monitor_list{{"fake0", {0, 0, 1920, 1080}}};
    int primary = 0;
    bool fail_create = false;
    std::map<void*, std::unique_ptr<Win>> windows;
    int destroyed = 0;
    unsigned timer_ms = 0;
    int timers_armed = 0;
    std::string tray_tip;
    bool tray_shown = false;
    int quits = 0;
    std::function<void()> quit_handler;
    wl::WindowEvents* events = nullptr;
    std::function<void()> tick;
    std::function<void()> tray_menu_handler;
    std::vector<Menu> menus;
    std::vector<Message> messages;
    std::mutex posted_mu;
    std::vector<std::function<void()>> posted;
    // Answers of the modal dialogs.
    bool color_confirm = false;
    wl::Rgb color_answer{0, 0, 0};
    wl::Rgb color_initial{-1, -1, -1};
    int color_dialogs = 0;
    std::string file_answer;
    int file_dialogs = 0;

    void set_events(wl::WindowEvents* e) override { events = e; }
    std::vector<wl::Monitor> monitors() override { return monitor_list; }
    int primary_monitor() override { return primary; }
    void* window_create(const wl::Rect& rect, bool take_focus) override {
        if (fail_create) return nullptr;
        auto w = std::make_unique<Win>();
        w->rect = rect;
        w->takes_focus = take_focus;
        void* id = w.get();
        windows[id] = std::move(w);
        return id;
    }
    // The text area's handle: any non-null value tied to the window.
    void* window_text_area(void* win) override { return static_cast<char*>(win) + 1; }
    void window_destroy(void* win) override {
        if (windows.erase(win)) ++destroyed;
    }
    bool window_rect(void* win, wl::Rect* out) override {
        Win* w = get(win);
        if (!w) return false;
        *out = w->rect;
        return true;
    }
    void window_move_resize(void* win, const wl::Rect& rect) override {
        if (Win* w = get(win)) w->rect = rect;
    }
    void window_resize(void* win, int w, int h) override {
        if (Win* x = get(win)) {
            x->rect.w = w;
            x->rect.h = h;
        }
    }
    void window_invalidate(void* win) override {
        if (Win* w = get(win)) ++w->invalidations;
    }
    void text_area_place(void* win, bool visible, const wl::Rect& area) override {
        if (Win* w = get(win)) {
            w->area_visible = visible;
            w->area = area;
        }
    }
    void text_set(void* win, const std::string& text) override {
        if (Win* w = get(win)) w->text = text;
    }
    // Reads of a whole text, by text_get; text_head reads only its start.
    int whole_text_reads = 0;
    std::string text_get(void* win) override {
        Win* w = get(win);
        ++whole_text_reads;
        return w ? w->text : std::string();
    }
    std::string text_head(void* win, size_t max_chars) override {
        Win* w = get(win);
        return w ? wl::utf8_head(w->text, max_chars) : std::string();
    }
    int drag_threshold() override { return 8; }
    void timer_arm(unsigned ms, std::function<void()> t) override {
        tick = t;
        timer_ms = ms;
        ++timers_armed;
    }
    // Functions given to after(), in order, with their delays; the test runs
    // them as the main loop would.
    std::vector<std::pair<unsigned, std::function<void()>>> later;
    void after(unsigned ms, std::function<void()> fn) override { later.push_back({ms, std::move(fn)}); }
    // Runs what after() holds now (not what those runs add); gives how many.
    int run_later() {
        auto now = std::move(later);
        later.clear();
        for (auto& l : now) l.second();
        return static_cast<int>(now.size());
    }
    void tray_show(const char* tip) override {
        tray_tip = tip;
        tray_shown = true;
    }
    void tray_remove() override { tray_shown = false; }
    void on_quit_signal(std::function<void()> handler) override { quit_handler = handler; }
    void run() override {}
    void quit() override { ++quits; }
    // Posted functions wait here until the test runs them.
    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(posted_mu);
        posted.push_back(std::move(fn));
    }
    // Runs what was posted so far; gives how many ran.
    int run_posted() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(posted_mu);
            now.swap(posted);
        }
        for (auto& fn : now) fn();
        return static_cast<int>(now.size());
    }
    void menu_popup(void* win, const std::vector<wl::MenuItem>& items, std::function<void(int)> chosen) override {
        menus.push_back({win, items, chosen});
    }
    void on_tray_menu(std::function<void()> handler) override { tray_menu_handler = handler; }
    void message_box(void* win, const std::string& caption, const std::string& text, wl::MessageIcon icon) override {
        messages.push_back({win, caption, text, icon});
    }
    // Questions asked, with their two answers; ask_answer is the person's.
    struct Question {
        void* owner;
        std::string caption, text;
        wl::MessageIcon icon;
        std::string yes, no;
    };
    std::vector<Question> questions;
    bool ask_answer = false;
    // Runs while the question is open (a quit signal arriving then, say).
    std::function<void()> while_asking;
    bool ask(void* win, const std::string& caption, const std::string& text, wl::MessageIcon icon,
             const std::string& yes, const std::string& no) override {
        questions.push_back({win, caption, text, icon, yes, no});
        if (while_asking) {
            auto fn = std::move(while_asking);
            while_asking = nullptr;
            fn();
            return false;  // the quit closed the box as cancelled
        }
        return ask_answer;
    }
    bool choose_color(void*, const wl::Rgb& initial, wl::Rgb* out) override {
        ++color_dialogs;
        color_initial = initial;
        if (color_confirm) *out = color_answer;
        return color_confirm;
    }
    std::string choose_open_file(void*) override {
        ++file_dialogs;
        return file_answer;
    }
    int dialog_raises = 0;
    void dialogs_raise() override { ++dialog_raises; }
    void window_raise(void* win) override {
        if (Win* w = get(win)) ++w->raises;
    }
    void password_field_place(void* win, const wl::Rect& r) override {
        if (Win* w = get(win)) {
            w->pw_field = true;
            w->pw_hidden = false;
            w->pw_rect = r;
        }
    }
    bool password_field_exists(void* win) override {
        Win* w = get(win);
        return w && w->pw_field;
    }
    std::string password_field_get(void* win) override {
        Win* w = get(win);
        return w && w->pw_field ? w->password : std::string();
    }
    void password_field_remove(void* win) override {
        if (Win* w = get(win)) w->pw_field = false;
    }
    void password_field_hide(void* win) override {
        if (Win* w = get(win)) w->pw_hidden = true;
    }
    void text_scroll_to_end(void* win) override {
        if (Win* w = get(win)) ++w->scrolled_to_end;
    }
    // Characters are laid out on a grid: 8 pixels wide, 20 pixels per line,
    // from the text area's corner, less the lines scrolled out.
    bool text_char_pos(void* win, int index, int* x, int* y) override {
        Win* w = get(win);
        if (!w) return false;
        int line = 0, col = 0, i = 0;
        for (size_t b = 0; b < w->text.size() && i < index; ++b) {
            unsigned char c = static_cast<unsigned char>(w->text[b]);
            if ((c & 0xC0) == 0x80) continue;
            ++i;
            if (c == '\n') {
                ++line;
                col = 0;
            } else {
                ++col;
            }
        }
        *x = w->area.x + col * 8;
        *y = w->area.y + (line - w->scroll_lines) * 20 - w->scroll_px;
        return true;
    }
    void text_placeholder(void* win, const std::string& text) override {
        if (Win* w = get(win)) w->placeholder = text;
    }
    // The user chooses entry id of the last menu.
    void choose(int id) {
        ASSERT_FALSE(menus.empty());
        auto chosen = menus.back().chosen;
        chosen(id);
    }
    void click_text(void* win, int index) {
        if (events && get(win)) events->on_text_click(win, index);
    }

    Win* get(void* win) {
        auto it = windows.find(win);
        return it == windows.end() ? nullptr : it->second.get();
    }
    // The user types: the text area changes and reports it.
    void type(void* win, const std::string& text) {
        if (Win* w = get(win)) w->text = text;
        if (events) events->on_text_changed(win);
    }
    void press(void* win, int x, int y, int clicks = 1) {
        Win* w = get(win);
        if (events && w) events->on_press(win, {x, y, w->rect.x + x, w->rect.y + y, clicks});
    }
};
