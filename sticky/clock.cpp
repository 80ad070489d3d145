#include "sticky/clock.h"

#include <ctime>

namespace {
bool g_clock_fixed = false;
int64_t g_clock_value = 0;
}  // namespace

int64_t sticky_now() {
    if (g_clock_fixed) return g_clock_value;
    return static_cast<int64_t>(std::time(nullptr));
}

void sticky_clock_set(int64_t t) {
    g_clock_fixed = true;
    g_clock_value = t;
}

void sticky_clock_reset() { g_clock_fixed = false; }
