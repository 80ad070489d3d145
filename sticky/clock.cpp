/*
 * Serves wall time and steady time, each from the system unless its own flag pins it to a set
 * value.
 */
#include "sticky/clock.h"

#include <chrono>
#include <ctime>

namespace {
// Separate flags let any value be pinned, 0 included, and either clock be fixed alone.
bool g_clock_fixed = false;
int64_t g_clock_value = 0;
bool g_steady_fixed = false;
int64_t g_steady_value = 0;
}  // namespace

int64_t sticky_now() {
    if (g_clock_fixed) return g_clock_value;
    return static_cast<int64_t>(std::time(nullptr));
}

void sticky_clock_set(int64_t t) {
    g_clock_fixed = true;
    g_clock_value = t;
}

int64_t sticky_steady_ms() {
    if (g_steady_fixed) return g_steady_value;
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void sticky_steady_set(int64_t ms) {
    g_steady_fixed = true;
    g_steady_value = ms;
}

void sticky_clock_reset() {
    g_clock_fixed = false;
    g_steady_fixed = false;
}
