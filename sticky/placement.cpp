#include "sticky/placement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

char g_monitor_list[2048];

std::string monitor_key(const wl::Monitor &m) {
  const char *name = m.name.size() < 64 ? m.name.c_str() : "";
  char key[160];
  std::snprintf(key, sizeof key, "%s:%ldx%ld@%ld,%ld", name, static_cast<long>(m.geometry.w),
                static_cast<long>(m.geometry.h), static_cast<long>(m.geometry.x),
                static_cast<long>(m.geometry.y));
  return key;
}

void monitor_list_build(const std::vector<wl::Monitor> &monitors) {
  g_monitor_list[0] = '\0';
  size_t len = 0;
  const size_t cap = sizeof g_monitor_list - 1;
  for (const wl::Monitor &m : monitors) {
    std::string piece = (len ? "|" : "") + monitor_key(m);
    size_t n = std::min(piece.size(), cap - len);
    std::memcpy(g_monitor_list + len, piece.data(), n);
    len += n;
    g_monitor_list[len] = '\0';
  }
}

int monitor_find_key(const std::vector<wl::Monitor> &monitors, const char *key) {
  if (!key || !key[0]) return -1;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitor_key(monitors[i]).find(key) != std::string::npos) return static_cast<int>(i);
  return -1;
}

int monitor_at(const std::vector<wl::Monitor> &monitors, int x, int y) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    const wl::Rect &g = monitors[i].geometry;
    if (x >= g.x && y >= g.y && x - g.x < g.w && y - g.y < g.h) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Keeps [pos, pos + size) inside [lo, lo + span), the start winning when the
// note is larger than the span.
int clamp_into(int pos, int size, int lo, int span) {
  long p = std::max<long>(pos, lo);
  if (p + size > static_cast<long>(lo) + span) p = std::max<long>(static_cast<long>(lo) + span - size, lo);
  return static_cast<int>(p);
}

int centre_in(int size, int lo, int span) {
  long p = (static_cast<long>(span) - size) / 2;
  return static_cast<int>(lo + std::max<long>(p, 0));
}

}  // namespace

wl::Rect place_note(const std::vector<wl::Monitor> &monitors, int primary,
                    const char *displayKey, int x, int y, int w, int h) {
  wl::Rect screen{0, 0, 0, 0};
  if (primary >= 0 && primary < static_cast<int>(monitors.size()))
    screen = monitors[primary].geometry;
  int found = monitor_find_key(monitors, displayKey);
  if (found >= 0) {
    const wl::Rect &m = monitors[found].geometry;
    return {clamp_into(x, w, m.x, m.w), clamp_into(y, h, m.y, m.h), w, h};
  }
  return {centre_in(w, screen.x, screen.w), centre_in(h, screen.y, screen.h), w, h};
}
