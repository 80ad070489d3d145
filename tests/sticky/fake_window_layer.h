// A window layer without a display: windows are records in memory, and tests
// play the user by calling the event side directly (press, drag, type).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/window_layer.h"

class FakeWindowLayer final : public wl::WindowLayer {
 public:
  struct Win {
    wl::Rect rect{0, 0, 0, 0};
    std::string text;  // LF line ends, as a text area holds it
    bool area_visible = false;
    wl::Rect area{0, 0, 0, 0};
    int invalidations = 0;
  };

  std::vector<wl::Monitor> monitor_list{{"fake0", {0, 0, 1920, 1080}}};
  int primary = 0;
  bool fail_create = false;
  std::map<void *, std::unique_ptr<Win>> windows;
  int destroyed = 0;
  unsigned timer_ms = 0;
  int timers_armed = 0;
  std::string tray_tip;
  bool tray_shown = false;
  int quits = 0;
  std::function<void()> quit_handler;
  wl::WindowEvents *events = nullptr;

  void set_events(wl::WindowEvents *e) override { events = e; }
  std::vector<wl::Monitor> monitors() override { return monitor_list; }
  int primary_monitor() override { return primary; }
  void *window_create(const wl::Rect &rect) override {
    if (fail_create) return nullptr;
    auto w = std::make_unique<Win>();
    w->rect = rect;
    void *id = w.get();
    windows[id] = std::move(w);
    return id;
  }
  // The text area's handle: any non-null value tied to the window.
  void *window_text_area(void *win) override { return static_cast<char *>(win) + 1; }
  void window_destroy(void *win) override {
    if (windows.erase(win)) ++destroyed;
  }
  bool window_rect(void *win, wl::Rect *out) override {
    Win *w = get(win);
    if (!w) return false;
    *out = w->rect;
    return true;
  }
  void window_move_resize(void *win, const wl::Rect &rect) override {
    if (Win *w = get(win)) w->rect = rect;
  }
  void window_invalidate(void *win) override {
    if (Win *w = get(win)) ++w->invalidations;
  }
  void text_area_place(void *win, bool visible, const wl::Rect &area) override {
    if (Win *w = get(win)) {
      w->area_visible = visible;
      w->area = area;
    }
  }
  void text_set(void *win, const std::string &text) override {
    if (Win *w = get(win)) w->text = text;
  }
  std::string text_get(void *win) override {
    Win *w = get(win);
    return w ? w->text : std::string();
  }
  int drag_threshold() override { return 8; }
  void timer_arm(unsigned ms, std::function<void()>) override {
    timer_ms = ms;
    ++timers_armed;
  }
  void tray_show(const char *tip) override {
    tray_tip = tip;
    tray_shown = true;
  }
  void tray_remove() override { tray_shown = false; }
  void on_quit_signal(std::function<void()> handler) override { quit_handler = handler; }
  void run() override {}
  void quit() override { ++quits; }

  Win *get(void *win) {
    auto it = windows.find(win);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // The user types: the text area changes and reports it.
  void type(void *win, const std::string &text) {
    if (Win *w = get(win)) w->text = text;
    if (events) events->on_text_changed(win);
  }
  void press(void *win, int x, int y, int clicks = 1) {
    Win *w = get(win);
    if (events && w) events->on_press(win, {x, y, w->rect.x + x, w->rect.y + y, clicks});
  }
};
