// Integer helpers of the widget toolkit. Callers may pass any coordinates, so
// cursor moves wrap like 32-bit registers and derived positions saturate
// instead of overflowing.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ui {

inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t sat(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncation toward zero of a float; NaN counts as 0, the rest saturates.
inline int32_t trunc_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Both edges count: w + 1 columns and h + 1 rows accept the pointer.
inline bool inside(int64_t left, int64_t top, int64_t w, int64_t h, int32_t mx, int32_t my) {
    return left <= mx && mx <= left + w && top <= my && my <= top + h;
}

// Text is measured at 7 pixels per byte whatever its size.
inline int64_t text_w(const char* text) { return text ? 7 * static_cast<int64_t>(std::strlen(text)) : 0; }

// A width that keeps x + w well inside int32, for fills computed from floats
// (a fraction of 1e30 must not overflow the drawing arithmetic). Everything
// beyond 2^30 lies off any picture anyway.
inline int32_t fill_span(int32_t x, int32_t w) {
    constexpr int64_t kFar = int64_t{1} << 30;
    int64_t limit = kFar - (x > 0 ? x : 0);
    return w > limit ? static_cast<int32_t>(limit) : w;
}

}  // namespace ui
